// Instruction words as a program holds them, with what DecodeInstruction reads from them and the
// line the decompiler writes: one table that the instruction-set, decompiler and simulated-controller
// tests all check against, so that the three read the same words the same way.
#pragma once

#include "compiler/isa/InstructionSet.h"

#include <cstdint>
#include <vector>

struct DecodedWord {
    const char* name;
    int cpmType;
    std::vector<std::uint8_t> code;
    DecodeStatus status;
    // For DecodeStatus::Ok: the row (the first with the mnemonic) and what was read.
    const char* mnemonic = "";
    int form = -1;
    std::uint64_t operand = 0;
    int bit = 0;
    int subIndex = -1;
    int length = 0;
    bool usi = false;
    const char* text = ""; // the decompiled line
};

inline const std::vector<DecodedWord>& DecodedWords()
{
    using S = DecodeStatus;
    static const std::vector<DecodedWord> words = {
        // Types 0 and 5 hold every opcode in two bytes; R starts at 640, D at 384.
        {"bit with its number in opcode bits 7-9", 0, {0x02, 0x80, 0x00, 0x03}, S::Ok,
         "LD", FORM_BIT, 3, 5, -1, 4, false, "\tLD\tX3.5"},
        {"word", 0, {0x00, 0x94, 0x02, 0x8C}, S::Ok,
         "LD", FORM_WORD, 652, 0, -1, 4, false, "\tLD\tRW12"},
        {"byte of D", 5, {0x00, 0x0C, 0x01, 0x84}, S::Ok,
         "LD", FORM_BYTE, 388, 0, -1, 4, false, "\tLD\tD4"},
        {"timer sub-index in the operand's top bits", 0, {0x02, 0x5C, 0x82, 0x8A}, S::Ok,
         "TON", FORM_WORD, 650, 0, 2, 4, false, "\tTON\tRW10.2"},
        {"extended on type 0", 0, {0x04, 0x0C, 0x02, 0x94}, S::Ok,
         "LD", FORM_LONG, 660, 0, -1, 4, false, "\tLD\tRL20"},
        {"number", 0, {0x00, 0x9C, 0x04, 0xD2}, S::Ok,
         "LD", FORM_NUMBER, 1234, 0, -1, 4, false, "\tLD\t1234"},
        {"stack form", 5, {0x01, 0xF8}, S::Ok,
         "ADD", FORM_NONE, 0, 0, -1, 2, false, "\tADD\t"},
        // Types 1 to 4: one byte, opcode >> 2, or 0xFD and the extended opcode.
        {"one-byte bit", 1, {0xA0, 0x00, 0x03}, S::Ok,
         "LD", FORM_BIT, 3, 5, -1, 3, false, "\tLD\tX3.5"},
        {"one-byte timer", 4, {0x97, 0x42, 0x8A}, S::Ok,
         "TON", FORM_WORD, 650, 0, 1, 3, false, "\tTON\tRW10.1"},
        {"32-bit immediate", 4, {0xFD, 0x02, 0x00, 0x01, 0x23, 0x45}, S::Ok,
         "LDL", FORM_NUMBER, 0x12345, 0, -1, 6, false, "\tLDL\t74565"},
        {"USI reference byte", 4, {0xEB, 0x00, 0x1A}, S::Ok,
         "LD", FORM_BYTE, 0x1A, 0, -1, 3, true, "\tLD\tU$1A"},
        {"USI reference word", 2, {0xF1, 0x00, 0x20}, S::Ok,
         "WR", FORM_WORD, 0x20, 0, -1, 3, true, "\tWR\tUW$20"},
        // Types 6 and 7: the opcode is one word, a timer sub-index in its bits 2 and 3.
        {"table B bit", 6, {0x01, 0x00, 0x00, 0x04}, S::Ok,
         "LD", FORM_BIT, 4, 2, -1, 4, false, "\tLD\tX4.2"},
        {"table B timer sub-index in the opcode", 6, {0x08, 0x0C, 0x60, 0x0A}, S::Ok,
         "TON", FORM_WORD, 0x600A, 0, 3, 4, false, "\tTON\tRW10.3"},
        {"64-bit immediate", 6, {0x04, 0x94, 0x00, 0x00, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89}, S::Ok,
         "LDQ", FORM_NUMBER, 0x123456789ull, 0, -1, 10, false, "\tLDQ\t4886718345"},
        {"wide X", 7, {0x08, 0x40, 0x30, 0x00}, S::Ok,
         "LDX", FORM_BYTE, 0x3000, 0, -1, 4, false, "\tLDX\tX12288"},
        // Codes of no row.
        {"unknown two-byte opcode", 0, {0x03, 0xF8, 0x00, 0x00}, S::Unknown},
        {"unknown one-byte opcode", 1, {0xFE, 0x00, 0x00}, S::Unknown},
        {"unknown extended opcode", 3, {0xFD, 0x78, 0x00, 0x00}, S::Unknown},
        {"unknown table B opcode", 6, {0x00, 0x04, 0x00, 0x00}, S::Unknown},
    };
    return words;
}
