// Instructions of table B on a series C controller: addresses, indirect loads and stores, push and
// pop; foreign code (USI) and the faults of indirect access stop it with an error entry.
#include "platform/commservers/CommServerCodes.h"
#include "platform/commservers/sim/SimController.h"
#include "support/SimProgramImage.h"
#include "platform/commservers/sim/SimScanCycle.h"

#include <gtest/gtest.h>

#include <functional>

using namespace platform::commservers;

namespace {

// Flat register addresses of types 6 and 7.
constexpr std::uint32_t X = 0, Y = 0x2000, R = 0x6000;

// A series C controller with its scan cycle. `cycle` is built from `c`, and members are built in
// the order of their declaration, so `c` has to stay first.
struct RigC {
    RigC() : c(Config()), cycle(c) {}
    // Static because it runs in the initialiser list, before any member exists.
    static SimControllerConfig Config() {
        SimControllerConfig cfg;
        cfg.letter = 'C';
        return cfg;
    }
    SimController c;
    SimScanCycle cycle;
};

// One case: `code` adds the instructions to the image, `before` sets register bytes between the
// two cycles, and `acc` is the expected top of the stack after the second.
struct RowB {
    const char* name;
    std::function<void(SimProgramImage&)> code;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> before;
    std::uint64_t acc;
    std::uint32_t reg = 0; // checked when not 0: the bytes there
    std::vector<std::uint8_t> regBytes{};
};

// Values lie low byte first in the registers. The bit address counts bits: (0x2001 * 8) + 5 =
// 0x1000D. Where a row lists neighbouring bytes as zero, as in WRIB with R + 1 to R + 3, it also
// shows that only the one byte was written. The POP rows check what stays on the stack: 7 from the
// earlier push, or 0 when nothing was below.
const RowB kRowsB[] = {
    {"LEA word", [](auto& p) { p.I("LEA", FORM_WORD, R + 4); }, {}, R + 4},
    {"LEA bit address", [](auto& p) { p.I("LEA", FORM_BIT, Y + 1, 5); }, {}, (Y + 1) * 8 + 5},
    {"LDIW through LEA",
     [](auto& p) { p.I("LEA", FORM_WORD, R + 4).I("LDIW", FORM_NONE); },
     {{R + 4, 0x34}, {R + 5, 0x12}},
     0x1234},
    {"LDIB with offset",
     [](auto& p) { p.I("LEA", FORM_WORD, R).I("LDIB", FORM_NUMBER, 3); },
     {{R + 3, 0xA5}},
     0xA5},
    {"LDIL",
     [](auto& p) { p.I("LEA", FORM_WORD, R).I("LDIL", FORM_NONE); },
     {{R, 0x78}, {R + 1, 0x56}, {R + 2, 0x34}, {R + 3, 0x12}},
     0x12345678},
    {"WRIW keeps the stack",
     [](auto& p) { p.I("LEA", FORM_WORD, R + 8).I("LDL", FORM_NUMBER, 0xBEEF).I("WRIW", FORM_NONE); },
     {},
     0xBEEF,
     R + 8,
     {0xEF, 0xBE}},
    {"WRIB with offset writes the low byte",
     [](auto& p) { p.I("LEA", FORM_WORD, R).I("LDL", FORM_NUMBER, 0x1234).I("WRIB", FORM_NUMBER, 2); },
     {},
     0x1234,
     R + 1,
     {0x00, 0x34, 0x00}},
    {"PSHB register", [](auto& p) { p.I("PSHB", FORM_BYTE, R); }, {{R, 0x81}, {R + 1, 0x7F}}, 0x81},
    {"PSHW number", [](auto& p) { p.I("PSHW", FORM_NUMBER, 0x4321); }, {}, 0x4321},
    {"POPW writes and pops",
     [](auto& p) { p.I("PSHW", FORM_NUMBER, 7).I("PSHW", FORM_NUMBER, 0x0102).I("POPW", FORM_WORD, R + 10); },
     {},
     7,
     R + 10,
     {0x02, 0x01}},
    {"POPB writes the low byte",
     [](auto& p) { p.I("PSHW", FORM_NUMBER, 0x0102).I("POPB", FORM_BYTE, R + 12); },
     {},
     0,
     R + 12,
     {0x02, 0x00}},
};

class TableBRows : public ::testing::TestWithParam<RowB> {};

} // namespace

// Runs the code twice, at times 0 and 10: first on cleared registers, then on the row's values.
// Code in a row must therefore bear a first pass over zeros without a fault.
TEST_P(TableBRows, OneCycle) {
    const RowB& row = GetParam();
    RigC g;
    SimProgramImage p(6, 'C');
    p.Process(0);
    row.code(p);
    p.End();
    ASSERT_TRUE(g.c.Poke(simaddr::Program, p.Build()));
    // Sets the controller running; the steps that follow execute the program.
    g.c.Answer(svc::SetCW, std::vector<std::uint8_t>{0x00, 0x80}, 16);
    ASSERT_TRUE(g.cycle.Step(0)); // the start clears R; the values are set for the next cycle
    for (auto [at, v] : row.before)
        g.c.RegisterSpace()[at] = v;
    ASSERT_TRUE(g.cycle.Step(10));
    EXPECT_TRUE(g.c.Running());
    EXPECT_EQ(g.cycle.Interpreter()->Acc(0), row.acc);
    // The comparison runs over `regBytes`, so a row that leaves it empty checks the accumulator
    // only.
    for (std::size_t i = 0; i < row.regBytes.size(); ++i) {
        EXPECT_EQ(g.c.RegisterSpace()[row.reg + i], row.regBytes[i]) << i;
    }
}

// GoogleTest takes only letters, digits and underscores in these names, so "LEA word" becomes
// "LEA_word". Two row names must still differ after that. The cast keeps isalnum from getting a
// negative value.
INSTANTIATE_TEST_SUITE_P(SimInterpreterB, TableBRows, ::testing::ValuesIn(kRowsB), [](const auto& info) {
    std::string n;
    for (const char* c = info.param.name; *c; ++c)
        n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
});

// Indirect access outside the register space and foreign code stop the controller with the error
// entry: code 0x80, the sub-code, the image address of the instruction.
TEST(SimInterpreterB, FaultsStopWithAnErrorEntry) {
    struct Case {
        const char* name;
        std::function<void(SimProgramImage&)> code;
        std::uint8_t sub;
    };
    const Case cases[] = {
        {"LDIW past the end", [](auto& p) { p.I("LDL", FORM_NUMBER, 0xFFFF).I("LDIW", FORM_NONE); },
         simerr::OperandOutside},
        {"LDIQ with a huge address",
         [](auto& p) { p.I("LDL", FORM_NUMBER, 0xFFFFFFFF).I("LDIQ", FORM_NUMBER, 1); },
         simerr::OperandOutside},
        {"WRIL past the end",
         [](auto& p) { p.I("LDL", FORM_NUMBER, 0xFFFE).I("LDL", FORM_NUMBER, 1).I("WRIL", FORM_NONE); },
         simerr::OperandOutside},
        {"USI is foreign code", [](auto& p) { p.I("USI", FORM_NUMBER, 1); }, simerr::NotExecutable},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RigC g;
        SimProgramImage p(6, 'C');
        p.Process(0);
        k.code(p);
        // The faulting instruction is the last before E.
        SimProgramImage probe(6, 'C');
        // A second image gets the same instructions but no end, so its code size marks where the
        // faulting instruction ends.
        probe.Process(0);
        k.code(probe);
        const std::uint32_t end = probe.CodeSize();
        p.End();
        ASSERT_TRUE(g.c.Poke(simaddr::Program, p.Build()));
        g.c.Answer(svc::SetCW, std::vector<std::uint8_t>{0x00, 0x80}, 16);
        // One step is enough here: the bad addresses are constants in the code, so the first cycle
        // already faults.
        EXPECT_FALSE(g.cycle.Step(10));
        EXPECT_FALSE(g.c.Running());
        SimAnswer a = g.c.Answer(svc::GetErr, {}, 64);
        // The reply starts with a two-byte index, high byte first, followed by eight entries of
        // four bytes. The index is taken modulo 8: 9 means entry 1, at bytes 6 to 9.
        const std::size_t top = (std::size_t{a.reply[0]} << 8 | a.reply[1]) % 8;
        EXPECT_EQ(a.reply[2 + 4 * top], simerr::Code);
        EXPECT_EQ(a.reply[3 + 4 * top], k.sub);
        // The address has its high byte first, unlike the registers: 0x01 0x2C is 300.
        const std::uint32_t at = std::uint32_t{a.reply[4 + 4 * top]} << 8 | a.reply[5 + 4 * top];
        // The exact address is not compared, only its range; an entry whose address was left at
        // zero fails the lower bound.
        EXPECT_LT(at, end);
        EXPECT_GT(at, 42u);
    }
}

// The eight accumulators A to H (table A here): CHG selects one, with "S" it takes the current stack
// along; PRV and NXT step round; WAC and LAC move a value between them.
TEST(SimAccumulators, SwitchingBetweenTheEightAccumulators) {
    // `bank` is the number of the accumulator selected at the end, 0 for A to 7 for H, and `acc`
    // is the top of that one's stack.
    struct Case {
        const char* name;
        std::function<void(SimProgramImage&)> code;
        std::uint64_t acc;
        int bank;
    };
    const Case cases[] = {
        {"CHG keeps the stacks apart",
         [](auto& p) {
             // A holds 5 and B gets 7; back on A the top is 5 again. In the third row the operand
             // 33 is 32 + 1: the 1 selects B as before, and the added 32 takes the stack along, so
             // B shows 5.
             p.I("LD", FORM_NUMBER, 5)
                 .I("CHG", FORM_NUMBER, 1)
                 .I("LD", FORM_NUMBER, 7)
                 .I("CHG", FORM_NUMBER, 0);
         },
         5, 0},
        {"CHG B sees B's own stack", [](auto& p) { p.I("LD", FORM_NUMBER, 5).I("CHG", FORM_NUMBER, 1); }, 0,
         1},
        {"CHG BS takes the stack along", [](auto& p) { p.I("LD", FORM_NUMBER, 5).I("CHG", FORM_NUMBER, 33); },
         5, 1},
        {"LAC pushes another's top",
         [](auto& p) {
             // The fourth accumulator gets 9 and A gets 1; LAC then puts the 9 on top of A's stack
             // without leaving A.
             p.I("CHG", FORM_NUMBER, 3)
                 .I("LD", FORM_NUMBER, 9)
                 .I("CHG", FORM_NUMBER, 0)
                 .I("LD", FORM_NUMBER, 1);
             p.I("LAC", FORM_NUMBER, 3);
         },
         9, 0},
        {"WAC writes another's top",
         [](auto& p) { p.I("LD", FORM_NUMBER, 6).I("WAC", FORM_NUMBER, 2).I("CHG", FORM_NUMBER, 2); }, 6, 2},
        // PRV and NXT carry their implicit operands 128 and 192.
        {"PRV from A is H", [](auto& p) { p.I("PRV", FORM_NONE, 128); }, 0, 7},
        {"NXT after PRV is A again",
         [](auto& p) { p.I("LD", FORM_NUMBER, 4).I("PRV", FORM_NONE, 128).I("NXT", FORM_NONE, 192); }, 4, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new controller for each case, so it starts on A with empty stacks, and nothing from
        // the case before can make it pass.
        SimController c(SimControllerConfig{});
        SimScanCycle cycle(c);
        SimProgramImage p(4, 'D');
        p.Process(0);
        k.code(p);
        p.End();
        ASSERT_TRUE(c.Poke(simaddr::Program, p.Build()));
        c.Answer(svc::SetCW, std::vector<std::uint8_t>{0x00, 0x80}, 16);
        ASSERT_TRUE(cycle.Step(10));
        // Acc(0) is read from the selected accumulator, so both checks are needed: the value alone
        // would not tell A from B after the stack was taken along.
        EXPECT_EQ(cycle.Interpreter()->Bank(), k.bank);
        EXPECT_EQ(cycle.Interpreter()->Acc(0), k.acc);
    }
}
