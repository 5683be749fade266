/*
 * Checks how file names written with Windows habits are found on a file system that tells case
 * apart: drive and backslash conversion, lookup of each path component in any case, and the cached
 * folder listings behind that lookup. The path tests share one small folder tree; the cache tests
 * run on it twice, with a listing just made and with a settled one, and change files by direct
 * calls that the file layer does not see. The remaining tests cover file times, version texts,
 * user folders taken from the environment, and the beep.
 */
#include "platform/win/Beep.h"
#include "platform/win/Files.h"
#include "Helper.h"
#include "platform/win/UserFolders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using wintest::TempDir;
using wintest::WriteFile;

TEST(Files, StoredWindowsPathsFollowOneRule) {
    struct Case {
        const char* stored;
        const char* linux;
    } cases[] = {
        {"C:\\PROJ\\X.KAS", "/PROJ/X.KAS"},
        {"d:\\a\\b\\", "/a/b/"},
        {"D:REL\\F.TXT", "REL/F.TXT"},
        {"LIB\\STD.KAS", "LIB/STD.KAS"},
        {"/already/linux", "/already/linux"},
        {"1:\\not a drive", "1:/not a drive"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::ConvertStoredPath(c.stored), c.linux) << c.stored;
}

class CaseFallback : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.file("Proj/Lib"));
        WriteFile(dir.file("Proj/Lib/Std.kas"), "std");
        WriteFile(dir.file("Proj/main.kas"), "main");
        // These two names differ only in case and form the ambiguous pair; main.kas and Std.kas
        // have one match each. The temp folder must therefore be on a case-sensitive file system,
        // or the second write would replace the first.
        WriteFile(dir.file("Proj/twice.txt"), "1");
        WriteFile(dir.file("Proj/TWICE.txt"), "2");
    }
    TempDir dir;
};

TEST_F(CaseFallback, EveryComponentFallsBackToItsOneMatch) {
    // Three components fall back in one call: PROJ to Proj, LIB to Lib and STD.KAS to Std.kas. An
    // empty result stands for not found as well as for ambiguous.
    EXPECT_EQ(platform::ResolveExistingPath(dir.file("PROJ/LIB/STD.KAS")), dir.file("Proj/Lib/Std.kas"));
    EXPECT_EQ(platform::ResolveExistingPath(dir.file("proj/Main.KAS")), dir.file("Proj/main.kas"));
    EXPECT_EQ(platform::ResolveExistingPath(dir.file("Proj/twice.txt")), dir.file("Proj/twice.txt")); // exact wins
    EXPECT_EQ(platform::ResolveExistingPath(dir.file("Proj/Twice.TXT")), "");  // two candidates: no guess
    EXPECT_EQ(platform::ResolveExistingPath(dir.file("PROJ/NONE.KAS")), "");
    EXPECT_TRUE(platform::FileExists(dir.file("PROJ/LIB/STD.KAS")));
    EXPECT_TRUE(platform::DirectoryExists(dir.file("PROJ/LIB")));
    // The folder is there, but FileExists does not count folders.
    EXPECT_FALSE(platform::FileExists(dir.file("PROJ/LIB")));

    std::ifstream in;
    ASSERT_TRUE(platform::OpenInput(in, dir.file("PROJ/LIB/STD.KAS")));
    std::string text;
    in >> text;
    EXPECT_EQ(text, "std");
    // The caller owns the descriptor. EXPECT lets the test go on after a failure, hence the check
    // before closing.
    int fd = platform::OpenFile(dir.file("PROJ/MAIN.KAS"), O_RDONLY);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        ::close(fd);
}

TEST_F(CaseFallback, WritingReusesAnExistingNameOrKeepsTheGivenOne) {
    // The folders must exist in some case and come back in their real spelling; only the last name
    // may be new, and then it keeps the caller's spelling. A missing folder gives an empty path.
    EXPECT_EQ(platform::ResolvePathForWrite(dir.file("PROJ/LIB/NEW.KAS")), dir.file("Proj/Lib/NEW.KAS"));
    EXPECT_EQ(platform::ResolvePathForWrite(dir.file("PROJ/MAIN.KAS")), dir.file("Proj/main.kas"));
    EXPECT_EQ(platform::ResolvePathForWrite(dir.file("NOFOLDER/X.KAS")), "");
    std::ofstream out;
    // If the stream opened the name as asked, main.kas would keep its old text and a second file
    // MAIN.KAS would appear; the checks below look for both.
    ASSERT_TRUE(platform::OpenOutput(out, dir.file("PROJ/MAIN.KAS")));
    out << "new";
    // Closing flushes the stream; before that, ReadFile could see an empty file.
    out.close();
    EXPECT_EQ(wintest::ReadFile(dir.file("Proj/main.kas")), "new");
    EXPECT_FALSE(std::filesystem::exists(dir.file("Proj/MAIN.KAS")));
}

// The folder listings are cached: each change must show at once, whether the cached listing is from the
// same moment (time stamps cannot tell it apart) or from long before the change.
class CachedFallback : public CaseFallback, public ::testing::WithParamInterface<bool> {
protected:
    // With the parameter set, the listing of Proj is read again once its time stamps are well in the past.
    void Prime() {
        // The fixture has only just written into Proj, so the folder's time stamp is too fresh to
        // tell a later change apart. After 30 ms it lies clearly in the past.
        if (GetParam())
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // The name asked for is inexact on purpose, since an exact one could be answered without
        // reading a listing. A failed ASSERT here leaves only Prime, and the calling test goes on.
        ASSERT_EQ(platform::ResolveExistingPath(dir.file("Proj/MAIN.KAS")), dir.file("Proj/main.kas"));
    }
};

TEST_P(CachedFallback, AFileCreatedAfterALookupIsFound) {
    Prime();
    // This miss must not be remembered: the same question is asked again once the file is there.
    EXPECT_EQ(platform::ResolveExistingPath(dir.file("Proj/NEW.KAS")), "");
    WriteFile(dir.file("Proj/New.kas"), "new");
    EXPECT_EQ(platform::ResolveExistingPath(dir.file("Proj/NEW.KAS")), dir.file("Proj/New.kas"));
    EXPECT_TRUE(platform::FileExists(dir.file("PROJ/NEW.KAS")));
}

TEST_P(CachedFallback, ARenamedFileIsFoundUnderItsNewCaseOnly) {
    Prime();
    std::filesystem::rename(dir.file("Proj/main.kas"), dir.file("Proj/Main.KAS"));
    EXPECT_EQ(platform::ResolveExistingPath(dir.file("Proj/MAIN.KAS")), dir.file("Proj/Main.KAS"));
    // The old spelling no longer exists on disk, so it too is now found by fallback, like any
    // other spelling.
    EXPECT_EQ(platform::ResolveExistingPath(dir.file("Proj/main.kas")), dir.file("Proj/Main.KAS"));
    EXPECT_EQ(platform::ResolvePathForWrite(dir.file("PROJ/main.kas")), dir.file("Proj/Main.KAS"));
}

TEST_P(CachedFallback, AnAmbiguousNameStaysRefused) {
    Prime();
    // Repeated so that answers given after the first lookup are checked too, when the listing may
    // come from the cache.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(platform::ResolveExistingPath(dir.file("Proj/Twice.TXT")), "") << i;
    // A second spelling appearing beside a unique match makes it ambiguous at once.
    WriteFile(dir.file("Proj/MAIN.kas"), "other");
    // Main.KAS now matches both main.kas and MAIN.kas, and neither exactly.
    EXPECT_EQ(platform::ResolveExistingPath(dir.file("Proj/Main.KAS")), "");
    EXPECT_EQ(platform::ResolveExistingPath(dir.file("Proj/MAIN.kas")), dir.file("Proj/MAIN.kas")); // exact wins
    // Removing one of two spellings leaves the other as the one match.
    std::filesystem::remove(dir.file("Proj/TWICE.txt"));
    EXPECT_EQ(platform::ResolveExistingPath(dir.file("Proj/Twice.TXT")), dir.file("Proj/twice.txt"));
}

TEST_P(CachedFallback, ADeletedFileIsNeverFound) {
    Prime();
    // Makes the lookup read the listing of Lib as well before the files go; Prime asked only about
    // Proj.
    ASSERT_TRUE(platform::FileExists(dir.file("PROJ/LIB/STD.KAS")));
    std::filesystem::remove(dir.file("Proj/main.kas"));
    std::filesystem::remove(dir.file("Proj/Lib/Std.kas"));
    EXPECT_EQ(platform::ResolveExistingPath(dir.file("Proj/MAIN.KAS")), "");
    EXPECT_FALSE(platform::FileExists(dir.file("PROJ/MAIN.KAS")));
    EXPECT_FALSE(platform::FileExists(dir.file("PROJ/LIB/STD.KAS")));
    EXPECT_LT(platform::OpenFile(dir.file("PROJ/MAIN.KAS"), O_RDONLY), 0);
    std::filesystem::remove_all(dir.file("Proj/Lib"));
    EXPECT_FALSE(platform::DirectoryExists(dir.file("PROJ/LIB")));
}

TEST_P(CachedFallback, ConcurrentLookupsAgree) {
    Prime();
    std::vector<std::thread> threads;
    // The threads only count mismatches, and the one check comes after all of them are joined.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Each file is made with a small t and looked up with a capital T, so the answer
                // has to come from a listing that four threads keep changing. A name such as t0_5
                // must not be missed because another thread read the folder just before it
                // appeared.
                const std::string own = dir.file("Proj/t" + std::to_string(t) + "_" + std::to_string(i));
                WriteFile(own, "x");
                if (platform::ResolveExistingPath(dir.file("Proj/T" + std::to_string(t) + "_" + std::to_string(i))) != own)
                    ++wrong;
                // TWICE.TXT fits two names and neither exactly, so the answer stays empty whatever
                // the other threads add to Proj.
                if (platform::ResolveExistingPath(dir.file("PROJ/TWICE.TXT")) != "")
                    ++wrong;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Each CachedFallback test runs twice: false gets the suffix SameMoment and skips the pause in
// Prime, true gets Settled and waits.
INSTANTIATE_TEST_SUITE_P(Files, CachedFallback, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Settled" : "SameMoment"; });

// A scope answers as the rules do; what it writes through the file layer shows at once, and nothing it
// kept outlives it.
TEST_F(CaseFallback, AScopeKeepsNothingPastItsEnd) {
    {
        platform::FolderListingScope scope;
        // A scope inside another must change nothing in the answers. Both end at the same brace,
        // the nested one first.
        platform::FolderListingScope nested;
        // The second round asks the same questions when the scope can answer from what it kept,
        // misses and ambiguous names included.
        for (int twice = 0; twice < 2; ++twice) {
            EXPECT_EQ(platform::ResolveExistingPath(dir.file("PROJ/LIB/STD.KAS")),
                      dir.file("Proj/Lib/Std.kas"));
            EXPECT_EQ(platform::ResolveExistingPath(dir.file("Proj/NEW.KAS")), "");
            EXPECT_EQ(platform::ResolveExistingPath(dir.file("Proj/Twice.TXT")), "");
        }
        std::ofstream out;
        ASSERT_TRUE(platform::OpenOutput(out, dir.file("PROJ/Made.kas")));
        EXPECT_EQ(platform::ResolveExistingPath(dir.file("Proj/MADE.KAS")), dir.file("Proj/Made.kas"));
        // This write goes past the file layer, so only the exact spelling is asked for below. An
        // inexact one could still be answered from a listing kept when New.kas was absent.
        WriteFile(dir.file("Proj/New.kas"), "new");
        EXPECT_EQ(platform::ResolveExistingPath(dir.file("Proj/New.kas")), dir.file("Proj/New.kas")); // exact
    }
    // Both changes are made behind the file layer after the scope has ended, so an answer kept
    // from it would show up as a wrong result below.
    std::filesystem::remove(dir.file("Proj/New.kas"));
    WriteFile(dir.file("Proj/Later.kas"), "later");
    EXPECT_EQ(platform::ResolveExistingPath(dir.file("Proj/New.kas")), "");
    EXPECT_EQ(platform::ResolveExistingPath(dir.file("PROJ/LATER.KAS")), dir.file("Proj/Later.kas"));
}

TEST_F(CaseFallback, FileTimesAndAge) {
    // The second entry is the modification time, set 500 ns past the full second to show that
    // fractions are carried over.
    timespec times[2] = {{1000000000, 0}, {1000000000, 500}}; // 2001-09-09 01:46:40 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("Proj/main.kas").c_str(), times, 0), 0);
    FILETIME write{};
    ASSERT_TRUE(platform::GetFileTimes(dir.file("PROJ/MAIN.KAS"), nullptr, nullptr, &write));
    // The time arrives in two 32-bit halves. The high one is widened before the shift, because
    // shifting a 32-bit value by 32 is undefined.
    unsigned long long t = (static_cast<unsigned long long>(write.dwHighDateTime) << 32) | write.dwLowDateTime;
    // FILETIME counts steps of 100 ns from 1601, which is 11644473600 seconds before 1970:
    // (1000000000 + 11644473600) * 10000000 + 500 / 100 = 126444736000000005.
    EXPECT_EQ(t, 126444736000000005ULL);
    EXPECT_NE(platform::FileAge(dir.file("Proj/main.kas")), -1);
    EXPECT_EQ(platform::FileAge(dir.file("Proj/none")), -1);
    EXPECT_FALSE(platform::GetFileTimes(dir.file("none"), nullptr, nullptr, &write));
}

TEST_F(CaseFallback, FileVersionTexts) {
    std::string own = platform::GetFileVersionValue(platform::GetProgramFile(), "\\StringFileInfo\\040504E2\\FileVersion");
    EXPECT_FALSE(own.empty());
    EXPECT_EQ(platform::GetFileVersionValue(dir.file("Proj/main.kas"), "FileVersion"), "");
    platform::RegisterFileVersion(dir.file("Proj/main.kas"), "FileVersion", "2.6.0.1");
    // The value was registered under its bare name, yet it is found through the long query path
    // and with the file name in another case.
    EXPECT_EQ(platform::GetFileVersionValue(dir.file("PROJ/MAIN.KAS"), "\\StringFileInfo\\040504E2\\FileVersion"),
              "2.6.0.1");
    EXPECT_EQ(platform::GetFileVersionValue(dir.file("Proj/none"), "FileVersion"), "");
}

TEST(UserFolders, ComeFromXdgSettings) {
    TempDir dir;
    // getenv gives null for an unset variable, which a std::string cannot be built from, so unset
    // is kept as empty text and undone with unsetenv further down. The checks are EXPECT, not
    // ASSERT, so a failure does not skip putting the environment back.
    std::string oldConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    std::string oldTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    // The file is read from the folder XDG_CONFIG_HOME names. Its comment line must be skipped,
    // and $HOME in the values replaced by the home folder.
    WriteFile(dir.file("user-dirs.dirs"), "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumenty\"\n"
              "XDG_DESKTOP_DIR=\"$HOME/Plocha\"\n");
    ::setenv("TMPDIR", "/var/tmp/", 1);
    std::string home = platform::GetUserFolder(platform::UserFolder::Home);
    EXPECT_EQ(platform::GetUserFolder(platform::UserFolder::AppData), dir.path());
    EXPECT_EQ(platform::GetUserFolder(platform::UserFolder::Documents), home + "/Dokumenty");
    EXPECT_EQ(platform::GetUserFolder(platform::UserFolder::Temp), "/var/tmp");
    EXPECT_EQ(platform::GetUserFolder(platform::UserFolder::Desktop), home + "/Plocha");
    std::string oldData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    ::setenv("XDG_DATA_HOME", "/srv/data/", 1);
    // The slash at the end of the variable must not be doubled when a name is added.
    EXPECT_EQ(platform::GetUserFolder(platform::UserFolder::Programs), "/srv/data/applications");
    oldData.empty() ? ::unsetenv("XDG_DATA_HOME") : ::setenv("XDG_DATA_HOME", oldData.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    // A relative XDG_CONFIG_HOME does not count, so the default below the home folder takes its
    // place.
    EXPECT_EQ(platform::GetUserFolder(platform::UserFolder::AppData), home + "/.config");
    std::string oldCache = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
    ::setenv("XDG_CACHE_HOME", (dir.path() + "/cache/").c_str(), 1);
    EXPECT_EQ(platform::GetUserFolder(platform::UserFolder::Cache), dir.path() + "/cache");
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(platform::GetUserFolder(platform::UserFolder::Cache), home + "/.cache");
    if (!oldCache.empty())
        ::setenv("XDG_CACHE_HOME", oldCache.c_str(), 1);
    oldConfig.empty() ? ::unsetenv("XDG_CONFIG_HOME") : ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
    oldTmp.empty() ? ::unsetenv("TMPDIR") : ::setenv("TMPDIR", oldTmp.c_str(), 1);

    std::string folder = platform::GetProgramFolder();
    // rfind from position 0 looks only at the start, so 0 means that the program file's path
    // begins with the folder and a slash.
    EXPECT_EQ(platform::GetProgramFile().rfind(folder + "/", 0), 0u);
    ::setenv("KORVEL_PREFIX", "/opt/korvel", 1);
    EXPECT_EQ(platform::GetInstallPrefix(), "/opt/korvel");
    ::unsetenv("KORVEL_PREFIX");
    // Without the variable the prefix is the parent of the program's folder: for /opt/korvel/bin
    // that would be /opt/korvel.
    EXPECT_EQ(platform::GetInstallPrefix(), folder.substr(0, folder.find_last_of('/')));
}

TEST(Beep, NeverWaitsForItsDuration) {
    auto start = std::chrono::steady_clock::now();
    // A beep far longer than any pause of a loaded machine.
    EXPECT_TRUE(Beep(150, 10000));
    // The tone asked for lasts 10 seconds, so a call that waited for it would miss this limit by
    // far, while a slow machine still has 5 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(platform::LastBeep(), "beep 150 Hz 10000 ms");
}
