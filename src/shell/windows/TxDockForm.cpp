/*
 * Moves dockable windows between tabs, split panels and floating carriers, and keeps their
 * captions, menus and stored placement in step. Each form owns one support object, which enters
 * itself in a handle table and a list of windows that the lookups share. Every move to a new place
 * starts with TakeOut, which leaves the form hidden and without a parent; the move then records
 * the new container and shows the form. Closing is different: it hides the form where it is
 * docked. The main window is asked for sites and panes, and the code copes with there being none.
 */
#include "TxDockForm.h"

#include "KvCaptionStrip.h"
#include "TKvDockHosts.h"
#include "TKvMainForm.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/vcl/QtText.h"
#include "platform/win/LiveHandleTable.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QMenu>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace {

platform::LiveHandleTable<KvDockStr*>& DockStrTable() {
    static platform::LiveHandleTable<KvDockStr*> table;
    return table;
}

std::vector<TxDockForm*>& DockableList() {
    static std::vector<TxDockForm*> list = [] {
        std::vector<TxDockForm*> l;
        l.reserve(128);
        return l;
    }();
    return list;
}

// The stay-on-top windows: every dockable window's object.
std::vector<IKvStackedWindow*> StackedWindows() {
    std::vector<IKvStackedWindow*> list;
    for (TxDockForm* form : DockableList())
        list.push_back(form->DockStr());
    return list;
}

} // namespace

// The form's stretch of 1 gives it all the height the strip does not need. Reparenting hides the
// form, so PutInPanel shows it afterwards.
KvDockFrame::KvDockFrame(TxDockForm* form) : m_pForm(form) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pStrip = new KvCaptionStrip(form, nullptr, this);
    layout->addWidget(m_pStrip);
    form->setParent(this);
    layout->addWidget(form, 1);
}

// Three things are set up that IsKvDockStr later checks against each other: the id string, the
// handle in the form's Tag and the entry in the list.
KvDockStr::KvDockStr(TxDockForm* window, bool plainShow) : m_pWindow(window), m_bPlainShow(plainShow) {
    std::memset(m_IdString, 0, sizeof m_IdString);
    std::memcpy(m_IdString, IdStringMatter, std::strlen(IdStringMatter) + 1);
    m_nHandle = DockStrTable().Add(this);
    window->Tag = m_nHandle;
    DockableList().push_back(window);
}

KvDockStr::~KvDockStr() {
    WindowNumbers().Forget(this);
    // The list entry goes before TakeOut: when the form's destructor resets its pointer, DockStr()
    // already gives null, and StackedWindows would pick that null up. The form itself must still
    // be alive, as TakeOut and the Tag reset use it.
    auto& list = DockableList();
    list.erase(std::remove(list.begin(), list.end(), m_pWindow), list.end());
    TakeOut();
    DockStrTable().Remove(m_nHandle);
    m_pWindow->Tag = 0;
}

const std::vector<TxDockForm*>& KvDockStr::DockableForms() {
    return DockableList();
}

KvDockStr* KvDockStr::IsKvDockStr(const QWidget* control) {
    const auto* form = qobject_cast<const TxDockForm*>(control);
    if (form == nullptr || form->Tag == 0)
        return nullptr;
    const auto& list = DockableList();
    if (std::find(list.begin(), list.end(), form) == list.end())
        return nullptr;
    const std::optional<KvDockStr*> found = DockStrTable().Find(form->Tag);
    if (!found || *found == nullptr)
        return nullptr;
    KvDockStr* object = *found;
    // A Tag copied from another form finds a live object, but one whose window is that other form,
    // so the last comparison rejects it.
    if (std::strncmp(object->m_IdString, IdStringMatter, sizeof object->m_IdString) != 0 || object->m_pWindow != form)
        return nullptr;
    return object;
}

bool KvDockStr::GetCanDock() const {
    return m_bDockKind && m_bCanDock;
}

void KvDockStr::SetCanDock(bool on) {
    if (m_bDockKind)
        m_bCanDock = on;
}

void KvDockStr::SetStayOnTop(bool on) {
    if (m_bStayOnTop == on)
        return;
    // Set before the call, so that GetStayOnTopFlag already gives the new value for this window in
    // the list passed on.
    m_bStayOnTop = on;
    ApplyStayOnTop(*this, on, StackedWindows());
}

// Reading clears the request: after one CancelStartedInvalidDragDock the first call gives true and
// the next false.
bool KvDockStr::TakeCancelNextDrag() {
    const bool cancel = m_bCancelNextDrag;
    m_bCancelNextDrag = false;
    return cancel;
}

void KvDockStr::SetTopmost(bool on) {
    if (QDockWidget* carrier = m_pCarrier) {
        // Changing a window flag hides a top-level widget in Qt, so the visibility is read first
        // and restored after. Without a carrier nothing happens here; Float applies the flag when
        // it makes one.
        const bool shown = carrier->isVisible();
        carrier->setWindowFlag(Qt::WindowStaysOnTopHint, on);
        if (shown)
            carrier->show();
        carrier->raise();
    }
}

void KvDockStr::RaiseAmongNormal() {
    if (QDockWidget* carrier = m_pCarrier)
        carrier->raise();
}

void KvDockStr::SystemCommand(int command) {
    if (command == kSysStayOnTop)
        SetStayOnTop(!m_bStayOnTop);
    else if (command == kSysCanDock)
        SetCanDock(!GetCanDock());
}

void KvDockStr::FillSystemMenu(QMenu& menu) {
    menu.addSeparator();
    const std::pair<int, int> entries[] = {{kSysStayOnTop, 7101}, {kSysCanDock, 7100}};
    for (auto [command, text] : entries) {
        QAction* action = menu.addAction(platform::ToQString(GetMsgStr(text)));
        action->setCheckable(true);
        // The checks are those of this moment and do not follow later changes, so the menu has to
        // be filled anew each time. Filling the same menu twice adds the entries twice.
        action->setChecked(command == kSysStayOnTop ? m_bStayOnTop : GetCanDock());
        QObject::connect(action, &QAction::triggered, m_pWindow, [this, command] { SystemCommand(command); });
    }
    if (OnFillSystemMenu)
        OnFillSystemMenu(menu);
}

QMenu* KvDockStr::GetPopupMenu() {
    // The previous menu is deleted here, so a caller must not keep the pointer past the next call.
    // The QPointer is null if the menu has already gone with its parent.
    delete m_pLocalMenu;
    auto* menu = new QMenu(m_pWindow);
    m_pLocalMenu = menu;
    QAction* close = menu->addAction(platform::ToQString(GetMsgStr(7105)));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    QObject::connect(close, &QAction::triggered, m_pWindow, [this] { m_pWindow->close(); });
    menu->addSeparator();
    QMenu* numbers = menu->addMenu(platform::ToQString(GetMsgStr(7104)));
    const std::uint32_t taken = WindowNumbers().GetMaskOfNumberedWindows();
    for (int n = 1; n <= KvWindowNumbers::kCount; ++n) {
        QAction* entry = numbers->addAction(QString("&%1").arg(n));
        entry->setShortcut(QKeySequence(Qt::SHIFT | Qt::ALT | static_cast<Qt::Key>(Qt::Key_0 + n)));
        entry->setCheckable(true);
        // Number n is bit n - 1: with a mask of 5 (binary 101), n = 3 gives 5 >> 2 = 1 and is
        // checked, n = 2 is not. The mask is not specific to this window, so numbers of other
        // windows are checked too.
        entry->setChecked((taken >> (n - 1)) & 1);
        QObject::connect(entry, &QAction::triggered, m_pWindow, [this, n] { SetWindowNumber(n, true); });
    }
    numbers->addSeparator();
    // Position 11, outside 0 to 9: the numbers stay as they are.
    QAction* none = numbers->addAction(platform::ToQString(GetMsgStr(7106)));
    QObject::connect(none, &QAction::triggered, m_pWindow, [this] { SetWindowNumber(11, true); });
    menu->addSeparator();
    QAction* onTop = menu->addAction(platform::ToQString(GetMsgStr(7102)));
    onTop->setCheckable(true);
    onTop->setChecked(m_bStayOnTop);
    QObject::connect(onTop, &QAction::triggered, m_pWindow, [this] { SetStayOnTop(!m_bStayOnTop); });
    QAction* canDock = menu->addAction(platform::ToQString(GetMsgStr(7103)));
    canDock->setCheckable(true);
    canDock->setChecked(GetCanDock());
    QObject::connect(canDock, &QAction::triggered, m_pWindow, [this] { SetCanDock(!GetCanDock()); });
    return menu;
}

QSplitter* KvDockStr::Panel() const {
    // A splitter is the parent of the widgets in it, so the frame's parent is the innermost
    // splitter, not necessarily the panel's root.
    if (!m_pFrame)
        return nullptr;
    return qobject_cast<QSplitter*>(m_pFrame->parentWidget());
}

QWidget* KvDockStr::Outer() const {
    if (m_pCarrier)
        return m_pCarrier;
    if (m_pFrame)
        return m_pFrame;
    return m_pWindow;
}

void KvDockStr::TakeOut() {
    // Host and site are looked up from where the window sits now, so both must be read before it
    // loses its parent below.
    TKvDockHostBase* host = HostOf(m_pWindow);
    TKvMainForm* main = TKvMainForm::Instance();
    const std::optional<KvMainSite> site = main ? main->SiteOfForm(m_pWindow) : std::nullopt;
    if (QTabWidget* pages = m_pPageControl) {
        const int index = pages->indexOf(m_pWindow);
        if (index >= 0)
            pages->removeTab(index);
        m_pPageControl = nullptr;
    }
    // The form leaves its parent before the frame or carrier is deleted; as their child it would
    // be destroyed with them.
    m_pWindow->setParent(nullptr);
    m_pWindow->hide();
    if (KvDockFrame* frame = m_pFrame) {
        m_pFrame = nullptr;
        QSplitter* splitter = qobject_cast<QSplitter*>(frame->parentWidget());
        frame->hide();
        frame->deleteLater();
        // deleteLater only acts once the event loop runs, so the frame is detached now; otherwise
        // the splitter would still count it and never look empty.
        frame->setParent(nullptr);
        // An inner splitter left with nothing goes too.
        while (splitter && splitter->count() == 0 && qobject_cast<QSplitter*>(splitter->parentWidget())) {
            // Read before the splitter is detached, which would lose the way up. The climb ends at
            // a splitter that still holds something or at the root, whose parent is no splitter.
            QSplitter* outer = qobject_cast<QSplitter*>(splitter->parentWidget());
            splitter->setParent(nullptr);
            splitter->deleteLater();
            splitter = outer;
        }
    }
    if (QDockWidget* carrier = m_pCarrier) {
        m_pCarrier = nullptr;
        carrier->setWidget(nullptr);
        carrier->hide();
        carrier->deleteLater();
    }
    // Told only now, when the window has already left the host.
    if (host)
        host->WindowLeft();
    // The pane's last visible window left: the pane goes.
    if (main && site && KvMainDockLayout::PaneOf(*site) && !main->PaneHasVisibleWindows(*KvMainDockLayout::PaneOf(*site)))
        main->ShowDockedWindow(*site, false, nullptr);
}

void KvDockStr::PutOnTab(QTabWidget* pages, int index) {
    // The index counts the tabs after the window has left. With tabs A, B, C, putting A at 2 in
    // the same control leaves B, C and then inserts at the end: B, C, A.
    TakeOut();
    m_pPageControl = pages;
    const QString caption = m_pWindow->windowTitle();
    const int at = index < 0 ? pages->addTab(m_pWindow, caption) : pages->insertTab(index, m_pWindow, caption);
    pages->setCurrentIndex(at);
    m_pWindow->show();
}

void KvDockStr::PutInPanel(QSplitter* root, KvDockAlign align, QWidget* beside) {
    // Comes before root->count() is read, since the window may be leaving this very panel. If
    // beside has no splitter as its parent, the window goes to the end of root.
    TakeOut();
    auto* frame = new KvDockFrame(m_pWindow);
    m_pFrame = frame;
    QSplitter* splitter = root;
    int at = root->count();
    if (beside != nullptr) {
        if (auto* parent = qobject_cast<QSplitter*>(beside->parentWidget())) {
            splitter = parent;
            at = parent->indexOf(beside);
            const Qt::Orientation wanted =
                align == KvDockAlign::Left || align == KvDockAlign::Right ? Qt::Horizontal : Qt::Vertical;
            // Docking on top of B in a horizontal splitter A, B: B is at 1, an inner vertical
            // splitter goes in at 1, B moves into it and the new frame takes place 0 above B. With
            // a single widget inside, turning the splitter is enough.
            if (splitter->orientation() != wanted && splitter->count() > 1) {
                // A splitter of the other direction takes the target's place.
                auto* inner = new QSplitter(wanted);
                splitter->insertWidget(at, inner);
                inner->addWidget(beside);
                splitter = inner;
                at = 0;
            } else {
                splitter->setOrientation(wanted);
            }
            // With the target at 1, Left or Top inserts at 1 and pushes it to 2, while Right or
            // Bottom inserts at 2. Client is handled as Bottom.
            if (align == KvDockAlign::Right || align == KvDockAlign::Bottom || align == KvDockAlign::Client)
                ++at;
        }
    }
    splitter->insertWidget(at, frame);
    // TakeOut hid the form explicitly, so showing the frame alone would leave it empty.
    m_pWindow->show();
    frame->show();
}

void KvDockStr::Float(const QRect& screenRect) {
    // A window that already floats keeps its carrier and is only moved and resized.
    if (m_pCarrier) {
        m_pCarrier->setGeometry(screenRect);
        return;
    }
    TakeOut();
    QWidget* owner = TKvMainForm::Instance();
    QDockWidget* carrier = NewFloatingCarrier(owner, m_pWindow, nullptr);
    carrier->setObjectName(m_pWindow->objectName() + "Carrier");
    carrier->setWidget(m_pWindow);
    m_pCarrier = carrier;
    m_pWindow->show();
    carrier->setGeometry(screenRect);
    // Set before the carrier is shown, because a flag change would hide it again.
    if (m_bStayOnTop)
        carrier->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    carrier->show();
}

void KvDockStr::Store(KvOFStream& out) const {
    if (TKvMainForm* main = TKvMainForm::Instance())
        main->StoreClient(out, *this);
}

void KvDockStr::Load(SectionFileTokenizer& in) {
    if (TKvMainForm* main = TKvMainForm::Instance())
        main->LoadClient(in, *this);
}

void KvDockStr::SaveWindowDesktopParams(KvOFStream& out) const {
    out.BeginKey(KvDockPlacement::kKey);
    Store(out);
    out << KvOFStream::EndLine;
}

// True means that the key was found. Load then reads the values, but does nothing when there is no
// main window.
bool KvDockStr::LoadWindowDesktopParams(SectionFileTokenizer& in) {
    if (!in.FindKey(KvDockPlacement::kKey, true))
        return false;
    Load(in);
    return true;
}

KvDockPlacement KvDockStr::GetWindowValues() const {
    KvDockPlacement item;
    const QWidget* outer = Outer();
    // isHidden reports an explicit hide, so a window still counts as visible while only a parent
    // of it is hidden.
    item.Visible = !m_pWindow->isHidden() && (m_pCarrier == nullptr || !m_pCarrier->isHidden());
    // Screen coordinates for a floating window; for a docked one they are relative to the parent
    // of its frame or form.
    const QRect bounds = m_pCarrier ? m_pCarrier->geometry() : outer->geometry();
    item.Left = bounds.x();
    item.Top = bounds.y();
    item.Height = bounds.height();
    item.Width = bounds.width();
    item.UndockHeight = UndockHeight;
    item.UndockWidth = UndockWidth;
    item.TBDockHeight = TBDockHeight;
    item.LRDockWidth = LRDockWidth;
    item.StayOnTop = m_bStayOnTop;
    item.CanDock = GetCanDock();
    return item;
}

// Heights come before widths, the reverse of the fields above UndockHeight's pair, and swapped
// arguments would still compile. The values are only kept; no widget is resized.
void KvDockStr::SetDockDimensions(std::int32_t undockHeight, std::int32_t undockWidth, std::int32_t tbDockHeight,
                                  std::int32_t lrDockWidth) {
    UndockHeight = undockHeight;
    UndockWidth = undockWidth;
    TBDockHeight = tbDockHeight;
    LRDockWidth = lrDockWidth;
}

void KvDockStr::SetFloatingBounds(std::int32_t left, std::int32_t top, std::int32_t height, std::int32_t width) {
    // Stored sizes have a floor of 40 by 30, so a width and height of 0 still give a window that
    // can be seen and grabbed. Docked windows ignore the call.
    if (m_pCarrier)
        m_pCarrier->setGeometry(left, top, std::max(width, 40), std::max(height, 30));
}

void KvDockStr::HideWindow() {
    if (m_pCarrier)
        m_pCarrier->hide();
    m_pWindow->hide();
}

// The main window's own sites are tried first, then a dock host; 0 means that neither holds the
// window.
std::uint32_t KvDockStr::CurrentSiteId() const {
    if (TKvMainForm* main = TKvMainForm::Instance())
        if (const std::optional<KvMainSite> site = main->SiteOfForm(m_pWindow))
            return main->SiteId(*site);
    if (TKvDockHostBase* host = HostOf(m_pWindow))
        return host->SiteId();
    return 0;
}

std::int32_t KvDockStr::PageIndex() const {
    return m_pPageControl ? m_pPageControl->indexOf(m_pWindow) : -1;
}

std::int32_t KvDockStr::PageCount() const {
    return m_pPageControl ? m_pPageControl->count() : 0;
}

void KvDockStr::MoveTabTo(std::int32_t index) {
    if (QTabWidget* pages = m_pPageControl) {
        const int from = pages->indexOf(m_pWindow);
        // An index outside the existing tabs is ignored. The page follows its tab, so no TakeOut
        // is needed.
        if (from >= 0 && index >= 0 && index < pages->count())
            pages->tabBar()->moveTab(from, index);
    }
}

std::string KvDockStr::GetNumberedCaption() const {
    return platform::FromQString(m_pWindow->windowTitle());
}

void KvDockStr::SetNumberedCaption(const std::string& caption) {
    // The title change signal carries the new caption on to the tab, strip and host.
    m_pWindow->setWindowTitle(platform::ToQString(caption));
}

TxDockForm::TxDockForm(QWidget* parent) : TForm(parent) {
    setWindowTitle("DockableForm");
    m_pDockStr = std::make_unique<KvDockStr>(this, false);
    // Connected after the default title is set, so that one causes no updates. The null tests on
    // m_pDockStr cover title changes while the support object is being destroyed.
    connect(this, &QWidget::windowTitleChanged, this, [this](const QString& title) {
        if (QTabWidget* pages = m_pDockStr ? m_pDockStr->PageControl() : nullptr) {
            TKvMainForm* main = TKvMainForm::Instance();
            if (main && pages == main->LeftDockPageCtrl)
                main->RefreshLeftTabs();
            else if (const int index = pages->indexOf(this); index >= 0)
                pages->setTabText(index, title);
        }
        if (KvDockFrame* frame = m_pDockStr ? m_pDockStr->Frame() : nullptr)
            frame->Strip()->SetCaption(title);
        if (QDockWidget* carrier = m_pDockStr ? m_pDockStr->Carrier() : nullptr)
            if (auto* strip = qobject_cast<KvCaptionStrip*>(carrier->titleBarWidget()))
                strip->SetCaption(title);
        if (TKvDockHostBase* host = HostOf(this))
            host->UpdateCaption();
    });
}

TxDockForm::~TxDockForm() {
    // The support object's destructor takes the form out of its container and writes its Tag, so
    // it runs while the form is still whole.
    m_pDockStr.reset();
}

void TxDockForm::StoreDesktop(KvOFStream& out) {
    if (TKvMainForm* main = TKvMainForm::Instance())
        main->StoreClientDesktop(out, *m_pDockStr, GetStreamSectionName());
}

void TxDockForm::LoadDesktop(SectionFileTokenizer& in) {
    if (TKvMainForm* main = TKvMainForm::Instance())
        main->LoadClientDesktop(in, *m_pDockStr, GetStreamSectionName());
}

void TxDockForm::WndProc(TMessage& message) {
    if (message.Msg == 32788) { // re-localisation
        Localize();
        // The message ends here and is not passed to TForm.
        return;
    }
    TForm::WndProc(message);
}

void TxDockForm::closeEvent(QCloseEvent* event) {
    // Closing hides: the window lives as long as its owner keeps it.
    event->accept();
    TKvDockHostBase* host = HostOf(this);
    TKvMainForm* main = TKvMainForm::Instance();
    const std::optional<KvMainSite> site = main ? main->SiteOfForm(this) : std::nullopt;
    QTabWidget* pages = m_pDockStr->PageControl();
    if (m_pDockStr->Carrier())
        m_pDockStr->Carrier()->hide();
    if (m_pDockStr->Frame())
        m_pDockStr->Frame()->hide();
    // The tab is hidden and not removed, so the window keeps its place among the pages.
    if (pages && pages->indexOf(this) >= 0)
        pages->setTabVisible(pages->indexOf(this), false);
    // Must come before the counts below, or this window would still be counted as shown.
    hide();
    if (host) {
        host->UpdateCaption(this);
        // In a host of two forms, closing one leaves shown at 1 and the host stays; closing the
        // other gives 0 and its carrier is hidden.
        int shown = 0;
        for (TxDockForm* form : host->Forms())
            shown += !form->isHidden();
        if (shown == 0)
            host->Carrier()->hide();
    }
    // The pane is hidden with its last visible window, although the window stays docked in it.
    // Sites that belong to no pane are passed over.
    if (main && site && KvMainDockLayout::PaneOf(*site) && !main->PaneHasVisibleWindows(*KvMainDockLayout::PaneOf(*site)))
        main->ShowDockedWindow(*site, false, nullptr);
}
