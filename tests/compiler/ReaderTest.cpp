/*
 * Drives the source reader with .kas files, from a data folder or written into a temporary
 * directory, and compares the delivered lines and messages with what is expected. Each expected
 * result is a list joined into one string, where source lines carry the index and line number of
 * their file and messages appear in the order they were raised. Further tests call the line
 * normalizer and the file operand parser directly, without a file.
 */
#include "compiler/CompileResults.h"
#include "support/CompilerTestHost.h"
#include "compiler/KvCompiledFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Blank lines are dropped, so expected.txt may use them as spacing. A file that cannot be opened
// gives an empty list, which matches only a reader that delivered nothing.
std::vector<std::string> ReadExpected(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            lines.push_back(l);
    return lines;
}

std::string Join(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& l : v)
        s += l + "\n";
    return s;
}

class TempDir {
public:
    TempDir()
    {
        // mkdtemp overwrites the X's in place, so the template has to be a writable array and not
        // a string literal.
        char tmpl[] = "/tmp/korvel-reader-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    void Write(const std::string& name, const std::string& text) const
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the reader opens the file. Binary mode keeps the line ends as given.
        std::ofstream(path + "/" + name, std::ios::binary) << text;
    }
    std::string path;
};

} // namespace

// Each folder holds main.kas and expected.txt: the delivered lines as "<file>:<line> <text>"
// and the reported messages as "M <id>", in order.
class ReaderFixtureTest : public CompilerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReaderFixtureTest, DeliversTheExpectedLines)
{
    std::string dir = DataDir(std::string("reader/") + GetParam());
    compiler->SetIncludeDirs(dir.c_str());
    std::vector<std::string> got = ReadAll(dir + "/main.kas");
    EXPECT_EQ(Join(got), Join(ReadExpected(dir + "/expected.txt")));
}

INSTANTIATE_TEST_SUITE_P(Reader, ReaderFixtureTest,
                         ::testing::Values("conditionals", "includes", "macros", "lineends"));

// f17 exists on disk, so the refusal comes from the depth and not from a missing file. f0 to f16
// each deliver their first line, then the include in f16 gives 2062, and the refused file is not
// counted among the 17 compiled ones.
TEST_F(CompilerTest, IncludeStackDepth)
{
    TempDir d;
    // Sixteen levels fill the stack; the include of the seventeenth file is refused.
    for (int i = 0; i <= 17; ++i)
        d.Write("f" + std::to_string(i) + ".kas",
                "LD " + std::to_string(i) + "\n#include \"f" + std::to_string(i + 1) + ".kas\"\n");
    compiler->SetIncludeDirs(d.path.c_str());
    std::vector<std::string> got = ReadAll(d.path + "/f0.kas");
    std::vector<std::string> want;
    for (int i = 0; i <= 16; ++i)
        want.push_back(std::to_string(i) + ":1 LD " + std::to_string(i));
    want.push_back("M 2062");
    EXPECT_EQ(Join(got), Join(want));
    EXPECT_EQ(GetTheCompiledFiles()->GetCount(), 17);
}

TEST_F(CompilerTest, FifteenIfLevels)
{
    TempDir d;
    std::string text;
    for (int i = 0; i < 16; ++i)
        text += "#if 1\n";
    text += "LD 1\n";
    for (int i = 0; i < 15; ++i)
        text += "#endif\n";
    d.Write("main.kas", text);
    std::vector<std::string> got = ReadAll(d.path + "/main.kas");
    EXPECT_EQ(Join(got), "M 2120\n0:17 LD 1\n");
    EXPECT_EQ(compiler->m_nIfDepth, 0);
}

TEST_F(CompilerTest, MissingFileAndEndOfSource)
{
    std::vector<std::string> got = ReadAll("/nonexistent/x.kas");
    EXPECT_EQ(Join(got), "M 2034\n");
    char line[256];
    compiler->ClearState(Compiler380::stCompiling);
    EXPECT_EQ(compiler->ReadNextLine(line, 255), 2019);
}

// Text is upper-cased except inside single quotes, and only single quotes hide a semicolon: the
// double-quoted x;y is split at it. Trailing blanks and the 0x1A byte go, leading blanks stay
// unless the line is blank.
TEST_F(CompilerTest, NormalizeSourceLine)
{
    struct Case {
        const char* in;
        const char* line;
        const char* comment;
    } cases[] = {
        {"  ld r1 ; it's here", "  LD R1", "it's here"},
        {"ld 'a;b' ; c", "LD 'a;b'", "c"},
        {"mov \"x;y\"", "MOV \"X", "y\""},
        {"nop\t \x1A", "NOP", ""},
        {"   ", "", ""},
    };
    for (const Case& c : cases) {
        char line[256], comment[255] = {};
        std::strcpy(line, c.in);
        Compiler380::NormalizeSourceLine(line, comment);
        EXPECT_STREQ(line, c.line) << c.in;
        EXPECT_STREQ(comment, c.comment) << c.in;
    }
}

// The options match in either case and an unknown one is ignored. An unclosed quote yields an
// empty name, and a 16-byte buffer keeps 15 characters plus the terminator.
TEST_F(CompilerTest, ParseFileOperand)
{
    char name[16];
    bool autoFlag = false, libFlag = false;
    Compiler380::ParseFileOperand(" \"A B.KAS\", 'lib', 'Auto', 'X'", name, sizeof name, &autoFlag, &libFlag);
    EXPECT_STREQ(name, "A B.KAS");
    EXPECT_TRUE(libFlag);
    EXPECT_TRUE(autoFlag);
    Compiler380::ParseFileOperand("PLAIN.KAS ; c", name, sizeof name, nullptr, nullptr);
    EXPECT_STREQ(name, "PLAIN.KAS");
    Compiler380::ParseFileOperand("\"OPEN", name, sizeof name, nullptr, nullptr);
    EXPECT_STREQ(name, "");
    Compiler380::ParseFileOperand("VERYLONGNAME_ABCDEFGH.KAS", name, sizeof name, nullptr, nullptr);
    EXPECT_STREQ(name, "VERYLONGNAME_AB");
}

// The first line has 303 characters; 254 fit beside the terminator. The read still returns 0, and
// the remainder is discarded, so the next read starts at LD 2.
TEST_F(CompilerTest, LongLinesAreCut)
{
    TempDir d;
    d.Write("main.kas", "LD " + std::string(300, '1') + "\nLD 2\n");
    compiler->OpenMainSource((d.path + "/main.kas").c_str());
    char line[256];
    ASSERT_EQ(compiler->ReadNextLine(line, 255), 0);
    EXPECT_EQ(std::strlen(line), 254u);
    EXPECT_EQ(compiler->MessageIds(), std::vector<int>{2011}) << "the cut is told";
    ASSERT_EQ(compiler->ReadNextLine(line, 255), 0);
    EXPECT_STREQ(line, "LD 2");
}
