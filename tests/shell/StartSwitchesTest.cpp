// The command-line switches: how a switch is found, the registration switches against the test's own
// registry, and what the other switches leave for the start-up.
#include "shell/KvStartSwitches.h"

#include "automation/KorvelComServer.h"
#include "automation/KorvelTypeLib.h"
#include "platform/com/EOleSysError.h"
#include "platform/com/Guid.h"
#include "platform/win/Registry.h"
#include "platform/win/UserFolders.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Path below HKEY_CLASSES_ROOT. It serves both to read the registered program and to check that
// the whole key is gone after unregistering.
const std::string kAppKey = "CLSID\\" + platform::GuidToString(CLSID_KorvelApp);

// The raw bytes of the hive file, so that two registrations can be compared exactly, including
// order and anything written twice. A file that cannot be opened gives an empty string.
std::string MachineHiveText() {
    std::ifstream in(platform::RegistryHivePath(HKEY_LOCAL_MACHINE), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns an empty string when the key cannot be opened, so comparing with the program's path also
// fails if nothing was registered.
std::string LocalServer() {
    platform::Registry reg(HKEY_CLASSES_ROOT, KEY_READ);
    return reg.OpenKeyReadOnly(kAppKey + "\\LocalServer32") ? reg.ReadString("") : std::string();
}

class StartSwitches : public ::testing::Test {
protected:
    void SetUp() override { AnnounceKorvelTypeLib(platform::GetProgramFile()); }
    // Both the registered keys and the argument list outlive a test, so each is put back here;
    // otherwise a later test could find this one's server or switches.
    void TearDown() override {
        UnregisterComServer();
        SetCommandLineArguments({"korvel"});
    }

    // The real COM server; the automation class and the plug-in categories recorded in call order.
    KvServerRegistration Registration() {
        // Each callback notes its name before doing its work, so a call that fails or throws still
        // shows in the list. The callbacks hold this fixture's pointer and must not be used after
        // the test.
        KvServerRegistration r;
        r.registerComServer = [this](const std::string& path) {
            calls.push_back("RegisterComServer " + path);
            return RegisterComServer(path);
        };
        r.unregisterComServer = [this] {
            calls.push_back("UnregisterComServer");
            return UnregisterComServer();
        };
        r.registerAutomationServer = [this](const std::string& path) {
            calls.push_back("RegisterAutomationServer " + path);
            return S_OK;
        };
        r.unregisterAutomationServer = [this] {
            calls.push_back("UnregisterAutomationServer");
            return S_OK;
        };
        r.registerPluginCategories = [this](bool doRegister) {
            calls.push_back(std::string("RegisterPluginCategories ") + (doRegister ? "true" : "false"));
            // This callback has no result to return, so its failure travels as an exception,
            // unlike the HRESULTs of the other four. ProcessStartSwitches has to turn both kinds
            // into the same message and exit code.
            if (failCategories)
                throw EOleSysError("Class not registered", REGDB_E_CLASSNOTREG);
        };
        return r;
    }

    // The program's name goes in front because the search for switches skips argument 0; without
    // it the first switch of a test would be ignored.
    KvStartAnswer Start(std::vector<std::string> args) {
        args.insert(args.begin(), "korvel");
        SetCommandLineArguments(args);
        return ProcessStartSwitches(Registration());
    }

    std::vector<std::string> calls;
    bool failCategories = false;
};

// Case does not matter, but exactly one dash or slash has to be followed by exactly the name. In
// "/home/u/REGSERVER" the slash is there, yet what follows is "home/u/REGSERVER", so a path ending
// in the name is not taken for a switch.
TEST(CmdLineSwitch, FoundOnlyAsADashOrSlashAndTheWholeName) {
    const struct {
        const char* argument;
        const char* name;
        bool found;
    } cases[] = {
        {"/regserver", "REGSERVER", true},       {"-RegServer", "REGSERVER", true},
        {"/EMBEDDING", "EMBEDDING", true},       {"-Embedding", "EMBEDDING", true},
        {"regserver", "REGSERVER", false},       {"--regserver", "REGSERVER", false},
        {"/regserverx", "REGSERVER", false},     {"/home/u/REGSERVER", "REGSERVER", false},
        {"-", "REGSERVER", false},
    };
    for (const auto& c : cases) {
        // The switch stands after a project file, so a search that stopped at the first argument
        // would fail here.
        SetCommandLineArguments({"korvel", "project.kpr", c.argument});
        EXPECT_EQ(HasCmdLineSwitch(c.name), c.found) << c.argument;
    }
    // The program itself is no argument.
    SetCommandLineArguments({"/regserver"});
    EXPECT_FALSE(HasCmdLineSwitch("REGSERVER"));
}

TEST_F(StartSwitches, RegServerWritesTheProgramsKeysOnceAndUnregServerRemovesThem) {
    const std::string program = platform::GetProgramFile();
    // The registered path is used from outside this process's working folder, so it has to be
    // absolute.
    ASSERT_EQ(program.front(), '/');
    EXPECT_EQ(Start({"/RegServer"}), KvStartAnswer::End(0));
    EXPECT_EQ(calls, (std::vector<std::string>{"RegisterComServer " + program,
                                               "RegisterAutomationServer " + program,
                                               "RegisterPluginCategories true"}));
    EXPECT_EQ(LocalServer(), program);

    // Registering again, with the switch spelled differently, must leave the hive file byte for
    // byte the same: keys are overwritten, not added.
    const std::string once = MachineHiveText();
    EXPECT_NE(once.find(program), std::string::npos) << "in the folder's machine hive";
    EXPECT_EQ(Start({"-regserver"}), KvStartAnswer::End(0));
    EXPECT_EQ(MachineHiveText(), once);

    calls.clear();
    EXPECT_EQ(Start({"-UNREGSERVER"}), KvStartAnswer::End(0));
    // The automation class goes before the COM server, the reverse of registering, while the
    // plug-in categories come last both ways.
    EXPECT_EQ(calls, (std::vector<std::string>{"UnregisterAutomationServer", "UnregisterComServer",
                                               "RegisterPluginCategories false"}));
    platform::Registry reg(HKEY_CLASSES_ROOT, KEY_READ);
    EXPECT_FALSE(reg.KeyExists(kAppKey));
}

TEST_F(StartSwitches, AFailedRegistrationCallIsSaidAndEndsWithOne) {
    const std::string folder = std::getenv("KORVEL_REGISTRY_DIR");
    const std::string file = folder + "/not-a-folder";
    // A plain file where the registry expects its folder makes reading and writing keys fail,
    // which is how the real COM server calls are brought to an error.
    std::ofstream(file) << "x";
    const struct {
        const char* sw;
        bool registryIsFile;
        bool failCategories;
        std::vector<std::string> failed; // the calls named on standard error, in order
    } cases[] = {
        {"/regserver", true, false, {"RegisterComServer"}},
        {"/unregserver", true, false, {"UnregisterComServer"}},
        {"/regserver", false, true, {"RegisterPluginCategories"}},
    };
    // The call, the system's text and the code.
    const std::regex line("korvel: (\\w+) failed: .+ \\(0x[0-9A-F]{8}\\)");
    for (const auto& c : cases) {
        // Set anew for each case. The third names the real folder again, so there only the
        // categories fail.
        ScopedEnv registry("KORVEL_REGISTRY_DIR", (c.registryIsFile ? file : folder).c_str());
        failCategories = c.failCategories;
        calls.clear();
        ::testing::internal::CaptureStderr();
        const KvStartAnswer answer = Start({c.sw});
        std::istringstream said(::testing::internal::GetCapturedStderr());
        EXPECT_EQ(answer, KvStartAnswer::End(1)) << c.sw;
        // One failure does not stop the rest: all three callbacks run, and the exit code 1 is
        // given at the end.
        EXPECT_EQ(calls.size(), 3u) << "the other calls are still made";
        std::vector<std::string> named;
        for (std::string text; std::getline(said, text);) {
            std::smatch m;
            // Every line on standard error has to have this form, so an extra message of another
            // kind fails the test too.
            ASSERT_TRUE(std::regex_match(text, m, line)) << text;
            named.push_back(m[1]);
        }
        EXPECT_EQ(named, c.failed) << c.sw;
    }
    ::testing::internal::CaptureStderr();
    // failCategories is still true from the last case. Here the full text is checked: the
    // exception's own message, then REGDB_E_CLASSNOTREG as 0x80040154.
    Start({"/regserver"});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "korvel: RegisterPluginCategories failed: Class not registered (0x80040154)\n");
}

TEST_F(StartSwitches, OtherSwitchesGoOnAndAreKept) {
    // The count belongs to the process and may have been raised before, so the test compares with
    // the value found here instead of with 0.
    const int before = GetStartedByComCount();
    EXPECT_EQ(Start({"-Embedding", "/nosplashscreen"}), KvStartAnswer::GoOn());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(GetStartedByComCount(), before + 1);
    EXPECT_TRUE(IsNoSplashScreen());

    // A start without switches shows the difference between the two: the splash flag is worked out
    // anew by each start and falls back to false, while the count keeps what earlier starts added.
    EXPECT_EQ(Start({"project.kpr"}), KvStartAnswer::GoOn());
    EXPECT_EQ(GetStartedByComCount(), before + 1);
    EXPECT_FALSE(IsNoSplashScreen());

    // Brings the count down to 0, which also leaves nothing behind for later tests, and then
    // lowers it once more to check the lower limit.
    while (GetStartedByComCount() > 0)
        LowerStartedByComCount();
    EXPECT_EQ(LowerStartedByComCount(), 0) << "never below 0";
}

} // namespace
