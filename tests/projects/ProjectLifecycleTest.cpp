/*
 * Takes project groups and projects through their life: opened, created, made current, closed,
 * added, removed and copied. The fixture stands in for the user and the main window: host_ answers
 * the dialogs and logs what the window is told, layer_ answers and records message boxes, and
 * editors_ can refuse a close. Tests set the answers first, call Life() or group_, then compare
 * requests, boxes, logs and the files on disk. A group G is the file G.kpr plus a folder G, in
 * which a project has a folder of its own, such as G/Plc1/Plc1.plc. Files are removed only after
 * the group is closed, since closing writes to them.
 */
#include "projects/IKvLibraryCollection.h"
#include "projects/IKvProjectEditors.h"
#include "projects/KvControllerSection.h"
#include "projects/KvLinkerLibraryCollection.h"
#include "projects/KvMainFileDirectives.h"
#include "projects/KvPlcProjectFiles.h"
#include "projects/KvProgramIdentification.h"
#include "projects/KvProjectCopy.h"
#include "projects/KvProject.h"
#include "projects/KvProjectGroup.h"
#include "projects/KvProjectLifecycle.h"
#include "projects/KvUnlockEnsure.h"
#include "projects/PlcProjectFile.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/win/Registry.h"
#include "LifecycleFixture.h"
#include "ProjectTestSupport.h"
#include "support/MonitorTexts.h"
#include "support/SimulatedPlc.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What one lock and unlock of the communication loop leaves in the monitor. Tests repeat the pair
// once for each expected close or open.
const std::vector<std::string> kLoopOffAndOn{"Communication loop shortcutted, LockCount = 1",
                                             "Communication loop enabled, LockCount = 0"};

TEST_F(Lifecycle, TheLastGroupIsProposedOnlyWhileItExists) {
    const std::string group = MakeGroup({});
    // MakeGroup leaves its group open, so tests about opening close it first.
    group_.CloseGroupFile();
    // The round with the file comes first, because the other deletes it for good.
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists);
        if (!exists)
            fs::remove(group);
        SetLastGroup(group);
        // An empty name with true asks the user which group to open. The host has no answer set,
        // which counts as Cancel and gives false.
        EXPECT_FALSE(Life().OpenOrCreateProjectGroup("", true));
        ASSERT_FALSE(host_.folderRequests.empty());
        const KvProjectFolderChoice& asked = host_.folderRequests.back();
        // A remembered group that is gone is not proposed, but the dialog still appears with an
        // empty name.
        EXPECT_EQ(asked.FileName, exists ? group : "");
        EXPECT_FALSE(asked.CreateMode);
        EXPECT_TRUE(asked.AllowNewRequest);
        EXPECT_EQ(asked.HomeDir, dir_);
    }
    // Cancelled: the projects window refreshes.
    EXPECT_EQ(Received(KvProjectLifecycle::kGroupFolderChanged), 2);
}

TEST_F(Lifecycle, NewInTheOpenDialogAsksForTheFirstFreeGroupName) {
    host_.folderAnswer = KvProjectFolderChoice{};
    // The answer carries no file name, only the wish for a new group. It is reported as true,
    // unlike Cancel or a finished creation, which return false.
    host_.folderAnswer->NewRequested = true;
    EXPECT_TRUE(Life().OpenOrCreateProjectGroup("", true));
    fs::create_directories(Path("ProjectGroup1"));
    WriteText(Path("ProjectGroup2.kpr"), "[ProjectGroup]\r\n");
    // A number is taken by a folder or by a file: the folder blocks 1 and the .kpr file blocks 2,
    // so 3 is the first free one.
    EXPECT_EQ(Life().GetNewProjectGroupName(), Path("ProjectGroup3.kpr"));
}

TEST_F(Lifecycle, CreatingOverAnExistingGroupAsksTwiceAndDeletesItOnlyAfterTwoYes) {
    const std::string group = MakeGroup({"Plc1"});
    group_.CloseGroupFile();
    const std::string oldSource = Path("G/Plc1/Plc1.kor");
    host_.folderAnswer = KvProjectFolderChoice{};
    host_.folderAnswer->FileName = group;
    // The first round answers No to the first question, so one box appears. The second answers Yes
    // and then No, so two appear. Neither may touch the group file or the project's source.
    for (const std::vector<int>& no : {std::vector<int>{IDNO}, std::vector<int>{IDYES, IDNO}}) {
        layer_.ClearBoxes();
        AnswerBoxes(no);
        EXPECT_FALSE(Life().OpenOrCreateProjectGroup(group, false));
        EXPECT_EQ(layer_.Boxes().size(), no.size());
        EXPECT_TRUE(Exists(oldSource));
        EXPECT_TRUE(Exists(group));
    }
    // Boxes are cleared at the start of each round, so these two come from the second round, in
    // the order asked.
    EXPECT_EQ(layer_.Boxes()[0].text, "Project group '" + group + "' already exists.\nOverwrite?");
    EXPECT_EQ(layer_.Boxes()[1].text,
              "Attention!\nAll existing projects in group '" + group + "' will be deleted.\nAre you sure to continue?");

    AnswerBoxes({IDYES, IDYES});
    // The result is false although the group is created; the files and the group name below show
    // the success.
    EXPECT_FALSE(Life().OpenOrCreateProjectGroup(group, false));
    EXPECT_FALSE(Exists(oldSource));
    EXPECT_EQ(ReadText(group), "[ProjectGroup]\r\n");
    // The old project folder's source is gone, and the group folder has been filled again with
    // these two files.
    EXPECT_EQ(FilesIn(Path("G")), (std::vector<std::string>{"G.cfg", "G.sym"}));
    EXPECT_EQ(group_.GetGroupFileName(), group);
    // The new group starts its first project: the dialog proposes Plc1 (cancelled here).
    ASSERT_EQ(host_.openRequests.size(), 1u);
    EXPECT_EQ(host_.openRequests[0].fileName, Path("G/Plc1"));
    EXPECT_EQ(host_.openRequests[0].title, "New project");
    EXPECT_EQ(LastGroup(), group);
}

TEST_F(Lifecycle, TheOpenGroupIsNotLoadedAgainButTheWindowsRefresh) {
    const std::string group = MakeGroup({"Plc1"});
    group_.SetCurProject(0, false);
    host_.log.clear();
    // Making the group has already produced log entries and messages. Both are emptied so that
    // only the second opening is measured.
    layer_.ClearDeliveries();
    // The path differs from G.kpr only in case and still counts as the open group. A real reload
    // would have closed the current project and asked for a selection.
    Life().OpenProjectGroupFile(Path("g.KPR"), false, true);
    EXPECT_EQ(host_.log, (std::vector<std::string>{"dock sites"}));
    EXPECT_EQ(group_.GetCurProjectIx(), 0);
    EXPECT_EQ(Received(KvProjectLifecycle::kGroupFolderChanged), 1);
    // The last group is stored in the spelling given, not in that of the group already open.
    EXPECT_EQ(LastGroup(), Path("g.KPR"));
}

struct SelectionCase {
    const char* what;
    int chosen;             // the row the user picks in the sorted list, -1 for Cancel
    bool boxChecked;        // the box that switches communication off
    // Cancel always tells false, even with the box checked, so a cancelled dialog does not switch
    // communication off.
    bool toProjectsWindow;  // what the projects window is told
    int current;            // the group's current project afterwards
};

TEST_F(Lifecycle, TheProjectSelectionsCommunicationAnswerGoesToTheProjectsWindow) {
    const SelectionCase cases[] = {
        {"offline", 1, true, true, 1},
        {"online", 0, false, false, 0},
        {"cancelled with the box checked", -1, true, false, -1},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string group = MakeGroup({"Plc1", "Plc2"});
        ASSERT_TRUE(group_.CloseGroupFile());
        // The project manager's dialog, answered as the user would.
        group_.OnChooseProject = [&c](const std::vector<std::string>&, int, const std::string&, bool* disabled) {
            if (disabled)
                *disabled = c.boxChecked;
            return c.chosen;
        };
        std::vector<bool> communications;
        // The fixture's handler is wrapped, not replaced: the flag is recorded and the project is
        // still really opened. Without the call to the old handler no project would become
        // current.
        auto open = group_.OnOpenPlc;
        group_.OnOpenPlc = [&](const std::string& file, bool communication, bool& success) {
            communications.push_back(communication);
            open(file, communication, success);
        };
        host_.communicationDisabled.clear();
        Life().OpenProjectGroupFile(group, false, true);
        // The window is told exactly once for each opening that asks.
        EXPECT_EQ(host_.communicationDisabled, std::vector<bool>{c.toProjectsWindow});
        EXPECT_EQ(group_.GetCurProjectIx(), c.current);
        if (c.chosen >= 0)
            EXPECT_EQ(communications, std::vector<bool>{!c.boxChecked});
        else
            EXPECT_TRUE(communications.empty());
        // The wrapper and the dialog handler refer to variables of this round, so both must be
        // taken out before the round ends.
        group_.OnOpenPlc = open;
        group_.OnChooseProject = nullptr;
        // The next round makes the same group again. It has to be closed before its files are
        // deleted, or the later close would work on files that are gone.
        ASSERT_TRUE(group_.CloseGroupFile());
        fs::remove_all(Path("G"));
        fs::remove(group);
    }
    // A group opened without asking tells the window nothing.
    const std::string group = MakeGroup({"Plc1", "Plc2"});
    ASSERT_TRUE(group_.CloseGroupFile());
    host_.communicationDisabled.clear();
    // The last argument decides whether the user is asked for a project.
    Life().OpenProjectGroupFile(group, false, false);
    EXPECT_TRUE(host_.communicationDisabled.empty());
}

TEST_F(Lifecycle, AProjectFileOfTheGroupBecomesCurrentAnotherOpensAlone) {
    MakeGroup({"Plc1", "Plc2"});
    group_.SetCurProject(0, false);
    // A .plc path is accepted where a group file is expected. As the open group lists it, the
    // group stays open and only the current project changes from 0 to 1.
    Life().OpenProjectGroupFile(Path("G/Plc2/Plc2.plc"), false, true);
    EXPECT_EQ(group_.GetCurProjectIx(), 1);
    EXPECT_EQ(GetCurrentProject().GetPrjFile(), Path("G/Plc2/Plc2.plc"));
    EXPECT_EQ(host_.caption, "Korvel - " + Path("G.kpr") + ": Plc2");

    const std::string alone = Path("Alone/Alone.plc");
    fs::create_directories(Path("Alone"));
    ASSERT_TRUE(CreatePlcProjectFiles(observer_, alone));
    // Creating the files also makes the project current. It is unloaded here so that the opening
    // below has to load it from disk.
    GetCurrentProject().Clear(true);
    Life().OpenProjectGroupFile(alone, false, true);
    EXPECT_TRUE(group_.IsSingleProject());
    EXPECT_EQ(GetCurrentProject().GetPrjFile(), alone);
    EXPECT_EQ(host_.caption, "Korvel - " + alone);
    EXPECT_EQ(host_.groupActions, std::make_pair(true, false));
}

TEST_F(Lifecycle, AMissingGroupIsAnErrorOrIsCreatedWithAProject) {
    MakeGroup({"Plc1"});
    group_.SetCurProject(0, false);
    const std::string missing = Path("New.kpr");
    Life().OpenProjectGroupFile(missing, false, true);
    // Without permission to create, a missing group gives one error, and the open group keeps its
    // current project.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Project '" + missing + "'\ndoes not exist!"});
    EXPECT_EQ(group_.GetCurProjectIx(), 0);

    // The answer lies directly in the new group's folder, so the project gets a folder of its own:
    // New/Plc1.plc becomes New/Plc1/Plc1.plc, listed relative to the group folder as
    // Plc1/Plc1.plc.
    host_.openAnswer = Path("New/Plc1.plc");
    Life().OpenProjectGroupFile(missing, true, true);
    EXPECT_EQ(group_.GetGroupFileName(), missing);
    EXPECT_EQ(group_.GetProjectList(), std::vector<std::string>{"Plc1/Plc1.plc"});
    EXPECT_EQ(group_.GetCurProjectIx(), 0);
    EXPECT_EQ(GetCurrentProject().GetPrjFile(), Path("New/Plc1/Plc1.plc"));
    EXPECT_EQ(host_.editorFiles, std::vector<std::string>{Path("New/Plc1/Plc1.kor")});
    // The old group was closed and saved with its current project.
    EXPECT_EQ(ReadText(Path("G.kpr")), "[ProjectGroup]\r\n*Plc1/Plc1.plc\r\n");
}

TEST_F(Lifecycle, OpeningAndClosingSwitchTheLoopOffAndOnAgain) {
    MakeGroup({"Plc1"});
    // Texts recorded while the group was made are dropped, so the comparison below sees only the
    // opening.
    MonitorRelease();
    MonitorSetRecording(true);
    // The project manager closes the current project (none here) before it opens one.
    host_.log.clear();
    group_.SetCurProject(0, false);
    // The inspectors a desktop names: the list emptied first, made again once the project is loaded.
    std::vector<std::string> inspectorSteps;
    // Other steps may stand between these three; only their order among themselves is checked.
    for (const std::string& step : host_.log)
        if (step == "clear inspectors" || step == "read desktop" || step == "restore inspectors")
            inspectorSteps.push_back(step);
    EXPECT_EQ(inspectorSteps, (std::vector<std::string>{"clear inspectors", "read desktop", "restore inspectors"}));
    // Two pairs are expected: the first from the close that comes before every opening, the second
    // from the opening itself.
    std::vector<std::string> closeThenOpen = kLoopOffAndOn;
    closeThenOpen.insert(closeThenOpen.end(), kLoopOffAndOn.begin(), kLoopOffAndOn.end());
    EXPECT_EQ(MonitorTexts(), closeThenOpen);
    MonitorRelease();
    MonitorSetRecording(true);
    Life().CloseCurrentPlc();
    EXPECT_EQ(MonitorTexts(), kLoopOffAndOn);
    EXPECT_FALSE(GetCurrentProject().HasPrjFile());
    // Matching texts alone would not show a lock that was left behind, so the count is checked as
    // well.
    EXPECT_EQ(sim_.registry.LockCount.load(), 0);
}

TEST_F(Lifecycle, TheLoopIsOnAgainWhenAnExceptionLeavesTheScope) {
    // The constructor locks the loop, taking the count from 0 to 1, and the destructor releases
    // it. Stack unwinding therefore restores 0 before EXPECT_THROW sees the exception, with no
    // handler inside the scope.
    EXPECT_THROW(
        {
            KvUnlockEnsure loopOff;
            EXPECT_EQ(sim_.registry.LockCount.load(), 1);
            EXPECT_TRUE(loopOff.Locked);
            throw std::runtime_error("read failed");
        },
        std::runtime_error);
    EXPECT_EQ(sim_.registry.LockCount.load(), 0);
    EXPECT_EQ(MonitorTexts(), kLoopOffAndOn);
    // The pass may lock the loop again.
    EXPECT_TRUE(sim_.registry.LockCommLoop(0));
    // The lock just taken by hand has no guard object, so it must be given back explicitly.
    sim_.registry.UnlockCommLoop();
}

TEST_F(Lifecycle, ClosingWritesTheGroupOptionsAndTheProjectFileOnlyWhenAskedTo) {
    MakeGroup({"Plc1"});
    group_.SetCurProject(0, false);
    const std::string projectFile = Path("G/Plc1/Plc1.plc");
    // The added line makes the file differ from what the program wrote itself, so a rewrite that
    // lost it would be noticed.
    WriteText(projectFile, ReadText(projectFile) + "; the user's own\r\n");
    const std::string before = ReadText(projectFile);
    // The options file is deleted so that its presence afterwards proves that closing wrote it.
    fs::remove(Path("G/G.cfg"));
    host_.autoSave.Options = false;
    editors_.log.clear();
    Life().CloseCurrentPlc();
    EXPECT_EQ(ReadText(projectFile), before);
    EXPECT_TRUE(Exists(Path("G/G.cfg")));
    // The order matters: editors are asked to save while the project is still open, and closed
    // only after that.
    EXPECT_EQ(editors_.log, (std::vector<std::string>{"save asking", "close unsaved", "close all"}));
    // With no current project the caption falls back to the group alone.
    EXPECT_EQ(host_.caption, "Korvel - " + Path("G.kpr"));
}

TEST_F(Lifecycle, AnEditorAnsweringCancelKeepsTheProjectOpen) {
    MakeGroup({"Plc1"});
    group_.SetCurProject(0, false);
    fs::remove(Path("G/G.cfg"));
    editors_.cancel = true;
    // Starts as true, so the false checked below can only have been set by the handler, which
    // answers through this reference.
    bool closed = true;
    Life().OnClosePlc(closed);
    EXPECT_FALSE(closed);
    Life().CloseCurrentPlc();
    // A refused close changes nothing about the group's current project or the loaded one, so the
    // user can go on working.
    EXPECT_EQ(group_.GetCurProjectIx(), 0);
    EXPECT_EQ(GetCurrentProject().GetPrjFile(), Path("G/Plc1/Plc1.plc"));
    // The group options are saved before every attempt.
    EXPECT_TRUE(Exists(Path("G/G.cfg")));
}

TEST_F(Lifecycle, AConnectionTimeOutAtOpeningLeavesTheProjectOpenOffline) {
    MakeGroup({"Plc1"});
    ASSERT_NO_FATAL_FAILURE(sim_.Connect(true));
    host_.plc = sim_.plc.get();
    // The project file names the simulator's channel.
    RegisterControllerSection(sim_.plc.get());
    // The project is loaded with the controller section registered, written to disk and cleared
    // again. The opening below then has to take the channel from the file.
    ASSERT_TRUE(GetCurrentProject().SetPrjFile(Path("G/Plc1/Plc1.plc").c_str(), false));
    ASSERT_TRUE(WritePlcFile(observer_));
    GetCurrentProject().Clear(true);
    // The controller stops answering: every message times out.
    platform::commservers::SimServer::Instance().InjectFault(
        {platform::commservers::SimFault::Kind::Fail, -1, 2, 0, 1000});
    // The second argument opens the project with communication, so the injected fault is met
    // during the opening.
    group_.SetCurProject(0, true);
    // The simulator's server is a single shared instance, so a fault left in place would reach
    // whatever uses it next.
    platform::commservers::SimServer::Instance().ClearFaults();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Timeout error: PLC not responding."});
    EXPECT_EQ(layer_.Boxes()[0].Icon(), static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(group_.GetCurProjectIx(), 0);
    EXPECT_TRUE(GetCurrentProject().HasPrjFile());
    EXPECT_FALSE(sim_.plc->Initialised);
    // The windows still learn that a project was opened; only the controller stays uninitialised.
    EXPECT_EQ(Received(KvProjectLifecycle::kProjectOpened), 1);
    // The section was registered with a raw pointer to the simulated controller and must let go of
    // it before the fixture destroys that object.
    RegisterControllerSection(nullptr);
}

TEST_F(Lifecycle, NewProjectProposesTheFirstNumberWithoutFileOrFolder) {
    MakeGroup({});
    // A folder alone, without a project file, is enough to use up Plc1, so Plc2 is proposed.
    fs::create_directories(Path("G/Plc1"));
    Life().NewPlcProject();
    ASSERT_EQ(host_.openRequests.size(), 1u);
    EXPECT_EQ(host_.openRequests[0].fileName, Path("G/Plc2"));
    EXPECT_EQ(host_.openRequests[0].type, 21);
}

TEST_F(Lifecycle, ANewProjectInTheGroupFolderGetsItsFolderAndItsFiles) {
    MakeGroup({});
    // The chosen name has 22 characters and contains spaces. Folder and files keep it unchanged,
    // while the program name in the main file uses underscores and is shortened to the 17
    // characters of Line_1_of_the_big.
    host_.openAnswer = Path("G/Line 1 of the big hall.plc");
    Life().NewPlcProject();
    const std::string folder = Path("G/Line 1 of the big hall");
    EXPECT_TRUE(fs::is_directory(folder + "/Sysgen"));
    EXPECT_TRUE(fs::is_directory(folder + "/LocalLib"));
    EXPECT_EQ(ReadText(folder + "/Line 1 of the big hall.kor"), "P 0\r\nE 0\r\n");
    // The whole main file is the model's listing: the program name made valid, the source as chosen.
    EXPECT_EQ(ReadText(folder + "/Line 1 of the big hall.kak"),
              Crlf(NewProjectListing("Line_1_of_the_big", "Line 1 of the big hall.kor")));
    // The project starts with one file in its list.
    EXPECT_EQ(GetCurrentProject().GetCount(), 1);
    EXPECT_EQ(group_.GetProjectList(), std::vector<std::string>{"Line 1 of the big hall/Line 1 of the big hall.plc"});
    EXPECT_EQ(ReadText(Path("G.kpr")), "[ProjectGroup]\r\n*Line 1 of the big hall/Line 1 of the big hall.plc\r\n");
    EXPECT_NE(std::find(host_.log.begin(), host_.log.end(), "show manager"), host_.log.end());
}

TEST_F(Lifecycle, ANewProjectOutsideTheGroupFolderGetsItsFoldersWhenOpened) {
    MakeGroup({});
    fs::create_directories(Path("Elsewhere"));
    host_.openAnswer = Path("Elsewhere/Pump.plc");
    Life().NewPlcProject();
    // Outside the group folder no folder named after the project is made. Sysgen and LocalLib are
    // created right beside the chosen file.
    EXPECT_FALSE(Exists(Path("Elsewhere/Pump")));
    EXPECT_TRUE(fs::is_directory(Path("Elsewhere/Sysgen")));
    EXPECT_TRUE(fs::is_directory(Path("Elsewhere/LocalLib")));
    EXPECT_EQ(GetCurrentProject().GetPrjFile(), Path("Elsewhere/Pump.plc"));
    // The path stays relative to the group folder G, so it climbs out with "..".
    EXPECT_EQ(group_.GetProjectList(), std::vector<std::string>{"../Elsewhere/Pump.plc"});
}

TEST_F(Lifecycle, ANewProjectNamedLikeAnExistingFolderCreatesNothing) {
    MakeGroup({});
    fs::create_directories(Path("G/Plc1"));
    // In the group folder this name needs the folder G/Plc1, which is taken even though it is
    // empty. The creation stops before anything is written, and the folder stays empty.
    host_.openAnswer = Path("G/Plc1.plc");
    Life().NewPlcProject();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Cannot create directory '" + Path("G/Plc1") +
                                                   "'.\nNew project was not created."});
    EXPECT_TRUE(fs::is_empty(Path("G/Plc1")));
    EXPECT_TRUE(group_.GetProjectList().empty());
    EXPECT_FALSE(GetCurrentProject().HasPrjFile());
}

TEST_F(Lifecycle, AddingAListedProjectMakesItCurrentWithoutANewLine) {
    MakeGroup({"Plc1", "Plc2"});
    group_.SetCurProject(0, false);
    // The project is already listed as the second entry, so it becomes current with index 1 and
    // the list keeps its two lines.
    Life().AddPlcProject(Path("G/Plc2/Plc2.plc"));
    EXPECT_EQ(group_.GetProjectList().size(), 2u);
    EXPECT_EQ(group_.GetCurProjectIx(), 1);
    EXPECT_NE(std::find(editors_.log.begin(), editors_.log.end(), "close all"), editors_.log.end());

    // A missing file only produces the message.
    Life().AddPlcProject(Path("G/None.plc"));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Project '" + Path("G/None.plc") + "' does not exist."});
    EXPECT_EQ(layer_.Boxes()[0].owner, HWND(0));
}

TEST_F(Lifecycle, RemoveProjectOffersTheSortedListWithTheCurrentPreselected) {
    // The list is deliberately in reverse order, so a row of the sorted table differs from an
    // index in the group.
    MakeGroup({"Plc2", "Plc1"});
    group_.SetCurProject(0, false);
    Life().RemovePlcProject();
    EXPECT_EQ(host_.gridCaption, "Remove project from group");
    EXPECT_EQ(host_.gridLines, (std::vector<std::string>{"Project|Location", "Plc1|" + Path("G/Plc1/Plc1.plc"),
                                                         "Plc2|" + Path("G/Plc2/Plc2.plc")}));
    // Plc2 is entry 0 of the group but row 1 of the sorted table. Rows are counted without the
    // heading line.
    EXPECT_EQ(host_.gridPreselected, 1);
    EXPECT_EQ(group_.GetProjectList().size(), 2u);

    // Row 1 must be translated back to Plc2. Used directly as a group index, it would remove Plc1.
    host_.gridAnswer = 1;
    Life().RemovePlcProject();
    EXPECT_EQ(group_.GetProjectList(), std::vector<std::string>{"Plc1/Plc1.plc"});
    // The removed project was the current one, so it is closed as well.
    EXPECT_FALSE(GetCurrentProject().HasPrjFile());
}

TEST_F(Lifecycle, CopyProjectListsTheUsersGroupsUnderItsHeader) {
    WriteText(Path("B.kpr"), "[ProjectGroup]\r\n");
    WriteText(Path("a.KPR"), "[ProjectGroup]\r\n");
    // A name with a leading dot is left out, as is the .txt file, while the extension .KPR in
    // capitals counts as a group.
    WriteText(Path(".hidden.kpr"), "[ProjectGroup]\r\n");
    WriteText(Path("c.txt"), "");
    Life().ShowProjectGroupList();
    EXPECT_EQ(host_.gridCaption, "Target project group selection");
    EXPECT_EQ(host_.gridLines,
              (std::vector<std::string>{" List of existing project groups", "B", "a"})); // in the table's language
    // Row 0 is the first group, so the heading is not counted here either.
    EXPECT_EQ(host_.gridPreselected, 0);
    EXPECT_TRUE(host_.gridNewButton);
}

TEST_F(Lifecycle, AGroupIsNotCreatedOverAFolderOfItsName) {
    fs::create_directories(Path("Hall"));
    // The name comes without an extension. An existing folder Hall blocks the group, and the group
    // file must not be left behind without its folder.
    EXPECT_FALSE(Life().CreateProjectGroup(Path("Hall")));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Cannot create directory '" + Path("Hall") + "'."});
    EXPECT_FALSE(Exists(Path("Hall.kpr")));
    EXPECT_TRUE(group_.GetGroupFileName().empty());

    // An existing group file is replaced only after Yes, No being the default.
    WriteText(Path("Yard.kpr"), "[ProjectGroup]\r\nA/A.plc\r\n");
    layer_.ClearBoxes();
    AnswerBoxes({IDNO});
    EXPECT_FALSE(Life().CreateProjectGroup(Path("Yard.kpr")));
    ASSERT_EQ(layer_.Boxes().size(), 1u);
    EXPECT_EQ(layer_.Boxes()[0].text, "Project '" + Path("Yard.kpr") + "' already exists.\nOverwrite?");
    // The mask isolates the default button bits from the other flags of the box type.
    EXPECT_EQ(layer_.Boxes()[0].type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2));
    EXPECT_EQ(ReadText(Path("Yard.kpr")), "[ProjectGroup]\r\nA/A.plc\r\n");
}

TEST_F(Lifecycle, ExistingFilesOfANewProjectAreReplacedOnlyAfterYes) {
    const std::string file = Path("P/P.plc");
    WriteText(file, "mine");
    AnswerBoxes({IDNO});
    // Refusing to overwrite the project file ends the creation with false, and the file is left
    // alone.
    EXPECT_FALSE(CreatePlcProjectFiles(observer_, file));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"File '" + file + "' already exists.\nOverwrite?"});
    EXPECT_EQ(ReadText(file), "mine");

    // A source kept at No is the project's first file as it stands.
    fs::remove(file);
    WriteText(Path("P/P.kor"), "P 0\r\n; kept\r\nE 0\r\n");
    layer_.ClearBoxes();
    AnswerBoxes({IDNO});
    EXPECT_TRUE(CreatePlcProjectFiles(observer_, file));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Program file '" + Path("P/P.kor") + "' already exists.\nOverwrite?"});
    EXPECT_EQ(ReadText(Path("P/P.kor")), "P 0\r\n; kept\r\nE 0\r\n");
    EXPECT_EQ(GetCurrentProject().GetCount(), 1);
    EXPECT_EQ(GetCurrentProject().GetPrjFile(), file);
}

TEST_F(Lifecycle, OverwritingTheOpenGroupClosesItFirst) {
    const std::string group = MakeGroup({"Plc1"});
    group_.SetCurProject(0, false);
    host_.folderAnswer = KvProjectFolderChoice{};
    host_.folderAnswer->FileName = group;
    AnswerBoxes({IDYES, IDYES});
    // The group being overwritten is the open one with a current project. Closing it after the
    // deletion would write its old files back, so the close has to come first.
    EXPECT_FALSE(Life().OpenOrCreateProjectGroup(group, false));
    // Two questions and nothing else: no file of the old group was written back.
    EXPECT_EQ(layer_.Boxes().size(), 2u);
    EXPECT_EQ(ReadText(group), "[ProjectGroup]\r\n");
    EXPECT_EQ(FilesIn(Path("G")), (std::vector<std::string>{"G.cfg", "G.sym"}));
    EXPECT_FALSE(GetCurrentProject().HasPrjFile());

    // A close refused by an editor keeps the open group and its files.
    ASSERT_TRUE(group_.CloseGroupFile());
    // The first half left an empty group behind. It is removed so that the same group can be made
    // again with a project in it.
    fs::remove_all(Path("G"));
    fs::remove(group);
    MakeGroup({"Plc1"});
    group_.SetCurProject(0, false);
    editors_.cancel = true;
    layer_.ClearBoxes();
    // Both questions are answered with Yes, so only the editor's refusal can save the files.
    AnswerBoxes({IDYES, IDYES});
    EXPECT_FALSE(Life().OpenOrCreateProjectGroup(group, false));
    // The refusal is reported in the last box, after any question that was asked.
    EXPECT_EQ(BoxTexts().back(), "Cannot close current project!\nNew project will not be opened.");
    EXPECT_TRUE(Exists(Path("G/Plc1/Plc1.kor")));
    EXPECT_EQ(group_.GetCurProjectIx(), 0);
}

// ---- Copy project

class CopyProject : public Lifecycle {
protected:
    // Group G with Plc1 current; its main file named in capitals, holding references of its own.
    void SetUp() override {
        Lifecycle::SetUp();
        MakeGroup({"Plc1"});
        // The main file's name differs from the project's in case, so copying has to recognise it
        // without regard to case.
        fs::rename(Path("G/Plc1/Plc1.kak"), Path("G/Plc1/PLC1.KAK"));
        // The added lines name one file in the project's own Sysgen folder and two in the folder
        // above, once with backslashes and once with slashes. Only the first kind may be renamed
        // in a copy.
        WriteText(Path("G/Plc1/PLC1.KAK"), ReadText(Path("G/Plc1/PLC1.KAK")) +
                                               "; Sysgen\\Plc1.h ..\\Plc1.kor ..\\G.sym\r\n"
                                               "; Sysgen/Plc1.h ../Plc1.kor ../G.sym\r\n");
        // The project is opened only after its main file has been changed, so it is loaded in its
        // final state.
        group_.SetCurProject(0, false);
        ASSERT_EQ(GetCurrentProject().GetPrjFile(), Path("G/Plc1/Plc1.plc"));
        host_.openAnswer = Path("G/Plc2.plc");
    }
    // The current project as a library at the version given, written into its main file.
    void MakeLibrary(int version, int subVersion) {
        KvProgramIdentification& id = GetProgramIdentification();
        id.LibName = "Lib";
        // An old build number that must stay in the original's file while the copy receives the
        // current one.
        id.Build = 7;
        id.Version = version;
        id.SubVersion = subVersion;
        ASSERT_TRUE(WriteMainFileDirectives(observer_));
    }
    static bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(CopyProject, TheCopyIsRenamedRewrittenAndOpened) {
    // These files test what a copy takes along: Sysgen/h.h is wanted, while the .prg file, the
    // .bak files in either case, the folder below Sysgen and the folder with a leading dot are
    // not.
    for (const char* file : {"Plc1.prg", "notes.BAK", "Sysgen/h.h", "Sysgen/h.bak", "Sysgen/deep/d.txt", ".svn/entries"})
        WriteText(Path("G/Plc1/") + file, "x");
    Life().CopyPlcProject();
    ASSERT_EQ(host_.openRequests.size(), 1u);
    EXPECT_EQ(host_.openRequests[0].title, "New project");
    EXPECT_EQ(host_.openRequests[0].fileName, Path("G/Plc2"));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});

    const std::string main = ReadText(Path("G/Plc2/Plc2.kak"));
    // The program name inside the file is rewritten too, not only the file names.
    EXPECT_TRUE(Holds(main, "#program Plc2 ,")) << main;
    // Sysgen\\Plc1.h becomes Plc2.h, but ..\\Plc1.kor keeps its name because it lies outside the
    // copied folder.
    EXPECT_TRUE(Holds(main, "; Sysgen\\Plc2.h ..\\Plc1.kor ..\\G.sym\r\n")) << main;
    EXPECT_TRUE(Holds(main, "; Sysgen/Plc2.h ../Plc1.kor ../G.sym\r\n")) << main;
    for (const char* kept : {"Plc2.plc", "Plc2.kor", "Sysgen/h.h"})
        EXPECT_TRUE(Exists(Path("G/Plc2/") + kept)) << kept;
    for (const char* left : {"PLC1.KAK", "Plc1.plc", "Plc2.prg", "notes.BAK", "Sysgen/h.bak", "Sysgen/deep", ".svn"})
        EXPECT_FALSE(Exists(Path("G/Plc2/") + left)) << left;
    // The original is as it was.
    EXPECT_TRUE(Holds(ReadText(Path("G/Plc1/PLC1.KAK")), "; Sysgen\\Plc1.h"));
    // Files left out of the copy are not removed from the original.
    EXPECT_TRUE(Exists(Path("G/Plc1/Plc1.prg")));

    EXPECT_EQ(group_.GetProjectList(), (std::vector<std::string>{"Plc1/Plc1.plc", "Plc2/Plc2.plc"}));
    EXPECT_EQ(GetCurrentProject().GetPrjFile(), Path("G/Plc2/Plc2.plc"));
    // The copy is added after the original and takes over the star of the current project.
    EXPECT_EQ(ReadText(Path("G.kpr")), "[ProjectGroup]\r\nPlc1/Plc1.plc\r\n*Plc2/Plc2.plc\r\n");
    EXPECT_EQ(host_.editorFiles, std::vector<std::string>{Path("G/Plc2/Plc2.kak")});
    EXPECT_EQ(GetProgramIdentification().ProgramName, "Plc2");
}

TEST_F(CopyProject, ALibraryCopyGetsTheNextVersionAndTodaysBuild) {
    // Two cases: 3.9 carries over to 4.0, since the sub-version ends at 9. From 9.9 there is no
    // next version, so the copy keeps V9.9 and a message says so, but it is still made.
    const std::string build = std::to_string(TodaysBuildNumber());
    struct Case {
        int version, subVersion;
        const char* target;
        const char* program;
        std::vector<std::string> boxes;
    } cases[] = {{3, 9, "Plc2", "#program Plc2 , V4.0", {}},
                 {9, 9, "Plc3", "#program Plc3 , V9.9", {"Cannot already increment version number."}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // The first round leaves its copy as the current project, so the second has to go back to
        // Plc1 before it sets the version.
        group_.SetCurProject(0, false);
        MakeLibrary(c.version, c.subVersion);
        layer_.ClearBoxes();
        host_.openAnswer = Path(std::string("G/") + c.target + ".plc");
        Life().CopyPlcProject();
        EXPECT_EQ(BoxTexts(), c.boxes);
        const std::string main = ReadText(Path(std::string("G/") + c.target + "/" + c.target + ".kak"));
        EXPECT_TRUE(Holds(main, c.program)) << main;
        EXPECT_TRUE(Holds(main, "#libname \"Lib\", " + build)) << main;
        // The new build number goes into the copy only; the original keeps 7.
        EXPECT_TRUE(Holds(ReadText(Path("G/Plc1/PLC1.KAK")), "#libname \"Lib\", 7"));
    }
}

TEST_F(CopyProject, AnExistingTargetIsReplacedOnlyAfterYes) {
    WriteText(Path("G/Plc2/old.txt"), "x");
    // No leaves the target folder and the current project as they were, with a single box shown.
    AnswerBoxes({IDNO});
    Life().CopyPlcProject();
    ASSERT_EQ(layer_.Boxes().size(), 1u);
    EXPECT_EQ(layer_.Boxes()[0].text,
              "Directory '" + Path("G/Plc2") + "' already exists and will be overwritten.\nDo yo wish to overwrite?");
    EXPECT_EQ(layer_.Boxes()[0].type, static_cast<UINT>(MB_YESNOCANCEL | MB_ICONERROR));
    EXPECT_TRUE(Exists(Path("G/Plc2/old.txt")));
    EXPECT_EQ(GetCurrentProject().GetPrjFile(), Path("G/Plc1/Plc1.plc"));

    AnswerBoxes({IDYES});
    Life().CopyPlcProject();
    // Yes replaces the folder as a whole. A file that was only in the old target must not survive
    // in the copy.
    EXPECT_FALSE(Exists(Path("G/Plc2/old.txt")));
    EXPECT_EQ(GetCurrentProject().GetPrjFile(), Path("G/Plc2/Plc2.plc"));
}

TEST_F(CopyProject, TheProjectItsGroupAndWhatHoldsThemAreNeverTheTarget) {
    // The four targets stand for the project's own folder, the group's folder, the folder that
    // holds the group, and the project's folder again in other case with an empty file name.
    for (const std::string& target : {Path("G/Plc1.plc"), Path("G.plc"), dir_ + ".plc", Path("G/PLC1/.plc")}) {
        SCOPED_TRACE(target);
        layer_.ClearBoxes();
        host_.openAnswer = target;
        Life().CopyPlcProject();
        // Removes the four characters of ".plc". For the last target this leaves G/PLC1/ with a
        // slash at the end, which is dropped because the message names the folder without it.
        std::string folder = target.substr(0, target.size() - 4);
        if (folder.back() == '/')
            folder.pop_back();
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Directory '" + folder +
                                                       "' holds the current project or its group and cannot be overwritten."});
        // The refusal must come before any deletion, as replacing one of these folders would
        // destroy the source of the copy.
        EXPECT_TRUE(Exists(Path("G/Plc1/PLC1.KAK")));
        EXPECT_TRUE(Exists(Path("G.kpr")));
        EXPECT_EQ(GetCurrentProject().GetPrjFile(), Path("G/Plc1/Plc1.plc"));
    }
}

TEST_F(CopyProject, AFolderThatCannotBeMadeStopsTheCopy) {
    // Two names that differ in case only: the second's target is taken for the first's copy.
    WriteText(Path("G/Plc1/A.KOR"), "1");
    WriteText(Path("G/Plc1/a.kor"), "2");
    WriteText(Path("G/Plc1/Sysgen/h.h"), "x");
    // The box about a.kor serves as a hook in the middle of the copy. By then the target folder
    // exists but its Sysgen does not, so the file written here blocks that folder.
    layer_.SetResponder([this](HWND, const std::string&, const std::string&, UINT) {
        // Meanwhile a file takes the sub-folder's name.
        WriteText(Path("G/Plc2/Sysgen"), "in the way");
        return IDNO;
    });
    Life().CopyPlcProject();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"File '" + Path("G/Plc2/a.kor") + "' already exists.\nOverwrite?",
                                                    "Cannot create directory '" + Path("G/Plc2/Sysgen") + "'."}));
    EXPECT_EQ(layer_.Boxes()[0].type, static_cast<UINT>(MB_YESNOCANCEL | MB_ICONWARNING));
    // No keeps the first file's copy, with content 1, and the copying goes on with the next item
    // until the folder fails.
    EXPECT_EQ(ReadText(Path("G/Plc2/A.KOR")), "1");
    EXPECT_FALSE(Exists(Path("G/Plc2/Sysgen/h.h")));
    EXPECT_EQ(group_.GetProjectList(), std::vector<std::string>{"Plc1/Plc1.plc"});
    // The original stays in the group's list, but no project is open after the failed copy.
    EXPECT_FALSE(GetCurrentProject().HasPrjFile());
}

TEST_F(CopyProject, ACopyNamedAfterItsOwnNameWithASuffixEnds) {
    // The new name contains the old one: Plc1.h becomes Plc1.Plc1.h, in which Plc1.h can be found
    // again. The search must go on behind the inserted text, or it would never end.
    host_.openAnswer = Path("G/Plc1.Plc1.plc");
    Life().CopyPlcProject();
    const std::string main = ReadText(Path("G/Plc1.Plc1/Plc1.Plc1.kak"));
    EXPECT_TRUE(Holds(main, "; Sysgen\\Plc1.Plc1.h ..\\Plc1.kor ..\\G.sym\r\n")) << main;
    EXPECT_EQ(GetCurrentProject().GetPrjFile(), Path("G/Plc1.Plc1/Plc1.Plc1.plc"));
}

} // namespace

namespace {

// A first start has no user settings yet: opening a group makes them, so the next start offers it.
TEST_F(Lifecycle, TheFirstGroupOpenedMakesTheUsersSettings) {
    const std::string group = MakeGroup({"Plc1"});
    // Were the group still open, the call below would only refresh the windows and not load it.
    group_.CloseGroupFile();
    // The user's settings are a file in the folder named by this environment variable, which must
    // be set for the path to be built.
    const fs::path hive = fs::path(std::getenv("KORVEL_REGISTRY_DIR")) / "user.reg";
    fs::remove(hive);
    // Without the file there is no last group, and reading it gives an empty string, not an error.
    ASSERT_EQ(LastGroup(), "");
    Life().OpenProjectGroupFile(group, false, false);
    EXPECT_TRUE(fs::exists(hive));
    // No permission bit may be set for the group or for others, so only the owner can read or
    // change the settings.
    EXPECT_EQ(fs::status(hive).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    EXPECT_EQ(LastGroup(), group);
}

} // namespace
