#include "platform/win/KvAtomicFile.h"
#include "Helper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using wintest::ReadFile;
using wintest::TempDir;
using wintest::WriteFile;

namespace {

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t Permissions(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(AtomicFile, ReplacesWholeWithExactPermissions) {
    TempDir dir;
    WriteFile(dir.file("hive.reg"), "old");
    KvAtomicFile file(dir.file("hive.reg"), KvAtomicFile::ExactName);
    ASSERT_NE(file.Open(0600), -1);
    EXPECT_TRUE(file.Write("new ") && file.Write("text"));
    EXPECT_EQ(ReadFile(dir.file("hive.reg")), "old") << "untouched until committed";
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadFile(dir.file("hive.reg")), "new text");
    EXPECT_EQ(Permissions(dir.file("hive.reg")), 0600u);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"hive.reg"});
    EXPECT_EQ(file.GetError(), 0);
}

TEST(AtomicFile, AFailedOrDiscardedWriteLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    WriteFile(dir.file("a.txt"), "old");
    {
        KvAtomicFile dropped(dir.file("a.txt"));
        ASSERT_NE(dropped.Open(), -1);
        dropped.Write("half");
    } // not committed
    {
        KvAtomicFile notOpened(dir.file("a.txt"));
        EXPECT_FALSE(notOpened.Write("x"));
        EXPECT_FALSE(notOpened.Commit());
        EXPECT_NE(notOpened.GetError(), 0);
    }
    {
        // The target is a folder: the rename fails and says why.
        std::filesystem::create_directory(dir.file("sub"));
        WriteFile(dir.file("sub/x"), "");
        KvAtomicFile overFolder(dir.file("sub"), KvAtomicFile::ExactName);
        ASSERT_NE(overFolder.Open(), -1);
        EXPECT_FALSE(overFolder.Commit());
        EXPECT_NE(overFolder.GetError(), 0);
    }
    EXPECT_EQ(ReadFile(dir.file("a.txt")), "old");
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.txt", "sub"}));

    KvAtomicFile missingFolder(dir.file("no/such/b.txt"), KvAtomicFile::ExactName);
    EXPECT_EQ(missingFolder.Open(), -1);
    EXPECT_EQ(missingFolder.GetError(), ENOENT);
    EXPECT_TRUE(KvAtomicFile(dir.file("no/such/b.txt")).GetTempPath().empty());
}

TEST(AtomicFile, MatchCaseKeepsTheExistingNameAndExactNameDoesNot) {
    TempDir dir;
    WriteFile(dir.file("MAIN.KAS"), "old");
    ASSERT_TRUE(WriteFileAtomically(dir.file("main.kas"), "matched"));
    EXPECT_EQ(ReadFile(dir.file("MAIN.KAS")), "matched");
    ASSERT_TRUE(WriteFileAtomically(dir.file("main.kas"), "exact", KvAtomicFile::ExactName));
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"MAIN.KAS", "main.kas"}));
    EXPECT_EQ(ReadFile(dir.file("main.kas")), "exact");
}

TEST(AtomicFile, CopiesBytesAndPermissions) {
    TempDir dir;
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    WriteFile(dir.file("from.klb"), bytes);
    ::chmod(dir.file("from.klb").c_str(), 0640);
    WriteFile(dir.file("to.klb"), "old");
    ASSERT_TRUE(CopyFileAtomically(dir.file("from.klb"), dir.file("to.klb")));
    EXPECT_EQ(ReadFile(dir.file("to.klb")), bytes);
    EXPECT_EQ(Permissions(dir.file("to.klb")), 0640u);

    EXPECT_FALSE(CopyFileAtomically(dir.file("absent.klb"), dir.file("to.klb")));
    EXPECT_FALSE(CopyFileAtomically(dir.path(), dir.file("to.klb"))) << "a folder is not copied";
    EXPECT_FALSE(CopyFileAtomically(dir.file("from.klb"), dir.file("no/such/to.klb")));
    EXPECT_EQ(ReadFile(dir.file("to.klb")), bytes);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"from.klb", "to.klb"}));
}
