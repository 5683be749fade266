// The build driver as the Compile, Build and Save as library commands call it: what the windows are
// told and in which order, refused starts, the temporary files, the commands enabled afterwards and
// the library file.
#include "BuildFixture.h"

#include "compiler/build/KvBuildMessages.h"

#include "options/KvCompilerPageValues.h"
#include "options/KvProgramIdentificationService.h"
#include "platform/vcl/MessageBoxes.h"
#include "projects/KvProgramIdentification.h"
#include "projects/KvProject.h"

#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Runs the build driver on small projects and checks what it tells the editor, the main window,
// the messages window and the host. The fixture writes each call and window message into one log,
// which the tests read per receiver or by position. CompileOrBuild shows the build window and
// returns whether there were errors, so a closing action has to be set beforehand unless the
// window closes by itself. Saving as a library is a second step: SaveProjectAsLibrary takes the
// outcome of the compile, writes the file and reports in a message box. The identification, the
// library settings and the current project are reached through global functions, so tests set them
// before building.
const char* const kClean = "#PROGRAM DEMO, V1.0\nP 0\n  LD X1\nE\n";
const char* const kFaulty = "#PROGRAM DEMO, V1.0\nP 0\n  BOGUS R1\nE\n";

class BuildDriverTest : public BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        platform::ClearMessageBoxRecords();
        // Answers each message box with OK at once, so no test waits for a user; the records kept
        // beside it show what the boxes said.
        platform::SetMessageBoxResponder([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
        editor->fileName = Path("demo.kak");
    }
    void TearDown() override {
        // The responder belongs to the platform layer rather than to the fixture, so it must not
        // stay for the next test.
        platform::ClearMessageBoxResponder();
        BuildTest::TearDown();
    }
    // A Compile whose window the user closes with the button (or Esc) once it shows the result.
    bool CompileAndClose(bool escape = false) {
        // The action has to be set before the call below, which returns only once the window is
        // closed. It reads the file name while the window still shows it, and captures the flag by
        // value since it runs later.
        WhenDone([this, escape] {
            seenFileName = form->FileName;
            if (escape)
                PressEscape();
            else
                form->Button->click();
        });
        // The last argument is false, so the window stays open until the action closes it. The
        // answer is true when the compile had errors.
        return driver->CompileOrBuild(false, false, false);
    }
    std::string seenFileName;
};

using Sequence = std::vector<std::string>;

} // namespace

TEST_F(BuildDriverTest, CompileWithErrorsTellsTheWindowsInOrderAndGoesToTheFirstError) {
    WriteProject(kFaulty);
    ASSERT_TRUE(CompileAndClose());
    // The button ends the window with mrOk, which after errors leads to the first error; Esc gives
    // mrCancel and leads back to the last active window.
    EXPECT_EQ(driver->LastModalResult(), mrOk);
    EXPECT_EQ(seenFileName, Path("demo.kak"));

    // An entry is the message number followed by its parameters. Of picks the entries of one
    // receiver, so it shows nothing about the order between receivers; the positions compared
    // further down do that.
    EXPECT_EQ(log.Of("editor"), (Sequence{"35421:0", "33818", "33856", "35421:1", "33819:1:0"}));
    // The first parameter of 33819 tells the outcome: 1 here, 0 after a clean compile.
    EXPECT_EQ(log.Of("main"), (Sequence{"33818", "35421:1", "33819:1:0"}));
    EXPECT_EQ(log.Of("messages"), (Sequence{"35421:0", "33870", "33818", "33856", "35421:1", "33869:1", "33819:1:0",
                                            "33864:-1"}));
    EXPECT_EQ(log.Of("host"), (Sequence{"HideInspectors", "ProgramChanging", "SaveAll", "RebuildInspectorMenu:0",
                                        "UpdatePlcCommands", "ProgramLoaded", "UpdateProgramCommands"}));
    // Save all runs after the reload request and before the messages window is cleared.
    EXPECT_LT(log.IndexOf("editor", "35421:0"), log.IndexOf("host", "SaveAll"));
    EXPECT_LT(log.IndexOf("host", "SaveAll"), log.IndexOf("messages", "33870"));
    EXPECT_EQ(host.shown, std::vector<HWND>{first->Handle()});
    // No image: nothing to print or to save as a library, no step from the start.
    EXPECT_FALSE(host.printProject);
    EXPECT_FALSE(host.saveAsLibrary);
    EXPECT_FALSE(plc->StepFromProgramStart);
    // The faulty instruction is on the third line of the project text.
    EXPECT_NE(MessageLines().find("demo.kak (3): unknown instruction"), std::string::npos) << MessageLines();
}

TEST_F(BuildDriverTest, CleanCompileClosedWithEscGivesTheFocusBack) {
    WriteProject(kClean);
    // The window that had the focus before the build, to be shown again after Esc.
    host.lastActive = editor->Handle();
    host.saveAsLibrary = false; // no file of the project goes into a library: left as it was
    // Set to true so that the check at the end proves that a compile clears it.
    plc->ProgramVerified = true;
    EXPECT_FALSE(CompileAndClose(true));
    EXPECT_EQ(driver->LastModalResult(), mrCancel);
    EXPECT_EQ(log.Of("editor"), (Sequence{"35421:0", "33818", "33856", "35421:1", "33819:0:0", "33982"}));
    EXPECT_EQ(log.Of("main"), (Sequence{"33818", "35421:1", "33819:0:0"}));
    // IndexOf gives -1 for an entry that is not in the log: without an error there is no jump to
    // one.
    EXPECT_EQ(log.IndexOf("messages", "33864:-1"), -1);
    EXPECT_NE(log.IndexOf("host", "RecreateInspectors"), -1);
    EXPECT_NE(log.IndexOf("host", "RebuildInspectorMenu:1"), -1);
    EXPECT_EQ(host.shown, std::vector<HWND>{editor->Handle()});
    EXPECT_TRUE(host.printProject);
    EXPECT_FALSE(host.saveAsLibrary);
    EXPECT_TRUE(plc->StepFromProgramStart);
    EXPECT_FALSE(plc->ProgramVerified);
}

TEST_F(BuildDriverTest, ErrorsClosedWithEscGiveTheFocusBack) {
    WriteProject(kFaulty);
    host.lastActive = editor->Handle();
    // The answer describes the compile and not the way the window was closed, so it is true even
    // after Esc.
    EXPECT_TRUE(CompileAndClose(true));
    EXPECT_EQ(driver->LastModalResult(), mrCancel);
    EXPECT_EQ(host.shown, std::vector<HWND>{editor->Handle()});
    EXPECT_EQ(log.IndexOf("messages", "33864:-1"), -1);
}

TEST_F(BuildDriverTest, ErrorsWithCloseWhenDoneCloseByThemselvesAtTheFirstError) {
    WriteProject(kFaulty);
    // Tones are switched on first, otherwise their absence would prove nothing. They would appear
    // on the captured error output.
    form->Beep = true;
    testing::internal::CaptureStderr();
    // With the last argument true the window closes without an action, and the outcome is the same
    // as with the button: mrOk and a jump to the first error.
    EXPECT_TRUE(driver->CompileOrBuild(false, false, true));
    const std::string tones = testing::internal::GetCapturedStderr();
    EXPECT_EQ(driver->LastModalResult(), mrOk);
    EXPECT_EQ(host.shown, std::vector<HWND>{first->Handle()});
    EXPECT_NE(log.IndexOf("messages", "33864:-1"), -1);
    // The driver turns the tones off when the window closes by itself.
    EXPECT_EQ(tones.find("beep"), std::string::npos) << tones;
}

TEST_F(BuildDriverTest, RefusedStartShowsNoWindowAndKeepsTheDeclarations) {
    WriteProject(kClean);
    // A build through the test translator leaves declarations in the symbol manager.
    Write("prog.tst", "VAR A : INT PUBLIC\nPROGRAM MAIN\nR2 := R1\nEND_PROGRAM\n");
    // Replaces the project text written above with one that includes the translated source, so the
    // first build fills the symbol manager.
    Write("demo.kak", "#PROGRAM DEMO, V1.0\n#INCLUDE \"prog.tst\"\n");
    ASSERT_FALSE(CompileAndClose()) << MessageLines();
    const int declared = symbols->GetSymbolTable(0)->GetCount();
    ASSERT_GT(declared, 0);
    // Drops the entries of the first build, so the checks below see the refused one alone.
    log.entries.clear();
    // With both preferences off, neither the reload request nor the saving takes place, which
    // leaves just two host calls in the log.
    host.preferences.reloadNewer = false;
    host.preferences.saveAll = false;

    // The editor's answer of -1 refuses the start.
    editor->startAnswer = -1;
    bool shown = false;
    // The action would record a window that opens by mistake and also close it, so the test fails
    // instead of hanging.
    WhenDone([&] { shown = true; form->Button->click(); });
    // A refused start returns false just like a clean compile, so the answer alone does not prove
    // that anything was compiled.
    EXPECT_FALSE(driver->CompileOrBuild(false, false, false));
    EXPECT_FALSE(shown);
    EXPECT_EQ(log.Of("messages").front(), "33870");
    EXPECT_TRUE(first->Store().Lines().empty());
    EXPECT_EQ(log.IndexOf("editor", "33856"), -1);
    EXPECT_EQ(log.IndexOf("editor", "33819:0:0"), -1);
    EXPECT_EQ(log.Of("host"), (Sequence{"HideInspectors", "ProgramChanging"}));
    // The same number as before: the refusal comes before the declarations of the earlier build
    // are cleared.
    EXPECT_EQ(symbols->GetSymbolTable(0)->GetCount(), declared);
}

TEST_F(BuildDriverTest, OnlineChangesAskForTheMapAndTheSymbolFile) {
    WriteProject(kClean);
    // The map option is cleared first, so it can be found afterwards only if the driver has set
    // it.
    compiler->m_nOptions &= ~std::uint32_t(Compiler380::optMap);
    plc->RequestOnlineChanges = true;
    CompileAndClose();
    EXPECT_EQ(compiler->m_nOptions & (Compiler380::optMap | Compiler380::optAskSymbolManager),
              std::uint32_t(Compiler380::optMap | Compiler380::optAskSymbolManager));
    plc->RequestOnlineChanges = false;
    CompileAndClose();
    // Without the request the driver takes back the symbol manager option, while the map option
    // stays set.
    EXPECT_EQ(compiler->m_nOptions & Compiler380::optAskSymbolManager, 0u);
    EXPECT_NE(compiler->m_nOptions & Compiler380::optMap, 0u);
}

TEST_F(BuildDriverTest, TemporaryFilesGoOnlyFromTheProjectsSysgenFolder) {
    WriteProject(kClean);
    // A folder whose name ends like a temporary file, to show that only files are deleted.
    fs::create_directories(Path("Sysgen/sub.kas"));
    // The ending is matched in either case: this file and "other.kas" below both have to go.
    Write("Sysgen/prog$3.KAS", "old");
    Write("Sysgen/other.kas", "old");
    Write("Sysgen/keep.txt", "keep");
    CompileAndClose();
    EXPECT_FALSE(fs::exists(Path("Sysgen/prog$3.KAS")));
    EXPECT_FALSE(fs::exists(Path("Sysgen/other.kas")));
    EXPECT_TRUE(fs::exists(Path("Sysgen/keep.txt")));
    EXPECT_TRUE(fs::is_directory(Path("Sysgen/sub.kas")));

    // Without a project folder the current folder's Sysgen is not touched.
    GetCurrentProject().SetPrjFile(nullptr, false);
    // Makes the test folder the current one, so a driver that fell back to a relative "Sysgen"
    // would delete stray.kas and be caught.
    fs::current_path(dir);
    Write("Sysgen/stray.kas", "old");
    driver->CompileOrBuild(false, false, true);
    EXPECT_TRUE(fs::exists(Path("Sysgen/stray.kas")));
}

TEST_F(BuildDriverTest, LibraryFileNames) {
    // The name joins the library name, "_V", version and subversion, and the build number filled
    // up to eight digits: 1, 2 and 7 give "_V12_00000007". A slash is put after the folder only
    // when it has none, and an empty folder gives the bare name.
    struct Case {
        const char* libName;
        int version, subVersion, build;
        const char* folder;
        const char* expected;
    } cases[] = {
        {"MOTORS", 1, 2, 7, "", "MOTORS_V12_00000007.klb"},
        {"MOTORS", 1, 2, 7, "/lib", "/lib/MOTORS_V12_00000007.klb"},
        {"PUMP", 0, 1, 20260305, "/lib/", "/lib/PUMP_V01_20260305.klb"},
    };
    for (const Case& c : cases) {
        KvProgramIdentification& id = GetProgramIdentification();
        id.LibName = c.libName;
        id.Version = c.version;
        id.SubVersion = c.subVersion;
        id.Build = c.build;
        EXPECT_EQ(KvBuildDriver::LibraryFileName(c.folder), c.expected);
    }
    // The group folder when chosen and given, else the system's library folder.
    EXPECT_EQ(driver->LibraryFolder(), Path("Lib"));
    // Choosing the group folder is not enough while its path is empty; the next step supplies the
    // path and the answer changes.
    host.inGroupFolder = true;
    EXPECT_EQ(driver->LibraryFolder(), Path("Lib"));
    host.groupFolder = "/group";
    EXPECT_EQ(driver->LibraryFolder(), "/group");
}

TEST_F(BuildDriverTest, SaveAsLibraryNamesANewLibraryAfterTheProgramAndToday) {
    WriteProject(kClean);
    fs::create_directories(Path("Lib"));
    KvProgramIdentification& id = GetProgramIdentification();
    // Only the program name is given. The library name has to be taken from it, with version 0.1
    // as the start.
    id.ProgramName = "DEMO";
    // A fixed clock makes the build number predictable. Months count from 0, so 2 is March and the
    // date becomes 20260305. Noon keeps the date the same even if local time is shifted by an
    // hour.
    driver->Clock = [] {
        std::tm day{};
        day.tm_year = 2026 - 1900;
        day.tm_mon = 2;
        day.tm_mday = 5;
        day.tm_hour = 12;
        return std::mktime(&day);
    };
    const bool errors = driver->CompileOrBuild(true, true, true);
    ASSERT_FALSE(errors) << MessageLines();
    EXPECT_EQ(id.LibName, "DEMO");
    EXPECT_EQ(id.Version, 0);
    EXPECT_EQ(id.SubVersion, 1);
    EXPECT_EQ(id.Build, 20260305);
    // The compiler's library mode ends with the build, so the next ordinary compile does not
    // inherit it.
    EXPECT_FALSE(compiler->m_bBuildingLibrary);
    // The outcome of the compile is handed over, because saving depends on it: true would refuse
    // the library, as shown at the end.
    driver->SaveProjectAsLibrary(errors, true);
    const std::string file = Path("Lib/DEMO_V01_20260305.klb");
    EXPECT_TRUE(fs::exists(file));
    const auto boxes = platform::MessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Library creation status");
    EXPECT_EQ(boxes[0].text, "Library was successfully created and stored to folder\n'" + Path("Lib") +
                                 "' as\n\n'DEMO_V01_20260305.klb'.");
    EXPECT_EQ(boxes[0].Icon(), UINT(MB_ICONINFORMATION));

    // After errors the library of that name goes and the error box says why.
    platform::ClearMessageBoxRecords();
    // Passing true stands for a compile with errors. The library saved a moment ago has to
    // disappear, so that an outdated file is not taken for the result.
    driver->SaveProjectAsLibrary(true, true);
    EXPECT_FALSE(fs::exists(file));
    const auto after = platform::MessageBoxRecords();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].text, "Cannot create library - compiled with errors.");
    EXPECT_EQ(after[0].Icon(), UINT(MB_ICONERROR));
}

// The identification page serves the library export: the header names the program and its firm, and the
// group's masking setting masks the code part; the group folder chosen takes the library.
TEST_F(BuildDriverTest, TheServedIdentificationNamesTheLibraryAndMasksItsText) {
    WriteProject("#PROGRAM DEMO, V1.0\n#INCLUDE \"motor.kas\", 'LIB'\nP 0\n  LD R1\nE\n");
    Write("motor.kas", "#DEFPOU MOTOR BYTE A\nP 62\n#POU MOTOR\nMOTOR_L0:\n  LD A\n  WR R7\n  RET\n#endpou\nE\n");
    GetCurrentProject().Insert(KvPrjObject("motor.kas", true, false));
    KvProgramIdentificationService service;
    // The service is a local object reached through a global function, so it has to be withdrawn
    // before the test returns.
    ServeProgramIdentification(&service);
    KvProgramIdentification& id = GetProgramIdentification();
    id.ProgramName = "LIBX";
    id.FirmName = "Ordanix Works";
    id.LibName = "LIBX";
    id.Build = 20240105;
    id.Version = 1;
    id.SubVersion = 0;
    fs::create_directories(Path("Group"));
    host.inGroupFolder = true;
    host.groupFolder = Path("Group");
    // Builds and saves the library with the given masking and returns the file's text. The file is
    // deleted after reading, so the second run finds only its own output in the folder.
    auto library = [this](bool crypted) {
        GetLibrarySettings().crypted = crypted;
        EXPECT_FALSE(driver->CompileOrBuild(true, true, true)) << MessageLines();
        driver->SaveProjectAsLibrary(false, false);
        std::string text;
        for (const auto& entry : fs::directory_iterator(Path("Group"))) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream read;
            read << in.rdbuf();
            text = read.str();
            fs::remove(entry.path());
        }
        return text;
    };
    const std::string masked = library(true);
    const std::string plain = library(false);
    // Withdrawn, and the settings reset, before the checks, so these globals do not carry over
    // into other tests.
    ServeProgramIdentification(nullptr);
    GetLibrarySettings() = {};
    // The header stays readable even when the library is masked; only the code part changes.
    EXPECT_NE(masked.find("(* Knihovna : LIBX "), std::string::npos) << masked;
    EXPECT_NE(masked.find("(* Autor : Ordanix Works *)"), std::string::npos);
    // The code text stands in the clear only without the masking.
    EXPECT_NE(plain.find("WR"), std::string::npos) << plain;
    // "WR" is an instruction of the motor.kas source, so finding it would mean that the code
    // stands unmasked.
    EXPECT_EQ(masked.find("WR"), std::string::npos) << masked;
    // The compiler has kept no pointer to the identification, whose service goes out of scope
    // here.
    EXPECT_EQ(compiler->GetEnvironment().identification, nullptr);
}

TEST_F(BuildDriverTest, AFailingLibraryWriterShowsOnlyItsOwnBox) {
    WriteProject(kClean);
    // With a name already given, the driver does not derive one from the program.
    GetProgramIdentification().LibName = "MOTORS";
    GetProgramIdentification().Build = 7;
    ASSERT_FALSE(driver->CompileOrBuild(true, true, true)) << MessageLines();
    platform::ClearMessageBoxRecords();
    driver->SaveProjectAsLibrary(false, true); // the library folder does not exist
    const auto boxes = platform::MessageBoxRecords();
    // There must be at least one box, otherwise the loop below would pass without checking
    // anything.
    ASSERT_FALSE(boxes.empty());
    for (const auto& box : boxes)
        EXPECT_NE(box.caption, "Library creation status") << box.text;
}

TEST_F(BuildDriverTest, LibraryStatusListsTheDependencies) {
    // The flag marks a suppressed dependency: A and C are listed as needed, B under the second
    // heading.
    const std::vector<XUsedLibrary> used = {{"/lib/A.klb", false}, {"/lib/B.klb", true}, {"/lib/C.klb", false}};
    EXPECT_EQ(KvBuildDriver::LibraryStatusText("/lib", "M_V12_00000007.klb", used),
              "Library was successfully created and stored to folder\n'/lib' as\n\n'M_V12_00000007.klb'."
              "\n\nCreated library depends on following libraries:\n   /lib/A.klb\n   /lib/C.klb\n"
              "\n\nDependecy on following libraries was suppressed:\n   /lib/B.klb\n");
    // Without used libraries both headings are left out and the text ends after the file name.
    EXPECT_EQ(KvBuildDriver::LibraryStatusText("/lib", "M.klb", {}),
              "Library was successfully created and stored to folder\n'/lib' as\n\n'M.klb'.");
}
