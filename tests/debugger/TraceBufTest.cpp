/*
 * Builds trace records byte by byte and checks the entries loaded from them. Each word of a record
 * becomes one entry, either a code address or an operand that takes the latest code address before
 * it; the 14-byte mask tells which is which. Operand offsets are relative to the base given to
 * Load or to the constructor. Loading replaces the earlier entries.
 */
#include "debugger/TraceBuf.h"

#include "support/HexBytes.h"

#include <gtest/gtest.h>

namespace {

// A trace record: flags, length (header included), 14-byte kind mask, the words.
Bytes TraceRecord(BYTE flags, const std::vector<WORD>& words, const std::vector<int>& operandWords,
                  int lengthOverride = -1)
{
    Bytes mask(14, 0);
    for (int k : operandWords)
        mask[k / 8] |= BYTE(1 << (k % 8));
    Bytes body;
    for (WORD w : words)
        body = Concat({body, Le16(w)});
    // The length is stored in one byte, so a record above 255 bytes needs the override.
    const int length = lengthOverride >= 0 ? lengthOverride : int(16 + body.size());
    return Concat({{flags, BYTE(length)}, mask, body});
}

struct Expect {
    WORD CodeAddress;
    int OperandOffset;
    bool Valid;
};

void ExpectEntries(const TraceBuf& trace, const std::vector<Expect>& expected)
{
    // A wrong count ends the helper here, before the loop can index past the entries.
    ASSERT_EQ(trace.GetCount(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(trace[DWORD(i)].CodeAddress, expected[i].CodeAddress);
        EXPECT_EQ(trace[DWORD(i)].OperandOffset, expected[i].OperandOffset);
        EXPECT_EQ(trace[DWORD(i)].OperandValid != 0, expected[i].Valid);
    }
}

TEST(TraceBuf, WithoutTraceDataItIsEmptyAndNotValid)
{
    const Bytes record = TraceRecord(0x07, {0x10, 0x11}, {});
    TraceBuf trace(record.data(), record.size(), 0x100, 0x80);
    EXPECT_EQ(trace.GetCount(), 0u);
    EXPECT_FALSE(trace.IsValid());
    // The low byte is the flags 0x07 and the high byte the length, 16 + 2 * 2 = 0x14. Flag 0x08,
    // set in the records that load, is missing.
    EXPECT_EQ(trace.GetHeader(), 0x1407);
}

TEST(TraceBuf, LengthEighteenGivesOneEntryFromWordZero)
{
    const Bytes record = TraceRecord(0x0B, {0x1234}, {});
    TraceBuf trace(record.data(), record.size(), 0x0150, 0x0100);
    EXPECT_TRUE(trace.IsValid());
    EXPECT_EQ(trace.GetAccuBank(), 3);
    // The first entry takes its operand from the load arguments: 0x150 - 0x100 = 0x50.
    ExpectEntries(trace, {{0x1234, 0x50, true}});
}

TEST(TraceBuf, OperandWordsTakeTheAddressBeforeThem)
{
    // Words: addr 0x10, addr 0x12, operand 0x0105, operand 0x0090, addr 0x18, operand 0x0200.
    const Bytes record = TraceRecord(0x08, {0x10, 0x12, 0x0105, 0x0090, 0x18, 0x0200}, {2, 3, 5});
    TraceBuf trace;
    ASSERT_TRUE(trace.Load(record.data(), record.size(), 0x0101, 0x0100));
    // Operand 0x0090 lies below the base 0x0100, giving the negative offset -0x70. An address
    // entry after the first has no operand of its own and is not valid in that sense.
    ExpectEntries(trace, {{0x10, 1, true},
                          {0x12, 0, false},
                          {0x12, 5, true},
                          {0x12, -0x70, true},
                          {0x18, 0, false},
                          {0x18, 0x100, true}});
}

TEST(TraceBuf, DamagedLengthsAreRefusedOrCut)
{
    struct Case {
        const char* Name;
        Bytes Record;
        bool Result;
        DWORD Count;
    };
    // The claimed 255 bytes leave room for (255 - 16) / 2 = 119 words, but 14 mask bytes describe
    // only 112, where the count is cut.
    std::vector<WORD> many(120, 0x0001);
    const Case cases[] = {
        {"length below the header", TraceRecord(0x08, {}, {}, 10), false, 0},
        {"record shorter than its header", Hex("08 20 00 00"), false, 0},
        {"length beyond the record", TraceRecord(0x08, {0x10, 0x11}, {}, 0x40), true, 2},
        {"more words than the kind mask has bits", TraceRecord(0x08, many, {}, 255), true, 112},
        {"no words", TraceRecord(0x08, {}, {}), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TraceBuf trace;
        EXPECT_EQ(trace.Load(c.Record.data(), c.Record.size(), 0, 0), c.Result);
        EXPECT_EQ(trace.GetCount(), c.Count);
        EXPECT_LE(trace.GetCount(), trace.GetCapacity());
    }
    TraceBuf none;
    EXPECT_FALSE(none.Load(nullptr, 0, 0, 0));
}

TEST(TraceBuf, CapacityFollowsTheRecordAndDefaultsTo113)
{
    TraceBuf trace(4);
    EXPECT_EQ(trace.GetCapacity(), 4u);
    EXPECT_EQ(trace.GetCount(), 0u);
    TraceBuf empty;
    EXPECT_EQ(empty.GetCapacity(), 0u);

    const Bytes small = TraceRecord(0x08, {1, 2}, {});
    ASSERT_TRUE(trace.Load(small.data(), small.size(), 0, 0));
    // Loading sizes the storage to the record, so a smaller record also lowers the capacity, here
    // from 4 to 2.
    EXPECT_EQ(trace.GetCapacity(), 2u);
    const Bytes larger = TraceRecord(0x08, std::vector<WORD>(40, 7), {});
    ASSERT_TRUE(trace.Load(larger.data(), larger.size(), 0, 0));
    EXPECT_EQ(trace.GetCapacity(), 40u);
    EXPECT_EQ(trace.GetCount(), 40u);

    ASSERT_TRUE(trace.EnsureCapacity(0));
    EXPECT_EQ(trace.GetCapacity(), TraceBuf::DEFAULT_CAPACITY);
    EXPECT_EQ(trace.GetCount(), 0u) << "the old entries are not kept";
}

} // namespace
