// Register use a compile sees: absolute operands written in the code (their recorded uses, the
// collision warning and its map note) and the sizing of the remanent zone after the compile.
#include "compiler/lookup/AbsOpArray.h"
#include "compiler/CompileResults.h"
#include "compiler/lookup/KvLookupTable.h"
#include "PouTestSupport.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/lookup/SymbolTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

constexpr int kCollides = 2123;

struct AbsoluteCase {
    const char* name;
    const char* line; // the instruction line of process 0
    bool collides;
};

class AbsoluteOperandTest : public CompiledProgramTest, public ::testing::WithParamInterface<AbsoluteCase> {};

} // namespace

// V occupies R0 and R1, F the bit R2.0; the macro hands its argument to LD.
TEST_P(AbsoluteOperandTest, CollisionWithDeclaredRegisters) {
    const AbsoluteCase c = GetParam();
    Compile(std::string("#PROGRAM ABS\n#REG WORD V\n#REG BIT F\n#MACRO FETCH(ARG)\n  LD ARG\n#ENDM\nP 0\n") +
            c.line + "\nE\n");
    const std::vector<int> ids = compiler->MessageIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), kCollides), c.collides ? 1 : 0);
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i], kCollides) << compiler->messages[i].text;
        EXPECT_EQ(compiler->messages[i].line, 8);
    }
}

INSTANTIATE_TEST_SUITE_P(Compile, AbsoluteOperandTest,
                         ::testing::Values(AbsoluteCase{"ByteOnWord", "  LD R1", true},
                                           AbsoluteCase{"FreeByte", "  LD R3", false},
                                           AbsoluteCase{"WordOverBoth", "  LD RW1", true},
                                           AbsoluteCase{"BitInBitByte", "  LD R2.5", true},
                                           AbsoluteCase{"FreeBit", "  LD R4.1", false},
                                           AbsoluteCase{"CastSkipped", "  LD WORD R0", true},
                                           AbsoluteCase{"SymbolOperand", "  LD V", false},
                                           AbsoluteCase{"MacroArgument", "  FETCH(R0)", true},
                                           AbsoluteCase{"OtherArea", "  LD X1", false}),
                         [](const ::testing::TestParamInfo<AbsoluteCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CompiledProgramTest, AbsoluteOperandUseIsRecordedAndMapped) {
    compiler->m_nOptions |= Compiler380::optMap;
    ASSERT_EQ(Compile("#PROGRAM ABS\n#REG WORD V\nP 0\n  LD R1\n  LD R7\n  LD R7\nE\n"), 0);
    SymbolTable* global = GetTheLookupTable()->GetScope(0);
    ASSERT_NE(global, nullptr);
    const AbsOpItem* r1 = global->FindAbsOperand(MakeAbsOpItem('R', 0, 1, 255));
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(GetTheLookupTable()->GetAbsOperandXrefPosition(r1).line, 4);
    EXPECT_NE(global->FindAbsOperand(MakeAbsOpItem('R', 0, 7, 255)), nullptr);
    const std::string map = ReadFile(dir + "/Sysgen/main.map");
    EXPECT_NE(map.find("absolute operand colides"), std::string::npos) << map;
    EXPECT_NE(map.find("****** absolute operand ******"), std::string::npos) << map;
}

// A line whose first word names a symbol records no use: the words are remembered between lines,
// and a name defined after a line that started with the same word counts from then on.
TEST_F(CompiledProgramTest, FirstWordNamingASymbolRecordsNoUse) {
    Compile("#PROGRAM ABS\nP 0\n  LD R1\n  LD R2\n#DEF LD R9\n  LD R3\nE\n");
    SymbolTable* global = GetTheLookupTable()->GetScope(0);
    ASSERT_NE(global, nullptr);
    EXPECT_NE(global->FindAbsOperand(MakeAbsOpItem('R', 0, 1, 255)), nullptr);
    EXPECT_NE(global->FindAbsOperand(MakeAbsOpItem('R', 0, 2, 255)), nullptr);
    EXPECT_EQ(global->FindAbsOperand(MakeAbsOpItem('R', 0, 3, 255)), nullptr);
}

// The map lists every absolute use in register order; uses of one register keep the order of the code.
TEST_F(CompiledProgramTest, AbsoluteUsesAreMappedInTheirOrder) {
    compiler->m_nOptions |= Compiler380::optMap;
    Compile("#PROGRAM ABS\n#REG WORD V\n#REG BIT F\nP 0\n  LD RF8\n  LD RL8\n  LD R1\n  LD RF8\n"
            "  LD R2.5\n  LD R9.1\n  LD RW8\n  LD R8\n  LD R0\nE\n", 7);
    EXPECT_EQ(compiler->MessageIds(), (std::vector<int>{kCollides, kCollides, kCollides}));
    const std::string map = ReadFile(dir + "/Sysgen/main.map");
    const size_t from = map.find("\nR"), to = map.find("\n\n", from + 1);
    ASSERT_NE(to, std::string::npos) << map;
    EXPECT_EQ(map.substr(from + 1, to - from), "R    0   \t !!!!!! absolute operand colides !!!!!!\n"
                                               "RW   0   :   1   = WORD V\t\t; \n"
                                               "R    1   \t !!!!!! absolute operand colides !!!!!!\n"
                                               "R    2.5 \t !!!!!! absolute operand colides !!!!!!\n"
                                               "R    2.0 \t = BIT F\t\t; \n"
                                               "R    8   \t ****** absolute operand ******\n"
                                               "RW   8   \t ****** absolute operand ******\n"
                                               "RF   8   \t ****** absolute operand ******\n"
                                               "RL   8   \t ****** absolute operand ******\n"
                                               "RF   8   \t ****** absolute operand ******\n"
                                               "R    9.1 \t ****** absolute operand ******\n");
}

// The remanent zone after a compile: 2131 when it is too small, 2132 and the recompile request
// when the sizing mode changes it.
class RemanentZoneTest : public CompiledProgramTest {
protected:
    int CompileWith(const char* declarations, int mode, int zone) {
        compiler->m_nRemZoneMode = mode;
        compiler->m_CpmOptions.remanentZone = zone;
        return Compile(std::string("#PROGRAM REMZ\n") + declarations + "P 0\n  LD X1\nE\n");
    }
    bool HasText(const std::string& text) const {
        for (const auto& m : compiler->messages)
            if (m.text == text)
                return true;
        return false;
    }
    static std::string Clash(int bytes) {
        return "ESize of remanent register zone reached " + std::to_string(bytes) +
               " bytes and clashes with non-remanent area";
    }
    bool Recompile() const { return (compiler->GetState() & Compiler380::stRecompile) != 0; }
};

TEST_F(RemanentZoneTest, GrowModeResizesAndTheRepeatedPassCompilesClean) {
    EXPECT_EQ(CompileWith("#REM BYTE A[10]\n", 1, 0), 1);
    EXPECT_TRUE(HasText(Clash(10)));
    EXPECT_TRUE(HasMessage(2132));
    EXPECT_EQ(compiler->messages.size(), 2u);
    EXPECT_EQ(compiler->messages[0].line, 0);
    EXPECT_TRUE(Recompile());
    EXPECT_EQ(compiler->m_CpmOptions.remanentZone, 10);
    EXPECT_EQ(GetTheProgSpace()->GetLength(), 0u); // a compile with an error leaves no image

    compiler->SetState(Compiler380::stRepeatedPass);
    EXPECT_EQ(CompileWith("#REM BYTE A[10]\n", 1, 10), 0);
    ASSERT_EQ(compiler->MessageIds(), std::vector<int>{2133});
    EXPECT_EQ(compiler->m_nWarnings, 0); // the note of the repeated pass is not counted
    EXPECT_FALSE(Recompile());
    EXPECT_GT(GetTheProgSpace()->GetLength(), 0u);
}

TEST_F(RemanentZoneTest, SizingModes) {
    // Fit exactly shrinks a zone larger than needed: a warning only.
    EXPECT_EQ(CompileWith("#REM BYTE A[10]\n", 2, 20), 0);
    EXPECT_EQ(compiler->MessageIds(), std::vector<int>{2132});
    EXPECT_EQ(compiler->m_CpmOptions.remanentZone, 10);
    EXPECT_TRUE(Recompile());
    // Grow only keeps a larger zone.
    EXPECT_EQ(CompileWith("#REM BYTE A[10]\n", 1, 16), 0);
    EXPECT_TRUE(compiler->messages.empty());
    EXPECT_EQ(compiler->m_CpmOptions.remanentZone, 16);
    EXPECT_FALSE(Recompile());
    // A fixed zone that is too small is reported and kept.
    EXPECT_EQ(CompileWith("#REM BYTE A[10]\n", 0, 4), 1);
    EXPECT_TRUE(HasText(Clash(10)));
    EXPECT_EQ(compiler->m_CpmOptions.remanentZone, 4);
    EXPECT_FALSE(Recompile());
}

TEST_F(RemanentZoneTest, NeededSizeCountsStartedBytesAndReservedRanges) {
    EXPECT_EQ(CompileWith("#REM BIT B1, B2\n", 1, 0), 1);
    EXPECT_TRUE(HasText(Clash(1)));
    EXPECT_EQ(compiler->m_CpmOptions.remanentZone, 1);
    EXPECT_EQ(CompileWith("#REM RESERVED BYTE RR[16]\n", 2, 0), 1);
    EXPECT_TRUE(HasText(Clash(16)));
    EXPECT_EQ(compiler->m_CpmOptions.remanentZone, 16);
    // Non-remanent registers need no zone.
    EXPECT_EQ(CompileWith("#REG BYTE N[40]\n", 2, 0), 0);
    EXPECT_TRUE(compiler->messages.empty());
}

TEST_F(CompiledProgramTest, PublicListCountsTableLengthsAndComments) {
    compiler->m_nOptions |= Compiler380::optPublic | Compiler380::optAskSymbolManager;
    ASSERT_EQ(Compile("#PROGRAM PUB\n#REG PUBLIC WORD ARR[3] ; three words\n#REG PUBLIC BYTE ONE\n"
                      "#TABLE PUBLIC BYTE CURVE = 1, 2, 3\n#DEF PUBLIC K 5\nP 0\n  LD R1\nE\n",
                      6),
              0);
    const std::string pub = ReadFile(dir + "/Sysgen/main.pub");
    EXPECT_NE(pub.find("\nARR R B 0 [3] ;three words\n"), std::string::npos) << pub;
    EXPECT_NE(pub.find("\nONE R B 6 \n"), std::string::npos) << pub;
    EXPECT_NE(pub.find("\nCURVE T B 0 [3] \n"), std::string::npos) << pub;
    EXPECT_NE(pub.find("\nK \"5\"\n"), std::string::npos) << pub;
    // The file the translators are handed is created empty.
    EXPECT_TRUE(std::filesystem::exists(dir + "/Sysgen/main.mii"));
    EXPECT_TRUE(ReadFile(dir + "/Sysgen/main.mii").empty());
}
