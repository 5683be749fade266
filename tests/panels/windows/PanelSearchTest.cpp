// Find, search again and go to line in a panel window, as the main window's commands reach it.
#include "PanelWindowFixture.h"

#include "editor/windows/TxSearchDialogs.h"
#include "panels/KvPanelSearch.h"
#include "shell/KvShellMessages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>

using PanelSearch = PanelWindowTest;

// Sends the search commands to the form with Perform and reads the result from the caret and from
// the recorded message boxes. Each dialog is answered by a callback set up before the command that
// opens it. The search settings are static members of KvPanelSearchState, so they carry over from
// one command to the next, and the tests set them explicitly.
TEST_F(PanelSearch, SearchAgainGoesOnAfterTheObjectAtTheCaretAndDoesNotWrap) {
    ASSERT_TRUE(MakeForm());
    // With the background search off, the objects' expressions are searched and not the characters
    // in the cells.
    KvPanelSearchState::SearchInBackground = false;
    AddObject("MOTOR1", 2, 5, 10);
    AddObject("motor2", 4, 3, 8);
    AddObject("PUMP", 6, 1, 4);
    CaretAt(1, 1);
    windowstest::WhenModal([](QWidget* modal) {
        auto* dialog = dynamic_cast<TxFindDialog*>(modal);
        // A failed ASSERT leaves only this callback, not the test around it.
        ASSERT_NE(dialog, nullptr);
        dialog->SetTextToFind("motor");
        dialog->OkBtn->click();
    });
    Form->Perform(cmdmsg::Find, 0, 0);
    EXPECT_EQ(Form->Editor->CaretLine(), 2);
    EXPECT_EQ(Form->Editor->CaretColumn(), 5) << "MOTOR1, whatever the case";
    Form->Perform(cmdmsg::SearchAgain, 0, 0);
    EXPECT_EQ(Form->Editor->CaretLine(), 4) << "motor2, after the object at the caret";
    EXPECT_TRUE(Boxes.empty());
    // Past motor2 there is only PUMP, which does not match. MOTOR1 lies before the caret, so
    // finding it would mean that the search wrapped.
    Form->Perform(cmdmsg::SearchAgain, 0, 0);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], GetMsgStr(6903) + "motor" + GetMsgStr(6904));
    EXPECT_EQ(Form->Editor->CaretLine(), 4) << "the caret stays";
    EXPECT_EQ(Form->Editor->CaretColumn(), 3);
}

TEST_F(PanelSearch, SearchingTheBackgroundFindsTheCharactersInEitherDirection) {
    ASSERT_TRUE(MakeForm());
    windowstest::UseLanguage(LANG_ID_CZECH);
    // The text starts in column 20, so "level" starts in column 25, after the five characters of
    // "Tank ".
    for (int line : {3, 9}) {
        CaretAt(line, 20);
        Type("Tank level");
    }
    CaretAt(5, 1);
    bool offered = false;
    windowstest::WhenModal([&offered](QWidget* modal) {
        auto* dialog = dynamic_cast<TxFindDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        auto* background = dialog->findChild<QCheckBox*>("SearchInBackgroundCB");
        ASSERT_NE(background, nullptr);
        // Read before the click below, because switching to the background search brings up the
        // direction group.
        offered = background->text() == "&Hledat na pozadí" && dialog->DirectionGroup->isHidden();
        background->click();
        EXPECT_FALSE(dialog->DirectionGroup->isHidden()) << "the direction shown for the characters";
        dialog->SetTextToFind("level");
        dialog->OkBtn->click();
    });
    Form->Perform(cmdmsg::Find, 0, 0);
    EXPECT_TRUE(offered);
    EXPECT_EQ(Form->Editor->CaretLine(), 9);
    EXPECT_EQ(Form->Editor->CaretColumn(), 25);
    CaretAt(5, 1);
    // Sets the backward bit alone and leaves the other options as the dialog stored them.
    KvPanelSearchState::SearchOptions |= PanelSearchBackward;
    Form->Perform(cmdmsg::SearchAgain, 0, 0);
    EXPECT_EQ(Form->Editor->CaretLine(), 3) << "backwards";
    EXPECT_TRUE(Boxes.empty());
    // Static state outlives this test's form, so it is put back by hand.
    KvPanelSearchState::SearchInBackground = false;
    KvPanelSearchState::SearchOptions = 0;
}

TEST_F(PanelSearch, GoToLinePutsTheCaretAtTheStartOfTheLine) {
    ASSERT_TRUE(MakeForm());
    CaretAt(3, 40);
    // Stays 0 if the dialog never opens, which the check for 3 then reports.
    int shown = 0;
    windowstest::WhenModal([&shown](QWidget* modal) {
        auto* dialog = dynamic_cast<TxGotoLineDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        shown = dialog->GetLineNumber();
        dialog->SetLineNumber(42);
        dialog->OkBtn->click();
    });
    Form->Perform(cmdmsg::GoToLine, 0, 0);
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(Form->Editor->CaretLine(), 42);
    EXPECT_EQ(Form->Editor->CaretColumn(), 1);
}
