/*
 * Carries calls to the user-interface thread and runs window, form and control operations there. A
 * call from another thread is wrapped in an event and posted to the one registered Dispatcher,
 * whose event handler runs it; a sender blocks on a shared Completion, while a poster goes on at
 * once. Forms and controls are named by handles that are looked up when used, so a stale handle
 * yields 0, false or an empty list. The control functions at the end touch their widgets directly,
 * without changing threads.
 */
#include "QtWindowLayer.h"

#include "ControlHandles.h"
#include "KvQtApplication.h"
#include "MessageBoxes.h"
#include "QtFileDialogs.h"
#include "TApplication.h"
#include "TCustomForm.h"
#include "TScreen.h"
#include "WindowHandles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// What a blocked sender waits on; completed exactly once, by the handler or by the event's end.
struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    LRESULT result = 0;

    void Finish(LRESULT value) {
        std::lock_guard lock(mutex);
        // The first result stands: after Run has delivered its value, the event's destructor calls
        // Finish(0) as well, and that must not overwrite it.
        if (finished)
            return;
        finished = true;
        result = value;
        done.notify_all();
    }
};

const QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class CallEvent : public QEvent {
public:
    CallEvent(std::function<LRESULT()> call, std::shared_ptr<Completion> completion)
        : QEvent(kCallEvent), call_(std::move(call)), completion_(std::move(completion)) {}
    // An event dropped undelivered (its receiver gone at shutdown) still releases its sender.
    ~CallEvent() override {
        // Posted calls have no completion, since nobody waits for them.
        if (completion_)
            completion_->Finish(0);
    }
    // A handler's exception is shown here, where the event loop dispatched it, and the loop goes on.
    void Run() {
        // Stays 0 when the handler throws, so the sender is released with 0 and doesn't receive
        // the exception.
        LRESULT result = 0;
        try {
            result = call_();
        } catch (const std::exception& error) {
            ShowHandlerFailure(error);
        }
        if (completion_)
            completion_->Finish(result);
    }

private:
    std::function<LRESULT()> call_;
    std::shared_ptr<Completion> completion_;
};

} // namespace

// Qt delivers a posted event on the thread its receiver lives on, so the thread that creates this
// object is the one that runs the calls.
class QtWindowLayer::Dispatcher : public QObject {
public:
    Dispatcher();
    ~Dispatcher() override;
    bool event(QEvent* e) override {
        if (e->type() != kCallEvent)
            return QObject::event(e);
        static_cast<CallEvent*>(e)->Run();
        return true;
    }
};

namespace {

std::mutex dispatcherMutex;
QtWindowLayer::Dispatcher* dispatcher = nullptr; // guarded by dispatcherMutex

// Sent calls go ahead of posted messages, as sent messages do on the platform.
bool Enqueue(std::function<LRESULT()> call, std::shared_ptr<Completion> completion, int priority) {
    // Held until the event is posted: the destructor takes the same mutex before it goes on, so
    // the dispatcher can't disappear between the check and the post.
    std::lock_guard lock(dispatcherMutex);
    if (!dispatcher)
        return false;
    // The event queue owns the event from here and deletes it after delivery or removal.
    QCoreApplication::postEvent(static_cast<QObject*>(dispatcher),
                                new CallEvent(std::move(call), std::move(completion)), priority);
    return true;
}

} // namespace

QtWindowLayer::Dispatcher::Dispatcher() {
    std::lock_guard lock(dispatcherMutex);
    dispatcher = this;
}

QtWindowLayer::Dispatcher::~Dispatcher() {
    {
        // Unregistering comes before the removal of queued events; in the other order a call could
        // still be queued after the removal.
        std::lock_guard lock(dispatcherMutex);
        if (dispatcher == this)
            dispatcher = nullptr;
    }
    // Undelivered calls are deleted here, which releases their senders with 0.
    QCoreApplication::removePostedEvents(this, kCallEvent);
}

bool IsUserInterfaceThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

LRESULT RunOnUserInterfaceThread(std::function<LRESULT()> call) {
    // Queuing from this thread would block it on an event only it can dispatch. An exception of a
    // direct call reaches the caller.
    if (IsUserInterfaceThread())
        return call();
    // Shared by the waiting sender and the event, as either may let go of it last.
    auto completion = std::make_shared<Completion>();
    if (!Enqueue(std::move(call), completion, Qt::HighEventPriority))
        return 0;
    std::unique_lock lock(completion->mutex);
    // The condition also covers a call that finished before the wait began, whose notification
    // would otherwise be missed.
    completion->done.wait(lock, [&] { return completion->finished; });
    return completion->result;
}

bool PostToUserInterfaceThread(std::function<void()> call) {
    return Enqueue(
        [call = std::move(call)] {
            call();
            return LRESULT(0);
        },
        nullptr, Qt::NormalEventPriority);
}

WaitResult WaitDispatching(const std::function<bool()>& done, DWORD timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // Waiting without limit uses the latest time point, which the clock doesn't reach, so both
    // loops below need only one comparison.
    const auto deadline = timeoutMs == kWaitInfinite ? Clock::time_point::max()
                                                     : Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Checked before the deadline, so a timeout of 0 still reports Done when the condition already
    // holds.
    if (done())
        return WaitResult::Done;
    if (!IsUserInterfaceThread()) {
        while (!done()) {
            if (Clock::now() >= deadline)
                return WaitResult::TimedOut;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return WaitResult::Done;
    }
    // A nested loop dispatches everything (posted messages, sends from workers, timers, paint);
    // the poll notices a condition set by another thread, which sends the loop no event.
    QEventLoop loop;
    // Kept when something other than the poll ends the loop, such as the application quitting.
    WaitResult result = WaitResult::Quit;
    bool ended = false;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // The timer may fire again before exec returns; the first outcome must stand.
        if (ended)
            return;
        if (done())
            result = WaitResult::Done;
        else if (Clock::now() >= deadline)
            result = WaitResult::TimedOut;
        else
            return;
        ended = true;
        loop.exit(0);
    });
    poll.start();
    loop.exec();
    if (!ended && done())
        return WaitResult::Done; // the quit came with the condition already met
    return result;
}

QtWindowLayer::QtWindowLayer() : dispatcher_(std::make_unique<Dispatcher>()) {}

QtWindowLayer::~QtWindowLayer() = default;

int QtWindowLayer::MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    return WindowMessageBox(owner, text, caption, type);
}

FileDialogAnswer QtWindowLayer::FileDialog(const FileDialogRequest& request) {
    return ShowFileDialog(request);
}

FolderBrowseAnswer QtWindowLayer::BrowseForFolder(const FolderBrowseRequest& request) {
    return ShowFolderBrowser(request);
}

LRESULT QtWindowLayer::SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Spares a dead handle the trip to the other thread.
    if (!TCustomForm::IsLiveHandle(window))
        return 0;
    // Looked up again on the UI thread: the form may be gone by the time the call runs.
    return RunOnUserInterfaceThread([=]() -> LRESULT {
        TCustomForm* form = TCustomForm::FromHandle(window);
        return form ? form->Perform(msg, wParam, lParam) : 0;
    });
}

bool QtWindowLayer::PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!TCustomForm::IsLiveHandle(window))
        return false;
    // Captures the handle and not the form, so a form closed before delivery just loses the
    // message, although true was already returned.
    return PostToUserInterfaceThread([=] {
        if (TCustomForm* form = TCustomForm::FromHandle(window))
            form->Perform(msg, wParam, lParam);
    });
}

std::vector<HWND> QtWindowLayer::OpenForms() {
    std::vector<HWND> handles;
    // The caller blocks meanwhile, so the call may fill its vector.
    RunOnUserInterfaceThread([&handles]() -> LRESULT {
        for (TCustomForm* form : Screen()->FormList())
            handles.push_back(form->Handle());
        return 0;
    });
    // Empty also when the call could not be run, as when no dispatcher is registered.
    return handles;
}

HWND QtWindowLayer::ActiveForm() {
    return static_cast<HWND>(RunOnUserInterfaceThread([]() -> LRESULT {
        TCustomForm* form = Screen()->ActiveForm();
        return form ? form->Handle() : 0;
    }));
}

WaitResult QtWindowLayer::WaitDispatching(const std::function<bool()>& done, DWORD timeoutMs) {
    return platform::WaitDispatching(done, timeoutMs);
}

void QtWindowLayer::ProcessMessages() {
    // Does nothing on other threads.
    if (IsUserInterfaceThread())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool QtWindowLayer::IsUserInterfaceThread() { return platform::IsUserInterfaceThread(); }

} // namespace platform

// ---- controls by handle

namespace platform {

HWND QtWindowLayer::ControlParent(HWND control) {
    QWidget* widget = WidgetOfHandle(static_cast<ULONG>(control));
    QWidget* parent = widget ? widget->parentWidget() : nullptr;
    if (!parent)
        return 0;
    // A form's own widget is reported by the form's handle, which SendMessage and PostMessage
    // accept; any other parent gets a control handle.
    if (TCustomForm* form = TCustomForm::OfWidget(parent); form && form->Widget() == parent)
        return form->Handle();
    return static_cast<HWND>(LastingControlHandle(parent));
}

std::vector<ControlChild> QtWindowLayer::ControlChildren(HWND parent) {
    std::vector<ControlChild> children;
    QWidget* widget = WidgetOfHandle(static_cast<ULONG>(parent));
    if (!widget)
        return children;
    // Direct children only; a caller goes deeper by passing a child's handle back in. The last
    // field tells whether the child is a check box.
    for (QWidget* child : widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        children.push_back({static_cast<HWND>(LastingControlHandle(child)), child->objectName().toStdString(),
                            qobject_cast<QCheckBox*>(child) != nullptr});
    return children;
}

bool QtWindowLayer::ShowControl(HWND control) {
    QWidget* widget = WidgetOfHandle(static_cast<ULONG>(control));
    if (!widget)
        return false;
    // A child of a hidden parent appears only once that parent is shown.
    widget->setVisible(true);
    return true;
}

bool QtWindowLayer::SetControlTag(HWND control, DWORD tag) {
    QWidget* widget = WidgetOfHandle(static_cast<ULONG>(control));
    if (!widget)
        return false;
    widget->setProperty(kControlTagProperty, static_cast<unsigned>(tag));
    return true;
}

bool QtWindowLayer::IsControlChecked(HWND control) {
    // The cast gives null for an unknown handle as well as for a widget that is no button, so both
    // count as unchecked.
    auto* button = qobject_cast<QAbstractButton*>(WidgetOfHandle(static_cast<ULONG>(control)));
    return button && button->isChecked();
}

} // namespace platform
