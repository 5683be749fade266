// What the accumulator window shows, without pixels: the status register's bits and flags, the lines of
// the active accumulator stack in the chosen formats, the width of a line, and the current operand's
// label, read target and value.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TraceInfo;

// The stack formats: bits for binary, hexadecimal, unsigned, signed and float.
namespace accfmt {
constexpr unsigned Binary = 1, Hex = 2, Unsigned = 4, Signed = 8, Float = 16;
constexpr unsigned Default = Hex | Unsigned;
} // namespace accfmt

// f: 5 binary, 6 hexadecimal, 7 unsigned, 8 signed.
int GetStackDisplayType(int f, bool wide, int cpuType);
// Message ids of the narrow and wide widths' captions.
int NarrowStackCaption(int cpuType);
int WideStackCaption(int cpuType);

struct KvS0Texts {
    std::string Value, Flags;
};
// S0's eight bits and the flags "<=Ct" (a flag whose bit is clear becomes a blank).
KvS0Texts AccumulatorS0Texts(bool valid, bool active, std::uint8_t s0, std::uint8_t s1);

struct KvStackInput {
    bool Valid = false;
    bool Wide = false;
    int CpuType = -1;
    unsigned Formats = accfmt::Default;
    std::uint8_t Selector = 0; // bits 5-7: the active stack A to H
    std::array<std::uint32_t, 8> Entries{};
};
std::vector<std::string> AccumulatorStackLines(const KvStackInput& in);
// The characters of the widest line.
int AccumulatorLineWidth(unsigned formats, bool wide, int cpuType);
// The line from the scroll position; a line shorter than it starts again at 0 (position then 0).
std::string ScrolledLine(const std::string& line, int& position);

// The current operand of a trace item.
struct KvCurrentOperandTarget {
    bool Operand = false;   // an item with an operand
    bool Immediate = false; // the value is the item's own
    bool Publish = false;   // read cyclically
    std::string Label;
    char Area = 0;
    std::uint16_t Address = 0;
    int Size = 0;
    std::uint8_t BitMask = 0;
    int IecType = 0;          // 1 to 21, else 0
    std::uint8_t Value[8] = {}; // an immediate's value
    bool LongFloat = false;
};
KvCurrentOperandTarget CurrentOperandTarget(const TraceInfo& item, int cpuType);
// operandFormat: 9 binary, 10 hexadecimal, 11 unsigned, 12 signed.
std::string ImmediateValueText(const KvCurrentOperandTarget& t, int operandFormat);
std::string OperandValueText(const KvCurrentOperandTarget& t, const std::uint8_t* bytes, int operandFormat);
