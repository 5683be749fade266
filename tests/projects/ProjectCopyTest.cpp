/*
 * Tests the steps that turn a copied project folder into a project with its own name.
 * KvProjectReferences rewrites names and paths inside text, ListProjectCopyFiles picks the files
 * to copy, RenameProjectFiles gives them the new name, and ReplaceProjectReferences applies the
 * text rules to a file on disk. The library version and the build number are checked at the end.
 * The text tests need no files; the others work in the fixture's temporary folder.
 */
#include "projects/KvProjectCopy.h"
#include "ProjectTestSupport.h"

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct LineCase {
    const char* oldDir;
    const char* newDir;
    const char* line;
    const char* expected;
};

TEST(ProjectReferences, LinesOfACopyNameTheNewProjectOnly) {
    // The last part of a folder path is the project's name and the part before it the group's. In
    // these lines a bare name counts only before a dot, and at the start of the line, after a
    // separator or after a quote. So with A renamed to A.A, \A.kor becomes \A.A.kor, while A.y
    // after a blank stays.
    const LineCase cases[] = {
        // Same group: this project's references move, a neighbour's and the group's stay.
        {"/t/LINE1/Plc1", "/t/LINE1/Plc2", "#include \"Sysgen\\Plc1.h\"", "#include \"Sysgen\\Plc2.h\""},
        {"/t/LINE1/Plc1", "/t/LINE1/Plc2", "Sysgen/Plc1.h", "Sysgen/Plc2.h"},
        {"/t/LINE1/Plc1", "/t/LINE1/Plc2", "..\\Plc1.kor ..\\LINE1.sym", "..\\Plc1.kor ..\\LINE1.sym"},
        {"/t/LINE1/Plc1", "/t/LINE1/Plc2", "../Plc1.kor ../LINE1.sym", "../Plc1.kor ../LINE1.sym"},
        {"/t/LINE1/Plc1", "/t/LINE1/Plc2", "Plc1.kor \"Plc1.dsk\" xPlc1.kor", "Plc2.kor \"Plc2.dsk\" xPlc1.kor"},
        {"/t/LINE1/Plc1", "/t/LINE1/Plc2", "a\\PLC1.x b/plc1.y", "a\\Plc2.x b/Plc2.y"},
        // The folder path, in either separator, whatever its case; the separator found stays.
        {"/t/LINE1/Plc1", "/t/LINE1/Plc2", "file /T/line1/PLC1/PLC1.KAK", "file /t/LINE1/Plc2/Plc2.KAK"},
        {"/t/LINE1/Plc1", "/t/LINE1/Plc2", "\"\\t\\LINE1\\Plc1\\a.kor\"", "\"\\t\\LINE1\\Plc2\\a.kor\""},
        {"/t/LINE1/Plc1", "/t/LINE1/Plc2", "x/t/LINE1/Plc1/a", "x/t/LINE1/Plc1/a"},
        // Another group: the group's references move too.
        {"/t/G1/A", "/t/G2/A", "..\\G1.sym \"../G1.cfg\" a\\..\\G1.sym x..\\G1.sym", "..\\G2.sym \"../G2.cfg\" a\\..\\G2.sym x..\\G1.sym"},
        // A new name that holds the old one: each reference replaced once.
        {"/t/G/A", "/t/G/A.A", "\\A.kor \"A.x\" A.y", "\\A.A.kor \"A.A.x\" A.y"},
        {"/t/G/A", "/t/G/A.A", "/t/G/A/A.kak", "/t/G/A.A/A.A.kak"},
        {"/t/G/A", "/t/G/A.A", "A.A.kor", "A.A.A.kor"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        KvProjectReferences references(c.oldDir, c.newDir);
        EXPECT_EQ(references.ReplaceLine(c.line, false), c.expected);
    }
}

TEST(ProjectReferences, TheMainFilesFirstProgramDirectiveTakesTheNewName) {
    KvProjectReferences main("/t/G/Plc1", "/t/G/my copy of the line project");
    // Blanks in the new name become underscores and it is cut to 17 characters. The whole old name
    // up to the next blank is replaced, odd characters included; the second directive stays, and
    // the lone line feed becomes CR LF.
    EXPECT_EQ(main.ReplaceText("; first\r\n#PROGRAM\t Old_Name?@\xa0 , V1.0\n#program Other\r\n", true),
              "; first\r\n#PROGRAM\t my_copy_of_the_li , V1.0\r\n#program Other\r\n");
    KvProjectReferences other("/t/G/Plc1", "/t/G/Plc2");
    // The flag tells whether the text is from the main file; without it a #program line is left
    // alone.
    EXPECT_EQ(other.ReplaceLine("#program Plc1 , V1.0", false), "#program Plc1 , V1.0");
    EXPECT_EQ(other.ReplaceLine("#program Plc1 , V1.0", true), "#program Plc2 , V1.0");
}

class ProjectCopyFiles : public ProjectTest {};

TEST_F(ProjectCopyFiles, TheFolderAndItsDirectSubFoldersWithoutBackups) {
    // Left out are backup files whatever the case of .bak, files two folders deep, the .svn
    // folder, the symbolic link and the folder without files.
    for (const char* file : {"a.kor", ".hidden", "old.BAK", "x.bak", "Sysgen/h.h", "Sysgen/h.Bak", "Sysgen/deep/d.txt",
                             ".svn/entries", "Empty/.keep"})
        WriteText(Path("P/") + file, "x");
    fs::create_symlink(Path("P/a.kor"), Path("P/link.kor"));
    fs::create_directories(Path("P/Nothing"));
    EXPECT_EQ(ListProjectCopyFiles(Path("P")),
              (std::vector<std::string>{".hidden", "a.kor", "Empty/.keep", "Sysgen/h.h"}));
}

TEST_F(ProjectCopyFiles, RenamesTakeTheNewNameAndALowerCaseExtension) {
    for (const char* file : {"P/PLC1.KAK", "P/Plc1.plc", "P/Plc1x.kor", "P/Sysgen/plc1.H", "P/Sysgen/deep/Plc1.h"})
        WriteText(Path(file), "x");
    std::string from, to;
    ASSERT_TRUE(RenameProjectFiles(Path("P"), "Plc1", "Plc2", from, to));
    // The match ignores case, so PLC1.KAK becomes Plc2.kak. Plc1x.kor stays, since its name before
    // the dot is a different one.
    EXPECT_EQ(FilesIn(Path("P")), (std::vector<std::string>{"Plc1x.kor", "Plc2.kak", "Plc2.plc"}));
    EXPECT_EQ(FilesIn(Path("P/Sysgen")), std::vector<std::string>{"Plc2.h"});
    EXPECT_TRUE(Exists(Path("P/Sysgen/deep/Plc1.h")));

    // Two names that differ in case only would end as one file: the second stays and is reported.
    WriteText(Path("Q/a.kor"), "1");
    WriteText(Path("Q/A.KOR"), "2");
    EXPECT_FALSE(RenameProjectFiles(Path("Q"), "a", "b", from, to));
    // A.KOR was renamed first, so b.kor holds its "2". For a.kor the name was then taken, and the
    // pair that failed comes back in from and to.
    EXPECT_EQ(from, Path("Q/a.kor"));
    EXPECT_EQ(to, Path("Q/b.kor"));
    EXPECT_EQ(ReadText(Path("Q/b.kor")), "2");
}

TEST_F(ProjectCopyFiles, AFileIsRewrittenWholeWithCrLfAndAMissingOneIsLeft) {
    // Mixed line ends and a last line without one; all come out as CR LF. The reference through
    // ".." points beside the project folder, so it stays.
    WriteText(Path("G/P2/P2.plc"), "[Files]\nP1.kor\r\n..\\P1.kor");
    ASSERT_TRUE(ReplaceProjectReferences(Path("G/P2/P2.plc"), Path("G/P1"), Path("G/P2"), false));
    EXPECT_EQ(ReadText(Path("G/P2/P2.plc")), "[Files]\r\nP2.kor\r\n..\\P1.kor\r\n");
    // A missing file counts as success and is not created.
    EXPECT_TRUE(ReplaceProjectReferences(Path("G/P2/P2.dsk"), Path("G/P1"), Path("G/P2"), false));
    EXPECT_FALSE(Exists(Path("G/P2/P2.dsk")));
}

TEST(LibraryVersion, ACopyRaisesTheSubVersionUpTo99) {
    struct Case {
        int version, subVersion;
        bool raised;
        int newVersion, newSubVersion;
    } cases[] = {{3, 9, true, 4, 0}, {1, 0, true, 1, 1}, {9, 8, true, 9, 9}, {9, 9, false, 9, 9}};
    for (const Case& c : cases) {
        int version = c.version, subVersion = c.subVersion;
        EXPECT_EQ(IncrementLibraryVersion(version, subVersion), c.raised) << c.version << "." << c.subVersion;
        EXPECT_EQ(version, c.newVersion);
        EXPECT_EQ(subVersion, c.newSubVersion);
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The number is the local date as year, month and day in one decimal figure. tm_year counts
    // from 1900 and tm_mon from 0, hence the additions.
    EXPECT_EQ(TodaysBuildNumber(), (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday);
}

} // namespace
