// The docking layout without widgets: four sites, floating hosts and windows with their placement
// values. Tests of the rules and the desktop file's fuzz target drive it; the real main window keeps
// the same rules over its widgets.
#pragma once

#include "KvDesktopFile.h"
#include "KvDockLayout.h"

#include <memory>
#include <string>
#include <vector>

class KvHeadlessDockLayout;

class KvHeadlessDockWindow : public IKvDockClient {
    KvHeadlessDockLayout& m_Layout;

public:
    KvHeadlessDockWindow(KvHeadlessDockLayout& layout, std::string caption, std::string section)
        : m_Layout(layout), Caption(std::move(caption)), Section(std::move(section)) {}

    std::string Caption;
    std::string Section; // empty: the window stores nothing
    KvDockPlacement Values; // visible, bounds, dock dimensions, stay on top, can dock (host, page: below)
    bool DockKind = true;
    // Where it is: a main-window site, a floating host (its id), or floating (HostId 0, no site).
    std::optional<KvMainSite> Site;
    std::uint32_t HostId = 0;

    // IKvDockClient
    KvDockPlacement GetWindowValues() const override { return Values; }
    void SetDockDimensions(std::int32_t undockHeight, std::int32_t undockWidth, std::int32_t tbDockHeight,
                           std::int32_t lrDockWidth) override;
    void SetFloatingBounds(std::int32_t left, std::int32_t top, std::int32_t height, std::int32_t width) override;
    bool IsDockKind() const override { return DockKind; }
    void SetCanDock(bool on) override { Values.CanDock = on && DockKind; }
    void SetStayOnTop(bool on) override { Values.StayOnTop = on; }
    void HideWindow() override { Values.Visible = false; }
    std::uint32_t CurrentSiteId() const override;
    std::int32_t PageIndex() const override;
    std::int32_t PageCount() const override;
    void MoveTabTo(std::int32_t index) override;
};

class KvHeadlessDockLayout : public KvMainDockLayout, public IKvDesktopParticipants {
public:
    KvHeadlessDockLayout(std::int32_t clientWidth = 900, std::int32_t clientHeight = 600)
        : m_nClientWidth(clientWidth), m_nClientHeight(clientHeight) {}

    KvHeadlessDockWindow& AddWindow(const std::string& caption, const std::string& section);
    const std::vector<std::unique_ptr<KvHeadlessDockWindow>>& Windows() const { return m_Windows; }
    // The windows of a site (or host id) in tab order.
    std::vector<KvHeadlessDockWindow*> WindowsIn(std::optional<KvMainSite> site, std::uint32_t hostId = 0) const;
    // Puts windows into a new floating host; returns its id.
    std::uint32_t MakeFloatingHost(const std::vector<KvHeadlessDockWindow*>& windows);
    void SetActiveWindow(KvHeadlessDockWindow* window) { m_pActive = window; }
    KvHeadlessDockWindow* ActiveWindow() const { return m_pActive; }

    // Everything a desktop file restores, as text, for comparing two layouts.
    std::string Describe() const;

    // KvMainDockLayout
    std::int32_t PaneSize(KvPane pane) const override { return m_Sizes[static_cast<int>(pane)]; }
    void SetPaneSize(KvPane pane, std::int32_t size) override { m_Sizes[static_cast<int>(pane)] = size; }
    std::int32_t ClientWidth() const override { return m_nClientWidth; }
    std::int32_t ClientHeight() const override { return m_nClientHeight; }
    bool PaneHasVisibleWindows(KvPane pane) const override;
    bool PaneContainsActiveControl(KvPane pane) const override;
    bool FocusCentralWindow() override;
    void ShowMe() override {}
    void PlacePaneHigh(KvPane, bool) override {}
    std::vector<IKvDockClient*> LeftClients() const override;
    void SwitchLeftSite(bool) override {}
    void FrontInPane(KvPane, IKvDockClient& client) override;
    void DockIntoSite(IKvDockClient& client, KvMainSite site, KvDockAlign align) override;
    void DoFloatWindow(IKvDockClient& client) override;
    void ShowWindow(IKvDockClient& client) override;
    void CloseLeftoverHosts() override;

    // IKvDesktopParticipants: the windows' sections.
    void FireSaveDesktop(KvOFStream& out) override;
    void FireLoadDesktop(SectionFileTokenizer& in) override;

private:
    friend class KvHeadlessDockWindow;
    KvHeadlessDockWindow& Of(IKvDockClient& client);

    std::int32_t m_nClientWidth;
    std::int32_t m_nClientHeight;
    std::int32_t m_Sizes[3] = {0, 0, 0};
    std::vector<std::unique_ptr<KvHeadlessDockWindow>> m_Windows;
    // Tab order per place: the windows in the order they were docked.
    std::vector<KvHeadlessDockWindow*> m_Order;
    KvHeadlessDockWindow* m_pActive = nullptr;
};
