/*
 * Holds windows that are docked to each other outside the main form, as tabs or in nested
 * splitters, in a host that itself sits in a floating dock widget, its carrier. The base class
 * makes the carrier, registers the host with the main form and decides when the host ends; the
 * derived classes place the windows and list them through Forms. When a window leaves, WindowLeft
 * schedules a check, and if at most one window is then left, CloseHost floats it and frees carrier
 * and host.
 */
#include "TKvDockHosts.h"

#include "KvCaptionStrip.h"
#include "TKvMainForm.h"
#include "TxDockForm.h"
#include "platform/vcl/QtText.h"
#include "shell/KvDockRules.h"

#include <QDockWidget>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>

// The host starts without a parent and becomes the carrier's child through setWidget. It is
// registered only if a main form exists at that moment.
TKvDockHostBase::TKvDockHostBase(QWidget* parent) : TForm(nullptr), m_nSiteId(NewDockSiteId()) {
    QDockWidget* carrier = NewFloatingCarrier(parent, nullptr, this);
    carrier->setWidget(this);
    m_pCarrier = carrier;
    if (TKvMainForm* main = TKvMainForm::Instance())
        main->AddHost(this);
}

TKvDockHostBase::~TKvDockHostBase() = default;

// Sets the title on the host and, when the carrier is still there and has a caption strip as its
// title bar, on the strip too.
void TKvDockHostBase::SetCarrierTitle(const QString& title) {
    setWindowTitle(title);
    if (m_pCarrier)
        if (auto* strip = qobject_cast<KvCaptionStrip*>(m_pCarrier->titleBarWidget()))
            strip->SetCaption(title);
}

void TKvDockHostBase::ShowHost() {
    show();
    if (m_pCarrier) {
        m_pCarrier->show();
        m_pCarrier->raise();
    }
}

void TKvDockHostBase::WindowLeft() {
    UpdateCaption();
    const std::vector<TxDockForm*> forms = Forms();
    if (forms.size() > 1)
        return;
    // Later, so the window that left is placed first.
    QPointer<TKvDockHostBase> self(this);
    // Runs once control is back in the event loop. The windows are counted again there, because
    // another one may have been docked in the meantime.
    QTimer::singleShot(0, this, [self] {
        if (self && self->Forms().size() <= 1)
            self->CloseHost();
    });
}

// With several windows only the carrier is hidden; they stay docked, and ShowHost brings them
// back. With one or none the host is given up for good.
void TKvDockHostBase::CloseHost() {
    const std::vector<TxDockForm*> forms = Forms();
    if (forms.size() > 1) {
        if (m_pCarrier)
            m_pCarrier->hide();
        return;
    }
    if (forms.size() == 1)
        FloatLast(forms.front());
    if (m_pCarrier) {
        m_pCarrier->hide();
        m_pCarrier->setWidget(nullptr);
        m_pCarrier->deleteLater();
    }
    // Freed from the event loop rather than at once, so that code of the host or its carrier that
    // is still running can finish.
    deleteLater();
}

TTabDockHost::TTabDockHost(QWidget* parent) : TKvDockHostBase(parent) {
    setObjectName("TabDockHost");
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setDocumentMode(true);
    setCentralWidget(PageControl1);
    InstallTabDrag(PageControl1);
    Carrier()->resize(409, 197);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { UpdateCaption(); });
}

std::vector<TxDockForm*> TTabDockHost::Forms() const {
    return TKvMainForm::FormsIn(PageControl1);
}

// The title is that of the current tab, so the leaving window is not looked at; with no tab left
// it is empty.
void TTabDockHost::UpdateCaption(const TxDockForm*) {
    QWidget* page = PageControl1->currentWidget();
    SetCarrierTitle(page ? page->windowTitle() : QString());
}

// The window takes over the carrier's place and size, or the host's own when the carrier is gone.
void TTabDockHost::FloatLast(TxDockForm* form) {
    const QRect bounds = Carrier() ? Carrier()->geometry() : geometry();
    form->DockStr()->Float(bounds);
}

TConjoinDockHost::TConjoinDockHost(QWidget* parent) : TKvDockHostBase(parent) {
    setObjectName("ConjoinDockHost");
    Root = new QSplitter(Qt::Horizontal, this);
    Root->setChildrenCollapsible(false);
    setCentralWidget(Root);
    Carrier()->resize(405, 335);
}

namespace {

// Walks the splitters depth first, so the windows of a nested splitter come at that splitter's
// place in the order. Widgets that are neither frame nor splitter are passed over.
void CollectForms(const QSplitter* splitter, std::vector<TxDockForm*>& forms) {
    for (int i = 0; i < splitter->count(); ++i) {
        QWidget* w = splitter->widget(i);
        if (auto* frame = qobject_cast<KvDockFrame*>(w))
            forms.push_back(frame->Form());
        else if (auto* inner = qobject_cast<QSplitter*>(w))
            CollectForms(inner, forms);
    }
}

} // namespace

std::vector<TxDockForm*> TConjoinDockHost::Forms() const {
    std::vector<TxDockForm*> forms;
    CollectForms(Root, forms);
    return forms;
}

void TConjoinDockHost::DockBeside(TxDockForm* form, KvDockAlign align, TxDockForm* target) {
    if (target == nullptr) {
        // At the host's edge: the root turns to the zone's direction when it holds one window.
        const Qt::Orientation wanted = align == KvDockAlign::Top || align == KvDockAlign::Bottom ? Qt::Vertical : Qt::Horizontal;
        // A splitter has one direction, so a root with several children cannot just be turned.
        // With A and B side by side and a drop at the top, a vertical splitter takes the old root
        // as its child, and the new window ends up above the pair.
        if (Root->orientation() != wanted && Root->count() > 1) {
            auto* outer = new QSplitter(wanted);
            outer->setChildrenCollapsible(false);
            QSplitter* old = Root;
            // Releases the old root without deleting it, so that it can go into the new one.
            takeCentralWidget();
            outer->addWidget(old);
            Root = outer;
            setCentralWidget(Root);
        }
        Root->setOrientation(wanted);
        form->DockStr()->PutInPanel(Root, align, nullptr);
        if (align == KvDockAlign::Left || align == KvDockAlign::Top)
            Root->insertWidget(0, form->DockStr()->Frame());
    } else {
        form->DockStr()->PutInPanel(Root, align, target->DockStr()->Frame());
    }
    UpdateCaption();
}

// A window on its way out can still be listed by Forms, so it is passed in and left out of the
// caption, as are hidden windows.
void TConjoinDockHost::UpdateCaption(const TxDockForm* leaving) {
    std::vector<std::string> captions;
    for (TxDockForm* form : Forms())
        if (form != leaving && !form->isHidden())
            captions.push_back(platform::FromQString(form->windowTitle()));
    SetCarrierTitle(platform::ToQString(ConjoinHostCaption(captions)));
}

// Unlike in the tab host, the window stays at its own place on the screen and gets back its stored
// undocked size.
void TConjoinDockHost::FloatLast(TxDockForm* form) {
    const QPoint origin = form->mapToGlobal(QPoint(0, 0));
    form->DockStr()->Float(QRect(origin, QSize(form->DockStr()->UndockWidth, form->DockStr()->UndockHeight)));
}

// Climbs the parents, starting above the form, to the nearest host. Null for a null form and for
// one that is in no host.
TKvDockHostBase* HostOf(const TxDockForm* form) {
    if (form == nullptr)
        return nullptr;
    for (QWidget* w = form->parentWidget(); w != nullptr; w = w->parentWidget())
        if (auto* host = qobject_cast<TKvDockHostBase*>(w))
            return host;
    return nullptr;
}
