/*
 * Exercises copying and deleting of folder trees on the real file system, inside a fresh temporary
 * folder for each test. Write and Read set up and inspect files by paths relative to that folder,
 * while the headless window layer catches the message boxes that report failures. A test therefore
 * checks three things together: the returned success, what is left on disk, and the exact texts
 * shown. Teardown restores the working folder and the permissions that a test may have changed
 * before it deletes the tree.
 */
#include "platform/vcl/HeadlessWindowLayer.h"
#include "kvutils/KvFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class Folders : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable string
        // and must end with them.
        std::string pattern = (fs::temp_directory_path() / "korvel-folders-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        saved_ = fs::current_path();
    }
    void TearDown() override {
        // The working folder is restored first, because a test may have moved it into the tree
        // about to be deleted. The owner's rights on "locked" come back next, or its file could
        // not be removed. Most tests have no such folder; the error code keeps that from throwing.
        fs::current_path(saved_);
        std::error_code ec;
        fs::permissions(root_ + "/locked", fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
    }
    std::string P(const std::string& relative) const { return root_ + "/" + relative; }
    void Write(const std::string& relative, const std::string& content) const {
        fs::create_directories(fs::path(P(relative)).parent_path());
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the next step looks at it.
        std::ofstream(P(relative)) << content;
    }
    std::string Read(const std::string& relative) const {
        // A missing file reads as an empty string, so comparing with non-empty content also proves
        // that the file exists.
        std::ifstream in(P(relative));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Passes when there are no boxes at all, so the callers assert the number of boxes first.
    void ExpectOnlyErrorBoxes() const {
        for (const platform::MessageBoxRecord& box : layer_.Boxes()) {
            EXPECT_EQ(box.owner, 0u);
            EXPECT_EQ(box.caption, "Chyba");
            EXPECT_EQ(box.Icon(), MB_ICONERROR);
            EXPECT_EQ(box.Modality(), MB_TASKMODAL);
        }
    }

    platform::HeadlessWindowLayer layer_;
    std::string root_;
    fs::path saved_;
};

TEST_F(Folders, CopyDirectoryCopiesEveryEntryHiddenOnesIncluded) {
    Write("src/a.kas", "A");
    Write("src/.hidden", "H");
    Write("src/.git/config", "G");
    Write("src/sub/deep/b.kas", "B");

    // The destination's parents do not exist yet and its path ends in a slash; neither may matter.
    EXPECT_TRUE(CopyDirectory(P("src"), P("new/parents/dst/")));
    EXPECT_EQ(Read("new/parents/dst/a.kas"), "A");
    EXPECT_EQ(Read("new/parents/dst/.hidden"), "H");
    EXPECT_EQ(Read("new/parents/dst/.git/config"), "G");
    EXPECT_EQ(Read("new/parents/dst/sub/deep/b.kas"), "B");
    EXPECT_TRUE(layer_.Boxes().empty());
}

TEST_F(Folders, CopyIntoAnExistingTreeReusesFoldersAndOverwritesFiles) {
    Write("src/sub/b.kas", "new");
    Write("dst/sub/b.kas", "old");
    Write("dst/sub/keep.kas", "K");
    EXPECT_TRUE(CopyDirectory(P("src"), P("dst")));
    EXPECT_EQ(Read("dst/sub/b.kas"), "new");
    EXPECT_EQ(Read("dst/sub/keep.kas"), "K");
}

TEST_F(Folders, SymbolicLinksAreCopiedAsLinks) {
    Write("outside/secret", "S");
    Write("src/a", "A");
    fs::create_directory_symlink(P("outside"), P("src/dirlink"));
    // One link holds an absolute path and the other a relative one. Both must keep their text as
    // it is: the copied "a" then names the file beside it in the destination.
    fs::create_symlink("a", P("src/filelink"));
    fs::create_directories(P("dst"));

    EXPECT_TRUE(CopyDirectory(P("src"), P("dst")));
    ASSERT_TRUE(fs::is_symlink(P("dst/dirlink")));
    EXPECT_EQ(fs::read_symlink(P("dst/dirlink")), fs::path(P("outside")));
    EXPECT_EQ(fs::read_symlink(P("dst/filelink")), fs::path("a"));
}

TEST_F(Folders, EqualSourceAndDestinationGiveFalseUntouched) {
    Write("same/a", "A");
    EXPECT_FALSE(CopyDirectory(P("same"), P("same")));
    // A trailing slash must not make the same folder look like another one.
    EXPECT_FALSE(CopyDirectory(P("same"), P("same/")));
    EXPECT_EQ(Read("same/a"), "A");
    EXPECT_TRUE(layer_.Boxes().empty());
}

TEST_F(Folders, AFailedEntryIsReportedAndTheCopyGoesOn) {
    Write("src/a", "A");
    Write("src/z", "Z");
    Write("src/sub/b", "B");
    ASSERT_EQ(::mkfifo(P("src/pipe").c_str(), 0600), 0); // no file to copy
    // The second obstacle: a plain file holds the name that the folder needs. The whole subfolder
    // counts as one failure, so its file b adds no third box.
    Write("dst/sub", "a file where the folder belongs");

    EXPECT_FALSE(CopyDirectory(P("src"), P("dst")));
    EXPECT_EQ(Read("dst/a"), "A");
    EXPECT_EQ(Read("dst/z"), "Z");
    ASSERT_EQ(layer_.Boxes().size(), 2u);
    ExpectOnlyErrorBoxes();
    // The order in which a folder lists its entries is not fixed, so the two texts are joined and
    // searched instead of being compared by position.
    std::string texts = layer_.Boxes()[0].text + "|" + layer_.Boxes()[1].text;
    EXPECT_NE(texts.find("Nelze zkopírovat soubor '" + P("src/pipe") + "'!\ndo '" + P("dst/pipe") + "' ."),
              std::string::npos);
    EXPECT_NE(texts.find("Nelze vytvořit adresář '" + P("dst/sub") + "' !"), std::string::npos);
}

TEST_F(Folders, AnUnreadableSourceIsNoSuccess) {
    fs::create_directories(P("dst"));
    EXPECT_FALSE(CopyDirectoryTree(P("missing"), P("dst")));
}

TEST_F(Folders, DeleteDirectoryTreeDeletesEverythingButWhatLinksPointTo) {
    Write("outside/keep", "K");
    Write("tree/.hidden/x", "X");
    Write("tree/sub/y", "Y");
    fs::create_directory_symlink(P("outside"), P("tree/link"));

    EXPECT_TRUE(DeleteDirectoryTree(P("tree")));
    EXPECT_FALSE(fs::exists(P("tree")));
    EXPECT_EQ(Read("outside/keep"), "K");
    EXPECT_TRUE(layer_.Boxes().empty());

    // Now the path given is itself a link to a folder. The link goes and its target stays.
    fs::create_directory_symlink(P("outside"), P("toplink"));
    EXPECT_TRUE(DeleteDirectoryTree(P("toplink")));
    // symlink_status looks at the link itself; a plain exists would follow it to the target.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(P("toplink"))));
    EXPECT_EQ(Read("outside/keep"), "K");

    EXPECT_FALSE(DeleteDirectoryTree(P("missing")));
}

TEST_F(Folders, AFileThatCannotBeDeletedIsReported) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "the super-user deletes from a read-only folder";
    Write("locked/f", "F");
    // Read and execute without write lets the folder be listed, but forbids removing an entry from
    // it.
    fs::permissions(P("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(DeleteDirectoryTree(P("locked")));
    // One box for the file is enough: its text already says that the folder will have to stay, so
    // the folder gets no box of its own.
    ASSERT_EQ(layer_.Boxes().size(), 1u);
    EXPECT_EQ(layer_.Boxes()[0].text, "Nelze zrušit soubor '" + P("locked/f") + "'!\nAdresář " + P("locked") +
                                          " nebude možno odstranit.");
    ExpectOnlyErrorBoxes();
}

TEST_F(Folders, RemoveDirectoryTreeLeavesForTheParentFirst) {
    Write("sub/victim/f", "F");
    // A folder of the same name one level deeper must survive; it would be hit if the relative
    // path were resolved from the wrong place.
    Write("sub/sub/victim/f", "keep");
    fs::current_path(P("sub/victim"));

    EXPECT_TRUE(RemoveDirectoryTree("../victim/")); // relative to where the call was made
    EXPECT_FALSE(fs::exists(P("sub/victim")));
    EXPECT_EQ(Read("sub/sub/victim/f"), "keep");
    // The system reports the working folder with links resolved, so the expected path is made
    // canonical before comparing.
    EXPECT_EQ(fs::current_path(), fs::canonical(P("sub")));
}

TEST_F(Folders, RemoveDirectoryTreeReportsAParentItCannotEnter) {
    // The parent is entered before anything is deleted, so a missing parent ends the call with a
    // single box that names both folders.
    EXPECT_FALSE(RemoveDirectoryTree(P("nowhere/x")));
    ASSERT_EQ(layer_.Boxes().size(), 1u);
    EXPECT_EQ(layer_.Boxes()[0].text, "Nelze nastavit pracovní adresář na '" + P("nowhere") + "'!\nAdresář " +
                                          P("nowhere/x") + " nebude odstraněn.");
    ExpectOnlyErrorBoxes();
}

} // namespace
