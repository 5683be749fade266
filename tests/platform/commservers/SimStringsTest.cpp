// Strings and the block comparison on a series C controller: zero-ended character runs addressed
// through the stack; a bad length or position and a string without its end stop the controller.
#include "platform/commservers/CommServerCodes.h"
#include "platform/commservers/sim/SimController.h"
#include "support/SimProgramImage.h"
#include "platform/commservers/sim/SimScanCycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::commservers;

namespace {

constexpr std::uint32_t R = 0x6000;
// Where the cases keep their strings and the result.
constexpr std::uint32_t S1 = R + 0x100, S2 = R + 0x200, T = R + 0x300;
// Set with the strings: the first cycle, on the cleared registers, passes over the code under test.
constexpr std::uint32_t Armed = R + 0x3F0;

// The code under test runs only once the registers were set.
SimProgramImage Guarded() {
    SimProgramImage p(6, 'C');
    p.Process(0);
    p.I("LD", FORM_BYTE, Armed).I("JMC", FORM_BYTE, 1);
    return p;
}

struct Rig {
    Rig() : c(Config()), cycle(c) {}
    static SimControllerConfig Config() {
        SimControllerConfig cfg;
        cfg.letter = 'C';
        return cfg;
    }
    // Runs the code one cycle with the strings placed before it; false when the controller stopped.
    bool Run(const std::vector<std::pair<std::uint32_t, std::string>>& strings, SimProgramImage& p,
             const std::vector<std::pair<std::uint32_t, std::uint8_t>>& bytes = {}) {
        p.Label(1).End();
        if (!c.Poke(simaddr::Program, p.Build()))
            return false;
        c.Answer(svc::SetCW, std::vector<std::uint8_t>{0x00, 0x80}, 16);
        if (!cycle.Step(0)) // the start clears R; the strings are put in for the next cycle
            return false;
        for (const auto& [at, s] : strings) {
            std::copy(s.begin(), s.end(), c.RegisterSpace() + at);
            c.RegisterSpace()[at + s.size()] = 0;
        }
        for (auto [at, v] : bytes)
            c.RegisterSpace()[at] = v;
        c.RegisterSpace()[Armed] = 1;
        return cycle.Step(10);
    }
    std::string At(std::uint32_t at) { return reinterpret_cast<const char*>(c.RegisterSpace() + at); }
    std::uint8_t LastSubCode() {
        SimAnswer a = c.Answer(svc::GetErr, {}, 64);
        const std::size_t top = (std::size_t{a.reply[0]} << 8 | a.reply[1]) % 8;
        EXPECT_EQ(a.reply[2 + 4 * top], simerr::Code);
        return a.reply[3 + 4 * top];
    }
    SimController c;
    SimScanCycle cycle;
};

// One stack level: an address (LEA) or a number.
struct Arg {
    bool address;
    std::uint32_t value;
};
Arg Addr(std::uint32_t a) {
    return {true, a};
}
Arg Num(std::uint32_t n) {
    return {false, n};
}

SimProgramImage Program(const char* mnemonic, const std::vector<Arg>& args) {
    SimProgramImage p = Guarded();
    p.I("LDL", FORM_NUMBER, 0x5A5A); // a level below the operands, left in place
    for (const Arg& a : args)
        if (a.address)
            p.I("LEA", FORM_BYTE, a.value);
        else
            p.I("LDL", FORM_NUMBER, a.value);
    p.I(mnemonic, FORM_NONE);
    return p;
}

struct StrCase {
    const char* name;
    const char* mnemonic;
    std::vector<Arg> args;
    std::string s1, s2;
    std::uint64_t acc;
    const char* result;   // the string it makes, when it makes one
    std::uint32_t at = T; // where it makes it
};

const StrCase kCases[] = {
    {"SLEN", "SLEN", {Addr(S1)}, "Hello", "", 5, nullptr},
    {"SLEN of the empty string", "SLEN", {Addr(S1)}, "", "", 0, nullptr},
    {"SLFT", "SLFT", {Addr(T), Addr(S1), Num(3)}, "Hello", "", 3, "Hel"},
    {"SLFT whole string", "SLFT", {Addr(T), Addr(S1), Num(5)}, "Hello", "", 5, "Hello"},
    {"SRGT", "SRGT", {Addr(T), Addr(S1), Num(2)}, "Hello", "", 2, "lo"},
    {"SRGT none", "SRGT", {Addr(T), Addr(S1), Num(0)}, "Hello", "", 0, ""},
    {"SMID", "SMID", {Addr(T), Addr(S1), Num(3), Num(2)}, "Hello", "", 3, "ell"},
    {"SMID to the end", "SMID", {Addr(T), Addr(S1), Num(2), Num(4)}, "Hello", "", 2, "lo"},
    {"SCON", "SCON", {Addr(T), Addr(S1), Addr(S2)}, "ab", "cde", 5, "abcde"},
    {"SCON in place", "SCON", {Addr(S1), Addr(S1), Addr(S2)}, "ab", "cd", 4, "abcd", S1},
    {"SINS after two", "SINS", {Addr(T), Addr(S1), Addr(S2), Num(2)}, "abef", "cd", 6, "abcdef"},
    {"SINS at the front", "SINS", {Addr(T), Addr(S1), Addr(S2), Num(0)}, "cd", "ab", 4, "abcd"},
    {"SINS at the end", "SINS", {Addr(T), Addr(S1), Addr(S2), Num(2)}, "ab", "cd", 4, "abcd"},
    {"SDEL", "SDEL", {Addr(T), Addr(S1), Num(2), Num(2)}, "abcde", "", 3, "ade"},
    {"SDEL the tail", "SDEL", {Addr(T), Addr(S1), Num(2), Num(4)}, "abcde", "", 3, "abc"},
    {"SREP", "SREP", {Addr(T), Addr(S1), Addr(S2), Num(2), Num(2)}, "abcde", "XYZ", 6, "aXYZde"},
    {"SREP nothing replaced inserts",
     "SREP",
     {Addr(T), Addr(S1), Addr(S2), Num(0), Num(1)},
     "ab",
     "X",
     3,
     "Xab"},
    {"SFND", "SFND", {Addr(S1), Addr(S2)}, "abcabc", "ca", 3, nullptr},
    {"SFND not found", "SFND", {Addr(S1), Addr(S2)}, "abc", "x", 0, nullptr},
    {"SFND of the empty string", "SFND", {Addr(S1), Addr(S2)}, "abc", "", 0, nullptr},
    {"SCMP equal", "SCMP", {Addr(S1), Addr(S2)}, "abc", "abc", 0, nullptr},
    {"SCMP less", "SCMP", {Addr(S1), Addr(S2)}, "abc", "abd", 0xFFFF, nullptr},
    {"SCMP prefix is less", "SCMP", {Addr(S1), Addr(S2)}, "ab", "abc", 0xFFFF, nullptr},
    {"SCMP greater", "SCMP", {Addr(S1), Addr(S2)}, "b", "abc", 1, nullptr},
    {"SCMP unsigned characters", "SCMP", {Addr(S1), Addr(S2)}, "\xE9", "z", 1, nullptr},
    {"BCMP equal blocks", "BCMP", {Addr(S1), Addr(S2), Num(3)}, "abcX", "abcY", 0, nullptr},
    {"BCMP differs", "BCMP", {Addr(S1), Addr(S2), Num(4)}, "abcX", "abcY", 0xFFFF, nullptr},
    {"BCMP of no bytes", "BCMP", {Addr(S1), Addr(S2), Num(0)}, "a", "b", 0, nullptr},
};

class StringRows : public ::testing::TestWithParam<StrCase> {};

} // namespace

TEST_P(StringRows, OneCycle) {
    const StrCase& k = GetParam();
    Rig g;
    SimProgramImage p = Program(k.mnemonic, k.args);
    ASSERT_TRUE(g.Run({{S1, k.s1}, {S2, k.s2}, {T, "old contents"}}, p));
    const SimInterpreter& in = *g.cycle.Interpreter();
    EXPECT_EQ(in.Acc(0), k.acc);
    EXPECT_EQ(in.Acc(1), 0x5A5Au) << "the operands are taken, the level below stays";
    if (k.result) {
        EXPECT_EQ(g.At(k.at), k.result);
    }
    if (std::string(k.mnemonic).find("CMP") != std::string::npos) {
        EXPECT_EQ(in.Zero(), k.acc == 0);
        EXPECT_EQ(in.Carry(), k.acc == 0xFFFF);
        EXPECT_EQ(in.Sign(), k.acc == 0xFFFF);
    }
}

INSTANTIATE_TEST_SUITE_P(SimStrings, StringRows, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n;
    for (const char* c = info.param.name; *c; ++c)
        n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
});

// A length or position outside the string, a string or block outside the register space, and a
// conversion whose format nothing says stop the controller with an error entry; the target is
// left as it was.
TEST(SimStrings, FaultsStopWithAnErrorEntry) {
    struct Case {
        const char* name;
        const char* mnemonic;
        std::vector<Arg> args;
        std::uint8_t sub;
    };
    const Case cases[] = {
        {"SLFT longer than the string", "SLFT", {Addr(T), Addr(S1), Num(6)}, simerr::IndexOutside},
        {"SRGT longer than the string", "SRGT", {Addr(T), Addr(S1), Num(6)}, simerr::IndexOutside},
        {"SMID position 0", "SMID", {Addr(T), Addr(S1), Num(1), Num(0)}, simerr::IndexOutside},
        {"SMID past the end", "SMID", {Addr(T), Addr(S1), Num(3), Num(4)}, simerr::IndexOutside},
        {"SDEL past the end", "SDEL", {Addr(T), Addr(S1), Num(6), Num(1)}, simerr::IndexOutside},
        {"SINS beyond the string", "SINS", {Addr(T), Addr(S1), Addr(S2), Num(6)}, simerr::IndexOutside},
        {"SREP past the end", "SREP", {Addr(T), Addr(S1), Addr(S2), Num(2), Num(5)}, simerr::IndexOutside},
        {"SLEN of an address outside", "SLEN", {Num(0x10000)}, simerr::OperandOutside},
        {"SCON target at the very end", "SCON", {Num(0xFFFE), Addr(S1), Addr(S2)}, simerr::OperandOutside},
        {"BCMP past the end", "BCMP", {Addr(S1), Num(0xFFF0), Num(0x20)}, simerr::OperandOutside},
        {"SCNV stays not executable", "SCNV", {Addr(T), Addr(S1)}, simerr::NotExecutable},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig g;
        SimProgramImage p = Program(k.mnemonic, k.args);
        EXPECT_FALSE(g.Run({{S1, "Hello"}, {S2, "ab"}, {T, "kept"}}, p));
        EXPECT_FALSE(g.c.Running());
        EXPECT_EQ(g.LastSubCode(), k.sub);
        EXPECT_EQ(g.At(T), "kept");
    }
}

// A string whose zero would lie beyond the register space has no end: its length is a fault.
TEST(SimStrings, StringWithoutItsEndStops) {
    Rig g;
    SimProgramImage p = Guarded();
    p.I("LDL", FORM_NUMBER, 0xFFFC).I("SLEN", FORM_NONE);
    EXPECT_FALSE(g.Run({}, p, {{0xFFFC, 'a'}, {0xFFFD, 'b'}, {0xFFFE, 'c'}, {0xFFFF, 'd'}}));
    EXPECT_EQ(g.LastSubCode(), simerr::OperandOutside);
}
