// The main window's docking layout without its widgets: the central page control and the three side
// panes, their visibility and remembered sizes, high and low panes, the left pane as page control or
// panel, the maximised central area, the section "dockinfo", and how a window's placement item is
// stored and applied. The window (or a headless model in tests) gives the widgets' side through the
// virtual calls.
#pragma once

#include "KvDockGeometry.h"
#include "KvDockPlacement.h"
#include "KvDockRules.h"
#include "automation/KorvelTypeLib.h"

#include <cstdint>
#include <optional>
#include <vector>

class KvOFStream;
class SectionFileTokenizer;

enum class KvPane { Left, Bottom, Right };

// A dockable window as the layout sees it.
class IKvDockClient {
public:
    // The window's own values of the placement item (host and page index are the layout's).
    virtual KvDockPlacement GetWindowValues() const = 0;
    virtual void SetDockDimensions(std::int32_t undockHeight, std::int32_t undockWidth, std::int32_t tbDockHeight,
                                   std::int32_t lrDockWidth) = 0;
    virtual void SetFloatingBounds(std::int32_t left, std::int32_t top, std::int32_t height, std::int32_t width) = 0;
    // Its drag kind is dock: it may ever be docked.
    virtual bool IsDockKind() const = 0;
    virtual void SetCanDock(bool on) = 0;
    virtual void SetStayOnTop(bool on) = 0;
    virtual void HideWindow() = 0;
    // The identifier of the site holding it (a main-window site or a host), 0 when it floats.
    virtual std::uint32_t CurrentSiteId() const = 0;
    // Its tab's position in its page control, -1 off a tab sheet; the page control's count.
    virtual std::int32_t PageIndex() const = 0;
    virtual std::int32_t PageCount() const = 0;
    virtual void MoveTabTo(std::int32_t index) = 0;

protected:
    ~IKvDockClient() = default;
};

class KvMainDockLayout {
public:
    static constexpr const char* kSectionName = "dockinfo";

    KvMainDockLayout();
    virtual ~KvMainDockLayout() = default;

    // Panes.
    bool GetPaneVisible(KvPane pane) const { return PaneSize(pane) != 0; }
    void SetPaneVisible(KvPane pane, bool visible);
    bool GetMaximizedCentral() const;
    void SetMaximizedCentral(bool maximized);
    bool GetPaneHigh(KvPane pane) const { return pane == KvPane::Right ? m_bRightHigh : m_bLeftHigh; }
    void SetPaneHigh(KvPane pane, bool high);
    bool GetLeftPaneIsPanel() const { return m_bLeftIsPanel; }
    void SetLeftPaneIsPanel(bool panel);
    // The panes by name, as the commands and the desktop file call them.
    bool GetLeftPaneVisible() const { return GetPaneVisible(KvPane::Left); }
    void SetLeftPaneVisible(bool visible) { SetPaneVisible(KvPane::Left, visible); }
    bool GetRightPaneVisible() const { return GetPaneVisible(KvPane::Right); }
    void SetRightPaneVisible(bool visible) { SetPaneVisible(KvPane::Right, visible); }
    bool GetBottomPaneVisible() const { return GetPaneVisible(KvPane::Bottom); }
    void SetBottomPaneVisible(bool visible) { SetPaneVisible(KvPane::Bottom, visible); }
    bool GetLeftPaneHigh() const { return m_bLeftHigh; }
    void SetLeftPaneHigh(bool high) { SetPaneHigh(KvPane::Left, high); }
    bool GetRightPaneHigh() const { return m_bRightHigh; }
    void SetRightPaneHigh(bool high) { SetPaneHigh(KvPane::Right, high); }
    KvMainSite GetLeftPane() const { return LeftSite(); }
    // A side pane's visible windows hold the screen's active control.
    bool ContainsPaneActiveControl(KvMainSite site) const {
        const std::optional<KvPane> pane = PaneOf(site);
        return pane && PaneContainsActiveControl(*pane);
    }

    // Shows or hides a side pane, and brings the client to its front (Central: nothing).
    void ShowDockedWindow(KvMainSite site, bool show, IKvDockClient* client);
    bool GetSplitterVisible(KvPane pane) const { return m_Splitter[Index(pane)]; }
    // The size the pane takes when shown again (0: a third of the client area).
    std::int32_t GetSavedSize(KvPane pane) const { return m_Saved[Index(pane)]; }
    bool GetRestoreFlag(KvPane pane) const { return m_Restore[Index(pane)]; }

    // The left page control's tabs: the windows' icons (when there is an image list) and captions.
    bool GetLeftPageCtrlShowImages() const { return m_bShowImages; }
    void SetLeftPageCtrlShowImages(bool show);
    bool GetLeftPageCtrlShowCaptions() const { return m_bShowCaptions; }
    void SetLeftPageCtrlShowCaptions(bool show);
    // A tab with an icon and without caption: images shown, captions not, and the window has an icon.
    bool LeftTabCaptionEmptied(int imageIndex) const { return m_bShowImages && !m_bShowCaptions && imageIndex != -1; }

    KvMainSite LeftSite() const { return m_bLeftIsPanel ? KvMainSite::LeftPanel : KvMainSite::LeftPageCtrl; }
    static KvMainSite SiteOf(KvPane pane);
    static std::optional<KvPane> PaneOf(KvMainSite site);
    // The dock position of a site (the current left one is dpLeft).
    EnumDockPosition DockPositionOf(std::optional<KvMainSite> site) const;

    // Site identifiers: each site's own (written), and the Tag it took from the last file read.
    std::uint32_t SiteId(KvMainSite site) const { return m_Ids[static_cast<int>(site)]; }
    std::uint32_t GetTag(KvMainSite site) const { return m_Tags[static_cast<int>(site)]; }
    void SetTag(KvMainSite site, std::uint32_t tag) { m_Tags[static_cast<int>(site)] = tag; }
    // The site whose Tag is the identifier: central, current left, bottom, right, in this order.
    std::optional<KvMainSite> GetHostDockSite(std::uint32_t id) const;
    // The site of an identifier written by this layout (its own ids).
    std::optional<KvMainSite> SiteWithId(std::uint32_t id) const;

    // Section "dockinfo".
    void WriteDockInfo(KvOFStream& out) const;
    // rememberedVisible (left, bottom, right) takes the visibility the file gives.
    void ReadDockInfo(SectionFileTokenizer& in, bool* rememberedVisible = nullptr);

    // A window's placement item.
    void StoreClient(KvOFStream& out, const IKvDockClient& client) const;
    void LoadClient(SectionFileTokenizer& in, IKvDockClient& client);
    // Writes the section with the item; nothing without a section name.
    void StoreClientDesktop(KvOFStream& out, const IKvDockClient& client, const char* sectionName) const;
    // Reads the item of the section when the file has it; nothing without a section name.
    void LoadClientDesktop(SectionFileTokenizer& in, IKvDockClient& client, const char* sectionName);
    // Applies an item read.
    void ApplyPlacement(IKvDockClient& client, const KvDockPlacement& item);

    // The windows' side.
    virtual std::int32_t PaneSize(KvPane pane) const = 0;
    virtual void SetPaneSize(KvPane pane, std::int32_t size) = 0;
    virtual std::int32_t ClientWidth() const = 0;
    virtual std::int32_t ClientHeight() const = 0;
    virtual bool PaneHasVisibleWindows(KvPane pane) const = 0;
    virtual bool PaneContainsActiveControl(KvPane pane) const = 0;
    virtual bool FocusCentralWindow() = 0;
    virtual void ShowMe() = 0;
    // After maximising: the central page's window takes the focus when nothing has it.
    virtual void FocusCentralWhenNothingActive() {}
    virtual void PlacePaneHigh(KvPane pane, bool high) = 0;
    // The windows of the left site in use, in order.
    virtual std::vector<IKvDockClient*> LeftClients() const = 0;
    // The other left site becomes the one in use.
    virtual void SwitchLeftSite(bool toPanel) = 0;
    // Brings a window of a side pane to the front (its tab active, or shown in the panel).
    virtual void FrontInPane(KvPane pane, IKvDockClient& client) = 0;
    // Into a site (the window already there: shown), or floating without a site.
    void DoDockWindow(IKvDockClient& client, std::optional<KvMainSite> site, KvDockAlign align);
    virtual void DockIntoSite(IKvDockClient& client, KvMainSite site, KvDockAlign align) = 0;
    virtual void DoFloatWindow(IKvDockClient& client) = 0;
    virtual void ShowWindow(IKvDockClient& client) = 0;
    // Closes the floating hosts that still hold windows.
    virtual void CloseLeftoverHosts() = 0;
    virtual bool HasLeftImageList() const { return false; }
    // The left page control's tabs follow the two switches.
    virtual void RefreshLeftTabs() {}

private:
    static int Index(KvPane pane) { return static_cast<int>(pane); }
    void ReadPane(SectionFileTokenizer& in, KvPane pane, const char* key, bool* rememberedVisible);

    bool m_bLeftHigh = true;
    bool m_bRightHigh = true;
    bool m_bLeftIsPanel = false;
    bool m_bShowImages = true;
    bool m_bShowCaptions = false;
    bool m_Restore[3] = {false, false, false};
    bool m_Splitter[3] = {false, false, false};
    std::int32_t m_Saved[3] = {0, 0, 0};
    std::uint32_t m_Ids[5] = {};
    std::uint32_t m_Tags[5] = {};
};

// A new identifier for a dock site (hosts included): unique while the program runs, never 0.
std::uint32_t NewDockSiteId();
