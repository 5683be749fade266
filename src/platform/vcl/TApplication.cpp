#include "TApplication.h"

#include "QtKeys.h"
#include "QtText.h"
#include "TForm.h"
#include "platform/win/Beep.h"
#include "platform/win/LiveHandleTable.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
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
    // A beep of any thread is the platform's sound, rung on the user-interface thread.
    previousBeep_ = platform::SetBeepSound(
        [] { QMetaObject::invokeMethod(qApp, [] { QApplication::beep(); }, Qt::QueuedConnection); });
    qApp->installEventFilter(this);
    if (auto* dispatcher = QAbstractEventDispatcher::instance(qApp->thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TApplication::Idle);
}

TApplication::~TApplication() {
    platform::SetBeepSound(std::move(previousBeep_));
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
    switch (event->type()) {
    case QEvent::StatusTip:
        SetHint(platform::FromQString(static_cast<QStatusTipEvent*>(event)->tip()));
        break;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        if (watched->isWidgetType() && KeyEvent(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event)))
            return true;
        break;
    case QEvent::Shortcut:
        pendingKey_.reset(); // a shortcut took the press: no key press follows
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// A key comes first as the shortcut override (unless nothing checks shortcuts), then, when no
// shortcut took it, as the key press; both go to the focused widget and on to its parents while
// ignored. The hook and the shortcut stage run at the first sight of a press, the key preview at
// its key press; a press consumed at the override is swallowed again as the key press.
bool TApplication::KeyEvent(QWidget* target, QKeyEvent* event) {
    if (!FirstSight(target, event))
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        const bool handled = HookAndShortCuts(target, *event);
        pendingKey_ = PendingKey{event->key(), event->modifiers(), handled};
        if (handled)
            event->accept();
        return handled;
    }
    bool handled = false;
    if (pendingKey_ && pendingKey_->key == event->key() && pendingKey_->modifiers == event->modifiers())
        handled = pendingKey_->handled;
    else
        handled = HookAndShortCuts(target, *event);
    pendingKey_.reset();
    if (!handled)
        handled = KeyPreview(target, *event);
    if (handled)
        event->accept();
    return handled;
}

bool TApplication::FirstSight(QWidget* target, QEvent* event) {
    const bool handedOn = event == lastKeyEvent_ && event->type() == lastKeyType_ && lastKeyReceiver_ &&
                          target->isAncestorOf(lastKeyReceiver_);
    lastKeyEvent_ = event;
    lastKeyType_ = event->type();
    lastKeyReceiver_ = target;
    return !handedOn;
}

namespace {

TForm* FormOfWindow(QWidget* widget) {
    return widget ? qobject_cast<TForm*>(widget->window()) : nullptr;
}

// The form whose shortcut handler sees the key: the innermost one holding the widget that has a
// handler, so a docked form inside the main window takes its keys before the main window does.
TForm* ShortCutFormOf(QWidget* widget) {
    for (QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget())
        if (auto* form = qobject_cast<TForm*>(w); form && form->OnShortCut)
            return form;
    return FormOfWindow(widget);
}

} // namespace

bool TApplication::HookAndShortCuts(QWidget* target, const QKeyEvent& event) {
    TWMKey message = platform::KeyMessageOf(event);
    bool handled = false;
    if (OnMessage) {
        OnMessage(message, handled);
        if (handled)
            return true;
    }
    QPointer<TForm> own = ShortCutFormOf(target);
    if (own && own->OnShortCut) {
        own->OnShortCut(message, handled);
        if (handled)
            return true;
    }
    TForm* main = mainForm_.data();
    if (main && main != own.data() && main->OnShortCut && !QApplication::activeModalWidget())
        main->OnShortCut(message, handled);
    return handled;
}

bool TApplication::KeyPreview(QWidget* target, QKeyEvent& event) {
    TForm* form = FormOfWindow(target);
    if (!form || !form->KeyPreview || !form->OnKeyDown)
        return false;
    const TWMKey message = platform::KeyMessageOf(event);
    if (!message.CharCode)
        return false;
    WORD key = message.CharCode;
    form->OnKeyDown(key, message.Shift);
    return key == 0;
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
