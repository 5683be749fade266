// Libraries in a compile: "#USELIB", the common library header of "#ENDLIBS", the code parts read
// after the main source of an IEC project, crypted sections kept out of the listing.
#include "compiler/CompileResults.h"
#include "support/CompilerTestHost.h"
#include "compiler/KvCompiledFiles.h"
#include "compiler/KvPouNodeCollection.h"
#include "compiler/KvTarnLibrary.h"
#include "LibraryFileWriter.h"
#include "compiler/ProgSpaceClass.h"
#include "TestFiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Runs whole compiles with libraries. SetUp writes two into the Lib folder: Base with plain code,
// and Top with masked code, which depends on Base. Compile writes the source as main.kas and
// leaves its results in the compiler, in Sysgen and in the global collections that the tests read
// afterwards.
class LibraryCompileTest : public CompilerTest {
protected:
    void SetUp() override {
        CompilerTest::SetUp();
        char tmpl[] = "/tmp/korvel-libc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr) << "no temporary folder";
        dir = tmpl;
        fs::create_directories(dir + "/Lib");
        // Base: plain code; Top: needs Base, crypted code.
        LibraryFileParts base;
        base.body = "; library Base\r\n#DEF BASECONST 3\r\n\r\n{USES=BASEFB: BASEF}\r\n";
        const std::string baseCode = "P 10\r\n  LD %R2\r\nE\r\n";
        base.code.assign(baseCode.begin(), baseCode.end());
        EXPECT_TRUE(WriteLibraryFile(dir + "/Lib/Base.klb", base));
        LibraryFileParts top;
        // TOPCONST is defined through BASECONST, so Top only compiles when the text of Base has
        // been read before it.
        top.body = "; library Top\r\n{LIB=\"Base\"}\r\n#DEF TOPCONST BASECONST\r\n";
        top.key = kLibraryKey;
        top.code = MaskedCodeBuilder(kLibraryKey).Text("P 11").Empty().Text("  LD %R3").Text("E").Bytes();
        EXPECT_TRUE(WriteLibraryFile(dir + "/Lib/Top.klb", top));
    }
    void TearDown() override {
        // Setting KORVEL_KEEP_FIXTURE keeps the folder, with sources, header and listing, for a
        // look after the run.
        if (!std::getenv("KORVEL_KEEP_FIXTURE"))
            fs::remove_all(dir);
        CompilerTest::TearDown();
    }
    int Compile(const std::string& source, int type, bool iec) {
        // The temporary stream is destroyed at the end of this statement, so the file is closed
        // before the compile. Binary mode keeps the line ends as given.
        std::ofstream(dir + "/main.kas", std::ios::binary) << source;
        compiler->messages.clear();
        compiler->m_CpmOptions.type = type;
        compiler->m_bIecProject = iec;
        compiler->m_nOptions |= Compiler380::optListing;
        // $(LIB) names the folder where a bare quoted library name is looked for, and the relative
        // Sysgen ends up beside main.kas.
        compiler->SetPathMacros(
            ("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen;$(LIB)=" + dir + "/Lib")
                .c_str());
        compiler->SetIncludeDirs(dir.c_str());
        compiler->mainFile = dir + "/main.kas";
        return compiler->CompileProgram(nullptr, 0, nullptr);
    }
    // File names without folders, in the order of the collection; the list is empty when there is
    // no collection.
    std::vector<std::string> CompiledFileNames() const {
        std::vector<std::string> names;
        const KvCompiledFiles* files = GetTheCompiledFiles();
        for (int i = 0; files && i < files->GetCount(); ++i)
            names.push_back(fs::path(files->GetName(i)).filename().string());
        return names;
    }
    std::string dir;
};

TEST_F(LibraryCompileTest, LibrariesAreReadAfterTheMainSourceInDependencyOrder) {
    const std::string source = "#PROGRAM USER\n#USELIB \"Top\"\n#ENDLIBS\nP 0\n  LD %R1\n  WR %RW20\nE\n"
                               "P 1\n  LD TOPCONST\nE\n";
    const int errors = Compile(source, 6, true);
    for (const auto& m : compiler->messages) {
        ADD_FAILURE() << m.text << " at " << m.file << ":" << m.line;
    }
    ASSERT_EQ(errors, 0);
    // The source names Top alone; Base comes in through the {LIB=} line of Top.
    ASSERT_EQ(compiler->GetLibraries().GetCount(), 2);
    EXPECT_FALSE(compiler->m_ProcessCode[10].empty());
    EXPECT_FALSE(compiler->m_ProcessCode[11].empty());
    const std::vector<std::string> files = CompiledFileNames();
    // For a name that is not found this gives files.size(), so Base.klb has to be asserted as
    // present before positions are compared.
    const auto at = [&](const std::string& name) {
        return std::find(files.begin(), files.end(), name) - files.begin();
    };
    ASSERT_LT(at("Base.klb"), static_cast<long>(files.size()));
    EXPECT_LT(at("main.kas"), at("main.klh"));
    EXPECT_LT(at("main.klh"), at("Base.klb"));
    EXPECT_LT(at("Base.klb"), at("Top.klb"));
    EXPECT_EQ(compiler->m_nFirstLibraryFile, at("Base.klb"));

    // The common header holds both texts without their dependency and used-function lines.
    const std::string klh = ReadFile(dir + "/Sysgen/main.klh");
    EXPECT_NE(klh.find("#DEF BASECONST 3"), std::string::npos);
    EXPECT_EQ(klh.find("{LIB="), std::string::npos);
    EXPECT_EQ(klh.find("{USES="), std::string::npos);

    // A crypted library's code does not reach the listing; a plain one's does.
    const std::string listing = ReadFile(dir + "/Sysgen/main.lst");
    EXPECT_NE(listing.find(";* Library: " + dir + "/Lib/Top.klb is crypted, listing will not be performed."),
              std::string::npos);
    EXPECT_NE(listing.find("! P 10"), std::string::npos);
    EXPECT_EQ(listing.find("P   11"), std::string::npos);
    EXPECT_EQ(listing.find("%R3"), std::string::npos);
}

TEST_F(LibraryCompileTest, UseLibMessagesAndGates) {
    // A missing library and an unquoted name are reported at their lines.
    Compile("#PROGRAM USER\n#USELIB \"Absent\"\nP 0\n  LD R1\nE\n", 6, true);
    ASSERT_FALSE(compiler->messages.empty());
    EXPECT_EQ(compiler->MessageIds()[0], 2217);
    EXPECT_EQ(compiler->messages[0].line, 2);
    Compile("#PROGRAM USER\n#USELIB Top\nP 0\n  LD R1\nE\n", 6, true);
    ASSERT_FALSE(compiler->messages.empty());
    EXPECT_EQ(compiler->MessageIds()[0], 2083);

    // Small central units take no libraries; "#ENDLIBS" has no effect there.
    EXPECT_EQ(Compile("#PROGRAM USER\n#USELIB \"Top\"\n#ENDLIBS\nP 0\n  LD R1\nE\n", 0, false), 0);
    EXPECT_EQ(compiler->GetLibraries().GetCount(), 0);
    EXPECT_FALSE(fs::exists(dir + "/Sysgen/main.klh"));
}

TEST_F(LibraryCompileTest, DamagedCryptedCodeIsReported) {
    LibraryFileParts top;
    top.body = "; library Cut\r\n";
    top.key = kLibraryKey;
    // The record code announces 400 characters and none follow, so the reader stops there and the
    // compile reports 2075.
    top.code = MaskedCodeBuilder(kLibraryKey).Text("P 12").RawCode(400).Bytes();
    ASSERT_TRUE(WriteLibraryFile(dir + "/Lib/Cut.klb", top));
    EXPECT_GT(Compile("#PROGRAM USER\n#USELIB \"Cut\"\nP 0\n  LD R1\nE\n", 6, true), 0);
    // Searched for in the whole list, as the cut process may lead to further messages.
    const std::vector<int> ids = compiler->MessageIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), 2075), ids.end());
}

// A file included from a crypted section reads as empty; the section goes on after it.
TEST_F(LibraryCompileTest, IncludeInACryptedSectionKeepsTheSection) {
    std::ofstream(dir + "/other.kas") << "  LD %R7\n";
    const std::string source = "#PROGRAM USER\n#USELIB \"Inc\"\nP 0\n  LD %R1\nE\n";
    std::vector<std::vector<std::uint8_t>> code;
    // Compiles the same library without and with the include line. If other.kas were read, its LD
    // %R7 would change the code of process 12; if the section ended at the include, LD %R3 would
    // be lost.
    for (bool include : {false, true}) {
        LibraryFileParts lib;
        lib.body = "; library Inc\r\n";
        lib.key = kLibraryKey;
        MaskedCodeBuilder b(kLibraryKey);
        b.Text("P 12");
        if (include)
            b.Text("#INCLUDE \"" + dir + "/other.kas\"");
        lib.code = b.Text("LD %R3").Text("E").Bytes();
        ASSERT_TRUE(WriteLibraryFile(dir + "/Lib/Inc.klb", lib));
        EXPECT_EQ(Compile(source, 6, true), 0);
        code.push_back(compiler->m_ProcessCode[12]);
    }
    // Keeps the comparison from passing on two empty results.
    EXPECT_FALSE(code[0].empty());
    EXPECT_EQ(code[0], code[1]);
}

// When the common library header has been read, the used-function lines of the libraries join the
// call tree of the compile.
TEST_F(LibraryCompileTest, CommonHeaderLinksTheLibraryCalls) {
    LibraryFileParts lib;
    lib.body = "; library Units\r\n#DEFPOU LIBFB BYTE A\r\n#DEFPOU LIBF BYTE B\r\n\r\n{USES=LIBFB: LIBF}\r\n";
    // No instruction of LIBFB calls LIBF; the call exists only in the {USES=} line, so an edge
    // between them in the tree has to come from there.
    const std::string code = "P 13\r\n#POU LIBFB\r\nLIBFB_L0:\r\n  LD %R1\r\n  RET\r\n#ENDPOU\r\n"
                             "#POU LIBF\r\nLIBF_L0:\r\n  RET\r\n#ENDPOU\r\nE\r\n";
    lib.code.assign(code.begin(), code.end());
    ASSERT_TRUE(WriteLibraryFile(dir + "/Lib/Units.klb", lib));
    const int errors =
        Compile("#PROGRAM USER\n#USELIB \"Units\"\n#ENDLIBS\nP 0\n  CAL LIBFB_L0\nE\n", 6, true);
    for (const auto& m : compiler->messages) {
        ADD_FAILURE() << m.text << " at " << m.file << ":" << m.line;
    }
    ASSERT_EQ(errors, 0);
    KvPouNodeCollection& tree = *GetThePouCallTree();
    // The labels of the units carry _L0; the second argument lets the plain names be used for the
    // search.
    const int fb = tree.IndexOfPou("LIBFB", true), f = tree.IndexOfPou("LIBF", true);
    ASSERT_GE(fb, 0);
    ASSERT_GE(f, 0);
    ASSERT_GE(tree.At(fb)->GetCount(), 1);
    EXPECT_EQ(tree.At(fb)->CallAt(0).calledIndex, f);
    EXPECT_TRUE(tree.At(f)->m_bUsed); // reached through the declared call
}

// The used-function lines of the libraries become calls in the POU call tree.
TEST(LibraryPouLink, UsedFunctionsJoinTheCallTree) {
    char tmpl[] = "/tmp/korvel-libt-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    LibraryFileParts lib;
    lib.body = MakeLibraryBody({}, "", {"FB1: F1, F2", "FB2: F1 F2"});
    ASSERT_TRUE(WriteLibraryFile(dir + "/L.klb", lib));
    KvTarnLibraryCollection libs;
    ASSERT_EQ(libs.AddLibrary(("\"" + dir + "/L.klb\"").c_str(), -1), 0);
    KvPouNodeCollection tree;
    // The nodes have to exist before the lists are linked, since a name without a node gives
    // message 2220.
    const int fb1 = tree.AddPou("FB1_L0"), f1 = tree.AddPou("F1_L0"), f2 = tree.AddPou("F2_L0");
    const int fb2 = tree.AddPou("FB2_L0");
    EXPECT_EQ(libs.LinkUsedFunctions("FB1_L0", tree), 0);
    EXPECT_EQ(libs.LinkUsedFunctions("FB2_L0", tree), 0);
    ASSERT_EQ(tree.At(fb1)->GetCount(), 2);
    EXPECT_EQ(tree.At(fb1)->CallAt(0).calledIndex, f1);
    EXPECT_EQ(tree.At(fb1)->CallAt(1).calledIndex, f2);
    // A declared call belongs to no instance, so its instance name is empty.
    EXPECT_STREQ(tree.At(fb1)->GetCallInstanceName(0), "");
    ASSERT_EQ(tree.At(fb2)->GetCount(), 1); // the list ends at a name not followed by a comma
    EXPECT_EQ(tree.At(fb2)->CallAt(0).calledIndex, f1);
    EXPECT_EQ(libs.LinkUsedFunctions("NONE_L0", tree), 2220);
    fs::remove_all(dir);
}

namespace {

// A clock that stands still: the image is compared byte for byte with a stored one, so the build
// time must be the same on each run. tm_mon counts from 0 and tm_year from 1900.
std::tm ProjectClock() {
    std::tm t{};
    t.tm_mday = 14;
    t.tm_mon = 5;    // June
    t.tm_year = 125; // 2025
    t.tm_hour = 16;
    t.tm_min = 45;
    t.tm_sec = 30;
    return t;
}

// A masked code part made line by line with the test writer: empty lines and "#srcline n" markers
// as their own records.
std::vector<std::uint8_t> MaskLines(const std::string& code) {
    MaskedCodeBuilder b(kLibraryKey);
    std::istringstream in(code);
    for (std::string line; std::getline(in, line);) {
        // getline cuts only the line feed, so the carriage return of a CR LF file is removed here.
        // Blanks at the start go next, which turns a line of blanks into an empty one.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        line = first == std::string::npos ? "" : line.substr(first);
        // The prefix with its blank has nine characters, so "#srcline 42" becomes Marker(42);
        // std::stoul throws when no number follows.
        if (line.empty())
            b.Empty();
        else if (line.rfind("#srcline ", 0) == 0)
            b.Marker(static_cast<std::uint32_t>(std::stoul(line.substr(9))));
        else
            b.Text(line);
    }
    return b.Bytes();
}

} // namespace

// The project in tests/data/compiler/project compiles to the image stored beside it, byte for byte
// (KORVEL_WRITE_EXPECTED_IMAGE=1 writes it anew).
TEST_F(LibraryCompileTest, WholeProjectBuildsTheExpectedImage) {
    const std::string src = DataDir("project");
    // Works on a copy, so the compile writes its output into the temporary folder and leaves the
    // stored project alone.
    fs::copy(src, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Pumps becomes a plain library and Valves a masked one, so both ways of reading code take
    // part in the image.
    for (const char* name : {"Pumps", "Valves"}) {
        LibraryFileParts parts;
        parts.body = ReadFile(dir + "/" + name + ".body");
        const std::string code = ReadFile(dir + "/" + name + ".code");
        if (std::string(name) == "Valves") {
            parts.key = kLibraryKey;
            parts.code = MaskLines(code);
        } else {
            parts.code.assign(code.begin(), code.end());
        }
        ASSERT_TRUE(WriteLibraryFile(dir + "/Lib/" + name + ".klb", parts));
    }
    compiler->m_pBuildClock = ProjectClock;
    compiler->m_nOptions &= ~Compiler380::optListing;
    std::ifstream main(dir + "/main.kas", std::ios::binary);
    std::stringstream source;
    // main.kas is read in full first, because Compile writes the text back to the same path.
    source << main.rdbuf();
    const int errors = Compile(source.str(), 6, true);
    // "WR %R5" writes into BUF (R2 to R5): the one message is the collision warning.
    for (const auto& m : compiler->messages) {
        if (m.text.rfind("Wabsolute operand collides", 0) != 0 || m.line != 17)
            ADD_FAILURE() << m.text << " at " << m.file << ":" << m.line;
    }
    EXPECT_EQ(compiler->messages.size(), 1u);
    ASSERT_EQ(errors, 0);
    const std::uint32_t n = GetTheProgSpace()->GetLength();
    ASSERT_GT(n, 0u);
    const std::uint8_t* image = ProgSpaceClass::GetProgSpace()->image;
    const std::vector<std::uint8_t> got(image, image + n);
    const std::string expectedPath = src + "/expected.img";
    // When the variable is set the file is replaced before it is read, so the comparison then runs
    // against the image just built.
    if (std::getenv("KORVEL_WRITE_EXPECTED_IMAGE")) {
        ASSERT_TRUE(WriteBytes(expectedPath, got));
    }
    const std::string expected = ReadFile(expectedPath);
    // Has to stop the test on a difference, since std::equal takes its length from got and would
    // read past the end of a shorter file.
    ASSERT_EQ(expected.size(), got.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), reinterpret_cast<const std::uint8_t*>(expected.data())));
    // Both libraries' processes are in the image.
    EXPECT_FALSE(compiler->m_ProcessCode[20].empty());
    EXPECT_FALSE(compiler->m_ProcessCode[21].empty());
}
