// The search dialogs, offscreen, as a user fills and confirms them: histories, the option sets,
// the appearance options, the proposed text, the question before a replacement, go to line.
#include "editor/KvSearchDialogState.h"
#include "editor/windows/TxSearchDialogs.h"
#include "kvutils/KvMsgTable.h"
#include "platform/synedit/SynEditTypes.h"
#include "platform/vcl/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;

// Drives the find, replace, confirmation and go-to-line dialogs by typing and clicking in their
// controls, without running them modally. A find or replace dialog fills itself from a shared
// state when it is built and writes its choices and histories back when it is confirmed, so the
// tests prepare that state before the constructor and read it after the click. The fixture empties
// both states before and after a test, because they outlive the dialogs.
class SearchDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        std::string abbreviation;
        // The message table is shared by the whole program, and the confirmation test leaves the
        // Czech one loaded, so English is loaded again before each test.
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
        Reset();
    }
    void TearDown() override { Reset(); }
    static void Reset() {
        GetFindDialogState() = {};
        GetReplaceDialogState() = {};
    }
    static void Type(QComboBox* box, const char* text) {
        // Typed keys are added to what the line already holds, so a proposed text has to go first;
        // an empty text just leaves the box empty.
        box->lineEdit()->clear();
        QTest::keyClicks(box->lineEdit(), text);
    }
};

TEST_F(SearchDialogs, ConfirmingKeepsTheHistoryAndCallsTheSearch) {
    GetFindDialogState().FindHistory = {"abc", "Other"};
    int searches = 0;
    std::string searched;
    // The empty text comes first: it still starts a search but adds no history entry, so the
    // second dialog also opens with two entries. "ABC" then takes the place of "abc", as the two
    // differ only in case.
    for (const char* text : {"", "ABC"}) {
        TxFindDialog dialog(nullptr);
        ASSERT_EQ(dialog.TextToFindCB->count(), static_cast<int>(GetFindDialogState().FindHistory.size()));
        dialog.OnFind = [&](TxFindDialog& d) {
            ++searches;
            searched = d.GetTextToFind();
        };
        Type(dialog.TextToFindCB, text);
        dialog.CaseSensitiveCB->setChecked(true);
        dialog.BackwardRB->setChecked(true);
        dialog.OkBtn->click();
        EXPECT_EQ(GetFindDialogState().LastEditorOptions, ssoMatchCase | ssoBackwards);
        EXPECT_EQ(GetFindDialogState().LastPanelOptions, PanelSearchFind | PanelSearchMatchCase | PanelSearchBackward);
        if (!*text) {
            EXPECT_EQ(GetFindDialogState().FindHistory, (Strings{"abc", "Other"}));
        }
    }
    EXPECT_EQ(GetFindDialogState().FindHistory, (Strings{"ABC", "Other"}));
    EXPECT_EQ(searches, 2);
    EXPECT_EQ(searched, "ABC");
}

TEST_F(SearchDialogs, TheFindInFilesPageKeepsItsOptionsFoldersAndMasks) {
    TxFindDialog dialog(nullptr, true);
    EXPECT_TRUE(dialog.IsFindInFilesPage());
    EXPECT_FALSE(dialog.Pages->isTabVisible(0));
    // Each value sets a different one of the three bits in 0x38: 0x08, 0x10 and 0x20. Together the
    // values cover all eight bits, so a bit lost on the way through the controls shows.
    for (std::uint8_t options : {std::uint8_t(0x88), std::uint8_t(0x51), std::uint8_t(0xE6)}) {
        dialog.SetFindInFilesOptions(options);
        EXPECT_EQ(dialog.GetFindInFilesOptions(), options);
        // The folder controls serve the folder scope alone.
        EXPECT_EQ(dialog.DirCB->isEnabled(), (options & fifFolders) != 0);
        EXPECT_EQ(dialog.SubdirsCB->isEnabled(), (options & fifFolders) != 0);
    }
    dialog.OpenFilesRB->click();
    EXPECT_FALSE(dialog.MaskCB->isEnabled());
    // Folders must be chosen before the typing below, as a disabled box takes no keys.
    dialog.FoldersRB->click();
    EXPECT_TRUE(dialog.MaskCB->isEnabled());
    bool called = false;
    dialog.OnFindInFiles = [&](TxFindDialog&) { called = true; };
    Type(dialog.FifTextCB, "Word");
    Type(dialog.DirCB, "/src");
    Type(dialog.MaskCB, "*.st");
    dialog.OkBtn->click();
    EXPECT_TRUE(called);
    EXPECT_EQ(GetFindDialogState().FindHistory, (Strings{"Word"}));
    EXPECT_EQ(GetFindDialogState().DirHistory, (Strings{"/src"}));
    EXPECT_EQ(GetFindDialogState().MaskHistory, (Strings{"*.st"}));
    EXPECT_EQ(GetFindDialogState().LastFindInFilesOptions & 0x38, fifFolders);
}

TEST_F(SearchDialogs, TheAppearanceOptionsHideAndShortenAndRestore) {
    TxFindDialog dialog(nullptr);
    dialog.SetOptions(fdoHideScope);
    // isHidden() is asked because the dialog is never shown: isVisible() would be false for every
    // control.
    EXPECT_TRUE(dialog.ScopeGroup->isHidden());
    EXPECT_FALSE(dialog.OriginGroup->isHidden());
    EXPECT_TRUE(dialog.HelpBtn->isHidden());
    const int full = dialog.height();
    const int toolBar = dialog.ToolBar->sizeHint().height();
    // With a height of 0 the check of the shortened dialog would pass even if nothing shrank.
    ASSERT_GT(toolBar, 0);
    // Each call replaces the whole option set, so the scope group comes back here without being
    // asked for.
    dialog.SetOptions(fdoHideToolBar);
    EXPECT_TRUE(dialog.ToolBar->isHidden());
    EXPECT_FALSE(dialog.ScopeGroup->isHidden());
    EXPECT_EQ(dialog.height(), full - toolBar);
    dialog.SetOptions(0);
    EXPECT_FALSE(dialog.ToolBar->isHidden());
    EXPECT_EQ(dialog.height(), full);
    // Both check boxes hidden: so is their group.
    dialog.SetOptions(fdoHideCase | fdoHideWholeWords | fdoDisableOrigin | fdoShowHelp);
    EXPECT_TRUE(dialog.OptionsGroup->isHidden());
    EXPECT_FALSE(dialog.OriginGroup->isEnabled());
    EXPECT_FALSE(dialog.HelpBtn->isHidden());
}

TEST_F(SearchDialogs, TheProposedTextFollowsTheTakeSelectedTextBox) {
    // The selected text is proposed only when the box is checked and the selection is not empty;
    // otherwise the text at the caret is.
    const struct {
        bool take;
        const char* selected;
        const char* expected;
    } cases[] = {{true, "", "atCaret"}, {true, "chosen", "chosen"}, {false, "chosen", "atCaret"}};
    for (const auto& c : cases) {
        GetFindDialogState().ImplicitSelText = c.take;
        TxFindDialog dialog(nullptr);
        EXPECT_EQ(dialog.TakeSelTextCB->isChecked(), c.take);
        dialog.CaretText = "atCaret";
        dialog.SelectedText = c.selected;
        dialog.show();
        EXPECT_EQ(dialog.GetTextToFind(), c.expected) << c.take << c.selected;
        // The button depends on the selection alone: in the third case the box is off and the
        // button is still enabled.
        EXPECT_EQ(dialog.SelectedBtn->isEnabled(), *c.selected != '\0');
        dialog.OnCursorBtn->trigger();
        EXPECT_EQ(dialog.GetTextToFind(), "atCaret");
        dialog.hide();
    }
}

TEST_F(SearchDialogs, ReplaceAndReplaceAllSetTheirBitsAndKeepBothHistories) {
    GetReplaceDialogState().FindHistory = {"Old"};
    for (bool all : {false, true}) {
        TxReplaceDialog dialog(nullptr);
        EXPECT_TRUE(dialog.PromptCB->isChecked());
        // The new option set covers the prompt too: it holds no prompt bit, so the box that was
        // checked at first is cleared.
        dialog.SetSearchOptions(ssoWholeWord);
        EXPECT_FALSE(dialog.GetPromptOnReplace());
        std::uint8_t given = 0;
        dialog.OnReplace = [&](TxReplaceDialog& d) { given = d.GetSearchOptions(); };
        Type(dialog.TextToFindCB, "old");
        Type(dialog.ReplaceCB, all ? "New2" : "New");
        (all ? dialog.ReplaceAllBtn : dialog.OkBtn)->click();
        const KvReplaceDialogState& s = GetReplaceDialogState();
        EXPECT_EQ(s.LastEditorOptions, ssoWholeWord | (all ? ssoReplaceAll : ssoReplace));
        EXPECT_EQ(s.LastPanelOptions, PanelSearchWholeWords | (all ? PanelSearchReplaceAll : PanelSearchReplace));
        EXPECT_EQ(given, s.LastEditorOptions);
    }
    // Both passes share one state: the first turns "Old" into "old", and the second finds it there
    // and adds no duplicate. New replacement texts go to the front.
    EXPECT_EQ(GetReplaceDialogState().FindHistory, (Strings{"old"}));
    EXPECT_EQ(GetReplaceDialogState().ReplaceHistory, (Strings{"New2", "New"}));
}

TEST_F(SearchDialogs, TheQuestionNamesTheTextInTheTablesLanguage) {
    TxVerifyReplaceDialog english(nullptr, "abc", GetMsgStr(6907));
    EXPECT_EQ(platform::FromQString(english.MessageLabel->text()), "Replace this occurence of 'abc'?");
    EXPECT_EQ(platform::FromQString(english.windowTitle()), "Confirmation");
    EXPECT_EQ(platform::FromQString(english.AllBtn->text()), "&All");
    english.show();
    EXPECT_GE(english.width(), english.MessageLabel->sizeHint().width());
    english.AllBtn->click();
    EXPECT_EQ(english.ModalResult(), mrAll);
    std::string abbreviation;
    ASSERT_TRUE(LoadMessageTable(LANG_ID_CZECH, abbreviation));
    TxVerifyReplaceDialog czech(nullptr, "abc", GetMsgStr(6907));
    // Built from the table, this text checks how the question is put together; the button below
    // shows that the Czech table is in use.
    EXPECT_EQ(platform::FromQString(czech.MessageLabel->text()), GetMsgStr(6907) + " 'abc'?");
    EXPECT_EQ(platform::FromQString(czech.NoBtn->text()), "&Ne");
}

TEST_F(SearchDialogs, TheLineNumberWrapsWithinItsBounds) {
    TxGotoLineDialog dialog(nullptr);
    EXPECT_EQ(dialog.LineEdit->maximum(), 65535);
    EXPECT_TRUE(dialog.LineEdit->wrapping());
    dialog.SetMaxLineNumber(40);
    dialog.SetLineNumber(40);
    // Stepping up from 40 wraps to 0, the lower bound, and stepping down wraps back, while a value
    // set directly is clamped: 500 becomes 40.
    dialog.LineEdit->stepUp();
    EXPECT_EQ(dialog.GetLineNumber(), 0);
    dialog.LineEdit->stepDown();
    EXPECT_EQ(dialog.GetLineNumber(), 40);
    dialog.SetLineNumber(500);
    EXPECT_EQ(dialog.GetLineNumber(), 40);
}

} // namespace
