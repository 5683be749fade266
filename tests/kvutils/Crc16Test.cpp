/*
 * Checks ComputeCrc16 and ComputeByteSum16 on fixed values, then compares the CRC with a slow
 * model that shifts one bit at a time. The model starts at 0, takes the high bit first, uses the
 * polynomial 0x0049 and has no final xor.
 */
#include "kvutils/Crc16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(Crc16, CheckValues)
{
    struct Case {
        const char* text;
        std::uint16_t crc;
    } cases[] = {{"123456789", 0x2C5F}, {"abc", 0xE62F}, {"", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ComputeCrc16(c.text, std::strlen(c.text)), c.crc) << c.text;
}

TEST(Crc16, AppendingTheCrcHighByteFirstGivesZero)
{
    // The controller checks a block by running the CRC over the block and its stored CRC.
    std::vector<std::uint8_t> block = {0x12, 0x34, 0xFF, 0x00, 0x80};
    std::uint16_t crc = ComputeCrc16(block.data(), block.size());
    // The register starts at 0 and has no final xor, so feeding it its own value cancels it to 0.
    // That needs the high byte first, since each byte is xored into the top of the register.
    block.push_back(static_cast<std::uint8_t>(crc >> 8));
    block.push_back(static_cast<std::uint8_t>(crc));
    EXPECT_EQ(ComputeCrc16(block.data(), block.size()), 0);
}

// The register shifted a bit at a time, as the controller computes it.
std::uint16_t BitwiseCrc16(const std::uint8_t* p, std::size_t count)
{
    std::uint16_t reg = 0;
    for (std::size_t i = 0; i < count; ++i) {
        reg = static_cast<std::uint16_t>(reg ^ (p[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x8000) ? static_cast<std::uint16_t>((reg << 1) ^ 0x0049) : static_cast<std::uint16_t>(reg << 1);
    }
    return reg;
}

TEST(Crc16, EveryLengthAndOffsetAgreesWithTheBitwiseRegister)
{
    // Lengths around the eight-byte steps, from every alignment, over bytes of every value.
    std::vector<std::uint8_t> bytes(600);
    std::uint32_t x = 12345;
    for (std::uint8_t& b : bytes) {
        // Unsigned arithmetic wraps, so each run gets the same bytes. They come from bits 16 to 23
        // because the low bits of such a generator repeat after short periods.
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    for (std::size_t offset = 0; offset < 8; ++offset)
        for (std::size_t count = 0; count + offset <= 70; ++count)
            ASSERT_EQ(ComputeCrc16(bytes.data() + offset, count), BitwiseCrc16(bytes.data() + offset, count))
                << offset << " " << count;
    EXPECT_EQ(ComputeCrc16(bytes.data(), bytes.size()), BitwiseCrc16(bytes.data(), bytes.size()));
    const std::vector<std::uint8_t> ones(77, 0xFF);
    EXPECT_EQ(ComputeCrc16(ones.data(), ones.size()), BitwiseCrc16(ones.data(), ones.size()));
}

TEST(Crc16, ByteSumWrapsAt16Bits)
{
    // The sum passes 65535 once, leaving 76500 - 65536 = 10964.
    std::vector<std::uint8_t> bytes(300, 0xFF); // 300 * 255 = 76500
    EXPECT_EQ(ComputeByteSum16(bytes.data(), bytes.size()), 76500 % 65536);
    const std::uint8_t table[] = {0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(ComputeByteSum16(table, sizeof table), 4);
    EXPECT_EQ(ComputeByteSum16(nullptr, 0), 0);
}
