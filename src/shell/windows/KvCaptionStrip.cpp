/*
 * Lets the user drag dockable windows and their hosts by a caption strip, or a window by its tab,
 * and drop them elsewhere. A left press creates a KvDockDrag, mouse moves go to its Move, which
 * shows an outline, and the button's release goes to Release, which does the docking. Move and
 * Release both ask Find for the target, so outline and drop follow the same rules. A drop can
 * destroy the widget that started it, so strip and tab filter detach the drag from themselves
 * before calling Release.
 */
#include "KvCaptionStrip.h"

#include "TKvDockHosts.h"
#include "TKvMainForm.h"
#include "TxDockForm.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/QtText.h"
#include "shell/KvDockRules.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace {

// Accepts null for either widget. Equality is tested separately because isAncestorOf is false for
// the widget itself.
bool IsInside(const QWidget* w, const QWidget* outer) {
    return w != nullptr && outer != nullptr && (w == outer || outer->isAncestorOf(w));
}

QRect ToGlobal(const QWidget* w, const KvDockRect& r) {
    return QRect(w->mapToGlobal(QPoint(r.Left, r.Top)), QSize(r.Width(), r.Height()));
}

} // namespace

// What a drop at one point would do. Find fills a new one for each call, with only the members its
// kind needs; the guarded pointers turn null when their widget is destroyed, so Release tests them
// before use.
struct KvDockDrag::Target {
    enum Kind { None, OwnTabs, Tabs, Panel, NewTabHost, NewConjoinHost, HostEdge, MainSite };
    Kind kind = None;
    QPointer<TxDockForm> window;     // the target window (Panel, NewTabHost, NewConjoinHost)
    QPointer<QTabWidget> pages;      // Tabs
    QPointer<TConjoinDockHost> host; // HostEdge
    std::optional<KvMainSite> site;  // Panel (the window's), Tabs and MainSite when a main site
    KvDockAlign zone = KvDockAlign::None;
    QRect outline;                   // global; empty: none shown
};

KvDockDrag::KvDockDrag(TxDockForm* form, TKvDockHostBase* host, const QPoint& pressGlobal, QTabWidget* fromTabs)
    : m_pForm(form), m_pHost(host), m_pFromTabs(fromTabs), m_Press(pressGlobal) {
    // A first offset from the outermost widget, replaced below when a floating carrier is what
    // will be moved.
    const QWidget* outer = host ? static_cast<QWidget*>(host->Carrier()) : form ? form->DockStr()->Outer() : nullptr;
    if (outer != nullptr)
        m_Offset = pressGlobal - outer->mapToGlobal(QPoint(0, 0));
    // Measured from geometry() because Release places the carrier with move(). A press at (110,
    // 205) on a carrier at (100, 200) gives (10, 5); a release at (300, 400) then puts it at (290,
    // 395).
    if (form && form->DockStr()->IsFloating())
        m_Offset = pressGlobal - form->DockStr()->Carrier()->geometry().topLeft();
    if (host && host->Carrier())
        m_Offset = pressGlobal - host->Carrier()->geometry().topLeft();
}

KvDockDrag::~KvDockDrag() {
    // The outline is created without a parent, so nothing else would delete it.
    delete m_pOutline;
}

// Climbs from the widget under the cursor through its parents, and the nearest one that is a
// dockable window, a host or a site of the main window decides. An empty target means that no
// docking is possible there, which for a window makes Release move or float it.
KvDockDrag::Target KvDockDrag::Find(const QPoint& global, Qt::KeyboardModifiers modifiers) const {
    Target t;
    QWidget* under = QApplication::widgetAt(global);
    if (under == nullptr)
        return t;
    const QWidget* dragged = m_pHost ? static_cast<QWidget*>(m_pHost->Carrier())
                                     : m_pForm ? m_pForm->DockStr()->Outer() : nullptr;
    // Over the tab bar the drag came from, a drop must leave the window where it is. This needs
    // its own kind, since None would make the window float.
    if (m_pFromTabs && IsInside(under, m_pFromTabs->tabBar())) {
        t.kind = Target::OwnTabs;
        return t;
    }
    if (IsInside(under, dragged) || (m_pForm && IsInside(under, m_pForm)))
        return t;
    // Hosts are moved only.
    if (!m_pForm)
        return t;
    TKvMainForm* main = TKvMainForm::Instance();
    const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
    const bool canDock = m_pForm->DockStr()->GetCanDock();
    for (QWidget* w = under; w != nullptr; w = w->parentWidget()) {
        if (auto* form = qobject_cast<TxDockForm*>(w); form && form != m_pForm && KvDockStr::IsDockable(form)) {
            KvDockStr* str = form->DockStr();
            KvTargetPlace place = KvTargetPlace::Floating;
            if (str->PageControl())
                place = KvTargetPlace::PageControl;
            else if (str->Frame())
                place = HostOf(form) ? KvTargetPlace::ConjoinHost : KvTargetPlace::Panel;
            if (place == KvTargetPlace::ConjoinHost)
                continue; // no dock site while it sits there: the host takes the drop
            const QPoint local = form->mapFromGlobal(global);
            KvDockRect outline;
            t.zone = ComputeDockingRect(form->width(), form->height(), local.x(), local.y(), outline);
            const KvDropResult result = DecideDrop({place, t.zone, ctrl, str->IsDockKind(), canDock});
            // A refusal ends the climb, so the panel or host around the window is not tried
            // instead. The fresh Target drops the zone already written to t.
            if (result == KvDropResult::Refused)
                return Target{};
            t.window = form;
            switch (result) {
            case KvDropResult::AddTab:
                t.kind = Target::Tabs;
                t.pages = str->PageControl();
                // With a site, Release docks through the main window; without one it puts the
                // window on these pages directly.
                t.site = main ? main->SiteOfWidget(t.pages) : std::nullopt;
                // The drop adds a tab: the outline is the target window.
                t.outline = QRect(form->mapToGlobal(QPoint(0, 0)), form->size());
                break;
            case KvDropResult::DockInPanel:
                t.kind = Target::Panel;
                t.site = main ? main->SiteOfForm(form) : std::nullopt;
                t.outline = ToGlobal(form, outline);
                break;
            case KvDropResult::TabHost:
                t.kind = Target::NewTabHost;
                t.outline = ToGlobal(form, outline);
                break;
            default:
                t.kind = Target::NewConjoinHost;
                t.outline = ToGlobal(form, outline);
                break;
            }
            return t;
        }
        if (auto* host = qobject_cast<TConjoinDockHost*>(w)) {
            // Holding Ctrl over a host leaves no target, so the window can be dropped there as a
            // floating one.
            if (ctrl || !canDock)
                return Target{};
            const QPoint local = host->mapFromGlobal(global);
            KvDockRect outline;
            t.zone = ComputeDockingRect(host->width(), host->height(), local.x(), local.y(), outline);
            t.kind = Target::HostEdge;
            t.host = host;
            t.outline = ToGlobal(host, outline);
            return t;
        }
        // Matches page controls sitting directly in a tab host. The site stays empty here, which
        // sends Release to PutOnTab and ShowHost.
        if (auto* pages = qobject_cast<QTabWidget*>(w); pages && qobject_cast<TTabDockHost*>(pages->parentWidget())) {
            if (!canDock)
                return Target{};
            t.kind = Target::Tabs;
            t.pages = pages;
            t.outline = QRect(pages->mapToGlobal(QPoint(0, 0)), pages->size());
            return t;
        }
        if (main != nullptr) {
            if (const std::optional<KvMainSite> site = main->SiteOfWidget(w)) {
                if (!SiteAcceptsDrag(*site, canDock))
                    return Target{}; // a page control shows no outline
                t.kind = Target::MainSite;
                t.site = site;
                // The site's rectangle is converted to the main window's coordinates, to match the
                // client width passed with it. A site 200 wide and 500 high at (0, 40) becomes
                // left 0, top 40, right 200, bottom 540.
                const QPoint origin = main->mapFromGlobal(w->mapToGlobal(QPoint(0, 0)));
                const KvDockRect panel{origin.x(), origin.y(), origin.x() + w->width(), origin.y() + w->height()};
                t.outline = ToGlobal(main, PanelDropOutline(*site, panel, main->ClientWidth()));
                return t;
            }
        }
    }
    return t;
}

// Returns false until the drag has started and true from then on, even where no outline is shown,
// so that a caller knows when to keep the event to itself. With a start distance of 10, a move by
// (6, 3) still waits and one by (6, 4) starts the drag.
bool KvDockDrag::Move(const QPoint& global, Qt::KeyboardModifiers modifiers) {
    if (!m_bStarted) {
        if ((global - m_Press).manhattanLength() < QApplication::startDragDistance())
            return false;
        m_bStarted = true;
    }
    const Target t = Find(global, modifiers);
    if (t.outline.isEmpty()) {
        if (m_pOutline)
            m_pOutline->hide();
        return true;
    }
    if (m_pOutline == nullptr)
        m_pOutline = new QRubberBand(QRubberBand::Rectangle);
    m_pOutline->setGeometry(t.outline);
    m_pOutline->show();
    return true;
}

void KvDockDrag::Cancel() {
    m_bStarted = false;
    if (m_pOutline)
        m_pOutline->hide();
}

void KvDockDrag::Release(const QPoint& global, Qt::KeyboardModifiers modifiers) {
    // Hidden before the early returns, so that no path leaves the outline on the screen.
    if (m_pOutline)
        m_pOutline->hide();
    if (!m_bStarted)
        return;
    m_bStarted = false;
    // The target is looked up again at the release point, so a Ctrl key pressed or let go since
    // the last move still counts.
    const Target t = Find(global, modifiers);
    TKvMainForm* main = TKvMainForm::Instance();
    // A host ignores the target found and only follows the mouse.
    if (m_pHost) {
        if (QDockWidget* carrier = m_pHost->Carrier())
            carrier->move(global - m_Offset);
        return;
    }
    if (!m_pForm)
        return;
    KvDockStr* str = m_pForm->DockStr();
    switch (t.kind) {
    case Target::OwnTabs:
        return;
    case Target::None:
        if (str->IsFloating())
            str->Carrier()->move(global - m_Offset);
        else
            str->Float(QRect(global - QPoint(8, 8), QSize(str->UndockWidth, str->UndockHeight)));
        return;
    case Target::Tabs:
        if (t.site && main)
            main->DockForm(m_pForm, t.site);
        else if (t.pages) {
            str->PutOnTab(t.pages);
            if (auto* host = qobject_cast<TKvDockHostBase*>(t.pages->parentWidget()))
                host->ShowHost();
        }
        return;
    case Target::Panel:
        // The site is empty when there is no main window to ask, and then nothing is docked.
        if (main && t.site && t.window) {
            QSplitter* panel = qobject_cast<QSplitter*>(main->SiteWidget(*t.site));
            main->ShowDockedWindow(*t.site, true, nullptr);
            str->PutInPanel(panel, t.zone, t.window->DockStr()->Frame());
        }
        return;
    case Target::MainSite:
        if (main && t.site)
            main->DockForm(m_pForm, t.site);
        return;
    case Target::NewTabHost: {
        if (!t.window)
            return;
        // The bounds are read before the target window moves into the new host, because it leaves
        // its present carrier then. Given to the host's carrier below, they make the host appear
        // where the window was.
        const QRect bounds = t.window->DockStr()->Carrier()->geometry();
        auto* host = new TTabDockHost(main);
        t.window->DockStr()->PutOnTab(host->PageControl1);
        str->PutOnTab(host->PageControl1);
        host->Carrier()->setGeometry(bounds);
        host->ShowHost();
        return;
    }
    case Target::NewConjoinHost: {
        if (!t.window)
            return;
        const QRect bounds = t.window->DockStr()->Carrier()->geometry();
        auto* host = new TConjoinDockHost(main);
        // The target window goes into the empty host first, as DockBeside needs it there as the
        // neighbour for the dragged one.
        t.window->DockStr()->PutInPanel(host->Root, KvDockAlign::None, nullptr);
        host->DockBeside(m_pForm, t.zone, t.window);
        host->Carrier()->setGeometry(bounds);
        host->ShowHost();
        return;
    }
    case Target::HostEdge:
        if (t.host) {
            // Without a neighbour the window is docked at the edge of the whole host, matching the
            // outline, which was computed from the host's full size.
            t.host->DockBeside(m_pForm, t.zone, nullptr);
            t.host->ShowHost();
        }
        return;
    }
}

// A strip serves a window or a host. If both are given, the close box closes the host, while the
// first caption comes from the window.
KvCaptionStrip::KvCaptionStrip(TxDockForm* form, TKvDockHostBase* host, QWidget* parent)
    : QWidget(parent), m_pForm(form), m_pHost(host) {
    setObjectName("CaptionStrip");
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Highlight);
    setForegroundRole(QPalette::HighlightedText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 2, 2);
    layout->setSpacing(4);
    m_pLabel = new QLabel(this);
    m_pLabel->setForegroundRole(QPalette::HighlightedText);
    layout->addWidget(m_pLabel, 1);
    m_pClose = new QToolButton(this);
    m_pClose->setObjectName("CloseBox");
    m_pClose->setAutoRaise(true);
    m_pClose->setText(QString::fromUtf8("\u2715"));
    m_pClose->setForegroundRole(QPalette::HighlightedText);
    m_pClose->setStyleSheet("QToolButton { color: palette(highlighted-text); border: none; padding: 0 3px; }");
    layout->addWidget(m_pClose);
    connect(m_pClose, &QToolButton::clicked, this, [this] {
        if (m_pHost)
            m_pHost->CloseHost();
        else if (m_pForm)
            m_pForm->close();
    });
    SetCaption(form ? form->windowTitle() : host ? host->windowTitle() : QString());
}

KvCaptionStrip::~KvCaptionStrip() {
    // Also removes the outline when the strip goes away in the middle of a drag. During Release
    // the pointer is already null, so the drag is not deleted twice.
    delete m_pDrag;
}

void KvCaptionStrip::SetCaption(const QString& caption) {
    m_pLabel->setText(caption);
}

QString KvCaptionStrip::Caption() const {
    return m_pLabel->text();
}

void KvCaptionStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Drops a drag left over from a press whose release did not arrive here.
    delete m_pDrag;
    m_pDrag = new KvDockDrag(m_pForm, m_pHost, event->globalPosition().toPoint());
    // An accepted press keeps the moves and the release coming to this strip, and keeps the dock
    // widget around it from starting a drag of its own.
    event->accept();
}

void KvCaptionStrip::mouseMoveEvent(QMouseEvent* event) {
    if (m_pDrag)
        m_pDrag->Move(event->globalPosition().toPoint(), event->modifiers());
    event->accept();
}

void KvCaptionStrip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_pDrag) {
        KvDockDrag* drag = m_pDrag;
        // Cleared before Release, because docking can destroy this strip and its destructor would
        // delete the drag while it is still running.
        m_pDrag = nullptr;
        QPointer<KvCaptionStrip> self(this);
        drag->Release(event->globalPosition().toPoint(), event->modifiers());
        delete drag;
        // Once the strip is gone, no member may be touched.
        if (!self)
            return;
    }
    event->accept();
}

void KvCaptionStrip::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && m_pDrag) {
        m_pDrag->Cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void KvCaptionStrip::contextMenuEvent(QContextMenuEvent* event) {
    if (!m_pForm)
        return;
    // The menu has no parent and nothing of the strip is used after exec, since a chosen command
    // could close the window.
    QMenu menu;
    m_pForm->DockStr()->FillSystemMenu(menu);
    menu.exec(event->globalPos());
}

namespace {

// Without the window manager's frame a floating window draws an edge of its own.
class KvFloatCarrier : public QDockWidget {
public:
    using QDockWidget::QDockWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Shadow));
        // A one-pixel pen draws the right and bottom lines just outside the given rectangle. For a
        // carrier of 200 by 100 the reduced size of 199 by 99 keeps them on the last visible
        // column and row.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

} // namespace

// Qt's own docking and moving are switched off, leaving both to the drag of the caption strip. The
// strip also replaces the native title bar. The carrier belongs to owner; its contents and bounds
// are left to the caller.
QDockWidget* NewFloatingCarrier(QWidget* owner, TxDockForm* form, TKvDockHostBase* host) {
    auto* carrier = new KvFloatCarrier(owner);
    carrier->setAllowedAreas(Qt::NoDockWidgetArea);
    carrier->setFeatures(QDockWidget::DockWidgetFloatable);
    carrier->setTitleBarWidget(new KvCaptionStrip(form, host, carrier));
    carrier->setFloating(true);
    return carrier;
}

namespace {

// Drags the window of a pressed tab out of its page control.
class KvTabDragFilter : public QObject {
public:
    // Being a child of the page control, the filter is destroyed with it and m_pPages stays valid
    // for the filter's life.
    KvTabDragFilter(QTabWidget* pages) : QObject(pages), m_pPages(pages) {}

protected:
    // Returns true only for events the tab bar must not see. The press is passed on, so a click
    // still selects its tab.
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            m_pDrag.reset();
            if (e->button() != Qt::LeftButton)
                break;
            const int index = m_pPages->tabBar()->tabAt(e->position().toPoint());
            // Beside the tabs the index is -1, which gives no widget and so no drag.
            auto* form = qobject_cast<TxDockForm*>(m_pPages->widget(index));
            // A window that may not dock is not dragged out by its tab.
            if (form && KvDockStr::IsDockable(form) && form->GetCanDock())
                m_pDrag = std::make_unique<KvDockDrag>(form, nullptr, e->globalPosition().toPoint(), m_pPages);
            break;
        }
        case QEvent::ContextMenu: {
            // A right click on a tab makes its page active and offers its window's local menu.
            auto* e = static_cast<QContextMenuEvent*>(event);
            const int index = m_pPages->tabBar()->tabAt(e->pos());
            if (index < 0)
                break;
            m_pPages->setCurrentIndex(index);
            if (auto* form = qobject_cast<TxDockForm*>(m_pPages->widget(index)); form && KvDockStr::IsDockable(form))
                form->DockStr()->GetPopupMenu()->popup(e->globalPos());
            return true;
        }
        case QEvent::MouseMove:
            if (m_pDrag) {
                auto* e = static_cast<QMouseEvent*>(event);
                // Before the drag starts the moves still reach the tab bar; afterwards they are
                // kept from it.
                if (m_pDrag->Move(e->globalPosition().toPoint(), e->modifiers()))
                    return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (m_pDrag) {
                auto* e = static_cast<QMouseEvent*>(event);
                // A local owner keeps the drag alive should the drop destroy the page control and
                // this filter with it.
                std::unique_ptr<KvDockDrag> drag = std::move(m_pDrag);
                // Read before Release, which clears the flag. A plain click is then passed on to
                // the tab bar.
                const bool started = drag->Started();
                drag->Release(e->globalPosition().toPoint(), e->modifiers());
                if (started)
                    return true;
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QTabWidget* m_pPages;
    std::unique_ptr<KvDockDrag> m_pDrag;
};

} // namespace

// The filter sits on the tab bar because that is where presses on tabs arrive. Call it once for
// each page control: a second call would add another filter with a drag of its own.
void InstallTabDrag(QTabWidget* pages) {
    pages->tabBar()->installEventFilter(new KvTabDragFilter(pages));
}
