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

constexpr const char* kOwnProcess = "KORVEL_PROGRAM_PAGES_OWN_PROCESS";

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
    const std::string group = folder.file("Line1.kpr");
    std::ofstream(group, std::ios::binary) << "[ProjectGroup]\r\n*Plc1/Plc1.plc\r\n";
    fs::create_directories(folder.file("Line1/Plc1"));
    ASSERT_TRUE(WriteGroupOptionsFile(0, group));
    ASSERT_TRUE(WritePlcFileHeader(0, folder.file("Line1/Plc1/Plc1.plc")));
    const std::string mainFile = folder.file("Line1/Plc1/Plc1.kak");
    std::ofstream(mainFile, std::ios::binary) << "#program PLC1 , V1.0\r\n\r\nP 0\r\n        LD X1\r\nE 0\r\n";
    {
        platform::Registry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(KvProjectLifecycle::kRegistryKey, true));
        registry.WriteString(KvProjectLifecycle::kLastGroupValue, group);
    }
    std::vector<std::string> boxes;
    platform::SetMessageBoxResponder([&boxes](HWND, const std::string& text, const std::string&, UINT) {
        boxes.push_back(text);
        return IDOK;
    });
    windowstest::WhenModal([](QWidget* modal) {
        if (auto* dialog = qobject_cast<TSelectProjectDlg*>(modal))
            dialog->OkBtn->click();
    });
    KvEnvironmentRun run;
    run.arguments = {"korvel", "/NoSplashScreen"};
    const std::string opened = "Korvel - " + group + ": Plc1";
    std::string cpmNode, programNode, afterCpm, caption;
    int alarmInImage = -1;
    bool pageShown = false;
    run.whenShown = [&](TMainForm& main) {
        auto* poll = new QTimer(&main);
        int left = 400;
        QObject::connect(poll, &QTimer::timeout, [&, poll, left]() mutable {
            caption = platform::FromQString(main.windowTitle());
            if (caption != opened && --left > 0)
                return;
            poll->stop();
            QApplication::setActiveWindow(&main);
            main.setFocus();
            QTest::keyClick(&main, Qt::Key_F11, Qt::ControlModifier | Qt::AltModifier);
            auto* prjMngr = dynamic_cast<TKvPrjMngrForm*>(IdeWindows().prjMngr);
            if (prjMngr && prjMngr->isVisible()) {
                prjMngr->ShowNode("PlcSwCpm", false);
                cpmNode = prjMngr->TheTree->currentItem() ? platform::FromQString(prjMngr->TheTree->currentItem()->text(0)) : "";
                if (auto* cpm = prjMngr->findChild<TKvCpmOptionsDlg*>()) {
                    pageShown = cpm->isVisible();
                    cpm->FirstAlarmVal->setFocus();
                    cpm->FirstAlarmVal->selectAll();
                    QTest::keyClicks(cpm->FirstAlarmVal, "200");
                }
                prjMngr->ShowNode("PlcSwProgram", false);
                programNode = prjMngr->TheTree->currentItem() ? platform::FromQString(prjMngr->TheTree->currentItem()->text(0)) : "";
                afterCpm = ReadFile(mainFile);
                // F9 builds the program with the new option: the system block holds the first alarm.
                if (XCompiler380* compiler = GetXCompiler380())
                    compiler->SetPathMacros(("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
                TCompilerForm* build = main.CompilerForm();
                auto* close = new QTimer(build);
                close->setInterval(5);
                QObject::connect(close, &QTimer::timeout, build, [build, close] {
                    if (build->isVisible() && build->ButtonModalResult() != mrNone) {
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
            Application()->Terminate();
        });
        poll->start(50);
    };
    EXPECT_EQ(RunEnvironment(run, ProgramParts()), 0);
    platform::SetMessageBoxResponder({});
    EXPECT_EQ(caption, opened);
    EXPECT_EQ(cpmNode, "Cpm");
    EXPECT_TRUE(pageShown);
    EXPECT_EQ(programNode, "Program");
    EXPECT_NE(afterCpm.find("#useoption AlarmTime = 200"), std::string::npos) << afterCpm;
    EXPECT_EQ(alarmInImage, 20);
    EXPECT_EQ(boxes, std::vector<std::string>{}) << "nothing failed";
}

} // namespace
