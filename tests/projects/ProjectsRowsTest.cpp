/*
 * Checks the row texts behind the projects list, the group file parser and the texts of project
 * nodes. A row is a plain string whose first character tells its kind, and the free functions take
 * it apart without further state. The drawing cases build a complete list from group files on disk
 * and then ask row by row which are bold and which are filled. Building has a fixed order: the
 * groups are scanned first, then the open group's projects are inserted and the second group is
 * expanded.
 */
#include "projects/KvProjectFilesTree.h"
#include "projects/KvProjectGroup.h"
#include "projects/KvProjectsRows.h"
#include "ProjectTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(ProjectsRows, NamesTextsAndGroupFilesOfRows) {
    struct Case {
        const char* row;
        KvProjectRowKind kind;
        const char* text;
    };
    // A tab, an asterisk or a question mark in front separates the three project kinds, and a row
    // without a prefix is a group. The text loses folder and extension but keeps the prefix.
    for (const Case& c : {Case{"/P/LINE1.kpr", KvProjectRowKind::Group, "LINE1"},
                          Case{"\t/P/LINE1/PLC1/PLC1.plc", KvProjectRowKind::OpenProject, "\tPLC1"},
                          Case{"*/P/LINE2/A/A.plc", KvProjectRowKind::OtherProject, "*A"},
                          Case{"?/P/LINE2/B/B.plc", KvProjectRowKind::MarkedProject, "?B"},
                          Case{"", KvProjectRowKind::None, ""}}) {
        EXPECT_EQ(ProjectRowKind(c.row), c.kind) << c.row;
        EXPECT_EQ(ProjectRowText(c.row), c.text) << c.row;
    }
    // The group file lies beside the group's folder: dropping PLC1.plc and its folder PLC1 leaves
    // /P/LINE1, which takes the extension.
    EXPECT_EQ(GroupFileOfProject("/P/LINE1/PLC1/PLC1.plc", ".kpr"), "/P/LINE1.kpr");
    EXPECT_EQ(GroupFolderOf("/P/LINE1.kpr"), "/P/LINE1/");
}

TEST(ProjectsRows, TheGroupFileReaderCountsEntriesNotLines) {
    KvGroupFileEntries entries;
    // Text before the section header is skipped. Blank lines do not count, so the entry with the
    // asterisk is number 1; its asterisk and quotes are removed.
    ASSERT_TRUE(KvProjectGroup::ParseGroupFile("junk\r\n[ProjectGroup]\r\n\r\nA/A.plc\r\n\r\n*\"B/B.plc\"\r\n", entries));
    EXPECT_EQ(entries.Projects, (std::vector<std::string>{"A/A.plc", "B/B.plc"}));
    EXPECT_EQ(entries.Current, 1);
    // Without the header nothing is accepted, and the entries left from the previous call are
    // cleared.
    EXPECT_FALSE(KvProjectGroup::ParseGroupFile("A/A.plc\r\n", entries));
    EXPECT_TRUE(entries.Projects.empty());
    EXPECT_EQ(entries.Current, -1);
}

class ProjectsRowsDrawing : public ProjectTest {
protected:
    // LINE1 open with PLC1 and PLC2 (current: the file given), LINE2 expanded with A, B (marked) and C.
    KvProjectsRows Rows(const std::string& currentFile, bool withProjects = true) {
        WriteText(Path("LINE1.kpr"), "[ProjectGroup]\r\nPLC2/PLC2.plc\r\n*PLC1/PLC1.plc\r\n");
        WriteText(Path("LINE2.kpr"), "[ProjectGroup]\r\nA/A.plc\r\n*B/B.plc\r\nC/C.plc\r\n");
        KvProjectsRows rows;
        rows.SetGroupsFolder(Path("LINE1.kpr"), {});
        rows.Scan({}, ".kpr");
        std::vector<std::string> projects;
        // Each entry is a name and a path joined by a bar. PLC2 comes first here and in the group
        // file, yet PLC1 is expected in row 1 and PLC2 in row 2, so the rows do not follow the
        // input order.
        if (withProjects)
            projects = {"PLC2|" + Path("LINE1/PLC2/PLC2.plc"), "PLC1|" + Path("LINE1/PLC1/PLC1.plc")};
        rows.InsertCurrentGroupProjects(Path("LINE1/"), ".kpr", projects, currentFile);
        rows.ToggleGroupProjects(Path("LINE2.kpr"), Path("LINE1/"));
        return rows;
    }
    static std::vector<int> Where(const KvProjectsRows& rows, bool (KvProjectsRows::*query)(int) const) {
        std::vector<int> found;
        // Starts one row before the list and ends one past it. A query that accepted an index out
        // of range would add -1 or the count to the result and fail the comparison.
        for (int row = -1; row <= rows.Count(); ++row)
            if ((rows.*query)(row))
                found.push_back(row);
        return found;
    }
};

TEST_F(ProjectsRowsDrawing, OnlyTheOpenGroupIsBoldAndOnlyItsCurrentProjectFilled) {
    struct Case {
        const char* what;
        std::string current;
        bool withProjects;
        std::size_t rows;
        std::vector<int> bold, filled;
    };
    // Seven rows are LINE1, its two projects, LINE2 and its three; without the open group's
    // projects five remain.
    const Case cases[] = {
        {"PLC1 current", Path("LINE1/PLC1/PLC1.plc"), true, 7, {0}, {1}},
        {"PLC2 current", Path("LINE1/PLC2/PLC2.plc"), true, 7, {0}, {2}},
        {"no current project", "", true, 7, {0}, {}},
        // Another group's marked project is no current one, nor is a file of no row.
        {"a file of another group", Path("LINE2/B/B.plc"), true, 7, {0}, {}},
        // An open group without projects is followed by no project of its own.
        {"an empty open group", "", false, 5, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KvProjectsRows rows = Rows(c.current, c.withProjects);
        ASSERT_EQ(rows.Rows().size(), c.rows);
        EXPECT_EQ(Where(rows, &KvProjectsRows::IsOpenGroupRow), c.bold);
        EXPECT_EQ(Where(rows, &KvProjectsRows::IsCurrentProjectRow), c.filled);
    }
}

TEST(ProjectsRows, NodeTextsShowTheFolderOfNamesOutsideTheMainFilesFolder) {
    EXPECT_EQ(ProjectNodeText("PROG.KAS", "/PRJ/P1/"), "PROG.KAS");
    // A relative name shows its folder in brackets after the file name. In the last case the
    // absolute path lies in the main file's own folder, so no folder is shown.
    EXPECT_EQ(ProjectNodeText("SUB/IO.KAS", "/PRJ/P1/"), "IO.KAS   (SUB/)");
    EXPECT_EQ(ProjectNodeText("/KORVEL/LIB/STD.KLB", "/PRJ/P1/"), "STD.KLB   (/KORVEL/LIB/)");
    EXPECT_EQ(ProjectNodeText("/PRJ/P1/P1.kak", "/PRJ/P1/"), "P1.kak");
}

} // namespace
