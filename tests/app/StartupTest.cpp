// The environment's start-up and shutdown as the program runs them: in this process with windows that
// record their making, and the real program started as a child with a registry folder of its own.
#include "dataviews/windows/TKvEvaluateForm.h"
#include "kvutils/KvBroadcast.h"
#include "dataviews/windows/TxMemoryForm.h"
#include "dataviews/windows/TxSymbolsForm.h"
#include "dataviews/windows/TxPlcForm.h"
#include "kvutils/controls/TxStringGrid.h"
#include "app/KvProgramParts.h"
#include "compiler/adapter/XCompiler380.h"
#include "compiler/build/TCompilerForm.h"
#include "operations/windows/TKvCommunScanner.h"
#include "plccomm/CommMonitor.h"
#include "automation/ComServerLifetime.h"
#include "automation/KorvelTypeLib.h"
#include "dataviews/KvSymbolAnalyser.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Variant.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/TForm.h"
#include "platform/win/Process.h"
#include "platform/win/Registry.h"
#include "projects/KvProjectLifecycle.h"
#include "projects/PlcProjectFile.h"
#include "projects/windows/TSelectProjectDlg.h"
#include "platform/vcl/WindowLayer.h"
#include "shell/KvLanguageChoice.h"
#include "shell/KvShellMessages.h"
#include "shell/KvSingleInstance.h"
#include "shell/KvStartSwitches.h"
#include "shell/windows/KvEnvironmentStartup.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"
#include "shell/windows/TKvOpenFilesForm.h"
#include "automation/KvAppServicesEnvironment.h"
#include "operations/windows/TPlcSelectionDlg.h"
#include "options/windows/TKvPlcEnvironmentForm.h"
#include "plccomm/TPlcClass.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QDialog>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QRadioButton>
#include <QTreeWidget>
#include "GroupRun.h"
#include "support/QtWindowsEnvironment.h"
#include "support/OwnProcess.h"
#include "support/ScopedEnv.h"
#include "support/ServerPrograms.h"
#include "support/TempFolder.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QDockWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using apptest::RunWithTheGroupOpen;
using apptest::StoreAsLastGroup;
using apptest::StoreLastGroup;

// A missing file reads as an empty text. Checks that search for a word then fail with the text
// printed, while checks for a word's absence pass, which is why the latter are paired with a check
// of the exit code.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A registry folder of the child's own, "Language" 1033 unless told otherwise.
class ChildRegistry {
public:
    // mkdtemp replaces the six X in the buffer itself, so the path is taken from the string only
    // after the call. The value is hexadecimal: 0x409 = 4 * 256 + 9 = 1033. Without a language the
    // folder starts empty, and what is found there later was written by the program.
    explicit ChildRegistry(bool withLanguage = true) {
        std::string pattern = (fs::temp_directory_path() / "korvel-start-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        dir_ = pattern;
        if (withLanguage)
            std::ofstream(dir_ / "machine.reg")
                << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Vask\\Korvel\\1.0]\n\"Language\"=dword:00000409\n";
    }
    // The error_code form reports a failed removal without throwing, as an exception must not
    // leave a destructor.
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
    // Stays -1 when the program could not be started or had to be ended, so neither case can be
    // taken for a normal end with 0.
    int exitCode = -1;
    std::string output;
};

// The real program, offscreen, with these arguments and --exit-when-shown; its registry folder given,
// the test's runtime folder inherited.
ChildRun RunProgram(const ChildRegistry& registry, std::vector<std::string> arguments) {
    // Both variables must be set before the child starts, because it takes its environment at that
    // moment. They stay in force until this function returns.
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
        // A non-fatal failure, since gtest's fatal assertions can't be used in a function that
        // returns a value. The caller gets the default result, whose -1 fails its own check as
        // well.
        ADD_FAILURE() << error;
        return {};
    }
    ChildRun run;
    // The output is read before the wait. A child that filled the pipe while nobody read it would
    // block in its write and never come to its end.
    run.output = child->ReadAllOutput();
    // A program still running after a minute is ended here, so that one stuck window doesn't hold
    // up the whole suite. What it had printed is kept in the result.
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
        // A fresh folder for each spelling: with a shared one, the entries written for the first
        // would make the other two pass without registering anything.
        ChildRegistry registry(false);
        const ChildRun run = RunProgram(registry, {regServer});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, ""); // no window was shown
        const std::string machine = registry.Machine();
        EXPECT_NE(machine.find("LocalServer32"), std::string::npos);
        // canonical resolves links and relative parts of the path, so the comparison is with the
        // program's real place on disk.
        EXPECT_NE(machine.find(fs::canonical(KORVEL_PROGRAM).string()), std::string::npos);
        // The plug-in categories, and no language chosen: the start ended before it.
        EXPECT_NE(machine.find("Korvel Band"), std::string::npos);
        EXPECT_NE(machine.find("Korvel Commun Band"), std::string::npos);
        EXPECT_EQ(machine.find("\"Language\""), std::string::npos);
    }
}

TEST(ProgramStart, UnregServerRemovesWhatRegServerWrote) {
    ChildRegistry registry(false);
    // The first run has to succeed, or else the missing "LocalServer32" at the end would prove
    // nothing: it might never have been written.
    ASSERT_EQ(RunProgram(registry, {"/RegServer"}).exitCode, 0);
    const ChildRun run = RunProgram(registry, {"-UnregServer"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(registry.Machine().find("LocalServer32"), std::string::npos);
}

TEST(ProgramStart, ShowsItsWindowAndASecondStartAfterTheEndFindsNoInstance) {
    ChildRegistry registry;
    // Both starts use one registry folder, and RunProgram returns only after the child has ended
    // or been stopped, so the second start begins after the first is over.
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
    // Each window adds its name as it is constructed, so the list gives the order of creation as
    // well as the names. The list is the caller's and must outlive the making of the windows.
    RecordedWindow(TMainForm& main, const char* objectName, std::vector<std::string>& made) : TForm(&main) {
        setObjectName(objectName);
        made.push_back(objectName);
    }
};

// The window layer in use, with the messages sent through it recorded: who got what, and how the
// main window's left pane stood at that moment.
class RecordingLayer final : public platform::IWindowLayer {
public:
    struct Sent {
        HWND window;
        UINT msg;
        WPARAM wParam;
        // The width of the main window's left pane when the message was sent, or 0 while the
        // application has no main window.
        int leftPane;
    };
    // The layer in use is fetched before this one takes its place; in the other order the recorder
    // would forward to itself. The destructor puts the former layer back, so recorders laid over
    // one another must go in reverse order.
    RecordingLayer() : inner_(platform::GetWindowLayer()) { platform::SetWindowLayer(this); }
    ~RecordingLayer() override { platform::SetWindowLayer(&inner_); }
    std::vector<Sent> sent;

    int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override {
        return inner_.MessageBox(owner, text, caption, type);
    }
    // The entry is made before the message is passed on. The pane's width is therefore the one the
    // receiver meets, and messages sent while this one is handled come later in the list.
    LRESULT SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override {
        TMainForm* main = dynamic_cast<TMainForm*>(Application()->MainForm());
        sent.push_back({window, msg, wParam, main ? main->PaneSize(KvPane::Left) : 0});
        return inner_.SendMessage(window, msg, wParam, lParam);
    }
    // Posted messages are passed on without an entry: the list holds sent ones alone, and the
    // count of refreshes further down relies on that.
    bool PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override {
        return inner_.PostMessage(window, msg, wParam, lParam);
    }
    std::vector<HWND> OpenForms() override { return inner_.OpenForms(); }
    HWND ActiveForm() override { return inner_.ActiveForm(); }
    platform::WaitResult WaitDispatching(const std::function<bool()>& done, DWORD timeoutMs) override {
        return inner_.WaitDispatching(done, timeoutMs);
    }
    void ProcessMessages() override { inner_.ProcessMessages(); }
    bool IsUserInterfaceThread() override { return inner_.IsUserInterfaceThread(); }
    platform::FileDialogAnswer FileDialog(const platform::FileDialogRequest& request) override {
        return inner_.FileDialog(request);
    }
    platform::FolderBrowseAnswer BrowseForFolder(const platform::FolderBrowseRequest& request) override {
        return inner_.BrowseForFolder(request);
    }
    HWND ControlParent(HWND control) override { return inner_.ControlParent(control); }
    std::vector<platform::ControlChild> ControlChildren(HWND parent) override { return inner_.ControlChildren(parent); }
    bool ShowControl(HWND control) override { return inner_.ShowControl(control); }
    bool SetControlTag(HWND control, DWORD tag) override { return inner_.SetControlTag(control, tag); }
    bool IsControlChecked(HWND control) override { return inner_.IsControlChecked(control); }

private:
    // A reference, not an owner: the former layer has to live longer than the recorder.
    platform::IWindowLayer& inner_;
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
    // These start as true because the test expects false, while flags expected to be true start as
    // false. If whenShown never runs, the untouched values fail the checks.
    bool commScannerShown = true, symbMngrShown = true, commScanner = true;
    std::string englishError, czechError;
    HWND openFiles = 0;
    bool classServedInRun = false;
    // Kept past the end of the run on purpose. The shutdown then has one unreleased object to
    // report, and that report is the moment at which the three flags below are taken.
    platform::ComPtr<ITarnApp> heldApplication;
    // How the shutdown stood when the held application object was named.
    bool windowsGoneAtRelease = false, tableLoadedAtRelease = false, comUpAtRelease = false;
    int exitCode = -1;
};

// A run of the start-up changes the process for good (its COM server, its message table), so each one
// runs in a copy of this program of its own: the test here starts it and reads its verdict.
constexpr const char* kOwnProcess = "KORVEL_STARTUP_OWN_PROCESS";

// Adds the suite's name: "UserStart" becomes "StartupRun.UserStart". A test here and its
// counterpart in StartupRun must therefore have the same name.
void RunInOwnProcess(const std::string& test) { RunTestInOwnProcess(kOwnProcess, "StartupRun." + test); }

// A macro and not a function, because GTEST_SKIP returns only from the function it stands in. It
// has to be the first statement of a test, before anything touches the process.
#define SKIP_OUTSIDE_OWN_PROCESS()                                                                            \
    if (!std::getenv(kOwnProcess))                                                                          \
    GTEST_SKIP() << "runs in a process of its own"

TEST(EnvironmentStartup, UserStart) { RunInOwnProcess("UserStart"); }
TEST(EnvironmentStartup, ComStart) { RunInOwnProcess("ComStart"); }

TEST(StartupRun, UserStart) {
    SKIP_OUTSIDE_OWN_PROCESS();
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    InProcessRun r;
    platform::SetMessageBoxResponder([&r](HWND, const std::string& text, const std::string&, UINT) {
        r.boxes.push_back(text);
        // The box that reports unreleased objects serves as a probe into the shutdown: while it is
        // being answered, the state of the main window, the message table and COM is noted for the
        // checks on their order.
        if (text.rfind("Unreleased itf count", 0) == 0) {
            r.windowsGoneAtRelease = Application()->MainForm() == nullptr;
            r.tableLoadedAtRelease = GetMessageTable() != nullptr;
            APTTYPE type{};
            int qualifier = 0;
            // The call gives S_OK while COM is initialised on this thread. After the run the same
            // call must give CO_E_NOTINITIALIZED, and the two together show that COM was closed
            // after this box.
            r.comUpAtRelease = CoGetApartmentType(&type, &qualifier) == S_OK;
        }
        return IDOK;
    });
    // Put in place before the run, so that messages sent during the start-up are recorded too. It
    // remains until the test ends, and its list is read after the run.
    RecordingLayer layer;

    KvEnvironmentParts parts;
    parts.windows = RunLongWindowTable();
    // The rows are changed through a reference, in the copy held by parts. Three of them get a
    // maker of recorded windows; the other rows keep the makers they came with.
    for (KvRunLongWindow& row : parts.windows) {
        const std::string name = row.name;
        if (name == "TKvPrjMngrForm")
            row.create = [&r](TMainForm& main) -> TForm* { return new RecordedWindow(main, "KvPrjMngrForm", r.made); };
        else if (name == "TSelectProjectDlg" || name == "TTestSymbMngr")
            row.create = [&r, name](TMainForm& main) -> TForm* {
                // Skips the first letter, so "TSelectProjectDlg" is recorded as
                // "SelectProjectDlg". The name is captured by value because the loop's variable is
                // gone when the maker is called.
                return new RecordedWindow(main, name.c_str() + 1, r.made);
            };
    }
    parts.mainWindowHelpers = [&r](TMainForm&) -> std::shared_ptr<void> {
        r.helpersMade = r.made.empty(); // right after the main window, before the others
        return std::make_shared<int>(0);
    };
    parts.projectCallbacks = [&r](TMainForm&, TForm& prjMngr) -> std::shared_ptr<void> {
        // True only when all three recorded windows exist and the project manager passed in is the
        // recorded one. Together with the empty list checked for the helpers and the flag checked
        // for the option pages, this fixes the order: helpers, windows, callbacks, pages.
        r.callbacksBound = prjMngr.objectName() == "KvPrjMngrForm" && r.made.size() == 3;
        return std::make_shared<int>(0);
    };
    parts.createOptionPages = [&r](TMainForm&) { r.pagesMade = r.callbacksBound; };

    KvEnvironmentRun run;
    run.arguments = {"korvel", "/NoSplashScreen", "/EnableKas"};
    run.whenShown = [&r](TMainForm& main) {
        r.mainVisible = main.isVisible();
        r.commScannerShown = main.Commands()->Action("Tools_CommScanner_Action")->isVisible();
        r.symbMngrShown = main.Commands()->Action("Tools_TestSymbMngr_Action")->isVisible() ||
                          main.Commands()->Action("Tools_ShowIECPartList_Action")->isVisible();
        r.commScanner = GetCommunScanner() != nullptr;
        // Kept as a handle because it is compared with the recorded messages after the run, when
        // the window itself no longer exists.
        r.openFiles = main.OpenFilesForm() ? main.OpenFilesForm()->Handle() : 0;
        platform::ComPtr<IUnknown> served;
        // Asked while the environment runs, to be set against the same request after the shutdown,
        // which has to fail.
        r.classServedInRun = SUCCEEDED(CoGetClassObject(CLSID_KorvelApp, CLSCTX_LOCAL_SERVER, nullptr, IID_IUnknown,
                                                        served.GetVoidAddressOf()));
        // A client still holding the application object at the end: "EnableKas" names it.
        r.heldApplication = GetEnvironmentApplication();
        r.leftWidth = main.PaneSize(KvPane::Left);
        r.leftVisible = !main.LeftPane->isHidden();
        r.bottomHeight = main.PaneSize(KvPane::Bottom);
        r.bottomVisible = !main.BottomPane->isHidden();
        r.mainHeight = main.height();
        r.rightHidden = main.RightPane->isHidden();
        // The pane is shown just long enough to read its width, after its hidden state has been
        // noted, and is then hidden again.
        main.RightPane->show();
        r.rightWidthShown = main.PaneSize(KvPane::Right);
        main.RightPane->hide();
        // A change of language reloads the texts the logic libraries keep.
        r.englishError = KvSymbolAnalyser::GetErrorText(KvSymbolAnalyser::SAE_WRONG_NAME);
        // The same error code is asked for before and after the switch; two different texts show
        // that the library's own copies were loaded again.
        main.Commands()->SelectLanguage(LANG_ID_CZECH);
        r.czechError = KvSymbolAnalyser::GetErrorText(KvSymbolAnalyser::SAE_WRONG_NAME);
        Application()->Terminate();
    };
    // Start-up, message loop and shutdown all happen in this call, so r is complete when it
    // returns.
    r.exitCode = RunEnvironment(run, parts);

    EXPECT_EQ(r.exitCode, 0);
    // No box asked of the start; 32768 finds no project manager window behind the fake one, and its
    // failure, escaping the handler, is shown where it was dispatched: the run goes on and shuts down,
    // where the application object this test still holds is named.
    EXPECT_EQ(r.boxes, (std::vector<std::string>{"Unspecified error", "Unreleased itf count: 1"}));
    // The open files window refreshes once the default layout stands.
    ASSERT_NE(r.openFiles, HWND{});
    // Counts the refresh messages to the open files window. There must be exactly one, and its
    // recorded pane width must be the default, so a refresh sent before the layout was built fails
    // here even if another one follows.
    int refreshes = 0;
    for (const RecordingLayer::Sent& sent : layer.sent)
        if (sent.window == r.openFiles && sent.msg == WM_KV_OPEN_WINDOWS) {
            ++refreshes;
            EXPECT_EQ(sent.wParam, 1u);
            EXPECT_EQ(sent.leftPane, TMainForm::kDefaultLeftPaneWidth);
        }
    EXPECT_EQ(refreshes, 1);
    // Shutdown's order: the windows went before the objects were released, while COM and the message
    // table were still there; afterwards COM is down, the class no longer served, the table freed and
    // the instance's unit given back.
    EXPECT_TRUE(r.classServedInRun);
    EXPECT_TRUE(r.windowsGoneAtRelease);
    EXPECT_TRUE(r.tableLoadedAtRelease);
    EXPECT_TRUE(r.comUpAtRelease);
    EXPECT_EQ(GetEnvironmentApplication(), nullptr);
    APTTYPE type{};
    int qualifier = 0;
    EXPECT_EQ(CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED);
    // S_OK, as opposed to S_FALSE, means that no earlier initialisation was left on this thread.
    // COM has to be up again for the next request, or it would fail for that reason and say
    // nothing about the class.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    platform::ComPtr<IUnknown> served;
    EXPECT_TRUE(FAILED(CoGetClassObject(CLSID_KorvelApp, CLSCTX_LOCAL_SERVER, nullptr, IID_IUnknown,
                                        served.GetVoidAddressOf())));
    CoUninitialize();
    EXPECT_EQ(GetMessageTable(), nullptr);
    // Behaves as a second start would: a unit still held by the finished run would make the check
    // report another instance. The unit taken by the check itself is given back afterwards.
    HANDLE semaphore = OpenInstanceSemaphore();
    EXPECT_FALSE(CheckSingleInstance(semaphore).Ends());
    ReleaseInstanceUnit(semaphore);
    platform::SetMessageBoxResponder({});
    // Still the two boxes from the run, so the instance check just made did not add one of its
    // own.
    EXPECT_EQ(r.boxes.size(), 2u); // no other instance was found
    // Released only now, after the report of one unreleased object has been checked.
    r.heldApplication.Reset();
    EXPECT_EQ(r.made, (std::vector<std::string>{"KvPrjMngrForm", "SelectProjectDlg", "TestSymbMngr"}));
    EXPECT_TRUE(r.helpersMade);
    EXPECT_TRUE(r.callbacksBound);
    EXPECT_TRUE(r.pagesMade);
    EXPECT_TRUE(r.mainVisible);
    // Without "UseComMon" and "UseTestSymbMngr" the developer commands stay hidden.
    EXPECT_FALSE(r.commScannerShown);
    EXPECT_FALSE(r.symbMngrShown);
    EXPECT_FALSE(r.commScanner);
    EXPECT_EQ(r.leftWidth, TMainForm::kDefaultLeftPaneWidth);
    EXPECT_TRUE(r.leftVisible);
    // The same integer division as in the layout rule checked here: a height of 804 gives 160,
    // with the remainder dropped.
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

TEST(StartupRun, ComStart) {
    SKIP_OUTSIDE_OWN_PROCESS();
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    std::vector<std::string> boxes;
    platform::SetMessageBoxResponder([&boxes](HWND, const std::string& text, const std::string&, UINT) {
        boxes.push_back(text);
        return IDOK;
    });
    bool hidden = false, minimised = false, refused = false, refusedWhenVisible = false;
    bool restoredByClient = false, minimisedByClient = false, refusedWhenMinimised = false, countKept = false;
    bool maximisedWhenShown = false;
    int leftWidth = 0;
    KvEnvironmentRun run;
    // "-Embedding" is the switch COM adds when it starts a local server for a client; here it is
    // given by hand, so no real client is needed.
    run.arguments = {"korvel", "-Embedding", "-NoSplashScreen", "/UseTestSymbMngr"};
    bool symbMngrShown = false, partListShown = false;
    run.whenShown = [&](TMainForm& main) {
        hidden = !main.isVisible();
        symbMngrShown = main.Commands()->Action("Tools_TestSymbMngr_Action")->isVisible();
        partListShown = main.Commands()->Action("Tools_ShowIECPartList_Action")->isVisible();
        // Read along with the hidden state: the window must be minimised even though it has not
        // been shown.
        minimised = main.windowState().testFlag(Qt::WindowMinimized);
        leftWidth = main.PaneSize(KvPane::Left);
        // close returns false when the window declines the close event, so the negated result
        // means that the attempt was refused.
        refused = !main.close();
        // A client makes the environment visible: it still may not be closed by the user, and only
        // Quit would lower the count.
        const int count = GetStartedByComCount();
        // The order of these steps matters. The client first shows the window, -1 being COM's
        // true, and closing is tried; then it hides the window with 0 and closing is tried again,
        // now on the minimised window. Each && reads the window's state only after the call has
        // succeeded.
        if (platform::ComPtr<ITarnApp> app = GetEnvironmentApplication()) {
            restoredByClient = app->SetVisible(-1) == S_OK && !main.isMinimized();
            maximisedWhenShown = main.isMaximized();
            refusedWhenVisible = !main.close();
            minimisedByClient = app->SetVisible(0) == S_OK && main.isMinimized();
            refusedWhenMinimised = !main.close();
        }
        // Without the test for a count above zero, two zeros would also be equal and the check
        // would pass with nothing counted.
        countKept = count > 0 && GetStartedByComCount() == count;
        // No client calls Quit in this test, so the count is taken back to zero by hand before the
        // run is ended.
        SetStartedByComCount(0);
        Application()->Terminate();
    };
    // Empty parts: the run gets along without the windows, helpers and pages that the program's
    // libraries would supply.
    EXPECT_EQ(RunEnvironment(run, {}), 0);
    platform::SetMessageBoxResponder({});
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(symbMngrShown);
    EXPECT_TRUE(partListShown);
    EXPECT_TRUE(minimised);
    EXPECT_EQ(leftWidth, TMainForm::kDefaultLeftPaneWidth); // the layout was built all the same
    EXPECT_TRUE(refused);
    EXPECT_TRUE(restoredByClient);
    EXPECT_TRUE(maximisedWhenShown) << "a client's showing brings the window up as the start-up laid it out";
    EXPECT_TRUE(refusedWhenVisible);
    EXPECT_TRUE(minimisedByClient);
    EXPECT_TRUE(refusedWhenMinimised);
    EXPECT_TRUE(countKept);
    // 32768 did nothing: no project group was offered, nothing failed.
    EXPECT_EQ(boxes, std::vector<std::string>{});
}

// Shares its name with the imported helper and differs in the type of its first argument. Passing
// folder.path() picks the imported one, so this does not call itself.
void StoreLastGroup(const TempFolder& folder, std::string& group) { StoreLastGroup(folder.path(), group); }

TEST(EnvironmentStartup, UserStartOpensTheLastGroup) { RunInOwnProcess("UserStartOpensTheLastGroup"); }

// The program's own windows: start-up's first message offers the group opened last, and OK opens it
// with its starred project.
TEST(StartupRun, UserStartOpensTheLastGroup) {
    SKIP_OUTSIDE_OWN_PROCESS();
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    TempFolder folder("korvel-start-group");
    std::string group;
    ASSERT_NO_FATAL_FAILURE(StoreLastGroup(folder, group));
    std::vector<std::string> boxes;
    platform::SetMessageBoxResponder([&boxes](HWND, const std::string& text, const std::string&, UINT) {
        boxes.push_back(text);
        return IDOK;
    });
    // Starts as true because an opened group is expected to give false; a dialog that never
    // appears can't pass as one in open mode.
    bool offered = false, createMode = true;
    std::string proposed, folderShown, caption;
    windowstest::WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<TSelectProjectDlg*>(modal);
        // A fatal assertion in a lambda returns from the lambda alone. The test goes on, and
        // offered stays false.
        ASSERT_NE(dialog, nullptr) << "the project-folder dialog";
        offered = true;
        createMode = dialog->IsCreateMode();
        proposed = dialog->FileName;
        folderShown = dialog->SelectedFolder();
        // Comes last, after everything has been read from the dialog, because OK ends it.
        dialog->OkBtn->click();
    });
    KvEnvironmentRun run;
    run.arguments = {"korvel", "/NoSplashScreen"};
    const std::string opened = "Korvel - " + group + ": Plc1"; // the group and its starred project
    bool watchAtBottom = false, watchBehind = false, watchShown = false, watchTargets = false, watchDialog = false;
    run.whenShown = [&](TMainForm& main) {
        // The watch window: the bottom site's last page, behind the first messages window until
        // View, Watch brings it to the front; Debug, Add watch reaches it too.
        if (auto* watch = dynamic_cast<TxDockForm*>(GetWatch2Form())) {
            watchAtBottom = main.SiteOfForm(watch) == KvMainSite::Bottom;
            watchBehind = !watch->isVisible();
            main.Commands()->Action("View_Watch_Action")->trigger();
            watchShown = watch->isVisible();

            watchTargets = main.Commands()->Action("View_Watch_Action")->isEnabled() &&
                           main.Commands()->Action("Debug_AddWatch_Action")->isEnabled();
        }
        // The group opens once the dialog's run has returned to the first message's handler.
        auto* poll = new QTimer(&main);
        int left = 400;
        // The title is stored on each tick, so a group that fails to open shows the title that
        // stood there instead. The counter goes down only while the title is wrong: 400 ticks of
        // 50 ms, about 20 seconds, after which the run is ended all the same.
        QObject::connect(poll, &QTimer::timeout, [&, poll, left]() mutable {
            caption = platform::FromQString(main.windowTitle());
            if (caption == opened || --left == 0) {
                poll->stop();
                // The watch window's own keys come before the main window's: Ins opens its dialog.
                QWidget* grid = GetWatch2Form() ? GetWatch2Form()->findChild<QWidget*>("DrawGrid") : nullptr;
                if (grid && caption == opened) {
                    // Set before the key is sent, since the dialog opened by Ins is modal and runs
                    // inside the key click. Closing it here lets the click return.
                    windowstest::WhenModal([&](QWidget* modal) {
                        watchDialog = modal->objectName() == "KvWatch2EditDlg";
                        modal->close();
                    });
                    QApplication::setActiveWindow(&main);
                    grid->setFocus();
                    QTest::keyClick(grid, Qt::Key_Insert);
                }
                Application()->Terminate();
            }
        });
        poll->start(50);
    };
    EXPECT_EQ(RunEnvironment(run, ProgramParts()), 0);
    platform::SetMessageBoxResponder({});
    EXPECT_TRUE(offered);
    EXPECT_FALSE(createMode) << "open, not create";
    EXPECT_EQ(proposed, group);
    // The dialog shows the folder with a slash at its end, which the temporary folder's path
    // lacks.
    EXPECT_EQ(folderShown, folder.path() + "/");
    EXPECT_EQ(caption, opened);
    EXPECT_EQ(boxes, std::vector<std::string>{}) << "nothing failed";
    EXPECT_TRUE(watchAtBottom);
    EXPECT_TRUE(watchBehind);
    EXPECT_TRUE(watchShown);
    EXPECT_TRUE(watchTargets);
    EXPECT_TRUE(watchDialog);
}

TEST(EnvironmentStartup, ConnectCommunicationOpensTheConnectionPage) {
    RunInOwnProcess("ConnectCommunicationOpensTheConnectionPage");
}

// Control, Connect communication opens the project manager on the connection page's channel node;
// the simulated controller chosen there and connected takes the controller object online.
TEST(StartupRun, ConnectCommunicationOpensTheConnectionPage) {
    SKIP_OUTSIDE_OWN_PROCESS();
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    std::vector<std::string> boxes;
    platform::SetMessageBoxResponder([&boxes](HWND, const std::string& text, const std::string&, UINT) {
        boxes.push_back(text);
        return IDOK;
    });
    // Rejects a dialog that the start-up puts up; no group is prepared for this run, and an open
    // dialog would wait for a user.
    windowstest::WhenModal([](QWidget* modal) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    });
    bool enabled = false, online = false;
    std::string shown, after;
    KvEnvironmentRun run;
    run.arguments = {"korvel", "/NoSplashScreen"};
    run.whenShown = [&](TMainForm& main) {
        // The steps run from a timer, after whenShown has returned, so that the start-up's own
        // messages can be handled first. With the main window as its context, the call is dropped
        // if the window goes before the time is up.
        QTimer::singleShot(300, &main, [&] {
            QAction* action = main.Commands()->Action("Control_CommunicationConnect_Action");
            enabled = action->isEnabled();
            action->trigger();
            auto* prjMngr = dynamic_cast<TKvPrjMngrForm*>(IdeWindows().prjMngr);
            if (prjMngr && prjMngr->TheTree->currentItem())
                shown = platform::FromQString(prjMngr->TheTree->currentItem()->text(0));
            // The cast is not checked at run time: it relies on the environment keeping the
            // connection page, and nothing else, under this member. Only a missing page is caught.
            if (auto* page = static_cast<TPlcSelectionDlg*>(GetKvAppServicesEnvironment().connectionPage)) {
                // Index 3 is the fourth entry, the simulated controller, as the node text read
                // after connecting confirms.
                page->PlcTypeItems[3]->click();
                page->ConnectBtn->click();
                online = main.Plc() && !main.Plc()->GetDumbPlc();
                // The node's text is taken while the connection stands, because the disconnection
                // two steps further on ends the state it describes. It is read from the second
                // top-level node, whichever node is current.
                if (prjMngr)
                    after = platform::FromQString(prjMngr->TheTree->topLevelItem(1)->text(0));
                page->DisconnectBtn->click();
            }
            Application()->Terminate();
        });
    };
    EXPECT_EQ(RunEnvironment(run, ProgramParts()), 0);
    platform::SetMessageBoxResponder({});
    EXPECT_TRUE(enabled);
    EXPECT_EQ(shown, "Connection type: Not connected");
    EXPECT_TRUE(online);
    EXPECT_EQ(after, "Connection type: Simulated PLC");
    EXPECT_EQ(boxes, std::vector<std::string>{}) << "nothing failed";
}

TEST(EnvironmentStartup, PlcControlPageAppliesInTheProjectManager) {
    RunInOwnProcess("PlcControlPageAppliesInTheProjectManager");
}

// View, Project Manager (Ctrl+Alt+F11) with a project open: Environment, PLC control; "Clear output"
// ticked and applied says On in its node and reaches the controller object.
TEST(StartupRun, PlcControlPageAppliesInTheProjectManager) {
    SKIP_OUTSIDE_OWN_PROCESS();
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    TempFolder folder("korvel-start-plc-control");
    std::string group;
    ASSERT_NO_FATAL_FAILURE(StoreLastGroup(folder, group));
    std::string shown, node;
    bool pageShown = false;
    std::uint32_t haltFlags = 0;
    const std::vector<std::string> boxes = RunWithTheGroupOpen(group, [&](TMainForm& main) {
        QApplication::setActiveWindow(&main);
        main.setFocus();
        QTest::keyClick(&main, Qt::Key_F11, Qt::ControlModifier | Qt::AltModifier);
        auto* prjMngr = dynamic_cast<TKvPrjMngrForm*>(IdeWindows().prjMngr);
        auto* page = static_cast<TKvPlcEnvironmentForm*>(GetKvAppServicesEnvironment().plcEnvironmentPage);
        // Evaluated from left to right: the node is asked for only with both windows present and
        // the manager visible, and currentItem is used without a test of its own only because
        // ShowNode has returned S_OK.
        if (prjMngr && page && prjMngr->isVisible() && prjMngr->ShowNode("PlcPlcPreferences", false) == S_OK) {
            shown = platform::FromQString(prjMngr->TheTree->currentItem()->text(0));
            pageShown = page->isVisible();
            // A click turns the box over and does not set it. The expected "On" therefore depends
            // on the box being clear at the start.
            page->HaltClrOutpCB->click();
            prjMngr->ApplyBtn->click();
            // The node is found through the page's cookie and not by its text, since the text is
            // what changes with the setting.
            node = prjMngr->NodeText(prjMngr->FindNodeWithData(page->NodeCookie(TKvPlcEnvironmentForm::nHaltClrOut)));
            haltFlags = main.Plc() ? main.Plc()->HaltFlags : 0;
        }
    });
    EXPECT_EQ(shown, "PLC control");
    EXPECT_TRUE(pageShown);
    EXPECT_EQ(node, "Clear output: On");
    // Masks out the one bit in question, so other flags don't matter: 0x03 & 0x02 gives 0x02 and
    // passes, 0x01 & 0x02 gives 0 and fails.
    EXPECT_EQ(haltFlags & 0x02u, 0x02u);
    EXPECT_EQ(boxes, std::vector<std::string>{}) << "nothing failed";
}

TEST(EnvironmentStartup, UseComMonMakesTheCommunicationMonitor) { RunInOwnProcess("UseComMonMakesTheCommunicationMonitor"); }

// "-UseComMon": Tools, Communication scanner shows the monitor docked in the bottom pane; connected to the
// simulated controller, Scanner records the communication loop's frames and Stop lists them.
TEST(StartupRun, UseComMonMakesTheCommunicationMonitor) {
    SKIP_OUTSIDE_OWN_PROCESS();
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    std::vector<std::string> boxes;
    platform::SetMessageBoxResponder([&boxes](HWND, const std::string& text, const std::string&, UINT) {
        boxes.push_back(text);
        return IDOK;
    });
    windowstest::WhenModal([](QWidget* modal) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    });
    bool visibleCommand = false, enabledCommand = false, hiddenBefore = false, shown = false, docked = false;
    bool recording = false;
    int rows = 0;
    std::string firstType;
    KvEnvironmentRun run;
    run.arguments = {"korvel", "/NoSplashScreen", "-UseComMon"};
    run.whenShown = [&](TMainForm& main) {
        QTimer::singleShot(300, &main, [&] {
            auto* scanner = dynamic_cast<TKvCommunScanner*>(GetCommunScanner());
            QAction* action = main.Commands()->Action("Tools_CommScanner_Action");
            visibleCommand = action->isVisible();
            // Brings the commands up to date by hand before the enabled state is read, without
            // waiting for the program to do it by itself.
            main.Commands()->UpdateCommandTargets();
            enabledCommand = action->isEnabled();
            // Without the monitor the remaining steps have nothing to work on. The run must still
            // be ended here, or it would never return to the expectations.
            if (!scanner) {
                Application()->Terminate();
                return;
            }
            hiddenBefore = !scanner->isVisible();
            QApplication::setActiveWindow(&main);
            QTest::keyClick(&main, Qt::Key_O, Qt::ControlModifier | Qt::AltModifier);
            shown = scanner->isVisible();
            docked = main.SiteOfForm(scanner) == KvMainSite::Bottom;
            if (auto* page = static_cast<TPlcSelectionDlg*>(GetKvAppServicesEnvironment().connectionPage)) {
                page->PlcTypeItems[3]->click();
                // Recording begins before the connection is made; that is what lets the first text
                // line of connecting become the oldest row checked at the end.
                scanner->RecBtn->click();
                recording = scanner->IsRecording();
                page->ConnectBtn->click();
                // Events are dispatched during the wait, so the windows go on working while frames
                // arrive. It ends once more than three frames are stored or after 5 seconds. The
                // result is not looked at: too few frames show up in the check of the rows.
                platform::GetWindowLayer().WaitDispatching(
                    [] {
                        int percent = 0;
                        DWORD seen = 0, stored = 0;
                        bool alarm = false;
                        return MonitorGetStatistics(percent, seen, stored, alarm) && stored > 3;
                    },
                    5000);
                scanner->StopBtn->click();
                rows = scanner->List().GetRowCount();
                // The newest frame stands first, so the oldest is in the last row: with 6 rows
                // that is row 5. The list is read after Stop, which is what fills it.
                firstType = platform::FromQString(scanner->Model()->index(rows - 1, 4).data().toString());
                page->DisconnectBtn->click();
            }
            Application()->Terminate();
        });
    };
    EXPECT_EQ(RunEnvironment(run, ProgramParts()), 0);
    platform::SetMessageBoxResponder({});
    EXPECT_TRUE(visibleCommand);
    EXPECT_TRUE(enabledCommand);
    EXPECT_TRUE(hiddenBefore);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(docked);
    EXPECT_TRUE(recording);
    EXPECT_GT(rows, 3);
    // The oldest row: the controller object's first text line.
    EXPECT_EQ(firstType.rfind("Connecting", 0), 0u) << firstType;
    EXPECT_EQ(boxes, std::vector<std::string>{}) << "nothing failed";
}

TEST(EnvironmentStartup, MemoryAndAccumulatorWindowsFromTheViewMenu) {
    RunInOwnProcess("MemoryAndAccumulatorWindowsFromTheViewMenu");
}

// View, Memory (Ctrl+Alt+Y) and View, Accumulators (Ctrl+Alt+A) show their windows in the right panel,
// hidden until then; the memory grid's own keys come before the main window's Cut.
TEST(StartupRun, MemoryAndAccumulatorWindowsFromTheViewMenu) {
    SKIP_OUTSIDE_OWN_PROCESS();
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    std::vector<std::string> boxes;
    platform::SetMessageBoxResponder([&boxes](HWND, const std::string& text, const std::string&, UINT) {
        boxes.push_back(text);
        return IDOK;
    });
    windowstest::WhenModal([](QWidget* modal) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    });
    bool hiddenFirst = false, enabled = false, memoryShown = false, inRightPanel = false, words = false,
         areaX = false, accShown = false, accInRightPanel = false;
    std::string keys, areaText, firstLine, lastLine;
    KvEnvironmentRun run;
    run.arguments = {"korvel", "/NoSplashScreen"};
    run.whenShown = [&](TMainForm& main) {
        QTimer::singleShot(300, &main, [&] {
            TxMemoryForm* memory = TxMemoryForm::First();
            auto* acc = dynamic_cast<TxPlcForm*>(GetPlcForm());
            // Demands that both windows exist as well as that both are hidden; a missing window
            // leaves this false and can't pass as a hidden one.
            hiddenFirst = memory && acc && !memory->isVisible() && !acc->isVisible();
            QAction* view = main.Commands()->Action("View_Memory_Action");
            QAction* viewAcc = main.Commands()->Action("View_Accumulator_Action");
            enabled = view->isEnabled() && viewAcc->isEnabled() &&
                      main.Commands()->Action("View_Memory2_Action")->isEnabled();
            keys = platform::FromQString(view->shortcut().toString() + " " + viewAcc->shortcut().toString());
            view->trigger();
            if (memory) {
                memoryShown = memory->isVisible();
                inRightPanel = main.SiteOfForm(memory) == KvMainSite::Right;
                QApplication::setActiveWindow(&main);
                // The keys are sent to the grid with the focus on it, so that the grid's own
                // handling of Ctrl+W and Ctrl+X is what gets tested. W changes the modifier, X the
                // area, and the area's button has to follow.
                memory->Grid()->setFocus();
                QTest::keyClick(memory->Grid(), Qt::Key_W, Qt::ControlModifier);
                words = memory->Modifier() == 'W';
                QTest::keyClick(memory->Grid(), Qt::Key_X, Qt::ControlModifier);
                areaX = memory->Area() == 'X';
                areaText = platform::FromQString(memory->AreaButton()->text());
            }
            viewAcc->trigger();
            if (acc) {
                accShown = acc->isVisible();
                accInRightPanel = main.SiteOfForm(acc) == KvMainSite::Right;
                const std::vector<std::string> lines = acc->Lines();
                // The first and last lines are kept only if there are exactly eight, A0 to A7.
                // With another number both texts stay empty and the checks below fail.
                if (lines.size() == 8) {
                    firstLine = lines.front();
                    lastLine = lines.back();
                }
            }
            Application()->Terminate();
        });
    };
    EXPECT_EQ(RunEnvironment(run, ProgramParts()), 0);
    platform::SetMessageBoxResponder({});
    EXPECT_TRUE(hiddenFirst);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(keys, "Ctrl+Alt+Y Ctrl+Alt+A");
    EXPECT_TRUE(memoryShown);
    EXPECT_TRUE(inRightPanel);
    EXPECT_TRUE(words);
    EXPECT_TRUE(areaX);
    EXPECT_EQ(areaText, "X");
    EXPECT_TRUE(accShown);
    EXPECT_TRUE(accInRightPanel);
    EXPECT_EQ(firstLine, "A0:");
    EXPECT_EQ(lastLine, "A7:");
    EXPECT_EQ(boxes, std::vector<std::string>{}) << "nothing failed";
}

TEST(EnvironmentStartup, SymbolsWindowAndEvaluateDialog) { RunInOwnProcess("SymbolsWindowAndEvaluateDialog"); }

// View, Symbols (Ctrl+Alt+S) shows its page in the bottom pane; Evaluate/Modify's message opens the
// dialog modal, and a constant typed with Enter shows its value.
TEST(StartupRun, SymbolsWindowAndEvaluateDialog) {
    SKIP_OUTSIDE_OWN_PROCESS();
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    std::vector<std::string> boxes;
    platform::SetMessageBoxResponder([&boxes](HWND, const std::string& text, const std::string&, UINT) {
        boxes.push_back(text);
        return IDOK;
    });
    bool symbolsEnabled = false, symbolsShown = false, atBottom = false, wasModal = false, hiddenFirst = false;
    std::string keys;
    std::vector<std::string> lines;
    KvEnvironmentRun run;
    run.arguments = {"korvel", "/NoSplashScreen"};
    run.whenShown = [&](TMainForm& main) {
        QTimer::singleShot(300, &main, [&] {
            auto* symbols = dynamic_cast<TxSymbolsForm*>(GetSymbolsForm());
            auto* evaluate = dynamic_cast<TKvEvaluateForm*>(IdeWindows().evaluate);
            hiddenFirst = evaluate && !evaluate->isVisible();
            QAction* view = main.Commands()->Action("View_Symbols_Action");
            symbolsEnabled = view->isEnabled();
            keys = platform::FromQString(view->shortcut().toString());
            view->trigger();
            if (symbols) {
                symbolsShown = symbols->isVisible();
                atBottom = main.SiteOfForm(symbols) == KvMainSite::Bottom;
            }
            // Prepared before the message is sent, because the dialog opens modal inside that call
            // and the steps after it would have to wait. A modal window of another kind is left
            // untouched.
            windowstest::WhenModal([&](QWidget* modal) {
                auto* dialog = dynamic_cast<TKvEvaluateForm*>(modal);
                if (!dialog)
                    return;
                wasModal = dialog->IsModalMode();
                // The multiplication goes first: 2 * 3 = 6, and 6 + 1 = 7, the single line
                // expected in the result. Reading from the right, 2 * 4, would give 8.
                dialog->SetExpression("2*3+1");
                QTest::keyClick(dialog->ExpressionCB->lineEdit(), Qt::Key_Return);
                // The result lines are copied before the dialog is closed and outlive it in the
                // test's own list.
                lines = dialog->ResultLines();
                dialog->CloseDialog();
            });
            QueryAllForms(main.Handle(), 33785, 0, 0, false);
            Application()->Terminate();
        });
    };
    EXPECT_EQ(RunEnvironment(run, ProgramParts()), 0);
    platform::SetMessageBoxResponder({});
    EXPECT_TRUE(hiddenFirst);
    EXPECT_TRUE(symbolsEnabled);
    EXPECT_EQ(keys, "Ctrl+Alt+S");
    EXPECT_TRUE(symbolsShown);
    EXPECT_TRUE(atBottom);
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(lines, std::vector<std::string>{"7"});
    EXPECT_EQ(boxes, std::vector<std::string>{}) << "nothing failed";
}

TEST(EnvironmentStartup, SymbolsWindowListsTheBuiltProgramAndOpensADefinition) {
    RunInOwnProcess("SymbolsWindowListsTheBuiltProgramAndOpensADefinition");
}

// F9 builds the project's main file; View, Symbols (Ctrl+Alt+S) lists its register on the bottom page,
// and a double click on the line opens the main file in an editor at the declaring line.
TEST(StartupRun, SymbolsWindowListsTheBuiltProgramAndOpensADefinition) {
    SKIP_OUTSIDE_OWN_PROCESS();
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    TempFolder folder("korvel-start-symbols");
    std::string group;
    ASSERT_NO_FATAL_FAILURE(StoreLastGroup(folder, group));
    const std::string mainFile = folder.file("Line1/Plc1/Plc1.kak");
    std::ofstream(mainFile, std::ios::binary)
        << "#program PLC1 , V1.0\r\n#reg WORD COUNTER\r\n\r\nP 0\r\n        LD COUNTER\r\nE 0\r\n";
    std::vector<std::string> names;
    bool atBottom = false;
    std::string openedFile;
    ULONG openedLine = 0;
    const std::vector<std::string> boxes = RunWithTheGroupOpen(group, [&](TMainForm& main) {
        if (XCompiler380* compiler = GetXCompiler380())
            compiler->SetPathMacros(("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        // The build window's button closes it once the build is done.
        TCompilerForm* build = main.CompilerForm();
        QTimer close;
        close.setInterval(5);
        QObject::connect(&close, &QTimer::timeout, build, [build] {
            // The modal result differs from mrNone once the build has come to its end; until then
            // the tick does nothing. The timer keeps running until F9 has returned and is stopped
            // there.
            if (build->isVisible() && build->ButtonModalResult() != mrNone)
                build->Button->click();
        });
        close.start();
        QApplication::setActiveWindow(&main);
        main.setFocus();
        QTest::keyClick(&main, Qt::Key_F9);
        close.stop();
        // The build window has gone: the main window is active again, as it is for the user.
        main.activateWindow();
        // Ctrl+Alt+S is a shortcut of the main window, and Qt delivers such keys only in the
        // active window. After the build window has closed the activation has to be waited for, or
        // the key could be lost.
        QApplication::setActiveWindow(&main);
        if (!QTest::qWaitForWindowActive(&main))
            ADD_FAILURE() << "the main window is not active";
        QTest::keyClick(&main, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        auto* symbols = dynamic_cast<TxSymbolsForm*>(GetSymbolsForm());
        if (!symbols)
            return;
        atBottom = symbols->isVisible() && main.SiteOfForm(symbols) == KvMainSite::Bottom;
        int line = -1;
        // Gathers the third text of each line, the symbol's name, and notes the line of COUNTER.
        // The whole list is kept so that a failure can print what was there.
        for (int i = 0; i < symbols->LineCount(); ++i) {
            names.push_back(symbols->LineTexts(i)[2]);
            if (names.back() == "COUNTER")
                line = i;
        }
        // Leaves without a failure of its own: the search through names after the run reports the
        // missing symbol.
        if (line < 0)
            return;
        QTreeView* list = symbols->List();
        const QModelIndex index = list->model()->index(line, 2);
        // Scrolling comes before the rectangle is asked for, as the double click is aimed at a
        // point in the viewport and a line outside it could not be hit.
        list->scrollTo(index);
        windowstest::DoubleClick(list->viewport(), list->visualRect(index).center());
        QApplication::processEvents();
        if (IKvEditorOwner* editors = main.Owners().editor) {
            // Asks about the form that is active after the double click, so the file and line are
            // those of the editor that came to the front. They are written straight into the
            // test's variables.
            ULONG editor = 0;
            editors->EditorWindowState(platform::GetWindowLayer().ActiveForm(), openedFile, openedLine, editor);
        }
    });
    EXPECT_TRUE(atBottom);
    EXPECT_NE(std::find(names.begin(), names.end(), "COUNTER"), names.end()) << ::testing::PrintToString(names);
    // Compared as paths, element by element, so a doubled slash in one of them makes no
    // difference.
    EXPECT_EQ(fs::path(openedFile), fs::path(mainFile));
    EXPECT_EQ(openedLine, 2u) << "the declaring line";
    EXPECT_EQ(boxes, std::vector<std::string>{}) << "nothing failed";
}

// The group of the first run, shared by both runs of the restart test.
constexpr const char* kRestartFolder = "KORVEL_RESTART_FOLDER";

TEST(EnvironmentStartup, SymbolsWindowAndHistoriesSurviveARestart) {
    TempFolder folder("korvel-restart");
    // Both runs are separate processes, and the variable is how they learn of the one folder. It
    // is set before the first starts, and the folder is declared before it, so the files last
    // until the second has ended. The order of the two calls is fixed: the second reads what the
    // first has saved.
    ScopedEnv shared(kRestartFolder, folder.path().c_str());
    RunInOwnProcess("SymbolsWindowAndHistoriesBeforeTheRestart");
    RunInOwnProcess("SymbolsWindowAndHistoriesAfterTheRestart");
}

// Connected to the simulated controller, the user widens the symbols window's columns, evaluates two
// expressions, writes a value and leaves with File, Exit, which saves the project's desktop.
TEST(StartupRun, SymbolsWindowAndHistoriesBeforeTheRestart) {
    SKIP_OUTSIDE_OWN_PROCESS();
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    const char* shared = std::getenv(kRestartFolder);
    // Must be fatal: the pointer is turned into a string further down, which is undefined for
    // null.
    ASSERT_NE(shared, nullptr);
    std::string group;
    ASSERT_NO_FATAL_FAILURE(StoreLastGroup(shared, group));
    bool online = false, written = false;
    const std::vector<std::string> boxes = RunWithTheGroupOpen(group, [&](TMainForm& main) {
        // The connection comes first, because the value written in the dialog below goes to the
        // controller. The page is used only if the environment has one; otherwise online stays
        // false.
        if (auto* page = static_cast<TPlcSelectionDlg*>(GetKvAppServicesEnvironment().connectionPage)) {
            main.Commands()->Action("Control_CommunicationConnect_Action")->trigger();
            page->PlcTypeItems[3]->click();
            page->ConnectBtn->click();
            online = main.Plc() && !main.Plc()->GetDumbPlc();
        }
        main.Commands()->Action("View_Symbols_Action")->trigger();
        if (auto* symbols = dynamic_cast<TxSymbolsForm*>(GetSymbolsForm())) {
            // The widths 177 and 133 are looked for again by the test after the restart, so a
            // change here has to be made there too.
            symbols->List()->header()->resizeSection(2, 177);
            symbols->List()->header()->resizeSection(3, 133);
        }
        windowstest::WhenModal([&](QWidget* modal) {
            auto* dialog = dynamic_cast<TKvEvaluateForm*>(modal);
            if (!dialog)
                return;
            // The order counts: "%R10" is evaluated last, so it is the expression that the new
            // value applies to, and it has to lead the history after the restart.
            for (const char* expression : {"2*3+1", "%R10"}) {
                dialog->SetExpression(expression);
                QTest::keyClick(dialog->ExpressionCB->lineEdit(), Qt::Key_Return);
            }
            // The new value is typed only if the box accepts one. If it doesn't, written stays
            // false and the expectation reports it; the handler still reaches CloseDialog and the
            // run goes on.
            if (dialog->NewValueCB->isEnabled()) {
                dialog->SetNewValue("5");
                QTest::keyClick(dialog->NewValueCB->lineEdit(), Qt::Key_Return);
                written = !dialog->ResultLines().empty() && dialog->ResultLines()[0].find('5') != std::string::npos;
            }
            dialog->CloseDialog();
        });
        QueryAllForms(main.Handle(), 33785, 0, 0, false);
        if (auto* page = static_cast<TPlcSelectionDlg*>(GetKvAppServicesEnvironment().connectionPage))
            page->DisconnectBtn->click();
        // Leaves by the menu command and not by Terminate, which the other runs use, because the
        // desktop file read below is saved on the way out.
        main.Commands()->Action("File_Exit_Action")->trigger();
    });
    EXPECT_TRUE(online);
    EXPECT_TRUE(written) << "the new value read back";
    EXPECT_EQ(boxes, std::vector<std::string>{}) << "nothing failed";
    // Read after the run has ended, when the file is complete. The checks look for the two
    // entries' names alone; their contents are left to the second run.
    const std::string desktop = ReadFile(std::string(shared) + "/Line1/Plc1/Plc1.dsk");
    EXPECT_NE(desktop.find("symbwin"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("evalmodifdlg"), std::string::npos) << desktop;
}

// The same group opened again: the columns and both histories are as the first run left them.
TEST(StartupRun, SymbolsWindowAndHistoriesAfterTheRestart) {
    SKIP_OUTSIDE_OWN_PROCESS();
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    const char* shared = std::getenv(kRestartFolder);
    ASSERT_NE(shared, nullptr);
    // Has to name the same file that StoreLastGroup made in the first run, since the two processes
    // share the folder and not the path of the group.
    const std::string group = std::string(shared) + "/Line1.kpr";
    ASSERT_TRUE(fs::exists(group)) << "the first run's group";
    ASSERT_NO_FATAL_FAILURE(StoreAsLastGroup(group));
    int nameWidth = 0, absoluteWidth = 0;
    std::vector<std::string> expressions, values, offered;
    const std::vector<std::string> boxes = RunWithTheGroupOpen(group, [&](TMainForm&) {
        // Nothing is typed or resized in this run: what the windows show can only come from what
        // was saved.
        if (auto* symbols = dynamic_cast<TxSymbolsForm*>(GetSymbolsForm())) {
            nameWidth = symbols->List()->columnWidth(2);
            absoluteWidth = symbols->List()->columnWidth(3);
        }
        if (auto* dialog = dynamic_cast<TKvEvaluateForm*>(IdeWindows().evaluate)) {
            expressions = dialog->ExpressionHistory();
            values = dialog->ValueHistory();
            for (int i = 0; i < dialog->ExpressionCB->count(); ++i)
                offered.push_back(platform::FromQString(dialog->ExpressionCB->itemText(i)));
        }
    });
    EXPECT_EQ(nameWidth, 177);
    EXPECT_EQ(absoluteWidth, 133);
    // The newest entry stands first, so the order is the reverse of the one in which the first run
    // typed them.
    EXPECT_EQ(expressions, (std::vector<std::string>{"%R10", "2*3+1"}));
    EXPECT_EQ(offered, expressions) << "the box offers them";
    EXPECT_EQ(values, std::vector<std::string>{"5"});
    EXPECT_EQ(boxes, std::vector<std::string>{}) << "nothing failed";
}

TEST(EnvironmentStartup, ClientStartsTheRegisteredProgram) { RunInOwnProcess("ClientStartsTheRegisteredProgram"); }


// The program registered in this process's registry; a client's call starts it with "-Embedding" (it
// inherits the registry and the runtime folder) and is answered once it listens.
TEST(StartupRun, ClientStartsTheRegisteredProgram) {
    SKIP_OUTSIDE_OWN_PROCESS();
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    // Comes before the request for the class, because COM finds the program to start through its
    // registration.
    ASSERT_NO_FATAL_FAILURE(RegisterServerProgram(KORVEL_PROGRAM));

    ScopedEnv platformName("QT_QPA_PLATFORM", "offscreen");
    // The program the call starts is ended whatever the test finds.
    struct EndServers {
        // A local object does the cleaning up because a fatal assertion returns from the test at
        // once; its destructor runs on that way out too. It is declared before the first call that
        // may start the program.
        ~EndServers() {
            for (int pid : EmbeddedPrograms(KORVEL_PROGRAM))
                ::kill(pid, SIGTERM);
        }
    } endServers;
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    platform::ComPtr<IUnknown> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_KorvelApp, CLSCTX_LOCAL_SERVER, nullptr, IID_IUnknown,
                               factory.GetVoidAddressOf()),
              S_OK);
    // The factory is let go before COM is closed on this thread, as an interface pointer must not
    // be released after that.
    factory.Reset();
    CoUninitialize();
    // The program it started: with "-Embedding", on this test's registry folder.
    EXPECT_EQ(EmbeddedPrograms(KORVEL_PROGRAM).size(), 1u);
}
// Needs no process of its own: it reads the names in the table and starts no environment.
TEST(EnvironmentStartup, TheTableNamesTheRunLongWindowsInTheirOrder) {
    std::vector<std::string> names;
    for (const KvRunLongWindow& row : RunLongWindowTable())
        names.push_back(row.name);
    // The whole list is compared, so a window that is added, removed or moved in the table has to
    // be changed here at the same position.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "TMainForm", "TKvPrjMngrForm", "TxMessagesForm", "TxMemoryForm", "TxPlcForm", "TxSymbolsForm",
                         "TKvOpenFilesForm", "TCompilerForm", "TKvMsgCatcherForCOM", "TKvEvaluateForm", "TKvPanelForm",
                         "TSelectProjectDlg", "TKvWatch2Form", "TAppDataModule", "TKvProjectFilesForm",
                         "TKvProjectsForm", "TTestSymbMngr", "TKvBreakpointsForm", "TKvLadderIEC_PartsFrame",
                         "TKvCommunScanner"}));
}

} // namespace
