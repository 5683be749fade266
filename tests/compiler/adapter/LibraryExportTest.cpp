// Libraries written from a translated library build and read back by the library reader.
#include "support/AdapterFixture.h"

#include "symbmngr/CKorvelFreeServicesFactory.h"
#include "compiler/CompileResults.h"
#include "compiler/KvCompiledFiles.h"
#include "compiler/KvPouNodeCollection.h"
#include "compiler/KvTarnLibrary.h"
#include "platform/vcl/HeadlessWindowLayer.h"

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

// Adds to the adapter fixture the registered services class and a window layer that records
// message boxes, so a test can check what the user would have been told. Tests that need code call
// BuildLibrary first and then export.
class LibraryExportTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        ASSERT_EQ(RegisterKorvelFreeServicesClass(&servicesCookie), S_OK);
    }
    void TearDown() override {
        // Undoes the registration before the base fixture is taken down, the reverse of the order
        // in SetUp.
        CoRevokeClassObject(servicesCookie);
        AdapterTest::TearDown();
    }
    // A failed ASSERT in here leaves only this helper: the failure is recorded, but the calling
    // test goes on.
    void BuildLibrary() {
        Write("demo.kas", "#PROGRAM DEMO, V1.0\n#INCLUDE \"prog.tst\", 'LIB'\n");
        Write("prog.tst", "VAR A : ARRAY [1..2, 0..1] OF INT PUBLIC\n"
                          "VAR K : INT\n"
                          "FUNCTION F1 : INT\n"
                          "END_FUNCTION\n"
                          "PROGRAM MAIN\n"
                          "    R2 := R1\n"
                          "\n"
                          "END_PROGRAM\n");
        project.files = {"demo.kas", "prog.tst"};
        // An index into project.files: 1 is prog.tst.
        project.libraryFiles = {1};
        // Has to be set before Compile, which then collects the library code that the export
        // reads.
        compiler->m_bBuildingLibrary = true;
        ASSERT_EQ(Compile(), 0);
    }
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> t;
        for (const platform::MessageBoxRecord& r : layer.Boxes())
            t.push_back(r.text);
        return t;
    }
    DWORD servicesCookie = 0;
    platform::HeadlessWindowLayer layer;
};

TEST_F(LibraryExportTest, ExportedLibraryIsReadBackByTheLibraryReader) {
    BuildLibrary();
    // Kept for comparison with the code part read back from the finished library.
    const std::string code = Read(compiler->GetLibraryCodePath());
    ASSERT_NE(code.find("#SRCLINE 4"), std::string::npos) << code;
    // two libraries used by the program, one listed by the project without its 'lib' flag
    KvCompiledFiles& files = *GetTheCompiledFiles();
    const int first = files.AddIfMissing("/lib/MOTORS.KLB");
    files.AddIfMissing("/lib/VALVES.KLB");
    // Files from this index on count as libraries. OWN_L0 lies in file 0, below it, and so brings
    // no library into the list.
    compiler->m_nFirstLibraryFile = first;
    // used units of the call tree, in tree order: one of the program, two from the second library,
    // one from the first; a unit of a library that is not used does not count
    KvPouNodeCollection& tree = *GetThePouCallTree();
    const struct {
        const char* name;
        int file;
        bool used;
    } nodes[] = {{"OWN_L0", 0, true},
                 {"UNUSED_L0", first + 2, false},
                 {"VALVE_L0", first + 1, true},
                 {"MOTOR_L0", first, true},
                 {"VALVE2_L0", first + 1, true}};
    // Takes the index first + 2, which the UNUSED_L0 entry above already names, so it must be
    // added before the loop sets the bodies.
    files.AddIfMissing("/lib/SPARE.KLB");
    for (const auto& n : nodes) {
        const int i = tree.AddPou(n.name);
        ASSERT_GE(i, 0);
        tree.At(i)->SetBody(n.file, 1);
        if (n.used)
            tree.MarkUsed(i);
    }
    // The false flag makes the library come out as suppressed, which puts its {LIB=...} line
    // behind // in the text.
    project.libraries = {{"/lib/MOTORS.KLB", false}};

    // the program calls the library's function
    const int caller = tree.AddPou("MAIN_L0"), callee = tree.AddPou("F1_L0");
    // This call becomes the {USES=MAIN:F1} record at the end of the text, with _L0 taken off both
    // names.
    ASSERT_TRUE(tree.AddCall(caller, callee, nullptr));

    const std::string target = Path("DEMO.klb");
    std::vector<XUsedLibrary> used;
    ASSERT_TRUE(compiler->ExportLibrary(target, used));
    EXPECT_TRUE(BoxTexts().empty());
    // Each library is listed once, in the order of its first used unit: VALVES has two units but
    // one entry, and it comes before MOTORS although its file index is higher.
    ASSERT_EQ(used.size(), 2u);
    EXPECT_EQ(used[0].path, "/lib/VALVES.KLB");
    EXPECT_FALSE(used[0].suppressed);
    EXPECT_EQ(used[1].path, "/lib/MOTORS.KLB");
    EXPECT_TRUE(used[1].suppressed);

    KvTarnLibrary lib(target.c_str());
    // The key checked below comes from the trailer, so it is read before the text and the code.
    ASSERT_TRUE(lib.ReadTrailer());
    EXPECT_EQ(lib.m_nKey, 0);
    bool ok = false;
    // The caller owns the returned array. A text can be returned with ok false, so both are
    // checked.
    std::unique_ptr<char[]> text(lib.ReadText(ok));
    ASSERT_TRUE(text);
    EXPECT_TRUE(ok);
    const std::string body = text.get();
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(body.rfind("(* Knihovna vyvojoveho systemu Korvel *)\r\n(* Jmeno souboru : " + target +
                             " *)\r\n"
                             "(* Knihovna : DEMO 1.2 *)\r\n(* Autor : Test firm *)\r\n",
                         0),
              0u)
        << body;
    EXPECT_NE(body.find("(* Verze prekladace tARN : 4.3.00 *)\r\n\r\n{LIB=\"/lib/VALVES.KLB\"}\r\n"
                        "// {LIB=\"/lib/MOTORS.KLB\"}\r\n\r\n"),
              std::string::npos)
        << body;
    // the IEC declarations of the library's source
    EXPECT_NE(body.find("ARRAY [1..2,0..1] OF INT"), std::string::npos) << body;
    EXPECT_NE(body.find(" K : INT;"), std::string::npos);
    EXPECT_TRUE(body.ends_with("\r\n\r\n{USES=MAIN:F1}\r\n")) << body;
    std::unique_ptr<char[]> part(lib.ReadCodePart(ok));
    ASSERT_TRUE(part);
    EXPECT_TRUE(ok);
    // The code part is taken by its length, not up to a terminator.
    EXPECT_EQ(std::string(part.get(), lib.GetCodeLength()), code);
    char line[255];
    EXPECT_EQ(lib.ReadCodeLine(part.get(), line, sizeof line), -1); // plain code is read as source text
}

TEST_F(LibraryExportTest, CryptedLibraryCodeReadsBackLineByLine) {
    BuildLibrary();
    // Must be set before the export, which then stores kLibraryKey in the trailer instead of 0.
    identification.crypted = true;
    const std::string target = Path("DEMO.klb");
    std::vector<XUsedLibrary> used;
    ASSERT_TRUE(compiler->ExportLibrary(target, used));
    KvTarnLibrary lib(target.c_str());
    ASSERT_TRUE(lib.ReadTrailer());
    EXPECT_EQ(lib.m_nKey, kLibraryKey);
    bool ok = false;
    std::unique_ptr<char[]> text(lib.ReadText(ok));
    EXPECT_TRUE(ok);
    std::unique_ptr<char[]> part(lib.ReadCodePart(ok));
    ASSERT_TRUE(part);
    EXPECT_TRUE(ok);
    // the code text never stands in the file in the clear
    EXPECT_EQ(Read(target).find("WR R2"), std::string::npos);

    // Brings the code file into the form the line reader returns: no CR, no leading blanks, and
    // the source marker in lower case.
    std::vector<std::string> expected;
    std::istringstream in(Read(compiler->GetLibraryCodePath()));
    for (std::string l; std::getline(in, l);) {
        while (!l.empty() && (l.back() == '\r'))
            l.pop_back();
        const size_t b = l.find_first_not_of(" \t");
        l = b == std::string::npos ? "" : l.substr(b);
        // "#SRCLINE " is nine characters long, so substr(9) keeps the line number.
        if (l.rfind("#SRCLINE ", 0) == 0)
            l = "#srcline " + l.substr(9);
        expected.push_back(l);
    }
    std::vector<std::string> read;
    char line[255];
    // Only a negative result ends the loop. Empty lines are collected too and must match the empty
    // ones in expected.
    for (int n; (n = lib.ReadCodeLine(part.get(), line, sizeof line)) >= 0;)
        read.push_back(line);
    EXPECT_FALSE(lib.IsCodeDamaged());
    EXPECT_EQ(read, expected);
}

TEST_F(LibraryExportTest, FailedExportLeavesTheExistingLibraryWhole) {
    BuildLibrary();
    const std::string target = Path("DEMO.klb");
    // Written after the build, so only the export could change it.
    Write("DEMO.klb", "the good old library");
    // a declaration range the symbol manager cannot read
    project.ranges[1] = {5000, 1};
    std::vector<XUsedLibrary> used;
    EXPECT_FALSE(compiler->ExportLibrary(target, used));
    EXPECT_EQ(Read(target), "the good old library");
    EXPECT_EQ(BoxTexts().size(), 1u);
    // A working file named after the target with a further suffix must not stay behind either.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_FALSE(e.path().filename().string().starts_with("DEMO.klb.")) << e.path();
}

TEST_F(LibraryExportTest, TargetThatCannotBeCreatedIsReported) {
    BuildLibrary();
    std::vector<XUsedLibrary> used;
    // The directory does not exist, and the export must not create it.
    EXPECT_FALSE(compiler->ExportLibrary(Path("missing/DEMO.klb"), used));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Cannot create library file."});
    EXPECT_FALSE(fs::exists(Path("missing")));
}

TEST_F(LibraryExportTest, ExportWithoutCodeWritesBodyAndTrailerOnly) {
    const std::string target = Path("EMPTY.klb");
    std::vector<XUsedLibrary> used;
    // Nothing was compiled, and that is no error: the library is written with an empty code part.
    ASSERT_TRUE(compiler->ExportLibrary(target, used));
    KvTarnLibrary lib(target.c_str());
    ASSERT_TRUE(lib.ReadTrailer());
    EXPECT_EQ(lib.m_nKey, 0);
    EXPECT_EQ(lib.m_nCodeSum, 0);
    EXPECT_EQ(lib.GetCodeLength(), 0u);
}

TEST_F(LibraryExportTest, EveryLibraryBuildCollectsItsCodeAnew) {
    BuildLibrary();
    const std::string first = Read(compiler->GetLibraryCodePath());
    // Two empty files would also compare equal and prove nothing.
    ASSERT_FALSE(first.empty());
    // Compiled again with nothing cleared in between. If the code were appended to the old file,
    // it would come out twice.
    ASSERT_EQ(Compile(), 0);
    EXPECT_EQ(Read(compiler->GetLibraryCodePath()), first);
}

TEST_F(LibraryExportTest, UnreadableCodeFileFailsTheExport) {
    BuildLibrary();
    const std::string code = compiler->GetLibraryCodePath();
    fs::remove(code);
    // A directory of that name passes a check for existence but cannot be read as a file, which
    // sets this case apart from a build without code.
    fs::create_directory(code); // there, but no file to read
    std::vector<XUsedLibrary> used;
    EXPECT_FALSE(compiler->ExportLibrary(Path("DEMO.klb"), used));
    EXPECT_FALSE(fs::exists(Path("DEMO.klb")));
    EXPECT_EQ(BoxTexts().size(), 1u);
}
