// The relay view in the program's own main window, as a user reaches it: a source opened, Alt+F5 shows
// its relay pane, the pane's local menu switches debug mode on, and Environment > the relay display
// page in the project manager changes the pane's font; Ctrl+Alt+E shows the IEC part list.
#include "app/KvProgramParts.h"
#include "editor/forms/TxSynEditForm.h"
#include "kvutils/KvMsgTable.h"
#include "ladder/relay/KvRelayViewerOptions.h"
#include "ladder/windows/TKvIdeRelayDisplayForm.h"
#include "ladder/windows/TKvLadderEditor.h"
#include "ladder/windows/TKvLadderIEC_PartsFrame.h"
#include "ladder/windows/TKvRelayViewer.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/TApplication.h"
#include "platform/win/Registry.h"
#include "projects/KvProject.h"
#include "projects/KvProjectLifecycle.h"
#include "projects/PlcProjectFile.h"
#include "projects/windows/TSelectProjectDlg.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "shell/windows/IKvMainFormOwners.h"
#include "shell/KvLanguageChoice.h"
#include "shell/windows/KvEnvironmentStartup.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TMainForm.h"
#include "support/OwnProcess.h"
#include "support/QtWindowsEnvironment.h"
#include "support/TempFolder.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Set for the child run that does the real work. RelayView starts RelayViewRun under this
// variable, and RelayViewRun skips itself without it, so an ordinary run of the whole suite
// doesn't start the environment in the shared process.
constexpr const char* kOwnProcess = "KORVEL_RELAY_VIEW_OWN_PROCESS";

// Goes through the application's widgets, hidden ones included, and compares the file name as
// plain text. The path must therefore be spelled as it was when the file was opened. Without a
// match the result is null, which both callers test.
TxSynEditForm* EditorWindowOf(const std::string& file) {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* form = qobject_cast<TxSynEditForm*>(w); form && form->GetMyFileName() == file)
            return form;
    return nullptr;
}

TEST(RelayView, InTheMainWindow) { RunTestInOwnProcess(kOwnProcess, "RelayViewRun.InTheMainWindow"); }

TEST(RelayViewRun, InTheMainWindow) {
    if (!std::getenv(kOwnProcess))
        GTEST_SKIP() << "runs in a process of its own";
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    // The last group opened comes back at the start: a controller project is current.
    TempFolder folder("korvel-relay-run");
    const std::string group = folder.file("Line1.kpr");
    // The star marks the project that becomes current, the "Plc1" at the end of the window title
    // awaited below. The entry says Plc1/Plc1.plc, while the files themselves go under Line1, the
    // folder named after the group file.
    std::ofstream(group, std::ios::binary) << "[ProjectGroup]\r\n*Plc1/Plc1.plc\r\n";
    // Comes before the project's files are written, since neither a missing folder nor a failed
    // ofstream would be reported at the write of Plc1.kak.
    fs::create_directories(folder.file("Line1/Plc1"));
    ASSERT_TRUE(WriteGroupOptionsFile(0, group));
    ASSERT_TRUE(WritePlcFileHeader(0, folder.file("Line1/Plc1/Plc1.plc")));
    std::ofstream(folder.file("Line1/Plc1/Plc1.kak"), std::ios::binary) << "#program PLC1 , V1.0\r\n\r\nP 0\r\n        LD X1\r\nE 0\r\n";
    {
        // The braces end the registry object's life before the environment starts and looks for
        // the last group.
        platform::Registry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(KvProjectLifecycle::kRegistryKey, true));
        registry.WriteString(KvProjectLifecycle::kLastGroupValue, group);
    }
    // Set before the run because the start-up dialog is modal: the run would wait in it for a
    // click. A modal window of another type is left alone.
    windowstest::WhenModal([](QWidget* modal) {
        if (auto* dialog = qobject_cast<TSelectProjectDlg*>(modal))
            dialog->OkBtn->click();
    });
    const std::string source = folder.file("Line1/Plc1/pumps.kor");
    std::ofstream(source, std::ios::binary) << "#program PUMPS\nP 0\nLD X0.0\nWR Y0.0\nE\n";
    std::vector<std::string> boxes;
    // Answers each box with OK in place of a user and keeps its text, so an unexpected message
    // can't block the run and is printed by the last expectation.
    platform::SetMessageBoxResponder([&boxes](HWND, const std::string& text, const std::string&, UINT) {
        boxes.push_back(text);
        return IDOK;
    });
    KvEnvironmentRun run;
    // "/UseTestSymbMngr" is needed for the last step: the command that shows the IEC part list is
    // a developer command that this switch brings up.
    run.arguments = {"korvel", "/NoSplashScreen", "/UseTestSymbMngr", "/EnableKas"};
    bool made = false, debug = false, paneShown = false, partListShown = false, ladderShown = false;
    std::string interfaceText;
    const std::string ladderSource = folder.file("Line1/Plc1/motor.ld");
    std::ofstream(ladderSource, std::ios::binary)
        << "FUNCTION_BLOCK MOTOR\r\nVAR_INPUT start : BOOL; END_VAR\r\n(*\r\nc\r\n*)\r\n\r\n\r\n"
           "{NETWORK:1}\r\n(* n *)\r\nLD_BOOL start\r\nST run\r\n{/NETWORK}\r\n";
    int fontBefore = 0, fontAfter = 0;
    std::string pageNode;
    run.whenShown = [&](TMainForm& main) {
        auto* poll = new QTimer(&main);
        const std::string opened = "Korvel - " + group + ": Plc1";
        // poll, opened and left are copies because whenShown has returned before the first tick;
        // the results are references to the test's locals, which outlive the run. With 400 ticks
        // of 50 ms the wait for the title ends after about 20 seconds, and the steps then go on
        // anyway, so that the run still reaches Terminate.
        QObject::connect(poll, &QTimer::timeout, [&, poll, opened, left = 400]() mutable {
            if (platform::FromQString(main.windowTitle()) != opened && --left > 0)
                return;
            // Must come before the steps below: they process events themselves, and a timer still
            // running would enter this handler again.
            poll->stop();
            if (IKvEditorOwner* editors = main.Owners().editor)
                editors->OpenFileInEditor(source, 1);
            QApplication::processEvents();
            if (TxSynEditForm* window = EditorWindowOf(source)) {
                QApplication::setActiveWindow(&main);
                window->Editor->setFocus();
                QTest::keyClick(window->Editor, Qt::Key_F5, Qt::AltModifier);
                QApplication::processEvents();
                made = dynamic_cast<TKvRelayViewer*>(window->RelayView.get()) != nullptr;
                paneShown = window->GraphicEditor->isVisible();
                // Debug is asked only of a view that was really made, and the font size is noted
                // before the page changes it. If no relay viewer came up, both keep their starting
                // values.
                if (made) {
                    window->MenuItem("LM_Relay_Debug")->trigger();
                    debug = window->RelayView->Debug();
                    fontBefore = window->GraphicEditor->FontSize();
                }
                // Environment > the relay display page: a larger size, left with the store button.
                QTest::keyClick(&main, Qt::Key_F11, Qt::ControlModifier | Qt::AltModifier);
                auto* prjMngr = dynamic_cast<TKvPrjMngrForm*>(IdeWindows().prjMngr);
                auto* page = prjMngr ? prjMngr->findChild<TKvIdeRelayDisplayForm*>() : nullptr;
                if (page) {
                    prjMngr->ShowNode("RirAzoRelayDisplay", false);
                    pageNode = prjMngr->TheTree->currentItem() ? prjMngr->TheTree->currentItem()->text(0).toStdString() : "";
                    // Looks for a size four above the present one: with 10 in the pane it searches
                    // for "14". If the list has no such entry its last one is taken, which must
                    // still be larger than the old size for the check to hold.
                    const int at = page->FontSizeCB->findText(QString::number(fontBefore + 4));
                    page->FontSizeCB->setCurrentIndex(at >= 0 ? at : page->FontSizeCB->count() - 1);
                    // Choosing the first top-level node leaves the page. The pane's size is read
                    // at once, so leaving alone has to carry the new size over; no button is
                    // clicked.
                    prjMngr->TheTree->setCurrentItem(prjMngr->TheTree->topLevelItem(0));
                    fontAfter = window->GraphicEditor->FontSize();
                }
                window->MenuItem("LM_Relay_Debug")->trigger();
            }
            // The project made an IEC project by its configuration: a ".ld" source opens in its diagram
            // over the interface editor.
            GetCurrentProject().Insert(KvPrjObject(folder.file("Line1/Plc1/conf.qcf").c_str(), false, false));
            if (IKvEditorOwner* editors = main.Owners().editor)
                editors->OpenFileInEditor(ladderSource, 1);
            QApplication::processEvents();
            if (TxSynEditForm* lw = EditorWindowOf(ladderSource)) {
                // Three signs are needed together: the view is a ladder editor, the interface
                // editor is visible, and the diagram has more than three lines, so an empty
                // diagram doesn't pass.
                ladderShown = dynamic_cast<TKvLadderEditor*>(lw->LadderView.get()) != nullptr &&
                              lw->GraphicsInterfaceEditor->isVisible() && lw->GraphicEditor->Lines().Count() > 3;
                // Read before the graphic view is switched off on the next line.
                interfaceText = lw->GraphicsInterfaceEditor->Text();
                lw->SetGraphicView(false);
            }
            // Tools > Show IEC Part list (a developer's start): the part list window comes up.
            QApplication::setActiveWindow(&main);
            QTest::keyClick(&main, Qt::Key_E, Qt::ControlModifier | Qt::AltModifier);
            QApplication::processEvents();
            if (auto* parts = dynamic_cast<TKvLadderIEC_PartsFrame*>(IdeWindows().iecParts))
                partListShown = parts->isVisible() && parts->windowTitle() == "IEC Part list";
            // Ends the loop that RunEnvironment is in. The steps above use plain conditions and no
            // fatal assertions, because an early return from this handler would leave the run
            // without an end.
            Application()->Terminate();
        });
        poll->start(50);
    };
    EXPECT_EQ(RunEnvironment(run, ProgramParts()), 0);
    // Drops the responder, which holds a reference to the local list of boxes.
    platform::SetMessageBoxResponder({});
    EXPECT_TRUE(made) << "Alt+F5 made the relay view";
    EXPECT_TRUE(paneShown);
    EXPECT_TRUE(debug) << "the local menu's Debug item";
    EXPECT_EQ(pageNode, "Source code displayed by LD viewer");
    EXPECT_GT(fontAfter, fontBefore) << "the page's size reached the pane";
    EXPECT_TRUE(partListShown) << "Ctrl+Alt+E";
    EXPECT_TRUE(ladderShown) << "the ladder view of the .ld source";
    // rfind with start position 0 can match only at the beginning, so this is a test for a prefix:
    // the interface text must open with the block's heading.
    EXPECT_EQ(interfaceText.rfind("FUNCTION_BLOCK MOTOR", 0), 0u) << interfaceText;
    EXPECT_EQ(boxes, std::vector<std::string>{}) << "nothing failed";
}

} // namespace
