/*
 * Builds tiny controller programs with SimProgramImage and checks what running them leaves behind.
 * Single instructions are table rows: RunRow loads an image straight into a SimInterpreter, runs
 * process 0 once over a plain register array, then compares accumulator, flags and one register.
 * Behaviour that needs time, restarts or error reporting goes through Rig, which pokes the image
 * into a SimController, sends command words and advances a SimScanCycle that works on the same
 * controller. Those tests load the program before RUN and set inputs before the Step that should
 * see them. Faults are read back through the controller's error stack, not from the interpreter.
 */
#include "platform/commservers/CommServerCodes.h"
#include "platform/commservers/sim/SimController.h"
#include "support/SimProgramImage.h"
#include "platform/commservers/sim/SimScanCycle.h"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <functional>

using namespace platform::commservers;

namespace {

// Flat register addresses of a D controller (table A, type 4).
constexpr std::uint32_t X = 0, Y = 128, R = 640;

// A controller and its scan cycle, driven as a client would: memory through Poke, commands through
// Answer. Tests use letter D (table A addresses) unless they ask for another; the image's letter
// has to match, otherwise Step stops with NoProgram.
struct Rig {
    explicit Rig(char letter = 'D') : c(Config(letter)), cycle(c) {}
    // Static, because it runs in the initializer list to build the argument for c, before c itself
    // exists. Only the letter is changed; the other settings keep their defaults.
    static SimControllerConfig Config(char letter)
    {
        SimControllerConfig cfg;
        cfg.letter = letter;
        return cfg;
    }
    // ASSERT_TRUE returns only from this helper, so after a failed poke the calling test is marked
    // failed but still runs its next lines.
    void Load(const SimProgramImage& p) { ASSERT_TRUE(c.Poke(simaddr::Program, p.Build())); }
    // RUN with restart bits (0x08 restart, 0x10 warm), HALT.
    void Run(std::uint8_t restart = 0) { c.Answer(svc::SetCW, std::vector<std::uint8_t>{0x00, std::uint8_t(0x80 | restart)}, 16); }
    // Bit 0x80 of the second byte is what tells RUN from HALT here: Run sends it set, Halt sends
    // both bytes as zero.
    void Halt() { c.Answer(svc::SetCW, std::vector<std::uint8_t>{0x00, 0x00}, 16); }
    // Writes consecutive bytes upward from the flat address, so {1, 2} at R puts 1 in R+0 and 2 in
    // R+1. It goes through the notepad window of controller memory, while Byte reads the register
    // space directly; both use the same flat numbering.
    void Set(std::uint32_t flat, std::vector<std::uint8_t> bytes) { ASSERT_TRUE(c.Poke(simaddr::NotepadBase + flat, bytes)); }
    std::uint8_t Byte(std::uint32_t flat) { return c.RegisterSpace()[flat]; }
    std::uint16_t Word(std::uint32_t flat)
    {
        // Registers are little-endian: 0x34 at flat and 0x12 at flat + 1 give 0x1234. The shift
        // binds tighter than the OR, so no further brackets are needed.
        return static_cast<std::uint16_t>(Byte(flat) | Byte(flat + 1) << 8);
    }
    // The error stack's top entry: code, sub-code, value.
    std::vector<std::uint8_t> TopError()
    {
        // The reply starts with a big-endian 16-bit position, followed by eight entries of four
        // bytes each. The position is reduced modulo 8 to find the slot: 9 gives slot 1, which
        // occupies reply bytes 6 to 9.
        SimAnswer a = c.Answer(svc::GetErr, {}, 64);
        const std::size_t top = (std::size_t{a.reply[0]} << 8 | a.reply[1]) % 8;
        return {a.reply[2 + 4 * top], a.reply[3 + 4 * top], a.reply[4 + 4 * top], a.reply[5 + 4 * top]};
    }
    // Must stay declared before cycle: members are built in declaration order, and cycle is
    // constructed from c.
    SimController c;
    SimScanCycle cycle;
};

// Bit pattern of a float, zero-extended to the accumulator's 64 bits, so float results are
// compared exactly and not within a tolerance. 1.5f becomes 0x3FC00000 with the upper half zero.
constexpr std::uint64_t Fb(float f) { return std::bit_cast<std::uint32_t>(f); }
// The same for a double, which fills all 64 bits: 1.0 becomes 0x3FF0000000000000.
constexpr std::uint64_t Db(double d) { return std::bit_cast<std::uint64_t>(d); }

// One instruction behaviour per row: a program (between P 0 and E), the registers before, and what
// one cycle leaves in A0 and the flags, or in a register.
struct Row {
    // Becomes part of the test name once RowName has replaced spaces and punctuation with
    // underscores, so two names in a table must still differ after that.
    const char* name;
    // Appends the instructions under test; RunRow adds the process header before them and the end
    // after them.
    std::function<void(SimProgramImage&)> code;
    // Pairs of flat address and byte value. Registers not listed start as zero, and wider values
    // are given byte by byte, low byte first.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> before;
    // Compared in every row over the full 64 bits, so a row that is only about a register must
    // still state what A0 holds afterwards.
    std::uint64_t acc;
    int carry = -1, zero = -1, sign = -1;    // -1: not checked
    // Zero doubles as "no check", so the byte at flat address 0 (the first X byte) cannot be
    // checked through this field.
    std::uint32_t reg = 0;                   // checked when not 0
    // A whole word when reg is at or above R, a single byte below it.
    std::uint16_t regValue = 0;
};

// Rows for type 4. Stack forms take A1 as the left operand: 9, then 4, then SUB gives 5. Immediate
// forms take A0: 3 SUB 5 gives 0xFFFE with carry as borrow. For LET the operand bit remembers the
// last state: input 1 over a stored 0 leaves 1 and stores 1, and over a stored 1 it leaves 0. SFL
// on 0x8001 with data 1 gives 0x0003, the lost top bit becoming data out. FST reads bytes 0x20,
// 0x40 at R+2 as 2.5, so adding the register again gives 5.0.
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
    // Rotations.
    {"ROL carries the bit round", [](auto& p) { p.I("LD", FORM_NUMBER, 0x8001).I("ROL", FORM_NUMBER, 1); }, {}, 0x0003, 1, 0, 0},
    {"ROL by 16 keeps", [](auto& p) { p.I("LD", FORM_NUMBER, 0x1234).I("ROL", FORM_NUMBER, 16); }, {}, 0x1234},
    {"ROR", [](auto& p) { p.I("LD", FORM_NUMBER, 0x0001).I("ROR", FORM_NUMBER, 1); }, {}, 0x8000, 1, 0, 1},
    // Single floats in the low 32 bits.
    {"ADF immediate", [](auto& p) { p.I("LDL", FORM_NUMBER, Fb(1.5f)).I("ADF", FORM_NUMBER, Fb(2.25f)); }, {}, Fb(3.75f),
     0, 0, 0},
    {"SUF stack form takes A1 first", [](auto& p) { p.I("LDL", FORM_NUMBER, Fb(1.5f)).I("LDL", FORM_NUMBER, Fb(2.0f))
                                                        .I("SUF", FORM_NONE); }, {}, Fb(-0.5f), 0, 0, 1},
    {"MUF immediate", [](auto& p) { p.I("LDL", FORM_NUMBER, Fb(1.5f)).I("MUF", FORM_NUMBER, Fb(-4.0f)); }, {}, Fb(-6.0f)},
    {"DIF by zero sets carry", [](auto& p) { p.I("LDL", FORM_NUMBER, Fb(1.0f)).I("DIF", FORM_NUMBER, 0); }, {},
     Fb(INFINITY), 1},
    {"FST and ADF from a register", [](auto& p) { p.I("FST", FORM_LONG, R).I("ADF", FORM_LONG, R); },
     {{R + 2, 0x20}, {R + 3, 0x40}}, Fb(5.0f)},
    {"STF writes the float", [](auto& p) { p.I("LDL", FORM_NUMBER, Fb(5.0f)).I("STF", FORM_LONG, R + 8); }, {}, Fb(5.0f),
     -1, -1, -1, R + 10, 0x40A0},
    {"CMF less", [](auto& p) { p.I("LDL", FORM_NUMBER, Fb(1.0f)).I("CMF", FORM_NUMBER, Fb(2.0f)); }, {}, Fb(1.0f), 1, 0, 1},
    {"CMF equal", [](auto& p) { p.I("LDL", FORM_NUMBER, Fb(2.0f)).I("CMF", FORM_NUMBER, Fb(2.0f)); }, {}, Fb(2.0f), 0, 1, 0},
    {"SQR", [](auto& p) { p.I("LDL", FORM_NUMBER, Fb(9.0f)).I("SQR", FORM_NONE); }, {}, Fb(3.0f)},
    {"SQR of a negative is NaN with carry", [](auto& p) { p.I("LDL", FORM_NUMBER, Fb(-1.0f)).I("SQR", FORM_NONE)
                                                               .I("UFW", FORM_NONE); }, {}, 0, 1},
    {"SIN of zero", [](auto& p) { p.I("LDL", FORM_NUMBER, 0).I("SIN", FORM_NONE); }, {}, 0, -1, 1},
    {"POW stack form", [](auto& p) { p.I("LDL", FORM_NUMBER, Fb(2.0f)).I("LDL", FORM_NUMBER, Fb(10.0f)).I("POW", FORM_NONE); },
     {}, Fb(1024.0f)},
    {"IFW truncates", [](auto& p) { p.I("LDL", FORM_NUMBER, Fb(-3.7f)).I("IFW", FORM_NONE); }, {}, 0xFFFD, 0},
    {"IFW saturates", [](auto& p) { p.I("LDL", FORM_NUMBER, Fb(1e6f)).I("IFW", FORM_NONE); }, {}, 0x7FFF, 1},
    {"UFW of a negative", [](auto& p) { p.I("LDL", FORM_NUMBER, Fb(-1.0f)).I("UFW", FORM_NONE); }, {}, 0, 1},
    {"IWF signed", [](auto& p) { p.I("LD", FORM_NUMBER, 0xFFFE).I("IWF", FORM_NONE); }, {}, Fb(-2.0f)},
    {"ULF", [](auto& p) { p.I("LDL", FORM_NUMBER, 100000).I("ULF", FORM_NONE); }, {}, Fb(100000.0f)},
    // BCD and ASCII.
    {"BCD", [](auto& p) { p.I("LD", FORM_NUMBER, 1234).I("BCD", FORM_NONE); }, {}, 0x1234, 0},
    {"BCD overflow", [](auto& p) { p.I("LD", FORM_NUMBER, 10000).I("BCD", FORM_NONE); }, {}, 0x9999, 1},
    {"BIN", [](auto& p) { p.I("LD", FORM_NUMBER, 0x1234).I("BIN", FORM_NONE); }, {}, 1234, 0},
    {"BIN bad digit", [](auto& p) { p.I("LD", FORM_NUMBER, 0x12A4).I("BIN", FORM_NONE); }, {}, 0, 1},
    {"BCL", [](auto& p) { p.I("LDL", FORM_NUMBER, 12345678).I("BCL", FORM_NONE); }, {}, 0x12345678, 0},
    {"BIL", [](auto& p) { p.I("LDL", FORM_NUMBER, 0x12345678).I("BIL", FORM_NONE); }, {}, 12345678, 0},
    {"BAS text order", [](auto& p) { p.I("LD", FORM_NUMBER, 0x1234).I("BAS", FORM_NONE); }, {}, 0x34333231, 0},
    {"ASB", [](auto& p) { p.I("LDL", FORM_NUMBER, 0x34333231).I("ASB", FORM_NONE); }, {}, 0x1234, 0},
    {"ASB not a digit", [](auto& p) { p.I("LDL", FORM_NUMBER, 0x34333241).I("ASB", FORM_NONE); }, {}, 0, 1},
    // Shift registers: A1 clock, A0 data in; they leave the clock, data out and the value.
    {"SFL shifts on the clock", [](auto& p) { p.I("LD", FORM_BIT, X, 0).I("LD", FORM_BIT, X, 1).I("SFL", FORM_WORD, R + 50); },
     {{X, 0x03}, {R + 50, 0x01}, {R + 51, 0x80}}, 0x0003, -1, -1, -1, R + 50, 0x0003},
    {"SFL data out", [](auto& p) { p.I("LD", FORM_BIT, X, 0).I("LD", FORM_BIT, X, 1).I("SFL", FORM_WORD, R + 50)
                                       .I("SWP", FORM_NONE); }, {{X, 0x01}, {R + 51, 0x80}}, 1, -1, -1, -1, R + 50, 0},
    {"SFL without the clock keeps", [](auto& p) { p.I("LD", FORM_BIT, X, 0).I("LD", FORM_BIT, X, 1)
                                                      .I("SFL", FORM_WORD, R + 50); },
     {{X, 0x02}, {R + 50, 0x01}, {R + 51, 0x80}}, 0x8001, -1, -1, -1, R + 50, 0x8001},
    {"SFR shifts data in at the top", [](auto& p) { p.I("LD", FORM_BIT, X, 0).I("LD", FORM_BIT, X, 1)
                                                        .I("SFR", FORM_WORD, R + 50); },
     {{X, 0x03}, {R + 50, 0x02}}, 0x8001, -1, -1, -1, R + 50, 0x8001},
    {"SND bits out", [](auto& p) { p.I("LD", FORM_NUMBER, 0x1234).I("LD", FORM_NUMBER, 0x000F).I("SND", FORM_NUMBER, 4); },
     {}, 0x1, 1},
    {"SND value", [](auto& p) { p.I("LD", FORM_NUMBER, 0x1234).I("LD", FORM_NUMBER, 0x000F).I("SND", FORM_NUMBER, 4)
                                    .I("SWP", FORM_NONE); }, {}, 0x234F, 1, 0, 0},
    {"SRD value", [](auto& p) { p.I("LD", FORM_NUMBER, 0x1234).I("LD", FORM_NUMBER, 0x000A).I("SRD", FORM_NUMBER, 4)
                                    .I("SWP", FORM_NONE); }, {}, 0xA123, 0, 0, 1},
    {"SRD bits out", [](auto& p) { p.I("LD", FORM_NUMBER, 0x1234).I("LD", FORM_NUMBER, 0x000A).I("SRD", FORM_NUMBER, 4); },
     {}, 0x4},
    // Blocks and tables.
    {"MOV copies the block", [](auto& p) { p.I("LD", FORM_NUMBER, R + 10).I("LD", FORM_NUMBER, 2).I("MOV", FORM_BYTE, R); },
     {{R, 0x34}, {R + 1, 0x12}}, 2, -1, -1, -1, R + 10, 0x1234},
    {"FIL", [](auto& p) { p.I("LD", FORM_NUMBER, 3).I("LD", FORM_NUMBER, 0xAB).I("FIL", FORM_BYTE, R + 20); }, {}, 0xAB,
     -1, -1, -1, R + 21, 0xABAB},
    {"FIL stops at its length", [](auto& p) { p.I("LD", FORM_NUMBER, 3).I("LD", FORM_NUMBER, 0xAB).I("FIL", FORM_BYTE, R + 20); },
     {}, 0xAB, -1, -1, -1, R + 23, 0},
    {"LTB word", [](auto& p) { p.I("LD", FORM_NUMBER, 4).I("LD", FORM_NUMBER, 2).I("LTB", FORM_WORD, R); },
     {{R + 4, 0x99}, {R + 5, 0x01}}, 0x199},
    {"LTB bit", [](auto& p) { p.I("LD", FORM_NUMBER, 16).I("LD", FORM_NUMBER, 9).I("LTB", FORM_BIT, R); }, {{R + 1, 0x02}}, 1},
    {"WTB word", [](auto& p) { p.I("LD", FORM_NUMBER, 4).I("LD", FORM_NUMBER, 1).I("LD", FORM_NUMBER, 0x5555)
                                   .I("WTB", FORM_WORD, R); }, {}, 0x5555, -1, -1, -1, R + 2, 0x5555},
    {"FTB finds", [](auto& p) { p.I("LD", FORM_NUMBER, 4).I("LD", FORM_NUMBER, 0x33).I("FTB", FORM_BYTE, R); },
     {{R + 2, 0x33}}, 2, 0},
    {"FTB not found", [](auto& p) { p.I("LD", FORM_NUMBER, 4).I("LD", FORM_NUMBER, 0x33).I("FTB", FORM_BYTE, R); }, {}, 4, 1},
};

// Rows of table B (type 6: X 0, Y 0x2000, R 0x6000).
constexpr std::uint32_t RB = 0x6000;
// Rows for type 6. The signed ones use 16-bit two's complement: 0xFFF9 is -7, so DIVS by 2 gives
// -3 (0xFFFD, truncated towards zero) and MODS gives -1 (0xFFFF, the sign of the dividend). 0x8000
// by 0xFFFF is -32768 / -1, which does not fit and saturates to 0x7FFF with carry. CMPS of 5 with
// four 0xFF bytes compares with -1, so carry stays 0; an unsigned compare would set it. RNDD takes
// 2.5 to 3.0, where rounding half to even would give 2.0. SHL by 17 pushes every bit out and
// leaves zero with carry clear.
const Row kRowsB[] = {
    {"ADDF 64-bit immediate", [](auto& p) { p.I("LDQ", FORM_NUMBER, Db(1.5)).I("ADDF", FORM_NUMBER, Db(2.25)); }, {},
     Db(3.75), 0, 0, 0},
    {"MUDF stack form", [](auto& p) { p.I("LDQ", FORM_NUMBER, Db(1.5)).I("LDQ", FORM_NUMBER, Db(-2.0)).I("MUDF", FORM_NONE); },
     {}, Db(-3.0), 0, 0, 1},
    {"ADDF from a register", [](auto& p) { p.I("LDQ", FORM_NUMBER, Db(1.0)).I("ADDF", FORM_QUAD, RB); },
     {{RB + 6, 0xF0}, {RB + 7, 0x3F}}, Db(2.0)},
    {"LTDF", [](auto& p) { p.I("LDQ", FORM_NUMBER, Db(1.0)).I("LDQ", FORM_NUMBER, Db(2.0)).I("LTDF", FORM_NONE); }, {}, 1},
    {"RNDD", [](auto& p) { p.I("LDQ", FORM_NUMBER, Db(2.5)).I("RNDD", FORM_NONE); }, {}, Db(3.0)},
    {"FDF", [](auto& p) { p.I("LDL", FORM_NUMBER, Fb(0.5f)).I("FDF", FORM_NONE); }, {}, Db(0.5)},
    {"DFF out of range", [](auto& p) { p.I("LDQ", FORM_NUMBER, Db(1e300)).I("DFF", FORM_NONE); }, {}, Fb(INFINITY), 1},
    {"IDFL", [](auto& p) { p.I("LDQ", FORM_NUMBER, Db(-2.0)).I("IDFL", FORM_NONE); }, {}, 0xFFFFFFFE, 0},
    {"ILDF", [](auto& p) { p.I("LDL", FORM_NUMBER, 0xFFFFFFFE).I("ILDF", FORM_NONE); }, {}, Db(-2.0)},
    {"SHL", [](auto& p) { p.I("LD", FORM_NUMBER, 0x8001).I("LD", FORM_NUMBER, 1).I("SHL", FORM_NONE); }, {}, 0x0002, 1},
    {"SHR", [](auto& p) { p.I("LD", FORM_NUMBER, 0x0006).I("LD", FORM_NUMBER, 2).I("SHR", FORM_NONE); }, {}, 0x0001, 1},
    {"SHL past the width", [](auto& p) { p.I("LD", FORM_NUMBER, 0xFFFF).I("LD", FORM_NUMBER, 17).I("SHL", FORM_NONE); }, {},
     0, 0, 1},
    {"ROL stack form", [](auto& p) { p.I("LD", FORM_NUMBER, 0x8001).I("LD", FORM_NUMBER, 4).I("ROL", FORM_NONE); }, {},
     0x0018},
    {"LDX beyond the usual X", [](auto& p) { p.I("LDX", FORM_WORD, 0x1F00); }, {{0x1F00, 0x34}, {0x1F01, 0x12}}, 0x1234},
    {"WRX bit", [](auto& p) { p.I("LD", FORM_NUMBER, 1).I("WRX", FORM_BIT, 0x1F00, 3); }, {}, 1, -1, -1, -1, 0x1F00, 0x08},
    {"SETX word", [](auto& p) { p.I("LD", FORM_NUMBER, 0x0F00).I("SETX", FORM_WORD, 0x1F00); }, {{0x1F00, 0x01}}, 0x0F00,
     -1, -1, -1, 0x1F00, 0x0F01},
    {"RESX bit", [](auto& p) { p.I("LD", FORM_NUMBER, 1).I("RESX", FORM_BIT, 0x1F00, 0); }, {{0x1F00, 0x03}}, 1, -1, -1,
     -1, 0x1F00, 0x02},
    {"LETX rising edge", [](auto& p) { p.I("LD", FORM_NUMBER, 1).I("LETX", FORM_BIT, 0x1F00, 0); }, {}, 1, -1, -1, -1,
     0x1F00, 0x01},
    {"LDU and WRU", [](auto& p) { p.I("LDU", FORM_WORD, 0x1700).I("WRU", FORM_WORD, 0x1702); }, {{0x1700, 0x55}}, 0x55,
     -1, -1, -1, 0x1702, 0x55},
    {"FTBN", [](auto& p) { p.I("LD", FORM_NUMBER, 3).I("LD", FORM_NUMBER, 0).I("FTBN", FORM_BYTE, RB); }, {{RB + 1, 5}}, 1, 0},
    {"MAX unsigned", [](auto& p) { p.I("LD", FORM_NUMBER, 3).I("LD", FORM_NUMBER, 0xFFFF).I("MAX", FORM_NONE); }, {}, 0xFFFF},
    {"MAXS signed", [](auto& p) { p.I("LD", FORM_NUMBER, 3).I("LD", FORM_NUMBER, 0xFFFF).I("MAXS", FORM_NONE); }, {}, 3},
    {"MIN unsigned", [](auto& p) { p.I("LD", FORM_NUMBER, 3).I("LD", FORM_NUMBER, 0xFFFF).I("MIN", FORM_NONE); }, {}, 3},
    {"MINS signed", [](auto& p) { p.I("LD", FORM_NUMBER, 3).I("LD", FORM_NUMBER, 0xFFFF).I("MINS", FORM_NONE); }, {}, 0xFFFF},
    {"MAXF", [](auto& p) { p.I("LDL", FORM_NUMBER, Fb(1.5f)).I("LDL", FORM_NUMBER, Fb(-2.0f)).I("MAXF", FORM_NONE); }, {},
     Fb(1.5f)},
    {"MINF", [](auto& p) { p.I("LDL", FORM_NUMBER, Fb(1.5f)).I("LDL", FORM_NUMBER, Fb(-2.0f)).I("MINF", FORM_NONE); }, {},
     Fb(-2.0f)},
    {"MIND", [](auto& p) { p.I("LDQ", FORM_NUMBER, Db(1.0)).I("LDQ", FORM_NUMBER, Db(-2.0)).I("MIND", FORM_NONE); }, {},
     Db(-2.0)},
    {"MAXD", [](auto& p) { p.I("LDQ", FORM_NUMBER, Db(1.0)).I("LDQ", FORM_NUMBER, Db(-2.0)).I("MAXD", FORM_NONE); }, {},
     Db(1.0)},
    {"CMPS signed less", [](auto& p) { p.I("LD", FORM_NUMBER, 0xFFFF).I("CMPS", FORM_NUMBER, 1); }, {}, 0xFFFF, 1, 0, 1},
    {"CMPS 32-bit register", [](auto& p) { p.I("LDL", FORM_NUMBER, 5).I("CMPS", FORM_LONG, RB); },
     {{RB, 0xFF}, {RB + 1, 0xFF}, {RB + 2, 0xFF}, {RB + 3, 0xFF}}, 5, 0, 0, 0},
    {"MULS", [](auto& p) { p.I("LD", FORM_NUMBER, 0xFFFE).I("MULS", FORM_NUMBER, 3); }, {}, 0xFFFA, 0, 0, 1},
    {"MULS overflow", [](auto& p) { p.I("LD", FORM_NUMBER, 0x4000).I("MULS", FORM_NUMBER, 4); }, {}, 0, 1, 1},
    {"DIVL", [](auto& p) { p.I("LDL", FORM_NUMBER, 1000000).I("DIVL", FORM_NUMBER, 7); }, {}, 142857, 0},
    {"DIVL by zero", [](auto& p) { p.I("LDL", FORM_NUMBER, 5).I("DIVL", FORM_NUMBER, 0); }, {}, 0xFFFFFFFF, 1},
    {"DIVS", [](auto& p) { p.I("LD", FORM_NUMBER, 0xFFF9).I("DIVS", FORM_NUMBER, 2); }, {}, 0xFFFD, 0, 0, 1},
    {"DIVS overflow", [](auto& p) { p.I("LD", FORM_NUMBER, 0x8000).I("DIVS", FORM_NUMBER, 0xFFFF); }, {}, 0x7FFF, 1},
    {"DIVS by zero", [](auto& p) { p.I("LD", FORM_NUMBER, 0xFFF9).I("DIVS", FORM_NUMBER, 0); }, {}, 0x8000, 1},
    {"MOD", [](auto& p) { p.I("LD", FORM_NUMBER, 17).I("MOD", FORM_NUMBER, 5); }, {}, 2, 0},
    {"MOD by zero", [](auto& p) { p.I("LD", FORM_NUMBER, 17).I("MOD", FORM_NUMBER, 0); }, {}, 0, 1, 1},
    {"MODS sign of the dividend", [](auto& p) { p.I("LD", FORM_NUMBER, 0xFFF9).I("MODS", FORM_NUMBER, 2); }, {}, 0xFFFF},
    {"MODS stack form", [](auto& p) { p.I("LD", FORM_NUMBER, 7).I("LD", FORM_NUMBER, 0xFFFE).I("MODS", FORM_NONE); }, {}, 1},
    {"EXTB", [](auto& p) { p.I("LD", FORM_NUMBER, 0x80).I("EXTB", FORM_NONE); }, {}, 0xFF80, -1, 0, 1},
    {"EXTW", [](auto& p) { p.I("LD", FORM_NUMBER, 0x8000).I("EXTW", FORM_NONE); }, {}, 0xFFFF8000, -1, 0, 1},
    {"ABSL", [](auto& p) { p.I("LDL", FORM_NUMBER, 0xFFFFFFFB).I("ABSL", FORM_NONE); }, {}, 5, 0, 0, 0},
    {"ABSL of the smallest", [](auto& p) { p.I("LDL", FORM_NUMBER, 0x80000000).I("ABSL", FORM_NONE); }, {}, 0x80000000, 1},
    {"CSGL", [](auto& p) { p.I("LDL", FORM_NUMBER, 1).I("CSGL", FORM_NONE); }, {}, 0xFFFFFFFF, -1, 0, 1},
};

// The suite type is what ties a table to a controller type: TEST_P for this one runs its rows as
// type 4, letter D.
class InstructionRows : public ::testing::TestWithParam<Row> {};
// Separate from InstructionRows so that its rows run as type 6, whose opcodes and register
// addresses differ.
class InstructionRowsB : public ::testing::TestWithParam<Row> {};

// Runs one row on a bare interpreter, with no controller, scan cycle or clock involved. The ASSERT
// lines return from here only, which is enough because the tests call this as their sole
// statement.
void RunRow(const Row& row, int type, char letter)
{
    SimProgramImage p(type, letter);
    // The row's code has to lie between the process header and the end, since RunProcess(0) is
    // what starts it and a normal finish is what the result check expects.
    p.Process(0);
    row.code(p);
    p.End();
    SimInterpreter in(type);
    SimRunFault fault;
    ASSERT_TRUE(in.Load(p.Build(), fault));
    // A fresh zeroed register space per row, so nothing carries over between rows and an edge bit
    // or counter not listed in before starts at 0.
    std::vector<std::uint8_t> regs(kRegisterSpaceSize, 0);
    for (auto [a, v] : row.before)
        regs[a] = v;
    std::uint64_t budget = 1000;
    // Rows must finish normally; faults have their own table further down. The sub-code is cast to
    // int because a stream would print a byte as a character.
    ASSERT_EQ(in.RunProcess(0, regs.data(), budget, fault), SimInterpreter::Result::Ended)
        << "fault " << int(fault.subCode);
    // The 64-bit comparison also catches wrong result widths: the 16-bit sum 0xFFFF + 1 must leave
    // 0 and not 0x10000, while ADL with the same numbers must leave 0x10000.
    EXPECT_EQ(in.Acc(0), row.acc);
    // Flags are three-valued in the row: -1 skips the check, 0 expects the flag clear and 1
    // expects it set.
    if (row.carry >= 0) {
        EXPECT_EQ(in.Carry(), row.carry == 1);
    }
    if (row.zero >= 0) {
        EXPECT_EQ(in.Zero(), row.zero == 1);
    }
    if (row.sign >= 0) {
        EXPECT_EQ(in.Sign(), row.sign == 1);
    }
    // Runs only for rows that name a register, and reads the array after the program has changed
    // it.
    if (row.reg) {
        // Y rows of table A (Y is 128, below R at 640) compare a single byte. The limit is table
        // A's R for both tables, so in table B even an X address such as 0x1F00 is read as a word:
        // after WRX sets bit 3 there, the value is 0x0008.
        const unsigned v = row.reg >= R ? regs[row.reg] | regs[row.reg + 1] << 8 : regs[row.reg];
        EXPECT_EQ(v, row.regValue);
    }
}

// Type 4 with letter D is the combination the X, Y and R constants at the top belong to.
TEST_P(InstructionRows, OneRun) { RunRow(GetParam(), 4, 'D'); }
// Type 6 with letter C goes with the 0x6000 base in RB.
TEST_P(InstructionRowsB, OneRun) { RunRow(GetParam(), 6, 'C'); }

// GoogleTest accepts only letters, digits and underscores in a parameter name, so "LD bit" becomes
// "LD_bit". Names that end up equal are rejected when the tests are registered.
std::string RowName(const ::testing::TestParamInfo<Row>& info)
{
    std::string n;
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    for (const char* c = info.param.name; *c; ++c)
        n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
}

// Each row becomes its own test, for example SimInterpreter/InstructionRows.OneRun/LD_bit, so one
// row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(SimInterpreter, InstructionRows, ::testing::ValuesIn(kRows), RowName);
INSTANTIATE_TEST_SUITE_P(SimInterpreter, InstructionRowsB, ::testing::ValuesIn(kRowsB), RowName);

// A register the program changes must survive from one Step to the next, and process 0 must run
// exactly once per Step: five steps give a count of 5, both in R and in the cycle counter.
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

// The image of the inputs is taken from X at each Step and the result must show in the outputs of
// the same Step, not one cycle later.
TEST(SimProgram, OutputFollowsInputThroughBitLogic)
{
    Rig r;
    SimProgramImage p(4, 'D');
    p.Process(0).I("LD", FORM_BIT, X, 0).I("AND", FORM_BIT, X, 1).I("WR", FORM_BIT, Y, 0).End();
    r.Load(p);
    r.Run();
    // Pairs of X byte and expected Y0.0. Only 0x03 has both operands of the AND set; 0x01 and 0x02
    // test each alone, and the second 0x03 shows that the output comes back after dropping.
    const std::pair<std::uint8_t, std::uint8_t> steps[] = {{0x00, 0}, {0x01, 0}, {0x03, 1}, {0x02, 0}, {0x03, 1}};
    for (auto [in, out] : steps) {
        r.Set(X, {in});
        ASSERT_TRUE(r.cycle.Step(10));
        EXPECT_EQ(r.cycle.Outputs()[0] & 1, out) << "input " << int(in);
    }
    // Blocked outputs are written as zero; the Y area keeps the program's value.
    r.c.Answer(svc::SetCW, std::vector<std::uint8_t>{0x00, 0xC0}, 16);
    // X still holds 0x03 from the last step, so the program goes on writing 1 to Y0.0. That is
    // what makes the two checks below differ: bit 0x40 of the command word affects the outputs
    // only.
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
    // One cycle with the enable still low and no time passed, so the timer sees X0.0 go from 0 to
    // 1 afterwards.
    ASSERT_TRUE(r.cycle.Step(0));
    r.Set(X, {0x01});
    int risenAt = -1;
    // 500 is deliberately not a multiple of the 30 ms step. After 16 steps 480 ms have passed and
    // the output must still be low; the 17th reaches 510 and must raise it.
    for (int ms = 30; ms <= 900; ms += 30) {
        ASSERT_TRUE(r.cycle.Step(30));
        // Keeps only the first rise; later cycles find risenAt already set.
        if (risenAt < 0 && (r.Byte(Y) & 1))
            risenAt = ms;
    }
    EXPECT_EQ(risenAt, 510); // first cycle at or after 500 ms of enable
    // The loop ran on to 900 ms, which would be 90 units, so 50 shows that the elapsed value stops
    // at the preset.
    EXPECT_EQ(r.Word(R + 20), 50);
    r.Set(X, {0x00});
    // A single cycle without the enable must drop the output and clear the elapsed time together.
    ASSERT_TRUE(r.cycle.Step(30));
    EXPECT_EQ(r.Byte(Y) & 1, 0);
    EXPECT_EQ(r.Word(R + 20), 0);
}

TEST(SimProgram, CtuCountsRisingEdges)
{
    Rig r;
    SimProgramImage p(4, 'D');
    // The count input is loaded first and so ends up in A1, with the reset input X0.1 in A0. CTU
    // leaves the count in A0, which the WR copies to R+32.
    p.Process(0).I("LD", FORM_BIT, X, 0).I("LD", FORM_BIT, X, 1).I("CTU", FORM_WORD, R + 30).I("WR", FORM_WORD, R + 32).End();
    r.Load(p);
    r.Run();
    // Rising edges are at the first, fourth and sixth entry, the first one counting from the
    // initial 0. The repeated 0x01 at the start must not count again, so the total is 3 and not 4.
    for (std::uint8_t in : {0x01, 0x01, 0x00, 0x01, 0x00, 0x01}) {
        r.Set(X, {in});
        ASSERT_TRUE(r.cycle.Step(10));
    }
    EXPECT_EQ(r.Word(R + 30), 3);
    EXPECT_EQ(r.Word(R + 32), 3);
    // Reset on with the count input low, so the value must fall to 0 in one cycle.
    r.Set(X, {0x02});
    ASSERT_TRUE(r.cycle.Step(10));
    EXPECT_EQ(r.Word(R + 30), 0);
}

TEST(SimProgram, JumpLoopAndCallReturn)
{
    Rig r;
    SimProgramImage p(4, 'D');
    // Label 1 loops while R+40 is below 10: LT leaves 1 for 1 to 9, so JMD jumps back, and at 10
    // it falls through to the call. Labels 5 and 6 stand behind the end of the process, so they
    // are reached only by CAL, the second from inside the first.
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
    // Incremented after the CAL, so a 1 here proves that both nested returns found their way back.
    EXPECT_EQ(r.Word(R + 42), 1);
    // A value of 2 would mean the subroutine had also been entered by running on past the end of
    // the process.
    EXPECT_EQ(r.Word(R + 44), 1);
    EXPECT_EQ(r.Word(R + 46), 1);
}

TEST(SimProgram, TableBProgramRuns)
{
    Rig r('C'); // type 6: X 0, Y 0x2000, R 0x6000
    SimProgramImage p(6, 'C');
    p.Process(0).I("LD", FORM_BIT, 0, 4).I("WR", FORM_BIT, 0x2000, 1).I("INR", FORM_WORD, 0x6000).End();
    r.Load(p);
    // The input is set before RUN, and this RUN carries no restart bits; bit 4 must still be there
    // in the first cycle to drive bit 1 of Y.
    r.Set(0, {0x10});
    r.Run();
    ASSERT_TRUE(r.cycle.Step(10));
    ASSERT_TRUE(r.cycle.Step(10));
    EXPECT_EQ(r.Byte(0x2000), 0x02);
    // Two steps, two increments, in the R area of table B.
    EXPECT_EQ(r.Word(0x6000), 2);
}

// The system area starts at flat address 256 in table A, and the simsys names are offsets into it.
TEST(SimProgram, SystemAreaHoldsCycleTimeAndCount)
{
    Rig r;
    SimProgramImage p(4, 'D');
    p.Process(0).End();
    r.Load(p);
    r.Run(0x08);
    // The first Step passes 0 ms, so it adds nothing to the times checked below.
    ASSERT_TRUE(r.cycle.Step(0));
    EXPECT_EQ(r.Byte(256 + simsys::Flags) & 0x03, 0x03); // first cycle of a cold start
    ASSERT_TRUE(r.cycle.Step(25));
    ASSERT_TRUE(r.cycle.Step(40));
    // The time of the latest cycle, not a sum or an average of 25 and 40.
    EXPECT_EQ(r.Word(256 + simsys::CycleTime), 40);
    EXPECT_EQ(r.Word(256 + simsys::LongestCycle), 40);
    // Three steps but a count of 2: the first cycle after the start is not counted.
    EXPECT_EQ(r.Word(256 + simsys::CycleCount), 2);
    // 0 + 25 + 40 ms since the start.
    EXPECT_EQ(r.Word(256 + simsys::Milliseconds), 65);
    // Both start bits hold for the first cycle only and must be gone by now.
    EXPECT_EQ(r.Byte(256 + simsys::Flags), 0);
}

// What a HALT and RUN keep of R follows the RUN's restart bits; the program's own start flag (system
// byte 14 bit 0x02) counts only for the first start of a newly written program.
struct RestartRow {
    const char* name;
    std::uint8_t restart;   // command-word bits of the RUN
    std::uint8_t startFlag; // system byte 14
    bool newProgram;        // program memory written between HALT and RUN
    std::uint16_t zone, beyond; // R+2 (inside the 4-byte remanent zone), R+4 (beyond it) afterwards
    std::uint8_t coldFlag;  // S byte 15 bit 1 in the first cycle
};

// One RestartRow per combination of restart bits, the program's start flag and whether the program
// was written again.
class SimRestart : public ::testing::TestWithParam<RestartRow> {};

// Starts cold, fills R, halts and runs again, then looks at R on both sides of the remanent zone's
// edge.
TEST_P(SimRestart, KeepsWhatTheRestartKindSays)
{
    const RestartRow& row = GetParam();
    Rig r;
    SimProgramImage p(4, 'D');
    p.Process(0).End().SystemByte(14, row.startFlag).SystemByte(19, 4); // remanent zone: 4 bytes of R
    r.Load(p);
    r.Run(0x08);
    ASSERT_TRUE(r.cycle.Step(10));
    // Distinct bytes make the words recognisable: R+2 reads 0x0403, the last word inside the zone,
    // and R+4 reads 0x0605, the first beyond it.
    r.Set(R, {1, 2, 3, 4, 5, 6});
    r.Halt();
    // A halted controller makes Step return false, which also lets the cycle notice the HALT
    // before the next RUN.
    EXPECT_FALSE(r.cycle.Step(10));
    // The image is identical to the first one; writing program memory is enough to make it count
    // as new.
    if (row.newProgram)
        r.Load(p);
    r.Run(row.restart);
    ASSERT_TRUE(r.cycle.Step(10));
    EXPECT_EQ(r.Word(R + 2), row.zone);
    EXPECT_EQ(r.Word(R + 4), row.beyond);
    // Compared whole, not masked: the first-cycle bit 0x01 must be set after each kind of RUN, and
    // 0x02 only where the start was cold.
    EXPECT_EQ(r.Byte(256 + simsys::Flags), 0x01 | row.coldFlag);
}

// A RUN without restart bits keeps even the bytes beyond the zone. Cold (0x08) clears everything,
// whatever the program's start flag says. Warm (0x18) keeps only the zone, so 0x0403 stays and
// 0x0605 becomes 0. The start flag 0x02 turns that warm start into a cold one only when the
// program was rewritten: "warm" and "warmNewProgramAsksCold" differ in nothing else.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SimRestart,
    ::testing::Values(RestartRow{"none", 0x00, 0x02, false, 0x0403, 0x0605, 0},
                      RestartRow{"noneWithANewProgram", 0x00, 0x02, true, 0x0403, 0x0605, 0},
                      RestartRow{"cold", 0x08, 0x00, false, 0, 0, 0x02},
                      RestartRow{"coldWithAWarmProgram", 0x08, 0x00, true, 0, 0, 0x02},
                      RestartRow{"warm", 0x18, 0x02, false, 0x0403, 0, 0},
                      RestartRow{"warmNewProgramAsksCold", 0x18, 0x02, true, 0, 0, 0x02},
                      RestartRow{"warmNewProgramAsksWarm", 0x18, 0x00, true, 0x0403, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// HALT, a new program and RUN between two cycles: the cycle never sees the HALT, and still the new
// program starts afresh (R cleared, Y cleared, its data area, timers) instead of being taken for an
// online change of the running one.
TEST(SimProgram, HaltSendAndRunBetweenTwoCyclesRestart)
{
    Rig r;
    // Flat start of the data area in table A, where the image's Data bytes appear.
    constexpr std::uint32_t D = 384;
    SimProgramImage first(4, 'D');
    // Leaves traces in three places, R, Y and the data area, so that each can be checked for
    // having been replaced by the second start.
    first.Process(0).I("INR", FORM_WORD, R).I("LD", FORM_NUMBER, 0xFF).I("WR", FORM_BYTE, Y).End().Data({0x11, 0x22});
    r.Load(first);
    r.Run(0x08);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(r.cycle.Step(10));
    // Preconditions: without a non-zero R and output here, the zeros expected after the restart
    // would prove nothing.
    ASSERT_EQ(r.Word(R), 3);
    ASSERT_EQ(r.cycle.Outputs()[0], 0xFF);

    SimProgramImage second(4, 'D');
    // Does not touch Y or R+0, so a zero in either later can come only from the restart itself.
    second.Process(0).I("INR", FORM_WORD, R + 2).End().Data({0x33, 0x44});
    // No Step between these three calls; adding one would let the cycle see the HALT and defeat
    // the test.
    r.Halt();
    r.Load(second);
    r.Run(0x08);
    ASSERT_TRUE(r.cycle.Step(10));
    EXPECT_EQ(r.Word(R), 0) << "a cold restart clears R";
    // Cleared by the cold start and then incremented once in the new program's first cycle.
    EXPECT_EQ(r.Word(R + 2), 1);
    // The bytes 0x33, 0x44 read as a little-endian word; the first program's data would give
    // 0x2211.
    EXPECT_EQ(r.Word(D), 0x4433) << "the new program's data area";
    EXPECT_EQ(r.cycle.Outputs()[0], 0) << "outputs cleared at the start";
    EXPECT_EQ(r.Byte(256 + simsys::Flags) & 0x01, 0x01) << "first cycle after a start";

    // The same without a new program: a HALT and RUN between cycles restart too.
    r.Halt();
    r.Run(0x08);
    ASSERT_TRUE(r.cycle.Step(10));
    // Again 1 and not 2, so R was cleared once more before the cycle ran.
    EXPECT_EQ(r.Word(R + 2), 1);
    EXPECT_EQ(r.Byte(256 + simsys::Flags) & 0x01, 0x01);
}

// Faults stop the controller with an error entry 0x80, sub-code, image address.
struct FaultRow {
    const char* name;
    // The second argument starts at 0, and leaving it at 0 means the address is not checked.
    std::function<void(SimProgramImage&, std::uint32_t&)> code; // sets the expected address
    std::uint8_t subCode;
};

// Finds a byte that decodes as a complete opcode for type 4 but belongs to no instruction.
// Searching the instruction set keeps the row valid when instructions are added, which a fixed
// byte would not.
std::uint8_t UnknownByte()
{
    for (int b = 0; b < 256; ++b) {
        std::uint8_t code[2] = {static_cast<std::uint8_t>(b), 0};
        std::uint16_t v = 0;
        bool ext = false;
        InstructionSet::Match m;
        // Both halves are needed: a byte that fails to decode is a different case from an opcode
        // that decodes and then has no entry in the table.
        if (DecodeOpcode(code, 2, 4, v, ext) && !InstructionSet::ForCpmType(4).FindByOpcode(v, ext, m))
            return static_cast<std::uint8_t>(b);
    }
    return 0;
}

// Each row notes CodeSize just before it appends the instruction that must fail, so the expected
// address is where that instruction starts. The endless loop sets 0 instead, because where the
// time runs out depends on the budget. The overflow row calls its own label and never returns, so
// the call stack fills up at that one CAL.
const FaultRow kFaults[] = {
    {"unknown opcode", [](auto& p, auto& at) { at = p.CodeSize(); p.Raw({UnknownByte(), 0, 0}); },
     simerr::UnknownInstruction},
    {"not executable yet", [](auto& p, auto& at) { at = p.CodeSize(); p.I("PID", FORM_WORD, R); }, simerr::NotExecutable},
    {"return without call", [](auto& p, auto& at) { at = p.CodeSize(); p.I("RET", FORM_NONE); },
     simerr::ReturnWithoutCall},
    {"undefined label", [](auto& p, auto& at) { at = p.CodeSize(); p.I("JMP", FORM_BYTE, 9); }, simerr::BadLabel},
    {"label outside the image", [](auto& p, auto& at) { at = p.CodeSize(); p.LabelAt(2, 0xFFF0).I("JMP", FORM_BYTE, 2); },
     simerr::BadLabel},
    {"operand outside the registers", [](auto& p, auto& at) { at = p.CodeSize(); p.I("LD", FORM_WORD, 0xFFFF); },
     simerr::OperandOutside},
    {"endless loop meets the alarm time", [](auto& p, auto& at) { at = 0; p.Label(1).I("JMP", FORM_BYTE, 1); },
     simerr::AlarmTime},
    {"table index outside the table", [](auto& p, auto& at) {
         // Length 4 with index 4: valid entries are 0 to 3, so this is the first index past the
         // end.
         p.I("LD", FORM_NUMBER, 4).I("LD", FORM_NUMBER, 4);
         // Taken after the two loads, since they must succeed and LTB is the instruction to be
         // reported.
         at = p.CodeSize();
         p.I("LTB", FORM_WORD, R);
     }, simerr::IndexOutside},
    {"block outside the registers", [](auto& p, auto& at) {
         // Destination 0xFFF0 with length 0x100 would run to 0x100F0, though the start address and
         // the source block at R are both valid.
         p.I("LD", FORM_NUMBER, 0xFFF0).I("LD", FORM_NUMBER, 0x100);
         at = p.CodeSize();
         p.I("MOV", FORM_BYTE, R);
     }, simerr::OperandOutside},
    {"table outside the registers", [](auto& p, auto& at) {
         // Index 0 passes the index check, so only the extent of the table, 0xFFFF words from R,
         // can cause this fault.
         p.I("LD", FORM_NUMBER, 0xFFFF).I("LD", FORM_NUMBER, 0);
         at = p.CodeSize();
         p.I("LTB", FORM_WORD, R);
     }, simerr::OperandOutside},
    {"call stack overflow", [](auto& p, auto& at) { p.Label(1); at = p.CodeSize(); p.I("CAL", FORM_BYTE, 1); },
     simerr::CallOverflow},
};

class FaultRows : public ::testing::TestWithParam<FaultRow> {};

// Takes a fault the whole way: Step must fail, the controller must leave RUN, and the top of the
// error stack must name the cause and the place.
TEST_P(FaultRows, StopsWithErrorEntry)
{
    const FaultRow& row = GetParam();
    Rig r;
    SimProgramImage p(4, 'D');
    // Comes before the row's code, so that the CodeSize values the row records already include the
    // process header.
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
    // Skipped for the row that leaves the address at 0.
    if (at) {
        // The address is big-endian here, unlike words in the register space: bytes 0x01, 0x02
        // mean 0x0102.
        EXPECT_EQ(static_cast<std::uint32_t>(e[2] << 8 | e[3]), at);
    }
}

// The same name clean-up as RowName, repeated because that function accepts parameters of type Row
// only.
INSTANTIATE_TEST_SUITE_P(SimInterpreter, FaultRows, ::testing::ValuesIn(kFaults), [](const auto& info) {
    std::string n;
    for (const char* c = info.param.name; *c; ++c)
        n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
});

// A missing program and one built for another controller letter are reported alike, with the
// NoProgram sub-code, on the first Step after RUN.
TEST(SimProgram, NoProgramOrWrongUnitStops)
{
    // No image is ever poked into this one, so RUN finds nothing to start.
    Rig empty;
    empty.Run();
    EXPECT_FALSE(empty.cycle.Step(10));
    EXPECT_EQ(empty.TopError()[1], simerr::NoProgram);

    Rig r;
    // The type fits the controller and the letter does not: B in the image against the default D
    // of the Rig.
    SimProgramImage p(4, 'B');
    p.Process(0).End();
    r.Load(p);
    r.Run();
    EXPECT_FALSE(r.cycle.Step(10));
    EXPECT_EQ(r.TopError()[1], simerr::NoProgram);
}

} // namespace
