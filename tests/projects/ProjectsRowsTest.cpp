#include "projects/KvProjectFilesTree.h"
#include "projects/KvProjectGroup.h"
#include "projects/KvProjectsRows.h"

#include <gtest/gtest.h>

namespace {

TEST(ProjectsRows, NamesTextsAndGroupFilesOfRows) {
    struct Case {
        const char* row;
        KvProjectRowKind kind;
        const char* text;
    };
    for (const Case& c : {Case{"/P/LINE1.kpr", KvProjectRowKind::Group, "LINE1"},
                          Case{"\t/P/LINE1/PLC1/PLC1.plc", KvProjectRowKind::OpenProject, "\tPLC1"},
                          Case{"*/P/LINE2/A/A.plc", KvProjectRowKind::OtherProject, "*A"},
                          Case{"?/P/LINE2/B/B.plc", KvProjectRowKind::MarkedProject, "?B"},
                          Case{"", KvProjectRowKind::None, ""}}) {
        EXPECT_EQ(ProjectRowKind(c.row), c.kind) << c.row;
        EXPECT_EQ(ProjectRowText(c.row), c.text) << c.row;
    }
    EXPECT_EQ(GroupFileOfProject("/P/LINE1/PLC1/PLC1.plc", ".kpr"), "/P/LINE1.kpr");
    EXPECT_EQ(GroupFolderOf("/P/LINE1.kpr"), "/P/LINE1/");
}

TEST(ProjectsRows, TheGroupFileReaderCountsEntriesNotLines) {
    KvGroupFileEntries entries;
    ASSERT_TRUE(KvProjectGroup::ParseGroupFile("junk\r\n[ProjectGroup]\r\n\r\nA/A.plc\r\n\r\n*\"B/B.plc\"\r\n", entries));
    EXPECT_EQ(entries.Projects, (std::vector<std::string>{"A/A.plc", "B/B.plc"}));
    EXPECT_EQ(entries.Current, 1);
    EXPECT_FALSE(KvProjectGroup::ParseGroupFile("A/A.plc\r\n", entries));
    EXPECT_TRUE(entries.Projects.empty());
    EXPECT_EQ(entries.Current, -1);
}

TEST(ProjectsRows, NodeTextsShowTheFolderOfNamesOutsideTheMainFilesFolder) {
    EXPECT_EQ(ProjectNodeText("PROG.KAS", "/PRJ/P1/"), "PROG.KAS");
    EXPECT_EQ(ProjectNodeText("SUB/IO.KAS", "/PRJ/P1/"), "IO.KAS   (SUB/)");
    EXPECT_EQ(ProjectNodeText("/KORVEL/LIB/STD.KLB", "/PRJ/P1/"), "STD.KLB   (/KORVEL/LIB/)");
    EXPECT_EQ(ProjectNodeText("/PRJ/P1/P1.kak", "/PRJ/P1/"), "P1.kak");
}

} // namespace
