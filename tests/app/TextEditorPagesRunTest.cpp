// The text editors' display and colour options in the program's own main window, as a user reaches
// them: the open editor's local menu item Options... opens the display dialog of that editor, and
// View > Project Manager (Ctrl+Alt+F11), Environment > Text editor colors, the simple text's colour
// picked and the page left: the open editor shows its text in the new colour.
#include "app/KvProgramParts.h"
#include "editor/forms/TxSynEditForm.h"
#include "kvutils/controls/TKv16ColorSelector.h"
#include "options/KvTextEditorColors.h"
#include "options/windows/TKvIdeTextEdDisplayForm.h"
#include "options/windows/TKvIdeTextEditorColors.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/TApplication.h"
#include "platform/win/Registry.h"
#include "projects/KvProjectLifecycle.h"
#include "projects/PlcProjectFile.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "projects/windows/TSelectProjectDlg.h"
#include "shell/KvLanguageChoice.h"
#include "shell/windows/KvEnvironmentStartup.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TMainForm.h"
#include "support/OwnProcess.h"
#include "GroupRun.h"
#include "support/QtWindowsEnvironment.h"
#include "support/TempFolder.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Drives one user scenario through the real main window and checks it afterwards. The first test
// only hands this variable's name and the second test's full name to RunTestInOwnProcess; the
// second does the work when the variable is set. It writes a project group and a main file, runs
// the program with that group open, and lets a lambda operate the editor, the dialog and the
// colours page. The lambda stores what it sees in local variables, and the expectations compare
// them once the run has ended.
constexpr const char* kOwnProcess = "KORVEL_TEXT_EDITOR_PAGES_OWN_PROCESS";

// Searches every widget of the application, since the editor is not handed out by the call that
// opens it. The name must match character for character; with no such editor the result is null,
// which the test records as editorOpened false.
TxSynEditForm* EditorOf(const std::string& file) {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* editor = qobject_cast<TxSynEditForm*>(w); editor && editor->GetMyFileName() == file)
            return editor;
    return nullptr;
}

TEST(TextEditorPages, TheDialogAndTheColoursPageInTheMainWindow) {
    RunTestInOwnProcess(kOwnProcess, "TextEditorPagesRun.TheDialogAndTheColoursPageInTheMainWindow");
}

TEST(TextEditorPagesRun, TheDialogAndTheColoursPageInTheMainWindow) {
    // Without the variable the test skips itself, so a plain run of the whole test binary does not
    // start the main window among the other tests.
    if (!std::getenv(kOwnProcess))
        GTEST_SKIP() << "runs in a process of its own";
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    TempFolder folder("korvel-edpages-run");
    std::string group;
    // A fatal failure inside a helper only leaves the helper; the macro ends this test too, so the
    // run never starts with an empty group name.
    ASSERT_NO_FATAL_FAILURE(apptest::StoreLastGroup(folder.path(), group));
    const std::string mainFile = folder.file("Line1/Plc1/Plc1.kak");
    // The stream is a temporary that closes at the end of the statement, so the whole file is on
    // disk before the editor opens it.
    std::ofstream(mainFile, std::ios::binary)
        << "#program PLC1 , V1.0\r\n\r\nP 0\r\n        LD X1\r\nE 0\r\n";
    // The starting values here and below are ones the expectations reject, so a step that was
    // never reached shows up as a failure.
    bool editorOpened = false, dialogShown = false, pageShown = false;
    int dialogSheet = -1, tabBefore = -1, tabAfter = -1, globalTab = -1;
    TColor textColour = clNone;
    const std::vector<std::string> boxes = apptest::RunWithTheGroupOpen(group, [&](TMainForm& main) {
        main.Owners().editor->OpenFileInEditor(mainFile, 1);
        TxSynEditForm* editor = EditorOf(mainFile);
        editorOpened = editor != nullptr;
        if (editor) {
            // The editor's local menu: Options... opens the dialog on the assembler's sheet.
            tabBefore = editor->Editor->TabWidth();
            // Set up before the menu item is triggered, because trigger() does not get past a
            // modal dialog until something closes it.
            windowstest::WhenModal([&](QWidget* modal) {
                auto* dialog = modal->findChild<TKvIdeTextEdDisplayForm*>();
                if (!dialog)
                    return;
                dialogShown = true;
                dialogSheet = dialog->LangSpecificPC->currentIndex();
                QSpinBox* tab = dialog->Sheets[std::size_t(dialogSheet)].TabSizeE;
                tab->setFocus();
                // Selecting the old value makes the typed 6 replace it; otherwise the digit would
                // join the 8 already there.
                tab->selectAll();
                QTest::keyClicks(tab, "6");
                dialog->OkBtn->click();
            });
            editor->MenuItem("LM_Options")->trigger();
            tabAfter = editor->Editor->TabWidth();
            globalTab = KvTextEditorOptions::GlobalTabSizeASM;
            // The project manager's colours page.
            QApplication::setActiveWindow(&main);
            // Qt matches shortcuts against the active window, so the main window is made active
            // and focused after the dialog, before the key is sent to it.
            main.setFocus();
            QTest::keyClick(&main, Qt::Key_F11, Qt::ControlModifier | Qt::AltModifier);
            auto* prjMngr = dynamic_cast<TKvPrjMngrForm*>(IdeWindows().prjMngr);
            if (prjMngr && prjMngr->isVisible()) {
                prjMngr->ShowNode("RirAzoTxEdColors", false);
                if (auto* colors = prjMngr->findChild<TKvIdeTextEditorColors*>()) {
                    pageShown = colors->isVisible();
                    colors->RadioItems[KvTextEditorColors::SimpleText]->click();
                    TKv16ColorSelector* picker = colors->ForegColorSel;
                    // The box is found by its colour, not by a fixed position, so the order of the
                    // palette does not matter.
                    for (int i = 0; i < TKv16ColorSelector::kColorCount; ++i)
                        if (TKv16ColorSelector::kColors[i] == clTeal)
                            QTest::mouseClick(picker, Qt::LeftButton, {}, picker->BoxRect(i).center());
                }
                // Showing another page leaves the colours page. The editor's colour is read after
                // that switch, with no OK or Apply pressed in between.
                prjMngr->ShowNode("RirAzoTxEdDisplay", false);
                textColour = editor->Editor->FontColor();
            }
        }
    });
    EXPECT_TRUE(editorOpened);
    EXPECT_TRUE(dialogShown);
    EXPECT_EQ(dialogSheet, KvTextEditorOptions::CategoryASM);
    EXPECT_EQ(tabBefore, 8);
    EXPECT_EQ(tabAfter, 6) << "the dialog changes its editor";
    EXPECT_EQ(globalTab, 8) << "and, without \"Set to all\", nothing else";
    EXPECT_TRUE(pageShown);
    EXPECT_EQ(textColour, clTeal) << "the open editor shows the colour chosen on the page";
    EXPECT_EQ(boxes, std::vector<std::string>{}) << "nothing failed";
}

} // namespace
