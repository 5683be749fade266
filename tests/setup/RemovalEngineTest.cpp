// The removal in a temporary prefix: the undo of the records last to first, the machine keys, the
// user's files, the confinement of every record, a missing or cut control file.
#include "RemovalHelpers.h"

#include "platform/win/Registry.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Opens its own registry object for reading only, so asking for a key cannot create it.
bool KeyExists(HKEY root, const std::string& key) {
    platform::Registry registry(root, KEY_READ);
    return registry.KeyExists(key);
}

// The product key as the setup leaves it, with the projects and archives folders.
void MakeKey(HKEY root, const std::string& key, const SetupPrefix& prefix) {
    platform::Registry registry(root);
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // without the two values.
    ASSERT_TRUE(registry.OpenKey(key, true));
    registry.WriteString("Projects", prefix.Projects());
    registry.WriteString("Archives", prefix.Archives());
}

TEST(RemovalEngine, UndoesTheDoneRecordsLastToFirst) {
    SetupPrefix prefix;
    const std::string a = prefix.Install() + "/A";
    SetupPrefix::Write(a + "/x", "x");
    SetupPrefix::Write(a + "/y", "y");
    prefix.CopyIn(KORVEL_SETUP_TOOL, "tool");
    fs::copy_file(prefix.Setup() + "/tool", a + "/tool");
    // The records stand in the order of an installation: folder, files, then the program run.
    // Undone backwards, the tool runs while it still exists, and A is empty by the time its own
    // record is reached.
    WriteControlFile(prefix, {Done({"MkDir", a}), Done({"Copy", a + "/x"}), Done({"Copy", a + "/tool"}),
                              Failed({"Exec", a + "/tool", "x"}), Done({"Exec", a + "/tool", ""}),
                              Done({"Copy", a + "/y"})});
    RecordingRemoval progress;
    NotedTarget target(prefix.Root());
    const KvRemovalEngine::Result result = KvRemovalEngine::Run(prefix.Install(), progress, &target);
    EXPECT_FALSE(result.ErrorsOccurred);
    EXPECT_EQ(progress.Status, KvRemovalEngine::kTextUninstalledOk);
    // ASSERT rather than EXPECT, because begin() + 5 below would pass the end of a shorter list.
    ASSERT_GE(target.Calls.size(), 5u);
    // Only the first five calls are compared, which leaves room for calls made after the records,
    // such as the removal of the install folder itself.
    EXPECT_EQ(std::vector<std::string>(target.Calls.begin(), target.Calls.begin() + 5),
              (std::vector<std::string>{"delete @/inst/A/y", "run @/inst/A/tool", "delete @/inst/A/tool",
                                        "delete @/inst/A/x", "rmdir @/inst/A"}))
        << "the failed Exec is not run; the done one without arguments";
    // Six records less the failed Exec make five steps; the announced count and the steps taken
    // must agree.
    EXPECT_EQ(progress.StepCount, 5);
    EXPECT_EQ(progress.Steps, 5);
    EXPECT_FALSE(SetupPrefix::Exists(a));
    EXPECT_TRUE(progress.Boxes.empty());
    // The control file is not one of the records here, so the install folder keeps it.
    EXPECT_TRUE(SetupPrefix::Exists(prefix.Install() + "/U_Script."));
}

TEST(RemovalEngine, StartedWithAQuotedFolderAndATrailingSeparator) {
    // A fresh prefix for each form, since the first run deletes its install folder.
    for (const std::string& form : {std::string("\"@/\""), std::string("@")}) {
        SetupPrefix prefix;
        std::string argument = form;
        // "@" stands for the install folder: with "/p/inst" the first form becomes "/p/inst/"
        // within its quotes, the second plain /p/inst.
        argument.replace(argument.find('@'), 1, prefix.Install());
        WriteControlFile(prefix, {Done({"MkDir", prefix.Install()}),
                                  Done({"Copy", prefix.Install() + "/U_Script."})});
        RecordingRemoval progress;
        KvRemovalEngine::Run(argument, progress);
        EXPECT_EQ(progress.Status, KvRemovalEngine::kTextUninstalledOk) << argument;
        // Here the folder and the control file are both recorded, so nothing is left to hold the
        // folder.
        EXPECT_FALSE(SetupPrefix::Exists(prefix.Install())) << argument;
    }
}

TEST(RemovalEngine, MachineKeysGoDeepestFirstUserKeysStay) {
    SetupPrefix prefix;
    // The same key under both roots, so the root alone decides which one goes.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        MakeKey(root, "\\Software\\Vask\\Korvel\\1.0", prefix);
    // This key keeps Vask from being empty, so the recorded Vask key has to stay although Korvel
    // below it goes.
    MakeKey(HKEY_LOCAL_MACHINE, "\\Software\\Vask\\Other\\2.0", prefix);
    MakeKey(HKEY_LOCAL_MACHINE, "\\Software\\Foreign", prefix);
    std::vector<KvControlRecord> records;
    // Parents are recorded before their subkeys, as they would be created. Undoing from the end
    // therefore meets 1.0 first, then Korvel, then Vask.
    for (const char* root : {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"})
        for (const char* key : {"\\Software\\Vask", "\\Software\\Vask\\Korvel", "\\Software\\Vask\\Korvel\\1.0"})
            records.push_back(Done({"CreateKey", root, key}));
    records.push_back(Done({"CreateKey", "HKEY_LOCAL_MACHINE", "\\Software\\Foreign"}));
    WriteControlFile(prefix, records);
    RecordingRemoval progress;
    KvRemovalEngine::Run(prefix.Install(), progress);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "\\Software\\Vask\\Korvel"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "\\Software\\Vask\\Other\\2.0")) << "another product's key";
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "\\Software\\Vask"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "\\Software\\Vask\\Korvel\\1.0"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "\\Software\\Foreign")) << "not the product's key";
    EXPECT_TRUE(progress.HasLine("Refused, outside the installation: HKEY_LOCAL_MACHINE\\Software\\Foreign"));
    // Seven CreateKey records, yet the heading is shown once.
    EXPECT_EQ(std::count(progress.Lines.begin(), progress.Lines.end(), "Restoring system registry..."), 1);
    // The run holds a refused record, so it does not end with the success text.
    EXPECT_EQ(progress.Status, KvRemovalEngine::kTextError);
}

TEST(RemovalEngine, TheUsersFilesStay) {
    SetupPrefix prefix;
    // Stores the projects and archives folders that the records below lie in.
    MakeKey(HKEY_LOCAL_MACHINE, "\\Software\\Vask\\Korvel\\1.0", prefix);
    SetupPrefix::Write(prefix.Install() + "/notes.txt", "mine");
    SetupPrefix::Write(prefix.Projects() + "/Demo/main.kak", "the user's by now");
    SetupPrefix::Write(prefix.Archives() + "/old.zip", "an archive");
    SetupPrefix::Write(prefix.Root() + "/data/existing.txt", "was there");
    // Each record tries another reason to keep or remove something: the install folder holds an
    // unrecorded file, main.kak lies in the projects folder, Empty has no content, and
    // existing.txt carries the mark "Existed" as its third value.
    WriteControlFile(prefix, {Done({"MkDir", prefix.Install()}),
                              Done({"Copy", prefix.Install() + "/U_Script."}),
                              Done({"MkDir", prefix.Projects() + "/Demo"}),
                              Done({"Copy", prefix.Projects() + "/Demo/main.kak"}),
                              Done({"MkDir", prefix.Projects() + "/Empty"}),
                              Done({"Copy", prefix.Root() + "/data/existing.txt", "Existed"}),
                              Done({"MkDir", prefix.Archives()})});
    // Made by hand because a record alone creates no folder; without it the check that Empty goes
    // would pass for nothing.
    fs::create_directories(prefix.Projects() + "/Empty");
    RecordingRemoval progress;
    KvRemovalEngine::Run(prefix.Install(), progress);
    // Keeping the user's files is no error, so the status is still the successful one. The
    // progress lines are printed if it is not.
    EXPECT_EQ(progress.Status, KvRemovalEngine::kTextUninstalledOk) << ::testing::PrintToString(progress.Lines);
    EXPECT_EQ(SetupPrefix::Read(prefix.Install() + "/notes.txt"), "mine");
    // The control file goes by its own record even though notes.txt keeps the folder around it.
    EXPECT_FALSE(SetupPrefix::Exists(prefix.Install() + "/U_Script."));
    EXPECT_EQ(SetupPrefix::Read(prefix.Projects() + "/Demo/main.kak"), "the user's by now");
    EXPECT_FALSE(SetupPrefix::Exists(prefix.Projects() + "/Empty")) << "an empty folder goes";
    EXPECT_EQ(SetupPrefix::Read(prefix.Archives() + "/old.zip"), "an archive");
    EXPECT_EQ(SetupPrefix::Read(prefix.Root() + "/data/existing.txt"), "was there");
}

TEST(RemovalEngine, ATamperedControlFileDeletesAndRunsNothingOutside) {
    SetupPrefix prefix;
    // Even a projects folder said to be the root leaves the outside folder's empty folder alone.
    {
        // The inner block ends the registry object's life before the engine runs.
        platform::Registry registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey("\\Software\\Vask\\Korvel\\1.0", true));
        // Every absolute path lies inside "/", so a check that relied on this value alone would
        // let all of the records below through.
        registry.WriteString("Projects", "/");
    }
    const std::string secret = prefix.Outside() + "/secret";
    SetupPrefix::Write(secret, "keep");
    fs::create_directories(prefix.Outside() + "/empty");
    fs::create_directories(prefix.Install());
    // Through this link a path can begin with the install folder and still end outside it, which
    // only the resolved form shows.
    fs::create_directory_symlink(prefix.Outside(), prefix.Install() + "/out");
    // A real program in the setup folder, so that a run of it would succeed and appear in the
    // target's calls.
    prefix.CopyIn(KORVEL_SETUP_TOOL, "tool");
    // The paths leave the install folder in different ways: named directly, through the link, by
    // "..", by both together, and as a relative path. Several commands are used because deleting,
    // running and unregistering each need the check.
    const std::vector<KvControlRecord> records = {
        Done({"Copy", "/etc/passwd"}),
        Done({"Copy", secret}),
        Done({"Copy", prefix.Install() + "/out/secret"}),
        Done({"Copy", prefix.Install() + "/../outside/secret"}),
        Done({"CopyWin", secret}),
        Done({"MkDir", prefix.Outside() + "/empty"}),
        Done({"Exec", prefix.Setup() + "/tool", "exit=0"}),
        Done({"Exec", prefix.Install() + "/out/../../setup/tool", ""}),
        Done({"RegLocal", prefix.Setup() + "/tool"}),
        Done({"RegInproc", prefix.Install() + "/out/lib.so"}),
        Done({"Copy", "relative/file"}),
    };
    WriteControlFile(prefix, records);
    RecordingRemoval progress;
    NotedTarget target(prefix.Root());
    const KvRemovalEngine::Result result = KvRemovalEngine::Run(prefix.Install(), progress, &target);
    EXPECT_TRUE(result.ErrorsOccurred);
    EXPECT_EQ(progress.Status, KvRemovalEngine::kTextError);
    EXPECT_TRUE(SetupPrefix::Exists("/etc/passwd"));
    EXPECT_EQ(SetupPrefix::Read(secret), "keep");
    EXPECT_TRUE(SetupPrefix::Exists(prefix.Outside() + "/empty"));
    // The target notes each call before making it, so even a failed attempt outside would show up
    // here.
    for (const std::string& call : target.Calls)
        EXPECT_TRUE(call.rfind("rmdir @/inst", 0) == 0) << call; // only the install folder's own removal
    // The refusal must quote the path as the record has it, not its resolved form.
    for (const KvControlRecord& r : records)
        EXPECT_TRUE(progress.HasLine("Refused, outside the installation: " + r.Values[1])) << r.Values[1];
}

TEST(RemovalEngine, AMissingControlFileStillUnregistersAndRemovesEmptyFolders) {
    SetupPrefix prefix;
    fs::create_directories(prefix.Install());
    RecordingRemoval progress;
    NotedTarget target(prefix.Root());
    KvRemovalEngine::Run(prefix.Install(), progress, &target);
    // Stops the test here if there is no box, since Boxes[0] is read next.
    ASSERT_EQ(progress.Boxes.size(), 1u);
    // RecordingRemoval joins caption and text with "|", so the first six characters show that the
    // caption is "Error".
    EXPECT_EQ(progress.Boxes[0].substr(0, 6), "Error|");
    EXPECT_NE(progress.Boxes[0].find("U_Script."), std::string::npos);
    EXPECT_EQ(progress.Status, KvRemovalEngine::kTextError);
    EXPECT_FALSE(SetupPrefix::Exists(prefix.Install())) << "the empty install folder goes";

    // Without its section: the message of a missing section.
    SetupPrefix other;
    // The file exists and its outer section is closed, but there is no installation section in it,
    // which must give a message of its own.
    SetupPrefix::Write(other.Install() + "/U_Script.", "[KorvelUninstallControlFile]\r\n[/KorvelUninstallControlFile]\r\n");
    // A recorder of its own, so the box of the first run is not counted again.
    RecordingRemoval second;
    KvRemovalEngine::Run(other.Install(), second);
    EXPECT_EQ(second.Boxes, (std::vector<std::string>{"Error|Installation section not found."}));
    EXPECT_EQ(second.Status, KvRemovalEngine::kTextError);
}

TEST(RemovalEngine, AControlFileCutInALineUndoesTheCompleteRecordsBeforeIt) {
    SetupPrefix prefix;
    // Both c and cc are needed: cutting the last letter of "cc" leaves the path of another file
    // that really exists.
    for (const char* name : {"a", "b", "c", "cc"})
        SetupPrefix::Write(prefix.Install() + "/" + name, name);
    WriteControlFile(prefix, {Done({"Copy", prefix.Install() + "/a"}), Done({"Copy", prefix.Install() + "/b"}),
                              Done({"Copy", prefix.Install() + "/cc"})});
    const std::string path = prefix.Install() + "/U_Script.";
    std::string text = SetupPrefix::Read(path);
    // Keeps the text up to the found path, then the folder's length and two characters more, "/c".
    // With "/p/inst" found at 100 the new length is 100 + 7 + 2 = 109, and the file ends in
    // "/p/inst/c".
    text.resize(text.find(prefix.Install() + "/cc") + prefix.Install().size() + 2); // "…/c" and no quote
    SetupPrefix::Write(path, text);
    RecordingRemoval progress;
    KvRemovalEngine::Run(prefix.Install(), progress);
    // The two records before the cut are whole and are still undone.
    EXPECT_FALSE(SetupPrefix::Exists(prefix.Install() + "/a"));
    EXPECT_FALSE(SetupPrefix::Exists(prefix.Install() + "/b"));
    EXPECT_TRUE(SetupPrefix::Exists(prefix.Install() + "/c")) << "a cut path names nothing to delete";
    // The full name was lost with the cut, so cc stays as well.
    EXPECT_TRUE(SetupPrefix::Exists(prefix.Install() + "/cc"));
    ASSERT_EQ(progress.Boxes.size(), 1u);
    EXPECT_NE(progress.Boxes[0].find("damaged"), std::string::npos);
    // Undoing the whole records does not make up for the damaged one: the run still ends with the
    // error text.
    EXPECT_EQ(progress.Status, KvRemovalEngine::kTextError);
}

} // namespace
