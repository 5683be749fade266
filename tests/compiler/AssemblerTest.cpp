/*
 * Checks the assembler at two levels. Single instructions go straight through AssembleInstruction,
 * and whole programs go through CompileProgram, which leaves its result in the compiler's
 * messages, the process code and the files under Sysgen. The folder-based tests compile in a
 * temporary copy and compare those results with expected text kept beside the source. The last
 * test compiles the same program in two spellings and needs identical code from both. Compiler
 * type, path macros, include folders and main file are set before each CompileProgram call.
 */
#include "compiler/CompileResults.h"
#include "support/CompilerTestHost.h"
#include "support/HexBytes.h"
#include "compiler/KvCompiledFiles.h"
#include "TestFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Strips spaces at both ends but carriage returns only at the end, so files with CRLF line ends
// read the same as LF ones. Tabs stay. A string of spaces is already empty after the loop, and
// find_first_not_of then gives npos.
std::string Trim(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r'))
        s.pop_back();
    size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b);
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: an empty match is found at each
// position and the loop would not end.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

} // namespace

// Each case of encoding/cases.txt: "type | text | bytes" or "type | text | E id".
TEST_F(CompilerTest, OneLineAssemblerEncodings)
{
    std::ifstream in(DataDir("encoding") + "/cases.txt");
    int cases = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::stringstream ss(line);
        std::string type, text, want;
        std::getline(ss, type, '|');
        std::getline(ss, text, '|');
        // Read without a delimiter, so the expected part runs to the end of the line.
        std::getline(ss, want);
        text = Trim(text);
        want = Trim(want);
        compiler->m_nCompiledCpmType = std::stoi(Trim(type));
        // AssembleInstruction may rewrite its text in place, so it gets a writable copy and the
        // size of the buffer.
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
        std::uint8_t code[10] = {};
        char letter = 0;
        bool unchanged = false;
        int rc = compiler->AssembleInstruction(buffer, sizeof buffer, code, &letter, &unchanged);
        // Both outcomes become one string for a single comparison: a nonzero return code 12 gives
        // "E 12", otherwise the first m_nCodeLength bytes are written as hex.
        std::string got = rc ? "E " + std::to_string(rc) : ToHex(code, static_cast<std::size_t>(compiler->m_nCodeLength));
        EXPECT_EQ(got, want) << line;
        ++cases;
    }
    // A case file that cannot be opened yields no lines, and the loop would then pass without
    // checking anything.
    EXPECT_GT(cases, 20);
    // A refused instruction is reported through the return code alone and leaves no message
    // behind.
    EXPECT_TRUE(compiler->messages.empty());
}

// Covers the outputs besides the code: the text is normalised in the caller's buffer, the flag
// tells whether that altered it, and the letter names a LONG or DOUBLE operand, or is 0 without
// such a word.
TEST_F(CompilerTest, OneLineAssemblerUnchangedFlagAndTypeLetter)
{
    struct Case {
        const char* text;
        bool unchanged;
        char letter;
        const char* after;
    } cases[] = {
        {"LD R10.3", true, 0, "LD R10.3"},
        {"ld r10.3", false, 0, "LD R10.3"},
        {"LD LONG R10", true, 'L', "LD LONG R10"},
        {"LD DOUBLE R10", true, 'D', "LD DOUBLE R10"},
    };
    compiler->m_nCompiledCpmType = 6;
    for (const Case& c : cases) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s", c.text);
        std::uint8_t code[10];
        // Both outputs start with a value the case does not expect, so a call that fails to write
        // them is caught.
        char letter = 1;
        bool unchanged = !c.unchanged;
        compiler->AssembleInstruction(buffer, sizeof buffer, code, &letter, &unchanged);
        EXPECT_EQ(unchanged, c.unchanged) << c.text;
        EXPECT_EQ(letter, c.letter) << c.text;
        EXPECT_STREQ(buffer, c.after) << c.text;
    }
    // The one-line assembler leaves the project's central-unit type alone.
    EXPECT_EQ(compiler->m_CpmOptions.type, 6);
}

// A program folder holds main.kas (and what it includes), settings.txt ("type n", "options n"),
// and the expected results: messages.txt ("<id> <line>" per message), code.txt ("P<n>: bytes" per
// process with code), and listing.lst / public.pub when the options ask for them. "<DIR>" stands
// for the folder the program is compiled in.
class ProgramFixtureTest : public CompilerTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        CompilerTest::SetUp();
        char tmpl[] = "/tmp/korvel-asm-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr) << "no temporary folder";
        dir = tmpl;
    }
    void TearDown() override
    {
        // Setting the variable to any value, even an empty one, keeps the folder for inspection.
        if (!std::getenv("KORVEL_KEEP_FIXTURE")) fs::remove_all(dir);
        CompilerTest::TearDown();
    }
    std::string dir;
};

TEST_P(ProgramFixtureTest, CompilesAsExpected)
{
    const std::string src = DataDir(std::string("program/") + GetParam());
    // Compiling in a copy keeps generated files out of the test data, and the expected files come
    // along with the source.
    fs::copy(src, dir, fs::copy_options::recursive);
    std::ifstream settings(dir + "/settings.txt");
    compiler->m_CpmOptions.type = 0;
    for (std::string key; settings >> key;) {
        long v = 0;
        // Values are hexadecimal, so "options 91" sets 0x91. The stream is put back to decimal
        // after each value.
        settings >> std::hex >> v >> std::dec;
        if (key == "type")
            compiler->m_CpmOptions.type = static_cast<int>(v);
        else if (key == "options")
            compiler->m_nOptions = static_cast<std::uint32_t>(v);
    }
    compiler->SetPathMacros(("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
    compiler->SetIncludeDirs(dir.c_str());
    const std::string main = dir + "/main.kas";
    compiler->mainFile = main;
    // The 7 is an arbitrary window value that must come back in progressWindow below.
    int errors = compiler->CompileProgram(nullptr, 7, nullptr);

    std::string messages;
    std::vector<int> ids = compiler->MessageIds();
    // The ids and the messages run in parallel, so index i names the same report in both.
    for (size_t i = 0; i < ids.size(); ++i)
        messages += std::to_string(ids[i]) + " " + std::to_string(compiler->messages[i].line) + "\n";
    EXPECT_EQ(messages, ReadFile(dir + "/messages.txt"));

    std::string code;
    // A process without code gets no line, so code.txt lists just the processes that produced
    // some.
    for (int p = 0; p < Compiler380::kProcessCount; ++p) {
        const auto& c = compiler->m_ProcessCode[static_cast<size_t>(p)];
        if (!c.empty())
            code += "P" + std::to_string(p) + ": " + ToHex(c.data(), c.size()) + "\n";
    }
    EXPECT_EQ(code, ReadFile(dir + "/code.txt"));

    for (const char* ext : {".lst", ".pub", ".map"}) {
        const std::string e = ext;
        std::string expected = dir + (e == ".lst" ? "/listing.lst" : e == ".pub" ? "/public.pub" : "/registers.map");
        std::string out = dir + "/Sysgen/main" + ext;
        // The expected file also decides whether output is wanted at all: without listing.lst, for
        // instance, the compile must not have written main.lst.
        if (fs::exists(expected))
            EXPECT_EQ(ReplaceAll(ReadFile(out), dir, "<DIR>"), ReadFile(expected)) << ext;
        else
            EXPECT_FALSE(fs::exists(out)) << ext;
    }
    // CompileProgram returns the number of errors without warnings. Each comparison adds 0 or 1,
    // so three messages of which one starts with W give 2.
    int counted = 0;
    for (const auto& m : compiler->messages)
        counted += m.text[0] != 'W'; // a text without its letter ("Line number expected") is an error too
    EXPECT_EQ(errors, counted);
    // A lower bound: at least one post for the compile itself and one for each message.
    EXPECT_GE(compiler->progressPosts, 1 + static_cast<int>(compiler->messages.size()));
    EXPECT_EQ(compiler->progressWindow, 7u);
}

// Each name is a folder under program/ in the test data; a new case needs the folder and its name
// here.
INSTANTIATE_TEST_SUITE_P(Programs, ProgramFixtureTest,
                         ::testing::Values("complete", "labels", "missing_eop", "open_ifs", "directives",
                                           "refusals", "declarations", "data_areas"));

// Defining a macro's parameters may grow the symbol text store that holds the macro: thousands of
// calls between declarations expand exactly as the written-out instructions (and the NOP that marks
// each expansion) do.
TEST_F(CompilerTest, MacroCallsWhileTheSymbolStoreGrows)
{
    char tmpl[] = "/tmp/korvel-asm-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const int kCalls = 4000;
    // Writes the program with macro calls or with the instructions spelled out, compiles it in a
    // new compiler and returns the code of process 0.
    auto compile = [&](bool macros) {
        {
            // The inner scope closes the stream, so the whole source is on disk before the
            // compiler opens it.
            std::ofstream main(dir + "/main.kas");
            main << "#program GROW\n#macro BUMP(REG)\n  LD REG\n  ADD 1\n  WR REG\n#endm\nP 0\n";
            for (int i = 0; i < kCalls; ++i) {
                // Even register numbers from 0 to 4094; call 2048 starts again at R0. The VAR
                // names do not repeat, so each call adds a new definition.
                const std::string reg = "R" + std::to_string((i * 2) % 4096);
                if (macros)
                    main << "#def VAR" << i << " " << reg << "\n  BUMP(VAR" << i << ")\n";
                else
                    main << "  NOP 65535\n  LD " << reg << "\n  ADD 1\n  WR " << reg << "\n";
            }
            main << "E\n";
        }
        // The compile results live outside the compiler object, so both are replaced; otherwise
        // the second compile would start with what the first one left.
        FreeCompileResults();
        NewCompileResults();
        delete compiler;
        compiler = new TestCompiler;
        compiler->m_CpmOptions.type = 7;
        compiler->SetPathMacros(("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        compiler->SetIncludeDirs(dir.c_str());
        compiler->mainFile = dir + "/main.kas";
        EXPECT_EQ(compiler->CompileProgram(nullptr, 0, nullptr), 0);
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(compiler->messages.empty()) << compiler->messages.front().text;
        return compiler->m_ProcessCode[0];
    };
    const std::vector<std::uint8_t> expanded = compile(true);
    const std::vector<std::uint8_t> written = compile(false);
    EXPECT_EQ(expanded.size(), written.size());
    // Each call contributes 16 bytes for its four instructions, and 8 more surround them: 4 + 4000
    // * 16 + 4 = 64008. The fixed size also rules out two equally truncated results.
    EXPECT_EQ(written.size(), 4u + kCalls * 16u + 4u);
    EXPECT_TRUE(expanded == written);
    fs::remove_all(dir);
}
