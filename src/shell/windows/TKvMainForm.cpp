/*
 * Lays out the main window as a central page control and left, bottom and right panes, and docks,
 * shows and floats windows in them. DockIntoSite places a window and ShowWindow brings it into
 * view; SiteOfForm and FormsIn find it again from its own dock state, not from a list kept here.
 * The left pane has two widgets, page control and panel, that SwitchLeftSite exchanges. Pane sizes
 * live in m_Sizes, written by SetPaneSize and, when a pane is resized, by eventFilter. Floating
 * hosts are registered through AddHost and deleted with this form.
 */
#include "TKvMainForm.h"

#include "KvCaptionStrip.h"
#include "TKvDockHosts.h"

#include <QApplication>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QEvent>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>

namespace {

// Set by the constructor and cleared by the destructor, so Instance gives null outside the form's
// lifetime and callers have to test it.
TKvMainForm* g_pMainForm = nullptr;

QTabWidget* NewPageControl(const char* name, QWidget* parent) {
    auto* pages = new QTabWidget(parent);
    pages->setObjectName(name);
    pages->setDocumentMode(true);
    InstallTabDrag(pages);
    return pages;
}

QSplitter* NewPanel(const char* name, QWidget* parent) {
    auto* panel = new QSplitter(Qt::Vertical, parent);
    panel->setObjectName(name);
    // Keeps the user from dragging a docked window down to nothing.
    panel->setChildrenCollapsible(false);
    return panel;
}

QDockWidget* NewPane(const char* name, QWidget* content, TKvMainForm* main, Qt::DockWidgetArea area) {
    auto* dock = new QDockWidget(main);
    dock->setObjectName(name);
    // No title bar: an empty strip whose size hint is zero (a bare widget's is invalid, which the dock
    // turns into a negative minimum height while the pane is empty).
    auto* noTitle = new QWidget(dock);
    auto* strip = new QHBoxLayout(noTitle);
    strip->setContentsMargins(0, 0, 0, 0);
    dock->setTitleBarWidget(noTitle);
    // The user cannot close, move or float the pane itself; only the windows inside it are docked
    // and floated.
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    dock->setAllowedAreas(area);
    dock->setWidget(content);
    main->addDockWidget(area, dock);
    // Panes start hidden and appear when SetPaneSize gives them a size above zero.
    dock->hide();
    // Lets the main form's eventFilter see the pane's resize events.
    dock->installEventFilter(main);
    return dock;
}

// The cast is unchecked, so each client handed to this form has to be a KvDockStr.
TxDockForm* FormOf(IKvDockClient& client) {
    return static_cast<KvDockStr&>(client).Window();
}

} // namespace

TKvMainForm::TKvMainForm(QWidget* parent) : TForm(parent) {
    g_pMainForm = this;
    setObjectName("MainForm");
    setDockOptions(QMainWindow::AnimatedDocks);
    CentralDockPageCtrl = NewPageControl("CentralDockPageCtrl", this);
    setCentralWidget(CentralDockPageCtrl);
    LeftDockPageCtrl = NewPageControl("LeftDockPageCtrl", this);
    LeftDockPageCtrl->setTabPosition(QTabWidget::South);
    LeftDockPageCtrl->setElideMode(Qt::ElideRight);
    LeftDockPageCtrl->setUsesScrollButtons(false);
    LeftDockPanel = NewPanel("LeftDockPanel", this);
    // The page control fills the left pane at first; the panel waits hidden and disabled until
    // SwitchLeftSite puts it in.
    LeftDockPanel->hide();
    LeftDockPanel->setEnabled(false);
    BottomDockPageControl = NewPageControl("BottomDockPageControl", this);
    BottomDockPageControl->setTabPosition(QTabWidget::South);
    RightDockPanel = NewPanel("RightDockPanel", this);
    LeftPane = NewPane("LeftPane", LeftDockPageCtrl, this, Qt::LeftDockWidgetArea);
    BottomPane = NewPane("BottomPane", BottomDockPageControl, this, Qt::BottomDockWidgetArea);
    RightPane = NewPane("RightPane", RightDockPanel, this, Qt::RightDockWidgetArea);
    PlacePaneHigh(KvPane::Left, true);
    PlacePaneHigh(KvPane::Right, true);
    for (QTabWidget* pages : {CentralDockPageCtrl, LeftDockPageCtrl, BottomDockPageControl})
        connect(pages, &QTabWidget::currentChanged, this, [this, pages] {
            if (const std::optional<KvMainSite> site = SiteOfWidget(pages))
                FireDockChange(*site);
        });
}

void TKvMainForm::SetImageList(std::vector<QIcon> icons) {
    m_Icons = std::move(icons);
    // The forms hold only indexes into this list, so the left tabs have to be drawn again when it
    // changes.
    RefreshLeftTabs();
}

// Sets icon, caption and tool tip of each left tab from its form. The tool tip keeps the full
// title, so a tab whose caption is emptied can still be told apart.
void TKvMainForm::RefreshLeftTabs() {
    QTabWidget* pages = LeftDockPageCtrl;
    for (int i = 0; i < pages->count(); ++i) {
        auto* form = qobject_cast<TxDockForm*>(pages->widget(i));
        if (form == nullptr)
            continue;
        const int index = form->ImageListIndex;
        // An index outside the list counts as no icon: with three icons 0 to 2 are valid, while -1
        // and 3 are not. The caption rule below is then given -1.
        const bool hasIcon = index >= 0 && index < static_cast<int>(m_Icons.size());
        pages->setTabIcon(i, GetLeftPageCtrlShowImages() && hasIcon ? m_Icons[index] : QIcon());
        pages->setTabText(i, LeftTabCaptionEmptied(hasIcon ? index : -1) ? QString() : form->windowTitle());
        pages->setTabToolTip(i, form->windowTitle());
    }
}

void TKvMainForm::RefreshAllDockSites() {
    for (KvMainSite site : {KvMainSite::Central, LeftSite(), KvMainSite::Right, KvMainSite::Bottom})
        FireDockChange(site);
}

TKvMainForm::~TKvMainForm() {
    // The windows belong to their creators: out of the sites before the sites go.
    for (TxDockForm* form : std::vector<TxDockForm*>(KvDockStr::DockableForms()))
        form->DockStr()->TakeOut();
    // Follows the loop above, so that a window docked in a host is out before the host is deleted.
    // A host that is already gone has left a null pointer, and deleting null does nothing.
    for (const QPointer<TForm>& host : m_Hosts)
        delete host.data();
    if (g_pMainForm == this)
        g_pMainForm = nullptr;
}

TKvMainForm* TKvMainForm::Instance() {
    return g_pMainForm;
}

std::optional<KvMainSite> TKvMainForm::SiteOfWidget(const QWidget* widget) const {
    if (widget == nullptr)
        return std::nullopt;
    if (widget == CentralDockPageCtrl)
        return KvMainSite::Central;
    if (widget == LeftDockPageCtrl)
        return KvMainSite::LeftPageCtrl;
    if (widget == LeftDockPanel)
        return KvMainSite::LeftPanel;
    if (widget == BottomDockPageControl)
        return KvMainSite::Bottom;
    if (widget == RightDockPanel)
        return KvMainSite::Right;
    return std::nullopt;
}

QWidget* TKvMainForm::SiteWidget(KvMainSite site) const {
    switch (site) {
    case KvMainSite::Central:
        return CentralDockPageCtrl;
    case KvMainSite::LeftPageCtrl:
        return LeftDockPageCtrl;
    case KvMainSite::LeftPanel:
        return LeftDockPanel;
    case KvMainSite::Bottom:
        return BottomDockPageControl;
    case KvMainSite::Right:
        return RightDockPanel;
    }
    return nullptr;
}

// A window on a page control is placed by that control alone. One in a panel may sit in nested
// splitters, so the search climbs from its frame until it meets one of the two panels. Floating
// windows and windows in a floating host give no site.
std::optional<KvMainSite> TKvMainForm::SiteOfForm(const TxDockForm* form) const {
    if (form == nullptr || form->DockStr() == nullptr)
        return std::nullopt;
    if (QTabWidget* pages = form->DockStr()->PageControl())
        return SiteOfWidget(pages);
    if (form->DockStr()->Frame()) {
        for (QWidget* w = form->DockStr()->Frame()->parentWidget(); w != nullptr; w = w->parentWidget()) {
            if (w == LeftDockPanel)
                return KvMainSite::LeftPanel;
            if (w == RightDockPanel)
                return KvMainSite::Right;
        }
    }
    return std::nullopt;
}

// Picks the windows of one site out of all dockable forms. It needs nothing from a main form, so
// the tab host uses it for its own page control too.
std::vector<TxDockForm*> TKvMainForm::FormsIn(const QWidget* site) {
    std::vector<TxDockForm*> forms;
    for (TxDockForm* form : KvDockStr::DockableForms()) {
        KvDockStr* str = form->DockStr();
        if (str == nullptr)
            continue;
        if (str->PageControl() == site)
            forms.push_back(form);
        else if (str->Frame() && site->isAncestorOf(str->Frame()))
            forms.push_back(form);
    }
    // In the site's own order.
    if (auto* pages = qobject_cast<const QTabWidget*>(site))
        std::sort(forms.begin(), forms.end(), [pages](TxDockForm* a, TxDockForm* b) { return pages->indexOf(a) < pages->indexOf(b); });
    else
        std::sort(forms.begin(), forms.end(), [site](TxDockForm* a, TxDockForm* b) {
            // Frame is not null here, because a site that is no page control can only have matched
            // through the frame. Positions are compared from top to bottom and then from left to
            // right: frames at (0,0), (150,0) and (0,200) come in that order.
            const QPoint pa = a->DockStr()->Frame()->mapTo(site, QPoint(0, 0));
            const QPoint pb = b->DockStr()->Frame()->mapTo(site, QPoint(0, 0));
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
    return forms;
}

void TKvMainForm::DockForm(TxDockForm* form, std::optional<KvMainSite> site, KvDockAlign align) {
    DoDockWindow(*form->DockStr(), site, align);
}

// Leaves out hosts that have been destroyed, whose entries in m_Hosts have become null.
std::vector<TForm*> TKvMainForm::Hosts() const {
    std::vector<TForm*> list;
    for (const QPointer<TForm>& host : m_Hosts)
        if (host)
            list.push_back(host);
    return list;
}

void TKvMainForm::AddHost(TForm* host) {
    m_Hosts.push_back(host);
}

QDockWidget* TKvMainForm::PaneDock(KvPane pane) const {
    switch (pane) {
    case KvPane::Left:
        return LeftPane;
    case KvPane::Bottom:
        return BottomPane;
    case KvPane::Right:
        return RightPane;
    }
    return nullptr;
}

// The pane's place in m_Sizes; reading and writing a size both go through here, so they agree.
std::size_t TKvMainForm::PaneIndex(KvPane pane) {
    switch (pane) {
    case KvPane::Left: return 0;
    case KvPane::Bottom: return 1;
    case KvPane::Right: return 2;
    }
    return 0;
}

// A hidden pane reports 0 whatever m_Sizes holds. isHidden is true only for a pane hidden itself,
// so the size is also right while the main form is not on the screen yet.
std::int32_t TKvMainForm::PaneSize(KvPane pane) const {
    return PaneDock(pane)->isHidden() ? 0 : m_Sizes[PaneIndex(pane)];
}

// Stores and applies a pane's size, the height for the bottom pane and the width for the others.
// Zero or less hides the pane.
void TKvMainForm::SetPaneSize(KvPane pane, std::int32_t size) {
    QDockWidget* dock = PaneDock(pane);
    m_Sizes[PaneIndex(pane)] = size;
    if (size <= 0) {
        dock->hide();
        return;
    }
    // Shown before resizing, because resizeDocks works on docks that take part in the layout. Once
    // the form is visible, the resize events that follow reach eventFilter, which stores the size
    // the layout really gave.
    dock->show();
    resizeDocks({dock}, {size}, pane == KvPane::Bottom ? Qt::Vertical : Qt::Horizontal);
}

std::int32_t TKvMainForm::ClientWidth() const {
    return width();
}

std::int32_t TKvMainForm::ClientHeight() const {
    return height();
}

bool TKvMainForm::PaneHasVisibleWindows(KvPane pane) const {
    const QWidget* site = pane == KvPane::Left ? SiteWidget(LeftSite()) : SiteWidget(SiteOf(pane));
    for (TxDockForm* form : FormsIn(site))
        if (!form->isHidden())
            return true;
    return false;
}

bool TKvMainForm::PaneContainsActiveControl(KvPane pane) const {
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && PaneDock(pane)->isAncestorOf(focus);
}

// Returns false when there is no central page or the current one is not a dock form; the focus is
// then left where it was.
bool TKvMainForm::FocusCentralWindow() {
    auto* form = qobject_cast<TxDockForm*>(CentralDockPageCtrl->currentWidget());
    if (CentralDockPageCtrl->count() == 0 || form == nullptr)
        return false;
    ShowIdeWindow(form);
    return true;
}

void TKvMainForm::ShowMe() {
    if (isMinimized())
        showNormal();
    show();
}

void TKvMainForm::FocusCentralWhenNothingActive() {
    if (QApplication::focusWidget() == nullptr)
        if (QWidget* page = CentralDockPageCtrl->currentWidget())
            page->setFocus();
}

// The pane that owns a bottom corner reaches down to the window's lower edge. High gives the
// corner to the side pane, so the bottom pane ends beside it; otherwise the bottom pane runs
// underneath. The bottom pane itself has no such setting.
void TKvMainForm::PlacePaneHigh(KvPane pane, bool high) {
    if (pane == KvPane::Left)
        setCorner(Qt::BottomLeftCorner, high ? Qt::LeftDockWidgetArea : Qt::BottomDockWidgetArea);
    else if (pane == KvPane::Right)
        setCorner(Qt::BottomRightCorner, high ? Qt::RightDockWidgetArea : Qt::BottomDockWidgetArea);
}

std::vector<IKvDockClient*> TKvMainForm::LeftClients() const {
    std::vector<IKvDockClient*> list;
    for (TxDockForm* form : FormsIn(SiteWidget(LeftSite())))
        list.push_back(form->DockStr());
    return list;
}

// Exchanges the widget that fills the left pane. Windows docked in the old one are not moved by
// this call.
void TKvMainForm::SwitchLeftSite(bool toPanel) {
    QWidget* now = toPanel ? static_cast<QWidget*>(LeftDockPanel) : LeftDockPageCtrl;
    QWidget* spare = toPanel ? static_cast<QWidget*>(LeftDockPageCtrl) : LeftDockPanel;
    LeftPane->setWidget(now);
    now->setEnabled(true);
    now->show();
    // The spare goes back to the main form, so it stays alive and owned while it is out of the
    // pane.
    spare->setParent(this);
    spare->hide();
    spare->setEnabled(false);
}

// The pane argument is not used; where the window sits is read from its own dock state. A tab that
// was hidden is made visible before it becomes the current one.
void TKvMainForm::FrontInPane(KvPane, IKvDockClient& client) {
    TxDockForm* form = FormOf(client);
    if (QTabWidget* pages = form->DockStr()->PageControl()) {
        const int index = pages->indexOf(form);
        if (index >= 0)
            pages->setTabVisible(index, true);
        pages->setCurrentWidget(form);
    }
    form->show();
    if (KvDockFrame* frame = form->DockStr()->Frame())
        frame->show();
}

// Opens the pane, places the window, then shows it. A page control takes it as a tab, a panel as a
// frame on the side given by align.
void TKvMainForm::DockIntoSite(IKvDockClient& client, KvMainSite site, KvDockAlign align) {
    TxDockForm* form = FormOf(client);
    if (PaneOf(site))
        ShowDockedWindow(site, true, nullptr);
    QWidget* target = SiteWidget(site);
    if (auto* pages = qobject_cast<QTabWidget*>(target)) {
        form->DockStr()->PutOnTab(pages);
        if (pages == LeftDockPageCtrl)
            RefreshLeftTabs();
    }
    else if (auto* panel = qobject_cast<QSplitter*>(target))
        form->DockStr()->PutInPanel(panel, align, nullptr);
    // Has to follow the docking, because ShowWindow reads the site from the window's new dock
    // state.
    ShowWindow(client);
}

void TKvMainForm::DoFloatWindow(IKvDockClient& client) {
    KvDockStr& str = static_cast<KvDockStr&>(client);
    if (str.IsFloating())
        return;
    QPoint origin = str.Window()->mapToGlobal(QPoint(0, 0));
    // A window that is not visible has no useful place on the screen, so it floats 40 pixels in
    // from the main form's top left corner.
    if (!str.Window()->isVisible())
        origin = mapToGlobal(QPoint(40, 40));
    str.Float(QRect(origin, QSize(str.UndockWidth, str.UndockHeight)));
}

// Handles three states in turn: on a page control, in a panel frame, or floating. In the first two
// the window is either in a site of this form, whose pane is opened, or in a floating host, which
// is shown and raised.
void TKvMainForm::ShowWindow(IKvDockClient& client) {
    TxDockForm* form = FormOf(client);
    KvDockStr* str = form->DockStr();
    const std::optional<KvMainSite> site = SiteOfForm(form);
    if (QTabWidget* pages = str->PageControl()) {
        const int index = pages->indexOf(form);
        if (index >= 0)
            pages->setTabVisible(index, true);
        form->show();
        if (site) {
            ShowMe();
            if (const std::optional<KvPane> pane = PaneOf(*site))
                ShowDockedWindow(*site, true, form->DockStr());
            pages->setCurrentWidget(form);
        } else if (TKvDockHostBase* host = HostOf(form)) {
            host->ShowHost();
            pages->setCurrentWidget(form);
        }
        return;
    }
    if (str->Frame()) {
        str->Frame()->show();
        form->show();
        if (site) {
            ShowDockedWindow(*site, true, form->DockStr());
        } else if (TKvDockHostBase* host = HostOf(form)) {
            host->ShowHost();
            // The caption of a side-by-side host names only windows that are not hidden, so it is
            // renewed after form->show().
            host->UpdateCaption();
        }
        return;
    }
    form->show();
    if (QDockWidget* carrier = str->Carrier()) {
        carrier->show();
        carrier->raise();
    }
}

// Goes through the copy that Hosts returns. CloseHost floats the window of a host with one and
// only hides a host with several; empty hosts are passed over.
void TKvMainForm::CloseLeftoverHosts() {
    for (TForm* host : Hosts())
        if (auto* h = qobject_cast<TKvDockHostBase*>(host); h && !h->Forms().empty())
            h->CloseHost();
}

bool TKvMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        // The user moved a pane's splitter: the pane's size follows.
        for (KvPane pane : {KvPane::Left, KvPane::Bottom, KvPane::Right}) {
            QDockWidget* dock = PaneDock(pane);
            // Resize events that come while the pane or the main form is not visible are ignored,
            // so they do not overwrite the stored size.
            if (watched == dock && dock->isVisible() && isVisible()) {
                m_Sizes[PaneIndex(pane)] = pane == KvPane::Bottom ? dock->height() : dock->width();
                FireDockChange(pane == KvPane::Left ? LeftSite() : SiteOf(pane));
            }
        }
    }
    // The event is only watched here and goes on its normal way.
    return TForm::eventFilter(watched, event);
}

// Shows a dockable window through the main form, or any other TForm directly. Anything else, null
// included, sends the focus to the central page, or to the page control when it has no page.
void ShowIdeWindow(QWidget* control) {
    TKvMainForm* main = TKvMainForm::Instance();
    if (KvDockStr* str = KvDockStr::IsKvDockStr(control); str && main) {
        main->ShowWindow(*str);
        // focusWidget is the child that last had the focus in this window, so the user returns to
        // the same control; without one the window itself takes it.
        if (QWidget* focus = str->Window()->focusWidget())
            focus->setFocus();
        else
            str->Window()->setFocus();
        return;
    }
    if (auto* form = qobject_cast<TForm*>(control)) {
        form->show();
        return;
    }
    if (main != nullptr) {
        if (QWidget* page = main->CentralDockPageCtrl->currentWidget())
            page->setFocus();
        else
            main->CentralDockPageCtrl->setFocus();
    }
}

void ShowIdeWindow(QWidget* control, QWidget* focus) {
    // The window is shown first, because that call sets a focus of its own, which the next line
    // then overrides. Focus must not be null.
    ShowIdeWindow(control);
    focus->setFocus();
}
