// The transfers in the program's own main window, as a user reaches them: Tools ▸ Transfer manager...,
// Insert, the edit dialog filled and OK, Close; Tools ▸ Transfer list then holds the tool, and choosing
// it runs it with the open editor's file.
#include "app/KvProgramParts.h"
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
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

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
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" > '" << ran << "'\n";
    ::chmod(script.c_str(), 0755);
    std::vector<std::string> boxes;
    platform::SetMessageBoxResponder([&boxes](HWND, const std::string& text, const std::string&, UINT) {
        boxes.push_back(text);
        return IDOK;
    });

    KvEnvironmentRun run;
    run.arguments = {"korvel", "/NoSplashScreen"};
    bool managerEnabled = false, listEnabledBefore = true, listEnabledAfter = false;
    std::vector<std::string> captions;
    run.whenShown = [&](TMainForm& main) {
        QTimer::singleShot(200, &main, [&] {
            TMainFormCommands* commands = main.Commands();
            QAction* manager = commands ? commands->Action("Tools_TransferManager_Action") : nullptr;
            managerEnabled = manager && manager->isEnabled();
            listEnabledBefore = main.Tools_Transfers->menuAction()->isEnabled();
            if (managerEnabled) {
                windowstest::WhenModal([&](QWidget* modal) {
                    auto* dialog = qobject_cast<TxTransferMngrForm*>(modal);
                    if (!dialog)
                        return;
                    windowstest::WhenModal([&](QWidget* editModal) {
                        if (auto* edit = qobject_cast<TEditTransferForm*>(editModal)) {
                            QTest::keyClicks(edit->DescrEdit, "Echo the name|echo");
                            edit->ExeEdit->setFocus();
                            QTest::keyClicks(edit->ExeEdit, platform::ToQString(script));
                            edit->ParamsEdit->setFocus();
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
            Application()->Terminate();
        });
    };
    EXPECT_EQ(RunEnvironment(run, ProgramParts()), 0);
    platform::SetMessageBoxResponder({});
    EXPECT_TRUE(managerEnabled);
    EXPECT_FALSE(listEnabledBefore);
    EXPECT_TRUE(listEnabledAfter);
    EXPECT_EQ(captions, std::vector<std::string>{"Echo the name"});
    std::ifstream in(ran);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "called\n") << "no editor active: the name is empty";
    EXPECT_EQ(boxes, std::vector<std::string>{}) << "nothing failed";
}

} // namespace
