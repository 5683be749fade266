// The interpreter's fast loop runs the commonest instructions exactly as its general loop: the same
// registers, accumulators, flags and count after a run, and the same stop when the budget runs out
// at any instruction, on programs that mix those instructions with others and with a jump.
#include "platform/commservers/sim/SimInterpreter.h"
#include "support/SimProgramImage.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

using namespace platform::commservers;

namespace {

constexpr std::uint32_t X = 0, Y = 128, R = 640;

struct Outcome {
    SimInterpreter::Result result;
    SimRunFault fault;
    std::vector<std::uint8_t> regs;
    std::vector<std::uint64_t> acc;
    bool c, z, s;
    std::uint64_t executed;
};

Outcome RunCycles(const std::vector<std::uint8_t>& image, bool plainLoop, std::uint64_t budget, int cycles)
{
    SimInterpreter in(4);
    in.EnablePlainLoop(plainLoop);
    Outcome o{};
    EXPECT_TRUE(in.Load(image, o.fault));
    o.regs.assign(kRegisterSpaceSize, 0);
    for (std::uint32_t i = 0; i < 16; ++i)
        o.regs[X + i] = static_cast<std::uint8_t>(0x5A ^ (i * 37));
    for (std::uint32_t i = 0; i < 64; ++i)
        o.regs[R + i] = static_cast<std::uint8_t>(i * 113 + 7);
    // A first cycle in full: the fast loop takes over the ops once their links are known.
    for (int c = -1; c < cycles; ++c) {
        std::uint64_t left = c < 0 ? 1u << 20 : budget;
        o.result = in.RunProcess(0, o.regs.data(), left, o.fault);
        if (o.result != SimInterpreter::Result::Ended)
            break;
    }
    for (int level = 0; level < 8; ++level)
        o.acc.push_back(in.Acc(level));
    o.c = in.Carry();
    o.z = in.Zero();
    o.s = in.Sign();
    o.executed = in.Executed();
    return o;
}

// The instruction runs to the end of a program of its own.
bool RunsAlone(const char* mnemonic, int form, std::uint64_t operand, int bit)
{
    SimProgramImage p(4, 'D');
    p.Process(0);
    try {
        p.I(mnemonic, form, operand, bit);
    } catch (const std::runtime_error&) {
        return false;
    }
    p.End();
    SimInterpreter in(4);
    SimRunFault fault;
    std::vector<std::uint8_t> regs(kRegisterSpaceSize, 0);
    std::uint64_t budget = 10;
    return in.Load(p.Build(), fault) && in.RunProcess(0, regs.data(), budget, fault) == SimInterpreter::Result::Ended;
}

// A program of n instructions drawn from the fast loop's kinds in every operand form they have and
// from a few of the general loop's, with an unconditional jump over one of them now and then.
std::vector<std::uint8_t> RandomProgram(std::mt19937& rng, int n, int& count)
{
    static const char* const kMnemonics[] = {"LD", "AND", "OR", "WR", "ADD", "SUB", "LDC", "ANC", "XOR", "ADX",
                                             "SUX", "WRC", "LDL", "ADDL", "SUBL", "WRL", "ANDL", "ORL"};
    static const int kForms[] = {FORM_BIT, FORM_BYTE, FORM_WORD, FORM_LONG, FORM_NUMBER};
    SimProgramImage p(4, 'D');
    p.Process(0);
    count = 1;
    int label = 1;
    while (count < n) {
        const char* m = kMnemonics[rng() % std::size(kMnemonics)];
        const int form = kForms[rng() % std::size(kForms)];
        const bool store = m[0] == 'W';
        std::uint64_t operand = 0;
        int bit = 0;
        if (form == FORM_BIT) {
            operand = store ? Y + rng() % 4 : X + rng() % 16;
            bit = static_cast<int>(rng() % 8);
        } else if (form == FORM_NUMBER) {
            operand = rng() % 3 == 0 ? 0xFFFF : rng() % 70000;
        } else {
            operand = R + rng() % 48;
        }
        if (!RunsAlone(m, form, operand, bit))
            continue; // no such form of it, or one that stops the program
        p.I(m, form, operand, bit);
        ++count;
        if (rng() % 40 == 0) {
            p.I("JMP", FORM_BYTE, static_cast<std::uint64_t>(label)).I("NOP", FORM_NONE).Label(label);
            ++label;
            count += 2;
        }
    }
    p.End();
    ++count;
    return p.Build();
}

void ExpectSame(const Outcome& fast, const Outcome& general)
{
    EXPECT_EQ(fast.result, general.result);
    EXPECT_EQ(fast.fault.subCode, general.fault.subCode);
    EXPECT_EQ(fast.fault.address, general.fault.address);
    EXPECT_EQ(fast.regs, general.regs);
    EXPECT_EQ(fast.acc, general.acc);
    EXPECT_EQ(fast.c, general.c);
    EXPECT_EQ(fast.z, general.z);
    EXPECT_EQ(fast.s, general.s);
    EXPECT_EQ(fast.executed, general.executed);
}

TEST(SimPlainLoop, RunsAsTheGeneralLoop)
{
    std::mt19937 rng(29);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        int count = 0;
        std::vector<std::uint8_t> image;
        try {
            image = RandomProgram(rng, 60, count);
        } catch (const std::runtime_error& e) {
            FAIL() << e.what();
        }
        const Outcome fast = RunCycles(image, true, 1u << 20, 3);
        EXPECT_EQ(fast.result, SimInterpreter::Result::Ended);
        ExpectSame(fast, RunCycles(image, false, 1u << 20, 3));
    }
}

TEST(SimPlainLoop, StopsOnTheBudgetAtTheSameInstruction)
{
    std::mt19937 rng(4);
    int count = 0;
    const std::vector<std::uint8_t> image = RandomProgram(rng, 80, count);
    for (std::uint64_t budget = 0; budget <= static_cast<std::uint64_t>(count) + 1; ++budget) {
        SCOPED_TRACE(budget);
        const Outcome fast = RunCycles(image, true, budget, 2);
        ExpectSame(fast, RunCycles(image, false, budget, 2));
        if (budget < static_cast<std::uint64_t>(count)) {
            EXPECT_EQ(fast.result, SimInterpreter::Result::Budget);
            EXPECT_EQ(fast.fault.subCode, simerr::AlarmTime);
        }
    }
}

} // namespace
