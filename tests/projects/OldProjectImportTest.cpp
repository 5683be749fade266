/*
 * Checks how an old project is brought in, in two stages. The line conversion is called directly
 * through ConvertOldMainFileLines, which returns the new lines and also changes the global CPU
 * options and program identification, so its tests look at both. The import tests write an old
 * project to disk, queue the answers to the boxes and the group to open, run the import through
 * the lifecycle object, and then compare the group, the files on disk, the boxes and the host's
 * records. The answers have to be queued before the import starts, because it asks for them while
 * it runs.
 */
#include "LifecycleFixture.h"
#include "compiler/Compiler380.h"
#include "projects/KvMainFileDirectives.h"
#include "projects/KvOldMainFileConversion.h"
#include "projects/KvProgramIdentification.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The English table is loaded: the conversion's warnings speak it.
const std::string kTypeWarning = "Error converting the project: the CPU type was not recognised.\nSet to KRA-3B.";
// Goes with start mode 1, the value the record holds after a PLCSTART line without a value.
const std::string kRestartWarning =
    "Error converting the project: the CPU restart type was not recognised.\nSet to 'COLD'.";

// ---- The conversion of the old main file's lines

struct OptionCase {
    const char* line;
    const char* converted; // the one line that comes out
    // Start mode 1 is cold and 0 is warm, as the PLCSTART rows show.
    int type, startMode;   // the record after it (type 3 and cold start before)
    std::string warning;   // the one box shown, empty for none
};

// The conversion needs no group and no host, so the plain project fixture is enough.
class OldMainFile : public ProjectTest {};

// A line that is taken over is commented out with ";!!! " and its named value becomes a number,
// while its own spacing and case stay: "  #OPTION cpm = kra3d" turns into ";!!!   #OPTION cpm =
// 4". A missing value is filled in with the default and reported: "#option CPM" gets "=5"
// appended, and the blanks after "PLCSTART =" give way to 1. A value that is present but not
// understood, such as XYZ or 9, changes nothing and shows no box.
TEST_F(OldMainFile, OptionLinesAreTakenOverInTheirOldAndNewForms) {
    const OptionCase cases[] = {
        {"#option CPM=KRA3B", ";!!! #option CPM=5", 5, 1, ""},
        {"  #OPTION cpm = kra3d", ";!!!   #OPTION cpm = 4", 4, 1, ""},
        {"#option CPM=KRA0", ";!!! #option CPM=4", 4, 1, ""},
        {"#option PLCSTART = WARM", ";!!! #option PLCSTART = 0", 3, 0, ""},
        {"#option PLCSTART=cold", ";!!! #option PLCSTART=1", 3, 1, ""},
        {"#option CPM", ";!!! #option CPM=5", 5, 1, kTypeWarning},
        {"#option PLCSTART =  ", ";!!! #option PLCSTART =1", 3, 1, kRestartWarning},
        // A value that means nothing leaves the line and the record as they were.
        {"#option CPM = XYZ", "#option CPM = XYZ", 3, 1, ""},
        {"#option CPM = K", "#option CPM = K", 3, 1, ""},
        {"#option PLCSTART = HOT", "#option PLCSTART = HOT", 3, 1, ""},
        {"#option FOO = 1", "#option FOO = 1", 3, 1, ""},
        // The numeric form as the compiler parses it.
        {"#option CPM = 6", ";!!! #option CPM = 6", 6, 1, ""},
        {"#option PLCSTART=0", ";!!! #option PLCSTART=0", 3, 0, ""},
        {"#option CPM = 9", "#option CPM = 9", 3, 1, ""},
        {"; #option CPM=KRA3B", "; #option CPM=KRA3B", 3, 1, ""},
        {"\tLD X0", "\tLD X0", 3, 1, ""},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.line);
        CpmOptions& options = GetProjectCpmOptions();
        // The option record is global, so each row starts from the defaults again; otherwise a
        // type set by one row would still be there for the next.
        Compiler380::GetDefaultCpmOptions(options);
        // The rows that change the type expect 4, 5 or 6, so a type still at 3 means that the line
        // was not taken over.
        options.type = 3;
        options.startMode = 1;
        layer_.ClearBoxes();
        // The expected vector has exactly one element, so a row also fails if the conversion adds
        // or drops a line.
        EXPECT_EQ(ConvertOldMainFileLines(observer_, {c.line}), std::vector<std::string>{c.converted});
        EXPECT_EQ(options.type, c.type);
        EXPECT_EQ(options.startMode, c.startMode);
        EXPECT_EQ(BoxTexts(),
                  c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
        if (!c.warning.empty()) {
            EXPECT_EQ(layer_.Boxes()[0].Icon(), static_cast<UINT>(MB_ICONWARNING));
        }
    }
}

TEST_F(OldMainFile, TheProgramLineIsCommentedOutAndGetsTheFourEmptyTags) {
    // Four lines go in and eight come out: the tags follow directly after the program line, and
    // the comment and the instruction pass through unchanged.
    const std::vector<std::string> lines{"; old", "#program OLDPROG , V2.3", "#option MAXCYCLE = 50",
                                         "  LD X0"};
    EXPECT_EQ(
        ConvertOldMainFileLines(observer_, lines),
        (std::vector<std::string>{"; old", ";!!! #program OLDPROG , V2.3", ";<ActionName/>", ";<Programmer/>",
                                  ";<FirmName/>", ";<Copyright/>", ";!!! #option MAXCYCLE = 50", "  LD X0"}));
    const KvProgramIdentification& id = GetProgramIdentification();
    EXPECT_EQ(id.ProgramName, "OLDPROG");
    // "V2.3" is split at the point into version 2 and subversion 3.
    EXPECT_EQ(id.Version, 2);
    EXPECT_EQ(id.SubVersion, 3);
    // Options other than CPM and PLCSTART reach the record too.
    EXPECT_EQ(GetProjectCpmOptions().maxCycle, 50);
    // A bare keyword is read up to the line's end, never past it.
    EXPECT_EQ(ConvertOldMainFileLines(observer_, {"#program"}).front(), ";!!! #program");
}

// ---- The import

class OldImport : public Lifecycle {
protected:
    // An old project OLD in src/OLD: the main file OLD.380 with the lines given, the sources, and
    // the file list as the old environment stored it (absolute paths of its own machine).
    std::string MakeOld(const std::vector<std::string>& mainLines,
                        const std::vector<std::pair<std::string, std::string>>& sources = {},
                        const std::string& sections = "") {
        const std::string folder = Path("src/OLD");
        fs::create_directories(folder);
        WriteText(folder + "/OLD.380", Crlf(mainLines));
        // The main file heads its own file list. The stored folder C:\OLD is not where the test
        // keeps the files, so an import that succeeds cannot have relied on the stored paths.
        std::string files = "[files]\r\ninclude=\"C:\\OLD\\OLD.380\",0\r\n";
        for (const auto& [name, text] : sources) {
            WriteText(folder + "/" + name, text);
            files += "include=\"C:\\OLD\\" + name + "\",0\r\n";
        }
        files += "[/files]\r\n";
        const std::string file = folder + "/OLD.PRJ";
        // Extra sections go behind the file list, which lets a test add for example a [compiler]
        // section.
        WriteText(file, "[application]\r\nname=\"tARN\"\r\n[/application]\r\n" + files + sections);
        return file;
    }
    std::string Import(const std::string& file) {
        // The start value tells an import that set the result to empty from one that never touched
        // it.
        std::string out = "unset";
        Life().ImportOldProject(file, out);
        return out;
    }
    // Keeps the order of the project's list, which several tests compare.
    std::vector<std::string> ProjectFiles() const {
        std::vector<std::string> files;
        const KvProject& project = GetCurrentProject();
        for (int i = 0; i < project.GetCount(); ++i)
            files.push_back(project.FileAt(i));
        return files;
    }
};

// A [project] section marks the current format even when [application] is there as well: the path
// comes back as it is and no box appears. Without either section the version is unknown, and a
// missing file has a message of its own. Both of these give an empty result.
TEST_F(OldImport, AFileOfTheCurrentFormatOrWithoutApplicationIsNotImported) {
    const std::string current = Path("cur/X.prj");
    fs::create_directories(Path("cur"));
    WriteText(current, "[project]\r\nVersion=\"1.0\"\r\n[/project]\r\n[application]\r\n[/application]\r\n");
    EXPECT_EQ(Import(current), current);
    EXPECT_TRUE(BoxTexts().empty());

    const std::string unknown = Path("cur/Y.prj");
    WriteText(unknown, "[files]\r\ninclude=\"A.KAS\"\r\n[/files]\r\n");
    EXPECT_EQ(Import(unknown), "");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Unknown tARN project version."});

    layer_.ClearBoxes();
    EXPECT_EQ(Import(Path("cur/Z.prj")), "");
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"Project file '" + Path("cur/Z.prj") + "' does not exist!"});
    // None of the three cases got as far as asking for a group.
    EXPECT_TRUE(host_.openRequests.empty());
}

TEST_F(OldImport, NoToTheQuestionImportsNothing) {
    const std::string group = MakeGroup({"Plc1"});
    // Gives the current index a known value, to be found unchanged after the refusal.
    group_.SetCurProject(0, false);
    const std::string old = MakeOld({"#program OLD"});
    AnswerBoxes({IDNO});
    EXPECT_EQ(Import(old), "");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Really import original tARN project '" + old + "' ?"});
    EXPECT_EQ(layer_.Boxes()[0].Buttons(), static_cast<UINT>(MB_YESNO));
    EXPECT_EQ(group_.GetGroupFileName(), group);
    EXPECT_EQ(group_.GetCurProjectIx(), 0);
    EXPECT_TRUE(host_.openRequests.empty());
}

// The group already has a project in the folder OLD, so the import takes OLD1. The folder, the
// project file and the directive file carry the new name, while the sources keep their old ones.
TEST_F(OldImport, AnOldProjectGoesIntoTheFirstFreeFolderOfTheGroupAsItsConvertedFiles) {
    const std::string group = MakeGroup({"OLD"});
    const std::string old = MakeOld({"; main", "#program OLDPROG , V1.2", "#option CPM=KRA3B", "  LD X0"},
                                    {{"A.KOR", "; a\r\n"}});
    AnswerBoxes({IDYES});
    host_.openAnswer = group;
    EXPECT_EQ(Import(old), group);

    ASSERT_FALSE(host_.openRequests.empty());
    const FakeHost::OpenRequest& asked = host_.openRequests.front();
    EXPECT_EQ(asked.type, 20);
    EXPECT_EQ(asked.title, "Import to group");
    EXPECT_EQ(asked.initialDir, dir_);
    // The suggested group is named after the old project and lies in the test's base folder.
    EXPECT_EQ(asked.fileName, dir_ + "/OLD");

    const std::string folder = Path("G/OLD1");
    EXPECT_EQ(group_.GetGroupFileName(), group);
    EXPECT_EQ(group_.GetProjectList(), (std::vector<std::string>{"OLD/OLD.plc", "OLD1/OLD1.plc"}));
    EXPECT_EQ(GetCurrentProject().GetPrjFile(), folder + "/OLD1.plc");
    // The old main file is now an ordinary source in the list; the directives are kept in
    // OLD1.kak.
    EXPECT_EQ(ProjectFiles(), (std::vector<std::string>{"OLD.380", "A.KOR"}));
    EXPECT_EQ(ReadText(folder + "/OLD.380"),
              Crlf({"; main", ";!!! #program OLDPROG , V1.2", ";<ActionName/>", ";<Programmer/>",
                    ";<FirmName/>", ";<Copyright/>", ";!!! #option CPM=5", "  LD X0"}));
    EXPECT_EQ(ReadText(folder + "/A.KOR"), "; a\r\n");
    // The default source left the project and the disk; the old project file is not copied.
    EXPECT_FALSE(Exists(folder + "/OLD1.kor"));
    EXPECT_FALSE(Exists(folder + "/OLD.PRJ"));
    EXPECT_EQ(GetProjectCpmOptions().type, 5);
    EXPECT_EQ(GetProgramIdentification().ProgramName, "OLDPROG");
    // The type and the files reached the main file's directive block.
    const std::string mainFile = ReadText(folder + "/OLD1.kak");
    EXPECT_NE(mainFile.find("#usefile \"OLD.380\""), std::string::npos) << mainFile;
    EXPECT_NE(mainFile.find("#usefile \"A.KOR\""), std::string::npos) << mainFile;
    // The blank after the 5 keeps a longer number such as 50 from matching.
    EXPECT_NE(mainFile.find("#useoption CPM = 5 "), std::string::npos) << mainFile;
    // The editor is given the converted old main file, not the new directive file.
    EXPECT_EQ(host_.editorFiles.back(), folder + "/OLD.380");
    EXPECT_EQ(host_.log.back(), "dock sites");
    // The old project is as it was.
    EXPECT_TRUE(Exists(Path("src/OLD/OLD.PRJ")));
    EXPECT_EQ(ReadText(Path("src/OLD/OLD.380")).find(";!!!"), std::string::npos);
}

// A stored path whose ".." climbs out of the old folder names a file elsewhere: it is refused by name,
// the rest comes in.
TEST_F(OldImport, ASourceOutsideTheOldFolderIsRefusedByName) {
    const std::string group = MakeGroup({"OLD"});
    WriteText(Path("victim.txt"), "not the project's");
    // Two steps up from src/OLD lead to victim.txt in the base folder. The file exists, so the
    // refusal is due to its place and not to a missing file.
    const std::string climbing = Path("src/OLD") + "/../../victim.txt";
    const std::string old = MakeOld({"#program OLD"}, {{"A.KOR", "; a\r\n"}});
    std::string text = ReadText(old);
    // Replacing zero characters inserts the entry just before the closing tag, so it is the last
    // one in the list.
    text.replace(text.find("[/files]"), 0, "include=\"" + climbing + "\",0\r\n");
    WriteText(old, text);
    AnswerBoxes({IDYES});
    host_.openAnswer = group;
    EXPECT_EQ(Import(old), group);
    const std::string folder = Path("G/OLD1");
    EXPECT_EQ(ProjectFiles(), (std::vector<std::string>{"OLD.380", "A.KOR"}));
    EXPECT_EQ(ReadText(folder + "/OLD1.kak").find("victim"), std::string::npos);
    // The first box is the import question; the size is asserted because the second box is read by
    // index.
    ASSERT_EQ(BoxTexts().size(), 2u);
    EXPECT_EQ(BoxTexts()[1], "The old project names the file '" + climbing +
                                 "', which lies outside its folder; it was not imported.");
    EXPECT_EQ(ReadText(Path("victim.txt")), "not the project's");
}

// An old project file cut short imports what it holds; the user hears where it ends first.
TEST_F(OldImport, AnOldProjectFileCutShortIsReportedBeforeTheQuestion) {
    const std::string group = MakeGroup({"OLD"});
    const std::string old = MakeOld({"#program OLD"}, {{"A.KOR", "; a\r\n"}, {"B.KOR", "; b\r\n"}});
    std::string text = ReadText(old);
    text.erase(text.find("B.KOR") + 2);
    WriteText(old, text);
    // The answers are used in the order of the boxes: OK for the report, then No for the question.
    AnswerBoxes({IDOK, IDNO});
    EXPECT_EQ(Import(old), "");
    ASSERT_EQ(BoxTexts().size(), 2u);
    EXPECT_EQ(BoxTexts()[0], "The file '" + old + "' ends inside its section 'files' (line 7): it was probably cut "
                             "short, and what followed is missing. What could be read was taken.");
    EXPECT_EQ(BoxTexts()[1], "Really import original tARN project '" + old + "' ?");
}

TEST_F(OldImport, AGroupThatDoesNotExistIsCreatedAndTheProjectManagerShown) {
    // The old compiler section's central unit is taken over.
    const std::string old = MakeOld({"#program OLD"}, {}, "[compiler]\r\nplctype=2\r\n[/compiler]\r\n");
    AnswerBoxes({IDYES});
    // The name has no extension: the group file becomes New.kpr, and its symbol file goes into the
    // folder New beside it.
    host_.openAnswer = Path("New");
    EXPECT_EQ(Import(old), Path("New.kpr"));
    EXPECT_EQ(group_.GetProjectList(), std::vector<std::string>{"OLD/OLD.plc"});
    EXPECT_NE(std::find(host_.log.begin(), host_.log.end(), "show manager"), host_.log.end());
    EXPECT_TRUE(Exists(Path("New/New.sym")));
    EXPECT_EQ(ProjectFiles(), std::vector<std::string>{"OLD.380"});
    // The main file has no CPM option, so the 2 from plctype stands.
    EXPECT_EQ(GetProjectCpmOptions().type, 2);
}

TEST_F(OldImport, AnOldSourceOfTheDefaultSourcesNameStaysWithItsText) {
    // The same name, and one that differs in case only (both files on this file system).
    for (const char* name : {"OLD.kor", "OLD.KOR"}) {
        SCOPED_TRACE(name);
        // The second pass uses the same names again, so the group is closed before its files are
        // deleted.
        group_.CloseGroupFile();
        // Out of the project folder the last import made current, before it goes.
        ASSERT_EQ(::chdir(dir_.c_str()), 0);
        fs::remove_all(Path("src"));
        fs::remove_all(Path("G"));
        fs::remove(Path("G.kpr"));
        const std::string old = MakeOld({"#program OLD"}, {{name, "; mine\r\n"}});
        AnswerBoxes({IDYES});
        host_.openAnswer = Path("G.kpr");
        EXPECT_EQ(Import(old), Path("G.kpr"));
        // The default entry, where the old source replaced its file, keeps its place.
        std::vector<std::string> listed = ProjectFiles();
        // The place of the old source in the list depends on whether it took over the default
        // entry, so both sides are compared in sorted order.
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, (std::vector<std::string>{"OLD.380", name}));
        EXPECT_EQ(ReadText(Path("G/OLD/") + name), "; mine\r\n");
        // The default source, where it was not replaced by the old one, is gone.
        const std::vector<std::string> files = FilesIn(Path("G/OLD"));
        // Counted without regard to case: for OLD.KOR a default OLD.kor left beside it would make
        // two.
        EXPECT_EQ(std::count_if(files.begin(), files.end(),
                                [](const std::string& f) { return SameFileName(f, "OLD.kor"); }),
                  1);
    }
}

// The default source's file is deleted only once its entry has left the list. Here the host
// refuses the removal, so the entry stays, ahead of the imported file, and so does its file.
TEST_F(OldImport, ADefaultSourceTheProjectStillListsStaysOnDisk) {
    const std::string old = MakeOld({"#program OLD"});
    AnswerBoxes({IDYES});
    host_.openAnswer = Path("G.kpr");
    host_.removeResult = S_FALSE; // the project files window kept it
    EXPECT_EQ(Import(old), Path("G.kpr"));
    EXPECT_EQ(ProjectFiles(), (std::vector<std::string>{"OLD.kor", "OLD.380"}));
    EXPECT_TRUE(Exists(Path("G/OLD/OLD.kor")));
}

// The pipe is not named in the old file list and still makes the import fail, so the copy takes in
// the folder's contents and not just the listed files. The new folder has been made by then and
// stays, but the group does not list it.
TEST_F(OldImport, AFailedCopyShowsTheErrorAndLeavesTheGroupAndTheNewFolder) {
    const std::string group = MakeGroup({"Plc1"});
    const std::string old = MakeOld({"#program OLD"});
    // Not a file a copy can take (the tests run as a user no permission stops).
    ASSERT_EQ(::mkfifo(Path("src/OLD/pipe").c_str(), 0600), 0);
    AnswerBoxes({IDYES});
    host_.openAnswer = group;
    EXPECT_EQ(Import(old), "");
    EXPECT_EQ(BoxTexts().back(), "Error has occured while copying to new directory.");
    EXPECT_EQ(group_.GetGroupFileName(), group);
    EXPECT_EQ(group_.GetProjectList(), std::vector<std::string>{"Plc1/Plc1.plc"});
    EXPECT_TRUE(Exists(Path("G/OLD/OLD.plc")));
    EXPECT_TRUE(host_.editorFiles.empty());
}

// The copy would otherwise write into the folder it is reading from.
TEST_F(OldImport, AGroupInsideTheOldFolderIsRefusedBeforeAnythingIsMade) {
    const std::string old = MakeOld({"#program OLD"});
    AnswerBoxes({IDYES});
    host_.openAnswer = Path("src/OLD/Inside.kpr");
    EXPECT_EQ(Import(old), "");
    EXPECT_EQ(BoxTexts().back(), "Error has occured while copying to new directory.");
    EXPECT_FALSE(Exists(Path("src/OLD/Inside.kpr")));
    EXPECT_FALSE(fs::exists(Path("src/OLD/Inside")));
}

TEST_F(OldImport, ANewTypeReachesTheSinksAndAFailedCallEndsTheImport) {
    // The macro ends the test here if an assertion inside Connect fails, before the PLC is handed
    // to the host.
    ASSERT_NO_FATAL_FAILURE(sim_.Connect(true));
    host_.plc = sim_.plc.get();
    // A CPM option without a value makes the conversion set type 5 with a warning, so the import
    // has a new type to pass on.
    const std::string old = MakeOld({"#program OLD", "#option CPM"});
    AnswerBoxes({IDYES});
    host_.openAnswer = Path("G.kpr");
    EXPECT_EQ(Import(old), Path("G.kpr"));
    EXPECT_EQ(BoxTexts()[1], kTypeWarning);
    ASSERT_EQ(host_.cpmChanges.size(), 1u);
    // The pair holds the type of the connected PLC first and the new project type second.
    EXPECT_EQ(host_.cpmChanges[0], std::make_pair(static_cast<int>(sim_.plc->SystemType), 5));
    EXPECT_EQ(GetProjectCpmOptions().type, 5);

    // The second import goes to the same group name, so the first result is closed and removed,
    // and the records are cleared to show only what the second run does.
    group_.CloseGroupFile();
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    fs::remove_all(Path("G"));
    fs::remove(Path("G.kpr"));
    layer_.ClearBoxes();
    host_.editorFiles.clear();
    AnswerBoxes({IDYES});
    // Makes the host's add call fail after the question and the choice of group have been
    // answered; the import then ends with an error box and an empty result, and no file is opened
    // in the editor.
    host_.addResult = E_FAIL;
    EXPECT_EQ(Import(old), "");
    EXPECT_FALSE(BoxTexts().empty());
    EXPECT_EQ(layer_.Boxes().back().Icon(), static_cast<UINT>(MB_ICONERROR));
    EXPECT_TRUE(host_.editorFiles.empty());
}

TEST_F(OldImport, ChoosingAnOldProjectInTheOpenDialogImportsIt) {
    const std::string old = MakeOld({"#program OLD"});
    host_.folderAnswer = KvProjectFolderChoice{};
    host_.folderAnswer->FileName = old;
    AnswerBoxes({IDYES});
    host_.openAnswer = Path("G.kpr");
    // The result is false even though the import went through and its group is open, so the
    // outcome is read from the group and the current project.
    EXPECT_FALSE(Life().OpenOrCreateProjectGroup("", true));
    EXPECT_EQ(group_.GetGroupFileName(), Path("G.kpr"));
    EXPECT_EQ(GetCurrentProject().GetPrjFile(), Path("G/OLD/OLD.plc"));
}

} // namespace
