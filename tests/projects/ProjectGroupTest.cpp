/*
 * Tests the project group: a .kpr file with a header line and one project per line, where a star
 * marks the current one. Loading gives the index of the starred entry, and SetCurProject then
 * closes the old project and opens the new one through callbacks. The fixture supplies these
 * callbacks, notes each call in events_ and lets a test make opening or closing fail. Changes to
 * the list are saved to the group file at once, so many tests compare the file's text after a
 * call.
 */
#include "projects/KvProjectGroup.h"
#include "ProjectTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class ProjectGroup : public ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        // The answer goes back through `ok`. The flags are read when the callback runs, so a test
        // can load a group normally and make a later step fail.
        group_.OnOpenPlc = [this](const std::string& file, bool comm, bool& ok) {
            events_.push_back("open " + file + (comm ? " +" : " -"));
            ok = openSucceeds_;
        };
        group_.OnClosePlc = [this](bool& ok) {
            events_.push_back("close");
            ok = closeSucceeds_;
        };
        group_.OnGroupFileChanged = [this](const std::string& f, bool single) {
            events_.push_back("group " + f + (single ? " single" : ""));
        };
    }
    // LINE1.kpr of the fixtures in the temporary folder.
    std::string Line1() {
        std::string file = Path("LINE1.kpr");
        // A copy of the fixture, so tests may overwrite or remove it.
        WriteText(file, Fixture("group/LINE1.kpr"));
        return file;
    }

    KvProjectGroup group_;
    std::vector<std::string> events_;
    bool openSucceeds_ = true;
    bool closeSucceeds_ = true;
};

TEST_F(ProjectGroup, ACommentBeforeTheHeaderAndBlankLinesAreSkipped) {
    std::string file = Line1();
    EXPECT_EQ(group_.LoadGroupFile(file), 1);
    EXPECT_EQ(group_.GetProjectList(),
              (std::vector<std::string>{"PLC1/PLC1.plc", "PLC2/PLC2.plc", "/abs/PLC3/PLC3.plc"}));
    EXPECT_EQ(group_.GetGroupDir(), Path("LINE1/"));
    EXPECT_EQ(group_.GetCurProjectIx(), -1); // the caller makes it current
    // Relative entries are resolved against the group folder, which is the group file's path
    // without its extension; an absolute entry such as that of PLC3 stays as it is. An index past
    // the end gives an empty string.
    EXPECT_EQ(group_.GetProjectFile(0), Path("LINE1/PLC1/PLC1.plc"));
    EXPECT_EQ(group_.GetProjectDir(1), Path("LINE1/PLC2/"));
    EXPECT_EQ(group_.GetProjectDir(2), "/abs/PLC3/");
    EXPECT_EQ(group_.GetProjectName(2), "PLC3");
    EXPECT_EQ(group_.GetProjectDir(3), "");
    // Names and file paths are looked up without regard to case.
    EXPECT_EQ(group_.GetNameIx("plc2"), 1);
    EXPECT_EQ(group_.GetProjectFileIx(Path("line1/plc1/PLC1.PLC")), 0);
    EXPECT_EQ(group_.GetProjectNamesWithPaths('|')[0], "PLC1|" + Path("LINE1/PLC1/PLC1.plc"));
    EXPECT_EQ(Received(WM_KV_PROJECT_LIST_CHANGED), 3); // set to none, set to the file, list read
}

TEST_F(ProjectGroup, TheStarIsWrittenBackOnItsLine) {
    std::string file = Line1();
    // Loading only reports the starred index, here 1; this call opens PLC2. The true arrives in
    // the open callback and is noted there as " +".
    group_.SetCurProject(group_.LoadGroupFile(file), true);
    EXPECT_EQ(events_.back(), "open " + Path("LINE1/PLC2/PLC2.plc") + " +");
    ASSERT_TRUE(group_.CloseGroupFile());
    EXPECT_EQ(ReadText(file), Crlf({"[ProjectGroup]", "PLC1/PLC1.plc", "*PLC2/PLC2.plc", "/abs/PLC3/PLC3.plc"}));
    // Closing saves first and then forgets the group, which leaves an empty name and "/" as its
    // folder.
    EXPECT_EQ(group_.GetGroupFileName(), "");
    EXPECT_EQ(group_.GetGroupDir(), "/");
}

struct HeaderCase {
    const char* text;
    // Index of the starred entry, or -1. Since -1 stands both for a refused file and for a list
    // without a star, the message field is needed to tell them apart.
    int result;
    int message; // 0: no box
};

class GroupHeader : public ProjectGroup, public testing::WithParamInterface<HeaderCase> {};

TEST_P(GroupHeader, OnlyTheExactHeaderLineOpensAGroup) {
    std::string file = Path("G.kpr");
    WriteText(file, GetParam().text);
    EXPECT_EQ(group_.LoadGroupFile(file), GetParam().result);
    if (GetParam().message == 0) {
        EXPECT_TRUE(layer_.Boxes().empty());
        return;
    }
    ASSERT_EQ(layer_.Boxes().size(), 1u);
    // 10203 selects the text for a file without the proper header; the other text is for a file
    // that is absent.
    EXPECT_EQ(layer_.Boxes()[0].text, "File '" + file + (GetParam().message == 10203 ? "'\nis not project group file."
                                                                                     : "'\ndoes not exist."));
    EXPECT_EQ(group_.GetGroupFileName(), "");
}

// The header must match in case and start at the line's first character. Lines may end in CR LF,
// LF or CR alone. In the last case B and C both carry a star and the later one wins, so the result
// is index 2.
INSTANTIATE_TEST_SUITE_P(
    Files, GroupHeader,
    testing::Values(HeaderCase{"[projectgroup]\r\nA/A.plc\r\n", -1, 10203},
                    HeaderCase{" [ProjectGroup]\nA/A.plc\n", -1, 10203},
                    HeaderCase{"[ProjectGroup]\nA/A.plc\n*\n\"\n", -1, 0}, // lone star and quote: no entry
                    HeaderCase{"[ProjectGroup]\rA/A.plc\r*B/B.plc\r*C/C.plc\r", 2, 0}));

// A file cut inside a line is loaded as far as it goes, and the user hears which file and where.
TEST_F(ProjectGroup, AFileCutInsideALineIsLoadedAndReported) {
    const std::string whole = Fixture("group/LINE1.kpr");
    const std::string file = Path("CUT.kpr");
    // Cuts inside the last entry, leaving "PLC" of its file name. The shortened entry still counts
    // as the third project, and the line reported is the number of line feeds before the cut plus
    // one.
    const std::string cut = whole.substr(0, whole.find("PLC3.plc") + 3);
    WriteText(file, cut);
    group_.LoadGroupFile(file);
    EXPECT_EQ(group_.GetProjectList().size(), 3u);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The file '" + file + "' ends inside its line " +
                                                   std::to_string(std::count(cut.begin(), cut.end(), '\n') + 1) +
                                                   ": it was probably cut short. What could be read was loaded; "
                                                   "check it before it is saved."});
    layer_.ClearBoxes();
    WriteText(file, whole);
    group_.LoadGroupFile(file);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(ProjectGroup, AMissingFileIsReported) {
    EXPECT_EQ(group_.LoadGroupFile(Path("none.kpr")), -1);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0], "File '" + Path("none.kpr") + "'\ndoes not exist.");
}

TEST_F(ProjectGroup, RemovingProjectsKeepsTheStarOnItsProject) {
    std::string file = Line1();
    group_.LoadGroupFile(file);
    group_.SetCurProject(2, false);
    // The current project is at index 2; removing the one at index 0 moves it to 1, and the star
    // in the saved file moves with it.
    group_.RemoveFromProjectList("plc1");
    EXPECT_EQ(group_.GetCurProjectIx(), 1);
    EXPECT_EQ(ReadText(file), Crlf({"[ProjectGroup]", "PLC2/PLC2.plc", "*/abs/PLC3/PLC3.plc"}));
    // Removing the current project leaves none current, so no line has a star.
    group_.RemoveFromProjectList("PLC3");
    EXPECT_EQ(group_.GetCurProjectIx(), -1);
    EXPECT_EQ(ReadText(file), Crlf({"[ProjectGroup]", "PLC2/PLC2.plc"}));
    // A name not in the list changes nothing.
    group_.RemoveFromProjectList("unknown");
    EXPECT_EQ(group_.GetProjectList().size(), 1u);
}

TEST_F(ProjectGroup, ARefusedCloseKeepsTheCurrentProject) {
    std::string file = Line1();
    group_.LoadGroupFile(file);
    group_.SetCurProject(1, true);
    closeSucceeds_ = false;
    group_.RemoveFromProjectList("PLC2"); // the current one cannot be closed: nothing changes
    EXPECT_EQ(group_.GetProjectList().size(), 3u);
    EXPECT_EQ(group_.GetCurProjectIx(), 1);
    // Changing the current project has to close the old one first. As that is refused, index 1
    // stays current, and closing the group fails for the same reason and keeps its name.
    group_.SetCurProject(0, true);
    EXPECT_EQ(group_.GetCurProjectIx(), 1);
    EXPECT_FALSE(group_.CloseGroupFile());
    EXPECT_EQ(group_.GetGroupFileName(), file);
}

TEST_F(ProjectGroup, AFailedOpenLeavesNoProjectCurrent) {
    group_.LoadGroupFile(Line1());
    openSucceeds_ = false;
    group_.SetCurProject(0, true);
    // The index is not set to a project that could not be opened.
    EXPECT_EQ(group_.GetCurProjectIx(), -1);
}

TEST_F(ProjectGroup, AddingAListedProjectWritesNothing) {
    std::string file = Line1();
    group_.LoadGroupFile(file);
    // With the file gone, any write would show as its return. A listed project, found whatever its
    // case, only gives its index; a new one is appended, stored relative to the group folder, and
    // saved.
    std::filesystem::remove(file);
    EXPECT_EQ(group_.AddToProjectList(Path("LINE1/plc1/plc1.PLC")), 0);
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(group_.AddToProjectList(Path("LINE1/PLC4/PLC4.plc")), 3);
    EXPECT_EQ(ReadText(file),
              Crlf({"[ProjectGroup]", "PLC1/PLC1.plc", "PLC2/PLC2.plc", "/abs/PLC3/PLC3.plc", "PLC4/PLC4.plc"}));
}

TEST_F(ProjectGroup, ASingleProjectWritesNoGroupFile) {
    std::string project = Path("S/S.plc");
    WriteText(project, "[project]\r\n");
    group_.LoadSingleProject(project);
    EXPECT_TRUE(group_.IsSingleProject());
    EXPECT_EQ(group_.GetCurProjectIx(), 0);
    EXPECT_EQ(group_.GetGroupDir(), Path("S/S/"));
    // The close callback is called before the open one even though no project was open yet.
    EXPECT_EQ(events_, (std::vector<std::string>{"group " + project + " single", "close",
                                                 "open " + project + " +"}));
    // In this mode the file loaded is the project itself, so writing a group list would overwrite
    // it. Adding, updating and closing all have to leave its text as it was.
    group_.AddToProjectList(Path("T/T.plc"));
    EXPECT_TRUE(group_.UpdateGroupFile());
    EXPECT_TRUE(group_.CloseGroupFile());
    EXPECT_EQ(ReadText(project), "[project]\r\n");
}

TEST_F(ProjectGroup, AnUnwritableGroupFileIsReported) {
    std::string file = Line1();
    group_.LoadGroupFile(file);
    std::filesystem::remove(file);
    std::filesystem::create_directory(file); // a folder in its place cannot be replaced by a file
    EXPECT_FALSE(group_.UpdateGroupFile());
    ASSERT_FALSE(BoxTexts().empty());
    EXPECT_EQ(BoxTexts().back(), "Cannot create file '" + file + "'.");
    EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{}); // no temporary file left behind
}

TEST_F(ProjectGroup, ChoosingAProject) {
    // No group is loaded, so the name in the message is empty and the result is -1.
    EXPECT_EQ(group_.SelectPrjFile(-1, false), -1);
    EXPECT_EQ(BoxTexts().back(), "Project group '" "'\nis empty.");
    std::string file = Path("G.kpr");
    WriteText(file, "[ProjectGroup]\r\nb/Beta.plc\r\na/alpha.plc\r\nx/Beta.plc\r\n");
    group_.LoadGroupFile(file);
    std::vector<std::string> shown;
    int preselected = -2;
    std::string caption;
    // Keeps what the dialog would be given and answers with an index into the shown list, which is
    // sorted by name without regard to case.
    group_.OnChooseProject = [&](const std::vector<std::string>& items, int pre, const std::string& cap, bool* flag) {
        shown = items;
        preselected = pre;
        caption = cap;
        if (flag)
            *flag = true;
        return 2;
    };
    bool disabled = false;
    EXPECT_EQ(group_.SelectPrjFile(-1, true, &disabled), 2);
    // Two projects named Beta are both offered, each with its entry, so the second can be chosen.
    EXPECT_EQ(shown, (std::vector<std::string>{"alpha", "Beta (b/Beta.plc)", "Beta (x/Beta.plc)"}));
    // Project 0 is b/Beta.plc, which sorting puts behind alpha, so its position in the shown list
    // is 1.
    EXPECT_EQ(preselected, 1); // no current project: the first of the list
    EXPECT_EQ(caption, "Project group: " + Path("G"));
    EXPECT_TRUE(disabled);
    // An answer of -1 stands for a cancelled dialog: it is passed on, and the flag stays false.
    group_.OnChooseProject = [](const std::vector<std::string>&, int, const std::string&, bool*) { return -1; };
    disabled = false;
    EXPECT_EQ(group_.SelectPrjFile(1, true, &disabled), -1);
    EXPECT_FALSE(disabled);
}

TEST_F(ProjectGroup, OneProjectNeedsNoDialog) {
    std::string file = Path("G.kpr");
    WriteText(file, "[ProjectGroup]\r\nb/B.plc\r\n");
    group_.LoadGroupFile(file);
    int asked = 0;
    group_.OnChooseProject = [&](const std::vector<std::string>& items, int, const std::string&, bool*) {
        ++asked;
        // Picks the last item, which is index 0 for the only project.
        return static_cast<int>(items.size()) - 1;
    };
    EXPECT_EQ(group_.SelectPrjFile(-1, false), 0);
    EXPECT_EQ(asked, 0);
    // With true the dialog is shown even when there is only one project to choose from.
    EXPECT_EQ(group_.SelectPrjFile(-1, true), 0);
    EXPECT_EQ(asked, 1);
}

} // namespace
