// Find, replace, search again and go to line in an editor window, from the main window's commands,
// offscreen, with the dialogs filled in as a user fills them.
#include "EditorWindowsFixture.h"

#include "editor/KvSearchDialogState.h"
#include "editor/windows/TxSearchDialogs.h"
#include "platform/vcl/MessageBoxes.h"
#include "shell/windows/TMainFormCommands.h"
#include "support/QtWindowsEnvironment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

namespace {

// Each test opens a text, starts a main window command through WithDialog and then checks the
// editor, the remembered search state and the recorded message boxes.
class EditorSearch : public EditorWindows {
protected:
    void SetUp() override {
        EditorWindows::SetUp();
        // The search state and the dialog histories outlive a test, so they are emptied here.
        // Otherwise an earlier search would show up in the exact history and option checks.
        GetEditorSearchState() = {};
        GetFindDialogState() = {};
        GetReplaceDialogState() = {};
        platform::ClearMessageBoxRecords();
    }
    void TearDown() override {
        GetEditorSearchState() = {};
        EditorWindows::TearDown();
    }
    // A failed ASSERT leaves only this function and the calling test goes on. WithDialog therefore
    // also checks that its dialog was seen.
    void Command(const char* name) {
        QAction* action = main->Commands()->Action(name);
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled()) << name;
        action->trigger();
    }
    // The dialog the command opens, filled in by fill.
    template <typename Dialog>
    void WithDialog(const char* command, const std::function<void(Dialog&)>& fill) {
        // Stays false when no dialog comes up or when it is of another type, and the check at the
        // end reports both.
        bool seen = false;
        // Registered before the command runs, because the command returns only after the dialog
        // has closed. For the same reason fill has to close the dialog, usually by clicking a
        // button, and a dialog of the wrong type is hidden here.
        windowstest::WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<Dialog*>(modal);
            seen = dialog != nullptr;
            if (dialog)
                fill(*dialog);
            else
                modal->hide();
        });
        Command(command);
        EXPECT_TRUE(seen) << command;
    }
    // Gives each recorded box as "caption|text", in the order the boxes came up.
    static std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const auto& record : platform::MessageBoxRecords())
            texts.push_back(record.caption + "|" + record.text);
        return texts;
    }
};

TEST_F(EditorSearch, FindSelectsTheTextOrTellsItIsNotThere) {
    TxSynEditForm* w = OpenText("f.txt", "alpha beta\ngamma Beta\n");
    ASSERT_NE(w, nullptr);
    WithDialog<TxFindDialog>("Search_Find_Action", [](TxFindDialog& d) {
        Type(d.TextToFindCB, "beta");
        d.OkBtn->click();
    });
    EXPECT_EQ(w->Editor->SelText(), "beta");
    EXPECT_EQ(GetEditorSearchState().LastSearchText, "beta");
    // Search again goes on from the caret.
    Command("Search_SearchAgain_Action");
    // The pattern was "beta", so a match on "Beta" shows that the default search ignores case.
    EXPECT_EQ(w->Editor->SelText(), "Beta");
    EXPECT_EQ(w->Editor->CaretY(), 2);
    EXPECT_TRUE(BoxTexts().empty());
    WithDialog<TxFindDialog>("Search_Find_Action", [](TxFindDialog& d) {
        Type(d.TextToFindCB, "delta");
        d.OkBtn->click();
    });
    // Only the failed search tells anything; the two successful ones left no box.
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(platform::MessageBoxRecords()[0].text, "Search string 'delta' not found.");
    EXPECT_EQ(platform::MessageBoxRecords()[0].Icon(), static_cast<UINT>(MB_ICONINFORMATION));
    // The history has the newest text first and keeps a text that was not found.
    EXPECT_EQ(GetFindDialogState().FindHistory, (std::vector<std::string>{"delta", "beta"}));
}

TEST_F(EditorSearch, ReplacingTheSelectionWithoutOneIsRefused) {
    TxSynEditForm* w = OpenText("r.txt", "ab ab\n");
    ASSERT_NE(w, nullptr);
    WithDialog<TxReplaceDialog>("Search_Replace_Action", [](TxReplaceDialog& d) {
        // With nothing selected the dialog doesn't preselect this scope, so the test has to click
        // it to reach the refusal.
        EXPECT_FALSE(d.SelectedTextRB->isChecked());
        Type(d.TextToFindCB, "ab");
        Type(d.ReplaceCB, "x");
        d.SelectedTextRB->click();
        d.ReplaceAllBtn->click();
    });
    const auto boxes = platform::MessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Tried to search selected text but no text is selected.");
    EXPECT_EQ(boxes[0].Icon(), static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(w->Editor->LineText(1), "ab ab");
}

TEST_F(EditorSearch, ReplaceAllWithoutPromptingCountsTheReplacements) {
    TxSynEditForm* w = OpenText("a.txt", "ab cab\nab\n");
    ASSERT_NE(w, nullptr);
    // Puts the caret behind the last "ab", so only the entire scope can reach the matches before
    // it.
    w->Editor->SetCaretXY({3, 2});
    WithDialog<TxReplaceDialog>("Search_Replace_Action", [](TxReplaceDialog& d) {
        Type(d.TextToFindCB, "ab");
        Type(d.ReplaceCB, "x");
        d.PromptCB->setChecked(false);
        d.EntireScopeRB->click();
        d.ReplaceAllBtn->click();
    });
    EXPECT_EQ(w->Editor->Text(), "x cx\nx\n");
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"End of replacing|Count of performed replacements: 3"}));
    EXPECT_EQ(GetEditorSearchState().LastReplaceText, "x");
    EXPECT_TRUE(GetEditorSearchState().SearchOptions & ssoReplaceAll);
}

TEST_F(EditorSearch, ThePromptSitsAtTheOccurrenceAndAnswersPerOccurrence) {
    TxSynEditForm* w = OpenText("p.txt", "one abc\ntwo abc\nabc\n");
    ASSERT_NE(w, nullptr);
    w->show();
    std::vector<QPoint> places, expected;
    std::vector<TModalResult> answers{mrYes, mrNo, mrCancel};
    std::function<void(QWidget*)> answer = [&](QWidget* modal) {
        auto* verify = qobject_cast<TxVerifyReplaceDialog*>(modal);
        ASSERT_NE(verify, nullptr);
        EXPECT_EQ(platform::FromQString(verify->MessageLabel->text()), "Replace this occurence of 'abc'?");
        TxTextFileSynEdit* e = w->Editor;
        // The occurrence in question is the current selection, so its start gives the place the
        // prompt should sit at.
        const TBufferCoord at = e->BlockBegin();
        const int x = e->GutterWidth() + (e->ByteToDisplayColumn(at.Line, at.Char) - e->LeftChar()) * e->CharWidth();
        const int y = (at.Line - e->TopLine() + 1) * e->LineHeight();
        expected.push_back(TxSynEditForm::VerifyDialogPlace(e->mapToGlobal(QPoint(x, y)), e->LineHeight(),
                                                            verify->size(), e->screen()->geometry()));
        places.push_back(verify->pos());
        const TModalResult result = answers[places.size() - 1];
        // Registered again before the click, since the click lets the replace run go on to its
        // next prompt. After the third answer nothing is registered, as no further prompt is
        // expected.
        if (places.size() < answers.size())
            windowstest::WhenModal(answer);
        (result == mrYes ? verify->YesBtn : result == mrNo ? verify->NoBtn : verify->CancelBtn)->click();
    };
    WithDialog<TxReplaceDialog>("Search_Replace_Action", [&](TxReplaceDialog& d) {
        Type(d.TextToFindCB, "abc");
        Type(d.ReplaceCB, "Z");
        d.PromptCB->setChecked(true);
        // The callback for the replace dialog is already running here, so the first prompt needs
        // one of its own before the button starts the replacing.
        windowstest::WhenModal(answer);
        d.ReplaceAllBtn->click();
    });
    EXPECT_EQ(places.size(), 3u);
    EXPECT_EQ(places, expected);
    EXPECT_EQ(w->Editor->Text(), "one Z\ntwo abc\nabc\n");
    // Prompted replacements end without the count.
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(EditorSearch, ThePromptStaysOnTheScreen) {
    const QRect screen(0, 0, 1000, 800);
    const QSize dialog(300, 100);
    // The dialog goes half a line below the point: 200 + 16 / 2 = 208.
    EXPECT_EQ(TxSynEditForm::VerifyDialogPlace({100, 200}, 16, dialog, screen), QPoint(100, 208));
    // Further down it goes above the line instead, half a line clear of it: 600 - 16 - 8 - 100 =
    // 476.
    EXPECT_EQ(TxSynEditForm::VerifyDialogPlace({100, 600}, 16, dialog, screen), QPoint(100, 476));
    // At the right edge it is moved left until it fits: 1000 - 300 = 700.
    EXPECT_EQ(TxSynEditForm::VerifyDialogPlace({900, 200}, 16, dialog, screen), QPoint(700, 208));
}

TEST_F(EditorSearch, GoToLinePutsTheCaretInTheFirstColumn) {
    std::string text;
    for (int i = 1; i <= 10; ++i)
        text += "line " + std::to_string(i) + "\n";
    TxSynEditForm* w = OpenText("g.txt", text);
    ASSERT_NE(w, nullptr);
    w->Editor->SetCaretXY({4, 3});
    WithDialog<TxGotoLineDialog>("Search_GoToLine_Action", [](TxGotoLineDialog& d) {
        // The dialog starts with the caret's line. Its maximum is 10, so the line break at the end
        // of the text doesn't count as an eleventh line.
        EXPECT_EQ(d.GetLineNumber(), 3);
        EXPECT_EQ(d.LineEdit->maximum(), 10);
        d.LineEdit->setValue(7);
        d.OkBtn->click();
    });
    EXPECT_EQ(w->Editor->CaretXY(), (TBufferCoord{1, 7}));
}

TEST_F(EditorSearch, AnEmptyEditorOpensNoDialog) {
    TxSynEditForm* w = OpenText("e.txt", "");
    ASSERT_NE(w, nullptr);
    // The messages go straight to the window, past the check in Command that the action is
    // enabled.
    for (UINT msg : {edmsg::Find, edmsg::Replace, edmsg::SearchAgain, edmsg::GoToLine}) {
        bool opened = false;
        // Runs inside a dialog's modal loop, or right after the message when none came up.
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = true;
                modal->hide();
            }
        });
        Send(w, msg);
        // Runs the timer callback now if no modal loop has done so. It has to run before opened,
        // which it captures by reference, goes out of scope.
        QCoreApplication::processEvents();
        EXPECT_FALSE(opened) << msg;
    }
}

} // namespace
