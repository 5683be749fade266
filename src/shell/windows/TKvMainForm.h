// The main window's docking: the central page control and the left, bottom and right panes, each
// pane one QDockWidget without title bar that Qt neither moves, floats nor closes. The left pane holds
// the left site in use (page control or panel); the panes' splitters are the main window's separators,
// and high or low is which area owns the bottom corners. The rules are KvMainDockLayout's.
#pragma once

#include "TxDockForm.h"

#include "shell/IKvDockEvents.h"
#include "shell/KvDockLayout.h"

#include <QIcon>

#include <vector>

class QDockWidget;
class QSplitter;
class QTabWidget;
class TConjoinDockHost;
class TTabDockHost;

class TKvMainForm : public TForm, public KvMainDockLayout {
    Q_OBJECT
public:
    explicit TKvMainForm(QWidget* parent = nullptr);
    ~TKvMainForm() override;

    // The one main window, null while there is none.
    static TKvMainForm* Instance();

    QTabWidget* CentralDockPageCtrl = nullptr;
    QTabWidget* LeftDockPageCtrl = nullptr;
    QSplitter* LeftDockPanel = nullptr;
    QTabWidget* BottomDockPageControl = nullptr;
    QSplitter* RightDockPanel = nullptr;
    QDockWidget* LeftPane = nullptr;
    QDockWidget* BottomPane = nullptr;
    QDockWidget* RightPane = nullptr;

    // The site a widget is (a main site), if any.
    std::optional<KvMainSite> SiteOfWidget(const QWidget* widget) const;
    QWidget* SiteWidget(KvMainSite site) const;
    std::optional<KvMainSite> SiteOfForm(const TxDockForm* form) const;
    void DockForm(TxDockForm* form, std::optional<KvMainSite> site, KvDockAlign align = KvDockAlign::Bottom);

    // The dock sinks; none by default.
    void SetDockEvents(IKvDockEvents* events) { m_pEvents = events; }
    void FireDockChange(KvMainSite site) {
        if (m_pEvents)
            m_pEvents->FireDockChange(site);
    }
    // Reports every site: central, current left, right, bottom.
    void RefreshAllDockSites();

    // The shared image list the windows' ImageListIndex points into.
    void SetImageList(std::vector<QIcon> icons);
    bool HasLeftImageList() const override { return !m_Icons.empty(); }
    void RefreshLeftTabs() override;

    // The floating hosts made so far and still alive.
    std::vector<TForm*> Hosts() const;
    void AddHost(TForm* host);

    // KvMainDockLayout
    std::int32_t PaneSize(KvPane pane) const override;
    void SetPaneSize(KvPane pane, std::int32_t size) override;
    std::int32_t ClientWidth() const override;
    std::int32_t ClientHeight() const override;
    bool PaneHasVisibleWindows(KvPane pane) const override;
    bool PaneContainsActiveControl(KvPane pane) const override;
    bool FocusCentralWindow() override;
    void ShowMe() override;
    void FocusCentralWhenNothingActive() override;
    void PlacePaneHigh(KvPane pane, bool high) override;
    std::vector<IKvDockClient*> LeftClients() const override;
    void SwitchLeftSite(bool toPanel) override;
    void FrontInPane(KvPane pane, IKvDockClient& client) override;
    void DockIntoSite(IKvDockClient& client, KvMainSite site, KvDockAlign align) override;
    void DoFloatWindow(IKvDockClient& client) override;
    void ShowWindow(IKvDockClient& client) override;
    void CloseLeftoverHosts() override;

    // The forms docked in a site widget, in order.
    static std::vector<TxDockForm*> FormsIn(const QWidget* site);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDockWidget* PaneDock(KvPane pane) const;
    static std::size_t PaneIndex(KvPane pane);
    std::int32_t m_Sizes[3] = {0, 0, 0};
    std::vector<QPointer<TForm>> m_Hosts;
    IKvDockEvents* m_pEvents = nullptr;
    std::vector<QIcon> m_Icons;
};

// Shows a window wherever it is: a dockable one by its layout, any other form by showing it.
void ShowIdeWindow(QWidget* control);
// The same, then the focus goes to that control of the window.
void ShowIdeWindow(QWidget* control, QWidget* focus);
