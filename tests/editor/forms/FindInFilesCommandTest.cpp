// Find in files, find as output and the back step from the main window's Search menu, offscreen: the
// dialog filled in as a user fills it, the hits read from the messages windows' lists.
#include "EditorWindowsFixture.h"

#include "editor/EditorPositionCollection.h"
#include "editor/KvSearchDialogState.h"
#include "editor/windows/TxSearchDialogs.h"
#include "platform/vcl/MessageBoxes.h"
#include "projects/KvPrjObject.h"
#include "projects/KvProject.h"
#include "shell/windows/TMainFormCommands.h"
#include "shell/windows/TxMessagesForm.h"
#include "support/QtWindowsEnvironment.h"

#include "kvutils/controls/TxListBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

// Runs searches through the main window's actions and compares the rows they leave in two messages
// windows, along with the remembered search options and the back-step history. FindWithDialog
// triggers the action and lets a callback fill in the modal dialog; FindInFolders builds on it for
// the plain folder search. Rows and WindowOf then read back what the search listed or opened. The
// search states and the position history are shared by the whole process, so they are reset both
// before and after a test.
class FindInFiles : public EditorWindows {
protected:
    void SetUp() override {
        EditorWindows::SetUp();
        GetEditorSearchState() = {};
        GetFindDialogState() = {};
        GetEditorPositions().Clear();
        platform::ClearMessageBoxRecords();
        first = new TxMessagesForm(1);
        second = TxMessagesForm::Second();
        ASSERT_NE(second, nullptr);
    }
    void TearDown() override {
        // The fixture deletes both messages windows itself, and does so while the main window
        // still exists. Deleting a null pointer is harmless if SetUp stopped early.
        delete second;
        delete first;
        GetEditorPositions().Clear();
        GetEditorSearchState() = {};
        GetFindDialogState() = {};
        EditorWindows::TearDown();
    }
    QAction* Action(const char* name) const { return main->Commands()->Action(name); }
    // Find in files with the dialog filled in by fill.
    void FindWithDialog(const std::function<void(TxFindDialog&)>& fill) {
        bool seen = false;
        // The callback has to be in place before the action is triggered, because the action
        // returns only after the dialog has closed. fill must close the dialog itself, as the
        // callers do by clicking OkBtn; any other modal window is hidden so that the test goes on
        // and fails on seen instead of hanging.
        windowstest::WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<TxFindDialog*>(modal);
            seen = dialog != nullptr;
            if (dialog) {
                EXPECT_FALSE(dialog->Pages->isTabVisible(0));
                EXPECT_TRUE(dialog->IsFindInFilesPage());
                fill(*dialog);
            } else {
                modal->hide();
            }
        });
        Action("Search_FindInFiles_Action")->trigger();
        EXPECT_TRUE(seen);
    }
    // The dialog's folder search, its other options as the user left them.
    void FindInFolders(const std::string& text, const std::string& folders, const std::string& masks) {
        FindWithDialog([&](TxFindDialog& d) {
            Type(d.FifTextCB, text);
            d.FoldersRB->click();
            Type(d.DirCB, folders);
            Type(d.MaskCB, masks);
            d.OkBtn->click();
        });
    }
    static std::vector<std::string> Rows(TxMessagesForm* form) {
        // The heading is the first row and the total the last, so a search with one hit gives
        // three rows and one without hits gives two.
        std::vector<std::string> rows;
        for (int i = 0; i < form->ListBox()->count(); ++i)
            rows.push_back(form->ListBox()->item(i)->text().toStdString());
        return rows;
    }
    std::string Hit(const std::string& name, int line, const std::string& text) const {
        return "[Find] " + Path(name) + " (" + std::to_string(line) + "): " + text;
    }
    static TxSynEditForm* WindowOf(const std::string& path) {
        // The cast passes over dockable forms that are not editor windows. The path is compared as
        // plain text, so it must be spelled as Path returns it.
        for (TxDockForm* form : KvDockStr::DockableForms())
            if (auto* w = qobject_cast<TxSynEditForm*>(form); w && w->Editor->FileName() == path)
                return w;
        return nullptr;
    }

    TxMessagesForm* first = nullptr;
    TxMessagesForm* second = nullptr;
};

TEST_F(FindInFiles, FoldersAndMasksFromTheDialogFillTheSecondMessagesWindow) {
    // Each file tests one rule: abcd is not a whole word, skip.txt matches neither mask, and ABC
    // counts because case matching is off. That leaves three hits.
    Put("a/x.kas", "  abc\r\nabcd\r\n");
    Put("a/y.st", "\tx abc");
    Put("a/skip.txt", "abc");
    Put("b/z.st", "ABC");
    TxSynEditForm* w = OpenText("main.txt", "one\ntwo\nthree\n");
    ASSERT_NE(w, nullptr);
    w->Editor->SetCaretXY({3, 2});
    EXPECT_FALSE(Action("Search_BackStep_Action")->isEnabled());

    FindWithDialog([&](TxFindDialog& d) {
        Type(d.FifTextCB, "abc");
        d.FifWholeWordsCB->setChecked(true);
        d.FoldersRB->click();
        Type(d.DirCB, Path("a") + ";" + Path("b"));
        Type(d.MaskCB, "*.kas;*.st");
        d.OkBtn->click();
    });
    // The leading tab of a/y.st is listed as eight spaces, while the blanks of a/x.kas stay as
    // they are.
    EXPECT_EQ(Rows(second), (std::vector<std::string>{"[Find] *** Find in files:  abc   ***", Hit("a/x.kas", 1, "  abc"),
                                                      Hit("a/y.st", 1, "        x abc"), Hit("b/z.st", 1, "ABC"),
                                                      "*** Found 3 items ***"}));
    EXPECT_TRUE(Rows(first).empty());
    EXPECT_TRUE(second->isVisible());
    const KvEditorSearchState& state = GetEditorSearchState();
    EXPECT_EQ(state.LastSearchText, "abc");
    EXPECT_EQ(state.DirHistory, Path("a") + ";" + Path("b"));
    EXPECT_EQ(state.MaskHistory, "*.kas;*.st");
    // The test never touches SecondMsgCB, so fifSecondMessages shows that the dialog starts with
    // the second window chosen when the state is empty.
    EXPECT_EQ(state.FindInFilesOptions, fifWholeWords | fifFolders | fifSecondMessages);

    // The position before the search is the back step's.
    ASSERT_TRUE(Action("Search_BackStep_Action")->isEnabled());
    w->Editor->SetCaretXY({2, 3});
    Action("Search_BackStep_Action")->trigger();
    EXPECT_EQ(w->Editor->CaretY(), 2);
    EXPECT_EQ(w->Editor->CaretX(), 1);
    // The single stored position is used up by the step, which empties the history and disables
    // the action.
    EXPECT_FALSE(Action("Search_BackStep_Action")->isEnabled());
    EXPECT_EQ(GetEditorPositions().GetCount(), 0);
}

TEST_F(FindInFiles, OneHitIsOpenedNoneOrSeveralShowTheWindow) {
    Put("one/a.st", "x\r\ny\r\n  target here\r\n");
    FindInFolders("target", Path("one"), "");
    ASSERT_EQ(Rows(second).size(), 3u);
    EXPECT_EQ(Rows(second)[2], "*** Found 1 items ***");
    TxSynEditForm* opened = WindowOf(Path("one/a.st"));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->Editor->CaretY(), 3);
    EXPECT_FALSE(second->isVisible());

    // The new search replaces the earlier rows instead of adding to them.
    FindInFolders("missing", Path("one"), "*.*");
    EXPECT_EQ(Rows(second), (std::vector<std::string>{"[Find] *** Find in files:  missing   ***", "*** Found 0 items ***"}));
    EXPECT_TRUE(second->isVisible());
}

TEST_F(FindInFiles, AnEmptyFolderTextSearchesTheProjectsFolder) {
    Put("prj.kak", "main abc\r\n");
    Put("other.st", "abc");
    Put("sub/deep.st", "abc");
    // The project file is never written to disk; its path alone gives the folder to search.
    // prj.kak lies there too and contains abc, but the *.st mask keeps it out.
    GetCurrentProject().SetPrjFile(Path("prj.kpr").c_str(), false);
    FindWithDialog([&](TxFindDialog& d) {
        Type(d.FifTextCB, "abc");
        d.FoldersRB->click();
        Type(d.DirCB, "");
        Type(d.MaskCB, "*.st");
        d.SubdirsCB->setChecked(true);
        // Without the second window the rows go to the first one, which is why Rows reads first
        // below.
        d.SecondMsgCB->setChecked(false);
        d.OkBtn->click();
    });
    const std::vector<std::string> rows = Rows(first);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.back(), "*** Found 2 items ***");
    EXPECT_NE(rows[1].find("other.st (1): abc"), std::string::npos) << rows[1];
    EXPECT_NE(rows[2].find("deep.st (1): abc"), std::string::npos) << rows[2];
}

TEST_F(FindInFiles, FindAsOutputSearchesTheProjectForTheWordAtTheCaret) {
    Put("prj.kak", "  WR Y0\r\n  LD Y0\r\n");
    // Of the five lines in the two project files, two count as outputs of Y0: WR Y0 and set y0.1,
    // the latter in another case and with a bit suffix. LD Y0 and WRX Y0 have other instructions,
    // and Y0x is a different word.
    Put("sub.st", "  set y0.1\r\nWRX Y0\r\n  PUT Y0x\r\n");
    KvProject& project = GetCurrentProject();
    project.SetPrjFile(Path("prj.kpr").c_str(), false);
    project.Insert(KvPrjObject("sub.st", false, false));
    // These options must neither steer the search nor be changed by it: y0.1 is found although
    // fifMatchCase is set, and the same value is read back at the end.
    GetEditorSearchState().FindInFilesOptions = fifFolders | fifMatchCase;
    TxSynEditForm* w = OpenText("look.txt", "  LD Y0\n");
    ASSERT_NE(w, nullptr);
    // Columns count from 1, so column 7 is at the 0 of Y0, inside the word.
    w->Editor->SetCaretXY({7, 1});

    // A dialog shown would be met (and closed) by the timer inside its loop.
    bool dialogShown = false;
    // The timer fires in the first event loop that runs. That is the loop of a dialog, if one
    // opens, or else the processEvents call below, when no window is modal and the flag stays
    // false. That call also makes sure the timer runs while dialogShown still exists.
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogShown = true;
            modal->hide();
        }
    });
    Action("Search_FindAsOutput_Action")->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(dialogShown);
    const std::vector<std::string> rows = Rows(first);
    ASSERT_EQ(rows.size(), 4u) << (rows.empty() ? "" : rows[0]);
    EXPECT_EQ(rows[0], "[Find] *** Find as output:  Y0   ***");
    EXPECT_NE(rows[1].find("prj.kak (1):   WR Y0"), std::string::npos) << rows[1];
    EXPECT_NE(rows[2].find("sub.st (1):   set y0.1"), std::string::npos) << rows[2];
    EXPECT_EQ(rows[3], "*** Found 2 items ***");
    EXPECT_EQ(GetEditorSearchState().FindInFilesOptions, fifFolders | fifMatchCase);
    EXPECT_EQ(GetEditorSearchState().LastSearchText, "Y0");
}

TEST_F(FindInFiles, AFullMessagesWindowRefusesTheRestAndSaysSo) {
    std::string many;
    // 600 hits are more than the 501 rows allowed below, so a.st alone fills the list.
    for (int i = 0; i < 600; ++i)
        many += "abc\r\n";
    Put("full/a.st", many);
    Put("full/b.st", "abc");
    FindWithDialog([&](TxFindDialog& d) {
        Type(d.FifTextCB, "abc");
        d.FoldersRB->click();
        Type(d.DirCB, Path("full"));
        d.SecondMsgCB->setChecked(false);
        d.OkBtn->click();
    });
    const std::vector<std::string> rows = Rows(first);
    ASSERT_FALSE(rows.empty());
    EXPECT_LE(rows.size(), 501u);
    // The hit in b.st must be missing, as nothing more is listed once the window is full.
    for (const std::string& row : rows)
        EXPECT_EQ(row.find("b.st"), std::string::npos) << row;
    // One box for the whole search, not one for each refused hit. SetUp cleared the records, so
    // the count belongs to this test.
    ASSERT_EQ(platform::MessageBoxRecords().size(), 1u);
    EXPECT_EQ(platform::MessageBoxRecords()[0].text, "!!! Message list is full !!!");
    EXPECT_EQ(platform::MessageBoxRecords()[0].Icon(), static_cast<UINT>(MB_ICONERROR));
}

TEST_F(FindInFiles, AnEmptyTextOrAnEmptyHistoryDoesNothing) {
    TxSynEditForm* w = OpenText("e.txt", "abc\n");
    ASSERT_NE(w, nullptr);
    FindInFolders("", dir.string(), "");
    // Not even the heading is written, and no position is stored for the back step.
    EXPECT_TRUE(Rows(second).empty());
    EXPECT_EQ(GetEditorPositions().GetCount(), 0);

    // Back with an empty history only disables itself.
    Action("Search_BackStep_Action")->setEnabled(true);
    // A real back step lands on column 1, so a caret still at column 2 shows that nothing moved.
    w->Editor->SetCaretXY({2, 1});
    Action("Search_BackStep_Action")->trigger();
    EXPECT_FALSE(Action("Search_BackStep_Action")->isEnabled());
    EXPECT_EQ(w->Editor->CaretX(), 2);
}

TEST_F(FindInFiles, TheEditorWindowsFindDialogSearchesFilesToo) {
    Put("ed/a.st", "needle");
    TxSynEditForm* w = OpenText("e2.txt", "x\n");
    ASSERT_NE(w, nullptr);
    bool seen = false;
    windowstest::WhenModal([&](QWidget* modal) {
        auto* d = qobject_cast<TxFindDialog*>(modal);
        seen = d != nullptr;
        if (!d) {
            modal->hide();
            return;
        }
        // This dialog opens from the ordinary find action, so the test turns to the files page
        // itself; FindWithDialog would expect the first tab to be hidden.
        d->Pages->setCurrentIndex(1);
        Type(d->FifTextCB, "needle");
        d->FoldersRB->click();
        Type(d->DirCB, Path("ed"));
        d->OkBtn->click();
    });
    Action("Search_Find_Action")->trigger();
    ASSERT_TRUE(seen);
    // Heading, one hit and total; as the only hit, the file is also opened in an editor window.
    EXPECT_EQ(Rows(second).size(), 3u);
    EXPECT_NE(WindowOf(Path("ed/a.st")), nullptr);
}

} // namespace
