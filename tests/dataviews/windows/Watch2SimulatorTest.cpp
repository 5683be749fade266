// The watch window against the simulated controller running a compiled program: values per pass,
// structures, formats, and the changes that wait while another holder keeps the communication loop.
#include "Watch2WindowFixture.h"

#include "plccomm/CommMonitor.h"
#include "plccomm/KvCommCollection.h"
#include "support/SimulatedPlc.h"

#include <chrono>
#include <thread>

namespace {

TPlcClass* g_plc = nullptr;

class Watch2SimTest : public Watch2WindowTest, protected SimulatedPlc {
protected:
    void SetUp() override {
        Watch2WindowTest::SetUp();
        MonitorRelease();
    }
    void TearDown() override {
        // The watches go before the controller object and its registry.
        Form.reset();
        ReleaseChannel();
        KvDataViewsHost::GetCurrentPlc = nullptr;
        g_plc = nullptr;
        if (plc)
            Disconnect();
        Watch2WindowTest::TearDown();
    }
    // The program counts CNT up in every cycle and runs.
    void StartCounting() {
        ASSERT_TRUE(MakeForm("P 0\n  LD CNT\n  ADD 1\n  WR CNT\nE\n", 4));
        ASSERT_NO_FATAL_FAILURE(Connect(true));
        g_plc = plc.get();
        KvDataViewsHost::GetCurrentPlc = [] { return g_plc; };
        ASSERT_NO_FATAL_FAILURE(TakeChannel());
        plc->AskRestart = false;
        ASSERT_TRUE(plc->transmiteProg(ctx)) << ctx.Status << " " << ctx.ReplyCode;
        ASSERT_TRUE(plc->run(ctx)) << ctx.Status << " " << ctx.ReplyCode;
        // What the main window's controller status tells every window.
        Form->SetCommunication(true);
    }
    // A pass as the communication thread runs it, then the refresh every window is sent.
    void Pass() {
        ASSERT_EQ(RunPass(), KvCommCollection::PassDoneMessage);
        Form->Perform(watchmsg::PassDone);
    }
    void WhenModalName(const std::string& name) {
        windowstest::WhenModal([name](QWidget* modal) {
            if (auto* dialog = dynamic_cast<TKvWatch2EditDlg*>(modal)) {
                dialog->SetName(name);
                dialog->OkBtn->click();
            }
        });
    }
    std::string ValueAfterAPause(int row) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        Pass();
        return Form->ValueColumnText(row);
    }
};

TEST_F(Watch2SimTest, AnAddedCounterChangesPerPassAndFormatsApply) {
    ASSERT_NO_FATAL_FAILURE(StartCounting());
    WhenModalName("CNT");
    FocusGrid();
    QTest::keyClick(Form->Grid(), Qt::Key_Insert);
    ASSERT_EQ(Bank().GetCount(), 1);
    ASSERT_TRUE(Bank()[0]->GetCommObject().IsRegistered());
    const std::string first = ValueAfterAPause(0);
    const std::string second = ValueAfterAPause(0);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_NE(first.find_first_of("0123456789"), std::string::npos) << first;

    Form->Grid()->SetRow(0);
    Form->UpdateActions(-1);
    Form->ApplyFormat(KvFormatCommand::Hexadecimal);
    EXPECT_EQ(ValueAfterAPause(0).substr(0, 1), "$");

    // A structure: '+' opens its members, which read their bytes as well.
    Form->EditWatch(true, "PP", 0, true);
    Form->Grid()->SetRow(1);
    FocusGrid();
    QTest::keyClicks(Form->Grid(), "+");
    EXPECT_EQ(Form->Grid()->RowCount(), 5);
    Pass();
    EXPECT_NE(Form->RowText(2).find("P1"), std::string::npos);
    EXPECT_TRUE(Bank()[1]->HasValue());

    // Closing the project: one empty bank, nothing registered.
    Form->Perform(watchmsg::ProjectClosed);
    Pass();
    EXPECT_EQ(GetTheWatch2Banks().GetCount(), 1);
    EXPECT_EQ(GetTheWatch2Banks()[0]->Name, "Bank1");
    EXPECT_TRUE(registry.GetObjects().empty());
}

TEST_F(Watch2SimTest, ChangesWaitForTheLockHeldElsewhere) {
    ASSERT_NO_FATAL_FAILURE(StartCounting());
    Form->CommChanges().TimeoutMs = 20;
    ASSERT_TRUE(registry.LockCommLoop(100));
    Form->EditWatch(true, "CNT", 0, true);
    // Shown at once, not registered while the lock is held.
    EXPECT_EQ(Form->Grid()->RowCount(), 2);
    EXPECT_FALSE(Bank()[0]->GetCommObject().IsRegistered());
    EXPECT_TRUE(Form->CommChanges().HasPending());
    registry.UnlockCommLoop();
    // The first free pass registers it, the next reads it.
    Pass();
    EXPECT_TRUE(Bank()[0]->GetCommObject().IsRegistered());
    EXPECT_FALSE(Form->CommChanges().HasPending());
    Pass();
    EXPECT_TRUE(Bank()[0]->HasValue());

    ASSERT_TRUE(registry.LockCommLoop(100));
    Form->Grid()->SetRow(0);
    Form->DeleteCurrentWatch();
    EXPECT_EQ(Form->Grid()->RowCount(), 1);
    EXPECT_EQ(registry.GetObjects().size(), 1u); // still registered, out of the grid
    registry.UnlockCommLoop();
    Pass();
    EXPECT_TRUE(registry.GetObjects().empty());
}

} // namespace
