// The program's pages in the program's own main window, as a user reaches them: the last group opened
// at start-up, View > Project Manager (Ctrl+Alt+F11), Sw > Cpm, the first alarm changed, then
// Sw > Program: the main file carries the new "#useoption" line, and F9 builds it into the system block.
#include "app/KvProgramParts.h"
#include "compiler/Compiler380.h"
#include "compiler/adapter/XCompiler380.h"
#include "compiler/build/TCompilerForm.h"
#include "kvutils/KvMsgTable.h"
#include "options/windows/TKvCpmOptionsDlg.h"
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
#include "shell/windows/TMainFormCommands.h"
#include "support/OwnProcess.h"
#include "GroupRun.h"
#include "support/QtWindowsEnvironment.h"
#include "support/TempFolder.h"

#include <QAction>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Ties the two tests together: the ProgramPages test hands this variable and the other test's full
// name to RunTestInOwnProcess, and the ProgramPagesRun test skips itself while the variable is
// unset. The name is passed as plain text, so renaming the suite or the test means changing that
// string too.
constexpr const char* kOwnProcess = "KORVEL_PROGRAM_PAGES_OWN_PROCESS";

// Binary mode keeps the "\r\n" line ends as they stand on disk. A file that can't be opened gives
// an empty text, so the search for the option line fails in its expectation and not here.
std::string ReadFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ProgramPages, CpmPageInTheMainWindow) {
    RunTestInOwnProcess(kOwnProcess, "ProgramPagesRun.CpmPageInTheMainWindow");
}

TEST(ProgramPagesRun, CpmPageInTheMainWindow) {
    if (!std::getenv(kOwnProcess))
        GTEST_SKIP() << "runs in a process of its own";
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    TempFolder folder("korvel-pages-run");
    std::string group;
    ASSERT_NO_FATAL_FAILURE(apptest::StoreLastGroup(folder.path(), group));
    // Has to follow StoreLastGroup: an ofstream makes the file but not its folders, and this text
    // must be the one the run finds.
    const std::string mainFile = folder.file("Line1/Plc1/Plc1.kak");
    std::ofstream(mainFile, std::ios::binary)
        << "#program PLC1 , V1.0\r\n\r\nP 0\r\n        LD X1\r\nE 0\r\n";
    std::string cpmNode, programNode, afterCpm;
    int alarmInImage = -1;
    bool pageShown = false;
    // The steps note what they see in the locals above, and the expectations follow after the run.
    // A missing window leaves the starting values, such as -1 or false, and those fail the checks
    // without ending the run half way.
    const std::vector<std::string> boxes = apptest::RunWithTheGroupOpen(group, [&](TMainForm& main) {
        QApplication::setActiveWindow(&main);
        main.setFocus();
        QTest::keyClick(&main, Qt::Key_F11, Qt::ControlModifier | Qt::AltModifier);
        auto* prjMngr = dynamic_cast<TKvPrjMngrForm*>(IdeWindows().prjMngr);
        if (prjMngr && prjMngr->isVisible()) {
            prjMngr->ShowNode("PlcSwCpm", false);
            cpmNode = prjMngr->TheTree->currentItem()
                          ? platform::FromQString(prjMngr->TheTree->currentItem()->text(0))
                          : "";
            if (auto* cpm = prjMngr->findChild<TKvCpmOptionsDlg*>()) {
                pageShown = cpm->isVisible();
                cpm->FirstAlarmVal->setFocus();
                // Selecting the old value first makes the typed digits replace it; otherwise they
                // would be added to what is already there.
                cpm->FirstAlarmVal->selectAll();
                QTest::keyClicks(cpm->FirstAlarmVal, "200");
            }
            // No button is pressed to keep the new alarm. Moving from the Cpm node to this one is
            // the step that has to write it, as the main file is read directly afterwards.
            prjMngr->ShowNode("PlcSwProgram", false);
            programNode = prjMngr->TheTree->currentItem()
                              ? platform::FromQString(prjMngr->TheTree->currentItem()->text(0))
                              : "";
            afterCpm = ReadFile(mainFile);
            // F9 builds the program with the new option: the system block holds the first alarm.
            if (XCompiler380* compiler = GetXCompiler380())
                compiler->SetPathMacros(
                    ("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
            TCompilerForm* build = main.CompilerForm();
            // The timer is started before F9 because the build window waits for its button while
            // the key click is still being handled; the system block is read as soon as that click
            // returns.
            auto* close = new QTimer(build);
            close->setInterval(5);
            QObject::connect(close, &QTimer::timeout, build, [build, close] {
                if (build->isVisible() && build->ButtonModalResult() != mrNone) {
                    // Stopped before the click, so that events handled during the click can't
                    // bring a second one.
                    close->stop();
                    build->Button->click();
                }
            });
            close->start();
            QApplication::setActiveWindow(&main);
            main.setFocus();
            QTest::keyClick(&main, Qt::Key_F9);
            close->stop();
            if (TheCompiler380)
                alarmInImage = TheCompiler380->m_SystemBlock[15];
        }
    });
    EXPECT_EQ(cpmNode, "Cpm");
    EXPECT_TRUE(pageShown);
    EXPECT_EQ(programNode, "Program");
    EXPECT_NE(afterCpm.find("#useoption AlarmTime = 200"), std::string::npos) << afterCpm;
    // The typed 200 stands unchanged in the source line, while the built block holds a tenth of
    // it: 200 / 10 = 20.
    EXPECT_EQ(alarmInImage, 20);
    EXPECT_EQ(boxes, std::vector<std::string>{}) << "nothing failed";
}

} // namespace
