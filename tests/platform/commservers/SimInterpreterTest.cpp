#include "CommServerCodes.h"
#include "SimController.h"
#include "SimProgramImage.h"
#include "SimScanCycle.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

using namespace platform::commservers;

namespace {

// Flat register addresses of a D controller (table A, type 4).
constexpr std::uint32_t X = 0, Y = 128, R = 640;

struct Rig {
    explicit Rig(char letter = 'D') : c(Config(letter)), cycle(c) {}
    static SimControllerConfig Config(char letter)
    {
        SimControllerConfig cfg;
        cfg.letter = letter;
        return cfg;
    }
    void Load(const SimProgramImage& p) { ASSERT_TRUE(c.Poke(simaddr::Program, p.Build())); }
    void Run() { c.Answer(svc::SetCW, std::vector<std::uint8_t>{0x00, 0x80}, 16); }
    void Set(std::uint32_t flat, std::vector<std::uint8_t> bytes) { ASSERT_TRUE(c.Poke(simaddr::NotepadBase + flat, bytes)); }
    std::uint8_t Byte(std::uint32_t flat) { return c.RegisterSpace()[flat]; }
    std::uint16_t Word(std::uint32_t flat)
    {
        return static_cast<std::uint16_t>(Byte(flat) | Byte(flat + 1) << 8);
    }
    // The error stack's top entry: code, sub-code, value.
    std::vector<std::uint8_t> TopError()
    {
        SimAnswer a = c.Answer(svc::GetErr, {}, 64);
        const std::size_t top = (std::size_t{a.reply[0]} << 8 | a.reply[1]) % 8;
        return {a.reply[2 + 4 * top], a.reply[3 + 4 * top], a.reply[4 + 4 * top], a.reply[5 + 4 * top]};
    }
    SimController c;
    SimScanCycle cycle;
};

// One instruction behaviour per row: a program (between P 0 and E), the registers before, and what
// one cycle leaves in A0 and the flags, or in a register.
struct Row {
    const char* name;
    std::function<void(SimProgramImage&)> code;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> before;
    std::uint64_t acc;
    int carry = -1, zero = -1, sign = -1;    // -1: not checked
    std::uint32_t reg = 0;                   // checked when not 0
    std::uint16_t regValue = 0;
};

const Row kRows[] = {
    {"LD bit", [](auto& p) { p.I("LD", FORM_BIT, X, 3); }, {{X, 0x08}}, 1},
    {"LD bit clear", [](auto& p) { p.I("LD", FORM_BIT, X, 2); }, {{X, 0x08}}, 0},
    {"LDC bit", [](auto& p) { p.I("LDC", FORM_BIT, X, 3); }, {{X, 0x08}}, 0},
    {"LD byte", [](auto& p) { p.I("LD", FORM_BYTE, R); }, {{R, 0xA5}, {R + 1, 0x11}}, 0xA5},
    {"LD word little-endian", [](auto& p) { p.I("LD", FORM_WORD, R); }, {{R, 0x34}, {R + 1, 0x12}}, 0x1234},
    {"LDC word", [](auto& p) { p.I("LDC", FORM_WORD, R); }, {{R, 0x0F}, {R + 1, 0x00}}, 0xFFF0},
    {"LD number", [](auto& p) { p.I("LD", FORM_NUMBER, 1234); }, {}, 1234},
    {"LDL 32-bit immediate", [](auto& p) { p.I("LDL", FORM_NUMBER, 0x12345678); }, {}, 0x12345678},
    {"AND bits", [](auto& p) { p.I("LD", FORM_BIT, X, 0).I("AND", FORM_BIT, X, 1); }, {{X, 0x01}}, 0},
    {"ANC bits", [](auto& p) { p.I("LD", FORM_BIT, X, 0).I("ANC", FORM_BIT, X, 1); }, {{X, 0x01}}, 1},
    {"OR bits", [](auto& p) { p.I("LD", FORM_BIT, X, 1).I("OR", FORM_BIT, X, 0); }, {{X, 0x01}}, 1},
    {"ORC bits", [](auto& p) { p.I("LD", FORM_BIT, X, 1).I("ORC", FORM_BIT, X, 0); }, {{X, 0x01}}, 0},
    {"XOR bits", [](auto& p) { p.I("LD", FORM_BIT, X, 0).I("XOR", FORM_BIT, X, 0); }, {{X, 0x01}}, 0},
    {"XOC bits", [](auto& p) { p.I("LD", FORM_BIT, X, 0).I("XOC", FORM_BIT, X, 1); }, {{X, 0x01}}, 0},
    {"AND stack form", [](auto& p) { p.I("LD", FORM_BIT, X, 0).I("LD", FORM_BIT, X, 1).I("AND", FORM_NONE); },
     {{X, 0x03}}, 1},
    {"OR stack form", [](auto& p) { p.I("LD", FORM_BIT, X, 2).I("LD", FORM_BIT, X, 1).I("OR", FORM_NONE); },
     {{X, 0x02}}, 1},
    {"AND word", [](auto& p) { p.I("LD", FORM_NUMBER, 0xFF0F).I("AND", FORM_WORD, R); }, {{R, 0xF0}, {R + 1, 0x0F}},
     0x0F00},
    {"WR bit", [](auto& p) { p.I("LD", FORM_BIT, X, 0).I("WR", FORM_BIT, Y, 2); }, {{X, 0x01}}, 1, -1, -1, -1, Y, 0x04},
    {"WRC bit", [](auto& p) { p.I("LD", FORM_BIT, X, 0).I("WRC", FORM_BIT, Y, 2); }, {{X, 0x01}, {Y, 0x04}}, 1, -1,
     -1, -1, Y, 0x00},
    {"SET bit", [](auto& p) { p.I("LD", FORM_BIT, X, 0).I("SET", FORM_BIT, Y, 7); }, {{X, 0x01}, {Y, 0x01}}, 1, -1,
     -1, -1, Y, 0x81},
    {"SET bit on 0 keeps", [](auto& p) { p.I("LD", FORM_BIT, X, 1).I("SET", FORM_BIT, Y, 7); }, {{Y, 0x01}}, 0, -1,
     -1, -1, Y, 0x01},
    {"RES bit", [](auto& p) { p.I("LD", FORM_BIT, X, 0).I("RES", FORM_BIT, Y, 0); }, {{X, 0x01}, {Y, 0x03}}, 1, -1,
     -1, -1, Y, 0x02},
    {"WR word", [](auto& p) { p.I("LD", FORM_NUMBER, 0xBEEF).I("WR", FORM_WORD, R + 2); }, {}, 0xBEEF, -1, -1, -1,
     R + 2, 0xBEEF},
    {"LET rising edge", [](auto& p) { p.I("LD", FORM_BIT, X, 0).I("LET", FORM_BIT, R, 0); }, {{X, 0x01}}, 1, -1, -1,
     -1, R, 0x01},
    {"LET no edge", [](auto& p) { p.I("LD", FORM_BIT, X, 0).I("LET", FORM_BIT, R, 0); }, {{X, 0x01}, {R, 0x01}}, 0},
    {"BET falling edge", [](auto& p) { p.I("LD", FORM_BIT, X, 0).I("BET", FORM_BIT, R, 0); }, {{R, 0x01}}, 1, -1, -1,
     -1, R, 0x00},
    {"ADD carry and zero", [](auto& p) { p.I("LD", FORM_NUMBER, 0xFFFF).I("ADD", FORM_NUMBER, 1); }, {}, 0, 1, 1, 0},
    {"ADD word operand", [](auto& p) { p.I("LD", FORM_NUMBER, 40).I("ADD", FORM_WORD, R); }, {{R, 2}}, 42, 0, 0, 0},
    {"ADD stack form", [](auto& p) { p.I("LD", FORM_NUMBER, 7).I("LD", FORM_NUMBER, 5).I("ADD", FORM_NONE); }, {}, 12},
    {"SUB borrow and sign", [](auto& p) { p.I("LD", FORM_NUMBER, 3).I("SUB", FORM_NUMBER, 5); }, {}, 0xFFFE, 1, 0, 1},
    {"SUB stack form takes A1 first", [](auto& p) { p.I("LD", FORM_NUMBER, 9).I("LD", FORM_NUMBER, 4).I("SUB", FORM_NONE); },
     {}, 5},
    {"ADL 32-bit", [](auto& p) { p.I("LDL", FORM_NUMBER, 0xFFFF).I("ADL", FORM_NUMBER, 1); }, {}, 0x10000, 0, 0, 0},
    {"MUL overflow", [](auto& p) { p.I("LD", FORM_NUMBER, 0x100).I("MUL", FORM_NUMBER, 0x101); }, {}, 0x0100, 1},
    {"MUD 32-bit product", [](auto& p) { p.I("LD", FORM_NUMBER, 0x100).I("MUD", FORM_NUMBER, 0x101); }, {}, 0x10100},
    {"DIV", [](auto& p) { p.I("LD", FORM_NUMBER, 100).I("DIV", FORM_NUMBER, 7); }, {}, 14, 0},
    {"DIV by zero", [](auto& p) { p.I("LD", FORM_NUMBER, 100).I("DIV", FORM_NUMBER, 0); }, {}, 0xFFFF, 1},
    {"DID quotient on top", [](auto& p) { p.I("LDL", FORM_NUMBER, 100000).I("DID", FORM_NUMBER, 7); }, {}, 14285},
    {"NEG", [](auto& p) { p.I("LD", FORM_NUMBER, 1).I("NEG", FORM_NONE); }, {}, 0xFFFF, -1, 0, 1},
    {"INR accumulator", [](auto& p) { p.I("LD", FORM_NUMBER, 41).I("INR", FORM_NONE); }, {}, 42},
    {"INR word register", [](auto& p) { p.I("INR", FORM_WORD, R + 4); }, {{R + 4, 0xFF}}, 0, 0, 0, 0, R + 4, 0x100},
    {"DCR word register wraps", [](auto& p) { p.I("DCR", FORM_WORD, R + 4); }, {}, 0, 1, 0, 1, R + 4, 0xFFFF},
    {"CMP less", [](auto& p) { p.I("LD", FORM_NUMBER, 5).I("CMP", FORM_NUMBER, 7); }, {}, 5, 1, 0, 1},
    {"CMP equal", [](auto& p) { p.I("LD", FORM_NUMBER, 7).I("CMP", FORM_NUMBER, 7); }, {}, 7, 0, 1, 0},
    {"EQ", [](auto& p) { p.I("LD", FORM_NUMBER, 7).I("EQ", FORM_NUMBER, 7); }, {}, 1},
    {"LT", [](auto& p) { p.I("LD", FORM_NUMBER, 7).I("LT", FORM_NUMBER, 7); }, {}, 0},
    {"GT stack form", [](auto& p) { p.I("LD", FORM_NUMBER, 8).I("LD", FORM_NUMBER, 7).I("GT", FORM_NONE); }, {}, 1},
    {"SWP", [](auto& p) { p.I("LD", FORM_NUMBER, 1).I("LD", FORM_NUMBER, 2).I("SWP", FORM_NONE); }, {}, 1},
    {"POP keeps A0", [](auto& p) { p.I("LD", FORM_NUMBER, 1).I("LD", FORM_NUMBER, 2).I("POP", FORM_NUMBER, 1); }, {}, 2},
    {"JMP skips", [](auto& p) { p.I("LD", FORM_NUMBER, 1).I("JMP", FORM_BYTE, 3).I("LD", FORM_NUMBER, 2).Label(3); }, {}, 1},
    {"JMD on 0 falls through", [](auto& p) { p.I("LD", FORM_NUMBER, 0).I("JMD", FORM_BYTE, 3).I("LD", FORM_NUMBER, 2).Label(3); },
     {}, 2},
    {"JMC on 0 jumps", [](auto& p) { p.I("LD", FORM_NUMBER, 0).I("JMC", FORM_BYTE, 3).I("LD", FORM_NUMBER, 2).Label(3); },
     {}, 0},
    {"JZ after ADD", [](auto& p) { p.I("LD", FORM_NUMBER, 0xFFFF).I("ADD", FORM_NUMBER, 1).I("JZ", FORM_BYTE, 3)
                                       .I("LD", FORM_NUMBER, 2).Label(3); }, {}, 0},
    {"JNC after ADD", [](auto& p) { p.I("LD", FORM_NUMBER, 1).I("ADD", FORM_NUMBER, 1).I("JNC", FORM_BYTE, 3)
                                        .I("LD", FORM_NUMBER, 9).Label(3); }, {}, 2},
    {"ED on 1 ends", [](auto& p) { p.I("LD", FORM_NUMBER, 1).I("ED", FORM_NONE).I("LD", FORM_NUMBER, 2); }, {}, 1},
    {"EC on 1 goes on", [](auto& p) { p.I("LD", FORM_NUMBER, 1).I("EC", FORM_NONE).I("LD", FORM_NUMBER, 2); }, {}, 2},
};

class InstructionRows : public ::testing::TestWithParam<Row> {};

TEST_P(InstructionRows, OneRun)
{
    const Row& row = GetParam();
    SimProgramImage p(4, 'D');
    p.Process(0);
    row.code(p);
    p.End();
    SimInterpreter in(4);
    SimRunFault fault;
    ASSERT_TRUE(in.Load(p.Build(), fault));
    std::vector<std::uint8_t> regs(kRegisterSpaceSize, 0);
    for (auto [a, v] : row.before)
        regs[a] = v;
    std::uint64_t budget = 1000;
    ASSERT_EQ(in.RunProcess(0, regs.data(), budget, fault), SimInterpreter::Result::Ended)
        << "fault " << int(fault.subCode);
    EXPECT_EQ(in.Acc(0), row.acc);
    if (row.carry >= 0) {
        EXPECT_EQ(in.Carry(), row.carry == 1);
    }
    if (row.zero >= 0) {
        EXPECT_EQ(in.Zero(), row.zero == 1);
    }
    if (row.sign >= 0) {
        EXPECT_EQ(in.Sign(), row.sign == 1);
    }
    if (row.reg) {
        const unsigned v = row.reg >= R ? regs[row.reg] | regs[row.reg + 1] << 8 : regs[row.reg];
        EXPECT_EQ(v, row.regValue);
    }
}

INSTANTIATE_TEST_SUITE_P(SimInterpreter, InstructionRows, ::testing::ValuesIn(kRows),
                         [](const auto& info) {
                             std::string n;
                             for (const char* c = info.param.name; *c; ++c)
                                 n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return n;
                         });

TEST(SimProgram, CounterInRegisterIncrementsEachCycle)
{
    Rig r;
    SimProgramImage p(4, 'D');
    p.Process(0).I("INR", FORM_WORD, R + 10).End();
    r.Load(p);
    r.Run();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(r.cycle.Step(10));
    EXPECT_EQ(r.Word(R + 10), 5);
    EXPECT_EQ(r.cycle.Cycles(), 5u);
}

TEST(SimProgram, OutputFollowsInputThroughBitLogic)
{
    Rig r;
    SimProgramImage p(4, 'D');
    p.Process(0).I("LD", FORM_BIT, X, 0).I("AND", FORM_BIT, X, 1).I("WR", FORM_BIT, Y, 0).End();
    r.Load(p);
    r.Run();
    const std::pair<std::uint8_t, std::uint8_t> steps[] = {{0x00, 0}, {0x01, 0}, {0x03, 1}, {0x02, 0}, {0x03, 1}};
    for (auto [in, out] : steps) {
        r.Set(X, {in});
        ASSERT_TRUE(r.cycle.Step(10));
        EXPECT_EQ(r.cycle.Outputs()[0] & 1, out) << "input " << int(in);
    }
    // Blocked outputs are written as zero; the Y area keeps the program's value.
    r.c.Answer(svc::SetCW, std::vector<std::uint8_t>{0x00, 0xC0}, 16);
    ASSERT_TRUE(r.cycle.Step(10));
    EXPECT_EQ(r.cycle.Outputs()[0], 0);
    EXPECT_EQ(r.Byte(Y) & 1, 1);
}

TEST(SimProgram, TonOutputRisesAfterPreset)
{
    Rig r;
    SimProgramImage p(4, 'D');
    // X0.0 enables a 500 ms timer (50 units of 10 ms) whose output drives Y0.0.
    p.Process(0).I("LD", FORM_BIT, X, 0).I("LD", FORM_NUMBER, 50).I("TON", FORM_WORD, R + 20, 0, 0)
        .I("WR", FORM_BIT, Y, 0).End();
    r.Load(p);
    r.Run();
    ASSERT_TRUE(r.cycle.Step(0));
    r.Set(X, {0x01});
    int risenAt = -1;
    for (int ms = 30; ms <= 900; ms += 30) {
        ASSERT_TRUE(r.cycle.Step(30));
        if (risenAt < 0 && (r.Byte(Y) & 1))
            risenAt = ms;
    }
    EXPECT_EQ(risenAt, 510); // first cycle at or after 500 ms of enable
    EXPECT_EQ(r.Word(R + 20), 50);
    r.Set(X, {0x00});
    ASSERT_TRUE(r.cycle.Step(30));
    EXPECT_EQ(r.Byte(Y) & 1, 0);
    EXPECT_EQ(r.Word(R + 20), 0);
}

TEST(SimProgram, CtuCountsRisingEdges)
{
    Rig r;
    SimProgramImage p(4, 'D');
    p.Process(0).I("LD", FORM_BIT, X, 0).I("LD", FORM_BIT, X, 1).I("CTU", FORM_WORD, R + 30).I("WR", FORM_WORD, R + 32).End();
    r.Load(p);
    r.Run();
    for (std::uint8_t in : {0x01, 0x01, 0x00, 0x01, 0x00, 0x01}) {
        r.Set(X, {in});
        ASSERT_TRUE(r.cycle.Step(10));
    }
    EXPECT_EQ(r.Word(R + 30), 3);
    EXPECT_EQ(r.Word(R + 32), 3);
    r.Set(X, {0x02});
    ASSERT_TRUE(r.cycle.Step(10));
    EXPECT_EQ(r.Word(R + 30), 0);
}

TEST(SimProgram, JumpLoopAndCallReturn)
{
    Rig r;
    SimProgramImage p(4, 'D');
    p.Process(0)
        .I("LD", FORM_NUMBER, 0).I("WR", FORM_WORD, R + 40)
        .Label(1).I("INR", FORM_WORD, R + 40).I("LD", FORM_WORD, R + 40).I("LT", FORM_NUMBER, 10).I("JMD", FORM_BYTE, 1)
        .I("CAL", FORM_BYTE, 5).I("INR", FORM_WORD, R + 42).End()
        .Label(5).I("INR", FORM_WORD, R + 44).I("CAL", FORM_BYTE, 6).I("RET", FORM_NONE)
        .Label(6).I("INR", FORM_WORD, R + 46).I("RET", FORM_NONE);
    r.Load(p);
    r.Run();
    ASSERT_TRUE(r.cycle.Step(10));
    EXPECT_EQ(r.Word(R + 40), 10);
    EXPECT_EQ(r.Word(R + 42), 1);
    EXPECT_EQ(r.Word(R + 44), 1);
    EXPECT_EQ(r.Word(R + 46), 1);
}

TEST(SimProgram, TableBProgramRuns)
{
    Rig r('C'); // type 6: X 0, Y 0x2000, R 0x6000
    SimProgramImage p(6, 'C');
    p.Process(0).I("LD", FORM_BIT, 0, 4).I("WR", FORM_BIT, 0x2000, 1).I("INR", FORM_WORD, 0x6000).End();
    r.Load(p);
    r.Set(0, {0x10});
    r.Run();
    ASSERT_TRUE(r.cycle.Step(10));
    ASSERT_TRUE(r.cycle.Step(10));
    EXPECT_EQ(r.Byte(0x2000), 0x02);
    EXPECT_EQ(r.Word(0x6000), 2);
}

TEST(SimProgram, SystemAreaHoldsCycleTimeAndCount)
{
    Rig r;
    SimProgramImage p(4, 'D');
    p.Process(0).End();
    r.Load(p);
    r.Run();
    ASSERT_TRUE(r.cycle.Step(0));
    EXPECT_EQ(r.Byte(256 + simsys::Flags) & 0x03, 0x03); // first cycle of a cold start
    ASSERT_TRUE(r.cycle.Step(25));
    ASSERT_TRUE(r.cycle.Step(40));
    EXPECT_EQ(r.Word(256 + simsys::CycleTime), 40);
    EXPECT_EQ(r.Word(256 + simsys::LongestCycle), 40);
    EXPECT_EQ(r.Word(256 + simsys::CycleCount), 2);
    EXPECT_EQ(r.Word(256 + simsys::Milliseconds), 65);
    EXPECT_EQ(r.Byte(256 + simsys::Flags), 0);
}

TEST(SimProgram, RemanentZoneKeptOnWarmRestartOnly)
{
    Rig r;
    SimProgramImage p(4, 'D');
    p.Process(0).End().SystemByte(19, 4); // remanent zone: the first 4 bytes of R
    r.Load(p);
    r.Run();
    ASSERT_TRUE(r.cycle.Step(10));
    r.Set(R, {1, 2, 3, 4, 5, 6});
    r.c.Answer(svc::SetCW, std::vector<std::uint8_t>{0x00, 0x00}, 16);
    EXPECT_FALSE(r.cycle.Step(10));
    r.Run();
    ASSERT_TRUE(r.cycle.Step(10)); // warm restart
    EXPECT_EQ(r.Word(R), 0x0201);
    EXPECT_EQ(r.Word(R + 2), 0x0403);
    EXPECT_EQ(r.Word(R + 4), 0);
}

// Faults stop the controller with an error entry 0x80, sub-code, image address.
struct FaultRow {
    const char* name;
    std::function<void(SimProgramImage&, std::uint32_t&)> code; // sets the expected address
    std::uint8_t subCode;
};

std::uint8_t UnknownByte()
{
    for (int b = 0; b < 256; ++b) {
        std::uint8_t code[2] = {static_cast<std::uint8_t>(b), 0};
        std::uint16_t v = 0;
        bool ext = false;
        InstructionSet::Match m;
        if (DecodeOpcode(code, 2, 4, v, ext) && !InstructionSet::ForCpmType(4).FindByOpcode(v, ext, m))
            return static_cast<std::uint8_t>(b);
    }
    return 0;
}

const FaultRow kFaults[] = {
    {"unknown opcode", [](auto& p, auto& at) { at = p.CodeSize(); p.Raw({UnknownByte(), 0, 0}); },
     simerr::UnknownInstruction},
    {"not executable yet", [](auto& p, auto& at) { at = p.CodeSize(); p.I("BCD", FORM_NONE); }, simerr::NotExecutable},
    {"return without call", [](auto& p, auto& at) { at = p.CodeSize(); p.I("RET", FORM_NONE); },
     simerr::ReturnWithoutCall},
    {"undefined label", [](auto& p, auto& at) { at = p.CodeSize(); p.I("JMP", FORM_BYTE, 9); }, simerr::BadLabel},
    {"label outside the image", [](auto& p, auto& at) { at = p.CodeSize(); p.LabelAt(2, 0xFFF0).I("JMP", FORM_BYTE, 2); },
     simerr::BadLabel},
    {"operand outside the registers", [](auto& p, auto& at) { at = p.CodeSize(); p.I("LD", FORM_WORD, 0xFFFF); },
     simerr::OperandOutside},
    {"endless loop meets the alarm time", [](auto& p, auto& at) { at = 0; p.Label(1).I("JMP", FORM_BYTE, 1); },
     simerr::AlarmTime},
    {"call stack overflow", [](auto& p, auto& at) { p.Label(1); at = p.CodeSize(); p.I("CAL", FORM_BYTE, 1); },
     simerr::CallOverflow},
};

class FaultRows : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultRows, StopsWithErrorEntry)
{
    const FaultRow& row = GetParam();
    Rig r;
    SimProgramImage p(4, 'D');
    p.Process(0);
    std::uint32_t at = 0;
    row.code(p, at);
    p.End();
    r.Load(p);
    r.Run();
    r.cycle.SetInstructionsPerMs(10); // a short alarm budget keeps the loop row fast
    EXPECT_FALSE(r.cycle.Step(10));
    EXPECT_FALSE(r.c.Running());
    EXPECT_EQ(r.c.StateWord() & 0x01, 0x01);
    const std::vector<std::uint8_t> e = r.TopError();
    EXPECT_EQ(e[0], simerr::Code);
    EXPECT_EQ(e[1], row.subCode);
    if (at) {
        EXPECT_EQ(static_cast<std::uint32_t>(e[2] << 8 | e[3]), at);
    }
}

INSTANTIATE_TEST_SUITE_P(SimInterpreter, FaultRows, ::testing::ValuesIn(kFaults), [](const auto& info) {
    std::string n;
    for (const char* c = info.param.name; *c; ++c)
        n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
});

TEST(SimProgram, NoProgramOrWrongUnitStops)
{
    Rig empty;
    empty.Run();
    EXPECT_FALSE(empty.cycle.Step(10));
    EXPECT_EQ(empty.TopError()[1], simerr::NoProgram);

    Rig r;
    SimProgramImage p(4, 'B');
    p.Process(0).End();
    r.Load(p);
    r.Run();
    EXPECT_FALSE(r.cycle.Step(10));
    EXPECT_EQ(r.TopError()[1], simerr::NoProgram);
}

} // namespace
