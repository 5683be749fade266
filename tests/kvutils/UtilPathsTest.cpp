/*
 * Tests the path helpers: splitting and merging, conversion between relative and absolute paths,
 * macro expansion, the file search and the shortening of long paths. Small checks for skipping
 * blanks and filling memory follow at the end. Most expectations are plain strings and touch no
 * disk; the search and the shortening work in a temporary folder that removes itself. Results use
 * forward slashes and carry no drive letter, even where the input was written with backslashes and
 * a drive.
 */
#include "kvutils/KvFill.h"
#include "kvutils/KvPaths.h"
#include "kvutils/KvSkipBlanks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A fresh folder of its own, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "korvel-paths-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // A destructor must not throw, so a failed removal is passed over through the error code.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }
    // Creates the parent folders as needed and returns the full path, which is the very string the
    // search is expected to find.
    std::string File(const std::string& relative, const std::string& content = "x") const {
        fs::path p = fs::path(path_) / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << content;
        return p.string();
    }

private:
    std::string path_;
};

struct PathCase {
    const char* path;
    const char* base;
    const char* expected;
};

std::ostream& operator<<(std::ostream& os, const PathCase& c) {
    return os << c.path << " | " << c.base;
}

TEST(Paths, SplitAndMergeFollowTheCLibrary) {
    // Only the last dot of the file name starts the extension; the dot in the folder "a.b" does
    // not count. The folder keeps its closing slash.
    PathParts p = SplitPath("/a.b/c/name.tar.gz");
    EXPECT_EQ(p.dir, "/a.b/c/");
    EXPECT_EQ(p.name, "name.tar");
    EXPECT_EQ(p.ext, ".gz");
    EXPECT_EQ(SplitPath("noext").ext, "");
    EXPECT_EQ(SplitPath("../").name, "");
    // A missing slash and a missing dot are added, but an empty folder gets no slash, which would
    // turn the name into an absolute path.
    EXPECT_EQ(MergePath("dir", "n", "kas"), "dir/n.kas");
    EXPECT_EQ(MergePath("", "n", ".kas"), "n.kas");

    std::string path = "C:\\PROJ\\Main.plc";
    ChangeFileExtension(path, ".prg");
    EXPECT_EQ(path, "/PROJ/Main.prg");
    ReplaceFileNameAndExt(path, "DECOMPIL", "KAS");
    EXPECT_EQ(path, "/PROJ/DECOMPIL.KAS");
}

class RelativePathTable : public testing::TestWithParam<PathCase> {};

TEST_P(RelativePathTable, Gives) {
    EXPECT_EQ(GetRelativePath(GetParam().path, GetParam().base), GetParam().expected);
}

// The common leading folders are dropped, and each folder left in the base becomes one "..": from
// /D/E/ to /A/B/X.KAS nothing is shared, so two are needed. Names are compared whole, so ABCD does
// not count as lying within ABC. Whether a path ends in a file or a folder is judged by its
// extension alone, without a look at the disk.
INSTANTIATE_TEST_SUITE_P(
    Paths, RelativePathTable,
    testing::Values(PathCase{"C:\\PROJ\\ABD\\X.KAS", "C:\\PROJ\\ABC\\", "../ABD/X.KAS"},
                    PathCase{"/PROJ/ABD/X.KAS", "/PROJ/ABC/", "../ABD/X.KAS"},
                    PathCase{"/proj/abc/Sub/X.kas", "/PROJ/ABC/", "Sub/X.kas"}, // compared without case, kept
                    PathCase{"/PROJ/X.KAS", "/PROJ/ABC/MAIN.PLC",
                             "../X.KAS"},                           // a base with extension is a file
                    PathCase{"/PROJ/ABC", "/PROJ/ABC", ""},         // the base folder itself
                    PathCase{"/PROJ/ABC/LIB", "/PROJ", "ABC/LIB/"}, // a path without extension is a folder
                    PathCase{"/PROJ/ABCD/X.KAS", "/PROJ/ABC/", "../ABCD/X.KAS"},
                    PathCase{"/PROJ/AB/X.KAS", "/PROJ/ABC/", "../AB/X.KAS"},
                    PathCase{"/A/B/X.KAS", "/D/E/", "../../A/B/X.KAS"},
                    PathCase{"X.KAS", "/PROJ/", "X.KAS"}, // "another drive": unchanged
                    PathCase{"a/b/x.kas", "a/c/", "../b/x.kas"}));

class AbsolutePathTable : public testing::TestWithParam<PathCase> {};

TEST_P(AbsolutePathTable, Gives) {
    EXPECT_EQ(GetAbsolutePath(GetParam().path, GetParam().base), GetParam().expected);
}

// Each ".." removes one folder from the base. From /A/ the first one reaches the root, so "../X"
// gives /X, while a second has nothing left to remove and makes the result empty. A base with an
// extension loses its file name first. An absolute path ignores the base, and an empty path gives
// the base itself.
INSTANTIATE_TEST_SUITE_P(Paths, AbsolutePathTable,
                         testing::Values(PathCase{"..\\..\\X", "C:\\A\\", ""}, // climbs above the root
                                         PathCase{"X.KAS", "C:\\PROJ\\MAIN.PLC", "/PROJ/X.KAS"},
                                         PathCase{"../../X", "/A/", ""}, PathCase{"../X", "/A/", "/X"},
                                         PathCase{"./X.KAS", "/PROJ", "/PROJ/X.KAS"},
                                         PathCase{"./.././LIB/A.KAS", "/PROJ/ABC/", "/PROJ/LIB/A.KAS"},
                                         PathCase{"/ABS/X", "/PROJ/", "/ABS/X"},
                                         PathCase{"C:\\ABS\\X", "/PROJ/", "/ABS/X"},
                                         PathCase{"", "/PROJ/", "/PROJ/"}, PathCase{"Sub/x", "", "Sub/x"}));

TEST(Paths, ExpandPathMacrosReplacesTheFirstOccurrenceOfEachMacroInOrder) {
    const std::string defs = "$(KORVEL)=/opt/k;$(LIB)=/opt/k/Lib;$(SYSGEN)=Sysgen";
    EXPECT_EQ(ExpandPathMacros("$(SYSGEN)/", defs), "Sysgen/");
    EXPECT_EQ(ExpandPathMacros("$(SYSGEN)\\", defs), "Sysgen/");
    EXPECT_EQ(ExpandPathMacros("$(LIB)/A.klb", defs), "/opt/k/Lib/A.klb");
    // A definition is applied once, so the second $(LIB) stays as it is.
    EXPECT_EQ(ExpandPathMacros("$(LIB)/$(LIB)", defs), "/opt/k/Lib/$(LIB)");
    EXPECT_EQ(ExpandPathMacros("$(sysgen)/", defs), "$(sysgen)/");
    EXPECT_EQ(ExpandPathMacros("plain/x", defs), "plain/x");
    EXPECT_EQ(ExpandPathMacros("$(LIB)/x", ""), "$(LIB)/x");
    EXPECT_EQ(ExpandPathMacros("$(LIB)/x", "no definitions here"), "$(LIB)/x");
    // A value that names a later macro is expanded by that later definition.
    EXPECT_EQ(ExpandPathMacros("$(A)", "$(A)=$(B)x;$(B)=y"), "yx");
    // Definitions run in list order: A turns the text into "$(B)$(B)x", then B replaces the first
    // $(B) only, which was there from the start.
    EXPECT_EQ(ExpandPathMacros("$(B)$(A)", "$(A)=$(B)x;$(B)=y"), "y$(B)x");
}

TEST(Paths, FindFileOnSearchPath) {
    TempFolder t;
    const std::string inc = t.File("inc/MyInc.kas");
    const std::string usi = t.File("usi/u.ui0");
    // Two names that differ only in case need a file system that tells them apart. Neither is
    // spelled exactly like the a.kas searched for below.
    t.File("amb/A.kas");
    t.File("amb/a.KAS");
    const std::string defs = "$(KORVEL)=" + t.Path();
    // The entries come with and without a closing slash, and one is empty; the search has to cope
    // with all of them.
    const std::string search = "$(KORVEL)/inc;;$(KORVEL)/usi/;$(KORVEL)/amb";

    // The result carries the spelling found on disk, not the one that was asked for.
    EXPECT_EQ(FindFileOnSearchPath("MYINC.KAS", search, defs), inc); // found though the case differs
    EXPECT_EQ(FindFileOnSearchPath("u.ui0", search, defs), usi);
    EXPECT_EQ(FindFileOnSearchPath("$(KORVEL)\\INC\\myinc.KAS", "", defs), inc);
    EXPECT_EQ(FindFileOnSearchPath("a.kas", search, defs), "a.kas"); // two matches: none is the one
    EXPECT_EQ(FindFileOnSearchPath("missing.kas", search, defs), "missing.kas");
    EXPECT_EQ(FindFileOnSearchPath("usi", search, defs), "usi"); // a folder is no file
    EXPECT_EQ(FindFileOnSearchPath("/nope/x.kas", search, defs), "/nope/x.kas");
    // When nothing is found the name comes back with its macros expanded, not as it was given.
    EXPECT_EQ(FindFileOnSearchPath("$(KORVEL)/nope.kas", search, defs), t.Path() + "/nope.kas");
    EXPECT_EQ(FindFileOnSearchPath("$(X)y", "", defs), "$(X)y");
}

// get_path works against the current folder: each case runs in <temp>/PROJ.
class GetPath : public testing::Test {
protected:
    void SetUp() override {
        saved_ = fs::current_path();
        fs::create_directories(t_.Path() + "/PROJ");
        fs::current_path(t_.Path() + "/PROJ");
        // The temporary folder may be reached through a link. Reading the path back after entering
        // it gives the resolved spelling, which the expected strings must share.
        root_ = fs::current_path().parent_path().string(); // as the system spells it
    }
    // Teardown runs before the members are destroyed, so the working folder is left before t_
    // deletes it.
    void TearDown() override { fs::current_path(saved_); }

    TempFolder t_;
    fs::path saved_;
    std::string root_;
};

TEST_F(GetPath, ShortensAgainstTheCurrentFolder) {
    EXPECT_EQ(get_path("../LIB/A.KAS", 200), root_ + "/LIB/A.KAS");
    EXPECT_EQ(get_path("..\\LIB\\A.KAS", 200), root_ + "/LIB/A.KAS");
    // A file directly in the current folder is reduced to its name, while a file elsewhere keeps
    // its full path.
    EXPECT_EQ(get_path(root_ + "/PROJ/X.KAS", 200), "X.KAS");
    EXPECT_EQ(get_path(root_ + "/proj/x.kas", 200), "x.kas"); // folders compared without case
    EXPECT_EQ(get_path("X.KAS", 200), "X.KAS");
    EXPECT_EQ(get_path("/A.KAS", 200), "/A.KAS");
    EXPECT_EQ(get_path("/OTHER/B.kas", 200), "/OTHER/B.kas");
    EXPECT_EQ(get_path("SUB/X.KAS", 200), "/SUB/X.KAS");
    EXPECT_EQ(get_path("", 200), "");
}

TEST_F(GetPath, CutsTheFolderFromItsEnd) {
    // The path is exactly 15 characters long, so a limit of 15 leaves it alone.
    EXPECT_EQ(get_path("/aa/bb/cc/N.KAS", 15), "/aa/bb/cc/N.KAS");
    // One character less: "/aa/bb/.../N.KAS" would need 16, so bb goes too and 13 remain.
    EXPECT_EQ(get_path("/aa/bb/cc/N.KAS", 14), "/aa/.../N.KAS");
    // The file name is never cut: the shortest form still has 10 characters, although the limit is
    // 8.
    EXPECT_EQ(get_path("/aa/bb/cc/N.KAS", 8), "/.../N.KAS");
}

TEST(SkipBlanks, StopsAtTheFirstCharacterThatIsNoBlankOrTab) {
    const char text[] = " \t \tX y";
    // Blank, tab, blank and tab fill positions 0 to 3, so X at 4 is the first stop.
    EXPECT_EQ(SkipBlanks(text), text + 4);
    EXPECT_EQ(SkipBlanks(text + 5), text + 6);
    const char none[] = "X";
    EXPECT_EQ(SkipBlanks(none), none);
    const char blanks[] = "  \n";
    EXPECT_EQ(SkipBlanks(blanks), blanks + 2); // a line end is no blank
    char editable[] = "  z";
    EXPECT_EQ(SkipBlanks(editable), editable + 2);
    // A bare nullptr has no character type, so the cast says which pointer is meant; null comes
    // back as null.
    EXPECT_EQ(SkipBlanks(static_cast<const char*>(nullptr)), nullptr);
}

TEST(Fill, FillsExactlyCountCells) {
    // The cell after the filled ones is a guard: it must keep its old value, which shows that the
    // count means cells and not bytes.
    WORD words[4] = {1, 1, 1, 1};
    FillWords(words, 0xABCD, 3);
    EXPECT_EQ(words[2], 0xABCD);
    EXPECT_EQ(words[3], 1);
    DWORD dwords[3] = {0, 0, 0};
    EXPECT_EQ(FillDWords(dwords, 0x12345678, 2), dwords);
    EXPECT_EQ(dwords[1], 0x12345678u);
    EXPECT_EQ(dwords[2], 0u);
}

} // namespace
