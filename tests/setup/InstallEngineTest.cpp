// The interpreter in a temporary prefix: each command's effect and records, the logs, the registry,
// the menu entries, and the refusal of every path outside the product's places.
#include "InstallHelpers.h"

#include "platform/win/Registry.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Runs the install engine on small scripts in a temporary prefix and checks what each command did
// on disk, in the registry and in the control file. Most tests build a one-component script, pass
// it to Install and read the outcome from an Installed: the result flags, the noted progress and
// the shortened records. FirstSteps picks out the records of the script's own steps, which follow
// those of the install folder and the control file. Two tests call the engine directly, because
// they need a job that Install does not build. Lines splits a log into its lines for comparison.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(InstallEngine, MkDirTwoLevelsBelowAnExistingFolderWritesThreeRecords) {
    SetupPrefix prefix;
    Installed run;
    // The second command is in lower case on purpose: commands are matched without regard to case,
    // but the record keeps the script's spelling.
    Install(prefix, OneComponent("Perform=\"MkDir\",\"docs\"\nPerform=\"mkdir\",\"docs\\a\\b\"\n"), run);
    EXPECT_FALSE(run.Result.ErrorsOccurred) << run.Progress.AllErrors();
    EXPECT_TRUE(run.ControlFileComplete);
    // The first command gives two records, one for the folder made and one for itself. The second
    // finds docs in place, so it records a, b and then itself: three.
    EXPECT_EQ(FirstSteps(run.Records, 5),
              (std::vector<std::string>{"Done MkDir @/inst/docs", "Done MkDir @/inst/docs",
                                        "Done MkDir @/inst/docs/a", "Done MkDir @/inst/docs/a/b",
                                        "Done mkdir @/inst/docs/a/b"}));
    EXPECT_EQ(run.Records[0], "Done MkDir @/inst");
    EXPECT_EQ(run.Records[1], "Done Copy @/inst/U_Script.");
}

// An empty second value puts the file straight into the install folder under its own name, without
// the source's subfolder: sub\a.txt becomes a.txt. A second value with a path is taken relative to
// the install folder, and one that names the Demo folder puts the file into it.
TEST(InstallEngine, CopiesLandWhereTheirSecondValueSays) {
    SetupPrefix prefix;
    SetupPrefix::Write(prefix.Setup() + "/sub/a.txt", "A");
    SetupPrefix::Write(prefix.Setup() + "/Lang_ENG.txt", "E");
    Installed run;
    Install(prefix,
            OneComponent("Perform=\"Copy\",\"sub\\a.txt\",\"\"\n"
                         "Perform=\"MkDir\",\"sub\"\n"
                         "Perform=\"Copy\",\"sub\\a.txt\",\"sub\\a.txt\"\n"
                         "Perform=\"Copy\",\"Lang__KORVEL_LANGUAGE_.txt\",\"\"\n"
                         "Perform=\"MkDir\",\"_korvel_data_\\Demo\"\n"
                         "Perform=\"Copy\",\"sub\\a.txt\",\"_KORVEL_DATA_\\Demo\"\n"),
            run);
    EXPECT_FALSE(run.Result.ErrorsOccurred) << run.Progress.AllErrors();
    EXPECT_EQ(SetupPrefix::Read(prefix.Install() + "/a.txt"), "A");
    EXPECT_EQ(SetupPrefix::Read(prefix.Install() + "/sub/a.txt"), "A");
    // The language macro is replaced inside the file name: "Lang_" stays, "_KORVEL_LANGUAGE_"
    // becomes "ENG", which gives Lang_ENG.txt.
    EXPECT_EQ(SetupPrefix::Read(prefix.Install() + "/Lang_ENG.txt"), "E");
    EXPECT_EQ(SetupPrefix::Read(prefix.Projects() + "/Demo/a.txt"), "A");
    // The data macro is recognised in lower case too. None of the folders below it existed, so
    // that MkDir records data, VaskApp, Demo and itself; with the six other records this makes
    // ten.
    EXPECT_EQ(FirstSteps(run.Records, 10),
              (std::vector<std::string>{
                  "Done Copy @/inst/a.txt", "Done MkDir @/inst/sub", "Done MkDir @/inst/sub",
                  "Done Copy @/inst/sub/a.txt", "Done Copy @/inst/Lang_ENG.txt", "Done MkDir @/data",
                  "Done MkDir @/data/VaskApp", "Done MkDir @/data/VaskApp/Demo",
                  "Done MkDir @/data/VaskApp/Demo", "Done Copy @/data/VaskApp/Demo/a.txt"}));
}

TEST(InstallEngine, TheProjectsFolderKeepsTheUsersFiles) {
    SetupPrefix prefix;
    SetupPrefix::Write(prefix.Setup() + "/main.kak", "new");
    SetupPrefix::Write(prefix.Setup() + "/Examples/One/one.kak", "new one");
    SetupPrefix::Write(prefix.Projects() + "/Demo/main.kak", "mine");
    SetupPrefix::Write(prefix.Projects() + "/Examples/One/one.kak", "my one");
    // The same source file is aimed at an older copy in both places, so the test shows that the
    // place decides whether it is replaced.
    SetupPrefix::Write(prefix.Install() + "/main.kak", "old product file");
    Installed run;
    Install(prefix,
            OneComponent("Perform=\"Copy\",\"main.kak\",\"_KORVEL_DATA_\\Demo\"\n"
                         "Perform=\"CopyDir\",\"Examples\",\"_KORVEL_DATA_\\Examples\"\n"
                         "Perform=\"Copy\",\"main.kak\",\"\"\n"),
            run);
    EXPECT_FALSE(run.Result.ErrorsOccurred) << run.Progress.AllErrors();
    EXPECT_EQ(SetupPrefix::Read(prefix.Projects() + "/Demo/main.kak"), "mine");
    EXPECT_EQ(SetupPrefix::Read(prefix.Projects() + "/Examples/One/one.kak"), "my one");
    EXPECT_EQ(SetupPrefix::Read(prefix.Install() + "/main.kak"), "new"); // the product's own is replaced
    // A file left alone is still recorded as Done, but with the mark Existed, which sets it apart
    // from one the setup wrote. The replaced product file has no such mark. No MkDir lines appear
    // because all target folders were there before.
    EXPECT_EQ(
        FirstSteps(run.Records, 4),
        (std::vector<std::string>{"Done Copy @/data/VaskApp/Demo/main.kak Existed",
                                  "Done Copy @/data/VaskApp/Examples/One/one.kak Existed",
                                  "Done CopyDir @/data/VaskApp/Examples", "Done Copy @/inst/main.kak"}));
}

TEST(InstallEngine, ProgramsRunFromAnArgumentVectorAndTheirExitCodeCounts) {
    SetupPrefix prefix;
    prefix.CopyIn(KORVEL_SETUP_TOOL, "tool");
    // The tool appends its arguments to the file named by an environment variable, which the
    // started programs inherit. The variable is cleared after the run so that later tests start
    // programs without it.
    const std::string log = prefix.Root() + "/tool.log";
    ::setenv("KORVEL_TOOL_LOG", log.c_str(), 1);
    Installed run;
    Install(prefix,
            OneComponent("Perform=\"Copy\",\"tool\",\"\"\n"
                         "Perform=\"Exec\",\"tool\",\"exit=0 a;b $(touch /tmp/x)\",\"undo\"\n"
                         "Perform=\"Exec\",\"tool.exe\",\"exit=1\",\"\"\n"
                         "Perform=\"RegLocal\",\"tool\"\n"),
            run);
    ::unsetenv("KORVEL_TOOL_LOG");
    EXPECT_TRUE(run.Result.ErrorsOccurred);
    // The argument string is split at blanks and no shell sees it: "$(touch" and "/tmp/x)" arrive
    // as two plain arguments and the semicolon separates nothing. Each start closes with "--", so
    // there are three starts, the last one from RegLocal.
    EXPECT_EQ(Lines(SetupPrefix::Read(log)),
              (std::vector<std::string>{"exit=0", "a;b", "$(touch", "/tmp/x)", "--", "exit=1", "--",
                                        "/RegServer", "--"}));
    // The script's tool.exe is found as tool. The nonzero exit code turns its record into Failed,
    // and the empty undo argument leaves the blank at the end of that line. The run goes on to
    // RegLocal after the failure.
    EXPECT_EQ(FirstSteps(run.Records, 4),
              (std::vector<std::string>{"Done Copy @/inst/tool", "Done Exec @/inst/tool undo",
                                        "Failed Exec @/inst/tool ", "Done RegLocal @/inst/tool"}));
    EXPECT_TRUE(run.Progress.HasError("S54:" + prefix.Install() + "/tool exit=1'."));
}

TEST(InstallEngine, RegInprocIsRecordedDoneAlsoWhenTheRegistrationFails) {
    SetupPrefix prefix;
    prefix.CopyIn(KORVEL_SETUP_SERVER, "lib/server.so");
    prefix.CopyIn(KORVEL_SETUP_FAILING_SERVER, "lib/failing.so");
    Installed run;
    Install(prefix,
            OneComponent("Perform=\"MkDir\",\"lib\"\n"
                         "Perform=\"Copy\",\"lib\\server.so\",\"lib\\server.so\"\n"
                         "Perform=\"Copy\",\"lib\\failing.so\",\"lib\\failing.so\"\n"
                         "Perform=\"RegInproc\",\"lib\\server.so\"\n"
                         "Perform=\"RegInproc\",\"lib\\failing.so\"\n"),
            run);
    EXPECT_TRUE(run.Result.ErrorsOccurred);
    // MkDir gives two records, the copies two and the registrations two, so the registrations are
    // at positions 4 and 5.
    const std::vector<std::string> steps = FirstSteps(run.Records, 6);
    // This has to be an assertion and not an expectation, since the lines below index into the
    // list.
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[4], "Done RegInproc @/inst/lib/server.so");
    // A library that reports failure may already have written some of its keys. The removal finds
    // it through this record, so the step counts as Done although the run as a whole has errors.
    EXPECT_EQ(steps[5], "Done RegInproc @/inst/lib/failing.so");
    EXPECT_EQ(run.Progress.Errors.size(), 2u); // the failed registration's line and its text
    platform::Registry classes(HKEY_CLASSES_ROOT);
    EXPECT_TRUE(classes.KeyExists("\\CLSID\\{6B1D2C40-77AA-4E01-9A11-205E3F421001}\\InprocServer32"));
}

TEST(InstallEngine, AnErrorFreeRunLeavesLogsKeysAndMenuEntries) {
    SetupPrefix prefix;
    prefix.CopyIn(KORVEL_SETUP_TOOL, "Korvel");
    // No script line names this program: the engine itself takes it from the setup's Uninstall
    // folder and puts it into bin.
    prefix.CopyIn(KORVEL_SETUP_TOOL, "Uninstall/UninstallKorvel");
    Installed run;
    Install(prefix, OneComponent("Perform=\"MkDir\",\"bin\"\nPerform=\"Copy\",\"Korvel\",\"bin\\Korvel\"\n"),
            run, nullptr, true);
    ASSERT_FALSE(run.Result.ErrorsOccurred) << run.Progress.AllErrors();
    EXPECT_TRUE(SetupPrefix::Exists(prefix.Install() + "/SetupOK.txt"));
    EXPECT_EQ(SetupPrefix::Read(prefix.Install() + "/SetupInfo.txt"),
              "Install folder:\n  " + prefix.Install() + "\n");
    EXPECT_FALSE(SetupPrefix::Exists(prefix.Install() + "/SetupFail.txt"));
    // The log holds exactly the lines shown as progress, in the same order.
    EXPECT_EQ(Lines(SetupPrefix::Read(prefix.Install() + "/SetupOK.txt")), run.Progress.Lines);
    // The link's target is a bare name relative to its own folder, so it does not hold the install
    // path.
    EXPECT_EQ(std::filesystem::read_symlink(prefix.Install() + "/bin/korvel"), "Korvel");
    EXPECT_TRUE(SetupPrefix::Exists(prefix.Install() + "/bin/UninstallKorvel"));

    platform::Registry machine(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(machine.OpenKeyReadOnly("\\Software\\Vask\\Korvel\\1.0"));
    // The machine key holds the full set of values; the user key checked further down has the
    // projects folder but no archives folder.
    EXPECT_EQ(machine.ReadString("Projects"), prefix.Projects());
    EXPECT_EQ(machine.ReadString("Archives"), prefix.Archives());
    EXPECT_EQ(machine.ReadInteger("Language"), 1033);
    EXPECT_EQ(machine.ReadString("ComPort"), "COM3:");
    ASSERT_TRUE(
        machine.OpenKeyReadOnly("\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvel V1.0"));
    EXPECT_EQ(machine.ReadString("DisplayName"), "Korvel V1.0");
    // The folder quoted without a trailing separator, so the quote is not escaped.
    EXPECT_EQ(machine.ReadString("UninstallString"),
              "\"" + prefix.Install() + "/bin/UninstallKorvel\" \"" + prefix.Install() + "\"");
    platform::Registry user(HKEY_CURRENT_USER);
    ASSERT_TRUE(user.OpenKeyReadOnly("\\Software\\Vask\\Korvel\\1.0"));
    EXPECT_EQ(user.ReadString("Projects"), prefix.Projects());
    EXPECT_FALSE(user.ValueExists("Archives"));

    const std::string korvel = SetupPrefix::Read(prefix.Group() + "/Korvel.desktop");
    // The leading and trailing line breaks in the search text make it match a whole line, so extra
    // arguments or quotes would fail. The path has no blanks here, so it is expected without
    // quotes.
    EXPECT_NE(korvel.find("\nExec=" + prefix.Install() + "/bin/Korvel\n"), std::string::npos) << korvel;
    const std::string removal = SetupPrefix::Read(prefix.Group() + "/Uninstall Korvel.desktop");
    EXPECT_NE(removal.find("\nExec=" + prefix.Install() + "/bin/UninstallKorvel " + prefix.Install() + "\n"),
              std::string::npos)
        << removal;
    EXPECT_NE(removal.find("\nComment=S56: Korvel V1.0\n"), std::string::npos);
    EXPECT_FALSE(SetupPrefix::Exists(prefix.Group() + "/Pelmar.desktop")); // its program is not installed
    EXPECT_TRUE(SetupPrefix::Exists(prefix.Desktop() + "/Korvel V1.0.desktop"));

    // Every record names a place inside the temporary folder.
    for (const std::string& r : run.Records) {
        // CreateKey records name a registry key and not a path, so they are left out of the check
        // for the prefix.
        if (r.find(" CreateKey ") == std::string::npos) {
            EXPECT_NE(r.find(" @/"), std::string::npos) << r;
        }
    }
    EXPECT_TRUE(Recorded(run.Records, "Done Copy @/home/Desktop/Korvel V1.0.desktop"));
    EXPECT_TRUE(Recorded(run.Records, "Done CreateKey HKEY_CURRENT_USER \\Software\\Vask\\Korvel\\1.0"));
    // The info file is written last of all, after the log, the keys and the menu entries.
    EXPECT_EQ(run.Records.back(), "Done Copy @/inst/SetupInfo.txt");
}

TEST(InstallEngine, FinallyLinesRunForTheSelectedComponentsInTreeOrder) {
    SetupPrefix prefix;
    Installed run;
    Install(prefix,
            "[KorvelInstallScript]\n[/KorvelInstallScript]\n[NodeDescription]\n"
            "Node=\"\",\"Root\",1,1,\"\"\nNode=\"A_1\",\"A\",1,1,\"\"\nNode=\"B\",\"B\",1,1,\"\"\n"
            "[/NodeDescription]\n[A_1]\n[/A_1]\n"
            "[Finally]\nB=\"MkDir\",\"b1\"\nA_1=\"MkDir\",\"a1\"\nB=\"MkDir\",\"b2\"\nA_1=\"MkDir\",\"a2\"\n["
            "/Finally]\n",
            run);
    // Component B has no section of its own in the script. That is no error, and its lines under
    // Finally still run.
    EXPECT_FALSE(run.Result.ErrorsOccurred) << run.Progress.AllErrors();
    // The tree decides the order of the components, and the script the order within one: B's line
    // stands first in the section, yet a1 and a2 are made before b1 and b2. Four MkDir commands
    // give two records each, eight in all.
    EXPECT_EQ(
        FirstSteps(run.Records, 8),
        (std::vector<std::string>{"Done MkDir @/inst/a1", "Done MkDir @/inst/a1", "Done MkDir @/inst/a2",
                                  "Done MkDir @/inst/a2", "Done MkDir @/inst/b1", "Done MkDir @/inst/b1",
                                  "Done MkDir @/inst/b2", "Done MkDir @/inst/b2"}));
    EXPECT_EQ(run.Progress.StepCount, 5); // two components with sections
    EXPECT_EQ(run.Progress.Steps, 6);     // the folder, three nodes, two components' final lines
}

TEST(InstallEngine, BadLinesAreReportedAndNotRecorded) {
    SetupPrefix prefix;
    Installed run;
    Install(prefix,
            OneComponent("Perform=\"Format\",\"c:\"\nPerform=\"MkDir\",\"\"\nPerform=\"RmDir\",\"\"\n"
                         "Perform=\"Delete\",\"missing.txt\"\n"),
            run);
    EXPECT_TRUE(run.Result.ErrorsOccurred);
    EXPECT_TRUE(run.Progress.HasError("S55: Format c:"));
    EXPECT_TRUE(run.Progress.HasError("S98:MkDir"));
    EXPECT_TRUE(run.Progress.HasError("S98:RmDir"));
    // The unknown command and the two empty paths are refused before anything is tried, so they
    // leave no record, and the failed Delete comes first. It was tried, so it is recorded as
    // Failed.
    EXPECT_EQ(FirstSteps(run.Records, 1), (std::vector<std::string>{"Failed Delete @/inst/missing.txt"}));
    EXPECT_TRUE(SetupPrefix::Exists(prefix.Install() + "/SetupFail.txt"));
    // An error does not cut the run short: the fail log and then the info file are still written
    // and recorded.
    EXPECT_EQ(run.Records.back(), "Done Copy @/inst/SetupInfo.txt");
    EXPECT_TRUE(Recorded(run.Records, "Done Copy @/inst/SetupFail.txt"));
}

TEST(InstallEngine, AScriptWithoutItsHeaderStopsBeforeTheControlFile) {
    SetupPrefix prefix;
    KvComponentTree tree;
    // The tree is built from a sound script, and the file given to the job lacks the header. The
    // error can therefore come only from the engine's own reading of that file.
    tree.BuildTreeFromText(OneComponent(""), KvComponentTree::Full);
    KvInstallJob job;
    job.ScriptFile = prefix.WriteScript("[NodeDescription]\n[/NodeDescription]\n");
    job.InstallFolder = prefix.Install();
    job.SetupFolder = prefix.Setup();
    job.Selection = tree.GetSelection();
    RecordingProgress progress;
    const KvInstallEngine::Result result = KvInstallEngine::Run(job, progress, tree);
    EXPECT_TRUE(result.ErrorsOccurred);
    // The engine reports the problem and returns normally; errors that occurred and a run ended by
    // an error are two separate flags.
    EXPECT_FALSE(result.EndedByError);
    EXPECT_TRUE(progress.HasError("S53:"));
    // The install folder is made before the script is checked, and the control file after it, so
    // the first exists and the second does not.
    EXPECT_TRUE(SetupPrefix::Exists(prefix.Install()));
    EXPECT_FALSE(SetupPrefix::Exists(prefix.Install() + "/U_Script."));
}

// Each step that would write, delete, run or register outside the product's places, or read outside
// the setup folder, is refused: reported, not done, not recorded.
TEST(InstallEngine, StepsOutsideTheProductsPlacesAreRefused) {
    struct Case {
        const char* name;
        std::string line;
        std::string error; // the refusal's setup text
        // A path that must not exist after the run, since it is where the step would have written
        // had it been carried out. It is empty where the step would create no file or folder of
        // its own.
        std::string untouched;
    };
    SetupPrefix prefix;
    SetupPrefix::Write(prefix.Setup() + "/a.txt", "A");
    SetupPrefix::Write(prefix.Outside() + "/secret", "S");
    prefix.CopyIn(KORVEL_SETUP_TOOL, "tool");
    const std::string outsideLink = prefix.Install() + "/out";
    std::filesystem::create_directories(prefix.Install());
    // The links are the second way out besides ".." and absolute paths: out and runner lie inside
    // the install folder and escape inside the setup folder, but all three lead outside. A check
    // on the text of a path alone would let them through.
    std::filesystem::create_symlink(prefix.Outside(), outsideLink);
    std::filesystem::copy_file(KORVEL_SETUP_TOOL, prefix.Outside() + "/tool");
    std::filesystem::create_symlink(prefix.Outside() + "/tool", prefix.Install() + "/runner");
    std::filesystem::create_symlink(prefix.Outside(), prefix.Setup() + "/escape");
    const std::string outside = prefix.Outside();
    const std::string top = prefix.Top();
    // S95 answers a target or program outside the product's places, S96 a source outside the setup
    // folder. From the install folder, "..\.." leads to the folder that holds outside; from the
    // projects folder it takes three steps up, as in the last row. The rmdir row swaps the leading
    // slash of an absolute path for the script's backslash.
    const Case cases[] = {
        {"copy up and out", "Perform=\"Copy\",\"a.txt\",\"..\\..\\outside\\a.txt\"\n",
         "S95:", outside + "/a.txt"},
        {"mkdir absolute", "Perform=\"MkDir\",\"\\tmp\\korvel-setup-refused\"\n",
         "S95:", "/tmp/korvel-setup-refused"},
        {"mkdir absolute below", "Perform=\"MkDir\",\"" + outside + "/made\"\n", "S95:", outside + "/made"},
        {"copy through a link", "Perform=\"Copy\",\"a.txt\",\"out\\a.txt\"\n", "S95:", outside + "/a.txt"},
        {"exec of a link out", "Perform=\"Exec\",\"runner\",\"exit=0\",\"\"\n", "S95:", ""},
        {"source above the setup", "Perform=\"Copy\",\"..\\..\\..\\..\\etc\\passwd\",\"\"\n",
         "S96:", prefix.Install() + "/passwd"},
        {"source through a link", "Perform=\"Copy\",\"escape\\secret\",\"\"\n",
         "S96:", prefix.Install() + "/secret"},
        {"delete outside", "Perform=\"Delete\",\"..\\..\\outside\\secret\"\n", "S95:", ""},
        {"rmdir outside", "Perform=\"RmDir\",\"\\" + top.substr(1) + "/outside\"\n", "S95:", ""},
        {"register outside", "Perform=\"RegInproc\",\"out\\tool\"\n", "S95:", ""},
        {"copydir into the data macro's parent",
         "Perform=\"CopyDir\",\"\",\"_KORVEL_DATA_\\..\\..\\..\\outside\"\n", "S95:", outside + "/a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one prefix, because the links are made once. The control file of the
        // case before is removed so that the records read below belong to this case.
        std::filesystem::remove(prefix.Install() + "/U_Script.");
        Installed run;
        NotingTarget target;
        Install(prefix, OneComponent(c.line), run, &target);
        EXPECT_TRUE(run.Progress.HasError(c.error));
        // The target notes every start and registration, so empty lists show that the refusal came
        // before the call and not from a failure of the call.
        EXPECT_TRUE(target.Runs.empty());
        EXPECT_TRUE(target.Registered.empty());
        EXPECT_FALSE(Recorded(run.Records, "outside"));
        EXPECT_FALSE(Recorded(run.Records, "passwd"));
        EXPECT_FALSE(Recorded(run.Records, "runner"));
        if (!c.untouched.empty()) {
            EXPECT_FALSE(SetupPrefix::Exists(c.untouched)) << c.untouched;
        }
        EXPECT_EQ(SetupPrefix::Read(prefix.Outside() + "/secret"), "S");
        // The exact listing catches a stray new file under whatever name as well as a deletion;
        // the line before catches a changed content.
        EXPECT_EQ(SetupPrefix::Tree(prefix.Outside()), (std::vector<std::string>{"secret", "tool"}));
    }
}

TEST(InstallEngine, MenuEntriesQuoteAnInstallFolderWithBlanks) {
    SetupPrefix prefix;
    KvComponentTree tree;
    // Here the tree reads the script from its file, and the job takes the file name back from the
    // tree, so both work on the same script.
    tree.SetScriptFile(prefix.WriteScript(OneComponent("")));
    tree.BuildTree(KvComponentTree::Full);
    KvInstallJob job;
    job.ScriptFile = tree.GetScriptFile();
    // The blank forces quotes, and the dollar sign is a character that must also be escaped inside
    // them.
    job.InstallFolder = prefix.Root() + "/my $inst";
    job.SetupFolder = prefix.Setup();
    job.Selection = tree.GetSelection();
    RecordingProgress progress;
    EXPECT_FALSE(KvInstallEngine::Run(job, progress, tree).ErrorsOccurred) << progress.AllErrors();
    const std::string entry = SetupPrefix::Read(prefix.Group() + "/Uninstall Korvel.desktop");
    // Escaping happens twice: the dollar sign gets a backslash within the quoted argument, and
    // that backslash is doubled because the entry's value has escapes of its own. The file thus
    // holds two backslashes before the dollar sign, written as four in this literal.
    const std::string folder = prefix.Root() + "/my \\\\$inst";
    // Program and folder are quoted separately, so they stay two arguments.
    EXPECT_NE(entry.find("\nExec=\"" + folder + "/bin/UninstallKorvel\" \"" + folder + "\"\n"),
              std::string::npos)
        << entry;
}
