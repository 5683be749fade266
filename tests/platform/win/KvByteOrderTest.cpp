/*
 * Checks loading, storing and appending integers in both byte orders against one eight-byte table,
 * whose digits can be read straight off in the expected values. Fixed widths are compared with
 * literals; the calls that take a width run from 0 to 8 bytes, with guard bytes to catch writes
 * beyond it.
 */
#include "platform/win/KvByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint8_t kBytes[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// Evaluated while compiling, so these loads must stay usable in constant expressions. Bytes 6 and
// 7 are CD EF, which read lowest byte first give 0xEFCD.
static_assert(KvLoadBE32(kBytes) == 0x01234567u && KvLoadLE16(kBytes + 6) == 0xEFCD);

TEST(KvByteOrder, FixedWidthLoads)
{
    EXPECT_EQ(KvLoadLE16(kBytes), 0x2301u);
    EXPECT_EQ(KvLoadLE32(kBytes), 0x67452301u);
    EXPECT_EQ(KvLoadLE64(kBytes), 0xEFCDAB8967452301ull);
    EXPECT_EQ(KvLoadBE16(kBytes), 0x0123u);
    EXPECT_EQ(KvLoadBE32(kBytes), 0x01234567u);
    EXPECT_EQ(KvLoadBE64(kBytes), 0x0123456789ABCDEFull);
}

TEST(KvByteOrder, FixedWidthStoresAreTheLoadsReversed)
{
    auto bytes = [](const std::uint8_t* p, int n) { return std::vector<std::uint8_t>(p, p + n); };
    std::uint8_t le[8] = {}, be[8] = {};
    // Each order gets the value that its load gives for the same bytes, so both arrays must end up
    // equal to the start of kBytes.
    KvStoreLE16(le, 0x2301);
    KvStoreBE16(be, 0x0123);
    EXPECT_EQ(bytes(le, 2), bytes(kBytes, 2));
    EXPECT_EQ(bytes(be, 2), bytes(kBytes, 2));
    KvStoreLE32(le, 0x67452301u);
    KvStoreBE32(be, 0x01234567u);
    EXPECT_EQ(bytes(le, 4), bytes(kBytes, 4));
    EXPECT_EQ(bytes(be, 4), bytes(kBytes, 4));
    KvStoreLE64(le, 0xEFCDAB8967452301ull);
    KvStoreBE64(be, 0x0123456789ABCDEFull);
    EXPECT_EQ(bytes(le, 8), bytes(kBytes, 8));
    EXPECT_EQ(bytes(be, 8), bytes(kBytes, 8));
}

TEST(KvByteOrder, AnyWidth)
{
    struct Case {
        int bytes;
        std::uint64_t le, be;
    } cases[] = {
        {0, 0, 0},
        {1, 0x01, 0x01},
        {2, 0x2301, 0x0123},
        {3, 0x452301, 0x012345},
        {4, 0x67452301, 0x01234567},
        {6, 0xAB8967452301ull, 0x0123456789ABull},
        {8, 0xEFCDAB8967452301ull, 0x0123456789ABCDEFull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KvLoadLE(kBytes, c.bytes), c.le) << c.bytes;
        EXPECT_EQ(KvLoadBE(kBytes, c.bytes), c.be) << c.bytes;
        const std::vector<std::uint8_t> expected(kBytes, kBytes + c.bytes);
        // The bytes beyond the width stay as they were; bits above it are dropped.
        std::uint8_t le[9], be[9];
        // The arrays have nine bytes, so there is a guard byte to check even at width 8.
        std::fill(le, le + 9, 0x55);
        std::fill(be, be + 9, 0x55);
        // Sets eight bits just above the width to show that they are dropped: for 3 bytes,
        // 0x452301 becomes 0xFF452301. At width 8 nothing lies above, and a shift by 64 would be
        // undefined.
        KvStoreLE(le, c.bytes, c.le | (c.bytes < 8 ? 0xFFull << (8 * c.bytes) : 0));
        KvStoreBE(be, c.bytes, c.be | (c.bytes < 8 ? 0xFFull << (8 * c.bytes) : 0));
        EXPECT_EQ(std::vector<std::uint8_t>(le, le + c.bytes), expected) << c.bytes;
        EXPECT_EQ(std::vector<std::uint8_t>(be, be + c.bytes), expected) << c.bytes;
        EXPECT_EQ(le[c.bytes], 0x55) << c.bytes;
        EXPECT_EQ(be[c.bytes], 0x55) << c.bytes;
        // The byte already there must survive both appends. Each order writes the same bytes from
        // its own value, so the expected bytes follow twice.
        std::vector<std::uint8_t> appended = {0x77};
        KvAppendLE(appended, c.bytes, c.le);
        KvAppendBE(appended, c.bytes, c.be);
        std::vector<std::uint8_t> want = {0x77};
        want.insert(want.end(), expected.begin(), expected.end());
        want.insert(want.end(), expected.begin(), expected.end());
        EXPECT_EQ(appended, want) << c.bytes;
    }
}

} // namespace
