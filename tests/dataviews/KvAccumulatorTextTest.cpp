// The accumulator window's texts: S0 and its flags, the stack lines by width, controller type and
// formats, the line width, and the current operand's label, target and value.
#include "dataviews/KvAccumulatorText.h"

#include "compiler/TraceInfo.h"

#include <gtest/gtest.h>

namespace {

KvStackInput Stack(bool wide, int cpu, unsigned formats) {
    KvStackInput in;
    in.Valid = true;
    in.Wide = wide;
    in.CpuType = cpu;
    in.Formats = formats;
    for (int i = 0; i < 8; ++i)
        in.Entries[std::size_t(i)] = 0x3F800000u + std::uint32_t(i);
    return in;
}

TEST(AccumulatorS0, BitsFlagsAndPlaceholders) {
    KvS0Texts t = AccumulatorS0Texts(true, true, 0x0B, 0x01);
    EXPECT_EQ(t.Value, "0000_1011");
    EXPECT_EQ(t.Flags, "<=Ct");
    t = AccumulatorS0Texts(true, true, 0x02, 0x00);
    EXPECT_EQ(t.Flags, "<   ");
    t = AccumulatorS0Texts(true, false, 0xFF, 0xFF);
    EXPECT_EQ(t.Value, "---- ----");
    EXPECT_EQ(t.Flags, "----");
    t = AccumulatorS0Texts(false, true, 0xFF, 0xFF);
    EXPECT_EQ(t.Value, ":::: ::::");
    EXPECT_EQ(t.Flags, "::::");
}

TEST(AccumulatorStack, LinesByWidthTypeAndFormats) {
    // No format chosen (a desktop's "base" of five zeros): only the prefixes.
    std::vector<std::string> lines = AccumulatorStackLines(Stack(false, 4, 0));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "A0: ");
    EXPECT_EQ(lines[7], "A7: ");

    // Narrow on type 4: 16-bit entries, hexadecimal and unsigned.
    lines = AccumulatorStackLines(Stack(false, 4, accfmt::Hex | accfmt::Unsigned));
    EXPECT_EQ(lines[1], "A1:  $0001=     1") << lines[1];

    // Wide on type 1: the 32-bit pairs, odd lines the pair as float.
    lines = AccumulatorStackLines(Stack(true, 1, accfmt::Hex));
    EXPECT_EQ(lines[0], "A01: $00010000");
    EXPECT_EQ(lines[1].substr(0, 7), "A   = +");
    EXPECT_EQ(lines[1].find('$'), std::string::npos);

    // Narrow with Float on type 6: 32-bit entries, every line ends with the float.
    lines = AccumulatorStackLines(Stack(false, 6, accfmt::Hex | accfmt::Float));
    EXPECT_EQ(lines[0].substr(0, 14), "A0:  $3F800000");
    EXPECT_NE(lines[0].find("= "), std::string::npos);
    EXPECT_NE(lines[0].find("1.0"), std::string::npos) << lines[0];

    // The active stack by the selector's bits 5-7.
    KvStackInput in = Stack(false, 4, accfmt::Hex);
    in.Selector = 0x40;
    EXPECT_EQ(AccumulatorStackLines(in)[0].substr(0, 3), "C0:");

    in.Valid = false;
    lines = AccumulatorStackLines(in);
    EXPECT_EQ(lines[3], "A3:");
}

TEST(AccumulatorStack, WidthCountsTheFloatColumnAndTheWideMinimum) {
    const int plain = AccumulatorLineWidth(accfmt::Hex, false, 6);
    EXPECT_EQ(plain, 9 + 1);
    EXPECT_EQ(AccumulatorLineWidth(accfmt::Hex | accfmt::Float, false, 6), plain + 1 + 14);
    // Float counts only on types 6 and 7 with the narrow width.
    EXPECT_EQ(AccumulatorLineWidth(accfmt::Hex | accfmt::Float, false, 4), 5 + 1);
    EXPECT_EQ(AccumulatorLineWidth(accfmt::Hex, true, 4), 14);
    EXPECT_EQ(AccumulatorLineWidth(accfmt::Hex, true, 6), 24);
    EXPECT_EQ(AccumulatorLineWidth(accfmt::Binary | accfmt::Hex, false, 4), 20 + 1 + 1 + 5 + 1);
    int position = 4;
    EXPECT_EQ(ScrolledLine("A0: $0001", position), "$0001");
    position = 20;
    EXPECT_EQ(ScrolledLine("A0: $0001", position), "A0: $0001");
    EXPECT_EQ(position, 0);
}

TEST(AccumulatorOperand, BitWordAndImmediate) {
    // A bit of R10 on a type 4 controller: R starts at 640.
    TraceInfo bit;
    bit.descriptor = 1;
    KvStoreBE16(bit.operand, 650);
    bit.operandWord = 3 << 5;
    KvCurrentOperandTarget t = CurrentOperandTarget(bit, 4);
    EXPECT_TRUE(t.Publish);
    EXPECT_EQ(t.Label, "R10.3");
    EXPECT_EQ(t.Area, 'R');
    EXPECT_EQ(t.Address, 650);
    EXPECT_EQ(t.BitMask, 0x08);
    const std::uint8_t set[1] = {0x08}, clear[1] = {0xF7};
    EXPECT_EQ(OperandValueText(t, set, 10), "1");
    EXPECT_EQ(OperandValueText(t, clear, 10), "0");

    TraceInfo word;
    word.descriptor = 3;
    KvStoreBE16(word.operand, 644);
    t = CurrentOperandTarget(word, 4);
    EXPECT_EQ(t.Label, "RW4");
    EXPECT_EQ(t.Size, 2);
    const std::uint8_t value[2] = {0xFF, 0xFF};
    EXPECT_EQ(OperandValueText(t, value, 10), "$FFFF");
    EXPECT_EQ(OperandValueText(t, value, 11), "65535");
    EXPECT_EQ(OperandValueText(t, value, 12), "-1");

    // A table operand has a name and no value read.
    TraceInfo table;
    table.descriptor = 3 | (3 << 4);
    KvStoreBE16(table.operand, 2);
    t = CurrentOperandTarget(table, 4);
    EXPECT_FALSE(t.Publish);
    EXPECT_EQ(t.Label, "TW2");

    // An immediate is formatted at once, and again in another operand format.
    TraceInfo immediate;
    immediate.descriptor = 6;
    KvStoreBE16(immediate.operand, 10);
    t = CurrentOperandTarget(immediate, 4);
    EXPECT_TRUE(t.Immediate);
    EXPECT_EQ(t.Label, "Imm =");
    EXPECT_EQ(ImmediateValueText(t, 10), "$000A");
    EXPECT_EQ(ImmediateValueText(t, 11), "10");
}

} // namespace
