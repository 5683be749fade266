// Script paths on Linux: the macros, program names and the physical form confinement is checked on.
#include "SetupFixture.h"

#include "setup/KvInstallPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace setup;

TEST(InstallPaths, LanguageMacroAndDataMacro) {
    // The last id has no code and must give an empty string.
    const std::pair<std::uint32_t, const char*> codes[] = {{1029, "CZE"}, {1033, "ENG"}, {1031, "GER"},
                                                           {1045, "POL"}, {1049, "RUS"}, {0x0411, ""}};
    for (const auto& [id, code] : codes)
        EXPECT_EQ(LanguageCode(id), code) << id;
    // Only the first occurrence, written in capitals, is replaced.
    EXPECT_EQ(ExpandLanguageMacro("a_KORVEL_LANGUAGE_b_KORVEL_LANGUAGE_", 1029), "aCZEb_KORVEL_LANGUAGE_");
    // Unlike this macro, the data macro below is found in small letters too.
    EXPECT_EQ(ExpandLanguageMacro("a_korvel_language_", 1029), "a_korvel_language_");
    std::string rest;
    EXPECT_TRUE(SplitDataMacro("_korvel_data_\\Demo", rest));
    // The rest keeps its leading separator.
    EXPECT_EQ(rest, "\\Demo");
    EXPECT_FALSE(SplitDataMacro("x\\_KORVEL_DATA_\\Demo", rest)); // only at the very start
    EXPECT_EQ(ProgramName("bin\\Korvel.EXE"), "bin\\Korvel");
    EXPECT_EQ(ProgramName("tool"), "tool");
    // Separators on both sides of the joint collapse into one.
    EXPECT_EQ(JoinPath("/p/", "/a/b"), "/p/a/b");
    EXPECT_EQ(JoinPath("/", "a"), "/a");
    // The drive is dropped and the backslashes are turned, leaving an absolute path.
    EXPECT_EQ(ScriptPath("C:\\Windows\\x.exe"), "/Windows/x.exe");
}

TEST(InstallPaths, PhysicalPathsFollowLinksAndDots) {
    SetupPrefix prefix;
    const std::string r = prefix.Root();
    std::filesystem::create_directories(r + "/real/sub");
    std::filesystem::create_symlink(r + "/real", r + "/link");
    // A relative target counts from the link's own folder, so real/rel leads to real/sub.
    std::filesystem::create_symlink("sub", r + "/real/rel");
    std::filesystem::create_symlink(r + "/loop1", r + "/loop2");
    std::filesystem::create_symlink(r + "/loop2", r + "/loop1");
    std::filesystem::create_symlink(r + "/nowhere", r + "/dangling");
    const std::string real = ResolvePhysicalPath(r); // the temporary folder may itself lie behind a link
    // Missing parts are kept, as in new/file, and ".." after a missing part just takes it away
    // again. A loop, a dangling link or a relative path gives an empty string, and ".." at the
    // root stays there.
    const std::pair<std::string, std::string> cases[] = {
        {r + "/link/sub/new/file", real + "/real/sub/new/file"},
        {r + "/real/rel/x", real + "/real/sub/x"},
        {r + "/link/../outside", real + "/outside"},
        {r + "/missing/../real/./sub", real + "/real/sub"},
        {r + "/missing/../link/sub", real + "/real/sub"},
        {r + "/loop1/x", ""},
        {r + "/dangling/x", ""},
        {"relative/path", ""},
        {"/..", "/"},
    };
    for (const auto& [path, resolved] : cases)
        EXPECT_EQ(ResolvePhysicalPath(path), resolved) << path;
    EXPECT_TRUE(IsInsideFolder(real + "/real/sub", real + "/real"));
    EXPECT_TRUE(IsInsideFolder(real + "/real", real + "/real"));
    // The names share their first letters only; a match must end at a separator.
    EXPECT_FALSE(IsInsideFolder(real + "/realm", real + "/real"));
    // The empty result of a failed resolution is therefore inside no folder.
    EXPECT_FALSE(IsInsideFolder("", real));
}
