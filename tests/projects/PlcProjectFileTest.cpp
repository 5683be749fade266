/*
 * Tests the writing and reading of a project's .plc options file, and of a group's common options
 * file, as text made of bracketed sections. A test puts a file on disk, makes it the current
 * project, and then lets WritePlcFile or ReadPlcFile hand each registered owner its section. The
 * current project, the registered owners and the default environment sections are reached through
 * free functions rather than through the fixture, so the order of calls matters: after
 * ResetProjectFileOwners a test registers its owners again before the next read. Messages to the
 * user are collected in layer_ and compared word for word.
 */
#include "compiler/Compiler380.h"
#include "projects/KvKeySection.h"
#include "projects/KvMainFileDirectives.h"
#include "projects/KvProject.h"
#include "projects/PlcProjectFile.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "ProjectTestSupport.h"

#include <filesystem>
#include <string>

namespace {

// An owner that keeps one value in its own section, standing for the controller object.
class ControllerSection : public IKvProjectSection {
public:
    // Both calls go straight to the key section, so a test can set or check "mode" on `section`
    // without a real controller.
    void WriteSection(KvOFStream& out) override { section.WriteSection(out); }
    void ReadSection(SectionFileTokenizer& in) override { section.ReadSection(in); }
    KvKeySection section{"plcwusb", {{"mode", KvKeySection::Kind::Int, 0, nullptr, false}}, {"plc"}};
};

// The connection page's section as an owner of it keeps it (the owner lies above this library).
KvKeySection& Selection() {
    using Kind = KvKeySection::Kind;
    // Static, so that the registered callbacks, which capture nothing, reach the same object in
    // every test. Its values therefore outlive a test, which is why SetUp resets them. The third
    // value of a key is its default number: iptout falls back to 1000 and modemtonedial to 1 when
    // a file does not name them.
    static KvKeySection section("plcselection",
                                {{"chanel", Kind::Int, 0, nullptr, false},
                                 {"speed", Kind::Int, 0, nullptr, false},
                                 {"tout", Kind::Int, 0, nullptr, false},
                                 {"ipaddr", Kind::Text, 0, "", false},
                                 {"iptout", Kind::Int, 1000, nullptr, true},
                                 {"modemtonedial", Kind::Bool, 1, nullptr, true}},
                                {"realplc"});
    return section;
}

void UseSelection() {
    // Ties the static section to the name "plcselection". Needed again after each
    // ResetProjectFileOwners, because the tests read the section back through this registration.
    RegisterSectionOwner("plcselection", {[](KvOFStream& out) { Selection().WriteSection(out); },
                                          [](SectionFileTokenizer& in) { Selection().ReadSection(in); }});
}

class ProjectFile : public ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        // Clears what an earlier test left in the static section, so that a value found later
        // comes from this test or is a default.
        Selection().Reset();
        UseSelection();
    }
    void OpenProject(const std::string& plcText) {
        file_ = Path("P/Plc1.plc");
        WriteText(file_, plcText);
        // The file is written before the project is set to it. A failed ASSERT_TRUE leaves only
        // this helper, not the test that called it.
        ASSERT_TRUE(GetCurrentProject().SetPrjFile(file_.c_str(), false));
    }
    std::string file_;
};

TEST_F(ProjectFile, WrittenAndReadBackEqual) {
    OpenProject("");
    // The main file has the project's name and lies beside the .plc file. Its single #usefile line
    // is what the file count of 1 further down rests on.
    WriteText(Path("P/Plc1.kak"), Crlf({"#program Plc1 , V1.0", "#usefile \"a.kas\""}));
    GetCurrentProject().SetPrjFile(file_.c_str(), false);
    ControllerSection controller;
    // The owner is registered by address, so the object has to stay alive for as long as files are
    // written or read through it.
    GetProjectFileOwners().PlcController = &controller;
    // The values set from here on differ from the defaults, for example 0 for modemtonedial
    // instead of 1, so each has to travel through the file.
    controller.section.SetInt("mode", 4);
    KvKeySection& sel = Selection();
    sel.SetInt("chanel", 3);
    sel.SetText("ipaddr", "192.168.1.20");
    sel.SetInt("modemtonedial", 0);
    GetDefaultEnvironmentSection().SetInt("aopts", 1);
    GetDefaultPouEnvironmentSection().SetInt("visiblel", 1);
    compiler_->SetIncludeDirs("$(KORVEL)Mine");
    ASSERT_TRUE(WritePlcFile(observer_));
    const std::string written = ReadText(file_);
    // rfind with start position 0 can match only at the very beginning, so this checks the first
    // bytes: the header section, an empty line, then the compiler section.
    EXPECT_EQ(written.rfind("[project]\r\nVersion=\"tARN\",\"4.3.00\"\r\n[/project]\r\n\r\n[compiler]\r\n", 0), 0u);
    for (const char* section : {"[plcselection]", "[plcwusb]", "[environment]", "[pouenvironment]"})
        EXPECT_NE(written.find(section), std::string::npos) << section;
    // The sections come out in a fixed order, the connection before the controller and the
    // controller before the environment.
    EXPECT_LT(written.find("[plcselection]"), written.find("[plcwusb]"));
    EXPECT_LT(written.find("[plcwusb]"), written.find("[environment]"));

    // Prepares the read as if by a new session: owners registered afresh, a controller section
    // that starts with mode 0, and empty include folders. The 4 and "$(KORVEL)Mine" expected below
    // can then come only from the file.
    ResetProjectFileOwners();
    UseSelection();
    ControllerSection reread;
    GetProjectFileOwners().PlcController = &reread;
    compiler_->SetIncludeDirs("");
    ASSERT_TRUE(ReadPlcFile(observer_));
    EXPECT_EQ(reread.section.GetInt("mode"), 4);
    EXPECT_EQ(Selection().GetInt("chanel"), 3);
    EXPECT_EQ(Selection().GetText("ipaddr"), "192.168.1.20");
    EXPECT_EQ(Selection().GetInt("modemtonedial"), 0);
    EXPECT_EQ(GetDefaultEnvironmentSection().GetInt("aopts"), 1);
    EXPECT_EQ(GetDefaultPouEnvironmentSection().GetInt("visiblel"), 1);
    EXPECT_EQ(compiler_->GetIncludeDirs(), "$(KORVEL)Mine");
    EXPECT_EQ(GetCurrentProject().GetCount(), 1); // the file list came from the main file
    // Writing what was just read must give the same bytes, so a load and save without changes
    // leaves the file as it was.
    ASSERT_TRUE(WritePlcFile(observer_));
    EXPECT_EQ(ReadText(file_), written);
    EXPECT_TRUE(layer_.Boxes().empty());
}

TEST_F(ProjectFile, AFileOfAnotherKindIsRefused) {
    OpenProject(Fixture("plc/notproject.plc"));
    EXPECT_FALSE(ReadPlcFile(observer_));
    ASSERT_EQ(layer_.Boxes().size(), 1u);
    EXPECT_EQ(layer_.Boxes()[0].text, "Unknown version of the PLC file.");
    // The 0 is the default that SetUp restored.
    EXPECT_EQ(Selection().GetInt("chanel"), 0); // nothing of it was read
}

TEST_F(ProjectFile, AHeaderOnlyFileReadsWithTheDefaults) {
    OpenProject(Fixture("plc/headeronly.plc"));
    // Both values are moved off their defaults first, 5 instead of 1000 and 0 instead of 1.
    // Finding the defaults afterwards shows that a read also resets keys the file does not hold,
    // rather than leaving old values in place.
    Selection().SetInt("iptout", 5);
    GetDefaultPouEnvironmentSection().SetInt("dockinspect", 0);
    ASSERT_TRUE(ReadPlcFile(observer_));
    EXPECT_EQ(Selection().GetInt("iptout"), 1000);
    EXPECT_EQ(Selection().GetInt("modemtonedial"), 1);
    EXPECT_EQ(GetDefaultPouEnvironmentSection().GetInt("dockinspect"), 1);
    EXPECT_EQ(GetDefaultEnvironmentSection().GetInt("restoreinspectors"), 1);
    EXPECT_TRUE(layer_.Boxes().empty());
}

TEST_F(ProjectFile, SectionsInAnotherOrderAndAnotherVersionRead) {
    OpenProject(Fixture("plc/reordered.plc"));
    ASSERT_TRUE(ReadPlcFile(observer_));
    EXPECT_EQ(Selection().GetInt("chanel"), 2);
    EXPECT_EQ(Selection().GetText("ipaddr"), "10.0.0.7");
    // 2500 here and 0 below differ from the defaults 1000 and 1, so they prove that the section
    // was found although it stands in another place.
    EXPECT_EQ(Selection().GetInt("iptout"), 2500);
    EXPECT_EQ(Selection().GetInt("modemtonedial"), 0);
    EXPECT_EQ(GetDefaultEnvironmentSection().GetInt("restoreinspectors"), 0);
    EXPECT_EQ(GetDefaultEnvironmentSection().GetInt("showinspectorsonrun"), 1);
    EXPECT_EQ(GetDefaultPouEnvironmentSection().GetInt("dockinspect"), 0);
    EXPECT_EQ(compiler_->m_nOptions, 5u);
}

// A file cut short: the intact keys of the cut section are read, the user is warned once, and the
// next save writes them back with every section closed.
TEST_F(ProjectFile, ACutFileKeepsWhatItHoldsAndSaysSo) {
    // Neither [mine] nor [plcselection] has its closing line. [mine] has no owner, and the last
    // line is the fragment "iptou", which has no value and does not match the key iptout.
    OpenProject(Crlf({"[project]", "Version=\"tARN\",\"4.3.00\"", "[/project]", "", "[mine]", "kept=1", "",
                      "[plcselection]", "chanel=3", "ipaddr=\"192.168.1.20\"", "iptou"}));
    ASSERT_TRUE(ReadPlcFile(observer_));
    EXPECT_EQ(Selection().GetInt("chanel"), 3);
    EXPECT_EQ(Selection().GetText("ipaddr"), "192.168.1.20");
    // Two sections are left open, yet the user gets a single message.
    ASSERT_EQ(layer_.Boxes().size(), 1u);
    EXPECT_EQ(layer_.Boxes()[0].text, "File '" + file_ + "' ends inside a section (it may have been cut short).\n"
                                      "What it holds was read and will be saved with the project.");
    EXPECT_EQ(layer_.Boxes()[0].Icon(), UINT(MB_ICONWARNING));

    ASSERT_TRUE(WritePlcFile(observer_));
    const std::string written = ReadText(file_);
    // A section without an owner is carried over with its lines, including the empty one, and gets
    // the closing line it lacked.
    EXPECT_NE(written.find("[mine]\r\nkept=1\r\n\r\n[/mine]\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("chanel=3\r\n"), std::string::npos);
    ResetProjectFileOwners();
    UseSelection();
    // The earlier warning is removed, so the check at the end concerns the second read alone.
    layer_.ClearBoxes();
    ASSERT_TRUE(ReadPlcFile(observer_));
    EXPECT_EQ(Selection().GetInt("chanel"), 3);
    EXPECT_TRUE(layer_.Boxes().empty()) << "the file written is whole";
}

TEST_F(ProjectFile, AMissingFileIsReported) {
    // The project is set to a path where no file lies; the read then fails and names that path in
    // its message.
    GetCurrentProject().SetPrjFile(Path("P/None.plc").c_str(), false);
    EXPECT_FALSE(ReadPlcFile(observer_));
    ASSERT_EQ(layer_.Boxes().size(), 1u);
    EXPECT_EQ(layer_.Boxes()[0].text, "The PLC file '" + Path("P/None.plc") + "' does not exist!");
}

TEST_F(ProjectFile, AFileThatCannotBeReplacedIsReportedAndLeavesNoPartialFile) {
    OpenProject("");
    std::filesystem::remove(file_);
    std::filesystem::create_directory(file_); // a folder where the file should be: the rename fails
    // A file inside keeps the folder from being empty, and its text shows afterwards that the
    // failed save did not touch it.
    WriteText(file_ + "/keep", "old");
    EXPECT_FALSE(WritePlcFile(observer_));
    ASSERT_EQ(layer_.Boxes().size(), 1u);
    EXPECT_EQ(layer_.Boxes()[0].text, "Cannot create the .plc file.");
    EXPECT_EQ(ReadText(file_ + "/keep"), "old");
    // FilesIn lists files and not folders, so the folder named Plc1.plc does not appear and the
    // list is empty.
    EXPECT_EQ(FilesIn(Path("P")), std::vector<std::string>{}); // no temporary file left
}

TEST_F(ProjectFile, WithoutAProjectNothingHappens) {
    // No project is set in this test. Writing then counts as done, reading reports that nothing
    // was read, and neither shows a message.
    EXPECT_TRUE(WritePlcFile(observer_));
    EXPECT_FALSE(ReadPlcFile(observer_));
    EXPECT_TRUE(layer_.Boxes().empty());
    EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{});
}

TEST_F(ProjectFile, GroupOptionsLieInTheGroupFolder) {
    EXPECT_EQ(GetGroupOptionsFileName("/PROJECTS/LINE1.kpr"), "/PROJECTS/LINE1/LINE1.cfg");
    // The drive letter is dropped and backslashes become slashes, so both spellings of the group
    // give the same options file.
    EXPECT_EQ(GetGroupOptionsFileName("C:\\PROJECTS\\LINE1.kpr"), "/PROJECTS/LINE1/LINE1.cfg");
    const std::string group = Path("LINE1.kpr");
    EXPECT_FALSE(WriteGroupOptionsFile(observer_, group)); // the group folder does not exist yet
    EXPECT_EQ(BoxTexts().back(), "Cannot create project group common options file\n'" + Path("LINE1/LINE1.cfg") + "'.");
    EXPECT_FALSE(ReadGroupOptionsFile(observer_, group));
    EXPECT_EQ(BoxTexts().back(), "Project group common options file\n'" + Path("LINE1/LINE1.cfg") + "' does not exist!");

    std::filesystem::create_directory(Path("LINE1"));
    // A group owner's section is written after the header; read back without its owner it is kept and
    // written again as it stood.
    std::int32_t libdir = 0;
    // Registered for the group kind, so the section goes to the .cfg file. The reading callback
    // refers to the local libdir, so it may be called only while this test runs; the reset further
    // down comes before that variable ends.
    RegisterSectionOwner("compileropts",
                         {[](KvOFStream& out) {
                              out.BeginSection("compileropts");
                              out.BeginKey("libdir");
                              out.WriteInt(0);
                              out << KvOFStream::EndLine;
                              out.EndSection();
                          },
                          [&libdir](SectionFileTokenizer& in) {
                              if (in.OpenSection("compileropts") && in.FindKey("libdir", true))
                                  in.GetInt(libdir);
                          }},
                         KvOptionsFile::Group);
    ASSERT_TRUE(WriteGroupOptionsFile(observer_, group));
    const std::string written = "[common]\r\nVersion=\"tARN\",\"4.3.00\"\r\n[/common]\r\n\r\n"
                                "[compileropts]\r\nlibdir=0\r\n[/compileropts]\r\n\r\n";
    EXPECT_EQ(ReadText(Path("LINE1/LINE1.cfg")), written);
    // Set to another value first, so that the 0 afterwards shows the callback has read the file.
    libdir = 1;
    ASSERT_TRUE(ReadGroupOptionsFile(observer_, group));
    EXPECT_EQ(libdir, 0);
    ResetProjectFileOwners();
    ASSERT_TRUE(ReadGroupOptionsFile(observer_, group));
    EXPECT_EQ(GetKeptSectionNames(KvOptionsFile::Group), std::vector<std::string>{"compileropts"});
    ASSERT_TRUE(WriteGroupOptionsFile(observer_, group));
    EXPECT_EQ(ReadText(Path("LINE1/LINE1.cfg")), written);

    // Without the header "common" the file is ignored without a message.
    WriteText(Path("LINE1/LINE1.cfg"), "[compileropts]\r\nlibdir=1\r\n[/compileropts]\r\n");
    // The messages of the failed calls above are still in the list, so the count is compared
    // instead of asking for an empty list.
    const std::size_t boxes = layer_.Boxes().size();
    EXPECT_FALSE(ReadGroupOptionsFile(observer_, group));
    EXPECT_EQ(layer_.Boxes().size(), boxes);
}

TEST_F(ProjectFile, ANewProjectFileHoldsTheHeaderAlone) {
    // Takes the path directly and needs no current project: none is set here.
    ASSERT_TRUE(WritePlcFileHeader(observer_, Path("N.plc")));
    EXPECT_EQ(ReadText(Path("N.plc")), "[project]\r\nVersion=\"tARN\",\"4.3.00\"\r\n[/project]\r\n\r\n");
}

} // namespace
