/*
 * Walks hand-written break buffers with the record iterator and checks the decoded values, the
 * step to the next record and the stop at damaged data. A buffer is a four-byte header whose last
 * two bytes give the length of the records, then the records, then an end marker of 255; a trace
 * buffer has six more bytes in front. The iterator points into the caller's bytes until CopyFrom
 * moves it to a block of its own. Attaching comes first, after which Next moves through the
 * records and Rewind returns to the start offset.
 */
#include "debugger/RlyBreakBuf.h"

#include "support/HexBytes.h"

#include <gtest/gtest.h>

namespace {

constexpr DWORD kCodeBase = 0x00012000;

// The returned iterator still points into buffer, which therefore has to live as long as the
// iterator is used. Attach answers the iterator's own address on success.
RlyBreakBuf Relay(const Bytes& buffer, DWORD codeBase = kCodeBase)
{
    RlyBreakBuf it;
    EXPECT_EQ(it.AttachRelayBuffer(buffer.data(), buffer.size(), 0x100, codeBase), &it);
    return it;
}

// Types read in full, each record followed by a code-position record so the walk's step shows.
struct RecordCase {
    const char* Name;
    const char* Record;
    ULONGLONG First;
    ULONGLONG Second;
    std::size_t FirstSize;
    std::size_t SecondSize;
};

// In the plain records bits 6 and 7 of the type choose the size of the first value and bits 4 and
// 5 that of the second: none, 1, 2 or 4 bytes. Bit 1 modifies the first and bit 0 the second: with
// no bytes the bit is the value, with 1 or 2 the value is zero and takes no bytes, with 4 it
// becomes 8. So 0xF1 is a dword followed by a qword. Code positions are relative to the base:
// 0x2010 less the low word 0x2000 gives 0x10.
const RecordCase kRecords[] = {
    {"bits in the type 0x00", "00", 0, 0, 0, 0},
    {"bits in the type 0x02", "02", 1, 0, 0, 0},
    {"bits in the type 0x03", "03", 1, 1, 0, 0},
    {"zero values 0x42/0x11", "53", 0, 0, 0, 0},
    {"zero values 0x82/0x21", "A3", 0, 0, 0, 0},
    {"byte and bit", "41 7F", 0x7F, 1 & 0x41, 1, 0},
    {"word and byte", "90 34 12 56", 0x1234, 0x56, 2, 1},
    {"dword and word", "E0 78 56 34 12 CD AB", 0x12345678, 0xABCD, 4, 2},
    {"qword and none", "C2 01 02 03 04 05 06 07 88", 0x8807060504030201ull, 0, 8, 0},
    {"dword then qword", "F1 44 33 22 11 08 07 06 05 04 03 02 81", 0x11223344, 0x8102030405060708ull, 4, 8},
    {"none then dword", "30 EF BE AD DE", 0, 0xDEADBEEF, 0, 4},
    {"code position", "08 10 20", 0x10, 0, 2, 0},
    {"code position bit 0x04", "0C 10 20", 0x10, 1, 2, 0},
    {"code position below the base", "08 F0 1F", ULONGLONG(-0x10LL), 0, 2, 0},
    {"code address", "6C 00 30 01 00", 0x1000, 1, 4, 0},
    {"code address below the base wraps in 32 bits", "68 00 10 01 00", 0xFFFFF000u, 0, 4, 0},
    {"call-stack block", "48 08 00 00 00 01 00 04 00 01 00", 8, 0, 8, 0},
    {"other block kind", "98 01 00 AA", 1, 0, 1, 0},
};

class RlyBreakBufRecords : public testing::TestWithParam<RecordCase> {};

TEST_P(RlyBreakBufRecords, DecodeAndStepToTheNextRecord)
{
    const RecordCase& c = GetParam();
    const Bytes record = Hex(c.Record);
    // The added record 08 00 20 holds the word 0x2000, equal to the low word of the code base, so
    // it decodes to 0. A wrong step from the record under test would land on other bytes.
    const Bytes buffer = BreakBuffer(0x09, Concat({record, Hex("08 00 20")}));
    RlyBreakBuf it = Relay(buffer);

    // Starting from 99 shows that GetCurValues writes both results, even where the expected value
    // is 0.
    ULONGLONG first = 99, second = 99;
    EXPECT_EQ(it.GetCurValues(first, second), record[0]);
    EXPECT_EQ(first, c.First);
    EXPECT_EQ(second, c.Second);
    EXPECT_EQ(it.GetCurFirstValue(), c.First);
    EXPECT_EQ(it.GetCurSecondValue(), c.Second);
    EXPECT_EQ(it.GetCurFirstValueSize(), c.FirstSize);
    EXPECT_EQ(it.GetCurSecondValueSize(), c.SecondSize);

    EXPECT_EQ(it.Next(true), 0x08);
    EXPECT_EQ(it.GetCurOffset(), record.size());
    EXPECT_EQ(it.GetCurFirstValue(), 0u);
    EXPECT_EQ(it.Next(true), RlyBreakBuf::rbbitEmpty);
    // The second step passes the three bytes of the added record and stops on the end marker.
    EXPECT_EQ(it.GetCurOffset(), record.size() + 3);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RlyBreakBufRecords, testing::ValuesIn(kRecords),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so everything else becomes an underscore. The case names
                             // must still differ after that, as duplicates are rejected.
                             std::string name;
                             for (char ch : std::string(info.param.Name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST(RlyBreakBuf, NewIteratorIsAtTheEnd)
{
    RlyBreakBuf it;
    EXPECT_EQ(it.getCurRecordType(), RlyBreakBuf::rbbitEmpty);
    EXPECT_EQ(it.GetBufferSize(), 0u);
    EXPECT_EQ(it.Next(true), RlyBreakBuf::rbbitEmpty);
    EXPECT_EQ(it.GetCurFirstValue(), 0u);
    EXPECT_EQ(it.GetCurFirstValueSize(), 0u);
    EXPECT_EQ(it.GetCurBlockData(), nullptr);
}

TEST(RlyBreakBuf, AttachingNoneDetaches)
{
    const Bytes buffer = BreakBuffer(0x09, Hex("41 01"));
    RlyBreakBuf it = Relay(buffer);
    EXPECT_EQ(it.AttachRelayBuffer(nullptr, 0, 1, 2), nullptr);
    EXPECT_EQ(it.GetBuffer(), nullptr);
    EXPECT_EQ(it.getCurRecordType(), RlyBreakBuf::rbbitEmpty);
    // Attaching null ignores the other arguments: the code base stays 0 although 2 was passed.
    EXPECT_EQ(it.GetCodeBase(), 0u);
    EXPECT_EQ(it.AttachTraceBuffer(nullptr, 0, 1, 2), nullptr);
}

TEST(RlyBreakBuf, LengthZeroIsAtTheEndAtOnce)
{
    const Bytes buffer = BreakBuffer(0x09, {});
    RlyBreakBuf it = Relay(buffer);
    EXPECT_EQ(it.getCurRecordType(), RlyBreakBuf::rbbitEmpty);
    // Four header bytes plus the marker; the size counts the marker even when there are no
    // records.
    EXPECT_EQ(it.GetBufferSize(), 5u);
    EXPECT_EQ(it.Next(false), RlyBreakBuf::rbbitEmpty);
}

TEST(RlyBreakBuf, RelayAttachKeepsAddressesAndHeader)
{
    const Bytes buffer = BreakBuffer(0x2B, Hex("41 01 08 00 20"), 0x77);
    RlyBreakBuf it;
    ASSERT_TRUE(it.AttachRelayBuffer(buffer.data(), buffer.size(), 0x12345, kCodeBase));
    EXPECT_EQ(it.GetTraceStart(), 0x12345u);
    EXPECT_EQ(it.GetCodeBase(), kCodeBase);
    EXPECT_EQ(it.GetSlotByte(), 0x2B);
    EXPECT_TRUE(it.HasValidBreak());
    EXPECT_FALSE(it.IsTrace());
    EXPECT_EQ(it.GetLength(), 5);
    EXPECT_EQ(it.GetBufferSize(), 10u);
    EXPECT_EQ(it.getCurRecordType(), 0x41);
}

TEST(RlyBreakBuf, TraceAttachTakesTheHeaderAndStartsSixBytesIn)
{
    const Bytes buffer = TraceBreakBuffer(0xBEEF, 0x01020304, 0x0A, Hex("41 05"));
    RlyBreakBuf it;
    ASSERT_TRUE(it.AttachTraceBuffer(buffer.data(), buffer.size(), 0, kCodeBase));
    EXPECT_TRUE(it.IsTrace());
    EXPECT_EQ(it.GetTraceHeaderWord(), 0xBEEF);
    EXPECT_EQ(it.GetTraceHeaderValue(), 0x01020304u);
    // The word and the dword in front are taken into the iterator, and the buffer pointer then
    // skips these six bytes.
    EXPECT_EQ(it.GetBuffer(), buffer.data() + 6);
    EXPECT_EQ(it.GetSlotByte(), 0x0A);
    // Six bytes of trace header, four of buffer header, two of records and one marker make 13.
    EXPECT_EQ(it.GetBufferSize(), 2u + 11u);
    EXPECT_EQ(it.GetCurFirstValue(), 5u);
}

TEST(RlyBreakBuf, ConsecutiveRelayBuffersAreReachedByTheirSize)
{
    const Bytes area = Concat({BreakBuffer(0x08, Hex("41 01")), BreakBuffer(0x09, Hex("41 02 41 03"))});
    RlyBreakBuf first, second;
    ASSERT_TRUE(first.AttachRelayBuffer(area.data(), area.size(), 0, 0));
    // The first buffer takes 4 + 2 + 1 = 7 bytes, so the second one begins at offset 7 of the
    // area.
    const std::size_t next = first.GetBufferSize();
    ASSERT_TRUE(second.AttachRelayBuffer(area.data() + next, area.size() - next, 0, 0));
    EXPECT_EQ(second.GetSlotByte(), 0x09);
    EXPECT_EQ(second.GetCurFirstValue(), 2u);
    EXPECT_EQ(second.Next(true), 0x41);
    EXPECT_EQ(second.GetCurFirstValue(), 3u);
}

// A negative step count marks a case whose very first record does not fit; such a walk takes no
// step at all.
struct OverrunCase {
    const char* Name;
    Bytes Buffer;
    int StepsBeforeOverrun; // Next calls that answer a record before the walk ends with 255
    bool Overrun = true;    // false: the walk ends at the held bytes without a bad record
};

// Buffers whose records run past their length, or whose length runs past the bytes held.
const OverrunCase kOverruns[] = {
    {"value crosses the length", Concat({Hex("09 00"), Le16(3), Hex("41 01 C0 01 FF FF FF")}), 1},
    {"block crosses the length", Concat({Hex("09 00"), Le16(6), Hex("41 01 48 08 00 00 FF")}), 1},
    {"block length field cut", Concat({Hex("09 00"), Le16(3), Hex("41 01 48 FF")}), 1},
    {"code address cut", Concat({Hex("09 00"), Le16(3), Hex("68 00 10 FF")}), -1},
    {"length beyond the bytes held", Concat({Hex("09 00"), Le16(200), Hex("41 01 C0 01 02")}), 1},
    {"marker missing after the last record", Concat({Hex("09 00"), Le16(2), Hex("41 01")}), 0, false},
    {"damaged end marker", Concat({Hex("09 00"), Le16(2), Hex("41 01 41")}), 1},
};

class RlyBreakBufOverruns : public testing::TestWithParam<OverrunCase> {};

TEST_P(RlyBreakBufOverruns, EndTheWalkWithoutReadingPastTheBuffer)
{
    const OverrunCase& c = GetParam();
    // An exactly sized heap copy lets the sanitizer catch any read past it.
    std::unique_ptr<BYTE[]> exact(new BYTE[c.Buffer.size()]);
    std::copy(c.Buffer.begin(), c.Buffer.end(), exact.get());
    RlyBreakBuf it;
    ASSERT_TRUE(it.AttachRelayBuffer(exact.get(), c.Buffer.size(), 0, 0));
    // The counter is static and shared by all iterators, so the test compares it with its earlier
    // value and not with zero.
    const unsigned strictBefore = RlyBreakBuf::GetStrictOverrunCount();
    int steps = 0;
    if (c.StepsBeforeOverrun < 0) {
        // The first record itself does not fit: its values read as 0 and the walk ends.
        EXPECT_EQ(it.GetCurFirstValue(), 0u);
    }
    while (it.getCurRecordType() != RlyBreakBuf::rbbitEmpty) {
        it.GetCurFirstValue();
        it.GetCurSecondValue();
        it.GetCurBlockData();
        // The step that ends the walk is not counted, only those that arrive at a record.
        if (it.Next(true) != RlyBreakBuf::rbbitEmpty)
            ++steps;
        // Stops the test if the walk fails to end, where the loop would otherwise run forever.
        ASSERT_LT(steps, 10);
    }
    EXPECT_EQ(steps, std::max(c.StepsBeforeOverrun, 0));
    // The type already reads as 255 here, but the offset still names the record that did not fit,
    // and another Next must not move it.
    const DWORD stop = it.GetCurOffset();
    EXPECT_EQ(it.Next(true), RlyBreakBuf::rbbitEmpty);
    EXPECT_EQ(it.GetCurOffset(), stop) << "an overrun leaves the current record where it is";
    EXPECT_LE(it.GetBufferSize(), c.Buffer.size());
    EXPECT_EQ(RlyBreakBuf::GetStrictOverrunCount() > strictBefore, c.Overrun);
}

INSTANTIATE_TEST_SUITE_P(Damaged, RlyBreakBufOverruns, testing::ValuesIn(kOverruns), [](const auto& info) {
    std::string name;
    for (char ch : std::string(info.param.Name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST(RlyBreakBuf, StrictWalkCountsTheOverrunLenientDoesNot)
{
    const Bytes buffer = Concat({Hex("09 00"), Le16(2), Hex("C0 01 FF")});
    RlyBreakBuf it = Relay(buffer);
    unsigned before = RlyBreakBuf::GetStrictOverrunCount();
    EXPECT_EQ(it.Next(false), RlyBreakBuf::rbbitEmpty);
    EXPECT_EQ(RlyBreakBuf::GetStrictOverrunCount(), before);
    // The overrun has ended the walk, so the iterator must go back to the start before the strict
    // step can meet the same record.
    it.Rewind();
    EXPECT_EQ(it.Next(true), RlyBreakBuf::rbbitEmpty);
    EXPECT_EQ(RlyBreakBuf::GetStrictOverrunCount(), before + 1);
}

TEST(RlyBreakBuf, ValuesAtTheEndMarkerAreZero)
{
    const Bytes buffer = BreakBuffer(0x09, Hex("41 07"));
    RlyBreakBuf it = Relay(buffer);
    it.Next(true);
    EXPECT_EQ(it.GetCurFirstValue(), 0u);
    EXPECT_EQ(it.GetCurFirstValueSize(), 0u);
    EXPECT_EQ(it.GetCurSecondValueSize(), 0u);
}

TEST(RlyBreakBuf, BlockDataOnlyWithinTheRecords)
{
    const Bytes whole = BreakBuffer(0x09, Hex("48 04 00 01 02 03 04"));
    RlyBreakBuf it = Relay(whole);
    ASSERT_NE(it.GetCurBlockData(), nullptr);
    // The block's data follow four header bytes, the type and the two-byte block length: 4 + 1 + 2
    // = 7.
    EXPECT_EQ(it.GetCurBlockData(), whole.data() + 7);

    const Bytes crossing = Concat({Hex("09 00"), Le16(5), Hex("48 04 00 01 02 FF")});
    RlyBreakBuf cut = Relay(crossing);
    // The length field itself lies within the records and is still readable as 4; only two of the
    // four data bytes do, so no pointer is given out.
    EXPECT_EQ(cut.GetCurFirstValue(), 4u);
    EXPECT_EQ(cut.GetCurBlockData(), nullptr);
    EXPECT_EQ(cut.Next(true), RlyBreakBuf::rbbitEmpty);

    RlyBreakBuf value = Relay(BreakBuffer(0x09, Hex("41 01")));
    EXPECT_EQ(value.GetCurBlockData(), nullptr);
}

TEST(RlyBreakBuf, StartOffsetAndRewind)
{
    const Bytes buffer = BreakBuffer(0x09, Hex("41 01 41 02 41 03"));
    RlyBreakBuf it = Relay(buffer);
    it.SetStartOffset(2);
    EXPECT_EQ(it.GetCurFirstValue(), 2u);
    it.Next(true);
    it.ArmMarker(5);
    // Rewind goes to the start offset, not to the first record, and also disarms the marker.
    it.Rewind();
    EXPECT_EQ(it.GetCurFirstValue(), 2u);
    EXPECT_FALSE(it.IsMarkerArmed());
    it.SetStartOffset(7); // beyond the records: ignored
    EXPECT_EQ(it.GetStartOffset(), 2u);
    EXPECT_EQ(it.GetCurFirstValue(), 2u);
}

TEST(RlyBreakBuf, MarkerDisarmsOnlyOnItsValue)
{
    RlyBreakBuf it;
    EXPECT_FALSE(it.PassMarker(0));
    it.ArmMarker(0x1234);
    // An armed marker answers true for other values; its own value disarms it and answers false,
    // as does any value while no marker is armed.
    EXPECT_TRUE(it.PassMarker(0x1233));
    EXPECT_TRUE(it.IsMarkerArmed());
    EXPECT_FALSE(it.PassMarker(0x1234));
    EXPECT_FALSE(it.IsMarkerArmed());
    EXPECT_FALSE(it.PassMarker(0x1234));
}

TEST(RlyBreakBuf, CopyFromTakesTheStateAndOwnsNothingOfTheSource)
{
    Bytes source = TraceBreakBuffer(0x0102, 0x0A0B0C0D, 0x0B, Hex("41 01 41 02"));
    RlyBreakBuf it;
    ASSERT_TRUE(it.AttachTraceBuffer(source.data(), source.size(), 0x300, kCodeBase));
    // The walk stands on the second record and a marker is armed, so the checks below can tell
    // which state is carried over: the position is, the marker is not.
    it.Next(true);
    it.ArmMarker(9);

    Bytes block(64, 0xEE);
    RlyBreakBuf copy;
    ASSERT_EQ(copy.CopyFrom(block.data(), block.size(), &it), &copy);
    // Four header bytes, four of records and the marker are copied; the six bytes of trace header
    // stay behind and live on only as values in the copy.
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 9), Bytes(source.begin() + 6, source.end()));
    std::fill(source.begin(), source.end(), 0); // the copy must not look at the source any more
    EXPECT_EQ(copy.GetBuffer(), block.data());
    EXPECT_TRUE(copy.IsTrace());
    EXPECT_EQ(copy.GetTraceHeaderWord(), 0x0102);
    EXPECT_EQ(copy.GetTraceHeaderValue(), 0x0A0B0C0Du);
    EXPECT_EQ(copy.GetTraceStart(), 0x300u);
    EXPECT_EQ(copy.GetCodeBase(), kCodeBase);
    // The size still counts the trace header, 6 + 4 + 4 + 1 = 15, although the block holds just
    // nine bytes of the buffer.
    EXPECT_EQ(copy.GetBufferSize(), 4u + 11u);
    EXPECT_FALSE(copy.IsMarkerArmed());
    EXPECT_EQ(copy.GetCurFirstValue(), 2u);
    copy.Rewind();
    EXPECT_EQ(copy.GetCurFirstValue(), 1u);
}

TEST(RlyBreakBuf, CopyFromRefusesAndLeavesTheTargetUntouched)
{
    const Bytes valid = BreakBuffer(0x09, Hex("41 01"));
    // Slot byte 01 does not count as a valid break, while 09 does, so this buffer is refused
    // although its records are sound.
    const Bytes noBreak = BreakBuffer(0x01, Hex("41 01"));
    RlyBreakBuf good = Relay(valid), bad = Relay(noBreak), detached;
    // Three bytes are fewer than the buffer header alone, so the good source cannot fit.
    Bytes block(16), tiny(3);

    RlyBreakBuf target = Relay(valid);
    const Bytes* before = &valid;
    EXPECT_EQ(target.CopyFrom(block.data(), block.size(), &bad), nullptr);
    EXPECT_EQ(target.CopyFrom(block.data(), block.size(), &detached), nullptr);
    EXPECT_EQ(target.CopyFrom(nullptr, 16, &good), nullptr);
    EXPECT_EQ(target.CopyFrom(tiny.data(), tiny.size(), &good), nullptr);
    EXPECT_EQ(target.GetBuffer(), before->data());
}

} // namespace
