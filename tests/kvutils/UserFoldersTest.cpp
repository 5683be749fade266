// The user's projects and archives folders: the fallback chain from the user's value to the machine's
// (with the program macros) to the built-in defaults, and what is written for the user on the way.
#include "kvutils/KvPathMacros.h"
#include "kvutils/KvUserFolders.h"
#include "platform/win/Registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Gives each test an empty registry key for the product, a temporary home folder and a documents
// folder named below it that does not exist yet.
class UserFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // Values left by an earlier test would answer before the fallbacks do, so both the user's
        // and the machine's key are removed first.
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            platform::Registry registry(root);
            registry.DeleteKey(kKvProductRegistryKey);
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "korvel-folders-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home = pattern;
        const char* old = std::getenv("HOME");
        oldHome = old ? old : "";
        ::setenv("HOME", home.c_str(), 1);
        // The callback holds a pointer to this fixture, so TearDown has to replace it before the
        // object is gone.
        SetPathMacrosDocumentsDir([this] { return home + "/Docs"; });
    }
    void TearDown() override {
        SetPathMacrosDocumentsDir({});
        ::setenv("HOME", oldHome.c_str(), 1);
        ::chmod(home.c_str(), 0700);
        std::filesystem::remove_all(home);
    }
    static void Put(HKEY root, const char* name, const std::string& value) {
        platform::Registry registry(root);
        ASSERT_TRUE(registry.OpenKey(kKvProductRegistryKey, true));
        registry.WriteString(name, value);
    }
    static std::string UserValue(const char* name) {
        platform::Registry registry(HKEY_CURRENT_USER, KEY_READ);
        if (!registry.OpenKeyReadOnly(kKvProductRegistryKey) || !registry.ValueExists(name))
            return "<none>";
        return registry.ReadString(name);
    }

    std::string home, oldHome;
};

TEST_F(UserFolders, MachineValueIsExpandedAndWrittenForTheUserWhoKeepsItAsStored) {
    Put(HKEY_LOCAL_MACHINE, "Projects", "$(DOCUMENTS)/Korvel Projects");
    // This first call does two things: it expands the machine's value and stores the result for
    // the user. That copy is why the later change to the machine's value has no effect.
    EXPECT_EQ(GetUserProjectsDir(), home + "/Docs/Korvel Projects");
    EXPECT_EQ(UserValue("Projects"), home + "/Docs/Korvel Projects");
    // The machine's value changes; the user's copy answers from now on.
    Put(HKEY_LOCAL_MACHINE, "Projects", "/elsewhere");
    EXPECT_EQ(GetUserProjectsDir(), home + "/Docs/Korvel Projects");
    // The $(PROJECTS) macro is that folder.
    EXPECT_NE(GetPathMacros(0, false).find("$(PROJECTS)=" + home + "/Docs/Korvel Projects;"), std::string::npos);
}

// Expansion applies to the machine's value alone; what the user has set comes back with its macro
// intact.
TEST_F(UserFolders, UserValueWithAMacroStaysUnexpanded) {
    Put(HKEY_CURRENT_USER, "Archives", "$(DOCUMENTS)/Zips");
    EXPECT_EQ(GetUserArchivesDir(), "$(DOCUMENTS)/Zips");
}

TEST_F(UserFolders, WithoutValuesTheBuiltInFolderWhenItExistsElseHome) {
    EXPECT_EQ(GetUserProjectsDir(), home);
    EXPECT_EQ(UserValue("Projects"), home);
    // Created before the first request for the archives folder, because that answer is stored for
    // the user and would be returned again later.
    std::filesystem::create_directory(home + "/VaskArchive");
    EXPECT_EQ(GetUserArchivesDir(), home + "/VaskArchive");
    EXPECT_EQ(UserValue("Archives"), home + "/VaskArchive");
    // An empty user's value counts as none.
    Put(HKEY_CURRENT_USER, "Archives", "");
    EXPECT_EQ(GetUserArchivesDir(), home + "/VaskArchive");
}

TEST_F(UserFolders, SettersStoreExactlyAsGiven) {
    SetUserProjectsDir("/data/projects/");
    SetUserArchivesDir("relative");
    EXPECT_EQ(UserValue("Projects"), "/data/projects/");
    EXPECT_EQ(GetUserArchivesDir(), "relative");
}

TEST_F(UserFolders, TypedFoldersAreCheckedAndMadeOneLevelDeep) {
    std::ofstream(home + "/file") << "x";
    struct Case {
        std::string folder;
        KvFolderState state;
    } cases[] = {
        {home, KvFolderState::Exists},
        {home + "/new", KvFolderState::Missing},
        {home + "/file", KvFolderState::NotAFolder},
        {home + "/file/below", KvFolderState::NotAFolder},
        {"relative/folder", KvFolderState::NotAbsolute},
        {"", KvFolderState::NotAbsolute},
        {"$(DOCUMENTS)", KvFolderState::Missing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckUserFolder(c.folder), c.state) << c.folder;
    // An empty string means success, and a trailing slash is accepted. Any other result is the
    // reason for the failure.
    EXPECT_EQ(CreateUserFolder(home + "/new/"), "");
    EXPECT_EQ(CheckUserFolder(home + "/new"), KvFolderState::Exists);
    // Two missing levels: the system's reason.
    EXPECT_FALSE(CreateUserFolder(home + "/a/b").empty());
    // The macro is expanded to the Docs folder below home. This has to follow the loop above,
    // which expects that folder to be missing.
    EXPECT_EQ(CreateUserFolder("$(DOCUMENTS)"), "");
    EXPECT_TRUE(std::filesystem::is_directory(home + "/Docs"));
}

} // namespace
