// A setup killed after any step leaves a control file that reads back whole with exactly the records
// of the steps done; and the whole installation of a script of every command.
#include "InstallHelpers.h"

#include "platform/win/Process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace {

// Runs setup scripts into a temporary prefix and compares the resulting control file, in shortened
// form, with the records the script must leave. The first test starts the runner as a child
// process that is killed after step n, then reads the control file from this process. For that,
// kSteps and kStepRecords run in parallel: a command added to one needs its entry at the same
// position in the other. The second test installs within this process through a target that notes
// program starts and registrations, and checks the records, those notes and the files left behind.
const char* const kSteps = "Perform=\"MkDir\",\"a\"\n"
                           "Perform=\"Copy\",\"f1.txt\",\"a\\f1.txt\"\n"
                           "Perform=\"Copy\",\"tool\",\"\"\n"
                           "Perform=\"MkDir\",\"a\\b\\c\"\n"
                           "Perform=\"Exec\",\"tool\",\"exit=0\",\"x\"\n"
                           "Perform=\"RmDir\",\"a\\b\\c\"\n"
                           "Perform=\"Copy\",\"f2.txt\",\"\"\n";

// The records each of the steps above makes.
const std::vector<std::vector<std::string>> kStepRecords = {
    {"Done MkDir @/inst/a", "Done MkDir @/inst/a"},
    {"Done Copy @/inst/a/f1.txt"},
    {"Done Copy @/inst/tool"},
    {"Done MkDir @/inst/a/b", "Done MkDir @/inst/a/b/c", "Done MkDir @/inst/a/b/c"},
    {"Done Exec @/inst/tool x"},
    {"Done RmDir @/inst/a/b/c"},
    {"Done Copy @/inst/f2.txt"},
};

} // namespace

TEST(InstallAtomicity, AKilledSetupLeavesTheRecordsOfItsDoneSteps) {
    // The bound is inclusive: with seven steps n runs from 0 to 7, so a kill before the first step
    // and one after the last are both covered. Every round has its own prefix, so no record or
    // file carries over.
    for (std::size_t n = 0; n <= kStepRecords.size(); ++n) {
        SCOPED_TRACE("killed after step " + std::to_string(n));
        SetupPrefix prefix;
        SetupPrefix::Write(prefix.Setup() + "/f1.txt", "1");
        SetupPrefix::Write(prefix.Setup() + "/f2.txt", "2");
        prefix.CopyIn(KORVEL_SETUP_TOOL, "tool");
        const std::string script = prefix.WriteScript(OneComponent(kSteps));
        platform::ProcessOptions options;
        // The argument order is the runner's interface; the last value is the number of steps
        // after which it has to die.
        options.argv = {
            KORVEL_SETUP_RUNNER, script,           prefix.Install(), prefix.Setup(), prefix.Projects(),
            prefix.Archives(),   std::to_string(n)};
        auto child = platform::ChildProcess::Start(options);
        ASSERT_TRUE(child);
        ASSERT_TRUE(child->Wait());
        // SIGKILL cannot be caught, so no handler or destructor of the child gets to tidy the
        // control file. It is signal 9, so the expected code is 137; a runner that ended by itself
        // gives another code, and the assertion stops the test before records of the wrong kind of
        // run are compared.
        ASSERT_EQ(child->ExitCode(), 128u + SIGKILL); // it stopped itself where it was told to

        // Two records come before any script step: the install folder and the control file itself.
        // For n = 4 the list grows to 2 + 2 + 1 + 1 + 3 = 9 records.
        std::vector<std::string> expected = {"Done MkDir @/inst", "Done Copy @/inst/U_Script."};
        for (std::size_t i = 0; i < n; ++i)
            expected.insert(expected.end(), kStepRecords[i].begin(), kStepRecords[i].end());
        bool complete = false;
        const std::vector<std::string> records =
            ShortRecords(prefix.Install() + "/U_Script.", prefix.Root(), &complete);
        EXPECT_TRUE(complete);
        // Up to the last step the match must be exact, so a record written ahead of its step fails
        // as well as a missing one. After all seven steps just the leading part is compared; the
        // minimum keeps the range inside a list that came out too short, which then fails the
        // comparison.
        if (n < kStepRecords.size())
            EXPECT_EQ(records, expected);
        else // stopped at the archives folder: the links, keys and menu entries were recorded after the steps
            EXPECT_EQ(std::vector<std::string>(
                          records.begin(), records.begin() + static_cast<std::ptrdiff_t>(
                                                                 std::min(records.size(), expected.size()))),
                      expected);
        // A temporary name in the tree would mean that the kill left a half-made file behind.
        for (const std::string& entry : SetupPrefix::Tree(prefix.Install()))
            EXPECT_EQ(entry.find(".tmp"), std::string::npos) << entry;
    }
}

TEST(InstallEndToEnd, AScriptOfEveryCommandIsRecordedStepByStep) {
    SetupPrefix prefix;
    const std::string script = PrepareEveryCommand(prefix);
    Installed run;
    NotingTarget target;
    // The noting target is passed in so that program starts and registrations can be checked below
    // apart from the records.
    Install(prefix, script, run, &target, true);
    ASSERT_FALSE(run.Result.ErrorsOccurred) << run.Progress.AllErrors();
    EXPECT_TRUE(run.ControlFileComplete);
    // A folder command gives one record for every folder it had to create and one for itself,
    // hence the doubled lines. A CopyDir is recorded after the files it copied, and registry keys
    // are recorded level by level, parents first.
    const std::vector<std::string> expected = {
        "Done MkDir @/inst",
        "Done Copy @/inst/U_Script.",
        "Done MkDir @/inst/bin",
        "Done MkDir @/inst/bin",
        "Done Copy @/inst/bin/Korvel",
        "Done Copy @/inst/bin/Pelmar",
        "Done Copy @/inst/readme.txt",
        "Done MkDir @/data",
        "Done MkDir @/data/VaskApp",
        "Done MkDir @/data/VaskApp/Demo",
        "Done MkDir @/data/VaskApp/Demo",
        "Done Copy @/data/VaskApp/Demo/main.kak",
        "Done MkDir @/data/VaskApp/Examples",
        "Done MkDir @/data/VaskApp/Examples",
        "Done MkDir @/data/VaskApp/Examples/One",
        "Done Copy @/data/VaskApp/Examples/One/one.kak",
        "Done Copy @/data/VaskApp/Examples/two.kak",
        "Done CopyDir @/data/VaskApp/Examples",
        "Done CopyWin @/inst/bin/helper",
        "Done Delete @/inst/readme.txt",
        "Done MkDir @/inst/empty",
        "Done MkDir @/inst/empty",
        "Done RmDir @/inst/empty",
        "Done Exec @/inst/bin/Korvel undo args",
        "Done ExecWin " + target.Runs[1][0] + " kept",
        "Done MkDir @/inst/lib",
        "Done MkDir @/inst/lib",
        "Done Copy @/inst/lib/server.so",
        "Done RegInproc @/inst/lib/server.so",
        "Done RegLocal @/inst/bin/Korvel",
        "Done MkDir @/inst/logs",
        "Done MkDir @/inst/logs",
        "Done Copy @/inst/bin/korvel",
        "Done CreateKey HKEY_LOCAL_MACHINE \\Software\\Vask",
        "Done CreateKey HKEY_LOCAL_MACHINE \\Software\\Vask\\Korvel",
        "Done CreateKey HKEY_LOCAL_MACHINE \\Software\\Vask\\Korvel\\1.0",
        "Done CreateKey HKEY_CURRENT_USER \\Software\\Vask",
        "Done CreateKey HKEY_CURRENT_USER \\Software\\Vask\\Korvel",
        "Done CreateKey HKEY_CURRENT_USER \\Software\\Vask\\Korvel\\1.0",
        "Done MkDir @/home/.local/share/applications",
        "Done MkDir @/home/.local/share/applications/Korvel V1.0",
        "Done Copy @/home/.local/share/applications/Korvel V1.0/Korvel.desktop",
        "Done Copy @/home/.local/share/applications/Korvel V1.0/Uninstall Korvel.desktop",
        "Done Copy @/home/.local/share/applications/Korvel V1.0/Pelmar.desktop",
        "Done Copy @/home/Desktop/Korvel V1.0.desktop",
        "Done MkDir @/data/VaskArchive",
        "Done CreateKey HKEY_LOCAL_MACHINE \\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvel "
        "V1.0",
        "Done Copy @/inst/SetupOK.txt",
        "Done Copy @/inst/SetupInfo.txt",
    };
    // The whole lists are compared, so an extra, missing or swapped record fails.
    EXPECT_EQ(run.Records, expected);
    // The programs ran from argument vectors; the library was registered once.
    ASSERT_EQ(target.Runs.size(), 3u);
    // The arguments of the run differ from those in the record: the program was started with
    // exit=0 and -x, while its Exec record carries "undo args".
    EXPECT_EQ(target.Runs[0], (std::vector<std::string>{prefix.Install() + "/bin/Korvel", "exit=0", "-x"}));
    EXPECT_EQ(target.Runs[1].size(), 1u);
    // The folder of this program depends on the system, so the check takes the last five
    // characters, the length of "/true".
    EXPECT_EQ(target.Runs[1][0].substr(target.Runs[1][0].size() - 5), "/true");
    EXPECT_EQ(target.Runs[2], (std::vector<std::string>{prefix.Install() + "/bin/Korvel", "/RegServer"}));
    EXPECT_EQ(target.Registered, (std::vector<std::string>{prefix.Install() + "/lib/server.so"}));
    EXPECT_FALSE(SetupPrefix::Exists(prefix.Projects() + "/Examples/.hidden"));
    EXPECT_TRUE(SetupPrefix::Exists(prefix.Install() + "/bin/UninstallKorvel")); // copied, not recorded
    EXPECT_TRUE(SetupPrefix::Exists(prefix.Group() + "/Pelmar.desktop"));
    // Nothing was written outside the temporary folder's prefix.
    EXPECT_TRUE(SetupPrefix::Tree(prefix.Outside()).empty());
}
