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
    block.push_back(static_cast<std::uint8_t>(crc >> 8));
    block.push_back(static_cast<std::uint8_t>(crc));
    EXPECT_EQ(ComputeCrc16(block.data(), block.size()), 0);
}

TEST(Crc16, ByteSumWrapsAt16Bits)
{
    std::vector<std::uint8_t> bytes(300, 0xFF); // 300 * 255 = 76500
    EXPECT_EQ(ComputeByteSum16(bytes.data(), bytes.size()), 76500 % 65536);
    const std::uint8_t table[] = {0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(ComputeByteSum16(table, sizeof table), 4);
    EXPECT_EQ(ComputeByteSum16(nullptr, 0), 0);
}
