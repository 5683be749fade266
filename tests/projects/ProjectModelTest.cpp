/*
 * Exercises the in-memory project and library lists, mostly through the shared current project
 * that the ProjectTest fixture empties before a test starts. A typical case sets the project file
 * first, because file names are shortened or completed against its folder, then inserts entries
 * and checks the index returned, the stored name and the flags. The cases that read a file list
 * use a separate KvProject filled through a SectionFileTokenizer, so its content owes nothing to
 * the shared one. Library names follow another rule: a bare name belongs to the system library
 * folder, a name with a folder to the project.
 */
#include "projects/KvLibraries.h"
#include "kvutils/KvOFStream.h"
#include "projects/KvProject.h"
#include "ProjectTestSupport.h"
#include "kvutils/SectionFileTokenizer.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

class ProjectModel : public ProjectTest {
protected:
    // Copies the names into strings in list order, so that a whole list compares by content and
    // not by pointer.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        const KvProject& p = GetCurrentProject();
        for (int i = 0; i < p.GetCount(); ++i)
            names.push_back(p.FileAt(i));
        return names;
    }
};

TEST_F(ProjectModel, TheConfigurationFileStaysLast) {
    KvProject& p = GetCurrentProject();
    ASSERT_TRUE(p.SetPrjFile(Path("G/PLC1/PLC1.plc").c_str(), false));
    EXPECT_EQ(p.Insert(KvPrjObject("a.kas", false, false)), 0);
    EXPECT_FALSE(p.IsIECProject());
    // Inserting a .qcf file, in whatever case, is what turns the project into an IEC one; it is
    // stored by its bare name because it lies in the project folder.
    EXPECT_EQ(p.Insert(KvPrjObject(Path("G/PLC1/conf.QCF").c_str(), false, false)), 1);
    EXPECT_TRUE(p.IsIECProject());
    // The list is a.kas, conf.QCF here, so a plain append would give 2. The answer is 1 because
    // the new file goes in front of the configuration file.
    EXPECT_EQ(p.Insert(KvPrjObject("b.kas", true, false)), 1);
    // Index 5 is past the end of a three-entry list and is cut to 2, the last place before the
    // configuration file.
    EXPECT_EQ(p.Insert(5, KvPrjObject("c.kas", false, true)), 2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.kas", "b.kas", "c.kas", "conf.QCF"}));
    EXPECT_TRUE(p[1].IsIncludeToLib());
    EXPECT_TRUE(p[2].IsMachineGenerated());
}

TEST_F(ProjectModel, UnlockingAllowsOneRemovalOfTheConfigurationFile) {
    KvProject& p = GetCurrentProject();
    p.SetPrjFile(Path("P/P.plc").c_str(), false);
    p.Insert(KvPrjObject("a.kas", false, false));
    p.Insert(KvPrjObject("z.qcf", false, false));
    p.Remove(1);
    EXPECT_EQ(p.GetCount(), 2); // locked: refused silently
    p.UnlockSecurityLock();
    p.Insert(KvPrjObject("b.kas", false, false)); // an insertion locks again
    // Index 2 is again the configuration file: b.kas went in front of it and moved it up from 1.
    // The removal is refused, so the count stays at 3.
    p.Remove(2);
    EXPECT_EQ(p.GetCount(), 3);
    p.UnlockSecurityLock();
    // With no insertion between the unlocking and this call the removal goes through. It also uses
    // up the unlocking, as the last check shows.
    p.Remove(2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.kas", "b.kas"}));
    EXPECT_FALSE(p.IsIECProject());
    EXPECT_TRUE(p.IsSecurityLocked());
}

TEST_F(ProjectModel, FilesAreFoundWithoutRegardToCaseAndKeepTheirCase) {
    KvProject& p = GetCurrentProject();
    p.SetPrjFile("/PROJECTS/G/PLC1/PLC1.PLC", false);
    p.Insert(KvPrjObject("/PROJECTS/G/PLC1/PROG.KAS", false, false));
    EXPECT_STREQ(p.FileAt(0), "PROG.KAS");
    // A drive letter, backslashes and lower case make no difference to the search, while the
    // stored name keeps its capitals.
    EXPECT_EQ(p.IndexOfFile("c:\\projects\\g\\plc1\\prog.kas"), 0);
    EXPECT_EQ(p.IndexOfFile("prog.kas"), 0);
    // The folder counts in the comparison: the same file name in another folder is not the listed
    // file.
    EXPECT_EQ(p.IndexOfFile("/projects/g/other/prog.kas"), -1);
    EXPECT_EQ(p.GetDirectory(), "/PROJECTS/G/PLC1");
    EXPECT_EQ(p.ExtensionToFile(".dsk"), "/PROJECTS/G/PLC1/PLC1.dsk");
    // An index equal to the count is answered with a null pointer.
    EXPECT_EQ(p.FileAt(1), nullptr);
}

TEST_F(ProjectModel, WithoutAProjectFileEveryQueryAnswersNoProject) {
    const KvProject& p = GetCurrentProject();
    // Without a project file there is no name to take over, so a fixed base name carries the
    // extension.
    EXPECT_EQ(p.ExtensionToFile(".kak"), "tARN.kak");
    EXPECT_EQ(p.SetRelPath("/a/b.kas"), "/a/b.kas");
    EXPECT_EQ(p.SetAbsPath("b.kas"), "b.kas");
    EXPECT_FALSE(p.CheckIECProject());
}

struct MainFileCase {
    std::vector<const char*> onDisk;
    const char* expected; // relative to the project folder, "" for none
};

class MainFileChoice : public ProjectModel, public testing::WithParamInterface<MainFileCase> {};

TEST_P(MainFileChoice, KakElse380ElseNone) {
    for (const char* f : GetParam().onDisk)
        WriteText(Path(std::string("P/") + f), "x\r\n");
    KvProject& p = GetCurrentProject();
    p.SetPrjFile(Path("P/Plc1.plc").c_str(), false);
    // The first character decides: an empty expectation must stay empty, since prefixing it would
    // give the path of the folder P instead of no main file.
    std::string expected = *GetParam().expected ? Path(std::string("P/") + GetParam().expected) : "";
    EXPECT_EQ(p.GetMainFile(), expected);
}

INSTANTIATE_TEST_SUITE_P(Files, MainFileChoice,
                         testing::Values(MainFileCase{{"Plc1.kak", "Plc1.380"}, "Plc1.kak"},
                                         MainFileCase{{"Plc1.380"}, "Plc1.380"},
                                         MainFileCase{{}, ""},
                                         // an old project's upper-case name is found as it is on disk
                                         MainFileCase{{"PLC1.KAK"}, "PLC1.KAK"}));

TEST_F(ProjectModel, ChangingToTheProjectFolder) {
    // Only the folder is made, not Q.plc: changing to the folder does not need the project file to
    // exist.
    std::filesystem::create_directories(Path("Q"));
    KvProject& p = GetCurrentProject();
    EXPECT_TRUE(p.SetPrjFile("Q/Q.plc", true)); // relative to the current folder
    EXPECT_EQ(p.GetPrjFile(), Path("Q/Q.plc"));
    EXPECT_EQ(std::filesystem::current_path().string(), Path("Q"));
    // This folder was never created, so the change of folder fails and the result is false.
    EXPECT_FALSE(p.SetPrjFile(Path("missing/M.plc").c_str(), true));
    EXPECT_EQ(p.GetPrjFile(), Path("missing/M.plc")); // set all the same
}

TEST_F(ProjectModel, LongNamesAreCutTo259) {
    // Of 300 characters the last 41 are dropped, for project files and libraries alike.
    std::string longName(300, 'n');
    KvPrjObject file(longName.c_str(), false, false);
    KvLibObject lib(longName.c_str(), true);
    EXPECT_EQ(std::string(file.FName).size(), 259u);
    EXPECT_EQ(std::string(lib.FName).size(), 259u);
    KvPrjObject none(nullptr, false, false);
    EXPECT_STREQ(none.FName, "");
}

TEST_F(ProjectModel, FlagSettersChangeOneBit) {
    KvPrjObject f("x", true, true);
    // Both bits are set at the start, so clearing one must leave exactly the other; the second
    // half does the same from the opposite side.
    f.SetIncludeToLib(false);
    EXPECT_EQ(f.GetFlags(), KvPrjObject::flagMachineGenerated);
    f.SetMachineGenerated(false);
    f.SetIncludeToLib(true);
    EXPECT_EQ(f.GetFlags(), KvPrjObject::flagIncludeToLib);
    EXPECT_EQ(KvPrjObject().FFirstDecl, -1);
}

TEST_F(ProjectModel, OldFileListsMoveToTheOneRoot) {
    // The first include is the main file and is kept apart from the list. The fourth names it
    // again in lower case and is recognised all the same, so four lines give two entries.
    const char* text = "[files]\r\ninclude=\"C:\\OLD\\MAIN.380\",0\r\ninclude=\"C:\\OLD\\A.KAS\",3\r\n"
                       "include=\"B.KAS\"\r\ninclude=\"c:\\old\\main.380\",0\r\n[/files]\r\n";
    SectionFileTokenizer in;
    ASSERT_TRUE(in.OpenText(text, std::strlen(text)));
    KvProject old(8, 8);
    // The project file has to be set before reading: B.KAS has no folder and gets /OLD from here.
    // Drive letters go, and backslashes become slashes.
    old.SetPrjFile("D:\\OLD\\X.PLC", false);
    EXPECT_TRUE(old.Read(in));
    EXPECT_EQ(old.GetMainFile(), "/OLD/MAIN.380");
    ASSERT_EQ(old.GetCount(), 2); // the main file named again is not listed
    EXPECT_STREQ(old.FileAt(0), "/OLD/A.KAS");
    EXPECT_EQ(old[0].GetFlags(), 3u);
    EXPECT_STREQ(old.FileAt(1), "/OLD/B.KAS");
    EXPECT_EQ(old[1].GetFlags(), 0u); // a missing flag value gives 0
}

TEST_F(ProjectModel, TheFileListWrittenReadsBack) {
    KvProject& p = GetCurrentProject();
    p.SetPrjFile(Path("W/W.plc").c_str(), false);
    p.Insert(KvPrjObject("main.kak", false, false));
    p.Insert(KvPrjObject("sub/a.kas", true, true));
    p.Insert(KvPrjObject("", true, true));
    {
        // The stream lives only in this block, so it is closed before the tokenizer opens the same
        // file.
        KvOFStream out(Path("list.txt"));
        p.Write(out);
    }
    SectionFileTokenizer in(Path("list.txt"));
    KvProject copy(4, 4);
    copy.SetPrjFile(Path("W/W.plc").c_str(), false);
    ASSERT_TRUE(copy.Read(in));
    // Of three insertions the first comes back as the main file and the one with an empty name
    // does not come back at all, which leaves one.
    ASSERT_EQ(copy.GetCount(), 1);
    // Read back absolute, as the old-project reader keeps them; the first entry is the main file.
    EXPECT_EQ(copy.GetMainFile(), Path("W/main.kak"));
    EXPECT_STREQ(copy.FileAt(0), Path("W/sub/a.kas").c_str());
    EXPECT_EQ(copy[0].GetFlags(), 3u);
}

TEST_F(ProjectModel, LibrariesAreAbsoluteAndListedOnce) {
    KvLibraries& libs = GetCurrentLibraries();
    GetCurrentProject().SetPrjFile(Path("P/P.plc").c_str(), false);
    EXPECT_EQ(libs.Insert(KvLibObject("Std.klb", false)), 0);
    EXPECT_STREQ(libs.FileAt(0), (libDir_ + "/Std.klb").c_str());
    // The same path in other capitals with the same flag is a silent duplicate: the index of the
    // existing entry is returned and nothing is added.
    EXPECT_EQ(libs.Insert(KvLibObject((libDir_ + "/STD.KLB").c_str(), false)), 0);
    EXPECT_TRUE(layer_.Boxes().empty());
    // A duplicate with another flag is reported in a message box, yet the existing entry takes
    // over the new flag, as the IsLib check further down shows.
    EXPECT_EQ(libs.Insert(KvLibObject("std.klb", true)), 0);
    ASSERT_EQ(layer_.Boxes().size(), 1u);
    EXPECT_EQ(layer_.Boxes()[0].caption, "KvLibraries");
    EXPECT_EQ(layer_.Boxes()[0].text,
              "Newly included library '" + libDir_ + "/std.klb'\nalready included, but has different 'lib' flag.");
    EXPECT_EQ(libs.GetCount(), 1);
    EXPECT_TRUE(libs[0].IsLib());
    // A name with a folder is completed from the project folder. Inserted at 0, it pushes the
    // standard library to index 1.
    EXPECT_EQ(libs.Insert(0, KvLibObject("my/own.klb", false)), 0);
    EXPECT_STREQ(libs.FileAt(0), Path("P/my/own.klb").c_str());
    EXPECT_EQ(libs.IndexOfFile("MY/OWN.KLB"), 0);
    EXPECT_EQ(libs.IndexOfFile("Std.klb"), -1); // a bare name is looked for in the project folder
}

TEST_F(ProjectModel, LibraryPathsKeptInTheMainFile) {
    GetCurrentProject().SetPrjFile(Path("P/P.plc").c_str(), false);
    const KvLibraries& libs = GetCurrentLibraries();
    std::string upperLib = libDir_;
    for (char& c : upperLib)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The library folder is recognised in capitals too and is cut off completely, leaving the bare
    // name.
    EXPECT_EQ(libs.SetRelPath((upperLib + "/Std_V1_20200101.klb").c_str()), "Std_V1_20200101.klb");
    EXPECT_EQ(libs.SetRelPath(Path("P/LocalLib/X.klb").c_str()), "LocalLib/X.klb");
    EXPECT_EQ(libs.SetRelPath("X.klb"), "X.klb");
    EXPECT_EQ(libs.SetAbsPath("X.klb"), libDir_ + "/X.klb");
    // The folder part sends this name to the project folder, where the bare X.klb before it went
    // to the library folder. This reverses the two shortenings above.
    EXPECT_EQ(libs.SetAbsPath("LocalLib\\X.klb"), Path("P/LocalLib/X.klb"));
}

} // namespace
