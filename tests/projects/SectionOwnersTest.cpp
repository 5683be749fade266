/*
 * Checks how project and group options files are shared out among section owners. An owner
 * registers a write hook and a read hook under a section name; writing a file calls the write
 * hooks in a set order, and reading it hands the tokenizer to the read hooks. Sections that nobody
 * owns are kept as raw text and written back with the same file. The registry and the kept
 * sections are global, so a test registers its owners, writes or reads, and then looks at the text
 * on disk.
 */
#include "projects/KvControllerSection.h"
#include "projects/KvKeySection.h"
#include "kvutils/KvOFStream.h"
#include "projects/KvProject.h"
#include "projects/PlcProjectFile.h"
#include "ProjectTestSupport.h"
#include "kvutils/SectionFileTokenizer.h"
#include "plccomm/TPlcClass.h"

#include <filesystem>
#include <map>
#include <string>

namespace {

// Owners that each keep one text value in a section of their own name, as the later subsystems will.
class Owners {
public:
    // Both hooks capture this object, so it must stay alive for as long as they are registered and
    // a file may be read or written.
    void Register(const std::string& name, KvOptionsFile file = KvOptionsFile::Project) {
        RegisterSectionOwner(name,
                             {[this, name](KvOFStream& out) {
                                  out.BeginSection(name.c_str());
                                  // A name without a value yet gets an empty one here, because the
                                  // map access creates the entry.
                                  out.BeginKey("value").WriteString(values[name]) << KvOFStream::EndLine;
                                  out.EndSection();
                              },
                              [this, name](SectionFileTokenizer& in) {
                                  std::string text;
                                  // The key is searched for only once the section was found. If
                                  // either is absent, the value held so far stays.
                                  if (in.OpenSection(name.c_str()) && in.FindKey("value", true))
                                      values[name] = ReadQuotedValue(in, text);
                                  // A failed search would otherwise leave the tokenizer in its
                                  // failed state for whoever reads from it next.
                                  in.ClearFail();
                              }},
                             file);
    }
    std::map<std::string, std::string> values;
};

class SectionOwners : public ProjectTest {
protected:
    void SetUp() override {
        // The base has to run first: it creates the temporary folder that Path builds on.
        ProjectTest::SetUp();
        file_ = Path("P/Plc1.plc");
        // An empty file is enough to start from, and writing it also creates the folder P.
        WriteText(file_, "");
        ASSERT_TRUE(GetCurrentProject().SetPrjFile(file_.c_str(), false));
    }
    // The position of a section's opening line in the text, npos when absent.
    static std::size_t At(const std::string& text, const std::string& section) {
        // The brackets and the line end belong to the search: "environment" is thus not found
        // inside [pouenvironment], nor in its own closing line.
        return text.find("[" + section + "]\r\n");
    }
    std::string file_;
};

TEST_F(SectionOwners, OwnerSectionsRoundTripThroughRegisteredHooks) {
    Owners writers;
    // Registered in an order unlike the one expected in the file, so the order checked below
    // cannot come from here.
    for (const char* name : {"sink", "txtextsyneditor", "prjmngr", "plcwusb", "plcselection"})
        writers.Register(name);
    writers.values = {{"plcselection", "channel"}, {"plcwusb", "controller"}, {"prjmngr", "tree"},
                      {"txtextsyneditor", "find"},  {"sink", "plug"}};
    ASSERT_TRUE(WritePlcFile(observer_));
    const std::string written = ReadText(file_);
    // The fixed owners in their places whatever the order of registration, then the sinks.
    const char* order[] = {"project",         "compiler",    "plcselection",   "plcwusb", "prjmngr",
                           "txtextsyneditor", "environment", "pouenvironment", "sink"};
    for (std::size_t i = 1; i < std::size(order); ++i)
        EXPECT_LT(At(written, order[i - 1]), At(written, order[i])) << order[i];
    EXPECT_NE(written.find("[plcwusb]\r\nvalue=\"controller\"\r\n[/plcwusb]\r\n"), std::string::npos);

    // Removes the hooks of the first set, so that reading fills only the second one. The first
    // keeps its values for the comparison.
    ResetProjectFileOwners();
    Owners readers;
    for (const char* name : {"plcwusb", "prjmngr", "txtextsyneditor", "sink", "plcselection"})
        readers.Register(name);
    ASSERT_TRUE(ReadPlcFile(observer_));
    EXPECT_EQ(readers.values, writers.values);
    // Writing what was just read must give the same bytes, although the second set was registered
    // in yet another order.
    ASSERT_TRUE(WritePlcFile(observer_));
    EXPECT_EQ(ReadText(file_), written);
}

TEST_F(SectionOwners, ARegisteredOwnerTakesTheStandInsPlaceUntilItGoes) {
    Owners owners;
    owners.Register("environment");
    owners.values["environment"] = "mine";
    ASSERT_TRUE(WritePlcFile(observer_));
    std::string written = ReadText(file_);
    EXPECT_NE(written.find("[environment]\r\nvalue=\"mine\"\r\n"), std::string::npos);
    // The aopts key is written by the default owner of this section; its absence shows that the
    // registered owner replaced it and was not added to it.
    EXPECT_EQ(written.find("aopts="), std::string::npos);
    // Still before the other stand-in: it took the place, it did not join the end.
    EXPECT_LT(At(written, "environment"), At(written, "pouenvironment"));

    // Removing the owner brings the default one back, with its own key and without the value
    // written before.
    UnregisterSectionOwner("environment");
    ASSERT_TRUE(WritePlcFile(observer_));
    written = ReadText(file_);
    EXPECT_NE(written.find("aopts=0"), std::string::npos);
    EXPECT_EQ(written.find("value=\"mine\""), std::string::npos);
}

TEST_F(SectionOwners, SectionsWithoutAnOwnerAreKeptAsTheyStand) {
    // The comment, the uneven spaces and, in the next section, the bare LF line ends would be lost
    // if kept sections were parsed and formatted anew.
    const std::string plugin = "[plugin.view]\r\n; its own comment\r\nodd   =  1 , 2\r\n[/plugin.view]\r\n";
    const std::string manager = "[prjmngr]\nshownds=3\nnodeplus=\"a\"\n[/prjmngr]\n";
    const std::string oldController = "[plc]\r\nsel=1\r\nmode=4\r\n[/plc]\r\n";
    WriteText(file_, "[project]\r\nVersion=\"tARN\",\"4.3.00\"\r\n[/project]\r\n\r\n" + plugin + "\r\n" +
                         manager + oldController + "[broken]\r\nno end\r\n");
    ASSERT_TRUE(ReadPlcFile(observer_));
    // The names come in file order, the section without an end included. [project] is not among
    // them, as it has an owner.
    EXPECT_EQ(GetKeptSectionNames(KvOptionsFile::Project),
              (std::vector<std::string>{"plugin.view", "prjmngr", "plc", "broken"}));
    ASSERT_TRUE(WritePlcFile(observer_));
    std::string written = ReadText(file_);
    for (const std::string& kept : {plugin, manager, oldController})
        EXPECT_NE(written.find(kept), std::string::npos) << kept;
    // The section cut short is kept too, closed again, and the read said so.
    EXPECT_NE(written.find("[broken]\r\nno end\r\n[/broken]\r\n"), std::string::npos);
    // One warning for the whole read: it comes from the section cut short, not from those without
    // an owner.
    ASSERT_EQ(layer_.Boxes().size(), 1u);
    EXPECT_EQ(layer_.Boxes()[0].Icon(), UINT(MB_ICONWARNING));
    // Written again after reading what was written: the same file.
    ASSERT_TRUE(ReadPlcFile(observer_));
    ASSERT_TRUE(WritePlcFile(observer_));
    EXPECT_EQ(ReadText(file_), written);

    // Once its owner is there, the section is the owner's: written once, the old name dropped.
    TPlcClass controller;
    RegisterControllerSection(&controller);
    // Until now [plc] was only kept text. The file has to be read again for the new owner to
    // receive its values.
    ASSERT_TRUE(ReadPlcFile(observer_));
    // The old section holds sel=1, which becomes channel 2 and is written below as sel=2 under the
    // new section name.
    EXPECT_EQ(controller.Channel, 2); // the older section counts channels from 0
    EXPECT_EQ(controller.Mode, 2);
    ASSERT_TRUE(WritePlcFile(observer_));
    written = ReadText(file_);
    EXPECT_EQ(written.find("[plc]"), std::string::npos);
    EXPECT_NE(written.find("[plcwusb]\r\nsel=2\r\n"), std::string::npos);
    EXPECT_NE(written.find(plugin), std::string::npos);
    // The registration refers to the local controller, so it is withdrawn before that object ends.
    RegisterControllerSection(nullptr);
}

TEST_F(SectionOwners, KeptSectionsStayWithTheirOwnFile) {
    WriteText(file_,
              "[project]\r\nVersion=\"tARN\",\"4.3.00\"\r\n[/project]\r\n[plugin]\r\nk=1\r\n[/plugin]\r\n");
    ASSERT_TRUE(ReadPlcFile(observer_));
    const std::string other = Path("Q/Other.plc");
    WriteText(other, "");
    // Changes the project file without reading the new one, so the section kept from the first
    // file is still the last one read when the second is written.
    ASSERT_TRUE(GetCurrentProject().SetPrjFile(other.c_str(), false));
    ASSERT_TRUE(WritePlcFile(observer_));
    EXPECT_EQ(ReadText(other).find("[plugin]"), std::string::npos);
}

TEST_F(SectionOwners, GroupOptionsKeepForeignSectionsAndTakeRegisteredSinks) {
    std::filesystem::create_directory(Path("LINE1"));
    const std::string group = Path("LINE1.kpr");
    const std::string cfg = Path("LINE1/LINE1.cfg");
    const std::string foreign = "[serverlist]\r\nsrv=\"a\",\"b\"\r\n[/serverlist]\r\n";
    WriteText(cfg, "[common]\r\nVersion=\"tARN\",\"4.3.00\"\r\n[/common]\r\n\r\n" + foreign);
    Owners owners;
    owners.Register("groupsink", KvOptionsFile::Group);
    owners.values["groupsink"] = "g";
    // The group is named by its .kpr file, while the options are read from and written to the .cfg
    // file inside the group's folder.
    ASSERT_TRUE(ReadGroupOptionsFile(observer_, group));
    owners.values["groupsink"] = "g";
    ASSERT_TRUE(WriteGroupOptionsFile(observer_, group));
    const std::string written = ReadText(cfg);
    // The foreign section survives in full beside the one that the registered group owner adds.
    EXPECT_NE(written.find(foreign), std::string::npos);
    EXPECT_NE(At(written, "groupsink"), std::string::npos);
    // "compileropts" has no stand-in: its owner, the compiler options page, is not made here.
    EXPECT_EQ(At(written, "compileropts"), std::string::npos);
    // A group sink is no owner of the project file.
    ASSERT_TRUE(WritePlcFile(observer_));
    EXPECT_EQ(ReadText(file_).find("[groupsink]"), std::string::npos);
}

} // namespace
