// The quit rule against a real main window: the timer of the quit closes it once; and calls of other
// processes brought to the user-interface thread.
#include "QtApp.h"
#include "automation/CKorvel.h"
#include "automation/ComServerLifetime.h"
#include "automation/KvAppEnvironment.h"
#include "automation/windows/KvFormTimers.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/TForm.h"
#include "support/FakePrjMngrWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// The main window's part the application object reaches, over a real form.
class FormMainWindow : public IKvMainWindow {
public:
    explicit FormMainWindow(TForm& form) : form_(form), timers(&form) {}
    HWND Handle() override { return form_.Handle(); }
    bool IsMinimized() override { return form_.isMinimized(); }
    void Restore() override { form_.showNormal(); }
    void Minimize() override { form_.showMinimized(); }
    void ShowEnvironment(bool show) override { show ? Restore() : Minimize(); }
    bool GetIECSymbolDisplay() override { return false; }
    void SetIECSymbolDisplay(bool) override {}
    bool SetTimer(UINT id, UINT periodMs, std::function<void()> proc) override {
        return timers.SetTimer(id, periodMs, std::move(proc));
    }
    void KillTimer(UINT id) override { timers.KillTimer(id); }

    TForm& form_;
    KvFormTimers timers;
};

class QuitTimerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureQApplication(); }
    void SetUp() override { application = std::make_unique<TApplication>(); }
    void TearDown() override {
        SetKvAppEnvironment({});
        application.reset();
    }
    std::unique_ptr<TApplication> application;
};

TEST_F(QuitTimerTest, TheLastQuitClosesTheMainWindowOnceItsTimerRuns) {
    TForm form;
    form.show();
    FormMainWindow main(form);
    FakePrjMngrWindow manager;
    SetKvAppEnvironment({&main, &manager, nullptr, {}});
    platform::ComPtr<ITarnApp> app;
    ASSERT_EQ(platform::MakeComObject<CKorvelFactory>()->CreateInstance(nullptr, IID_ITarnApp,
                                                                        app.GetVoidAddressOf()),
              S_OK);
    SetComStartCount(1);
    ASSERT_EQ(app->Quit(), S_OK);
    EXPECT_TRUE(form.isVisible()); // not before the timer's period
    EXPECT_TRUE(main.timers.IsRunning(kQuitTimerId));
    EXPECT_EQ(application->WaitDispatching([&] { return !form.isVisible(); }, 10000),
              platform::WaitResult::Done);
    EXPECT_FALSE(main.timers.IsRunning(kQuitTimerId));
    EXPECT_EQ(GetComStartCount(), 0);
}

TEST_F(QuitTimerTest, CallsOfOtherProcessesRunOnTheUserInterfaceThread) {
    const auto runner = UserInterfaceCallRunner();
    std::thread::id ranOn;
    bool done = false;
    std::thread connection([&] {
        runner([&] { ranOn = std::this_thread::get_id(); });
        done = true;
    });
    // The user-interface thread is inside a dispatching wait, as in a modal loop.
    EXPECT_EQ(application->WaitDispatching([&] { return done; }, 10000), platform::WaitResult::Done);
    connection.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

} // namespace
