// Messages to forms: sends across threads, posts, stale handles, hooks, the form list.
#include "QtTestEnvironment.h"

#include "platform/vcl/TApplication.h"
#include "platform/vcl/TForm.h"
#include "platform/vcl/TScreen.h"
#include "platform/vcl/WindowLayer.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

// Checks how messages reach a form: sent from its own thread or from a worker, posted, changed by
// a hook, or dropped because the form or the application object is gone. The test form logs what
// gets to its window procedure, so a test can prove that a message arrived and also that one did
// not. A worker's send to a live form blocks until the UI thread handles it, so the tests dispatch
// before they join. The last tests cover the order of the screen's form list and which form counts
// as active.
constexpr UINT kAdd = WM_APP + 1;   // answers wParam + lParam
constexpr UINT kCount = WM_APP + 2; // counts and answers the running count
constexpr UINT kOther = WM_APP + 3; // not handled by the form

struct Received {
    UINT msg;
    WPARAM wParam;
    std::thread::id thread;
};

// Its record of messages lives outside it, so a message delivered after its death would show.
class TTestForm : public TForm {
public:
    explicit TTestForm(std::shared_ptr<std::vector<Received>> log = std::make_shared<std::vector<Received>>())
        : log_(std::move(log)) {}
    std::shared_ptr<std::vector<Received>> log_;

protected:
    void WndProc(TMessage& m) override {
        // Logged before the message is handled, so the answer to kCount includes the message
        // itself: the first one a form gets is answered with 1.
        log_->push_back({m.Msg, m.WParam, std::this_thread::get_id()});
        switch (m.Msg) {
        case kAdd: m.Result = static_cast<LRESULT>(m.WParam) + m.LParam; break;
        case kCount: m.Result = static_cast<LRESULT>(log_->size()); break;
        default: TForm::WndProc(m);
        }
    }
};

// The time is only a ceiling that keeps a failing test from hanging; the wait returns as soon as
// the condition holds.
platform::WaitResult Wait(const std::function<bool()>& done, DWORD ms = 5000) {
    return Application()->WaitDispatching(done, ms);
}

TEST(FormMessages, SendFromWorkerRunsOnUiThreadAndReturnsItsResult) {
    TTestForm form;
    const HWND handle = form.Handle();
    std::atomic<bool> finished{false};
    LRESULT answer = -1;
    std::thread worker([&] {
        answer = platform::GetWindowLayer().SendMessage(handle, kAdd, 40, 2);
        finished = true;
    });
    // This must come before the join. Joining first would block the UI thread while the worker
    // waits for that same thread to handle its message, and neither would go on.
    EXPECT_EQ(Wait([&] { return finished.load(); }), platform::WaitResult::Done);
    worker.join();
    EXPECT_EQ(answer, 42);
    ASSERT_EQ(form.log_->size(), 1u);
    EXPECT_EQ(form.log_->front().thread, std::this_thread::get_id());
}

TEST(FormMessages, ManyWorkersSendingAtOnceEachGetTheirOwnAnswer) {
    TTestForm form;
    const HWND handle = form.Handle();
    constexpr int kWorkers = 8;
    std::atomic<int> finished{0};
    // Sized before the threads start, and each worker writes only its own element, so no lock is
    // needed. The sums 100 to 107 all differ, so an answer handed to the wrong sender would show.
    std::vector<LRESULT> answers(kWorkers, -1);
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i)
        workers.emplace_back([&, i] {
            answers[static_cast<std::size_t>(i)] = platform::GetWindowLayer().SendMessage(handle, kAdd, 100, i);
            ++finished;
        });
    EXPECT_EQ(Wait([&] { return finished == kWorkers; }), platform::WaitResult::Done);
    for (auto& w : workers)
        w.join();
    for (int i = 0; i < kWorkers; ++i)
        EXPECT_EQ(answers[static_cast<std::size_t>(i)], 100 + i);
}

TEST(FormMessages, SendOnUiThreadIsHandledAtOnce) {
    TTestForm form;
    EXPECT_EQ(platform::GetWindowLayer().SendMessage(form.Handle(), kAdd, 1, 2), 3);
    EXPECT_EQ(form.Perform(kAdd, 5, 6), 11);
    EXPECT_EQ(form.Perform(kOther), 0); // the default handler's answer
}

TEST(FormMessages, PostToDestroyedFormIsDropped) {
    auto log = std::make_shared<std::vector<Received>>();
    auto form = std::make_unique<TTestForm>(log);
    const HWND handle = form->Handle();
    vcltest::PostThenDestroy(handle, kCount, [&] { form.reset(); });
    EXPECT_TRUE(log->empty());
    // Once gone, a post is refused and a send answers 0, from either thread.
    EXPECT_FALSE(platform::GetWindowLayer().PostMessage(handle, kCount, 3, 0));
    EXPECT_EQ(platform::GetWindowLayer().SendMessage(handle, kAdd, 1, 1), 0);
    LRESULT fromWorker = -1;
    // Joined at once, with nothing dispatched in between: the send has to be answered without the
    // UI thread's help, or the test would hang here.
    std::thread([&] { fromWorker = platform::GetWindowLayer().SendMessage(handle, kAdd, 1, 1); }).join();
    EXPECT_EQ(fromWorker, 0);
    EXPECT_EQ(TForm::FromHandle(handle), nullptr);
}

TEST(FormMessages, PostsArriveInOrderAfterTheCurrentHandler) {
    TTestForm form;
    // wParam numbers the posts, so the log shows the order in which they arrived.
    for (WPARAM i = 1; i <= 3; ++i)
        EXPECT_TRUE(platform::GetWindowLayer().PostMessage(form.Handle(), kCount, i, 0));
    EXPECT_TRUE(form.log_->empty()); // nothing before the loop runs
    EXPECT_EQ(Wait([&] { return form.log_->size() == 3; }), platform::WaitResult::Done);
    std::vector<WPARAM> order;
    for (const auto& r : *form.log_)
        order.push_back(r.wParam);
    EXPECT_EQ(order, (std::vector<WPARAM>{1, 2, 3}));
}

TEST(FormMessages, StaleHandleNeverReachesANewerForm) {
    HWND stale;
    {
        TTestForm gone;
        stale = gone.Handle();
    }
    std::vector<std::unique_ptr<TTestForm>> newer;
    std::set<HWND> handles;
    // Many new forms give the dead form's handle ample chance to be used again. None may get it,
    // and the set has as many entries as there are forms only if their handles all differ.
    for (int i = 0; i < 200; ++i) {
        newer.push_back(std::make_unique<TTestForm>());
        handles.insert(newer.back()->Handle());
    }
    EXPECT_EQ(handles.size(), newer.size());
    EXPECT_EQ(handles.count(stale), 0u);
    EXPECT_FALSE(platform::GetWindowLayer().PostMessage(stale, kCount, 0, 0));
    EXPECT_EQ(platform::GetWindowLayer().SendMessage(stale, kAdd, 1, 1), 0);
    QCoreApplication::processEvents();
    for (const auto& f : newer)
        EXPECT_TRUE(f->log_->empty());
    for (HWND forged : {HWND(0), HWND(0xFFFFFFFF), HWND(12345)})
        EXPECT_EQ(TForm::FromHandle(forged), nullptr) << forged;
}

TEST(FormMessages, SenderBlockedAtShutdownIsReleasedWithZero) {
    TTestForm form;
    const HWND handle = form.Handle();
    std::atomic<bool> sending{false};
    LRESULT answer = -1;
    std::thread worker([&] {
        sending = true;
        answer = platform::GetWindowLayer().SendMessage(handle, kAdd, 1, 1);
    });
    // The flag is set just before the send, not after it, so the pause that follows has to cover
    // the gap. The UI thread dispatches nothing meanwhile, which leaves the call queued when the
    // application object is replaced.
    while (!sending)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // let it queue the call, undispatched
    vcltest::RestartApplicationObject();
    worker.join(); // would hang if the dropped call kept its sender waiting
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(form.log_->empty());
}

// A hook in front of the window procedure, as a docking object installs one.
struct HookCase {
    const char* name;
    UINT msg;
    LRESULT expected;
    bool reachesForm;
};

class FormHook : public ::testing::TestWithParam<HookCase> {};

TEST_P(FormHook, SeesMessagesFirstAndSwallowsOrPassesThem) {
    const HookCase& c = GetParam();
    TTestForm form;
    std::vector<UINT> hooked;
    TWndMethod saved = form.WindowProc();
    // The hook takes the place of the window procedure, so a message gets to the form only if the
    // hook calls the saved one. It holds its own copy of that, while the list of hooked messages
    // is referred to and must outlive the hook.
    form.SetWindowProc([&, saved](TMessage& m) {
        hooked.push_back(m.Msg);
        if (m.Msg == kOther) {
            m.Result = 77; // swallowed: the form never sees it
            return;
        }
        saved(m);
        if (m.Msg == kAdd)
            m.Result *= 10; // seen again on the way back
    });
    EXPECT_EQ(form.Perform(c.msg, 2, 3), c.expected);
    EXPECT_EQ(hooked, std::vector<UINT>{c.msg});
    EXPECT_EQ(form.log_->size(), c.reachesForm ? 1u : 0u);

    // Putting the saved procedure back removes the hook.
    form.SetWindowProc(saved);
    form.Perform(c.msg, 2, 3);
    EXPECT_EQ(hooked.size(), 1u);
}

// The numbers follow from Perform with 2 and 3: kAdd gives 5 in the form and 50 after the hook,
// kCount gives 1 because the log holds just that message, and kOther is answered with the hook's
// 77 without being logged.
INSTANTIATE_TEST_SUITE_P(Cases, FormHook,
                         ::testing::Values(HookCase{"Swallowed", kOther, 77, false},
                                           HookCase{"PassedOnAndChanged", kAdd, 50, true},
                                           HookCase{"PassedOn", kCount, 1, true}),
                         [](const auto& info) { return info.param.name; });

TEST(FormHook, AppliesToPostedAndWorkerMessagesToo) {
    TTestForm form;
    int seen = 0;
    // Never calls the form's own procedure, so both messages count here while the form's log stays
    // empty.
    form.SetWindowProc([&](TMessage& m) {
        ++seen;
        m.Result = 5;
    });
    platform::GetWindowLayer().PostMessage(form.Handle(), kAdd, 1, 1);
    LRESULT fromWorker = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        fromWorker = platform::GetWindowLayer().SendMessage(form.Handle(), kAdd, 1, 1);
        done = true;
    });
    // Both conditions are needed, as the post and the worker's send are independent of each other.
    // The plain counter is enough because the hook runs on the UI thread for either message.
    EXPECT_EQ(Wait([&] { return done && seen == 2; }), platform::WaitResult::Done);
    worker.join();
    EXPECT_EQ(fromWorker, 5);
    EXPECT_TRUE(form.log_->empty());
}

std::vector<TCustomForm*> ScreenForms() {
    std::vector<TCustomForm*> forms;
    for (int i = 0; i < Screen()->FormCount(); ++i)
        forms.push_back(Screen()->Forms(i));
    return forms;
}

void Activate(QWidget& w) {
    w.show();
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    // A failed ASSERT leaves only this helper, so the calling test goes on and its own checks run
    // as well.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

TEST(ScreenForms, ListsEveryFormHiddenOrNotInCreationOrderUntilActivated) {
    TTestForm a, b, c; // none shown: hidden forms are listed too
    EXPECT_EQ(ScreenForms(), (std::vector<TCustomForm*>{&a, &b, &c}));
    // Three forms take the indexes 0 to 2; one past the end and a negative index both give null.
    EXPECT_EQ(Screen()->Forms(3), nullptr);
    EXPECT_EQ(Screen()->Forms(-1), nullptr);
    EXPECT_EQ(platform::GetWindowLayer().OpenForms(), (std::vector<HWND>{a.Handle(), b.Handle(), c.Handle()}));
}

TEST(ScreenForms, ActiveFormComesFirstAndIsReportedByTheLayer) {
    TTestForm a, b, c;
    int changes = 0;
    Screen()->OnActiveFormChange = [&] { ++changes; };
    Activate(b);
    EXPECT_EQ(Screen()->ActiveForm(), &b);
    EXPECT_EQ(platform::GetWindowLayer().ActiveForm(), b.Handle());
    EXPECT_EQ(ScreenForms(), (std::vector<TCustomForm*>{&b, &a, &c}));
    EXPECT_GE(changes, 1);

    Activate(c);
    EXPECT_EQ(Screen()->ActiveForm(), &c);
    // The latest activated form moves to the front and the others keep their order: activating b
    // turns a, b, c into b, a, c, and activating c then gives c, b, a.
    EXPECT_EQ(ScreenForms(), (std::vector<TCustomForm*>{&c, &b, &a}));

    // The layer reads it on the UI thread for a worker, too.
    HWND fromWorker = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        fromWorker = platform::GetWindowLayer().ActiveForm();
        done = true;
    });
    EXPECT_EQ(Wait([&] { return done.load(); }), platform::WaitResult::Done);
    worker.join();
    EXPECT_EQ(fromWorker, c.Handle());
    Screen()->OnActiveFormChange = nullptr;
}

TEST(ScreenForms, FocusInAFormInsideAnotherMakesTheInnerOneActive) {
    TTestForm outer;
    auto* inner = new TTestForm;
    // Qt::Widget makes the form an ordinary child and not a window of its own. The outer form owns
    // it from here on, so the test does not delete it.
    inner->setParent(&outer, Qt::Widget);
    auto* edit = new QLineEdit(inner);
    inner->setCentralWidget(edit);
    outer.setCentralWidget(inner);
    Activate(outer);
    edit->setFocus();
    EXPECT_EQ(Wait([&] { return QApplication::focusWidget() == edit; }, 2000), platform::WaitResult::Done);
    EXPECT_EQ(Screen()->ActiveForm(), inner);
    EXPECT_EQ(Screen()->ActiveControl(), edit);
    EXPECT_EQ(Screen()->Forms(0), inner);
}

TEST(ScreenForms, ADestroyedFormLeavesTheListAndTheActiveForm) {
    TTestForm a;
    auto b = std::make_unique<TTestForm>();
    Activate(*b);
    // Kept only to compare addresses; it must not be dereferenced after the reset. The form was
    // active when it died, so both the list and the active form had to let go of it.
    TCustomForm* gone = b.get();
    b.reset();
    auto forms = ScreenForms();
    EXPECT_EQ(std::find(forms.begin(), forms.end(), gone), forms.end());
    EXPECT_NE(Screen()->ActiveForm(), gone);
}

} // namespace
