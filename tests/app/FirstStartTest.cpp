// A newcomer's first starts as the program runs them, in a process of their own with only the
// QApplication made, as main() makes it: the start-up's boxes are real windows a user answers, a second
// start asks, and a client's hidden environment outlives the windows it shows.
#include "app/KvProgramParts.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "projects/KvProjectLifecycle.h"
#include "operations/windows/TKvPlcRestartTypeDlg.h"
#include "kvutils/KvPathMacros.h"
#include "kvutils/KvUserFolders.h"
#include "options/windows/TKvCustomizeProjectForm.h"
#include "options/windows/TKvProgramModulesInfoForm.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TMainFormCommands.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/TApplication.h"
#include "platform/win/Process.h"
#include "platform/win/Registry.h"
#include "projects/KvPlcProjectFiles.h"
#include "projects/PlcProjectFile.h"
#include "shell/KvLanguageChoice.h"
#include "shell/KvSingleInstance.h"
#include "shell/KvStartSwitches.h"
#include "shell/windows/KvEnvironmentStartup.h"
#include "shell/windows/TMainForm.h"
#include "support/QtTestApplication.h"
#include "support/OwnProcess.h"
#include "support/ScopedEnv.h"
#include "support/ServerPrograms.h"
#include "support/TempFolder.h"

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kOwnProcess = "KORVEL_FIRST_START_OWN_PROCESS";

// Each run changes the process for good (COM, the message table, the instance's unit): it runs in a
// copy of this program, whose own registry folder is made before its main.
void RunInOwnProcess(const std::string& test) { RunTestInOwnProcess(kOwnProcess, "FirstStartRun." + test); }

#define SKIP_OUTSIDE_OWN_PROCESS()                                                                            \
    if (!std::getenv(kOwnProcess))                                                                          \
    GTEST_SKIP() << "runs in a process of its own"

struct SeenBox {
    std::string caption, text;
};

// Answers the message boxes shown on the screen as a user would: reads them and clicks the button.
class BoxClicker {
public:
    explicit BoxClicker(QMessageBox::StandardButton answer) : answer_(answer) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == last_)
                return;
            last_ = box;
            seen.push_back({platform::FromQString(box->windowTitle()), platform::FromQString(box->text())});
            if (QAbstractButton* button = box->button(answer_))
                button->click();
            else
                box->reject();
        });
        timer_.start();
    }
    std::vector<SeenBox> seen;

private:
    QMessageBox::StandardButton answer_;
    QTimer timer_;
    QPointer<QMessageBox> last_;
};

// One script client, as a script line runs it: korvelctl with the command; its exit code (-1 when it
// did not end) and its output.
std::pair<int, std::string> ScriptClient(const std::vector<std::string>& command) {
    platform::ProcessOptions script;
    script.argv = {KORVELCTL_PROGRAM, "Pavlit.KorvelAutomation"};
    script.argv.insert(script.argv.end(), command.begin(), command.end());
    script.pipeStdout = true;
    script.mergeStderr = true;
    auto child = platform::ChildProcess::Start(script);
    std::pair<int, std::string> answer{-1, {}};
    if (!child)
        return answer;
    answer.second = child->ReadAllOutput();
    if (child->Wait(120000))
        answer.first = static_cast<int>(child->ExitCode());
    return answer;
}

// A group "Line.kpr" in the folder with one new controller project, Plc1, as New group and New
// project make it.
void WriteScriptGroup(const TempFolder& folder, std::string& group) {
    group = folder.file("Line.kpr");
    std::ofstream(group, std::ios::binary) << "[ProjectGroup]\r\n*Plc1/Plc1.plc\r\n";
    fs::create_directories(folder.file("Line/Plc1"));
    ASSERT_TRUE(WriteGroupOptionsFile(0, group));
    ASSERT_TRUE(CreatePlcProjectFiles(0, folder.file("Line/Plc1/Plc1.plc")));
}

std::optional<int> StoredLanguage() {
    platform::Registry registry(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKeyReadOnly(kLanguageKey) || !registry.ValueExists("Language"))
        return std::nullopt;
    return registry.ReadInteger("Language");
}

KvEnvironmentRun ShownAndEnded(bool& shown) {
    KvEnvironmentRun run;
    run.arguments = {"korvel", "/NoSplashScreen"};
    run.whenShown = [&shown](TMainForm&) {
        shown = true;
        Application()->Terminate();
    };
    return run;
}

TEST(FirstStart, TheLanguageBoxIsAWindowAndEnglishIsKeptInALocaleWithoutLanguage) {
    RunInOwnProcess("LanguageBox");
}
TEST(FirstStart, ASecondStartAsksAndAbortEndsIt) { RunInOwnProcess("SecondStartAbort"); }
TEST(FirstStart, ASecondStartAsksAndIgnoreStartsIt) { RunInOwnProcess("SecondStartIgnore"); }
TEST(FirstStart, AClientsHiddenEnvironmentOutlivesTheWindowsItShows) { RunInOwnProcess("HiddenOutlivesWindows"); }
TEST(FirstStart, AScriptCompilesTwiceReadsAndQuits) { RunInOwnProcess("ScriptCompilesTwice"); }
TEST(FirstStart, AScriptSendsAndRunsTheProgramOnTheSimulatedController) { RunInOwnProcess("ScriptSendsAndRuns"); }
TEST(FirstStart, TheModulesListAndANewProjectsFolderInTheRealProgram) { RunInOwnProcess("ModulesAndFoldersPages"); }
TEST(FirstStart, AScriptDrivesAUserStartedWindow) { RunInOwnProcess("ScriptDrivesAUserStartedWindow"); }
TEST(FirstStart, ExitAsksOnceToSaveAChangedFile) { RunInOwnProcess("ExitAsksOnce"); }

TEST(FirstStartRun, LanguageBox) {
    SKIP_OUTSIDE_OWN_PROCESS();
    ScopedEnv all("LC_ALL", "C");
    ScopedEnv lang("LANG", "C");
    ASSERT_FALSE(StoredLanguage());
    BoxClicker user(QMessageBox::Ok);
    bool shown = false;
    EXPECT_EQ(RunEnvironment(ShownAndEnded(shown), ProgramParts()), 0);
    EXPECT_TRUE(shown);
    ASSERT_EQ(user.seen.size(), 1u);
    EXPECT_EQ(user.seen[0].caption, "Korvel");
    EXPECT_EQ(user.seen[0].text, "Auto assign language code succeeded, language ID is 0x0409.");
    // Kept, so the next start asks nothing and the English help set is the one chosen.
    EXPECT_EQ(StoredLanguage(), 1033);
}

// Another instance holds its unit: the box asks, as a real window.
void SecondStart(QMessageBox::StandardButton answer, bool startsAfterwards) {
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    HANDLE other = OpenInstanceSemaphore();
    ASSERT_FALSE(CheckSingleInstance(other).Ends());
    BoxClicker user(answer);
    bool shown = false;
    EXPECT_EQ(RunEnvironment(ShownAndEnded(shown), ProgramParts()), 0);
    ASSERT_EQ(user.seen.size(), 1u);
    EXPECT_EQ(user.seen[0].caption, "Korvel");
    EXPECT_EQ(user.seen[0].text.rfind("Korvel program is already running!", 0), 0u) << user.seen[0].text;
    EXPECT_EQ(shown, startsAfterwards);
}

TEST(FirstStartRun, SecondStartAbort) {
    SKIP_OUTSIDE_OWN_PROCESS();
    SecondStart(QMessageBox::Abort, false);
}

TEST(FirstStartRun, SecondStartIgnore) {
    SKIP_OUTSIDE_OWN_PROCESS();
    SecondStart(QMessageBox::Ignore, true);
}

// Started by a client: the build window a compile shows is the only window shown; its close leaves the
// run going until the client's Quit (here the end of the test's wait).
TEST(FirstStartRun, HiddenOutlivesWindows) {
    SKIP_OUTSIDE_OWN_PROCESS();
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    KvEnvironmentRun run;
    run.arguments = {"korvel", "-Embedding", "-NoSplashScreen"};
    bool wentOn = false, hidden = false;
    run.whenShown = [&](TMainForm& main) {
        hidden = !main.isVisible();
        auto* window = new QDialog(&main);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        QTimer::singleShot(50, window, [window] { window->close(); });
        QTimer::singleShot(600, &main, [&] {
            wentOn = true;
            SetStartedByComCount(0);
            Application()->Terminate();
        });
    };
    EXPECT_EQ(RunEnvironment(run, ProgramParts()), 0);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(wentOn) << "the run ended with the last window shown";
}


// The environment's pages in the real program: Tools, Program modules list opens the project manager at
// "Plug-ins"; a new projects folder set on "Folders setting", made at the user's Yes and applied, is where
// the environment now looks for groups.
TEST(FirstStartRun, ModulesAndFoldersPages) {
    SKIP_OUTSIDE_OWN_PROCESS();
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    const TempFolder folder;
    const std::string groups = folder.path() + "/Groups";
    BoxClicker user(QMessageBox::Yes);
    KvEnvironmentRun run;
    run.arguments = {"korvel", "-NoSplashScreen"};
    bool enabled = false;
    std::string shownNode, listed, storedAtOnce;
    run.whenShown = [&](TMainForm& main) {
        QAction* command = main.Commands()->Action("Tools_ProgModulesInfo_Action");
        main.Commands()->UpdateCommandTargets();
        enabled = command->isEnabled();
        command->trigger();
        auto* manager = dynamic_cast<TKvPrjMngrForm*>(IdeWindows().prjMngr);
        ASSERT_NE(manager, nullptr);
        if (QTreeWidgetItem* item = manager->TheTree->currentItem())
            shownNode = item->text(0).toStdString();
        if (auto* modules = manager->findChild<TKvProgramModulesInfoForm*>())
            listed = ModuleListClipboardText(modules->Modules());
        manager->ShowNode("PlcCommonPrjFolders", false);
        // The user types once the page is there.
        QTimer::singleShot(200, manager, [&, manager] {
            if (auto* folders = manager->findChild<TKvCustomizeProjectForm*>()) {
                folders->ProjectsE->setText(QString::fromStdString(groups));
                manager->ApplyBtn->click();
                storedAtOnce = GetUserProjectsDir();
            }
            Application()->Terminate();
        });
    };
    EXPECT_EQ(RunEnvironment(run, ProgramParts()), 0);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(shownNode, "Plug-ins");
    EXPECT_NE(listed.find("libkorvel_"), std::string::npos);
    ASSERT_EQ(user.seen.size(), 1u);
    EXPECT_EQ(user.seen[0].text, "Folder '" + groups + "'does not exist.\nCreate it?");
    EXPECT_TRUE(fs::is_directory(groups));
    EXPECT_EQ(storedAtOnce, groups);
    EXPECT_EQ(GetUserProjectsDir(), groups);
}

// The script of both runs: open the group, compile twice, read the group back, quit.
void RunTheScript(const std::string& group) {
    const auto opened = ScriptClient({"put", "ProjectGroup", "\"" + group + "\""});
    ASSERT_EQ(opened.first, 0) << opened.second;
    // Each compile shows the build window and closes it; the environment stays for the next call.
    for (int compile = 0; compile < 2; ++compile) {
        const auto compiled = ScriptClient({"put", "Compiled", "true"});
        EXPECT_NE(compiled.first, -1) << compiled.second;
    }
    const auto read = ScriptClient({"get", "ProjectGroup"});
    EXPECT_EQ(read.first, 0) << read.second;
    EXPECT_NE(read.second.find(group), std::string::npos) << read.second;
    const auto quit = ScriptClient({"call", "Quit"});
    EXPECT_EQ(quit.first, 0) << quit.second;
}

// The real program registered and started by the script client ("-Embedding", hidden): the build
// window of each compile closes, the environment stays for the next command, and only Quit ends it,
// closing the group as a user's close would.
TEST(FirstStartRun, ScriptCompilesTwice) {
    SKIP_OUTSIDE_OWN_PROCESS();
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    ASSERT_NO_FATAL_FAILURE(RegisterServerProgram(KORVEL_PROGRAM));

    TempFolder folder("korvel-script-group");
    std::string group;
    ASSERT_NO_FATAL_FAILURE(WriteScriptGroup(folder, group));
    // The group's options file is written again as the group closes.
    const fs::path options = fs::path(folder.file("Line/Line.cfg"));
    ASSERT_TRUE(fs::exists(options));
    const auto written = fs::last_write_time(options);

    RunTheScript(group);

    // Quit closed the group (its options file is written), and the program ends.
    bool ended = false;
    for (int wait = 0; wait < 200 && !ended; ++wait) {
        ended = EmbeddedPrograms(KORVEL_PROGRAM).empty();
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(ended);
    EXPECT_GT(fs::last_write_time(options), written) << "the group was not closed";
}

// The environment a script started, here in this process so that its boxes can be answered as a user
// does: the script opens a group, connects the simulated controller, builds, sends (the EEPROM question
// answered No), runs and reads that the controller runs, then quits.
TEST(FirstStartRun, ScriptSendsAndRuns) {
    SKIP_OUTSIDE_OWN_PROCESS();
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    ASSERT_NO_FATAL_FAILURE(RegisterServerProgram(KORVEL_PROGRAM));
    TempFolder folder("korvel-script-run");
    std::string group;
    ASSERT_NO_FATAL_FAILURE(WriteScriptGroup(folder, group));

    // The system definitions the build includes come from the resources, as beside the installed program.
    SetPathMacrosProgramFile([] { return std::string(KORVEL_RESOURCES_DIR) + "/korvel"; });
    BoxClicker boxes(QMessageBox::No);
    // Run asks for the restart: the user takes the warm one.
    bool restartAsked = false;
    QTimer restart;
    QObject::connect(&restart, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<TKvPlcRestartTypeDlg*>(QApplication::activeModalWidget());
            dialog && dialog->isVisible() && !restartAsked) {
            restartAsked = true;
            dialog->WarmBtn->click();
        }
    });
    restart.start(20);
    std::vector<std::pair<int, std::string>> answers;
    std::thread script;
    KvEnvironmentRun run;
    run.arguments = {"korvel", "-Embedding", "-NoSplashScreen"};
    run.whenShown = [&](TMainForm&) {
        script = std::thread([&] {

            for (std::vector<std::string> line :
                 {std::vector<std::string>{"put", "ProjectGroup", "\"" + group + "\""},
                  {"call", "ConnectPlc", "\"sim\""}, {"put", "Compiled", "true"}, {"put", "ProgramSent", "true"},
                  {"put", "PlcRun", "true"}, {"get", "PlcRun"}, {"call", "Quit"}})
                answers.push_back(ScriptClient(line));
        });
    };
    EXPECT_EQ(RunEnvironment(run, ProgramParts()), 0);
    if (script.joinable())
        script.join();
    SetPathMacrosProgramFile({});
    ASSERT_EQ(answers.size(), 7u);
    for (const auto& [code, output] : answers)
        EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(answers[5].second, "true\n");
    EXPECT_TRUE(restartAsked);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, "Perform EEPROM programming in PLC ?");
}

// The same script through the window a user started, here in this process: the clients come into the
// running environment, the compiles leave it running, and Quit, which ends only an environment a client
// started, answers and leaves the user's window open.
TEST(FirstStartRun, ScriptDrivesAUserStartedWindow) {
    SKIP_OUTSIDE_OWN_PROCESS();
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    ASSERT_NO_FATAL_FAILURE(RegisterServerProgram(KORVEL_PROGRAM));
    TempFolder folder("korvel-user-script");
    std::string group;
    ASSERT_NO_FATAL_FAILURE(WriteScriptGroup(folder, group));

    std::thread script;
    bool scriptDone = false, stillShown = false, noSecondEnvironment = false;
    KvEnvironmentRun run;
    run.arguments = {"korvel", "/NoSplashScreen"};
    run.whenShown = [&](TMainForm& main) {
        script = std::thread([&] {
            RunTheScript(group);
            scriptDone = true;
        });
        auto* poll = new QTimer(&main);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            if (!scriptDone)
                return;
            poll->stop();
            stillShown = main.isVisible();
            noSecondEnvironment = EmbeddedPrograms(KORVEL_PROGRAM).empty();
            Application()->Terminate();
        });
        poll->start(50);
    };
    EXPECT_EQ(RunEnvironment(run, ProgramParts()), 0);
    if (script.joinable())
        script.join();
    EXPECT_TRUE(scriptDone);
    EXPECT_TRUE(stillShown) << "a client's Quit ended the user's window";
    EXPECT_TRUE(noSecondEnvironment) << "a client started an environment of its own";
}


// A user changes a source file and leaves with File, Exit: the save question comes once, and No leaves
// the file as it was.
TEST(FirstStartRun, ExitAsksOnce) {
    SKIP_OUTSIDE_OWN_PROCESS();
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    TempFolder folder("korvel-exit-once");
    std::string group;
    ASSERT_NO_FATAL_FAILURE(WriteScriptGroup(folder, group));
    const std::string source = folder.file("Line/Plc1/Counter.st");
    std::ofstream(source, std::ios::binary) << "PROGRAM Counter\r\nEND_PROGRAM\r\n";
    {
        platform::Registry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(KvProjectLifecycle::kRegistryKey, true));
        registry.WriteString(KvProjectLifecycle::kLastGroupValue, group);
    }
    // The start offers the group opened last: OK.
    QTimer offer;
    QObject::connect(&offer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && modal->objectName() == "SelectProjectDlg")
            if (auto* ok = modal->findChild<QAbstractButton*>("OkBtn"))
                ok->click();
    });
    offer.start(20);
    BoxClicker user(QMessageBox::No);
    std::string before, typedIn;
    KvEnvironmentRun run;
    run.arguments = {"korvel", "/NoSplashScreen"};
    run.whenShown = [&](TMainForm& main) {
        auto* poll = new QTimer(&main);
        int left = 200;
        QObject::connect(poll, &QTimer::timeout, [&, poll, left]() mutable {
            if (main.windowTitle().indexOf("Plc1") < 0 && --left > 0)
                return;
            poll->stop();
            main.Owners().editor->OpenFileInEditor(source, 1);
            QTimer::singleShot(200, &main, [&] {
                TxTextFileSynEdit* editor = nullptr;
                for (QWidget* w : QApplication::allWidgets())
                    if (auto* e = qobject_cast<TxTextFileSynEdit*>(w); e && e->isVisible())
                        editor = e;
                if (editor) {
                    before = editor->Text();
                    QApplication::setActiveWindow(&main);
                    editor->setFocus();
                    QTest::keyClicks(editor, "; changed");
                    typedIn = editor->Text();
                }
                main.Commands()->Action("File_Exit_Action")->trigger();
            });
        });
        poll->start(50);
    };
    EXPECT_EQ(RunEnvironment(run, ProgramParts()), 0);
    ASSERT_NE(typedIn, before) << "no editor took the keys";
    int questions = 0;
    std::string seen;
    for (const SeenBox& box : user.seen) {
        seen += box.caption + ": " + box.text + "\n";
        ++questions;
    }
    EXPECT_EQ(questions, 1) << seen;
}

} // namespace
