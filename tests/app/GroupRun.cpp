/*
 * Runs the environment inside the test process on a project group and hands its main window to the
 * caller's action once the group's project is open. The group reaches start-up through the
 * registry, so it has to be stored before the run; a modal hook then presses OK on the offer, and
 * a timer watches the window title. The path stored and the path given to the run must be the same
 * text, because the title is compared with it.
 */
#include "GroupRun.h"

#include "app/KvProgramParts.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/TApplication.h"
#include "platform/win/Registry.h"
#include "projects/KvProjectLifecycle.h"
#include "projects/PlcProjectFile.h"
#include "projects/windows/TSelectProjectDlg.h"
#include "shell/windows/KvEnvironmentStartup.h"
#include "shell/windows/TMainForm.h"
#include "support/QtWindowsEnvironment.h"

#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace apptest {

void StoreAsLastGroup(const std::string& group) {
    platform::Registry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(KvProjectLifecycle::kRegistryKey, true));
    registry.WriteString(KvProjectLifecycle::kLastGroupValue, group);
}

// The path comes back through group because gtest's ASSERT macros need a function that returns
// void.
void StoreLastGroup(const std::string& folder, std::string& group) {
    group = folder + "/Line1.kpr";
    std::ofstream(group, std::ios::binary) << "[ProjectGroup]\r\n*Plc1/Plc1.plc\r\n";
    std::filesystem::create_directories(folder + "/Line1/Plc1");
    ASSERT_TRUE(WriteGroupOptionsFile(0, group));
    ASSERT_TRUE(WritePlcFileHeader(0, folder + "/Line1/Plc1/Plc1.plc"));
    ASSERT_NO_FATAL_FAILURE(StoreAsLastGroup(group));
}

std::vector<std::string> RunWithTheGroupOpen(const std::string& group, std::function<void(TMainForm&)> act) {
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
    run.whenShown = [&](TMainForm& main) {
        auto* poll = new QTimer(&main);
        int left = 400;
        // left is copied into the closure, as the local is gone when the timer ticks. 400 ticks of
        // 50 ms give about 20 s; only running out brings it to 0.
        QObject::connect(poll, &QTimer::timeout, [&, poll, left]() mutable {
            if (platform::FromQString(main.windowTitle()) != opened && --left > 0)
                return;
            poll->stop();
            if (left > 0)
                act(main);
            else
                ADD_FAILURE() << "the group did not open";
            Application()->Terminate();
        });
        poll->start(50);
    };
    EXPECT_EQ(RunEnvironment(run, ProgramParts()), 0);
    // The responder refers to the local boxes, so it must go before the return.
    platform::SetMessageBoxResponder({});
    return boxes;
}

} // namespace apptest
