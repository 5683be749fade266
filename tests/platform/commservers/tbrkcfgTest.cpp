/*
 * Checks the byte image of a tbrkcfg record: where each field sits, how byte order changes it,
 * whether Load gives the record back, and where the written bytes end. Every test stores the same
 * sample record. The layout test compares slices of a little-endian and a big-endian image with
 * hex strings written out by hand. The round trip compares whole records, so it would miss a
 * mistake that Store and Load share; the table of offsets catches that kind.
 */
#include "platform/commservers/tbrkcfg.h"

#include "support/HexBytes.h"

#include <gtest/gtest.h>

namespace {

tbrkcfg SampleRecord()
{
    tbrkcfg r;
    r.Flags = 0x0A23;
    r.Action = 0x0003;
    r.CodeAddress = 0x11223344;
    r.TraceAddress = 0x55667788;
    r.BufferLength = 0x1234;
    r.RecordCount = 2000;
    r.Ranges[0] = {0x0101, 0x0202};
    r.Ranges[1] = {0x0303, 0x0404};
    r.Ranges[2] = {0x0505, 0x0606};
    r.PassCount = 0x0707;
    r.VarType = 0x1E;
    r.VarArea = 0x05;
    r.VarAddress = 0xA1A2A3A4;
    r.Values[0] = {0x0B, 0x0C, 0xB1B2B3B4, 0xC1C2C3C4};
    r.Values[1] = {0x0D, 0x0E, 0xD1D2D3D4, 0xE1E2E3E4};
    r.Operator = 0x02;
    r.Join = 0x83;
    r.ContextDepth = 24;
    r.Reserved = 0;
    // Each entry carries its own index, so entry 23 is 0xF0000017 and lands at 60 + 23 * 4 = 152,
    // the last row of the table.
    for (int i = 0; i < tbrkcfg::CONTEXT_MAX; ++i)
        r.Context[i] = 0xF0000000u + i;
    return r;
}

struct FieldCase {
    std::size_t Offset;
    const char* Little; // bytes expected at Offset in memory order
    const char* Big;
};

// Offsets 30 and 31 hold the condition variable's type code, then its area code.
const FieldCase kFields[] = {
    {0, "23 0A", "0A 23"},
    {2, "03 00", "00 03"},
    {4, "44 33 22 11", "11 22 33 44"},
    {8, "88 77 66 55", "55 66 77 88"},
    {12, "34 12", "12 34"},
    {14, "D0 07", "07 D0"},
    {16, "01 01 02 02 03 03 04 04 05 05 06 06", "01 01 02 02 03 03 04 04 05 05 06 06"},
    {28, "07 07", "07 07"},
    {30, "1E 05", "1E 05"},
    {32, "A4 A3 A2 A1", "A1 A2 A3 A4"},
    {36, "0B 0C B4 B3 B2 B1 C4 C3 C2 C1", "0B 0C B1 B2 B3 B4 C1 C2 C3 C4"},
    {46, "0D 0E D4 D3 D2 D1 E4 E3 E2 E1", "0D 0E D1 D2 D3 D4 E1 E2 E3 E4"},
    {56, "02 83 18 00", "02 83 18 00"},
    {60, "00 00 00 F0 01 00 00 F0", "F0 00 00 00 F0 00 00 01"},
    {152, "17 00 00 F0", "F0 00 00 17"},
};

TEST(tbrkcfg, FieldsSitAtTheirOffsetsInBothByteOrders)
{
    const tbrkcfg r = SampleRecord();
    // The 0xEE fill keeps a byte that Store skips from passing as a written zero, such as Reserved
    // at offset 59.
    Bytes little(tbrkcfg::SIZE, 0xEE), big(tbrkcfg::SIZE, 0xEE);
    r.Store(little.data());
    r.Store(big.data(), tbrkcfg::ByteOrder::Big);
    for (const FieldCase& c : kFields) {
        SCOPED_TRACE(c.Offset);
        Bytes expectLittle = Hex(c.Little), expectBig = Hex(c.Big);
        EXPECT_EQ(Bytes(little.begin() + c.Offset, little.begin() + c.Offset + expectLittle.size()), expectLittle);
        EXPECT_EQ(Bytes(big.begin() + c.Offset, big.begin() + c.Offset + expectBig.size()), expectBig);
    }
}

TEST(tbrkcfg, LoadReadsWhatStoreWrote)
{
    const tbrkcfg r = SampleRecord();
    for (auto order : {tbrkcfg::ByteOrder::Little, tbrkcfg::ByteOrder::Big}) {
        Bytes bytes(tbrkcfg::SIZE);
        r.Store(bytes.data(), order);
        EXPECT_EQ(tbrkcfg::Load(bytes.data(), order), r);
    }
}

TEST(tbrkcfg, StoreWritesExactly156Bytes)
{
    // Four guard bytes follow the record; a Store that ran past SIZE would overwrite their 0xEE.
    Bytes bytes(tbrkcfg::SIZE + 4, 0xEE);
    SampleRecord().Store(bytes.data());
    EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), Hex("EE EE EE EE"));
}

} // namespace
