// The evaluate dialog's value rules: which radix lines a value gets and what bytes a typed value writes.
#include "dataviews/KvEvaluateText.h"
#include "dataviews/KvValueText.h"
#include "kvutils/KvExpression.h"

#include <gtest/gtest.h>

#include <cstring>

// The data bytes are stored low byte first, so the sign of {0x34, 0x92} sits in the second byte:
// 0x9234 has its top bit set and gains radix 5, while 0x1234 does not. Radix 1 appears only in the
// type 2 rows, and the type 14 row gets radix 0 alone.
TEST(KvEvaluateText, RadixLinesByTypeAndTopBit) {
    struct Case {
        int type;
        std::uint8_t data[8];
        std::vector<int> radixes;
    };
    const Case cases[] = {
        {2, {0x7F}, {4, 3, 2, 1}},
        {2, {0x80}, {5, 4, 3, 2, 1}},
        {3, {0x34, 0x12}, {4, 3, 2}},
        {3, {0x34, 0x92}, {5, 4, 3, 2}},
        {4, {0, 0, 0, 0x80}, {5, 4, 3, 2}},
        {14, {0, 0, 0x80, 0x3F}, {0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EvaluateRadixes(c.type, c.data), c.radixes) << "type " << c.type;
    const std::uint8_t zero[8] = {};
    EXPECT_EQ(EvaluateValueLines(2, zero, 0, 0).size(), 3u) << "a zero byte has no character line";
    // For type 1 the third argument is a bit mask into the first byte: 0x04 & 0x04 gives "1", 0x04
    // & 0x02 gives "0".
    const std::uint8_t bits[8] = {0x04};
    EXPECT_EQ(EvaluateValueLines(1, bits, 0x04, 0), std::vector<std::string>{"1"});
    EXPECT_EQ(EvaluateValueLines(1, bits, 0x02, 0), std::vector<std::string>{"0"});
}

TEST(KvEvaluateText, TypedValuesBecomeTheTypesBytes) {
    std::uint8_t out[8];
    int size = 0;
    // 300 is 0x12C, and its low byte 0x2C is 44.
    ASSERT_EQ(EncodeEvaluateValue(2, "300", out, size), 0);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(out[0], 44) << "a BYTE keeps the low byte";
    ASSERT_EQ(EncodeEvaluateValue(3, "70000", out, size), 0);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(out[0] | (out[1] << 8), 70000 & 0xFFFF);
    ASSERT_EQ(EncodeEvaluateValue(14, "1.5", out, size), 0);
    float f = 0;
    std::memcpy(&f, out, 4);
    EXPECT_EQ(size, 4);
    EXPECT_FLOAT_EQ(f, 1.5f);
    ASSERT_EQ(EncodeEvaluateValue(1, "5", out, size), 0);
    EXPECT_EQ(out[0], 1);
    // A failed conversion has to leave the size at 0, whatever the call before it had set.
    EXPECT_EQ(EncodeEvaluateValue(3, "12x", out, size), EXPR_UNEXPECTED_CHARACTER);
    EXPECT_EQ(size, 0);
    ASSERT_EQ(EncodeEvaluateValue(0, "1", out, size), 0);
    EXPECT_EQ(size, 0) << "type 0 writes nothing";

    std::string line;
    ASSERT_TRUE(EvaluateConstantText("2*3+1", line));
    EXPECT_EQ(line, "7");
    ASSERT_TRUE(EvaluateConstantText("1/3", line));
    EXPECT_EQ(line, "0.33333333");
    EXPECT_FALSE(EvaluateConstantText("", line));

    // The twenty pushes carry 18 distinct texts, and the last one is 19 % 18 = 1. Pushing a text
    // again moves it to the front without leaving a second copy.
    std::vector<std::string> history;
    for (int i = 0; i < 20; ++i)
        PushEvaluateHistory(history, std::to_string(i % 18));
    EXPECT_EQ(history.size(), kEvaluateHistorySize);
    EXPECT_EQ(history.front(), "1");
    PushEvaluateHistory(history, "5");
    EXPECT_EQ(history.front(), "5");
    EXPECT_EQ(std::count(history.begin(), history.end(), "5"), 1);
}
