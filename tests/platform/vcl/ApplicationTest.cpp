// The dispatching wait, timers, and the application's idle and hint events.
#include "QtTestEnvironment.h"

#include "platform/vcl/TApplication.h"
#include "platform/vcl/TForm.h"
#include "platform/vcl/TTimer.h"
#include "platform/vcl/WindowLayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using platform::WaitResult;

// Checks that a wait on the UI thread goes on handling messages until its condition holds, its
// time runs out or the application quits, and that timers, OnIdle and OnHint work along with it.
// Tests let events run by waiting for a condition their handlers fulfil, or for one that stays
// false so that a fixed time passes. A worker thread may wait too, but the UI thread's messages
// stay where they are.
constexpr UINT kPing = WM_APP + 10;

class TCountingForm : public TForm {
public:
    int pings = 0;

protected:
    void WndProc(TMessage& m) override {
        if (m.Msg == kPing) {
            ++pings;
            // Answers the running count, so the first message sent to a new form gets 1.
            m.Result = pings;
        } else {
            TForm::WndProc(m);
        }
    }
};

TEST(DispatchingWait, HandlesPostedMessagesWhileWaiting) {
    TCountingForm form;
    for (int i = 0; i < 3; ++i)
        platform::GetWindowLayer().PostMessage(form.Handle(), kPing, 0, 0);
    EXPECT_EQ(platform::GetWindowLayer().WaitDispatching([&] { return form.pings == 3; }, 5000),
              WaitResult::Done);
}

TEST(DispatchingWait, ServesAWorkerThatSendsToTheWaitingThread) {
    // The worker's send needs the UI thread, which is waiting for the worker: the wait serves it.
    TCountingForm form;
    // Atomic because the UI thread polls it while the worker runs. The answer can be a plain
    // variable: it is read only after the join.
    std::atomic<bool> finished{false};
    LRESULT answer = 0;
    std::thread worker([&] {
        answer = platform::GetWindowLayer().SendMessage(form.Handle(), kPing, 0, 0);
        finished = true;
    });
    EXPECT_EQ(Application()->WaitDispatching([&] { return finished.load(); }, 5000), WaitResult::Done);
    worker.join();
    EXPECT_EQ(answer, 1);
}

TEST(DispatchingWait, TimesOutWhenTheConditionStaysFalse) {
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Application()->WaitDispatching([] { return false; }, 50), WaitResult::TimedOut);
    // The lower bound tolerates a wait that ends up to 5 ms early.
    EXPECT_GE(clock.elapsed(), 45);
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST(DispatchingWait, EndsAtOnceWhenTheConditionAlreadyHolds) {
    EXPECT_EQ(Application()->WaitDispatching([] { return true; }, 0), WaitResult::Done);
}

TEST(DispatchingWait, QuitOfTheApplicationEndsTheWait) {
    WaitResult result = WaitResult::Done;
    // Quitting reaches waits only inside the application's loop, as in the running program.
    QTimer::singleShot(0, [&] {
        // This timer has to be started before the wait, which blocks the handler around it.
        // Terminate then runs inside the wait after about 10 ms, long before the 5000 ms limit.
        QTimer::singleShot(10, [] { Application()->Terminate(); });
        result = Application()->WaitDispatching([] { return false; }, 5000);
    });
    Application()->Run();
    EXPECT_EQ(result, WaitResult::Quit);
}

TEST(DispatchingWait, OnAWorkerItWaitsWithoutDispatching) {
    TCountingForm form;
    platform::GetWindowLayer().PostMessage(form.Handle(), kPing, 0, 0);
    std::atomic<bool> flag{false};
    // Starts as Quit, so that Done can only have come from the wait.
    WaitResult result = WaitResult::Quit;
    std::thread worker([&] { result = platform::GetWindowLayer().WaitDispatching([&] { return flag.load(); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    flag = true;
    worker.join();
    EXPECT_EQ(result, WaitResult::Done);
    EXPECT_EQ(form.pings, 0); // the worker dispatched nothing of the UI thread
    QCoreApplication::processEvents();
    EXPECT_EQ(form.pings, 1);
}

TEST(Timer, FiresRepeatedlyWhileEnabledAndStopsWhenDisabled) {
    TTimer timer;
    int fired = 0;
    timer.OnTimer = [&] { ++fired; };
    timer.SetInterval(5);
    EXPECT_EQ(Application()->WaitDispatching([&] { return fired >= 3; }, 5000), WaitResult::Done);
    timer.SetEnabled(false);
    // Counted after the timer was disabled. The 30 ms that follow are six intervals of 5 ms, so a
    // timer still running would show.
    const int atStop = fired;
    Application()->WaitDispatching([] { return false; }, 30);
    EXPECT_EQ(fired, atStop);
}

TEST(Timer, DoesNotRunWithIntervalZeroOrDisabled) {
    struct Case {
        UINT interval;
        bool enabled;
    };
    // The interval is set after the enabled state, so the second case also checks that giving a
    // disabled timer an interval does not start it.
    for (Case c : {Case{0, true}, Case{5, false}}) {
        TTimer timer;
        int fired = 0;
        timer.OnTimer = [&] { ++fired; };
        timer.SetEnabled(c.enabled);
        timer.SetInterval(c.interval);
        Application()->WaitDispatching([] { return false; }, 30);
        EXPECT_EQ(fired, 0) << c.interval << " " << c.enabled;
    }
}

TEST(Idle, CalledWhenTheQueueRunsEmptyAndAgainWhileNotDone) {
    int calls = 0;
    Application()->OnIdle = [&](bool& done) {
        ++calls;
        done = calls >= 5; // asks to be called again until the fifth call
    };
    EXPECT_EQ(Application()->WaitDispatching([&] { return calls >= 5; }, 5000), WaitResult::Done);
    // The handler refers to a local of this test and the application outlives it, so it must be
    // taken off before the test returns.
    Application()->OnIdle = nullptr;
}

TEST(Hint, FollowsTheStatusTipUnderTheMouse) {
    TForm form;
    auto* label = new QLabel("x", &form);
    label->setStatusTip("Opens the project");
    form.setCentralWidget(label);
    form.show();
    std::vector<std::string> hints;
    Application()->OnHint = [&] { hints.push_back(Application()->Hint()); };

    // sendEvent delivers at once, so no loop has to run. Entering gives the label's tip and
    // leaving gives the empty hint, in that order.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(label, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(label, &leave);

    EXPECT_EQ(hints, (std::vector<std::string>{"Opens the project", ""}));
    Application()->OnHint = nullptr;
}

} // namespace
