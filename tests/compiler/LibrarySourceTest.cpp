// The library source text of a library build: what of the 'LIB' files is echoed into
// "<SYSGEN>/<name>.lib", with the file and line markers, and the code a library may not hold.
#include "compiler/CompileResults.h"
#include "compiler/KvCompiledFiles.h"
#include "PouTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

// Fixture that compiles small sources with the library flag on and reads back the text written to
// Sysgen/main.lib. A test writes its include files first, then compiles, then compares.
class LibrarySourceTest : public CompiledProgramTest {
protected:
    void SetUp() override {
        CompiledProgramTest::SetUp();
        compiler->m_bBuildingLibrary = true;
    }
    // Binary mode keeps the line ends as given, so an expected CR LF comes from the compiler and
    // not from the input. The temporary stream closes at the end of the statement, before a
    // compile can read the file.
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
    // The name the compiled-files list holds for a file of the fixture.
    std::string CompiledName(const std::string& name) const {
        const KvCompiledFiles* files = GetTheCompiledFiles();
        for (int i = 0; files && i < files->GetCount(); ++i) {
            const std::string n = files->GetName(i);
            // Compares the end of the name only, so callers pass a leading slash: "/lib.kas" does
            // not match a file called "mylib.kas". The first match wins.
            if (n.size() >= name.size() && n.compare(n.size() - name.size(), name.size(), name) == 0)
                return n;
        }
        return "?";
    }
    std::string LibraryText() const { return ReadFile(dir + "/Sysgen/main.lib"); }
    std::string Messages() const {
        std::string s;
        for (const auto& m : compiler->messages)
            s += m.text + " at " + std::to_string(m.line) + "\n";
        return s;
    }
};

// TWICE is defined here, ahead of the include, because the library's unit calls it.
const char kMain[] = "#PROGRAM LIBPRJ\n"
                     "#MACRO TWICE(ARG)\n"
                     "  LD ARG\n"
                     "  ADD ARG\n"
                     "#ENDM\n"
                     "#INCLUDE \"lib.kas\", 'LIB'\n"
                     "P 0\n"
                     "  LD R1\n"
                     "E\n";

const char kLib[] = "#DEF PUBLIC LIMIT 10 ; the limit\n" // 1
                    "#REG BYTE COUNT,\n"
                    "  FLAG\n"
                    "#INCLUDE \"more.kas\"\n"
                    "#DEFPOU FB1 BYTE A, WORD B\n" // 5
                    "P 62\n"
                    "#POU FB1\n"
                    "FB1_L0:\n"
                    "  LD A\n"
                    "  TWICE(R2)\n" // 10
                    "  RET\n"
                    "#endpou\n"
                    "  LD R3\n"
                    "E\n";

} // namespace

TEST_F(LibrarySourceTest, LibFilesAreEchoedWithMarkersOutsideUnits) {
    Write("lib.kas", kLib);
    Write("more.kas", "#DEF MORE 1\n");
    ASSERT_EQ(Compile(kMain, 6), 0) << Messages();
    // Looked up after the compile, since the markers carry the names as the compiled-files list
    // holds them.
    const std::string lib = CompiledName("/lib.kas"), more = CompiledName("/more.kas");
    // A unit's lines follow its "#POU" alone; the macro call stays a call; the type declaration of
    // the unit and the main file's lines are not part of the text.
    const std::string expected = "#srcfile '" + lib +
                                 "'\r\n#srcline 1\r\n#DEF PUBLIC LIMIT 10\r\n"
                                 "#srcline 2\r\n#REG BYTE COUNT,\r\n    FLAG\r\n"
                                 "#srcfile '" +
                                 more +
                                 "'\r\n#srcline 1\r\n#DEF MORE 1\r\n"
                                 "P 62\r\n#srcfile '" +
                                 lib +
                                 "'\r\n#srcline 7\r\n#POU FB1\r\n"
                                 "FB1_L0:\r\n  LD A\r\n  TWICE(R2)\r\n  RET\r\n#ENDPOU\r\n"
                                 "  LD R3\r\nE\r\n";
    EXPECT_EQ(LibraryText(), expected);
}

TEST_F(LibrarySourceTest, TranslatedPositionsAreNotEchoedAndTheRepeatedPassKeepsTheText) {
    Write("lib.kas", "#DEF SHOWN 1\n#SRCFILE 'GEN.ST'\n#DEF HIDDEN 2\n#SRCFILE ''\n#DEF AFTER 3\n");
    ASSERT_EQ(Compile("#PROGRAM LIBPRJ\n#INCLUDE \"lib.kas\", 'LIB'\nP 0\n  LD R1\nE\n", 6), 0) << Messages();
    const std::string text = LibraryText();
    EXPECT_NE(text.find("#DEF SHOWN 1\r\n"), std::string::npos);
    EXPECT_EQ(text.find("HIDDEN"), std::string::npos);
    EXPECT_NE(text.find("#srcline 5\r\n#DEF AFTER 3\r\n"), std::string::npos) << text;

    // The same source compiled in the repeated pass has to give identical text, neither lost nor
    // appended a second time.
    compiler->SetState(Compiler380::stRepeatedPass);
    ASSERT_EQ(Compile("#PROGRAM LIBPRJ\n#INCLUDE \"lib.kas\", 'LIB'\nP 0\n  LD R1\nE\n", 6), 0) << Messages();
    EXPECT_EQ(LibraryText(), text);

    // An ordinary build writes no library text.
    compiler->m_bBuildingLibrary = false;
    // The file of the earlier builds has to go first, or the existence check below would find it.
    std::filesystem::remove(dir + "/Sysgen/main.lib");
    ASSERT_EQ(Compile("#PROGRAM LIBPRJ\n#INCLUDE \"lib.kas\", 'LIB'\nP 0\n  LD R1\nE\n", 6), 0) << Messages();
    EXPECT_FALSE(std::filesystem::exists(dir + "/Sysgen/main.lib"));
}

struct OutsideCase {
    const char* name;
    const char* lib;
    int line; // of the 2142
};

class CodeOutsideUnitTest : public LibrarySourceTest, public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(CodeOutsideUnitTest, Reports2142) {
    const OutsideCase c = GetParam();
    Write("lib.kas", c.lib);
    Compile("#PROGRAM LIBPRJ\n#INCLUDE \"lib.kas\", 'LIB'\nP 0\n  LD R1\nE\n", 6);
    // The position found in the ids is used as an index into the messages, so both lists have to
    // run in the same order.
    const std::vector<int> ids = compiler->MessageIds();
    const auto at = std::find(ids.begin(), ids.end(), 2142);
    ASSERT_NE(at, ids.end()) << Messages();
    EXPECT_EQ(compiler->messages[static_cast<size_t>(at - ids.begin())].line, c.line);
    // Messages before the 2142 are tolerated, but it has to be the last one.
    EXPECT_EQ(at + 1, ids.end()); // fatal: nothing is read after it
    EXPECT_EQ(LibraryText().find("LD R9"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Library, CodeOutsideUnitTest,
    ::testing::Values(OutsideCase{"Instruction", "#DEF K 1\n  LD R9\n", 2},
                      OutsideCase{"OtherProcess", "P 5\n  LD R9\nE\n", 1},
                      OutsideCase{"Label", "#DEF K 1\nHERE:\n  LD R9\n", 2},
                      OutsideCase{"AfterUnit",
                                  "#DEFPOU F BYTE A\nP 62\n#POU F\n  LD A\n#ENDPOU\nE\n  LD R9\n", 7}),
    [](const ::testing::TestParamInfo<OutsideCase>& info) { return std::string(info.param.name); });
