#include "TApplication.h"

#include "QtText.h"
#include "TForm.h"
#include "platform/win/LiveHandleTable.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QStatusTipEvent>
#include <QThread>

#include <cassert>

namespace {

TApplication* theApplication = nullptr;

platform::LiveHandleTable<TApplication*>& ApplicationHandles() {
    static auto* table = new platform::LiveHandleTable<TApplication*>;
    return *table;
}
const QEvent::Type kIdleAgain = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

TApplication* Application() { return theApplication; }

TApplication::TApplication() : layer_(std::make_unique<platform::QtWindowLayer>()) {
    assert(qApp && "TApplication needs the QApplication first");
    assert(!theApplication && "one TApplication at a time");
    theApplication = this;
    handle_ = ApplicationHandles().Add(this);
    previousLayer_ = &platform::GetWindowLayer();
    platform::SetWindowLayer(layer_.get());
    qApp->installEventFilter(this);
    if (auto* dispatcher = QAbstractEventDispatcher::instance(qApp->thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TApplication::Idle);
}

TApplication::~TApplication() {
    if (&platform::GetWindowLayer() == layer_.get())
        platform::SetWindowLayer(previousLayer_);
    ApplicationHandles().Remove(handle_);
    if (theApplication == this)
        theApplication = nullptr;
}

TApplication* TApplication::FromHandle(DWORD handle) {
    const auto found = ApplicationHandles().Find(handle);
    return found ? *found : nullptr;
}

void TApplication::SetHint(const std::string& hint) {
    if (hint == hint_)
        return;
    hint_ = hint;
    if (OnHint)
        OnHint();
}

void TApplication::ProcessMessages() { layer_->ProcessMessages(); }

platform::WaitResult TApplication::WaitDispatching(const std::function<bool()>& done, DWORD timeoutMs) {
    return platform::WaitDispatching(done, timeoutMs);
}

int TApplication::Run() {
    if (terminated_)
        return 0;
    return QApplication::exec();
}

void TApplication::Terminate() {
    terminated_ = true;
    QCoreApplication::quit();
}

bool TApplication::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::StatusTip)
        SetHint(platform::FromQString(static_cast<QStatusTipEvent*>(event)->tip()));
    return QObject::eventFilter(watched, event);
}

bool TApplication::event(QEvent* event) {
    if (event->type() == kIdleAgain)
        return true; // its only job was to keep the loop from sleeping
    return QObject::event(event);
}

void TApplication::Idle() {
    if (!OnIdle || inIdle_)
        return;
    inIdle_ = true;
    bool done = true;
    OnIdle(done);
    inIdle_ = false;
    if (!done)
        QCoreApplication::postEvent(this, new QEvent(kIdleAgain), Qt::LowEventPriority);
}
