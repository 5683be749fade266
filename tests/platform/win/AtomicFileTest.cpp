/*
 * Exercises the writer that prepares a temporary file and swaps it in for the target, using real
 * files in a temporary folder. The tests plant a starting file, open a writer, write, and then
 * commit or let the writer go out of scope; afterwards they read back contents, permission bits
 * and the folder's list of names. The names count as much as the contents, because a stray
 * temporary file shows up only there. Calls go in the order Open, Write, Commit, and the target
 * keeps its old text until Commit.
 */
#include "platform/win/KvAtomicFile.h"
#include "Helper.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using wintest::ReadFile;
using wintest::TempDir;
using wintest::WriteFile;

namespace {

// Sorted because a directory iterator gives entries in no fixed order. Expected lists must
// therefore be in byte order, with upper case before lower, as in "MAIN.KAS", "main.kas".
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The mask keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file
// type. If stat fails, the zeroed struct makes the result 0, which matches none of the modes
// expected here.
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
    // The mode given to Open is the one the finished file must carry, whatever mode the plain
    // WriteFile above left on the old file.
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
        // Leaving the block destroys the writer with text written and no Commit. The checks after
        // the blocks expect the old contents and no extra name.
        KvAtomicFile dropped(dir.file("a.txt"));
        ASSERT_NE(dropped.Open(), -1);
        dropped.Write("half");
    } // not committed
    {
        // Using a writer before Open must fail in both calls and leave an error to read, not just
        // return false.
        KvAtomicFile notOpened(dir.file("a.txt"));
        EXPECT_FALSE(notOpened.Write("x"));
        EXPECT_FALSE(notOpened.Commit());
        EXPECT_NE(notOpened.GetError(), 0);
    }
    {
        // The target is a folder: the rename fails and says why.
        std::filesystem::create_directory(dir.file("sub"));
        // With a file inside, the folder could not be cleared out of the way by a plain rmdir
        // either.
        WriteFile(dir.file("sub/x"), "");
        KvAtomicFile overFolder(dir.file("sub"), KvAtomicFile::ExactName);
        ASSERT_NE(overFolder.Open(), -1);
        EXPECT_FALSE(overFolder.Commit());
        EXPECT_NE(overFolder.GetError(), 0);
    }
    EXPECT_EQ(ReadFile(dir.file("a.txt")), "old");
    // The extra parentheses keep the comma between the braces from splitting the macro's
    // arguments; lists of one name do without them.
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.txt", "sub"}));

    KvAtomicFile missingFolder(dir.file("no/such/b.txt"), KvAtomicFile::ExactName);
    EXPECT_EQ(missingFolder.Open(), -1);
    EXPECT_EQ(missingFolder.GetError(), ENOENT);
    // In the default mode a target in a missing folder has no temporary path right after
    // construction, before any Open.
    EXPECT_TRUE(KvAtomicFile(dir.file("no/such/b.txt")).GetTempPath().empty());
}

TEST(AtomicFile, MatchCaseKeepsTheExistingNameAndExactNameDoesNot) {
    TempDir dir;
    WriteFile(dir.file("MAIN.KAS"), "old");
    // The default mode looks for an existing name that differs only in case, so this text lands in
    // MAIN.KAS. The ExactName call below then puts main.kas beside it, which needs a file system
    // that tells case apart.
    ASSERT_TRUE(WriteFileAtomically(dir.file("main.kas"), "matched"));
    EXPECT_EQ(ReadFile(dir.file("MAIN.KAS")), "matched");
    ASSERT_TRUE(WriteFileAtomically(dir.file("main.kas"), "exact", KvAtomicFile::ExactName));
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"MAIN.KAS", "main.kas"}));
    EXPECT_EQ(ReadFile(dir.file("main.kas")), "exact");
}

TEST(AtomicFile, CopiesBytesAndPermissions) {
    TempDir dir;
    std::string bytes(200000, '\0');
    // As 7 is odd, i * 7 runs through all 256 byte values before it repeats, so zero bytes and
    // line ends pass through the copy too.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    WriteFile(dir.file("from.klb"), bytes);
    ::chmod(dir.file("from.klb").c_str(), 0640);
    WriteFile(dir.file("to.klb"), "old");
    ASSERT_TRUE(CopyFileAtomically(dir.file("from.klb"), dir.file("to.klb")));
    EXPECT_EQ(ReadFile(dir.file("to.klb")), bytes);
    // The copy takes the source's mode 0640 in place of the mode the old to.klb had.
    EXPECT_EQ(Permissions(dir.file("to.klb")), 0640u);

    // Three ways to fail: no source, a folder as source, no destination folder. None may change
    // to.klb or leave a temporary name, which the last two checks confirm.
    EXPECT_FALSE(CopyFileAtomically(dir.file("absent.klb"), dir.file("to.klb")));
    EXPECT_FALSE(CopyFileAtomically(dir.path(), dir.file("to.klb"))) << "a folder is not copied";
    EXPECT_FALSE(CopyFileAtomically(dir.file("from.klb"), dir.file("no/such/to.klb")));
    EXPECT_EQ(ReadFile(dir.file("to.klb")), bytes);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"from.klb", "to.klb"}));
}

TEST(AtomicFile, KeepsTheReplacedFilesPermissionsAndGivesNewOnesTheUmasks) {
    TempDir dir;
    WriteFile(dir.file("private.kpr"), "password");
    ::chmod(dir.file("private.kpr").c_str(), 0600);
    // No mode is given here, so the replaced file's mode passes to the new one; otherwise saving a
    // 0600 file could open it to other users.
    ASSERT_TRUE(WriteFileAtomically(dir.file("private.kpr"), "new"));
    EXPECT_EQ(Permissions(dir.file("private.kpr")), 0600u);

    // The umask belongs to the whole process, so it is put back before an assertion can leave the
    // test. A new file gets 0666 without the bits of 027, which is 0640.
    const mode_t old = ::umask(027);
    const bool written = WriteFileAtomically(dir.file("fresh.kpr"), "new");
    ::umask(old);
    ASSERT_TRUE(written);
    EXPECT_EQ(Permissions(dir.file("fresh.kpr")), 0640u);
}

TEST(AtomicFile, APlantedLinkAtAGuessableTemporaryNameIsNeverFollowed) {
    TempDir dir;
    WriteFile(dir.file("victim"), "safe");
    WriteFile(dir.file("a.txt"), "old");
    // The names an earlier writer would have taken: "<name>.tmp<pid>-<n>".
    for (int n = 0; n < 8; ++n)
        std::filesystem::create_symlink(dir.file("victim"),
                                        dir.file("a.txt.tmp" + std::to_string(::getpid()) + "-" + std::to_string(n)));
    // Both writers know their temporary path from construction on, and two writers of one target
    // must not share it, or one could overwrite the other's half-written text.
    KvAtomicFile first(dir.file("a.txt")), second(dir.file("a.txt"));
    EXPECT_NE(first.GetTempPath(), second.GetTempPath());
    ASSERT_NE(first.Open(), -1);
    ASSERT_TRUE(first.Write("new") && first.Commit());
    // This writer was never opened, so discarding it must leave the file committed by the first
    // one alone.
    second.Discard();
    EXPECT_EQ(ReadFile(dir.file("a.txt")), "new");
    EXPECT_EQ(ReadFile(dir.file("victim")), "safe");
    // Eight links, a.txt and victim make 10.
    EXPECT_EQ(Names(dir.path()).size(), 10u) << "the links stay, no temporary file is left";
}

TEST(AtomicFile, WritesThroughASymbolicLinkToItsTargetAndKeepsTheLink) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("real"));
    WriteFile(dir.file("real/project.kpr"), "old");
    ::chmod(dir.file("real/project.kpr").c_str(), 0600);
    // The chain has two hops of different kinds: hop.kpr is relative and counts from the folder it
    // lies in, while project.kpr points to hop.kpr by its full path.
    std::filesystem::create_symlink("real/project.kpr", dir.file("hop.kpr"));
    std::filesystem::create_symlink(dir.file("hop.kpr"), dir.file("project.kpr"));
    KvAtomicFile file(dir.file("project.kpr"));
    // The end of the chain is known before Open. A rename onto project.kpr itself would put a
    // plain file where the link was.
    EXPECT_EQ(file.GetTarget(), dir.file("real/project.kpr"));
    ASSERT_NE(file.Open(), -1);
    ASSERT_TRUE(file.Write("new") && file.Commit());
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("project.kpr")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("hop.kpr")));
    EXPECT_EQ(ReadFile(dir.file("real/project.kpr")), "new");
    EXPECT_EQ(Permissions(dir.file("real/project.kpr")), 0600u);
    EXPECT_EQ(Names(dir.file("real")), std::vector<std::string>{"project.kpr"});

    // A link to a file not there yet creates it; a loop is refused.
    std::filesystem::create_symlink("real/later.kpr", dir.file("later.kpr"));
    ASSERT_TRUE(WriteFileAtomically(dir.file("later.kpr"), "made"));
    EXPECT_EQ(ReadFile(dir.file("real/later.kpr")), "made");
    std::filesystem::create_symlink("loop", dir.file("loop"));
    // The link points to itself, so following it has no end; Open must give up with ELOOP, in
    // ExactName mode as well.
    KvAtomicFile loop(dir.file("loop"), KvAtomicFile::ExactName);
    EXPECT_EQ(loop.Open(), -1);
    EXPECT_EQ(loop.GetError(), ELOOP);
}

TEST(AtomicFile, AWriteFailingHalfWayKeepsThePreviousFile) {
    TempDir dir;
    const std::string old(1000, 'o');
    WriteFile(dir.file("banks.kwb"), old);
    bool written = true;
    int error = 0;
    {
        // Of the 6000 bytes the first 3000 fit under the limit of 4096 and the second 3000 do not.
        // The writer is declared after the limit and so is destroyed before it, which means its
        // clean-up still runs under the limit. The error is copied out while the writer exists.
        testsupport::FileSizeLimit full(4096);
        KvAtomicFile file(dir.file("banks.kwb"));
        written = file.Open() != -1 && file.Write(std::string(3000, 'a')) && file.Write(std::string(3000, 'b')) &&
                  file.Commit();
        error = file.GetError();
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(ReadFile(dir.file("banks.kwb")), old);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"banks.kwb"});
}

TEST(AtomicFile, AGeneratedOutputReplacesALinkAtItsNameAndLeavesItsTarget) {
    TempDir dir;
    WriteFile(dir.file("victim"), "safe");
    std::filesystem::create_symlink(dir.file("victim"), dir.file("main.lst"));
    // The stream treats a link at its name the other way round from the default KvAtomicFile: it
    // replaces the link itself, so a generated listing cannot overwrite whatever the link points
    // to.
    KvAtomicStream listing(dir.file("main.lst"));
    ASSERT_NE(listing.Get(), nullptr);
    std::fputs("listing\n", listing.Get());
    ASSERT_TRUE(listing.Commit());
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("main.lst")));
    EXPECT_EQ(ReadFile(dir.file("main.lst")), "listing\n");
    EXPECT_EQ(ReadFile(dir.file("victim")), "safe");

    // A stream never committed, or one whose writes failed, leaves the file as it was.
    {
        KvAtomicStream dropped(dir.file("main.lst"));
        std::fputs("half", dropped.Get());
    }
    bool written = true;
    {
        testsupport::FileSizeLimit full(16);
        KvAtomicStream cut(dir.file("main.lst"));
        // The result of fputs is not looked at, since stdio buffers and a failure may surface only
        // at a later flush. Commit has to report it.
        std::fputs(std::string(100000, 'x').c_str(), cut.Get());
        written = cut.Commit();
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFile(dir.file("main.lst")), "listing\n");
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"main.lst", "victim"}));
}

// A writer killed during a save leaves its temporary file; the next commit of that target takes it away,
// while a writer still at work keeps its own and other files' leftovers stay.
TEST(AtomicFile, TheNextCommitRemovesTheLeftoversOfKilledWriters) {
    TempDir dir;
    const std::string target = dir.file("a.txt");
    WriteFile(target, "old");
    for (int i = 0; i < 2; ++i) {
        // A separate process is needed, because the leftovers must belong to writers whose process
        // is gone.
        const pid_t writer = ::fork();
        ASSERT_NE(writer, -1);
        if (writer == 0) {
            KvAtomicFile killed(target);
            killed.Open();
            killed.Write("half");
            ::_exit(0); // no destructor runs, as after a kill
        }
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    }
    // The target and one leftover from each child. The second child did not clear the first one's
    // file, as it never committed.
    ASSERT_EQ(Names(dir.path()).size(), 3u);
    // Three near misses that must survive: text after the suffix, another target's name, and a
    // suffix that is too short.
    WriteFile(dir.file("a.txt.tmpABCDEF.keep"), "not a leftover");
    WriteFile(dir.file("b.txt.tmpABCDEF"), "another target's");
    WriteFile(dir.file("a.txt.tmpABC"), "another name");
    KvAtomicFile working(target);
    ASSERT_NE(working.Open(), -1);
    // The 1 skips the slash between the folder and the name.
    const std::string workingName = working.GetTempPath().substr(dir.path().size() + 1);

    // This commit has to tell the two dead writers' files from the one that working still holds
    // open, although all three are named after the same target.
    ASSERT_TRUE(WriteFileAtomically(target, "new"));
    EXPECT_EQ(ReadFile(target), "new");
    std::vector<std::string> expected = {"a.txt", "a.txt.tmpABC", "a.txt.tmpABCDEF.keep", "b.txt.tmpABCDEF",
                                         workingName};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir.path()), expected);
    // The writer opened earlier can still commit after another one replaced the target, and the
    // last commit wins.
    ASSERT_TRUE(working.Write("last") && working.Commit());
    EXPECT_EQ(ReadFile(target), "last");
}
