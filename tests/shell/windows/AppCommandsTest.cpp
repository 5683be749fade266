// The application object's compiler, controller and editor calls served by the real main window: its
// build driver and build window, its command owners, its build preferences and its current editor.
#include "MainFormFixture.h"

#include "automation/KorvelTypeLib.h"
#include "automation/KvAppServicesEnvironment.h"
#include "automation/windows/TKvTarnSinkServer.h"
#include "compiler/Compiler380.h"
#include "compiler/build/TCompilerForm.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "shell/windows/TMainFormCommands.h"

namespace {

// The controller commands' owner, logging what it is asked.
class RunHaltTargets : public IKvMainCommandTargets {
public:
    std::vector<std::string> calls;
    void PlcRun() override { calls.push_back("PlcRun"); }
    // The two ways of halting are logged as different texts, so a test can tell whether the
    // question was asked for.
    void PlcHalt(bool ask) override { calls.push_back(ask ? "PlcHalt ask" : "PlcHalt"); }
    int SyncProgPtrWithCursor(const KvIdleEditor&) override { return -1; }
};

class AppCommandsTest : public MainFormTest {
protected:
    // The main window is made first, because it is what serves the application object's calls. The
    // object is created through COM, as a client would get it.
    void SetUp() override {
        MainFormTest::SetUp();
        ASSERT_EQ(CoCreateInstance(CLSID_KorvelApp, nullptr, CLSCTX_INPROC_SERVER, IID_ITarnCompiler,
                                   compiler.GetVoidAddressOf()),
                  S_OK);
    }
    void TearDown() override {
        // The interface is released while the main window still exists.
        compiler.Reset();
        MainFormTest::TearDown();
    }
    // Asks the same application object for another of its interfaces. On failure the pointer stays
    // null and only an expectation is recorded.
    template <class I> platform::ComPtr<I> As(REFIID iid) {
        platform::ComPtr<I> out;
        EXPECT_EQ(compiler->QueryInterface(iid, out.GetVoidAddressOf()), S_OK);
        return out;
    }
    // A project of one main file in a temporary folder, current in the project model.
    void MakeProject() {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string; afterwards it holds the folder's real name.
        std::string pattern = (std::filesystem::temp_directory_path() / "korvel-app-build-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        dir = pattern;
        std::ofstream(dir + "/demo.kpr") << "";
        std::ofstream(dir + "/demo.kak") << "";
        GetCurrentProject().SetPrjFile((dir + "/demo.kpr").c_str(), false);
        // Sysgen is a relative path and ends up below the project's folder, which is where the
        // test looks for the public list.
        GetXCompiler380()->SetPathMacros(
            ("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
    }
    void DropProject() {
        // The project is closed before its files go, and the working folder is moved away in case
        // it lies inside the one being removed. The error code overloads keep a failed clean-up
        // from throwing.
        GetCurrentProject().SetPrjFile(nullptr, false);
        std::error_code ec;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
        std::filesystem::remove_all(dir, ec);
    }
    // A file that cannot be opened reads as an empty string.
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    platform::ComPtr<ITarnCompiler> compiler;
    std::string dir;
};

TEST_F(AppCommandsTest, TheMainWindowServesTheApplicationObjectWhileItLives) {
    IKvAppMainCommands* commands = GetKvAppServicesEnvironment().commands;
    ASSERT_NE(commands, nullptr);
    // Destroys the window in the middle of the test. The services have to drop their pointer to
    // its commands, as the application object lives on and would call into a destroyed window.
    main.reset();
    EXPECT_EQ(GetKvAppServicesEnvironment().commands, nullptr);
    int warnings = -1, errors = -1;
    EXPECT_EQ(compiler->Compile(&warnings, &errors), S_FALSE) << "no main window, no build";
    // Starts as -1, the COM value for true, so the 0 checked below proves that the call writes
    // false even though it returns E_FAIL.
    VARIANT_BOOL ok = -1;
    EXPECT_EQ(compiler->GetProgramCompiledOK(&ok), E_FAIL);
    EXPECT_EQ(ok, 0);
}

TEST_F(AppCommandsTest, CompileBuildsInTheBuildWindowAndReportsTheCounts) {
    ASSERT_NO_FATAL_FAILURE(MakeProject());
    // Needed for the public list checked at the end. The compiler object is shared, so the option
    // is taken off again before the test ends.
    GetXCompiler380()->m_nOptions |= Compiler380::optPublic;

    // BOGUS is no instruction, so exactly one error is expected. Compile then answers S_FALSE,
    // which is still a success code: a caller has to compare with S_OK to know that the build
    // passed.
    std::ofstream(dir + "/demo.kak") << "#PROGRAM DEMO, V1.0\nP 0\n  BOGUS R1\nE\n";
    int warnings = -1, errors = -1;
    EXPECT_EQ(compiler->Compile(&warnings, &errors), S_FALSE);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(warnings, 0);
    const std::vector<std::string>& lines = main->FirstMessagesForm()->Store().Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("unknown instruction"), std::string::npos) << lines.front();
    EXPECT_FALSE(main->CompilerForm()->isVisible()) << "the automation's build closes its window";
    VARIANT_BOOL ok = -1;
    compiler->GetProgramCompiledOK(&ok);
    EXPECT_EQ(ok, 0);

    // The same file with a valid instruction, built again by the same compiler: the error count
    // has to return to 0 and the result to true, which is -1.
    std::ofstream(dir + "/demo.kak") << "#PROGRAM DEMO, V1.0\nP 0\n  LD X1\nE\n";
    EXPECT_EQ(compiler->Compile(&warnings, &errors), S_OK);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(compiler->GetProgramCompiledOK(&ok), S_OK);
    EXPECT_EQ(ok, -1);
    // The public list ends with the export's part, written through the application object's splitter.
    const std::string list = Read(dir + "/Sysgen/demo.pub");
    EXPECT_NE(list.find(GetMsgStr(2151)), std::string::npos) << list;

    GetXCompiler380()->m_nOptions &= ~static_cast<std::uint32_t>(Compiler380::optPublic);
    DropProject();
}

TEST_F(AppCommandsTest, TheCompileServicesProgressReachesTheBuildWindow) {
    TCompilerForm* form = main->CompilerForm();
    ASSERT_NE(form, nullptr);
    const int before = form->TotalLines();
    GetKvAppServicesEnvironment().commands->PostCompilerProgress(0, 7);
    // The progress is only posted, so the window's count changes when the event loop has delivered
    // it.
    QApplication::processEvents();
    EXPECT_EQ(form->TotalLines(), before + 7);
}

TEST_F(AppCommandsTest, RunAndHaltGoToTheControllerCommandsOwner) {
    RunHaltTargets targets;
    main->Commands()->SetTargets(&targets);
    auto control = As<IKorvelPlcControl>(IID_IKorvelPlcControl);
    control->SetRun(-1);
    control->SetRun(0);
    // With this bit set in the halt flags the same SetRun(0) asks before halting. The three calls
    // therefore give "PlcRun", "PlcHalt" and "PlcHalt ask".
    main->Plc()->HaltFlags |= 8;
    control->SetRun(0);
    EXPECT_EQ(targets.calls, (std::vector<std::string>{"PlcRun", "PlcHalt", "PlcHalt ask"}));
    // The targets are a local object, so the commands must let go of them before the test returns.
    main->Commands()->SetTargets(nullptr);
}

TEST_F(AppCommandsTest, TheSaveOptionIsTheBuildsPreference) {
    auto dialogs = As<ITarnDialogs>(IID_ITarnDialogs);
    // The yes or no travels in the result code itself, S_OK or S_FALSE. Both values are tried, so
    // a fixed answer cannot pass.
    for (bool save : {true, false}) {
        main->SaveBreakConditions = save;
        EXPECT_EQ(dialogs->GetSaveBeforeCompileOption(), save ? S_OK : S_FALSE);
    }
}

TEST_F(AppCommandsTest, TheCurrentEditorIsTheCommandsCurrentOneByItsHandle) {
    auto editors = As<ITarnTextEditor>(IID_ITarnTextEditor);
    // Starts as 1 to show that the call writes 0 when there is no current editor, while still
    // returning S_OK.
    ULONG handle = 1;
    EXPECT_EQ(editors->GetCurrentTextEditor(&handle), S_OK);
    EXPECT_EQ(handle, 0u);

    TxTextFileSynEdit editor;
    main->Commands()->SetCurrentEditor(&editor);
    EXPECT_EQ(editors->GetCurrentTextEditor(&handle), S_OK);
    EXPECT_EQ(handle, 0u) << "an editor without a handle is not handed out";

    // Being current is not enough: the same editor is handed out only once it has a handle. Both
    // registrations are undone below, before the local editor is destroyed.
    const ULONG registered = AddEditorHandle(&editor);
    EXPECT_EQ(editors->GetCurrentTextEditor(&handle), S_OK);
    EXPECT_EQ(handle, registered);
    RemoveEditorHandle(registered);
    main->Commands()->SetCurrentEditor(nullptr);
}

} // namespace
