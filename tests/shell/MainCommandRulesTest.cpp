// The rules of the main window's commands that decide something themselves: the reopen menu and its
// click, the group's other projects, the tool-bar rows, the numbered windows, the project commands'
// states, the command table's texts and the geometry of the status box and the project-manager button.
#include "shell/KvMainCommandRules.h"
#include "shell/KvMainCommandTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The returned function keeps its own copy of the names, so temporary lists may be passed. An
// index past the end gives an empty name, which is the sign that ends a group; indexes must not be
// negative.
std::function<std::string(int)> Names(std::vector<std::string> names) {
    return [names](int i) { return i < static_cast<int>(names.size()) ? names[i] : std::string(); };
}

std::vector<std::string> Captions(const std::vector<KvReopenItem>& items) {
    std::vector<std::string> captions;
    for (const KvReopenItem& item : items)
        captions.push_back(item.caption);
    return captions;
}

// The sources take 1 to 3 and the separator uses up 4 without showing it, so the first panel gets
// 5.
TEST(ReopenMenu, ThreeSourcesAndTwoPanelsSpendTheFourthAcceleratorOnTheSeparator) {
    const auto items = BuildReopenItems(Names({"/p/a.st", "/p/b.kas", "/p/c.st"}), Names({"/p/x.pnl", "/p/y.pnl"}));
    EXPECT_EQ(Captions(items), (std::vector<std::string>{"&1 /p/a.st", "&2 /p/b.kas", "&3 /p/c.st", "-",
                                                          "&5 /p/x.pnl", "&6 /p/y.pnl"}));
    EXPECT_TRUE(items[3].IsSeparator());
    // The item keeps the bare file name beside the caption, without the accelerator in front.
    EXPECT_EQ(items[4].fileName, "/p/x.pnl");
}

TEST(ReopenMenu, AcceleratorsRunFromNineToZeroToTheLetters) {
    std::string run;
    // The run is cut at 14 characters, enough to cross both seams: 9 to 0 and 0 to A.
    for (char c = '1'; run.size() < 14; c = NextReopenAccelerator(c))
        run += c;
    EXPECT_EQ(run, "1234567890ABCD");
}

TEST(ReopenMenu, GroupsEndAtTheFirstEmptyNameOrIndexTwentyAndNoSeparatorStandsAlone) {
    // "c" is not reached, because the empty name before it ends the group.
    EXPECT_EQ(Captions(BuildReopenItems(Names({"a", "", "c"}), Names({}))), std::vector<std::string>{"&1 a"});
    EXPECT_EQ(Captions(BuildReopenItems(Names({}), Names({"p"}))), std::vector<std::string>{"&1 p"});
    EXPECT_TRUE(BuildReopenItems(Names({}), Names({})).empty());
    // Thirty names exceed both limits: 21 sources and the separator leave 40 - 22 = 18 places for
    // panels.
    std::vector<std::string> many(30, "f");
    const auto items = BuildReopenItems(Names(many), Names(many));
    // 21 sources (indexes 0 to 20), the separator, then panels up to 40 items.
    ASSERT_EQ(items.size(), 40u);
    EXPECT_TRUE(items[21].IsSeparator());
    EXPECT_EQ(items[20].caption.substr(0, 2), "&K"); // 1-9, 0, A ... K is the 21st
}

// A caption without an accelerator comes back unchanged. Project files are told by their extension
// in any case; ".kpr" in a folder's name or "kpr" without its dot does not count.
TEST(ReopenMenu, TheClickTakesTheFileBehindTheAcceleratorAndTellsProjectFiles) {
    EXPECT_EQ(ReopenItemFileName("&1 /p/a.st"), "/p/a.st");
    EXPECT_EQ(ReopenItemFileName("/p/a.st"), "/p/a.st");
    struct Case {
        const char* file;
        bool project;
    };
    for (const Case& c : {Case{"/p/g.KPR", true}, {"/p/g.kpr", true}, {"/p/c.Plc", true}, {"/p/old.prj", true},
                          {"/p/prog.st", false}, {"/p.kpr/prog", false}, {"kpr", false}})
        EXPECT_EQ(IsProjectOrGroupFileName(c.file), c.project) << c.file;
}

TEST(GroupProjects, TheCurrentProjectIsLeftOutAndTheFileIsTheHint) {
    // Index 1 leaves out Two. The list mixes both line ends, and the line end after Three does not
    // add an empty project.
    const auto others = OtherProjectsOfGroup("One|/g/one.plc\nTwo|/g/two.plc\r\nThree|/g/three.plc\n", 1);
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(others[0].name, "One");
    EXPECT_EQ(others[0].file, "/g/one.plc");
    EXPECT_EQ(others[1].name, "Three");
    // An index of -1 stands for no current project.
    EXPECT_TRUE(OtherProjectsOfGroup("", -1).empty());
}

// True marks a band that starts a row. At 400, 100 + 250 = 350 fits, 150 more would make 500 and
// breaks, then 150 + 120 + 60 = 330 fits. At 200 the band of 250 is wider than the whole row and
// still gets one of its own; only the 60 joins a row, as 120 + 60 = 180.
TEST(ToolBarRows, NarrowingMovesBandsToNewRowsAndWideningJoinsThem) {
    const std::vector<int> widths = {100, 250, 150, 120, 60};
    EXPECT_EQ(LayoutBandRows(widths, 1000), (std::vector<bool>{true, false, false, false, false}));
    EXPECT_EQ(LayoutBandRows(widths, 400), (std::vector<bool>{true, false, true, false, false}));
    EXPECT_EQ(LayoutBandRows(widths, 200), (std::vector<bool>{true, true, true, true, false}));
    // A band that would reach the width exactly starts a new row.
    EXPECT_EQ(LayoutBandRows({100, 100}, 200), (std::vector<bool>{true, true}));
}

// The first argument is the current window's number, 0 when there is none, and the second is true
// for upwards. The search passes over numbers that holds refuses and wraps at the ends: from 9
// upwards it tries 1, then finds 2.
TEST(NumberedWindows, NextAndPreviousWrapBetweenOneAndNine) {
    const std::set<int> held = {2, 5, 9};
    auto holds = [&](int n) { return held.count(n) != 0; };
    EXPECT_EQ(StepWindowNumber(0, true, holds), 2);  // from 9 upwards: 1, 2
    EXPECT_EQ(StepWindowNumber(0, false, holds), 9); // from 1 downwards: 9
    EXPECT_EQ(StepWindowNumber(9, true, holds), 2);
    EXPECT_EQ(StepWindowNumber(2, false, holds), 9);
    EXPECT_EQ(StepWindowNumber(5, true, holds), 9);
    // Alone: coming back to its own number shows nothing.
    EXPECT_EQ(StepWindowNumber(5, true, [](int n) { return n == 5; }), 0);
    // With no number held the search has to end by itself and answers 0.
    EXPECT_EQ(StepWindowNumber(0, true, [](int) { return false; }), 0);
}

TEST(ProjectCommands, AnEmptyFileListDisablesOnlyRemoveAndANonIecProjectHidesTheLibrary) {
    const KvProjectCommandStates empty = ProjectCommandStates(true, true, false);
    EXPECT_FALSE(empty.removeFileFromPlc);
    for (bool state : {empty.newPanel, empty.copyProject, empty.saveAsLibraryVisible, empty.mainFile,
                       empty.plcFileList, empty.newFileToPlc, empty.addFileToPlc, empty.closePlc, empty.compile,
                       empty.build})
        EXPECT_TRUE(state);
    // The arguments are an open project, an IEC project and a file list that is not empty. A
    // project that is not IEC loses the library command and build, but keeps compile.
    const KvProjectCommandStates plain = ProjectCommandStates(true, false, true);
    EXPECT_FALSE(plain.saveAsLibraryVisible);
    EXPECT_FALSE(plain.build);
    EXPECT_TRUE(plain.compile);
    EXPECT_TRUE(plain.removeFileFromPlc);
    // Without a project the other two arguments do not matter.
    const KvProjectCommandStates none = ProjectCommandStates(false, true, true);
    EXPECT_FALSE(none.compile || none.build || none.saveAsLibraryVisible || none.removeFileFromPlc);
}

// A hint id of 0 means no hint. The hint has no fixed distance from the caption: it is 3031 after
// 3030, 3147 after 3144, and 3285 for both in Help_OrdanixDoc_Action.
TEST(CommandTable, CaptionAndHintIdsFollowTheTable) {
    struct Case {
        const char* name;
        int caption, hint;
    };
    for (const Case& c : {Case{"File_Save_Action", 3030, 3031}, {"View_Projects_Action", 3245, 0},
                          {"File_Exit_Action", 3040, 0}, {"Control_CommunicationOn_Action", 3144, 3147},
                          {"Control_CommunicationConnect_Action", 3143, 3146},
                          {"Help_OrdanixDoc_Action", 3285, 3285}, {"ToolBarVisibility_Normalize_Action", 3262, 0},
                          {"PlcStatus_LM_CommPause", 3339, 0}, {"Project_CompileProject", 3108, 0}}) {
        const KvCommandDef* def = FindMainCommand(c.name);
        // The pointer is dereferenced next, so a name missing from the table has to end the test
        // here.
        ASSERT_TRUE(def) << c.name;
        const KvCommandTexts texts = CommandTextIds(*def);
        EXPECT_EQ(texts.captionId, c.caption) << c.name;
        EXPECT_EQ(texts.hintId, c.hint) << c.name;
    }
    // Names are unique, and every alias runs a command of the table.
    std::set<std::string> names;
    for (const KvCommandDef& def : MainCommandTable()) {
        EXPECT_TRUE(names.insert(def.name).second) << def.name;
        // An alias names in runs the command it stands for; a misspelt name there would otherwise
        // show only when the alias is used.
        if (def.flags & kvcmd::Alias) {
            EXPECT_TRUE(FindMainCommand(def.runs)) << def.name;
        }
    }
    EXPECT_EQ(StatusTextIds().size(), 33u);
}

TEST(StatusBox, ItemIsOneHundredAndFiftyTwoPixelsWideWithTheStrips) {
    // The arguments are the widths of one frame, strip width divided by frame count. The sum is
    // 118 + 18 + 16 = 152, the same places the frames take in the last StatusBox test.
    EXPECT_EQ(StatusItemWidth(36 / kOnlineChangesFrames, 480 / kStatusFrames), 152);
}

TEST(StatusBox, NoFramesLeaveTheMenuColourFromLPlus118ToR) {
    KvStatusBoxInput in;
    // The item starts at 100 to show that every place counts from its left edge: the fill begins
    // at 100 + 118 = 218 and ends with the item.
    in.item = {100, 2, 252, 22};
    const KvStatusBoxLayout out = LayoutStatusBox(in);
    EXPECT_FALSE(out.statusFrame);
    EXPECT_FALSE(out.onlineChangesFrame);
    EXPECT_EQ(out.fill, (KvRect{218, 2, 252, 22}));
    // The project box hidden: the controller box runs from L + 5 to L + 117.
    EXPECT_FALSE(out.projectShown);
    EXPECT_EQ(out.controllerBox, (KvRect{105, 2, 217, 21}));
    EXPECT_EQ(out.controllerText, (KvRect{106, 3, 217, 21}));
}

// The frames are set from the right: 152 - 16 = 136 for the status, 136 - 18 = 118 for the online
// changes. Nothing is left to fill, so the fill's left and right are both 118.
TEST(StatusBox, FramesEndAtTheRightAndTheProjectBoxSitsBetween) {
    KvStatusBoxInput in;
    in.item = {0, 0, 152, 20};
    in.projectHidden = false;
    in.state = 2;
    in.kind = 3;
    in.onlineFrame = 1;
    const KvStatusBoxLayout out = LayoutStatusBox(in);
    ASSERT_TRUE(out.statusFrame && out.onlineChangesFrame);
    EXPECT_EQ(*out.statusFrame, (KvRect{136, 2, 152, 18}));
    // Each kind has six state frames in the strip, so kind 3 with state 2 is frame 20 and starts
    // at 320.
    EXPECT_EQ(out.statusSourceX, (2 + 6 * 3) * 16);
    EXPECT_EQ(*out.onlineChangesFrame, (KvRect{118, 2, 136, 18}));
    EXPECT_EQ(out.onlineChangesSourceX, 18);
    EXPECT_EQ(out.fill.left, 118);
    EXPECT_EQ(out.fill.right, 118);
    EXPECT_EQ(out.projectBox, (KvRect{62, 0, 117, 19}));
    EXPECT_EQ(out.gapColumn, (KvRect{61, 0, 62, 20}));
    // With the project box shown the controller box ends at 60 instead of 117, which leaves room
    // for the gap column at 61.
    EXPECT_EQ(out.controllerBox, (KvRect{5, 0, 60, 19}));
    // Texts: the project's right-aligned 3 pixels in, the controller's centred; both centred vertically.
    EXPECT_EQ(RightAlignedTextX(out.projectText, 20), 117 - 20 - 3);
    EXPECT_EQ(CentredTextX(out.controllerText, 20), 6 + (60 - 6 - 20) / 2);
    // The shift rounds the odd rest down: 18 - 13 = 5 gives 2, and the text starts at 3.
    EXPECT_EQ(CentredTextY(out.controllerText, 13), 1 + ((19 - 1 - 13) >> 1));
}

TEST(ProjectManagerButton, TheSquareBoxEndsFivePixelsBeforeTheRight) {
    const KvButtonBox box = ProjectManagerButtonBox({0, 0, 24, 20}, 16, 16);
    // The side of the square is the height of the rectangle, 20, not its width. In a button this
    // narrow the left edge therefore becomes -1.
    EXPECT_EQ(box.x1, 24 - 20 - 5);
    EXPECT_EQ(box.x2, 19);
    EXPECT_EQ(box.y1, 0);
    EXPECT_EQ(box.y2, 19);
    EXPECT_EQ(box.pictureX, -1 + (19 - 16) / 2 + 1);
    EXPECT_EQ(box.pictureY, 2);
}

} // namespace
