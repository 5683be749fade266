// The trap commands in an editor window of the main window: with debug requests F4 adds and removes
// a breakpoint at the caret line and Shift+F4 edits it first; on an older controller F4 stops the
// program at the caret line's address.
#include "BreakpointWindowsFixture.h"

#include "shell/windows/TMainFormCommands.h"

#include <QAction>

namespace {

using TrapCommands = BreakpointWindowsTest;

TEST_F(TrapCommands, F4AddsAndRemovesAtTheCaretLineShiftF4EditsFirst) {
    ASSERT_NO_FATAL_FAILURE(Build());
    EnableTrapCommands();
    EXPECT_TRUE(main->Commands()->HasCommandTarget(KvCommandTarget::Traps));
    TxSynEditForm* w = OpenMain(6);
    ASSERT_NE(w, nullptr);

    QTest::keyClick(w->Editor, Qt::Key_F4);
    ASSERT_EQ(List().Count(), 1);
    EXPECT_EQ(List().At(0)->Line, 6);
    EXPECT_TRUE(TxSynDebugInfo::SameFileName(List().At(0)->FileName, program->MainFile()));
    EXPECT_EQ(form->ListBox()->count(), 1);
    QTest::keyClick(w->Editor, Qt::Key_F4);
    EXPECT_EQ(List().Count(), 0) << "a second F4 on the line removes it";

    // Shift+F4: the dialog first; Cancel adds nothing, OK adds the breakpoint with its condition.
    InDialog([](TKvBreakCondionDialog& d) { ClickCancel(d); });
    QTest::keyClick(w->Editor, Qt::Key_F4, Qt::ShiftModifier);
    EXPECT_EQ(List().Count(), 0);
    Refocus(w);
    bool shown = false;
    InDialog([&shown](TKvBreakCondionDialog& d) {
        shown = true;
        Retype(d.VarE, "R100");
        Retype(d.Relation1E, ">");
        Retype(d.Var1E, "5");
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
        EXPECT_EQ(d.LastError(), 0);
        EXPECT_EQ(d.ModalResult(), mrOk);
    });
    QTest::keyClick(w->Editor, Qt::Key_F4, Qt::ShiftModifier);
    EXPECT_TRUE(shown);
    ASSERT_EQ(List().Count(), 1);
    EXPECT_EQ(List().At(0)->GetConditionText(), "(R100 > 5) ");

    // A line without code takes no breakpoint.
    Refocus(w);
    w->Editor->SetCaretXY({1, 1});
    QTest::keyClick(w->Editor, Qt::Key_F4);
    EXPECT_EQ(List().Count(), 1);
}

// The debug actions updated (on connect and disconnect): the trap commands that need debug requests
// follow the trap command on a controller with them, and stay off on an older one.
TEST_F(TrapCommands, TheDebugActionsFollowTheTrapCommandWhereDebugRequestsAre) {
    const char* const followers[] = {"Debug_ConditionalTrap_Action", "Debug_DataTrap_Action",
                                     "Debug_AllTrapsOnOff_Action", "Debug_TrapOnOff_Action"};
    struct Case {
        bool advanced, trapEnabled, followersEnabled;
    };
    ASSERT_NO_FATAL_FAILURE(Build());
    // A hidden command cannot be enabled: the data trap shown, as its menu item is.
    main->Commands()->Action("Debug_DataTrap_Action")->setVisible(true);
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        main->Plc()->AdvancedBreaks = c.advanced;
        EnableTrapCommands();
        main->Commands()->Action("Debug_Trap_Action")->setEnabled(c.trapEnabled);
        debug->UpdateDebugActions(true);
        for (const char* name : followers)
            EXPECT_EQ(main->Commands()->Action(name)->isEnabled(), c.followersEnabled)
                << name << " advanced " << c.advanced << " trap " << c.trapEnabled;
        EXPECT_EQ(main->Commands()->Action("Debug_Trap_Action")->isEnabled(), c.trapEnabled);
    }
}

TEST_F(TrapCommands, OlderControllerAsksForRunAndNoSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(Build(false));
    EnableTrapCommands();
    TxSynEditForm* w = OpenMain(6);
    ASSERT_NE(w, nullptr);
    const int mode = main->Plc()->Mode;
    answers = {IDNO};
    boxes.clear();
    QTest::keyClick(w->Editor, Qt::Key_F4);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Set PLC to RUN mode?"}));
    EXPECT_EQ(main->Plc()->Mode, mode);
    EXPECT_EQ(main->Plc()->TrapAddress, -1);
    EXPECT_EQ(List().Count(), 0) << "no trap, no mark";
    EXPECT_FALSE(main->Commands()->Action("Debug_Trap_Action")->isChecked());

    // Outside any code line nothing is asked.
    boxes.clear();
    w->Editor->SetCaretXY({1, 1});
    QTest::keyClick(w->Editor, Qt::Key_F4);
    EXPECT_TRUE(boxes.empty());
}

} // namespace
