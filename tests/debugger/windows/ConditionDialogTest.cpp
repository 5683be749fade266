// The break condition dialog as a user fills it: what it shows of a breakpoint, the operator menus,
// validation when a field is left and at OK, Cancel with the mouse, and what OK hands back.
#include "BreakpointWindowsFixture.h"

#include "platform/win/Beep.h"

namespace {

class ConditionDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.Compile(kBreakProgram, 4));
        breakpoint.SetFileName(program.MainFile());
        breakpoint.AtLine = true;
        breakpoint.Line = 6;
        breakpoint.Location.Init(0, KvTrapLocation::Enabled, nullptr);
    }
    // The pass count travels in the compact object too, so the breakpoint's present count is
    // copied in; a test that wants one sets it before calling this.
    void Condition(const char* variable, std::uint8_t op, const char* value1, std::uint8_t join = 0,
                   const char* value2 = "") {
        KvCompactTrapObject trap;
        trap.VariableText = variable;
        trap.Operator = op;
        trap.Value1Text = value1;
        trap.JoiningCode = join;
        trap.Value2Text = value2;
        trap.PassCount = breakpoint.Condition.PassCount;
        ASSERT_TRUE(breakpoint.CompileCondition(trap));
    }
    // Runs the dialog over the breakpoint; act must end it. The result and the dialog's copy.
    bool Run(const std::function<void(TKvBreakCondionDialog&)>& act) {
        dialog = std::make_unique<TKvBreakCondionDialog>();
        dialog->Breakpoint = breakpoint;
        // Registered before Execute because that returns only when the dialog ends: true after an
        // accepted OK, false after Cancel.
        windowstest::WhenShown(dialog.get(), [this, act] {
            // Focus moves only inside the active window.
            QApplication::setActiveWindow(dialog.get());
            QApplication::processEvents();
            act(*dialog);
        });
        return dialog->Execute();
    }

    CompiledProgram program;
    KvFullBreakCondition breakpoint;
    std::unique_ptr<TKvBreakCondionDialog> dialog;
};

std::string Text(const QLineEdit* field) { return platform::FromQString(field->text()); }

TEST_F(ConditionDialog, ShowsTheConditionJoinedWithOrAndHidesJoiningForArithmetic) {
    breakpoint.InstanceName = "MAIN";
    Condition("R100", 4, "5", kvcond::JoinOr | 4, "2");
    std::string caption, joining, relation2, copy, text;
    bool copyShown = false;
    // Visibility can only be judged while the dialog is open, so the act copies it out. The
    // joining code holds two things: JoinOr gives "OR", and the 4 beside it reads as "<", though 4
    // as the first operator reads as ">".
    EXPECT_FALSE(Run([&](TKvBreakCondionDialog& d) {
        caption = platform::FromQString(d.windowTitle());
        joining = Text(d.RelationBetweenE);
        relation2 = Text(d.Relation2E);
        copy = Text(d.VarCopyE);
        copyShown = d.VarCopyE->isVisible();
        text = platform::FromQString(d.ConditionText->text());
        ClickCancel(d);
    }));
    EXPECT_EQ(caption, "Break conditions: MAIN");
    EXPECT_EQ(joining, "OR");
    EXPECT_EQ(relation2, "<");
    EXPECT_EQ(copy, "R100");
    EXPECT_TRUE(copyShown);
    EXPECT_EQ(text, breakpoint.GetConditionText());

    // "+" compares the sum with value 2: no joining field, no copy of the variable.
    Condition("R100", 16, "1", 1, "7");
    // The condition just compiled reads R100 + 1 = 7, which holds at R100 = 6; joining code 1 is
    // the "=". Both flags start true so that an act that never ran fails the test.
    bool joiningShown = true;
    copyShown = true;
    EXPECT_FALSE(Run([&](TKvBreakCondionDialog& d) {
        joiningShown = d.RelationBetweenE->isVisible();
        copyShown = d.VarCopyE->isVisible();
        relation2 = Text(d.Relation2E);
        ClickCancel(d);
    }));
    EXPECT_FALSE(joiningShown);
    EXPECT_FALSE(copyShown);
    EXPECT_EQ(relation2, "=");
}

TEST_F(ConditionDialog, LeavingAnUndeclaredValueMarksRefocusesAndBeepsCancelStillCloses) {
    bool marked = false, refocused = false;
    std::string beep;
    EXPECT_FALSE(Run([&](TKvBreakCondionDialog& d) {
        Retype(d.Var1E, "NOSUCHNAME");
        platform::LastBeep();
        d.VarE->setFocus(); // leaving the field
        QApplication::processEvents();
        marked = d.IsMarkedInvalid(d.Var1E);
        beep = platform::LastBeep();
        refocused = QApplication::focusWidget() == d.Var1E;
        // The field's colour is light red.
        EXPECT_EQ(d.Var1E->palette().color(QPalette::Base), QColor(0xFF, 0x80, 0x80));
        // The marked value is still in the field; Cancel must close the dialog without holding the
        // user to it.
        ClickCancel(d);
    }));
    EXPECT_TRUE(marked);
    EXPECT_EQ(beep, "beep 220 Hz 100 ms");
    EXPECT_TRUE(refocused);
    EXPECT_TRUE(breakpoint.Value1Text.empty()) << "the caller's breakpoint is untouched";
}

TEST_F(ConditionDialog, EmptyingTheConditionRemovesItAndKeepsThePassCount) {
    // Set before Condition(), which copies it into the compiled condition.
    breakpoint.Condition.PassCount = 7;
    Condition("R100", 4, "5");
    ASSERT_TRUE(Run([&](TKvBreakCondionDialog& d) {
        EXPECT_EQ(Text(d.VarE), "R100");
        EXPECT_EQ(Text(d.Relation1E), ">");
        // The relation field is left showing ">"; with the variable and values empty the operator
        // must still come back as 0.
        for (QLineEdit* field : {d.VarE, d.Var1E, d.Var2E})
            Retype(field, "");
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    }));
    const KvFullBreakCondition& b = dialog->Breakpoint;
    EXPECT_EQ(b.Condition.Operator, 0);
    EXPECT_EQ(b.Condition.JoiningCode, 0);
    EXPECT_TRUE(b.VariableText.empty());
    EXPECT_TRUE(b.Value1Text.empty());
    EXPECT_EQ(b.Condition.PassCount, 7);
}

TEST_F(ConditionDialog, NegativePassCountIsRefusedAndTheDialogStays) {
    bool stayed = false, marked = false;
    EXPECT_FALSE(Run([&](TKvBreakCondionDialog& d) {
        d.PassCountNF->setFocus();
        d.PassCountNF->selectAll();
        QTest::keyClicks(d.PassCountNF, "-1");
        // OK must be refused here, so Execute is still running; the ClickCancel below is what ends
        // it and makes Run return false.
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
        QApplication::processEvents();
        stayed = d.isVisible();
        marked = d.IsMarkedInvalid(d.PassCountNF);
        EXPECT_EQ(d.LastError(), TKvBreakCondionDialog::PassCountField);
        ClickCancel(d);
    }));
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(marked);
}

TEST_F(ConditionDialog, OperatorMenusPutTheTextBeforeTheirDescription) {
    // The text before " .. " is what goes into the field. "On change" has no such separator and
    // becomes "#", while "Nic" gives an empty text.
    EXPECT_EQ(TKvBreakCondionDialog::MenuItemText("= .. Equivalent"), "=");
    EXPECT_EQ(TKvBreakCondionDialog::MenuItemText(".AND. .. Bitwise AND"), ".AND.");
    EXPECT_EQ(TKvBreakCondionDialog::MenuItemText("On change"), "#");
    EXPECT_EQ(TKvBreakCondionDialog::MenuItemText("Nic"), "");
    std::string chosen, copy;
    ASSERT_TRUE(Run([&](TKvBreakCondionDialog& d) {
        Retype(d.VarE, "R100");
        Retype(d.Var1E, "3");
        // The items are triggered directly, without opening the menu. The text must match exactly,
        // or the relation stays empty.
        for (QAction* item : d.Relation1PopupMenu->actions())
            if (item->text() == "= .. Equivalent")
                item->trigger();
        chosen = Text(d.Relation1E);
        copy = Text(d.VarCopyE);
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(chosen, "=");
    EXPECT_EQ(copy, "R100");
    EXPECT_EQ(dialog->Breakpoint.Condition.Operator, 1);
    EXPECT_EQ(dialog->Breakpoint.GetConditionText(), "(R100 = 3) ");
}

TEST_F(ConditionDialog, WideVariablesBreakOnlyOnChange) {
    int error = 0;
    EXPECT_FALSE(Run([&](TKvBreakCondionDialog& d) {
        // The relation is typed first, so that it already stands there when the variable is left
        // and checked against it.
        Retype(d.Relation1E, ">");
        Retype(d.VarE, "RQ8");
        d.Var1E->setFocus();
        QApplication::processEvents();
        error = d.LastError();
        ClickCancel(d);
    }));
    EXPECT_EQ(error, TKvBreakCondionDialog::VariableField);

    // The cancelled run changed nothing in the breakpoint, so this new dialog starts without a
    // condition again; with "#" the same variable is accepted.
    ASSERT_TRUE(Run([&](TKvBreakCondionDialog& d) {
        Retype(d.Relation1E, "#");
        Retype(d.VarE, "RQ8");
        Retype(d.Var1E, "0");
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(dialog->Breakpoint.Condition.Operator, kvcond::OperatorOnChange);
    EXPECT_EQ(dialog->Breakpoint.VariableText, "RQ8");
}

TEST_F(ConditionDialog, RestoreBringsBackWhatTheDialogWasGiven) {
    Condition("R100", 4, "5");
    ASSERT_TRUE(Run([&](TKvBreakCondionDialog& d) {
        Retype(d.Var1E, "9");
        // Moves the focus off the edited field, so that its value is checked before the change
        // flag is read.
        d.VarE->setFocus();
        EXPECT_EQ(platform::FromQString(d.ChangeFlag->text()), "*");
        // Value 1 goes from 9 back to 5 and the flag is cleared; OK afterwards must hand back the
        // 5, not the 9 typed in between.
        QTest::mouseClick(d.RestoreBtn, Qt::LeftButton);
        EXPECT_EQ(Text(d.Var1E), "5");
        EXPECT_TRUE(d.ChangeFlag->text().isEmpty());
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(dialog->Breakpoint.Value1Text, "5");
}

} // namespace
