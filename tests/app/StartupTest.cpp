// The environment's start-up and shutdown as the program runs them: in this process with windows that
// record their making, and the real program started as a child with a registry folder of its own.
#include "dataviews/KvSymbolAnalyser.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/TForm.h"
#include "platform/win/Process.h"
#include "shell/KvLanguageChoice.h"
#include "shell/KvStartSwitches.h"
#include "shell/windows/KvEnvironmentStartup.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"
#include "support/ScopedEnv.h"

#include <QAction>
#include <QDockWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A registry folder of the child's own, "Language" 1033 unless told otherwise.
class ChildRegistry {
public:
    explicit ChildRegistry(bool withLanguage = true) {
        std::string pattern = (fs::temp_directory_path() / "korvel-start-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        dir_ = pattern;
        if (withLanguage)
            std::ofstream(dir_ / "machine.reg")
                << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Vask\\Korvel\\1.0]\n\"Language\"=dword:00000409\n";
    }
    ~ChildRegistry() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    const fs::path& Dir() const { return dir_; }
    std::string Machine() const { return ReadFile(dir_ / "machine.reg"); }

private:
    fs::path dir_;
};

struct ChildRun {
    int exitCode = -1;
    std::string output;
};

// The real program, offscreen, with these arguments and --exit-when-shown; its registry folder given,
// the test's runtime folder inherited.
ChildRun RunProgram(const ChildRegistry& registry, std::vector<std::string> arguments) {
    ScopedEnv folder("KORVEL_REGISTRY_DIR", registry.Dir().c_str());
    ScopedEnv platformName("QT_QPA_PLATFORM", "offscreen");
    platform::ProcessOptions options;
    options.argv = {KORVEL_PROGRAM};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.argv.push_back("--exit-when-shown");
    options.pipeStdout = true;
    std::string error;
    auto child = platform::ChildProcess::Start(options, &error);
    if (!child) {
        ADD_FAILURE() << error;
        return {};
    }
    ChildRun run;
    run.output = child->ReadAllOutput();
    if (!child->Wait(60000)) {
        child->Terminate();
        ADD_FAILURE() << "the program did not end";
        return run;
    }
    run.exitCode = static_cast<int>(child->ExitCode());
    return run;
}

TEST(ProgramStart, RegServerInAnyCaseRegistersAndEndsWithoutAWindow) {
    for (const char* regServer : {"/RegServer", "-REGSERVER", "/regserver"}) {
        SCOPED_TRACE(regServer);
        ChildRegistry registry(false);
        const ChildRun run = RunProgram(registry, {regServer});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, ""); // no window was shown
        const std::string machine = registry.Machine();
        EXPECT_NE(machine.find("LocalServer32"), std::string::npos);
        EXPECT_NE(machine.find(fs::canonical(KORVEL_PROGRAM).string()), std::string::npos);
        // The plug-in categories, and no language chosen: the start ended before it.
        EXPECT_NE(machine.find("Korvel Band"), std::string::npos);
        EXPECT_NE(machine.find("Korvel Commun Band"), std::string::npos);
        EXPECT_EQ(machine.find("\"Language\""), std::string::npos);
    }
}

TEST(ProgramStart, UnregServerRemovesWhatRegServerWrote) {
    ChildRegistry registry(false);
    ASSERT_EQ(RunProgram(registry, {"/RegServer"}).exitCode, 0);
    const ChildRun run = RunProgram(registry, {"-UnregServer"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(registry.Machine().find("LocalServer32"), std::string::npos);
}

TEST(ProgramStart, ShowsItsWindowAndASecondStartAfterTheEndFindsNoInstance) {
    ChildRegistry registry;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        // A box (another instance, a language choice) would wait for a click and the run would not end.
        const ChildRun run = RunProgram(registry, {"-NoSplashScreen"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, "shown\n");
    }
}

// A window of a library above the shell, as the program brings it: it records its making.
class RecordedWindow : public TForm {
public:
    RecordedWindow(TMainForm& main, const char* objectName, std::vector<std::string>& made) : TForm(&main) {
        setObjectName(objectName);
        made.push_back(objectName);
    }
};

struct InProcessRun {
    std::vector<std::string> made;
    std::vector<std::string> boxes;
    bool callbacksBound = false;
    bool helpersMade = false;
    bool pagesMade = false;
    int leftWidth = 0, bottomHeight = 0, mainHeight = 0, rightWidthShown = 0;
    bool leftVisible = false, bottomVisible = false, rightHidden = false;
    bool mainVisible = false;
    std::string englishError, czechError;
    int exitCode = -1;
};

TEST(EnvironmentStartup, MakesTheWindowsInTheirOrderBuildsTheLayoutAndFollowsTheLanguage) {
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    InProcessRun r;
    platform::SetMessageBoxResponder([&r](HWND, const std::string& text, const std::string&, UINT) {
        r.boxes.push_back(text);
        return IDOK;
    });

    KvEnvironmentParts parts;
    parts.windows = RunLongWindowTable();
    for (KvRunLongWindow& row : parts.windows) {
        const std::string name = row.name;
        if (name == "TKvPrjMngrForm")
            row.create = [&r](TMainForm& main) -> TForm* { return new RecordedWindow(main, "KvPrjMngrForm", r.made); };
        else if (name == "TSelectProjectDlg" || name == "TTestSymbMngr")
            row.create = [&r, name](TMainForm& main) -> TForm* {
                return new RecordedWindow(main, name.c_str() + 1, r.made);
            };
    }
    parts.mainWindowHelpers = [&r](TMainForm&) -> std::shared_ptr<void> {
        r.helpersMade = r.made.empty(); // right after the main window, before the others
        return std::make_shared<int>(0);
    };
    parts.projectCallbacks = [&r](TMainForm&, TForm& prjMngr) -> std::shared_ptr<void> {
        r.callbacksBound = prjMngr.objectName() == "KvPrjMngrForm" && r.made.size() == 3;
        return std::make_shared<int>(0);
    };
    parts.createOptionPages = [&r](TMainForm&) { r.pagesMade = r.callbacksBound; };

    KvEnvironmentRun run;
    run.arguments = {"korvel", "/NoSplashScreen"};
    run.whenShown = [&r](TMainForm& main) {
        r.mainVisible = main.isVisible();
        r.leftWidth = main.PaneSize(KvPane::Left);
        r.leftVisible = !main.LeftPane->isHidden();
        r.bottomHeight = main.PaneSize(KvPane::Bottom);
        r.bottomVisible = !main.BottomPane->isHidden();
        r.mainHeight = main.height();
        r.rightHidden = main.RightPane->isHidden();
        main.RightPane->show();
        r.rightWidthShown = main.PaneSize(KvPane::Right);
        main.RightPane->hide();
        // A change of language reloads the texts the logic libraries keep.
        r.englishError = KvSymbolAnalyser::GetErrorText(KvSymbolAnalyser::SAE_WRONG_NAME);
        main.Commands()->SelectLanguage(LANG_ID_CZECH);
        r.czechError = KvSymbolAnalyser::GetErrorText(KvSymbolAnalyser::SAE_WRONG_NAME);
        Application()->Terminate();
    };
    r.exitCode = RunEnvironment(run, parts);
    platform::SetMessageBoxResponder({});

    EXPECT_EQ(r.exitCode, 0);
    // No box asked of the start; 32768 finds no project manager window behind the fake one, and its
    // failure, escaping the handler, is shown where it was dispatched: the run goes on and shuts down.
    EXPECT_EQ(r.boxes, std::vector<std::string>{"Unspecified error"});
    EXPECT_EQ(r.made, (std::vector<std::string>{"KvPrjMngrForm", "SelectProjectDlg", "TestSymbMngr"}));
    EXPECT_TRUE(r.helpersMade);
    EXPECT_TRUE(r.callbacksBound);
    EXPECT_TRUE(r.pagesMade);
    EXPECT_TRUE(r.mainVisible);
    EXPECT_EQ(r.leftWidth, TMainForm::kDefaultLeftPaneWidth);
    EXPECT_TRUE(r.leftVisible);
    EXPECT_EQ(r.bottomHeight, r.mainHeight / 5);
    EXPECT_TRUE(r.bottomVisible);
    EXPECT_TRUE(r.rightHidden);
    EXPECT_EQ(r.rightWidthShown, 156);
    EXPECT_EQ(r.englishError, "Wrong name");
    EXPECT_EQ(r.czechError, "Chybné jméno");
    // Shutdown let go of the main window and of the started-by-COM state.
    EXPECT_EQ(Application()->MainForm(), nullptr);
    EXPECT_EQ(GetStartedByComCount(), 0);
}

TEST(EnvironmentStartup, TheTableNamesTheRunLongWindowsInTheirOrder) {
    std::vector<std::string> names;
    for (const KvRunLongWindow& row : RunLongWindowTable())
        names.push_back(row.name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "TMainForm", "TKvPrjMngrForm", "TxMessagesForm", "TxMemoryForm", "TxPlcForm", "TxSymbolsForm",
                         "TKvOpenFilesForm", "TCompilerForm", "TKvMsgCatcherForCOM", "TKvEvaluateForm", "TKvPanelForm",
                         "TSelectProjectDlg", "TKvWatch2Form", "TAppDataModule", "TKvProjectFilesForm",
                         "TKvProjectsForm", "TTestSymbMngr", "TKvBreakpointsForm", "TKvLadderIEC_PartsFrame"}));
}

} // namespace
