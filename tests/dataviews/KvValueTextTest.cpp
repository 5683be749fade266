/*
 * Checks the text written for PLC values, pointers and array subscripts. Table rows run through
 * Format, which hands raw little-endian bytes to FormatPlcValue and returns the text and its
 * length; each suite covers one family of types, chosen by type number and radix.
 * GetPlcValueSelector is checked by its numbers, apart from the texts. The pointer tests need a
 * registered symbol table, because the width letter comes from the declared target, and one of
 * them also needs a live TPlcClass. The subscript tests pass names with bounds straight to
 * FormatIndexText.
 */
#include "dataviews/KvValueText.h"

#include "platform/vcl/HeadlessWindowLayer.h"
#include "dataviews/KvSymbolAnalyser.h"
#include "symbmngr/KvSymbolTables.h"
#include "symbmngr/SymbMngrResults.h"
#include "plccomm/TPlcClass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// The result is 8 bytes long whatever the value's size, so reading a wide type stays inside the
// data: Le(0x8000, 2) gives 00 80 and six zeros. More than 8 bytes may not be asked for, as the
// loop would write past the vector.
std::vector<std::uint8_t> Le(std::uint64_t v, int bytes) {
    std::vector<std::uint8_t> b(8, 0);
    for (int i = 0; i < bytes; ++i)
        b[i] = std::uint8_t(v >> (8 * i));
    return b;
}

// Copies the bits in the host's byte order, so F32(1.0f) equals Le(0x3F800000, 4) only on a
// little-endian host.
std::vector<std::uint8_t> F32(float f) {
    std::vector<std::uint8_t> b(8, 0);
    std::memcpy(b.data(), &f, 4);
    return b;
}

std::vector<std::uint8_t> F64(double d) {
    std::vector<std::uint8_t> b(8, 0);
    std::memcpy(b.data(), &d, 8);
    return b;
}

// The nul is not copied. Text("AB", 10) ends in zeros, but Text("ABCDEFGH", 8) has no terminator
// at all. The text may not be longer than size or 8, whichever is larger, or the copy overruns the
// vector.
std::vector<std::uint8_t> Text(const char* s, std::size_t size) {
    std::vector<std::uint8_t> b(size < 8 ? 8 : size, 0);
    std::memcpy(b.data(), s, std::strlen(s));
    return b;
}

struct ValueCase {
    const char* what;
    int type, radix;
    bool prefix, freeFormat;
    // Depends on the type: the most characters to take from a text, or the digits of a type 15
    // number, where 1 gives the default precision.
    int count;
    std::vector<std::uint8_t> data;
    const char* expected;
};

std::string Format(const ValueCase& c, int* length = nullptr) {
    // Filled with '#' so that a terminator the formatter leaves out is not supplied by zeros
    // already there. The room grows with the data because a string can write one character for
    // each byte, besides its quotes.
    std::vector<char> out(kPlcValueTextMin + c.data.size() + 3, '#');
    const int n = FormatPlcValue(out.data(), c.data.data(), c.type, c.radix, c.prefix, c.freeFormat, c.count);
    if (length)
        *length = n;
    return std::string(out.data());
}

class PlcValueTexts : public ::testing::TestWithParam<ValueCase> {};

TEST_P(PlcValueTexts, WriteTheValue) {
    const ValueCase& c = GetParam();
    // No text has this length, so the check fails unless Format stores the result. The length
    // leaves out the nul and is 0 where no text is written.
    int n = -1;
    const std::string text = Format(c, &n);
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(n, int(text.size()));
}

// 90061500 ms, one day, one hour, one minute and 1.5 seconds, so that no part of the text is zero.
constexpr std::uint32_t kTimeOneDay = 86400000 + 3600000 + 60000 + 1500;
constexpr std::uint32_t kTod = 12 * 3600000 + 34 * 60000 + 56789;

// Radix 0 takes the type's own form; 2 is binary, 3 hexadecimal, 4 signed and 5 unsigned. The same
// byte 0xAB is thus $AB, 171 or 171 - 256 = -85. Without freeFormat numbers are padded to the
// width of their type: $FF becomes $00FF for a word, and an aligned lint 5 also gets a plus sign,
// which a ulint does not. Bool ignores the radix, and any set bit makes it 1. An unknown type or
// radix gives an empty text.
INSTANTIATE_TEST_SUITE_P(
    Integers, PlcValueTexts,
    ::testing::Values(
        ValueCase{"bool 0", 1, 0, true, true, 1, Le(0, 1), "0"},
        ValueCase{"bool any bit", 1, 3, true, false, 1, Le(0x40, 1), "1"},
        ValueCase{"byte hex", 2, 0, true, true, 1, Le(0xAB, 1), "$AB"},
        ValueCase{"byte hex no prefix", 2, 3, false, true, 1, Le(0xAB, 1), "AB"},
        ValueCase{"byte signed", 2, 4, true, true, 1, Le(0xAB, 1), "-85"},
        ValueCase{"byte unsigned", 2, 5, true, true, 1, Le(0xAB, 1), "171"},
        ValueCase{"byte binary free", 2, 2, true, true, 1, Le(0xAB, 1), "%1010_1011"},
        ValueCase{"byte hex aligned", 2, 0, true, false, 1, Le(0x0B, 1), "$0B"},
        ValueCase{"byte signed aligned", 2, 4, true, false, 1, Le(0xAB, 1), " -85"},
        ValueCase{"sint", 6, 0, true, true, 1, Le(0x80, 1), "-128"},
        ValueCase{"usint aligned", 7, 0, true, false, 1, Le(7, 1), "  7"},
        ValueCase{"word hex", 3, 0, true, true, 1, Le(0x00FF, 2), "$FF"},
        ValueCase{"word hex aligned", 3, 0, true, false, 1, Le(0x00FF, 2), "$00FF"},
        ValueCase{"int smallest", 8, 0, true, true, 1, Le(0x8000, 2), "-32768"},
        ValueCase{"int aligned", 8, 0, true, false, 1, Le(0xFFFF, 2), "    -1"},
        ValueCase{"uint largest", 9, 0, true, true, 1, Le(0xFFFF, 2), "65535"},
        ValueCase{"int as hex", 8, 3, true, true, 1, Le(0xFFFF, 2), "$FFFF"},
        ValueCase{"dword", 4, 0, true, true, 1, Le(0xDEADBEEF, 4), "$DEADBEEF"},
        ValueCase{"dint smallest", 10, 0, true, true, 1, Le(0x80000000, 4), "-2147483648"},
        ValueCase{"udint largest", 11, 0, true, true, 1, Le(0xFFFFFFFF, 4), "4294967295"},
        ValueCase{"udint aligned", 11, 0, true, false, 1, Le(42, 4), "        42"},
        ValueCase{"lword", 5, 0, true, true, 1, Le(0x0123456789ABCDEFull, 8), "$123456789ABCDEF"},
        ValueCase{"lword aligned", 5, 0, true, false, 1, Le(0x0123456789ABCDEFull, 8), "$0123456789ABCDEF"},
        ValueCase{"lint smallest", 12, 0, true, true, 1, Le(0x8000000000000000ull, 8),
                  "-9223372036854775808"},
        ValueCase{"ulint largest", 13, 0, true, true, 1, Le(~0ull, 8), "18446744073709551615"},
        ValueCase{"lint as unsigned", 12, 5, true, true, 1, Le(~0ull, 8), "18446744073709551615"},
        ValueCase{"dint as binary", 10, 2, false, true, 1, Le(0x80000001, 4),
                  "1000_0000 0000_0000 0000_0000 0000_0001"},
        ValueCase{"word binary", 3, 2, true, false, 1, Le(0x1234, 2), "%0001_0010 0011_0100"},
        ValueCase{"lword binary", 5, 2, false, true, 1, Le(0x8000000000000001ull, 8),
                  "1000_0000 0000_0000 0000_0000 0000_0000 0000_0000 0000_0000 0000_0000 0000_0001"},
        ValueCase{"ulint aligned", 13, 0, true, false, 1, Le(5, 8), "                   5"},
        ValueCase{"lint aligned", 12, 0, true, false, 1, Le(5, 8), "                   +5"},
        ValueCase{"real bits as signed", 14, 4, true, true, 1, F32(1.0f), "1065353216"},
        ValueCase{"no radix beyond 5", 8, 6, true, true, 1, Le(1, 2), ""},
        ValueCase{"no type", 0, 0, true, true, 1, Le(1, 4), ""},
        ValueCase{"structure", 22, 0, true, true, 1, Le(1, 4), ""}));

// For these types the prefix is the plus sign, which NaN does not get. A type 15 count above 1
// sets the precision: 3 gives 0.1, and 500 is held to 17 digits, which shows 0.1 as
// 0.10000000000000001. A count of 1 means the default, here eleven digits. An aligned NaN is
// filled with spaces on the right. Radix 3 shows the stored bits, not the number.
INSTANTIATE_TEST_SUITE_P(
    Floats, PlcValueTexts,
    ::testing::Values(
        ValueCase{"real", 14, 0, true, true, 1, F32(1.5f), "+1.50000"},
        ValueCase{"real no prefix", 14, 0, false, true, 1, F32(1.5f), "1.50000"},
        ValueCase{"real aligned", 14, 0, true, false, 1, F32(1.5f), "+1.500000    "},
        ValueCase{"real nan", 14, 0, true, true, 1, Le(0x7FC00001, 4), "NaN"},
        ValueCase{"real quiet nan", 14, 0, false, true, 1, Le(0x7FC00000, 4), "NaN"},
        ValueCase{"real aligned nan", 14, 0, true, false, 1, Le(0xFFC00001, 4), "NaN           "},
        ValueCase{"real infinite", 14, 0, true, true, 1, Le(0x7F800000, 4), "+inf"},
        ValueCase{"real bits as hex", 14, 3, true, true, 1, F32(1.0f), "$3F800000"},
        ValueCase{"lreal precision", 15, 0, false, true, 3, F64(0.1), "0.1"},
        ValueCase{"lreal precision prefix", 15, 0, true, true, 3, F64(0.1), "+0.1"},
        ValueCase{"lreal default precision", 15, 0, false, true, 1, F64(1.0 / 3.0), "0.33333333333"},
        ValueCase{"lreal precision capped", 15, 0, false, true, 500, F64(0.1), "0.10000000000000001"},
        ValueCase{"lreal nan", 15, 0, true, true, 1, F64(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        ValueCase{"lreal infinite", 15, 0, false, true, 1, F64(-std::numeric_limits<double>::infinity()),
                  "-inf"}));

// A text ends at its nul or at count, whichever comes first, and the prefix puts it in quotes.
// With radix 3 a string shows its first byte alone, 'A' as $41. A pointer stops after its own 4
// bytes, even with a count of 1000 and more data behind them.
INSTANTIATE_TEST_SUITE_P(
    Characters, PlcValueTexts,
    ::testing::Values(ValueCase{"string ends at nul", 21, 0, true, true, 10, Text("AB", 10), "'AB'"},
                      ValueCase{"string no prefix", 21, 0, false, false, 10, Text("AB", 10), "AB"},
                      ValueCase{"string cut at count", 21, 0, true, true, 3, Text("ABCDEF", 10), "'ABC'"},
                      ValueCase{"string first byte in hex", 21, 3, true, true, 10, Text("AB", 10), "$41"},
                      ValueCase{"word as characters", 3, 1, true, true, 2, Text("OK", 2), "'OK'"},
                      ValueCase{"pointer characters are its own bytes", 16, 1, false, true, 1000,
                                Text("ABCDEFGH", 8), "ABCD"}));

// Type 17 is signed: 0xFFFFFFFF is -1 ms, with the minus before T#, and aligned texts keep a
// column for that sign. The smallest value, 0x80000000, has a magnitude of 2147483648 ms that no
// positive 32-bit signed number holds, yet it must come out as 24d20h31m23.648s. Type 19 is
// unsigned and its hours are not taken modulo 24, so 0xFFFFFFFF gives 1193 hours.
INSTANTIATE_TEST_SUITE_P(
    Times, PlcValueTexts,
    ::testing::Values(
        ValueCase{"time free", 17, 0, true, true, 1, Le(kTimeOneDay, 4), "T#1d 1h 1m01.500s"},
        ValueCase{"time aligned", 17, 0, true, false, 1, Le(kTimeOneDay, 4), " T#01d01h01m01.500s"},
        ValueCase{"time free no prefix", 17, 0, false, true, 1, Le(kTimeOneDay, 4), "1d 1h 1m01.500s"},
        ValueCase{"time aligned no prefix", 17, 0, false, false, 1, Le(kTimeOneDay, 4), " 01d01h01m01.500s"},
        ValueCase{"time minus one ms", 17, 0, true, true, 1, Le(0xFFFFFFFF, 4), "-T#0d 0h 0m00.001s"},
        ValueCase{"time minus one ms aligned", 17, 0, true, false, 1, Le(0xFFFFFFFF, 4),
                  "-T#00d00h00m00.001s"},
        ValueCase{"time most negative", 17, 0, true, true, 1, Le(0x80000000, 4), "-T#24d20h31m23.648s"},
        ValueCase{"time largest", 17, 0, true, true, 1, Le(0x7FFFFFFF, 4), "T#24d20h31m23.647s"},
        ValueCase{"time as hex", 17, 3, true, true, 1, Le(kTimeOneDay, 4), "$55E3ABC"},
        ValueCase{"tod free", 19, 0, true, true, 1, Le(kTod, 4), "TOD#12:34:56.789"},
        ValueCase{"tod aligned", 19, 0, true, false, 1, Le(kTod, 4), "TOD#  12:34:56.789"},
        ValueCase{"tod free no prefix", 19, 0, false, true, 1, Le(3723004, 4), "1: 2: 3.004"},
        ValueCase{"tod free prefix pads seconds", 19, 0, true, true, 1, Le(3723004, 4), "TOD#1: 2:03.004"},
        ValueCase{"tod aligned no prefix", 19, 0, false, false, 1, Le(kTod, 4), "  12:34:56.789"},
        ValueCase{"tod hours not reduced", 19, 0, true, false, 1, Le(0xFFFFFFFF, 4), "TOD#1193:02:47.295"}));

// Types 18 and 20 hold seconds since 1970 as a double. Times are rounded to the nearest
// millisecond before they are split, so 59.9996 carries into 00:01:00.000 and not into a 60th
// second. Negative values count back from 1970: -0.5 is 23:59:59.500 of the day before. Years
// outside four digits, infinities and NaN all give NaN, the first of them one second after the
// last moment of 9999.
INSTANTIATE_TEST_SUITE_P(
    Dates, PlcValueTexts,
    ::testing::Values(
        ValueCase{"date free", 18, 0, true, true, 1, F64(0.0), "D#1970- 1- 1"},
        ValueCase{"date aligned", 18, 0, true, false, 1, F64(0.0), "D#1970-01-01"},
        ValueCase{"date no prefix", 18, 0, false, false, 1, F64(0.0), "1970-01-01"},
        ValueCase{"date ignores the time of day", 18, 0, true, false, 1, F64(86399.9), "D#1970-01-01"},
        ValueCase{"leap day", 18, 0, true, false, 1, F64(951782400.0), "D#2000-02-29"},
        ValueCase{"past 32-bit seconds", 18, 0, true, false, 1, F64(2147483648.0), "D#2038-01-19"},
        ValueCase{"before 1970", 18, 0, true, false, 1, F64(-1.0), "D#1969-12-31"},
        ValueCase{"last date", 20, 0, true, false, 1, F64(253402300799.0), "DT#9999-12-31-23:59:59.000"},
        ValueCase{"no four-digit year", 18, 0, true, false, 1, F64(253402300800.0), "NaN"},
        ValueCase{"first date", 18, 0, true, false, 1, F64(-62135596800.0), "D#   1-01-01"},
        ValueCase{"date nan", 18, 0, true, true, 1, F64(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        ValueCase{"date infinite", 20, 0, true, true, 1, F64(std::numeric_limits<double>::infinity()), "NaN"},
        ValueCase{"dt aligned", 20, 0, true, false, 1, F64(86400.25), "DT#1970-01-02-00:00:00.250"},
        ValueCase{"dt free", 20, 0, true, true, 1, F64(86400.25), "DT#1970- 1- 2- 0: 0: 0.250"},
        ValueCase{"dt keeps a stored millisecond", 20, 0, false, false, 1, F64(86400.001),
                  "1970-01-02-00:00:00.001"},
        ValueCase{"dt rounds into the next second", 20, 0, false, false, 1, F64(59.9996),
                  "1970-01-01-00:01:00.000"},
        ValueCase{"dt before 1970", 20, 0, false, false, 1, F64(-0.5), "1969-12-31-23:59:59.500"},
        ValueCase{"date as hex", 18, 3, true, true, 1, F64(2.0), "$4000000000000000"}));

struct SelectorCase {
    int type, radix, selector;
};

// With radix 0 the type decides. Otherwise the radix and the size do, so types of one size share a
// number: an 8 with radix 5 gives 7, like a 9 with its own form. Type 21 counts as one byte here.
// Bool has no selector and gives -1, although FormatPlcValue does write it.
TEST(PlcValueSelectors, FollowTheTypeAndItsSizeClass) {
    const SelectorCase cases[] = {
        {2, 0, 2},   {3, 0, 6},   {4, 0, 10},  {5, 0, 15},  {6, 0, 4},   {7, 0, 3},   {8, 0, 8},
        {9, 0, 7},   {10, 0, 12}, {11, 0, 11}, {12, 0, 17}, {13, 0, 16}, {14, 0, 13}, {15, 0, 18},
        {16, 0, 10}, {17, 0, 20}, {18, 0, 21}, {19, 0, 22}, {20, 0, 23}, {21, 0, 0},  {15, 1, 0},
        {21, 2, 1},  {8, 2, 5},   {14, 2, 9},  {18, 2, 14}, {6, 3, 2},   {9, 3, 6},   {19, 3, 10},
        {20, 3, 15}, {7, 4, 4},   {3, 4, 8},   {16, 4, 12}, {15, 4, 17}, {21, 5, 3},  {8, 5, 7},
        {17, 5, 11}, {5, 5, 16},  {1, 0, -1},  {0, 1, -1},  {22, 0, -1}, {8, 6, -1},  {8, -1, -1},
    };
    for (const SelectorCase& c : cases)
        EXPECT_EQ(GetPlcValueSelector(c.type, c.radix), c.selector)
            << "type " << c.type << " radix " << c.radix;
}

// A symbol manager with pointer declarations, registered for the test.
class PointerTexts : public ::testing::Test {
protected:
    // COUNTER has to come first, since a later test relies on it being record 1. TICKS reaches
    // DINT through COUNTER, so its width is found only by following both declarations.
    void SetUp() override {
        SetSymbolTables(&sm);
        ASSERT_GT(sm.AddSimpleType(true, skDeclaration, 1, "main.st", nullptr, nullptr, nullptr, "DINT",
                                   "COUNTER", 0, 0),
                  0);
        ASSERT_GT(sm.AddSimpleType(true, skDeclaration, 1, "main.st", nullptr, nullptr, nullptr, "COUNTER",
                                   "TICKS", 0, 0),
                  0);
        toInt = Pointer("pInt", "INT");
        toByte = Pointer("pByte", "BYTE");
        toTicks = Pointer("pTicks", "TICKS");
        toTod = Pointer("pTod", "TOD");
        toDt = Pointer("pDt", "DT");
        const HRESULT point = sm.DeclareStructure(0, "POINT", 1, "main.st", nullptr, nullptr);
        ASSERT_GT(point, 0);
        ASSERT_GT(sm.AddSimpleType(false, skStructMember, 1, nullptr, nullptr, nullptr, nullptr, "INT", "x",
                                   point, 0),
                  0);
        ASSERT_GE(sm.EndDefineMembers(point), 0);
        toStruct = Pointer("pPoint", "POINT");
    }
    // Withdraws sm before the fixture destroys it, so that the registration does not outlive the
    // object.
    void TearDown() override { SetSymbolTables(nullptr); }
    int Pointer(const char* name, const char* target) {
        const HRESULT id =
            sm.AddSimpleType(true, skInstance, 1, "main.st", nullptr, nullptr, nullptr, target, name, 0, 0);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_GT(id, 0) << name;
        return id;
    }
    // Gives an empty string when the formatter returns 0, without looking at the buffer. Inside
    // the fixture this hides the Text function that builds value bytes.
    std::string Text(std::uint32_t value, int record, int cuType) {
        char out[32] = "unchanged";
        const int n = FormatPointerValue(out, value, record, cuType);
        EXPECT_EQ(n, n ? int(std::strlen(out)) : 0);
        return n ? std::string(out) : std::string();
    }

    KvSymbolTables sm;
    int toInt = 0, toByte = 0, toTicks = 0, toTod = 0, toDt = 0, toStruct = 0;
};

// On type 0 the registers start at 640, so 650 is R10 throughout and only the letter changes: W
// for 2 bytes, L for 4, D for 8. Bytes, structures and unknown records get none.
TEST_F(PointerTexts, WidthLetterFollowsTheDeclaredTarget) {
    EXPECT_EQ(Text(650, toInt, 0), "%RW10");
    EXPECT_EQ(Text(650, toByte, 0), "%R10");
    EXPECT_EQ(Text(650, toTicks, 0), "%RL10");
    EXPECT_EQ(Text(650, toTod, 0), "%RL10");
    EXPECT_EQ(Text(650, toDt, 0), "%RD10");
    EXPECT_EQ(Text(650, toStruct, 0), "%R10");
    EXPECT_EQ(Text(650, 0, 0), "%R10");
    EXPECT_EQ(Text(650, 99999, 0), "%R10");
}

// A value up to the last register is a byte address, less the start of its area: 300 - 256 = 44 in
// S. A larger one is a bit address, byte times 8 plus bit: 700 * 8 + 3 is byte 700, bit 3, so
// R60.3. The limit depends on the type. On type 1, 640 + 511 is still R511, while 640 + 512 = 1152
// is byte 144, bit 0, so Y16.0.
TEST_F(PointerTexts, AreasOfTheCentralUnitType) {
    struct Case {
        std::uint32_t value;
        int cuType;
        const char* expected;
    } cases[] = {
        {10, 0, "%X10"},         {130, 0, "%Y2"},
        {300, 0, "%S44"},        {400, 0, "%D16"},
        {4735, 0, "%R4095"},     {700 * 8 + 3, 0, "%R60.3"},
        {8200, 6, "%Y8"},        {24576 + 40955, 6, "%R40955"},
        {65532, 6, "%X8191.4"},  {640 + 512, 1, "%Y16.0"},
        {640 + 511, 1, "%R511"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.value, 0, c.cuType), c.expected) << c.value << " on type " << c.cuType;
}

// As a bit address, (640 + 4096) * 8 names byte 4736, one past the last register R4095.
TEST_F(PointerTexts, NoTextOutsideTheAreasOrWithoutAType) {
    EXPECT_EQ(Text(0xFFFFFFFF, toInt, 0), "");
    EXPECT_EQ(Text((640 + 4096) * 8, 0, 0), "");
    EXPECT_EQ(Text(650, toInt, -1), "");
}

TEST_F(PointerTexts, BitAddressKeepsTheLetter) {
    EXPECT_EQ(Text(700 * 8 + 3, toInt, 0), "%RW60.3");
}

TEST_F(PointerTexts, PlcValueUsesTheControllerType) {
    auto pointer = [](std::uint32_t value, int radix, bool freeFormat, int count, int record) {
        char out[kPlcValueTextMin];
        const auto data = Le(value, 4);
        FormatPlcValue(out, data.data(), 16, radix, true, freeFormat, count, record);
        return std::string(out);
    };
    // Without a controller a pointer is its plain hexadecimal value.
    EXPECT_EQ(pointer(650, 0, true, 1, toInt), "$28A");
    // Declared before the controller, so it is destroyed after it. The controller is not passed to
    // FormatPlcValue; creating it is enough to change the pointer's text.
    platform::HeadlessWindowLayer windows;
    auto plc = std::make_unique<TPlcClass>();
    plc->SeriesLetter = 'A';
    EXPECT_EQ(pointer(650, 0, true, 1, toInt), "%RW10");
    EXPECT_EQ(pointer(0xFFFFFFFF, 3, false, 1, toInt), "$FFFFFFFF");
    // The usual count of 1 names no declaration (record 1 is the DINT COUNTER).
    ASSERT_EQ(GetPointerWidthLetter(1), 'L');
    EXPECT_EQ(pointer(650, 0, true, 1, 0), "%R10");
    EXPECT_EQ(pointer(650, 0, true, 3, 0), "%R10");
}

struct IndexCase {
    const char* name;
    std::uint32_t element;
    const char* expected;
};

// Elements count from 0 and the last subscript runs fastest: element 7 of [1..3,0..4] is 7 / 5 = 1
// remainder 2, which gives [2,2] once the lower bounds are added. The bounds must be the last
// thing in the name, after a space, closed, in rising order and of at most four dimensions.
// Otherwise the element number itself is shown.
TEST(IndexTexts, SubscriptsFromTheBoundsOfTheName) {
    const IndexCase cases[] = {
        {"a [0..9]", 3, " [3]"},
        {"a [1..10]", 2, " [3]"},
        {"m [1..3,0..4]", 7, " [2,2]"},
        {"m [1..3,0..4]", 14, " [3,4]"},
        {"cube [0..1,0..1,0..1,5..6]", 15, " [1,1,1,6]"},
        {"neg [-5..5]", 0, " [-5]"},
        {"x[2] [0..3]", 1, " [1]"},
        {"plain", 4, " [4]"},
        {"a[3]", 4, " [4]"},
        {"a [0..9", 1, " [1]"},
        {"a [3..1]", 1, " [1]"},
        {"a [0..1,0..1,0..1,0..1,0..1]", 1, " [1]"},
        {"a [0..9] x", 1, " [1]"},
    };
    for (const IndexCase& c : cases) {
        char out[64];
        const int n = FormatIndexText(out, sizeof out, c.name, c.element, nullptr);
        EXPECT_STREQ(out, c.expected) << c.name << " element " << c.element;
        EXPECT_EQ(n, int(std::strlen(out)));
    }
}

// The array holds up to four pairs of lower and upper bound, and its ninth entry the number of
// pairs. That entry has to be read first: it is 0 when the name has no bounds.
TEST(IndexTexts, HandBackTheBoundsRead) {
    std::int32_t bounds[9];
    char out[64];
    FormatIndexText(out, sizeof out, "b [0..2,1..12]", 0, bounds);
    EXPECT_EQ(bounds[8], 2);
    EXPECT_EQ(bounds[0], 0);
    EXPECT_EQ(bounds[1], 2);
    EXPECT_EQ(bounds[2], 1);
    EXPECT_EQ(bounds[3], 12);
    FormatIndexText(out, sizeof out, "b", 0, bounds);
    EXPECT_EQ(bounds[8], 0);
}

// The whole text would be " [12,34]". The result is the length written, not the length needed, and
// the nul takes the fourth byte.
TEST(IndexTexts, CutToTheRoomGiven) {
    char out[4];
    EXPECT_EQ(FormatIndexText(out, sizeof out, "m [0..99,0..99]", 1234, nullptr), 3);
    EXPECT_STREQ(out, " [1");
}

} // namespace
