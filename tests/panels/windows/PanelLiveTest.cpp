// Live values: which objects the communication pass reads as the window changes mode, scrolls and
// follows the communication; setting values in debug mode; and a panel over a program running in the
// simulated controller.
#include "PanelWindowFixture.h"

#include "automation/KvFireFunctions.h"
#include "dataviews/KvSymbolAnalyser.h"
#include "plccomm/KvCommCollection.h"
#include "platform/vcl/TForm.h"
#include "support/SimulatedPlc.h"

#include <chrono>
#include <thread>

namespace {

// A form that keeps the expressions posted to the evaluate window.
class EvaluateCatcher : public TForm {
public:
    // In order of arrival, one entry for each message, so a test can also see that none was added.
    std::vector<std::string> Expressions;

protected:
    void WndProc(TMessage& m) override {
        // Copies the text while the message is handled; a null pointer becomes an empty string.
        if (m.Msg == panelmsg::EvaluateModify)
            Expressions.push_back(m.WParam ? reinterpret_cast<const char*>(m.WParam) : "");
        TForm::WndProc(m);
    }
};

} // namespace

using PanelLive = PanelWindowTest;

TEST_F(PanelLive, DebugActivatesWhatIsInViewAndScrollingAddsTheRest) {
    ASSERT_TRUE(MakeForm());
    Form->resize(900, 300);
    QApplication::processEvents();
    TKvPanelObject* top = AddObject("CNT", 1, 1, 5);
    TKvPanelObject* bottom = AddObject("B0", 60, 1, 3);
    // Shown: every object is read; the design mode starts them as the window shows.
    Form->SetAllObjectsActive(false);
    // Debug mode starts only the objects in view. Both were switched off just before, so whatever
    // is active now was started by this.
    Form->SetDebug(true);
    EXPECT_TRUE(top->IsActive());
    EXPECT_FALSE(bottom->IsActive()) << "line 60 is out of view";
    Form->Editor->SetTopLine(55);
    QApplication::processEvents();
    EXPECT_TRUE(bottom->IsActive());
    EXPECT_TRUE(top->IsActive()) << "what scrolled away stays active";
    Form->SetDebug(false);
    // Leaving debug mode stops them all, whether in view or not.
    EXPECT_FALSE(top->IsActive());
    EXPECT_FALSE(bottom->IsActive());
    Form->hide();
    Form->show();
    QApplication::processEvents();
    EXPECT_TRUE(bottom->IsActive()) << "showing the window makes all active";
}

TEST_F(PanelLive, TheCommunicationEndsDebugAndItsReturnRestoresIt) {
    ASSERT_TRUE(MakeForm());
    Form->SetDebug(true);
    // When the communication goes down, the window remembers that it was in debug mode and goes
    // back to it when it returns.
    FireCommunChanged(false);
    EXPECT_FALSE(Form->Debug());
    FireCommunChanged(true);
    EXPECT_TRUE(Form->Debug());
    // Switching off on request forgets that state, so a later return of the communication changes
    // nothing.
    FireCommunOnOff(false);
    EXPECT_FALSE(Form->Debug());
    FireCommunChanged(true);
    EXPECT_FALSE(Form->Debug()) << "switched off on request, it stays off";
}

TEST_F(PanelLive, ADoubleClickInDebugModeAsksEvaluateOrRefusesAProtectedObject) {
    ASSERT_TRUE(MakeForm());
    EvaluateCatcher evaluate;
    TKvPanelObject* plain = AddObject("CNT", 3, 2, 6);
    TKvPanelObject* locked = AddObject("B0", 4, 2, 4);
    locked->Protected = true;
    Form->SetDebug(true);
    ASSERT_TRUE(plain->IsActive());
    const QPoint cell = Form->Editor->CellPoint(3, 3) + QPoint(2, 2);
    // The caret is put on the same cell, since it is the object at the caret that a double click
    // works on.
    CaretAt(3, 3);
    windowstest::DoubleClick(Form->Editor->viewport(), cell);
    // The expression is posted, not sent, so it arrives only once the events are processed.
    QApplication::processEvents();
    ASSERT_EQ(evaluate.Expressions.size(), 1u);
    EXPECT_EQ(evaluate.Expressions[0], "CNT");
    CaretAt(4, 2);
    // The protected object brings up a message and posts nothing: the list still holds the one
    // entry from before.
    Form->EditorDblClick();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], GetMsgStr(8200));
    // An inactive object does nothing.
    Form->SetAllObjectsActive(false);
    CaretAt(3, 3);
    Form->EditorDblClick();
    QApplication::processEvents();
    EXPECT_EQ(evaluate.Expressions.size(), 1u);
}

namespace {

TPlcClass* g_plc = nullptr;

// Joins the panel window with a controller simulated in the test, so that values are read by real
// passes of the communication.
class PanelSimulated : public PanelWindowTest, protected SimulatedPlc {
protected:
    void TearDown() override {
        // The window goes first, while the channel and the controller it reads through are still
        // there. The hook is cleared before the controller is disconnected, so nothing can ask for
        // it afterwards.
        Form.reset();
        ReleaseChannel();
        KvDataViewsHost::GetCurrentPlc = nullptr;
        g_plc = nullptr;
        // A test that failed before connecting has no controller to disconnect.
        if (plc)
            Disconnect();
        PanelWindowTest::TearDown();
    }
    // The program counts CNT up in every cycle and runs.
    void StartCounting() {
        ASSERT_TRUE(MakeForm("", "P 0\n  LD CNT\n  ADD 1\n  WR CNT\nE\n", 4));
        // A failed assertion in a helper only leaves that helper; the macro makes this function
        // stop as well.
        ASSERT_NO_FATAL_FAILURE(Connect(true));
        g_plc = plc.get();
        // The lambda captures nothing and reads the global, so clearing g_plc is enough to make it
        // give null.
        KvDataViewsHost::GetCurrentPlc = [] { return g_plc; };
        // The transfer and the start need the channel. It is still held when this returns, so a
        // test has to release it before a write by double click.
        ASSERT_NO_FATAL_FAILURE(TakeChannel());
        plc->AskRestart = false;
        // No EEPROM programming after the transfer.
        Answer = IDNO;
        ASSERT_TRUE(plc->transmiteProg(ctx)) << ctx.Status << " " << ctx.ReplyCode;
        ASSERT_TRUE(plc->run(ctx)) << ctx.Status << " " << ctx.ReplyCode;
        // Back to Yes for the questions of the test itself, with the messages from the transfer
        // thrown away.
        Answer = IDYES;
        Boxes.clear();
    }
    void Pass() {
        // One pass is run here, and its end is then told to the window by hand, so values change
        // only when a test asks for it.
        ASSERT_EQ(RunPass(), KvCommCollection::PassDoneMessage);
        Form->Perform(panelmsg::PassDone, 1, 0);
        QApplication::processEvents();
    }
    std::string Shown(const TKvPanelObject& o) {
        std::uint32_t fg = 0, bg = 0;
        // Takes the text from the copy the window shows, not from the object itself; the colours
        // are not needed.
        return Form->ShownCopy(o).GetDisplay(fg, bg);
    }
};

} // namespace

TEST_F(PanelSimulated, ValuesChangePassByPassAndABitObjectToggles) {
    ASSERT_NO_FATAL_FAILURE(StartCounting());
    TKvPanelObject* counter = AddObject("CNT", 2, 2, 8);
    counter->DisplayType = 7;
    TKvPanelObject* bit = AddObject("R200.2", 3, 2, 5);
    bit->DisplayType = TKvPanelObject::TwoStateType;
    bit->TextIn1 = "On";
    bit->TextIn0 = "Off";
    ASSERT_TRUE(counter->IsRegistered());
    Form->Perform(panelmsg::ProjectOpened, 0, 0);
    Form->SetDebug(true);
    ASSERT_TRUE(counter->IsActive());
    Pass();
    const std::string first = Shown(*counter);
    // Gives the program time for further cycles, so CNT has moved on by the next pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Pass();
    const std::string second = Shown(*counter);
    EXPECT_NE(first, second);
    EXPECT_NE(first.find_first_of("0123456789"), std::string::npos) << first;

    // Each double click inverts the bit in the controller, the channel taken for the write.
    ReleaseChannel();
    CaretAt(3, 3);
    for (int i = 0; i < 2; ++i) {
        // Mask 0x04 is bit 2, the one named in R200.2. It is read straight from the controller,
        // past the window.
        const bool on = (PeekOperand(*plc, "R", 200, 1).at(0) & 0x04) != 0;
        // The pass needs the channel and the write by double click needs it free, so it is taken
        // and released in every round. Two rounds turn the bit both ways.
        ASSERT_NO_FATAL_FAILURE(TakeChannel());
        Pass();
        ReleaseChannel();
        // "On" is filled up with a space to the three places of "Off".
        EXPECT_EQ(Shown(*bit), on ? "On " : "Off");
        Form->EditorDblClick();
        EXPECT_TRUE(Boxes.empty()) << (Boxes.empty() ? "" : Boxes[0]);
        EXPECT_EQ((PeekOperand(*plc, "R", 200, 1).at(0) & 0x04) != 0, !on);
    }
    // With the channel held elsewhere nothing is written.
    ASSERT_NO_FATAL_FAILURE(TakeChannel());
    // Kept to show that the refused double click leaves the operand as it was.
    const std::vector<std::uint8_t> before = PeekOperand(*plc, "R", 200, 1);
    Form->EditorDblClick();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], GetMsgStr(5727));
    EXPECT_EQ(PeekOperand(*plc, "R", 200, 1), before);
}

TEST_F(PanelSimulated, ChangesWaitForTheLockHeldElsewhereAndAClosedWindowLeavesNothingRegistered) {
    ASSERT_NO_FATAL_FAILURE(StartCounting());
    TKvPanelObject* counter = AddObject("CNT", 2, 2, 8);
    // A short wait, so a change that cannot get the lock gives up after 20 ms and is left pending.
    Form->CommChanges().TimeoutMs = 20;
    // The test holds the loop here as a running pass would, so changes to the registry have to be
    // put off.
    ASSERT_TRUE(registry.LockCommLoop(100));
    Form->SetAllObjectsActive(false);
    Form->SetDebug(true);
    EXPECT_FALSE(counter->IsActive()) << "not while the loop is held";
    EXPECT_TRUE(Form->CommChanges().HasPending());
    registry.UnlockCommLoop();
    // The first pass after the lock is free carries out what was pending, and only then does the
    // object become active.
    Pass();
    EXPECT_TRUE(counter->IsActive());
    EXPECT_FALSE(Form->CommChanges().HasPending());

    // A deleted object goes out of sight at once and out of the registry at the next free pass.
    ASSERT_TRUE(registry.LockCommLoop(100));
    Form->SetDebug(false);
    CaretAt(2, 3);
    // The delete question is answered with Yes, as StartCounting left it.
    Key(Qt::Key_Delete);
    EXPECT_EQ(Form->Panel().Objects.GetCount(), 0);
    // The panel no longer has the object, but the registry keeps it until the loop is free, since
    // a pass may still be using it.
    EXPECT_EQ(registry.GetObjects().size(), 1u);
    registry.UnlockCommLoop();
    Pass();
    EXPECT_TRUE(registry.GetObjects().empty());

    AddObject("CNT", 5, 1, 5);
    ASSERT_EQ(registry.GetObjects().size(), 1u);
    // Destroying the window takes its objects out of the registry at once, with no further pass.
    Form.reset();
    EXPECT_TRUE(registry.GetObjects().empty());
}

TEST_F(PanelSimulated, LiveObjectsCopiedAsABlockShowTheirValuesAndLeaveThePassWhenCut) {
    ASSERT_NO_FATAL_FAILURE(StartCounting());
    TKvPanelForm clipboard(nullptr);
    AddObject("CNT", 2, 2, 8)->DisplayType = 7;
    Form->Perform(panelmsg::ProjectOpened, 0, 0);
    Form->SetDebug(true);
    Form->Block = {1, 1, 10, 3};
    Form->Perform(panelmsg::Copy, 0, 0);
    CaretAt(10, 20);
    Form->Perform(panelmsg::Paste, 0, 0);
    TKvPanelObject* copy = Form->ObjectAt(11, 22);
    ASSERT_NE(copy, nullptr);
    // The original and the pasted copy; the one held by the clipboard panel does not count.
    ASSERT_EQ(registry.GetObjects().size(), 2u) << "the copy joins the pass";
    EXPECT_TRUE(copy->IsActive());
    Pass();
    const std::string first = Shown(*copy);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Pass();
    EXPECT_NE(Shown(*copy), first) << "the copy's value changes pass by pass";
    EXPECT_NE(first.find_first_of("0123456789"), std::string::npos) << first;

    // The place of the pasted block, ten columns from 20 and three lines from 10, so the original
    // is not touched.
    Form->Block = {20, 10, 29, 12};
    Form->Perform(panelmsg::Cut, 0, 0);
    EXPECT_EQ(Form->ObjectAt(11, 22), nullptr);
    // Cut takes the object off the panel at once; the registry is looked at after a pass, when any
    // put-off removal has been carried out.
    Pass();
    EXPECT_EQ(registry.GetObjects().size(), 1u) << "cut out of the pass";
}
