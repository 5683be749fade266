/*
 * Checks how the compiler reads the #PROGRAM line of a source file, fills the identification block
 * and then takes in the system file before returning to the main source. Parse writes a source
 * into a temporary directory, points the include path at a chosen resource directory and returns
 * the result of ParseProgramHeader. The tests then look at the block, the lookup table, the
 * messages and the next source line.
 */
#include "compiler/CompileResults.h"
#include "support/CompilerTestHost.h"
#include "compiler/lookup/KvLookupTable.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct HeaderCase {
    const char* source;
    int result;
    const char* name;    // identification bytes 0-16
    const char* version; // bytes 17-19
};

// Names are raised to upper case and cut to 16 characters; a leading V is dropped from the
// version, which is cut to three, so V12345 becomes 123. Text after the name without a comma gives
// 2058 but keeps the name. Blank and comment lines may come first, while any other line before the
// header gives 2065.
const HeaderCase kCases[] = {
    {"#PROGRAM MOTOR\n", 0, "MOTOR", ""},
    {"; comment\n\n   \n#program pump1, V1.2\n", 0, "PUMP1", "1.2"},
    {"#PROGRAM PUMP, 1.2\n", 0, "PUMP", "1.2"},
    {"#PROGRAM PUMP, V12345\n", 0, "PUMP", "123"},
    {"#PROGRAM ABCDEFGHIJKLMNOPQRST\n", 0, "ABCDEFGHIJKLMNOP", ""},
    {"#PROGRAM PUMP X\n", 2058, "PUMP", ""},
    {"LD 1\n#PROGRAM PUMP\n", 2065, "", ""},
    {"#PROGRAMPUMP\n", 2065, "", ""},
    {"; only a comment\n", 2065, "", ""},
};

} // namespace

class ProgramHeaderTest : public CompilerTest {
protected:
    void SetUp() override
    {
        CompilerTest::SetUp();
        char tmpl[] = "/tmp/korvel-header-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        CompilerTest::TearDown();
    }
    int Parse(const std::string& source, const std::string& korvelDir)
    {
        std::ofstream(dir + "/main.kas", std::ios::binary) << source;
        // Macros and include directories are set before the header is parsed, because parsing it
        // already looks for the system file.
        compiler->SetPathMacros(("$(KORVEL)=" + korvelDir).c_str());
        compiler->SetIncludeDirs("$(KORVEL);$(KORVEL)Usi");
        if (!compiler->OpenMainSource((dir + "/main.kas").c_str()))
            return -1;
        char line[256];
        int rc = compiler->ParseProgramHeader(line, 255);
        // On success the line buffer must come back empty. For other results the line is compared
        // with itself, so its content is left open.
        EXPECT_STREQ(line, rc == 0 ? "" : line);
        return rc;
    }
    std::string dir;
};

TEST_F(ProgramHeaderTest, HeaderLines)
{
    for (const HeaderCase& c : kCases) {
        // All cases share one test body, so the fixture is closed and reopened by hand to give
        // each a fresh start. The first TearDown matches the framework's SetUp, and the
        // framework's TearDown matches the last SetUp.
        TearDown();
        SetUp();
        EXPECT_EQ(Parse(c.source, KORVEL_RESOURCES_DIR), c.result) << c.source;
        std::string name(reinterpret_cast<const char*>(compiler->m_IdBlock.data()));
        EXPECT_EQ(name.substr(0, 17), c.name) << c.source;
        // A version of three characters leaves no room for a terminating zero, so exactly three
        // bytes are taken and then cut at the first zero, if there is one.
        std::string version(reinterpret_cast<const char*>(compiler->m_IdBlock.data()) + 17, 3);
        EXPECT_EQ(std::string(version.c_str()), c.version) << c.source;
    }
}

TEST_F(ProgramHeaderTest, PredefinedNamesAndTheSystemFileCompileCleanly)
{
    // Both flags must be set before Parse, since the predefined names are entered during header
    // parsing.
    compiler->m_bIecProject = true;
    compiler->m_bBuildingLibrary = true;
    ASSERT_EQ(Parse("#PROGRAM DEMO\nLD 1\n", KORVEL_RESOURCES_DIR), 0);
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(compiler->messages.empty()) << compiler->messages.front().text << " at line "
                                            << compiler->messages.front().line;
    KvLookupTable* t = GetTheLookupTable();
    ASSERT_NE(t->FindName("_PROGNAME_", KvLookupTable::kGlobal, false), nullptr);
    EXPECT_STREQ(t->FindName("_PROGNAME_", KvLookupTable::kGlobal, false)->GetDefinition(), "_DEMO");
    EXPECT_NE(t->FindName("_IECCONTEXT_", KvLookupTable::kGlobal, false), nullptr);
    EXPECT_NE(t->FindName("_BUILDING_LIBRARY_", KvLookupTable::kGlobal, false), nullptr);
    // The unit definitions of the system file are symbols of every compile.
    ASSERT_NE(t->FindName("DI", KvLookupTable::kGlobal, false), nullptr);
    EXPECT_NE(t->FindName("X_ON", KvLookupTable::kGlobal, false), nullptr);
    // Reading goes on in the main file after the prelude.
    char line[256];
    ASSERT_EQ(compiler->ReadNextLine(line, 255), 0);
    EXPECT_STREQ(line, "LD 1");
    EXPECT_EQ(compiler->m_nCurFile, 0);
    EXPECT_EQ(compiler->m_nCurLine, 2);
}

TEST_F(ProgramHeaderTest, AssemblerProjectGetsNoIecNames)
{
    ASSERT_EQ(Parse("#PROGRAM DEMO\n", KORVEL_RESOURCES_DIR), 0);
    EXPECT_EQ(GetTheLookupTable()->FindName("_IECCONTEXT_", KvLookupTable::kGlobal, false), nullptr);
}

TEST_F(ProgramHeaderTest, MissingSystemFileGives2001)
{
    EXPECT_EQ(Parse("#PROGRAM DEMO\nLD 1\n", dir + "/nowhere"), 2001);
    EXPECT_TRUE(compiler->messages.empty());
    char line[256];
    // The failure is reported through the result alone, without a message, and reading can still
    // continue after the header line.
    ASSERT_EQ(compiler->ReadNextLine(line, 255), 0); // the main file is restored
    EXPECT_STREQ(line, "LD 1");
}
