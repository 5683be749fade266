/*
 * Tests the reading and writing of the directive block in a project's main file: program line,
 * library name, tags, history, options, libraries and files. ReadMainFileDirectives fills the
 * global project, library list, identification and options from the text and returns whether it
 * found a difference; WriteMainFileDirectives puts them back and sends a message when the text
 * changed. The text comes from disk unless an editor holds the file. Several tests run both in
 * turn and expect a settled text that a further pass leaves alone.
 */
#include "projects/IKvMainFileEditors.h"
#include "projects/KvLibraries.h"
#include "projects/KvMainFileDirectives.h"
#include "projects/KvProgramIdentification.h"
#include "projects/KvProject.h"
#include "ProjectTestSupport.h"

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// An editor that holds the main file; its text and what the block asked of it.
class FakeEditors : public IKvMainFileEditors {
public:
    // True for any path, so once this fake is installed the code under test takes the text from it
    // and not from disk.
    bool HoldsFile(const std::string&) override { return true; }
    bool ReloadChangedFile(const std::string&) override { return reloads; }
    // The text is handed out even when the result is false, so a caller that ignored the result
    // would get text and the test would show it.
    bool GetText(const std::string&, std::string& out) override {
        out = text;
        return handsOut;
    }
    void SetText(const std::string&, const std::string& t) override {
        text = t;
        log.push_back("text");
    }
    void SetCommonModified() override { log.push_back("modified"); }
    void OpenFileAtLine(const std::string&, int line) override { log.push_back("at " + std::to_string(line)); }

    std::string text;
    bool handsOut = true;
    bool reloads = false;
    std::vector<std::string> log;
};

class Directives : public ProjectTest {
protected:
    // A project N in folder P with the main file's text.
    void MakeProject(const std::string& mainText, const std::string& name = "Line1") {
        main_ = Path("P/" + name + ".kak");
        WriteText(main_, mainText);
        ASSERT_TRUE(GetCurrentProject().SetPrjFile(Path("P/" + name + ".plc").c_str(), false));
    }
    std::string main_;
};

TEST_F(Directives, ANewProjectsMainFileIsTheListingAndStaysSo) {
    MakeProject(Crlf(NewMainFileLines("Line1")));
    GetProgramIdentification().SetProgramName("Line1");
    GetCurrentProject().Insert(KvPrjObject("Line1.kor", false, false));
    // The first write changes the text and sends one message. The second finds the listing already
    // as it would write it, so it sends none; clearing the deliveries between them keeps the
    // counts apart.
    ASSERT_TRUE(WriteMainFileDirectives(0));
    EXPECT_EQ(ReadText(main_), Crlf(NewProjectListing("Line1", "Line1.kor")));
    EXPECT_EQ(Received(WM_KV_MAIN_FILE_DIRECTIVES_CHANGED), 1);

    layer_.ClearDeliveries();
    ASSERT_TRUE(WriteMainFileDirectives(0));
    EXPECT_EQ(ReadText(main_), Crlf(NewProjectListing("Line1", "Line1.kor")));
    EXPECT_EQ(Received(WM_KV_MAIN_FILE_DIRECTIVES_CHANGED), 0);
    // Reading it back finds nothing to change.
    EXPECT_FALSE(ReadMainFileDirectives(observer_, true, true));
    EXPECT_EQ(GetCurrentProject().GetCount(), 1);
    EXPECT_TRUE(layer_.Boxes().empty());
}

struct VersionCase {
    const char* line;
    const char* name;
    int version, subVersion;
};

class ProgramLine : public Directives, public testing::WithParamInterface<VersionCase> {};

TEST_P(ProgramLine, NameAndOneDigitVersions) {
    // Set to a value other than 0, so the check at the end shows that a program line resets the
    // build number.
    GetProgramIdentification().Build = 7;
    ParseProgramDirective(observer_, GetParam().line);
    const KvProgramIdentification& id = GetProgramIdentification();
    EXPECT_EQ(id.ProgramName, GetParam().name);
    EXPECT_EQ(id.Version, GetParam().version);
    EXPECT_EQ(id.SubVersion, GetParam().subVersion);
    EXPECT_EQ(id.Build, 0);
}

// Each number is one digit: V12.5 gives 1 and 5. A missing comma or a lower-case v leaves the
// version at 1.0, while blanks and tabs around name, letter, dot and digits do not matter. Names
// are cut to 17 characters, so VeryLongProgramName123 becomes VeryLongProgramNa.
INSTANTIATE_TEST_SUITE_P(Lines, ProgramLine,
                         testing::Values(VersionCase{" Line1 , V2.3", "Line1", 2, 3},
                                         VersionCase{" Line1 , v2.3", "Line1", 1, 0},
                                         VersionCase{"\tA_b?@9 ,V 4 . 7", "A_b?@9", 4, 7},
                                         VersionCase{" P , V12.5", "P", 1, 5},
                                         VersionCase{" P V2.3", "P", 1, 0},
                                         VersionCase{" VeryLongProgramName123 , V3.1", "VeryLongProgramNa", 3, 1}));

TEST_F(Directives, OptionLinesFollowTheRecord) {
    CpmOptions o;
    o.type = 4;
    o.remanentZone = 600;
    o.startMode = 0;
    o.outputBlocking = 2;
    o.runEnabling = 1;
    o.protectedTables = 1;
    std::vector<std::string> lines = BuildOptionLines(o);
    ASSERT_EQ(lines.size(), 8u); // no AutoSummerTime for type 4
    EXPECT_EQ(lines[0], "#useoption CPM = 4              ; CPM type: D");
    EXPECT_EQ(lines[1], "#useoption RemZone = 512        ; the length of the remanent zone WAS TRUNCATED (requested 600)");
    EXPECT_EQ(lines[4], "#useoption PLCstart = 0         ; warm start");
    EXPECT_EQ(lines[5], "#useoption BlockOut = 2         ; outputs externaly blocked by level '1' on input MS");
    EXPECT_EQ(lines[6],
              "#useoption EnableRun = 1        ; program execution externaly blocked by label '0' on input SP");
    EXPECT_EQ(lines[7], "#useoption ProtTable = 1        ; tables are saved while PLC is restarting");
    o.type = 9;
    EXPECT_EQ(BuildOptionLines(o)[0], "#useoption CPM = 9              ; CPM type: ");
}

// Mixes the accepted spellings: keywords in either case, leading blanks or tabs, names with or
// without quotes, a remark after the name, and history lines with or without a semicolon, which is
// not stored.
TEST_F(Directives, ReadingRebuildsTheListsAndTheIdentification) {
    MakeProject(Crlf({"  #PROGRAM Plant , V3.2", "#libname \"plantlib\", 12", ";<Programmer/>  \tJana",
                      ";<History>", ";first", "second", ";</History>", "\t#useoption CPM = 7",
                      "#useoption RemZone = 300", "#USEFILE \"a.kas\", 'LIB'", "  #usefile b.kas ; comment",
                      "#usefile \"gen/c.kas\", 'lib', 'AUTO'"}));
    EXPECT_TRUE(ReadMainFileDirectives(observer_, true, true)); // the old lists were empty
    const KvProject& p = GetCurrentProject();
    ASSERT_EQ(p.GetCount(), 3);
    EXPECT_STREQ(p.FileAt(0), "a.kas");
    // Flag 1 comes from 'lib' in either case, and 'AUTO' adds 2: the third file has both and gets
    // 3.
    EXPECT_EQ(p[0].GetFlags(), 1u);
    EXPECT_STREQ(p.FileAt(1), "b.kas");
    EXPECT_STREQ(p.FileAt(2), "gen/c.kas");
    EXPECT_EQ(p[2].GetFlags(), 3u);
    const KvProgramIdentification& id = GetProgramIdentification();
    EXPECT_EQ(id.ProgramName, "Plant");
    EXPECT_EQ(id.Version * 10 + id.SubVersion, 32);
    EXPECT_EQ(id.LibName, "plantlib");
    EXPECT_EQ(id.Build, 12);
    EXPECT_EQ(id.Programmer, "Jana");
    EXPECT_EQ(id.History, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(GetProjectCpmOptions().type, 7);
    EXPECT_EQ(GetProjectCpmOptions().remanentZone, 300);
    EXPECT_FALSE(ReadMainFileDirectives(observer_, true, true)); // same lists again
}

TEST_F(Directives, SyntaxErrorsAreReportedLineByLine) {
    MakeProject(Crlf({"#program P , V1.0", "#usefile ; nothing", "#useoption CPM = 12", "#uselib", "#usefile \"x.kas\""}));
    FakeEditors editors;
    editors.text = ReadText(main_);
    SetMainFileEditors(&editors);
    ReadMainFileDirectives(observer_, true, true);
    EXPECT_EQ(editors.log, (std::vector<std::string>{"at 2", "at 3", "at 4"}));
    ASSERT_EQ(layer_.Boxes().size(), 3u);
    EXPECT_EQ(layer_.Boxes()[0].text,
              "Error: file name not found in #USEFILE.\nhas occured while scanning file '" + main_ + "'.");
    EXPECT_EQ(layer_.Boxes()[2].text,
              "Error: file name not found in #USELIB.\nhas occured while scanning file '" + main_ + "'.");
    EXPECT_EQ(GetCurrentProject().GetCount(), 1);
}

// A library line after a file line, with no #endlibs, is taken in but counts as a difference, so
// the read returns true. Once the write has put the libraries first and closed them with #endlibs,
// the last read returns false.
TEST_F(Directives, LibrariesAfterFilesOrWithoutEndMakeADifference) {
    WriteText(libDir_ + "/Util_V2_20200101.klb", "lib");
    std::filesystem::create_directories(Path("P/LocalLib"));
    MakeProject(Crlf({"#program P , V1.0", "#usefile \"a.kas\"", "#uselib \"Util_V2_20200101.klb\", 'lib'"}));
    EXPECT_TRUE(ReadMainFileDirectives(observer_, true, false));
    EXPECT_TRUE(ReadMainFileDirectives(observer_, true, true));
    ASSERT_EQ(GetCurrentLibraries().GetCount(), 1);
    // Not in LocalLib yet: the library folder's file is copied there and listed by its local path.
    EXPECT_STREQ(GetCurrentLibraries().FileAt(0), Path("P/LocalLib/Util_V2_20200101.klb").c_str());
    EXPECT_TRUE(GetCurrentLibraries()[0].IsLib());
    EXPECT_EQ(ReadText(Path("P/LocalLib/Util_V2_20200101.klb")), "lib");
    ASSERT_TRUE(WriteMainFileDirectives(observer_));
    std::vector<std::string> expected = {"#program P , V1.0", ";<ActionName/>\t", ";<Programmer/>\t",
                                         ";<FirmName/>\t", ";<Copyright/>\t",
                                         ";**************************************", ";<History>", ";</History>",
                                         ";**************************************"};
    for (const std::string& option : DefaultOptionLines())
        expected.push_back(option);
    // The list holds the full path, but the file gets the path relative to the project folder,
    // with the library lines ahead of the file lines.
    expected.insert(expected.end(),
                    {"", "#uselib \"LocalLib/Util_V2_20200101.klb\", 'lib'", "#endlibs", "#usefile \"a.kas\""});
    EXPECT_EQ(ReadText(main_), Crlf(expected));
    EXPECT_FALSE(ReadMainFileDirectives(observer_, true, true));
}

// Text before the program line stays word for word, its option line included. Below it the ;* line
// keeps its place right under the program line, and the block's own lines are put in after it.
TEST_F(Directives, UserTextIsKeptAndOptionsBeforeTheProgramLineStay) {
    MakeProject(Crlf({"; mine", "#useoption CPM = 2", "#program P , V1.0", ";* banner", "user line",
                      "#useoption CPM = 3", "more user text", ";<History>"}));
    GetProgramIdentification().SetProgramName("P");
    GetProgramIdentification().LibName = "L";
    ASSERT_TRUE(WriteMainFileDirectives(observer_));
    std::vector<std::string> lines;
    std::string text = ReadText(main_);
    // Splits at CRLF; the loop relies on the last line ending with one too.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(lines[0], "; mine");
    EXPECT_EQ(lines[1], "#useoption CPM = 2");
    EXPECT_EQ(lines[2], "#program P , V1.0");
    EXPECT_EQ(lines[3], ";* banner");
    EXPECT_EQ(lines[4], "#libname \"L\"");
    EXPECT_EQ(lines[5], ";<ActionName/>\t");
    EXPECT_EQ(lines[10], "user line");
    EXPECT_EQ(lines[11].substr(0, 16), "#useoption CPM =");
    EXPECT_EQ(lines.back(), ";</History>"); // appended after a last opening line
}

// With the file gone, reading reports no change and leaves the one listed file, and writing fails
// without creating the file.
TEST_F(Directives, AnUnreadableMainFileKeepsTheLists) {
    MakeProject(Crlf({"#program P , V1.0", "#usefile \"a.kas\""}));
    ReadMainFileDirectives(observer_, true, true);
    std::filesystem::remove(main_);
    EXPECT_FALSE(ReadMainFileDirectives(observer_, true, true));
    EXPECT_EQ(GetCurrentProject().GetCount(), 1);
    EXPECT_FALSE(WriteMainFileDirectives(observer_));
    EXPECT_FALSE(Exists(main_));
}

// Falling back to disk would lose what the user typed, so both calls stop, each with its own box,
// and the file on disk keeps its text.
TEST_F(Directives, AnEditorThatKeepsItsTextBackIsNeverOverwritten) {
    MakeProject(Crlf({"#program P , V1.0", "#usefile \"a.kas\""}));
    FakeEditors editors;
    editors.handsOut = false;
    SetMainFileEditors(&editors);
    EXPECT_FALSE(ReadMainFileDirectives(observer_, true, true));
    EXPECT_FALSE(WriteMainFileDirectives(observer_));
    ASSERT_EQ(layer_.Boxes().size(), 2u);
    EXPECT_EQ(layer_.Boxes()[0].text, "Cannot read content of the open file\n'" + main_ + "'.");
    EXPECT_EQ(ReadText(main_), Crlf({"#program P , V1.0", "#usefile \"a.kas\""}));
}

// Disk and editor differ on purpose: the name read is Q, so the editor's text was used and not the
// file's P.
TEST_F(Directives, TheEditorsTextIsWrittenAndGivenBack) {
    MakeProject(Crlf({"#program P , V1.0"}));
    FakeEditors editors;
    editors.text = Crlf({"#program Q , V2.0", "edited"});
    SetMainFileEditors(&editors);
    EXPECT_FALSE(ReadMainFileDirectives(observer_, false, false)); // not forced, not reloaded
    EXPECT_FALSE(ReadMainFileDirectives(observer_, true, true));
    EXPECT_EQ(GetProgramIdentification().ProgramName, "Q");
    ASSERT_TRUE(WriteMainFileDirectives(0));
    // The editor gets the text first and is marked as modified after that; the disk gets the same
    // text.
    EXPECT_EQ(editors.log, (std::vector<std::string>{"text", "modified"}));
    EXPECT_EQ(ReadText(main_), editors.text);
    EXPECT_NE(editors.text.find("edited"), std::string::npos);
    EXPECT_EQ(Received(WM_KV_MAIN_FILE_DIRECTIVES_CHANGED), 1);
}

TEST_F(Directives, AConfigurationFileStaysInTheListAndIsWrittenLast) {
    MakeProject(Crlf({"#program P , V1.0", "#usefile \"conf.qcf\"", "#usefile \"a.st\""}));
    KvProject& p = GetCurrentProject();
    p.Insert(KvPrjObject("conf.qcf", false, false));
    ASSERT_TRUE(p.IsIECProject());
    // The read runs whatever it returns; the check fails just when it returns true and the list
    // does not hold two files. conf.qcf was in the list and is named in the text as well, yet must
    // appear once.
    EXPECT_FALSE(ReadMainFileDirectives(observer_, true, true) && p.GetCount() != 2);
    ASSERT_EQ(p.GetCount(), 2);
    EXPECT_STREQ(p.FileAt(0), "a.st");
    EXPECT_STREQ(p.FileAt(1), "conf.qcf");
    WriteMainFileDirectives(observer_);
    std::string text = ReadText(main_);
    const std::string tail = "#usefile \"a.st\"\r\n#usefile \"conf.qcf\"\r\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

} // namespace

namespace {

// Counts matches as plain text, so an option line with a remark behind it counts too. The search
// goes on one character after each hit, so overlapping hits count: "aa" is found twice in "aaa".
int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST_F(Directives, AFileWithoutAProgramLineGetsOneAndARewriteChangesNothing) {
    MakeProject(Crlf({"; mine", "#useoption CPM = 4", ";<Programmer/>\tme"}));
    GetProgramIdentification().SetProgramName("P");
    ReadMainFileDirectives(observer_, true, true);
    ASSERT_TRUE(WriteMainFileDirectives(observer_));
    const std::string written = ReadText(main_);
    // rfind with position 0 can match at the start alone, so this tests that the text begins with
    // the new program line, followed by the user's first line.
    EXPECT_EQ(written.rfind("#program P , V1.0\r\n; mine\r\n", 0), 0u);
    EXPECT_EQ(CountOf(written, "#useoption CPM = 4"), 1);
    EXPECT_EQ(CountOf(written, ";<Programmer/>\tme"), 1);
    // Read back and rewritten, the block stays as it is (no option lines added each time).
    layer_.ClearDeliveries();
    ReadMainFileDirectives(observer_, true, true);
    ASSERT_TRUE(WriteMainFileDirectives(observer_));
    EXPECT_EQ(ReadText(main_), written);
    EXPECT_EQ(Received(WM_KV_MAIN_FILE_DIRECTIVES_CHANGED), 0);
}

// ParseProgramDirective alone resets the build number to 0, as ProgramLine shows; reading a whole
// file must still keep the 7 from a #libname line that stands ahead of the program line. The write
// then moves that line below the program line, where the next read finds it again.
TEST_F(Directives, OnlyTheFirstProgramLineCountsAndTheBuildNumberSurvivesIt) {
    MakeProject(Crlf({"#libname \"Mine\", 7", "#program A , V2.1", "#program B , V3.3"}));
    ReadMainFileDirectives(observer_, true, true);
    KvProgramIdentification& id = GetProgramIdentification();
    EXPECT_EQ(id.ProgramName, "A");
    EXPECT_EQ(id.Version, 2);
    EXPECT_EQ(id.SubVersion, 1);
    EXPECT_EQ(id.LibName, "Mine");
    EXPECT_EQ(id.Build, 7);
    ASSERT_TRUE(WriteMainFileDirectives(observer_));
    const std::string written = ReadText(main_);
    EXPECT_NE(written.find("#program A , V2.1\r\n#libname \"Mine\", 7\r\n"), std::string::npos);
    EXPECT_NE(written.find("#program B , V3.3\r\n"), std::string::npos); // the user's line, kept
    layer_.ClearDeliveries();
    ReadMainFileDirectives(observer_, true, true);
    EXPECT_EQ(id.Build, 7);
    ASSERT_TRUE(WriteMainFileDirectives(observer_));
    EXPECT_EQ(ReadText(main_), written);
    EXPECT_EQ(Received(WM_KV_MAIN_FILE_DIRECTIVES_CHANGED), 0);

    // A build number beyond the int range stays at its largest value.
    MakeProject(Crlf({"#program A , V2.1", "#libname \"Mine\", 123456789012345678901234567890"}));
    ReadMainFileDirectives(observer_, true, true);
    EXPECT_EQ(id.Build, INT_MAX);
}

namespace {

struct HistoryCase {
    const char* what;
    std::vector<std::string> lines;
    // Lines the settled block must hold.
    std::vector<std::string> kept;
};

class HistoryPlacement : public Directives, public testing::WithParamInterface<HistoryCase> {};

// Two passes settle a history without its closing line; after them the block keeps its program line,
// options and history, and a further pass changes nothing.
TEST_P(HistoryPlacement, TheBlockSettlesWithoutLosingItsLines) {
    MakeProject(Crlf(GetParam().lines));
    for (int pass = 0; pass < 2; ++pass) {
        ReadMainFileDirectives(observer_, true, true);
        ASSERT_TRUE(WriteMainFileDirectives(observer_));
    }
    const std::string written = ReadText(main_);
    // The breaks on both sides make this a whole-line match, so a kept entry cannot be the file's
    // first line. An entry may span several lines, which also checks that nothing stands between
    // them.
    for (const std::string& line : GetParam().kept)
        EXPECT_NE(written.find("\r\n" + line + "\r\n"), std::string::npos) << line << "\n" << written;
    const KvProgramIdentification& id = GetProgramIdentification();
    // Copied, because id refers to the live object that the next read fills again.
    const std::vector<std::string> history = id.History;
    ReadMainFileDirectives(observer_, true, true);
    EXPECT_EQ(id.ProgramName, "Line1");
    EXPECT_EQ(GetProjectCpmOptions().type, 4);
    EXPECT_EQ(id.History, history);
    layer_.ClearDeliveries();
    ASSERT_TRUE(WriteMainFileDirectives(observer_));
    EXPECT_EQ(ReadText(main_), written);
    EXPECT_EQ(Received(WM_KV_MAIN_FILE_DIRECTIVES_CHANGED), 0);
}

// What ends the history differs. Without a closing line it ends at the first option line, so in
// UnclosedTakesTheUsersLine ";first" is history and "user text" is not. With a closing line it
// runs up to that, so in OptionInsideAClosedHistory the option line inside is kept as ";#useoption
// CPM = 4" and the block's own option lines come after the closing tag.
INSTANTIATE_TEST_SUITE_P(
    Lines, HistoryPlacement,
    testing::Values(
        // An opening line in the user's text ahead of the program line is not the block's history.
        HistoryCase{"OpenedBeforeTheProgramLine",
                    {"; mine", ";<History>", "#program Line1 , V1.0", "#useoption CPM = 4"},
                    {";<History>", "#program Line1 , V1.0", "#useoption CPM = 4              ; CPM type: D"}},
        HistoryCase{"ClosedBeforeTheProgramLine",
                    {";<History>", ";old", ";</History>", "#program Line1 , V1.0", ";<History>", ";mine",
                     ";</History>", "#useoption CPM = 4"},
                    {";old", "#program Line1 , V1.0", ";<History>\r\n;mine\r\n;</History>"}},
        // The option lines written after an unclosed opening line stay outside the history.
        HistoryCase{"UnclosedBeforeTheOptions",
                    {"#program Line1 , V1.0", ";<History>", "#useoption CPM = 4", "#useoption RemZone = 5"},
                    {";<History>\r\n;</History>", "#useoption CPM = 4              ; CPM type: D",
                     "#useoption RemZone = 5          ; the remanent zone length"}},
        HistoryCase{"UnclosedTakesTheUsersLine",
                    {"#program Line1 , V1.0", ";<History>", ";first", "#useoption CPM = 4", "user text"},
                    {";<History>\r\n;first\r\n;</History>", "#useoption CPM = 4              ; CPM type: D",
                     "user text"}},
        // An option line inside a closed history is a history line too; the option lines go after it.
        HistoryCase{"OptionInsideAClosedHistory",
                    {"#program Line1 , V1.0", ";<History>", ";first", "#useoption CPM = 4", ";</History>"},
                    {";<History>\r\n;first\r\n;#useoption CPM = 4\r\n;</History>\r\n"
                     "#useoption CPM = 4              ; CPM type: D"}}),
    [](const testing::TestParamInfo<HistoryCase>& info) { return std::string(info.param.what); });

} // namespace

namespace {

struct TagInHistoryCase {
    const char* what;
    std::string text;
    const char* firmName;
    std::vector<std::string> history;
};

class TagInHistory : public Directives, public testing::WithParamInterface<TagInHistoryCase> {};

// A history line that looks like a tag line is a history line: it sets no tag, and the block settles
// after two passes (the second writes the history line without its leading text).
TEST_P(TagInHistory, IsAHistoryLineAndTheBlockSettles) {
    MakeProject(GetParam().text, "P");
    std::string settled;
    // The text after the second pass (pass 1) is the settled one; the third pass must give exactly
    // the same.
    for (int pass = 0; pass < 3; ++pass) {
        ReadMainFileDirectives(observer_, true, true);
        ASSERT_TRUE(WriteMainFileDirectives(observer_));
        if (pass == 1)
            settled = ReadText(main_);
    }
    EXPECT_EQ(ReadText(main_), settled);
    const KvProgramIdentification& id = GetProgramIdentification();
    EXPECT_EQ(id.FirmName, GetParam().firmName);
    EXPECT_EQ(id.History, GetParam().history);
    std::string inside;
    // Rebuilds the history as the block writes it, a semicolon before each line: "<FirmName/>Old"
    // becomes ";<FirmName/>Old". Searching for it together with both tags shows that nothing else
    // got into the history.
    for (const std::string& h : GetParam().history)
        inside += ";" + h + "\r\n";
    EXPECT_NE(settled.find("\r\n;<History>\r\n" + inside + ";</History>\r\n"), std::string::npos) << settled;
    // The tag keeps its own value, written after a tab: in InTheUsersText it is Acme, and the Old
    // from the history has not replaced it.
    EXPECT_NE(settled.find(std::string("\r\n;<FirmName/>\t") + GetParam().firmName + "\r\n"), std::string::npos)
        << settled;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TagInHistory,
    testing::Values(
        // The unclosed history takes in the user's line; the next pass writes it as ";<FirmName/>B".
        TagInHistoryCase{"WrittenByTheBlock", "#program P, V1.0\r\n;<History>\r\nx;<FirmName/>B\r\n", "",
                         {"<FirmName/>B"}},
        TagInHistoryCase{"InTheUsersText",
                         Crlf({"#program P , V1.0", ";<FirmName/> Acme", ";<History>", ";<FirmName/>Old",
                               ";</History>"}),
                         "Acme",
                         {"<FirmName/>Old"}}),
    [](const testing::TestParamInfo<TagInHistoryCase>& info) { return std::string(info.param.what); });

} // namespace
