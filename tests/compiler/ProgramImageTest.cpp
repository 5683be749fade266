/*
 * Checks the in-memory side of a compiled program: growth of code buffers and trace tables, the
 * length and table lookups of an image, the header and body CRCs, and the type reported for the
 * held program. Most image tests start from MakeImage, set a few header words and read them back
 * through the accessors. Header words are kept in host order in memory and swapped around the CRC
 * calls, while directory and process entries inside the image are stored high byte first.
 */
#include "kvutils/Crc16.h"
#include "compiler/KvCodeBuffer.h"
#include "compiler/KvMemoTabSpace.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/ProgSpaceStr.h"
#include "compiler/TraceClass.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// An image with its system block at 100 holding the type letter.
std::unique_ptr<ProgSpaceStr> MakeImage(char letter)
{
    // The tests count on the bytes they do not set being zero, for example when a second directory
    // entry must read as 0.
    auto s = std::make_unique<ProgSpaceStr>();
    SetHeaderWord(s->image, 3, 42);
    SetHeaderWord(s->image, 9, 100);
    s->image[102] = static_cast<std::uint8_t>(letter);
    return s;
}

} // namespace

TEST(KvCodeBuffer, GrowsByWholeStepsBeyondTheAppendedLength)
{
    KvCodeBuffer b(8, 4);
    std::uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_TRUE(b.Append(bytes, 10));
    // 10 / 4 is 2, so three steps of 4 are added to the initial 8. The room exceeds the data, and
    // the byte after it reads as zero.
    EXPECT_EQ(b.m_nSize, 20u); // 8 + 4 * (10 / 4 + 1)
    EXPECT_EQ(b.m_nCount, 10u);
    EXPECT_EQ(b.m_pData[9], 10);
    EXPECT_EQ(b.m_pData[10], 0);
    // The ten bytes came in one Append, so they count as one piece and go together.
    b.RemoveLastPiece();
    EXPECT_EQ(b.m_nCount, 0u);
}

TEST(KvCodeBuffer, FixedAndAttachedBuffersRefuseToGrow)
{
    // A step of 0 means no growth: four bytes fill the buffer exactly and the fifth is refused.
    KvCodeBuffer fixed(4, 0);
    std::uint8_t bytes[5] = {};
    EXPECT_TRUE(fixed.Append(bytes, 4));
    EXPECT_FALSE(fixed.Append(bytes, 1));

    std::uint8_t storage[4];
    // One entry and no growth step, so the first trace gets index 0 and the second the negative
    // error. It is declared before the buffer that uses it, and so outlives it.
    TraceClass shared(1, 0);
    KvCodeBuffer attached(storage, sizeof storage, &shared);
    EXPECT_FALSE(attached.IsOwned());
    EXPECT_FALSE(attached.Append(bytes, 5));
    EXPECT_EQ(attached.AddTrace(TraceInfo{}), 0);
    EXPECT_EQ(attached.AddTrace(TraceInfo{}), -2040); // a shared table that is full
}

TEST(KvCodeBuffer, OwnTraceTableDoublesWhenFull)
{
    KvCodeBuffer b(2048, 2048);
    const int first = b.m_pTrace->GetSize();
    for (int i = 0; i < 20000; ++i) {
        TraceInfo t{};
        t.line = i;
        ASSERT_EQ(b.AddTrace(t), i);
    }
    EXPECT_EQ(b.m_pTrace->GetCount(), 20000);
    // Doubling stops once 20000 entries fit, so the size stays below twice that number; a table
    // starting at 512 would end at 32768. The first size is added for a table that begins large.
    EXPECT_LT(b.m_pTrace->GetSize(), 2 * 20000 + first);
    EXPECT_EQ((*b.m_pTrace)[0].line, 0);
    EXPECT_EQ((*b.m_pTrace)[19999].line, 19999);
}

TEST(ProgSpaceStr, ImageLengthUnits)
{
    auto g = MakeImage('G');
    SetHeaderWord(g->image, 4, 0x100);
    SetHeaderWord(g->image, 19, 0x20);
    // 0x20 units of 16 bytes make 512. With a table space attached, the length comes from word 4
    // instead: 0x100 * 16 + 42 = 4138.
    EXPECT_EQ(g->GetImageLength(), 0x20u * 16); // without table space: word 19 in units
    g->AttachExtraData(g->tableBuffer);
    EXPECT_EQ(g->GetImageLength(), 0x1000u + 42);

    auto a = MakeImage('A');
    SetHeaderWord(a->image, 19, 500);
    EXPECT_EQ(a->GetImageLength(), 500u);
}

TEST(ProgSpaceStr, DirectoryAndProcessEntries)
{
    auto s = MakeImage('C');
    SetHeaderWord(s->image, 13, 200); // directory at 200, 4 bytes: two entries
    SetHeaderWord(s->image, 14, 4);
    s->image[200] = 0x01;
    s->image[201] = 0x2C; // entry 0: 300
    s->image[300] = 0xAB;
    s->image[301] = 0xCD;
    EXPECT_EQ(s->GetOffsetTableEntry(0), 300);
    EXPECT_EQ(s->GetOffsetTableEntry(1), 0);
    // Valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(s->GetOffsetTableEntry(2), 0); // n equal to word 14 / 2
    EXPECT_EQ(s->GetOffsetTableWord(0), 0xABCD);
    EXPECT_EQ(s->GetOffsetTableItem(0), s->image + 300);
    s->AttachExtraData(s->tableBuffer);
    // The same offset 300 now counts from the start of the table buffer, because attaching a table
    // space moves the base away from the image.
    EXPECT_EQ(s->GetOffsetTableItem(0), s->tableBuffer + 300);
    EXPECT_EQ(s->GetOffsetTableItem(1), nullptr); // entry 0 stays null with a table space

    SetHeaderWord(s->image, 5, 400);
    // Entries take two bytes here, so entry 64 lies at 400 + 128 = 528. On G they take four, which
    // puts entry 1 at 404.
    s->image[400 + 2 * 64] = 0x12;
    s->image[400 + 2 * 64 + 1] = 0x34;
    EXPECT_EQ(s->GetProcessEntry(64), 0x1234u);
    EXPECT_EQ(s->GetProcessEntry(65), 0u);

    auto g = MakeImage('G');
    SetHeaderWord(g->image, 5, 400);
    g->image[404] = 0x00;
    g->image[405] = 0x01;
    g->image[406] = 0x02;
    g->image[407] = 0x03;
    EXPECT_EQ(g->GetProcessEntry(1), 0x010203u); // 32-bit entries on G
}

TEST(ProgSpaceStr, ItemsPastTheTableSpaceGiveNothing)
{
    auto s = MakeImage('B');
    SetHeaderWord(s->image, 13, 200);
    SetHeaderWord(s->image, 14, 2);
    s->image[200] = 0xFF;
    s->image[201] = 0xFE; // the item's second byte would lie past the 0xFFFF-byte table space
    s->AttachExtraData(s->tableBuffer);
    // Offset 0xFFFE is the last byte of the table space, so a pointer to it is valid, but a
    // two-byte word there would need offset 0xFFFF and gives 0.
    EXPECT_NE(s->GetOffsetTableItem(0), nullptr);
    EXPECT_EQ(s->GetOffsetTableWord(0), 0);
}

TEST(ProgramHeader, HeaderCrcFollowsEveryWord)
{
    auto s = MakeImage('A');
    for (int w = 0; w < 20; ++w)
        SetHeaderWord(s->image, w, static_cast<std::uint16_t>(w * 257 + 1));
    SwapProgramHeaderWords(s->image);
    StoreProgramHeaderCrc(s->image);
    SwapProgramHeaderWords(s->image);
    EXPECT_TRUE(CheckProgramHeaderCrc(s->image));
    EXPECT_EQ(GetHeaderWord(s->image, 7), 7 * 257 + 1); // checking leaves the header as it was
    for (int w = 0; w < 20; ++w) {
        // Flips one bit and later flips it back, so each word is tested alone against an otherwise
        // correct header.
        SetHeaderWord(s->image, w, static_cast<std::uint16_t>(GetHeaderWord(s->image, w) ^ 0x0100));
        EXPECT_FALSE(CheckProgramHeaderCrc(s->image)) << "word " << w;
        SetHeaderWord(s->image, w, static_cast<std::uint16_t>(GetHeaderWord(s->image, w) ^ 0x0100));
    }
    EXPECT_TRUE(CheckProgramHeaderCrc(s->image));
}

TEST(ProgramHeader, BodyCrcInTheLastTwoBytes)
{
    auto s = MakeImage('A');
    // The body length includes its CRC: 98 data bytes from offset 42, then the CRC at 140 and 141,
    // high byte first.
    SetHeaderWord(s->image, 4, 100);
    for (int i = 0; i < 98; ++i)
        s->image[42 + i] = static_cast<std::uint8_t>(i * 7);
    SwapProgramHeaderWords(s->image);
    std::uint16_t crc = StoreProgramCrc(s->image);
    SwapProgramHeaderWords(s->image);
    EXPECT_EQ(crc, ComputeCrc16(s->image + 42, 98));
    EXPECT_EQ(s->image[42 + 98], crc >> 8);
    EXPECT_EQ(s->image[42 + 99], crc & 0xFF);
    EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
}

TEST(ProgSpaceClass, TypeOfTheHeldImage)
{
    ProgSpaceClass held;
    ProgSpaceStr* s = ProgSpaceClass::GetProgSpace();
    EXPECT_EQ(held.GetCpmType(0, false), -1); // no program
    // A letter passed in is translated directly and needs no held program; 0 asks for the type of
    // the held image.
    EXPECT_EQ(held.GetCpmType('C', false), 6);
    SetHeaderWord(s->image, 9, 100);
    s->image[102] = 'E';
    held.SetImage(200, nullptr);
    EXPECT_EQ(held.GetCpmType(0, false), 3);
    EXPECT_EQ(held.GetCpmType(0, true), -1); // header CRC not stored
    // The image is 200 bytes long, so a system block at 300 lies outside it and no type letter may
    // be read from there.
    SetHeaderWord(s->image, 9, 300);
    EXPECT_EQ(held.GetCpmType(0, false), -1); // word 9 beyond the image
    held.Clear();
    EXPECT_EQ(held.GetIdBlock(), nullptr);

    KvMemoTabSpace memo;
    memo.m_Data[0] = 5;
    // A length above the memo image is cut to kSize, and setting it to 0 also clears the old data.
    memo.SetLength(0x9000);
    EXPECT_EQ(memo.GetLength(), KvMemoTabSpace::kSize);
    memo.SetLength(0);
    EXPECT_EQ(memo.m_Data[0], 0);
}
