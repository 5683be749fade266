// Programs compiled from source under the test host: how reports are counted and placed (a text
// without a severity letter is an error, a report inside a macro expansion names the macro's call),
// and where member paths into multi-dimensional arrays lead.
#include "compiler/CompileResults.h"
#include "compiler/ProgSpaceClass.h"
#include "support/CompilerTestHost.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Every build stamped with the same time, so that two builds of one program give the same image.
std::tm FixedClock()
{
    std::tm t{};
    t.tm_mday = 5;
    t.tm_mon = 2;
    t.tm_year = 124;
    return t;
}

} // namespace

class CompiledSourceTest : public CompilerTest {
protected:
    void SetUp() override
    {
        CompilerTest::SetUp();
        char tmpl[] = "/tmp/korvel-severity-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        CompilerTest::TearDown();
    }
    int Compile(const std::string& source, int type = 4, bool iec = false)
    {
        compiler->m_bIecProject = iec;
        compiler->m_pBuildClock = FixedClock;
        std::ofstream(Main(), std::ios::binary) << source;
        compiler->messages.clear();
        compiler->notes.clear();
        compiler->m_CpmOptions.type = type;
        compiler->SetPathMacros(("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        compiler->SetIncludeDirs(dir.c_str());
        compiler->mainFile = Main();
        return compiler->CompileProgram(nullptr, 0, nullptr);
    }
    std::string Main() const { return dir + "/main.kas"; }
    std::vector<std::uint8_t> Image() const
    {
        const ProgSpaceStr& p = *ProgSpaceClass::GetProgSpace();
        return {p.image + 42, p.image + GetTheProgSpace()->GetLength()};
    }
    std::string dir;
};

// An #if the evaluator cannot evaluate is an error, not a quiet way into the #else branch.
TEST_F(CompiledSourceTest, AnUnevaluableConditionFailsTheBuild)
{
    struct Row {
        const char* condition;
        const char* text;
    };
    const Row rows[] = {
        {"#if", "expression expected"},
        {"#if (1 + 2", "mismatched parentheses"},
        {"#if 1 / 0", "zero division"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.condition);
        const std::string source = std::string("#PROGRAM COND\n") + row.condition +
                                   "\nP 0\n  LD R1\nE\n#else\nP 0\n  LD R2\nE\n#endif\n";
        EXPECT_EQ(Compile(source), 1);
        ASSERT_EQ(compiler->messages.size(), 1u);
        EXPECT_EQ(compiler->messages[0].text, row.text);
        EXPECT_EQ(compiler->messages[0].line, 2);
        EXPECT_EQ(compiler->m_nErrors, 1);
        EXPECT_EQ(GetTheProgSpace()->GetLength(), 0u) << "no image from the #else branch";
    }
    // The same program with a condition that evaluates builds.
    EXPECT_EQ(Compile("#PROGRAM COND\n#if 0\nP 0\n  LD R1\nE\n#else\nP 0\n  LD R2\nE\n#endif\n"), 0);
    EXPECT_GT(GetTheProgSpace()->GetLength(), 0u);
}

// An error in a macro body is reported at the body's line, after a note at the line of the call.
TEST_F(CompiledSourceTest, AnErrorInsideAMacroNamesTheCallingLine)
{
    EXPECT_EQ(Compile("#PROGRAM MAC\n#macro BAD(OPND)\n  BOGUS OPND\n#endm\nP 0\n  LD R1\n  BAD(R1)\nE\n"), 1);
    ASSERT_EQ(compiler->messages.size(), 1u);
    EXPECT_EQ(compiler->messages[0].line, 3) << "the body's line";
    std::vector<TestCompiler::Note> calls;
    for (const TestCompiler::Note& n : compiler->notes)
        if (n.text == "next error is connected with this macro")
            calls.push_back(n);
    ASSERT_EQ(calls.size(), 1u);
    const TestCompiler::Note& note = calls[0];
    EXPECT_EQ(note.intro, "[Tarn:Warning]");
    EXPECT_EQ(note.line, 7) << "the call's line";
    EXPECT_TRUE(fs::equivalent(note.file, Main())) << note.file;
    EXPECT_EQ(note.beforeReport, 0u) << "the note comes first";
    EXPECT_EQ(compiler->m_nWarnings, 1);
}

// "program code is too long" raised while a macro expands: the fatal report names its call too.
TEST_F(CompiledSourceTest, CodeTooLongInsideAMacroNamesTheCallingLine)
{
    std::string source = "#PROGRAM LONG\n#macro MANY(OPND)\n";
    constexpr int kBody = 32;
    for (int i = 0; i < kBody; ++i)
        source += "  LD OPND\n";
    source += "#endm\nP 0\n";
    const int firstCall = 2 + kBody + 3;
    for (int i = 0; i < 400; ++i)
        source += "  MANY(R1)\n";
    source += "E\n";
    EXPECT_GE(Compile(source, 2), 1);
    ASSERT_FALSE(compiler->messages.empty());
    const TestCompiler::Message& fatal = compiler->messages.back();
    EXPECT_EQ(fatal.text, "Fprogram code is too long");
    EXPECT_GE(fatal.line, 3);
    EXPECT_LE(fatal.line, 2 + kBody) << "inside the body";
    ASSERT_FALSE(compiler->notes.empty());
    const TestCompiler::Note& note = compiler->notes.back();
    EXPECT_EQ(note.text, "next error is connected with this macro");
    EXPECT_EQ(note.beforeReport, compiler->messages.size() - 1);
    EXPECT_GE(note.line, firstCall);
    EXPECT_LT(note.line, firstCall + 400);
    EXPECT_TRUE(fs::equivalent(note.file, Main()));
}

// A structure member declared as a 3 x 4 array of INT in an IEC project: a path with one subscript per
// dimension counts row-major (the last dimension fastest), with a single subscript it is the element's
// number; each path's address is the one the declaration gives: the member's start plus 2 * (4r + c).
TEST_F(CompiledSourceTest, MultiDimensionalMemberPathsAreRowMajor)
{
    const std::string head = "#PROGRAM GRID\n#STRUCT PT INT[3][4] A, BYTE B\n#reg PT S\nP 0\n";
    auto code = [&](const std::string& operand) -> std::vector<std::uint8_t> {
        const int errors = Compile(head + "  LD " + operand + "\nE\n", 6, true);
        EXPECT_EQ(errors, 0) << operand << (compiler->messages.empty() ? "" : ": " + compiler->messages[0].text);
        return errors ? std::vector<std::uint8_t>{} : Image();
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE("A[" + std::to_string(r) + "][" + std::to_string(c) + "]");
            const std::string offset = std::to_string(2 * (4 * r + c));
            const std::vector<std::uint8_t> path = code("S.A[" + std::to_string(r) + "][" + std::to_string(c) + "]");
            ASSERT_FALSE(path.empty());
            EXPECT_EQ(path, code("S.A[0][0] + " + offset));
            EXPECT_EQ(path, code("S~A[" + std::to_string(4 * r + c) + "]")) << "the element's number";
        }
    EXPECT_NE(code("S.A[1][2]"), code("S.A[2][1]"));

    // Outside a dimension, or another count of subscripts than dimensions: refused.
    const std::pair<const char*, const char*> refused[] = {
        {"S.A[3][0]", "Eindex exceeds array size"},
        {"S.A[0][4]", "Eindex exceeds array size"},
        {"S.A[1][2][0]", "Eitem index expected"},
    };
    for (const auto& [operand, text] : refused) {
        EXPECT_GE(Compile(head + "  LD " + operand + "\nE\n", 6, true), 1) << operand;
        ASSERT_FALSE(compiler->messages.empty()) << operand;
        EXPECT_EQ(compiler->messages[0].text, text) << operand;
    }
}

// Each compile looks at the folders afresh: an include missing from one compile is found, whatever its
// case, by the next; a file included twice is still refused the second time.
TEST_F(CompiledSourceTest, AnIncludeWrittenBetweenCompilesIsFound)
{
    const std::string source = "#PROGRAM INC\nP 0\n#include \"part.kas\"\n#include \"Part.KAS\"\nE\n";
    Compile(source);
    EXPECT_EQ(compiler->MessageIds(), (std::vector<int>{2034})); // which stops the compile
    std::ofstream(dir + "/Part.kas", std::ios::binary) << "  LD R1\n";
    EXPECT_EQ(Compile(source), 1);
    EXPECT_EQ(compiler->MessageIds(), (std::vector<int>{2212}));
}
