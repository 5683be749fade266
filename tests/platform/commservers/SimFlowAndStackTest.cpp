// The skip branches of type 0 (BRD, BRC, BRE), the computed jump SEQ, the immediate output PUT, the
// "below" jumps, the bit-indirect LDI and WRI, and the stack and flag instructions SWL, STK, FLG.
#include "platform/commservers/CommServerCodes.h"
#include "platform/commservers/sim/SimController.h"
#include "support/SimProgramImage.h"
#include "platform/commservers/sim/SimScanCycle.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <stdexcept>
#include <string_view>

using namespace platform::commservers;

namespace {

// Runs short hand-assembled programs on the simulated controller for one scan cycle each and
// compares what they leave behind. A row's lambda emits its instructions between Process(0) and
// End, the built image is poked into the controller, a SetCW request follows, and Step then runs
// the code. That order matters, since the request and the step both act on the image already
// poked. Results come from the interpreter's stack and flags and from the register space, or, for
// code that must stop, from the top entry of the error stack. The later tests also append data
// tables to the image and emit the instructions that use them.
struct Rig {
    explicit Rig(char letter) : c(Config(letter)), cycle(c) {}
    // Static, because the constructor calls it while the members are still being built; apart from
    // the letter, the config keeps its defaults.
    static SimControllerConfig Config(char letter) {
        SimControllerConfig cfg;
        cfg.letter = letter;
        return cfg;
    }
    // The error stack's top entry: code, sub-code.
    std::pair<std::uint8_t, std::uint8_t> TopError() {
        // The reply opens with a two-byte number, high byte first, whose remainder by 8 picks one
        // of the four-byte entries behind it. With 9 there, top is 1 and the code and sub-code are
        // bytes 6 and 7 of the reply.
        SimAnswer a = c.Answer(svc::GetErr, {}, 64);
        const std::size_t top = (std::size_t{a.reply[0]} << 8 | a.reply[1]) % 8;
        return {a.reply[2 + 4 * top], a.reply[3 + 4 * top]};
    }
    // Must stay declared before cycle: members are built in declaration order, and cycle takes c
    // in its constructor.
    SimController c;
    SimScanCycle cycle;
};

// These serve both as operand addresses in the programs and as indexes into RegisterSpace(), so
// the two numberings have to agree.
constexpr std::uint32_t kR = 640, kY = 128;         // types 0-5
constexpr std::uint32_t kRC = 0x6000, kYC = 0x2000; // types 6 and 7

// One program and its expected state; acc is compared with A0. An empty regBytes skips the
// register check, because the check loops over that vector.
struct FlowRow {
    const char* name;
    char letter;
    std::function<void(SimProgramImage&)> code;
    std::uint64_t acc;
    std::uint32_t reg = 0; // checked when not 0: the bytes there
    std::vector<std::uint8_t> regBytes{};
    int carry = -1, zero = -1, sign = -1; // -1: not checked
};

// The position in the string is the type number, so 'A' gives 0, 'D' gives 4 and 'C' gives 6. A
// letter that is not in the string gives no usable type.
int TypeOf(char letter) {
    return static_cast<int>(std::string_view("ASMEDBCG").find(letter));
}

// Marks that the code after a skip or jump ran (or not): R + 0 = 0x11 only when it did.
void Mark(SimProgramImage& p, std::uint32_t r) {
    // The load also replaces A0, so a row's acc shows whether this ran as well: 0x11 if it did,
    // the earlier A0 if not.
    p.I("LD", FORM_NUMBER, 0x11).I("WR", FORM_BYTE, r);
}

const FlowRow kFlowRows[] = {
    {"BRD skips to BRE on 1",
     'A',
     [](auto& p) {
         // The load of 7 after BRE shows that the skip resumes there and does not leave the
         // process.
         p.I("LD", FORM_NUMBER, 1).I("BRD", FORM_NONE, 1);
         Mark(p, kR);
         p.I("BRE", FORM_NONE, 3).I("LD", FORM_NUMBER, 7);
     },
     7,
     kR,
     {0x00}},
    {"BRD runs on into the branch on 0",
     'A',
     [](auto& p) {
         p.I("LD", FORM_NUMBER, 0).I("BRD", FORM_NONE, 1);
         Mark(p, kR);
         p.I("BRE", FORM_NONE, 3);
     },
     0x11,
     kR,
     {0x11}},
    {"BRC skips to BRE on 0",
     'A',
     [](auto& p) {
         // The expected A0 is still 0, because the skipped part contains the load of 0x11.
         p.I("LD", FORM_NUMBER, 0).I("BRC", FORM_NONE, 2);
         Mark(p, kR);
         p.I("BRE", FORM_NONE, 3);
     },
     0,
     kR,
     {0x00}},
    {"BRC runs on into the branch on 1",
     'A',
     [](auto& p) {
         p.I("LD", FORM_NUMBER, 1).I("BRC", FORM_NONE, 2);
         Mark(p, kR);
         p.I("BRE", FORM_NONE, 3);
     },
     0x11,
     kR,
     {0x11}},
    {"SEQ jumps to the label A0 picks", 'D',
     [](auto& p) {
         // The operand 4 is the base label and A0 is added to it: 4 + 2 = 6, so 60 is loaded.
         p.I("LD", FORM_NUMBER, 2).I("SEQ", FORM_BYTE, 4);
         // Without the E closing this block and the next, a jump to the wrong label would run on
         // to the load of 60 and the row would still pass.
         p.Label(4).I("LD", FORM_NUMBER, 40).I("E", FORM_NUMBER, 0);
         p.Label(5).I("LD", FORM_NUMBER, 50).I("E", FORM_NUMBER, 0);
         p.Label(6).I("LD", FORM_NUMBER, 60);
     },
     60},
    {"PUT writes the output bit",
     'D',
     [](auto& p) { p.I("LD", FORM_NUMBER, 1).I("PUT", FORM_BIT, kY, 3); },
     1,
     kY,
     {0x08}},
    {"PUT writes a word",
     'D',
     [](auto& p) { p.I("LD", FORM_NUMBER, 0x1234).I("PUT", FORM_WORD, kR); },
     0x1234,
     kR,
     {0x34, 0x12}},
    {"PUTX writes a wide X bit",
     'C',
     [](auto& p) { p.I("LD", FORM_NUMBER, 1).I("PUTX", FORM_BIT, 0x100, 1); },
     1,
     0x100,
     {0x02}},
    {"JB jumps after a borrow",
     'C',
     [](auto& p) {
         // 1 - 2 borrows, which is the condition JB jumps on. The compare leaves A0 at 1, and the
         // jump passes over Mark, so 1 is also the final value.
         p.I("LD", FORM_NUMBER, 1).I("CMP", FORM_NUMBER, 2).I("JB", FORM_BYTE, 1);
         Mark(p, kRC);
         p.Label(1);
     },
     1,
     kRC,
     {0x00}},
    {"JNB does not jump after a borrow",
     'C',
     [](auto& p) {
         // The same borrow as in the JB row, so the opposite condition fails and Mark runs.
         p.I("LD", FORM_NUMBER, 1).I("CMP", FORM_NUMBER, 2).I("JNB", FORM_BYTE, 1);
         Mark(p, kRC);
         p.Label(1);
     },
     0x11,
     kRC,
     {0x11}},
    {"SWL swaps the words",
     'D',
     [](auto& p) { p.I("LDL", FORM_NUMBER, 0x12345678).I("SWL", FORM_NONE); },
     0x56781234,
     0,
     {},
     -1,
     0,
     0},
    {"SWL sign of the new top word",
     'D',
     [](auto& p) { p.I("LDL", FORM_NUMBER, 0x8000).I("SWL", FORM_NONE); },
     0x80000000,
     0,
     {},
     -1,
     0,
     1},
    {"FLG gives C, Z and S as bits 0-2", 'D',
     [](auto& p) { p.I("LD", FORM_NUMBER, 1).I("CMP", FORM_NUMBER, 2).I("FLG", FORM_NONE); }, 0b101},
    {"FLG after an equal comparison", 'C',
     [](auto& p) { p.I("LD", FORM_NUMBER, 2).I("CMP", FORM_NUMBER, 2).I("FLG", FORM_NONE); }, 0b010},
    {"LDI loads the bit a LEA bit address names", 'C',
     [](auto& p) {
         // 0x40 has only bit 6 set, the bit that LEA names, so a read of another bit in this byte
         // would give 0.
         p.I("LD", FORM_NUMBER, 0x40).I("WR", FORM_BYTE, kRC + 2);
         p.I("LEA", FORM_BIT, kRC + 2, 6).I("LDI", FORM_NONE);
     },
     1},
    {"LDI with an offset in bits", 'C',
     [](auto& p) {
         // Bit addresses run on across bytes: bit 6 plus offset 2 is bit 8, which is bit 0 of the
         // next byte. That is why the 1 is stored at kRC + 3 and not at kRC + 2.
         p.I("LD", FORM_NUMBER, 0x01).I("WR", FORM_BYTE, kRC + 3);
         p.I("LEA", FORM_BIT, kRC + 2, 6).I("LDI", FORM_NUMBER, 2);
     },
     1},
    {"WRI writes one bit and keeps the stack",
     'C',
     [](auto& p) {
         // The byte starts with all bits set so that a cleared one shows up: 0xFF without bit 4 is
         // 0xEF.
         p.I("LD", FORM_NUMBER, 0xFF).I("WR", FORM_BYTE, kYC);
         // The address is loaded first and the value on top of it, so WRI finds the value in A0
         // and the address in A1.
         p.I("LEA", FORM_BIT, kYC, 0).I("LD", FORM_NUMBER, 0).I("WRI", FORM_NUMBER, 4);
     },
     0,
     kYC,
     {0xEF}},
};

class FlowRows : public ::testing::TestWithParam<FlowRow> {};

} // namespace

TEST_P(FlowRows, OneCycle) {
    const FlowRow& row = GetParam();
    // A new controller for each row keeps registers written by one row out of the next; the rows
    // that expect 0x00 rely on that.
    Rig g(row.letter);
    SimProgramImage p(TypeOf(row.letter), row.letter);
    p.Process(0);
    row.code(p);
    p.End();
    ASSERT_TRUE(g.c.Poke(simaddr::Program, p.Build()));
    g.c.Answer(svc::SetCW, std::vector<std::uint8_t>{0x00, 0x80}, 16);
    // An ASSERT, not an EXPECT, because the interpreter pointer is dereferenced below and the test
    // must end here if the step fails.
    ASSERT_TRUE(g.cycle.Step(10));
    EXPECT_TRUE(g.c.Running());
    const SimInterpreter& in = *g.cycle.Interpreter();
    EXPECT_EQ(in.Acc(0), row.acc);
    for (std::size_t i = 0; i < row.regBytes.size(); ++i) {
        EXPECT_EQ(g.c.RegisterSpace()[row.reg + i], row.regBytes[i]) << i;
    }
    if (row.carry >= 0) {
        EXPECT_EQ(in.Carry(), row.carry == 1);
    }
    if (row.zero >= 0) {
        EXPECT_EQ(in.Zero(), row.zero == 1);
    }
    // For example, swapping the words of 0x8000 gives 0x80000000; its top bit is set, so that row
    // expects sign 1 and zero 0.
    if (row.sign >= 0) {
        EXPECT_EQ(in.Sign(), row.sign == 1);
    }
}

// Test names may hold only letters, digits and underscores, so "PUT writes a word" becomes
// PUT_writes_a_word. Row names must still differ after this replacement, as duplicate test names
// are rejected.
INSTANTIATE_TEST_SUITE_P(SimInterpreterFlow, FlowRows, ::testing::ValuesIn(kFlowRows), [](const auto& info) {
    std::string n;
    for (const char* c = info.param.name; *c; ++c)
        n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
});

// STK keeps A0 and clears the seven levels below it.
TEST(SimInterpreterFlow, StkClearsTheLevelsBelowTheTop) {
    Rig g('D');
    SimProgramImage p(4, 'D');
    p.Process(0);
    // Each load pushes the one before it down, so ahead of STK A0 is 5 and levels 1 to 4 hold 4,
    // 3, 2 and 1. Those four are the ones that show the clearing.
    for (int v = 1; v <= 5; ++v)
        p.I("LD", FORM_NUMBER, static_cast<std::uint64_t>(v));
    p.I("STK", FORM_NONE).End();
    ASSERT_TRUE(g.c.Poke(simaddr::Program, p.Build()));
    g.c.Answer(svc::SetCW, std::vector<std::uint8_t>{0x00, 0x80}, 16);
    ASSERT_TRUE(g.cycle.Step(10));
    const SimInterpreter& in = *g.cycle.Interpreter();
    EXPECT_EQ(in.Acc(0), 5u);
    for (int level = 1; level < 8; ++level) {
        EXPECT_EQ(in.Acc(level), 0u) << level;
    }
}

// A skip without its end, a sequence beyond the label table and a bit address beyond the register
// space stop the controller with an error entry.
TEST(SimInterpreterFlow, FaultsStopWithAnErrorEntry) {
    struct Case {
        const char* name;
        char letter;
        std::function<void(SimProgramImage&)> code;
        std::uint8_t sub;
    };
    // SEQ asks for label 1 + 3 = 4 where only label 1 exists. Both bit rows end at bit address
    // 0x80000, that is byte 0x10000, bit 0: LDI directly, WRI as 0x7FFFF plus its offset of 1.
    // These addresses need more than 16 bits, hence LDL.
    const Case cases[] = {
        {"BRD without BRE", 'A', [](auto& p) { p.I("LD", FORM_NUMBER, 1).I("BRD", FORM_NONE, 1); },
         simerr::BadLabel},
        // The next process's BRE is not this skip's end.
        {"BRC with its BRE after the end", 'A',
         [](auto& p) { p.I("LD", FORM_NUMBER, 0).I("BRC", FORM_NONE, 2).End().I("BRE", FORM_NONE, 3); },
         simerr::BadLabel},
        {"SEQ past the labels", 'D',
         [](auto& p) { p.I("LD", FORM_NUMBER, 3).I("SEQ", FORM_BYTE, 1).Label(1); }, simerr::BadLabel},
        {"LDI beyond the register space", 'C',
         [](auto& p) { p.I("LDL", FORM_NUMBER, 0x80000).I("LDI", FORM_NONE); }, simerr::OperandOutside},
        {"WRI beyond the register space", 'C',
         [](auto& p) { p.I("LDL", FORM_NUMBER, 0x7FFFF).I("LD", FORM_NUMBER, 1).I("WRI", FORM_NUMBER, 1); },
         simerr::OperandOutside},
        {"PID is not executable", 'D', [](auto& p) { p.I("PID", FORM_WORD, kR); }, simerr::NotExecutable},
        {"SYS is not executable", 'C', [](auto& p) { p.I("SYS", FORM_NUMBER, 1); }, simerr::NotExecutable},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Built anew for each case, so the top error entry read below cannot be left over from the
        // case before.
        Rig g(k.letter);
        SimProgramImage p(TypeOf(k.letter), k.letter);
        p.Process(0);
        k.code(p);
        // The BRC case has already called End inside its code, so there this second End closes the
        // part that holds the stray BRE.
        p.End();
        ASSERT_TRUE(g.c.Poke(simaddr::Program, p.Build()));
        g.c.Answer(svc::SetCW, std::vector<std::uint8_t>{0x00, 0x80}, 16);
        EXPECT_FALSE(g.cycle.Step(10));
        EXPECT_FALSE(g.c.Running());
        EXPECT_EQ(g.TopError(), std::make_pair(simerr::Code, k.sub));
    }
}

namespace {

// The T form of a table instruction: the row after the register row, with the table number as operand.
void TableOp(SimProgramImage& p, int type, const char* mnemonic, int form, std::uint16_t table) {
    // Searches the type's instruction rows for one with this mnemonic and form that accepts a T
    // operand, then writes its opcode and the table number as raw bytes.
    const InstructionSet& set = InstructionSet::ForCpmType(type);
    for (int i = 0; i < set.Count(); ++i) {
        const InstrRow& row = set.Row(i);
        // HasForm is tested before forms is indexed, so a row without the form is passed over
        // before its entry is read.
        if (row.Mnemonic() != mnemonic || !row.HasForm(form) || !(row.forms[form].areas & AREA_T))
            continue;
        const InstrForm& f = row.forms[form];
        std::uint8_t bytes[2];
        // The extended flag counts only for types below 6. The return value is the number of
        // opcode bytes, and just those are emitted.
        const int n = EncodeOpcode(f.opcode, type < 6 && (f.flags1 & F1_EXTENDED), type, true, bytes);
        for (int k = 0; k < n; ++k)
            p.Raw({bytes[k]});
        // The table number always takes two bytes, high byte first.
        p.Raw({static_cast<std::uint8_t>(table >> 8), static_cast<std::uint8_t>(table)});
        return;
    }
    // Throwing keeps a missing row from going unnoticed; otherwise the program would simply lack
    // the instruction and the test would check something else.
    throw std::runtime_error(std::string("no T form for ") + mnemonic);
}

// The image with a table directory (header words 13 and 14) and its tables behind the code.
std::vector<std::uint8_t> WithTables(std::vector<std::uint8_t> img,
                                     const std::vector<std::vector<std::uint8_t>>& tables) {
    // The directory starts where the image ended, two bytes per table, and the tables follow it.
    // With an image of 100 bytes and kTables, the directory fills 100 to 103, table 0 starts at
    // 104 and table 1 at 112 (two size bytes and six data bytes later).
    const std::size_t dir = img.size();
    img.resize(dir + 2 * tables.size());
    for (std::size_t t = 0; t < tables.size(); ++t) {
        // Taken before the size is appended, so the directory entry points at the size word and
        // not at the first data byte. Offsets are stored in 16 bits, so the whole image has to
        // stay below 64 KB.
        const std::size_t at = img.size();
        img[dir + 2 * t] = static_cast<std::uint8_t>(at >> 8);
        img[dir + 2 * t + 1] = static_cast<std::uint8_t>(at);
        img.push_back(static_cast<std::uint8_t>(tables[t].size() >> 8));
        img.push_back(static_cast<std::uint8_t>(tables[t].size()));
        img.insert(img.end(), tables[t].begin(), tables[t].end());
    }
    // Header word 13 gets the directory's offset and word 14 its length in bytes, not its number
    // of tables: two tables give 4.
    img[26] = static_cast<std::uint8_t>(dir >> 8);
    img[27] = static_cast<std::uint8_t>(dir);
    img[28] = static_cast<std::uint8_t>(2 * tables.size() >> 8);
    img[29] = static_cast<std::uint8_t>(2 * tables.size());
    return img;
}

struct TRow {
    const char* name;
    std::function<void(SimProgramImage&)> code;
    // Compared from A0 downward for as many levels as are listed; fault rows leave it empty
    // because the test returns before this check.
    std::vector<std::uint64_t> acc;       // A0, A1, … after the cycle
    std::uint8_t fault = 0;               // 0: runs
    std::vector<std::uint8_t> regBytes{}; // checked at R when not empty
};

// Table 0: the words 10, 20, 30; table 1: the bytes 5, 7, 9, 4 (bit 2 of its first byte is 1).
const std::vector<std::vector<std::uint8_t>> kTables = {{10, 0, 20, 0, 30, 0}, {5, 7, 9, 4}};

const TRow kTRows[] = {
    {"LTB word element",
     [](auto& p) {
         // LTB leaves the element in A0, the index in A1 and the element count in A2. Table 0 has
         // six bytes, so three words, and word 1 is 20.
         p.I("LD", FORM_NUMBER, 1);
         TableOp(p, 4, "LTB", FORM_WORD, 0);
     },
     {20, 1, 3}},
    {"LTB bit element",
     [](auto& p) {
         // For the bit form, index and size count bits: the first byte is 5, binary 101, so bit 2
         // is 1, and four bytes make 32 elements.
         p.I("LD", FORM_NUMBER, 2);
         TableOp(p, 4, "LTB", FORM_BIT, 1);
     },
     {1, 2, 32}},
    {"FTB finds the byte",
     [](auto& p) {
         // 9 is the third byte of table 1, so A0 becomes index 2 and A1 the size 4.
         p.I("LD", FORM_NUMBER, 9);
         TableOp(p, 4, "FTB", FORM_BYTE, 1);
     },
     {2, 4}},
    {"FTB without the value gives the size",
     [](auto& p) {
         // The size is one more than the last index, so a result of 4 cannot be mistaken for a
         // hit.
         p.I("LD", FORM_NUMBER, 8);
         TableOp(p, 4, "FTB", FORM_BYTE, 1);
     },
     {4, 4}},
    {"WTB then LTB reads it back",
     [](auto& p) {
         // WTB takes the index from A1 and the value from A0. It replaces the word 30, and the LTB
         // after it shows that the change is in the table.
         p.I("LD", FORM_NUMBER, 2).I("LD", FORM_NUMBER, 0xABCD);
         TableOp(p, 4, "WTB", FORM_WORD, 0);
         p.I("LD", FORM_NUMBER, 2);
         TableOp(p, 4, "LTB", FORM_WORD, 0);
     },
     {0xABCD, 2, 3}},
    {"MOV copies the table into registers",
     [](auto& p) {
         // A1 is the destination register and A0 the number of bytes; both are still on the stack
         // afterwards.
         p.I("LD", FORM_NUMBER, kR).I("LD", FORM_NUMBER, 4);
         TableOp(p, 4, "MOV", FORM_BYTE, 0);
     },
     {4, kR},
     0,
     {10, 0, 20, 0}},
    {"LTB index not below the size",
     [](auto& p) {
         // Table 0 has three words with indexes 0 to 2, so 3 is the first index refused.
         p.I("LD", FORM_NUMBER, 3);
         TableOp(p, 4, "LTB", FORM_WORD, 0);
     },
     {},
     simerr::IndexOutside},
    {"LTB of an undefined table",
     [](auto& p) {
         // Index 0 would suit a real table, so the fault comes from the table number: the
         // directory has entries for 0 and 1 only.
         p.I("LD", FORM_NUMBER, 0);
         TableOp(p, 4, "LTB", FORM_WORD, 5);
     },
     {},
     simerr::BadTable},
    {"MOV beyond the table",
     [](auto& p) {
         // One byte more than the six that table 0 holds.
         p.I("LD", FORM_NUMBER, kR).I("LD", FORM_NUMBER, 7);
         TableOp(p, 4, "MOV", FORM_BYTE, 0);
     },
     {},
     simerr::OperandOutside},
};

class TTableRows : public ::testing::TestWithParam<TRow> {};

} // namespace

TEST_P(TTableRows, OneCycle) {
    const TRow& row = GetParam();
    Rig g('D');
    SimProgramImage p(4, 'D');
    p.Process(0);
    row.code(p);
    p.End();
    ASSERT_TRUE(g.c.Poke(simaddr::Program, WithTables(p.Build(), kTables)));
    g.c.Answer(svc::SetCW, std::vector<std::uint8_t>{0x00, 0x80}, 16);
    // Step returns false when the program faults, so this single check covers both kinds of row.
    EXPECT_EQ(g.cycle.Step(10), row.fault == 0);
    if (row.fault) {
        EXPECT_EQ(g.TopError(), std::make_pair(simerr::Code, row.fault));
        return;
    }
    const SimInterpreter& in = *g.cycle.Interpreter();
    for (std::size_t k = 0; k < row.acc.size(); ++k) {
        EXPECT_EQ(in.Acc(static_cast<int>(k)), row.acc[k]) << k;
    }
    for (std::size_t i = 0; i < row.regBytes.size(); ++i) {
        EXPECT_EQ(g.c.RegisterSpace()[kR + i], row.regBytes[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(SimInterpreterT, TTableRows, ::testing::ValuesIn(kTRows), [](const auto& info) {
    std::string n;
    for (const char* c = info.param.name; *c; ++c)
        n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
});

// Types 5 to 7 keep their table space outside program memory: a T operand there is not executed.
TEST(SimInterpreterT, TypesSixAndSevenStop) {
    Rig g('C');
    SimProgramImage p(6, 'C');
    p.Process(0);
    // Index 0 and table 0 lie within kTables, so the stop is due to the controller type and not to
    // a bad operand.
    p.I("LD", FORM_NUMBER, 0);
    TableOp(p, 6, "LTB", FORM_WORD, 0);
    p.End();
    ASSERT_TRUE(g.c.Poke(simaddr::Program, WithTables(p.Build(), kTables)));
    g.c.Answer(svc::SetCW, std::vector<std::uint8_t>{0x00, 0x80}, 16);
    EXPECT_FALSE(g.cycle.Step(10));
    EXPECT_EQ(g.TopError(), std::make_pair(simerr::Code, simerr::NotExecutable));
}
