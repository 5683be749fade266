// The transfers in the program's own main window, as a user reaches them: Tools ▸ Transfer manager...,
// Insert, the edit dialog filled and OK, Close; Tools ▸ Transfer list then holds the tool, and choosing
// it runs it with the open editor's file.
#include "GroupRun.h"
#include "app/KvProgramParts.h"
#include "editor/forms/TxSynEditForm.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "kvutils/controls/TxListBox.h"
#include "shell/windows/TxMessagesForm.h"
#include "support/ScopedEnv.h"
#include "support/TransferRecords.h"
#include "options/TxTransferDoc.h"
#include "options/windows/TEditTransferForm.h"
#include "options/windows/TxTransferMngrForm.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/TApplication.h"
#include "shell/KvLanguageChoice.h"
#include "shell/windows/KvEnvironmentStartup.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"
#include "support/OwnProcess.h"
#include "support/QtWindowsEnvironment.h"
#include "support/TempFolder.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Takes external tools through the transfer dialogs and the Tools menu, then checks what running
// them produced. Each of the two scenarios is a pair: one test starts the other by name in a
// separate process, marked by this variable. The first scenario sets up its own environment run
// and adds a shell script that writes its arguments to a file. The second opens a project group
// and adds a helper tool that serves as program and as postprocessor. Both answer nested modal
// dialogs through handlers registered beforehand and compare the gathered values after the window
// has gone.
constexpr const char* kOwnProcess = "KORVEL_TRANSFERS_RUN_OWN_PROCESS";

TEST(Transfers, FromTheManagerToTheToolsMenuInTheMainWindow) {
    RunTestInOwnProcess(kOwnProcess, "TransfersRun.FromTheManagerToTheToolsMenuInTheMainWindow");
}

TEST(TransfersRun, FromTheManagerToTheToolsMenuInTheMainWindow) {
    if (!std::getenv(kOwnProcess))
        GTEST_SKIP() << "runs in a process of its own";
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    TempFolder folder("korvel-transfers-run");
    const std::string script = folder.file("tool.sh");
    const std::string ran = folder.file("ran.txt");
    // The script writes its arguments to ran.txt. The temporary stream closes with this statement,
    // which matters because Linux refuses to execute a file that is still open for writing.
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" > '" << ran << "'\n";
    ::chmod(script.c_str(), 0755);
    std::vector<std::string> boxes;
    // Every message box is answered with OK and its text kept, so an unexpected box cannot stall
    // the run and is reported by the last expectation instead.
    platform::SetMessageBoxResponder([&boxes](HWND, const std::string& text, const std::string&, UINT) {
        boxes.push_back(text);
        return IDOK;
    });

    KvEnvironmentRun run;
    run.arguments = {"korvel", "/NoSplashScreen"};
    // Each flag starts as the opposite of what is expected, hence listEnabledBefore is true: a
    // timer body that never ran would fail the checks.
    bool managerEnabled = false, listEnabledBefore = true, listEnabledAfter = false;
    std::vector<std::string> captions;
    run.whenShown = [&](TMainForm& main) {
        // The work is put off to the event loop, so it runs after whenShown has returned. With the
        // main window as context, the timer is dropped if that window is destroyed first.
        QTimer::singleShot(200, &main, [&] {
            TMainFormCommands* commands = main.Commands();
            // A missing action leaves managerEnabled false and the dialog part is passed over, so
            // the test fails by its expectation and does not crash.
            QAction* manager = commands ? commands->Action("Tools_TransferManager_Action") : nullptr;
            managerEnabled = manager && manager->isEnabled();
            listEnabledBefore = main.Tools_Transfers->menuAction()->isEnabled();
            if (managerEnabled) {
                windowstest::WhenModal([&](QWidget* modal) {
                    auto* dialog = qobject_cast<TxTransferMngrForm*>(modal);
                    if (!dialog)
                        return;
                    // The handler for the inner dialog is registered before Add is clicked, since
                    // that click opens the edit dialog and comes back only once it is closed. Then
                    // Close ends the manager, and the outer trigger() returns.
                    windowstest::WhenModal([&](QWidget* editModal) {
                        if (auto* edit = qobject_cast<TEditTransferForm*>(editModal)) {
                            // The menu shows only the part before the bar: "Echo the name|echo" is
                            // expected to give the caption "Echo the name".
                            QTest::keyClicks(edit->DescrEdit, "Echo the name|echo");
                            edit->ExeEdit->setFocus();
                            QTest::keyClicks(edit->ExeEdit, platform::ToQString(script));
                            edit->ParamsEdit->setFocus();
                            // $EDNAME stands for the open editor's file name. No editor is open in
                            // this scenario, so it becomes empty and the script prints just
                            // "called" and a line end.
                            QTest::keyClicks(edit->ParamsEdit, "called $EDNAME");
                            edit->OkButton->click();
                        }
                    });
                    dialog->AddButton->click();
                    dialog->CloseButton->click();
                });
                manager->trigger();
            }
            listEnabledAfter = main.Tools_Transfers->menuAction()->isEnabled();
            for (QAction* item : main.Tools_Transfers->actions())
                captions.push_back(platform::FromQString(item->text()));
            if (!main.Tools_Transfers->actions().isEmpty())
                main.Tools_Transfers->actions()[0]->trigger();
            // Ends the program's event loop, which lets RunEnvironment return so that the
            // expectations can run.
            Application()->Terminate();
        });
    };
    EXPECT_EQ(RunEnvironment(run, ProgramParts()), 0);
    // The responder holds a reference to the local boxes, so it is removed before this function
    // returns.
    platform::SetMessageBoxResponder({});
    EXPECT_TRUE(managerEnabled);
    EXPECT_FALSE(listEnabledBefore);
    EXPECT_TRUE(listEnabledAfter);
    EXPECT_EQ(captions, std::vector<std::string>{"Echo the name"});
    // If the script never ran, there is no file to open, the text stays empty and the comparison
    // below fails.
    std::ifstream in(ran);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "called\n") << "no editor active: the name is empty";
    EXPECT_EQ(boxes, std::vector<std::string>{}) << "nothing failed";
}

TEST(Transfers, APostprocessorsRecordsLandInTheSecondMessagesWindowAndOpenTheirLine) {
    RunTestInOwnProcess(kOwnProcess, "TransfersRun.APostprocessorsRecordsLandInTheSecondMessagesWindowAndOpenTheirLine");
}

// Turns each byte into two lower-case hex digits, high half first: "Y1" becomes "5931". The result
// has no spaces, quotes or line ends, so it can be typed into a one-line field as a single
// argument. Reading the bytes as unsigned keeps values from 0x80 up from giving a negative index
// into digits.
std::string HexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// The test tool as program and postprocessor, set on the edit dialog's pages: the program writes a file
// record and a message record, the postprocessor copies them; the message lands in the second messages
// window, and a double click there puts the project's open editor at the message's line.
TEST(TransfersRun, APostprocessorsRecordsLandInTheSecondMessagesWindowAndOpenTheirLine) {
    if (!std::getenv(kOwnProcess))
        GTEST_SKIP() << "runs in a process of its own";
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    TempFolder folder("korvel-transfers-post");
    std::string group;
    ASSERT_NO_FATAL_FAILURE(apptest::StoreLastGroup(folder.path(), group));
    const std::string mainFile = folder.file("Line1/Plc1/Plc1.kak");
    std::ofstream(mainFile, std::ios::binary)
        << "#program PLC1 , V1.0\r\n\r\nP 0\r\n        LD X1\r\n        WR Y1\r\nE 0\r\n";
    // Set before the transfer is run, because a child process takes its environment over when it
    // starts.
    ScopedEnv post("KORVEL_TRANSFER_POST", "copy");
    // The 5 is a line of the file written above, counted from 1: the header, an empty line, P 0,
    // LD X1, then WR Y1. It comes back in the text "Plc1.kak (5)" and as the caret line after the
    // double click.
    const std::string records =
        transfertest::FileRecord(mainFile) + transfertest::MessageRecord(5, 9, "", "Y1 is written twice");
    std::vector<std::string> shown;
    bool secondCurrent = false;
    int lineBefore = -1, lineAfter = -1;
    const std::vector<std::string> boxes = apptest::RunWithTheGroupOpen(group, [&](TMainForm& main) {
        main.Owners().editor->OpenFileInEditor(mainFile, 1);
        TxSynEditForm* editor = nullptr;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* form = qobject_cast<TxSynEditForm*>(w); form && form->GetMyFileName() == mainFile)
                editor = form;
        // The return leaves only the lambda: the failure is recorded, the program still closes
        // down in order, and the expectations below are still evaluated.
        if (!editor) {
            ADD_FAILURE() << "the main file did not open";
            return;
        }
        lineBefore = editor->Editor->CaretY();
        windowstest::WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<TxTransferMngrForm*>(modal);
            if (!dialog)
                return;
            windowstest::WhenModal([&](QWidget* editModal) {
                auto* edit = qobject_cast<TEditTransferForm*>(editModal);
                if (!edit)
                    return;
                QTest::keyClicks(edit->DescrEdit, "Lint");
                edit->ExeEdit->setFocus();
                QTest::keyClicks(edit->ExeEdit, KORVEL_TRANSFER_HELPER);
                edit->ParamsEdit->setFocus();
                QTest::keyClicks(edit->ParamsEdit, platform::ToQString("hex " + HexOf(records)));
                // The postprocessor's field is on the second page, which has to be shown first,
                // since a field on a hidden page cannot hold the focus.
                edit->PageControl->setCurrentIndex(1);
                edit->PostprocessEdit->setFocus();
                QTest::keyClicks(edit->PostprocessEdit, KORVEL_TRANSFER_HELPER);
                edit->OkButton->click();
            });
            dialog->AddButton->click();
            dialog->CloseButton->click();
        });
        main.Commands()->Action("Tools_TransferManager_Action")->trigger();
        if (main.Tools_Transfers->actions().isEmpty()) {
            ADD_FAILURE() << "the transfer is not listed";
            return;
        }
        main.Tools_Transfers->actions()[0]->trigger();
        TxMessagesForm* second = TxMessagesForm::Second();
        if (!second) {
            ADD_FAILURE() << "no second messages window";
            return;
        }
        // Lets pending show and layout events through before visibility and item positions are
        // read.
        QApplication::processEvents();
        secondCurrent = TxMessagesForm::Current() == second && second->isVisible();
        TxListBox* list = second->ListBox();
        // All rows are gathered, so the comparison also fails on an extra or repeated message.
        for (int i = 0; i < list->count(); ++i)
            shown.push_back(platform::FromQString(list->item(i)->text()));
        // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to
        // the list. The count is checked first because an empty list has no item 0.
        if (list->count() > 0)
            windowstest::DoubleClick(list->viewport(), list->visualItemRect(list->item(0)).center());
        lineAfter = editor->Editor->CaretY();
    });
    EXPECT_EQ(shown, std::vector<std::string>{"Plc1.kak (5): Y1 is written twice"});
    EXPECT_TRUE(secondCurrent);
    EXPECT_EQ(lineBefore, 1);
    EXPECT_EQ(lineAfter, 5);
    EXPECT_EQ(boxes, std::vector<std::string>{}) << "nothing failed";
}

} // namespace
