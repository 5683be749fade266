// A script of every command installed into a temporary prefix and removed again: the prefix is as it
// was, except the projects folder's contents and the user's own keys.
#include "InstallHelpers.h"
#include "RemovalHelpers.h"

#include "platform/win/Registry.h"

#include <gtest/gtest.h>

namespace {

// Every value of the hive below the key, "key|name".
void Values(HKEY root, const std::string& key, std::vector<std::string>& out) {
    platform::Registry registry(root, KEY_READ);
    if (!registry.OpenKeyReadOnly(key))
        return;
    for (const std::string& v : registry.GetValueNames())
        out.push_back(key + "|" + v);
    if (!registry.ReadString("").empty())
        out.push_back(key + "|");
    for (const std::string& k : registry.GetKeyNames())
        Values(root, key + "\\" + k, out);
}

// The prefix's files and folders, without its registry and the projects data folder.
std::vector<std::string> Files(const SetupPrefix& prefix) {
    std::vector<std::string> files;
    for (const std::string& entry : SetupPrefix::Tree(prefix.Root()))
        if (entry.rfind("registry", 0) != 0 && entry.rfind("data/VaskApp", 0) != 0 && entry != "data")
            files.push_back(entry);
    return files;
}

} // namespace

TEST(InstallRoundTrip, RemovingAnInstallationOfEveryCommandLeavesThePrefixAsItWas) {
    SetupPrefix prefix;
    const std::string script = PrepareEveryCommand(prefix);
    prefix.WriteScript(script);
    const std::vector<std::string> before = Files(prefix);
    Installed run;
    Install(prefix, script, run, nullptr, true);
    ASSERT_FALSE(run.Result.ErrorsOccurred) << run.Progress.AllErrors();
    ASSERT_TRUE(SetupPrefix::Exists(prefix.Install() + "/bin/UninstallKorvel"));

    RecordingRemoval progress;
    NotedTarget target(prefix.Root());
    const KvRemovalEngine::Result result = KvRemovalEngine::Run(prefix.Install(), progress, &target);
    EXPECT_FALSE(result.ErrorsOccurred) << ::testing::PrintToString(progress.Lines);
    EXPECT_EQ(progress.Status, KvRemovalEngine::kTextUninstalledOk);
    EXPECT_TRUE(progress.Boxes.empty()) << ::testing::PrintToString(progress.Boxes);
    EXPECT_EQ(progress.Steps, progress.StepCount);

    EXPECT_EQ(Files(prefix), before);
    // The projects folder's contents are the user's now.
    for (const char* file : {"/Demo/main.kak", "/Examples/One/one.kak", "/Examples/two.kak"})
        EXPECT_TRUE(SetupPrefix::Exists(prefix.Projects() + file)) << file;
    EXPECT_FALSE(SetupPrefix::Exists(prefix.Archives()));

    // The programs ran as recorded, ExecWin's not at all.
    const auto ran = [&](const std::string& call) {
        return std::find(target.Calls.begin(), target.Calls.end(), call) != target.Calls.end();
    };
    EXPECT_TRUE(ran("run @/inst/bin/Korvel undo args"));
    EXPECT_TRUE(ran("run @/inst/bin/Korvel /UnRegServer"));
    EXPECT_TRUE(ran("unregister @/inst/lib/server.so"));
    for (const std::string& call : target.Calls)
        EXPECT_EQ(call.find("true"), std::string::npos) << call;

    // No machine value is left; the user's keys stay.
    std::vector<std::string> machine;
    Values(HKEY_LOCAL_MACHINE, "\\Software", machine);
    EXPECT_EQ(machine, std::vector<std::string>{});
    platform::Registry user(HKEY_CURRENT_USER, KEY_READ);
    EXPECT_TRUE(user.KeyExists("\\Software\\Vask\\Korvel\\1.0"));
}
