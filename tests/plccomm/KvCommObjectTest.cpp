/*
 * Checks how raw device bytes become display text, how a display type is picked for a watched
 * value, and how a communication object keeps its storage, state flags and registration. The
 * formatting tests hand raw byte buffers to FormatCommValue through one helper and compare whole
 * strings, so padding counts as part of the result. The object tests that register something
 * declare a KvCommCollection before the object, so that the collection outlives it and the
 * registration can still be undone when the object is destroyed.
 */
#include "plccomm/KvCommCollection.h"
#include "plccomm/KvCommObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The returned length, not a terminator, bounds the text, so a wrong count shows up as a
// difference. The longest text checked here has 80 characters and fits the buffer.
std::string Fmt(const void* v, int type, bool prefix)
{
    char buf[128];
    const int n = FormatCommValue(buf, v, type, prefix);
    return std::string(buf, std::size_t(n));
}

// The value is the raw bit pattern, not the number shown: 0xFB as type 4 reads -5, and 0x3F800000
// as type 13 reads 1.0.
struct FormatCase {
    std::uint64_t value;
    int type;
    bool prefix;
    std::string text;
};

TEST(FormatCommValue, Table)
{
    // Widths belong to the type and to the prefix flag. For type 13 a NaN takes 13 columns without
    // the prefix and 14 with it, while 1.0 fills 13 in both cases because its plus sign uses up
    // one padding space.
    const FormatCase cases[] = {
        {0xA5, 1, true, "%1010_0101"},
        {0xA5, 1, false, "1010_0101"},
        {0x1234, 5, false, "0001_0010 0011_0100"},
        {0x1234, 5, true, "%0001_0010 0011_0100"},
        {0xFB, 4, false, "  -5"},
        {0x05, 4, false, "   5"},
        {0x07, 3, false, "  7"},
        {0x0F, 2, true, "$0F"},
        {0xBEEF, 6, true, "$BEEF"},
        {0xFFFF, 8, false, "    -1"},
        {65535, 7, false, "65535"},
        {0x12345678, 10, false, "12345678"},
        {0x80000000, 12, false, "-2147483648"},
        {42, 11, false, "        42"},
        {0x0123456789ABCDEFull, 15, true, "$0123456789ABCDEF"},
        {5, 16, false, std::string(19, ' ') + "5"},
        {5, 17, false, std::string(19, ' ') + "+5"},
        {0x00010002, 9, false, "0000_0000 0000_0001 0000_0000 0000_0010"},
        {0x7FC00001, 13, false, "NaN          "},
        {0x7FC00000, 13, true, "NaN           "},
        {0x3F800000, 13, false, "1.000000     "},
        {0x3F800000, 13, true, "+1.000000    "},
        {0x41, 0, true, "'A'"},
        {0x41, 0, false, "A"},
        {0x00, 0, true, std::string("'\xFF'")},
        {0, 99, true, ""},
    };
    for (const auto& c : cases) {
        std::uint8_t bytes[8];
        // The shifts put the low byte first whatever the host's byte order: 0x1234 becomes 34 12
        // followed by six zero bytes.
        for (int i = 0; i < 8; ++i)
            bytes[i] = std::uint8_t(c.value >> (8 * i));
        EXPECT_EQ(Fmt(bytes, c.type, c.prefix), c.text) << "type " << c.type << " value " << c.value;
    }
}

TEST(FormatCommValue, Binary64HighHalfFirst)
{
    std::uint8_t v[8] = {0, 0, 0, 0, 1, 0, 0, 0}; // 1 << 32
    const std::string t = Fmt(v, 14, false);
    // Each half has 32 digits and 7 separators, which is 39 characters, and one space joins the
    // halves: 39 + 1 + 39 = 79. The prefix adds one more.
    ASSERT_EQ(t.size(), 79u);
    EXPECT_EQ(t.substr(0, 39), "0000_0000 0000_0000 0000_0000 0000_0001");
    EXPECT_EQ(t[39], ' ');
    EXPECT_EQ(t.substr(40), "0000_0000 0000_0000 0000_0000 0000_0000");
    EXPECT_EQ(Fmt(v, 14, true).size(), 80u);
}

TEST(FormatCommValue, RealInfinityIsFormattedAndDoubleNaNPadded)
{
    // All exponent bits set with a zero fraction is infinity, which counts as a number; a non-zero
    // fraction makes it a NaN, whatever the sign bit or the quiet bit says.
    const std::uint32_t inf = 0x7F800000;
    EXPECT_TRUE(IsFloatNumber(&inf));
    const std::string t = Fmt(&inf, 13, false);
    EXPECT_EQ(t.size(), 13u);
    EXPECT_EQ(t.find("NaN"), std::string::npos);
    const std::uint32_t signalling = 0x7F800001, quiet = 0x7FC00000, negQuiet = 0xFFC00001;
    EXPECT_FALSE(IsFloatNumber(&signalling));
    EXPECT_FALSE(IsFloatNumber(&quiet));
    EXPECT_FALSE(IsFloatNumber(&negQuiet));
    EXPECT_EQ(Fmt(&signalling, 13, false), "NaN          ");
    const std::uint64_t dnan = 0x7FF8000000000001ull;
    EXPECT_EQ(Fmt(&dnan, 18, false), "NaN" + std::string(20, ' '));
    EXPECT_EQ(Fmt(&dnan, 18, true), "NaN" + std::string(21, ' '));
    double one = 1.0;
    EXPECT_EQ(Fmt(&one, 18, false), "1.0000000000" + std::string(11, ' '));
}

TEST(GetWatchDisplayType, Table)
{
    // A real of 4 or 8 bytes gives 13 or 18 whatever was requested; otherwise the kind of display
    // is kept and its width follows the size. Requesting 14 (binary, eight bytes) for two bytes
    // gives 5, and requesting 12 (signed, four bytes) for eight gives 17. Character type 0 stays
    // only for one byte and turns into hexadecimal for 2, 4 and 8. Size 3 and type 19 pass the
    // request through.
    struct {
        int size;
        bool isFloat;
        int requested, expected;
    } cases[] = {
        {4, true, 3, 13}, {2, false, 0, 6}, {8, false, 12, 17}, {1, false, 19, 19}, {8, true, 1, 18},
        {1, false, 0, 0}, {1, true, 7, 3}, {2, false, 14, 5}, {4, false, 15, 10}, {4, false, 0, 10},
        {8, false, 0, 15}, {8, false, 18, 17}, {3, false, 7, 7}, {2, false, 19, 19},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetWatchDisplayType(c.size, c.isFloat, c.requested), c.expected)
            << c.size << " " << c.isFloat << " " << c.requested;
}

TEST(KvCommObject, InlineAndHeapValues)
{
    KvCommObject o;
    // Eight bytes is the largest size kept inside the object. The ninth moves the value to the
    // heap, so a pointer taken from Value() must be fetched again after the size changes.
    o.SetDataSize(8);
    EXPECT_FALSE(o.State & KvCommObject::DataOnHeap);
    EXPECT_EQ(o.Value(), o.Data.data());
    o.SetDataSize(9);
    EXPECT_TRUE(o.State & KvCommObject::DataOnHeap);
    EXPECT_NE(o.Value(), o.Data.data());
    // The flag follows the present size, not the largest one so far.
    o.SetDataSize(2);
    EXPECT_FALSE(o.State & KvCommObject::DataOnHeap);
    o.FreeData();
    EXPECT_EQ(o.DataSize, 0);
}

TEST(KvCommObject, CopyIsNeitherActiveNorRegistered)
{
    KvCommCollection registry;
    KvCommObject a(true);
    // Twelve bytes force heap storage, so the copy has to come up with a heap value of its own
    // size too.
    a.SetDataSize(12);
    a.Address = 7;
    a.Area = 'R';
    a.SetActive(true);
    ASSERT_TRUE(a.SetRegistered(true));
    KvCommObject b(a);
    EXPECT_EQ(b.DataSize, 12);
    EXPECT_TRUE(b.State & KvCommObject::DataOnHeap);
    EXPECT_FALSE(b.IsActive());
    EXPECT_FALSE(b.IsRegistered());
    EXPECT_TRUE(b.IsContext());
    EXPECT_EQ(b.Address, 7);
    EXPECT_EQ(registry.GetObjects().size(), 1u);
}

TEST(KvCommObject, StateCharacters)
{
    KvCommCollection registry;
    // The steps climb the order of precedence: no size yet, no valid data, valid, outside the
    // context, inactive, address error. Flags set earlier stay set, so each new character shows
    // that its condition outranks those before it.
    KvCommObject o;
    o.SetActive(true);
    ASSERT_TRUE(o.SetRegistered(true));
    EXPECT_EQ(o.GetStateChar(), '?');
    o.SetDataSize(2);
    EXPECT_EQ(o.GetStateChar(), ':');
    o.State |= KvCommObject::Absolute;
    registry.StdValid = true;
    EXPECT_EQ(o.GetStateChar(), 0);
    o.State |= KvCommObject::OutsideContext;
    EXPECT_EQ(o.GetStateChar(), '+');
    o.SetActive(false);
    EXPECT_EQ(o.GetStateChar(), '-');
    o.State |= KvCommObject::AddressError;
    EXPECT_EQ(o.GetStateChar(), '!');
}

int g_deferredArg = 0;
void Deferred(std::uint32_t arg)
{
    g_deferredArg = int(arg);
}

TEST(KvCommObject, DeferredCallRunsOnceAndUnregisters)
{
    KvCommCollection registry;
    KvCommObject o;
    o.SetDataSize(1);
    ASSERT_TRUE(o.SetRegistered(true));
    o.DeferredArg = 77;
    o.DeferredCall = &Deferred;
    o.RunDeferredCall();
    EXPECT_EQ(g_deferredArg, 77);
    EXPECT_FALSE(o.IsRegistered());
    EXPECT_TRUE(registry.GetObjects().empty());
    // Cleared so that a second call, which would store 77 again, could not go unnoticed.
    g_deferredArg = 0;
    o.RunDeferredCall();
    EXPECT_EQ(g_deferredArg, 0);
}

TEST(KvCommObject, DestructionUnregisters)
{
    KvCommCollection registry;
    {
        // The inner scope ends the object's life while the collection still exists and can be
        // inspected.
        KvCommObject o;
        o.SetDataSize(1);
        ASSERT_TRUE(o.SetRegistered(true));
        EXPECT_EQ(registry.GetObjects().size(), 1u);
    }
    EXPECT_TRUE(registry.GetObjects().empty());
}

} // namespace
