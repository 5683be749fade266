/*
 * Checks the table that ties generated addresses to listing lines and source positions, and with
 * it the list of compiled files and the label table. Small builders make single records with just
 * the fields a test needs, and the tests read them back through the decoding, storing, search and
 * archive calls. Address searches move a cursor kept in the table, so what they return depends on
 * the order of the calls. Line searches take a file name and resolve it through the list of
 * compiled files, whose indices are the file numbers stored in the records.
 */
#include "support/CompilerTestHost.h"
#include "kvutils/KvArchive.h"
#include "compiler/KvCompiledFiles.h"
#include "compiler/LabelClass.h"
#include "compiler/TraceClass.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

// Packs form into the low four bits of the descriptor and cls into the bits above, so form must
// stay below 16. Operand(1, 6, ...) gives the descriptor 0x61.
TraceInfo Operand(int form, int cls, std::uint8_t b0, std::uint8_t b1, std::uint16_t word = 0)
{
    TraceInfo t;
    t.descriptor = static_cast<std::uint32_t>(form | (cls << 4));
    t.operand[0] = b0;
    t.operand[1] = b1;
    t.operandWord = word;
    return t;
}

// The defaults put the item in file 0 with no source position, the same -1 that Clear leaves.
TraceInfo At(std::uint32_t address, int line, int file = 0, int srcFile = -1, int srcLine = -1)
{
    TraceInfo t;
    t.address = address;
    t.line = line;
    t.file = file;
    t.sourceFile = srcFile;
    t.sourceLine = srcLine;
    return t;
}

} // namespace

TEST(TraceInfo, OperandDecoding)
{
    // The type passed to the getters picks the layout. 0xC1 is binary 1100 0001: for type 2 the
    // top two bits give bit 3 and the rest gives address 0x0105, while type 6 keeps all of 0xC105.
    // In the class 6 rows 0xE0 >> 5 and 0x380 >> 7 both give 7.
    struct Case {
        int type, form, cls;
        std::uint8_t b0, b1;
        std::uint16_t word;
        std::uint32_t address;
        int bit;
    } cases[] = {
        {2, 1, 2, 0xC1, 0x05, 0, 0x0105, 3},     // bit number in the top two address bits
        {6, 1, 2, 0xC1, 0x05, 0x0C, 0xC105, 3},  // large types: address whole, bit in the word
        {0, 1, 6, 0x01, 0x2C, 0x00E0, 300, 7},   // bits 5-7 of the word
        {6, 1, 6, 0x59, 0xD8, 0x0380, 23000, 7}, // bits 7-9 of the word
        {0, 0, 2, 0xC1, 0x05, 0, 0, 3},          // no operand: no address, the bit as stored
    };
    for (const Case& c : cases) {
        TraceInfo t = Operand(c.form, c.cls, c.b0, c.b1, c.word);
        EXPECT_EQ(t.GetOperandWordAddress(c.type), c.address) << c.type << "/" << c.cls;
        EXPECT_EQ(t.GetOperandBitNumber(c.type), c.bit) << c.type << "/" << c.cls;
    }
    // Here four operand bytes make one value, highest byte first.
    TraceInfo imm = Operand(1, 1, 0x12, 0x34);
    imm.operand[2] = 0x56;
    imm.operand[3] = 0x78;
    EXPECT_EQ(imm.GetOperandAddress(0), 0x12345678u);
}

TEST(TraceInfo, AreaSplit)
{
    // The offset is the address less the start of its area: 300 - 256 = 44 in S, 700 - 640 = 60 in
    // R, 23000 - 22528 = 472 in D. The starts depend on the type, as R begins at 24576 for type 7.
    // Form 6 is not split: the area is 0 and the offset is the whole address.
    struct Case {
        int type, form;
        std::uint16_t address;
        char area;
        std::uint32_t offset;
    } cases[] = {
        {0, 1, 300, 'S', 44}, {6, 1, 23000, 'D', 472}, {0, 1, 5, 'X', 5},      {0, 1, 130, 'Y', 2},
        {0, 1, 700, 'R', 60}, {7, 1, 24576, 'R', 0},   {6, 6, 23000, 0, 23000},
    };
    for (const Case& c : cases) {
        TraceInfo t = Operand(c.form, 6, static_cast<std::uint8_t>(c.address >> 8), static_cast<std::uint8_t>(c.address));
        // No row expects 99 or '?', so an output left unwritten fails below.
        std::uint32_t offset = 99;
        char area = '?';
        ASSERT_TRUE(t.SplitOperandAddress(offset, area, c.type));
        EXPECT_EQ(area, c.area) << c.address;
        EXPECT_EQ(offset, c.offset) << c.address;
    }
    std::uint32_t offset;
    char area;
    // Without an operand there is nothing to split; the outputs are not looked at after a false
    // result.
    EXPECT_FALSE(Operand(0, 6, 1, 2).SplitOperandAddress(offset, area, 0));
}

TEST(TraceInfo, StoredRecordIs56BytesLittleEndian)
{
    TraceInfo t = At(0x01020304, 17, 2, 5, 9);
    t.macroFlags = TraceInfo::kFromMacro;
    t.macroDepth = 3;
    t.operand[0] = 0xAA;
    t.pouScope = 0xFFFF;
    unsigned char rec[56];
    t.StoreRecord(rec);
    EXPECT_EQ(rec[0], 17);
    EXPECT_EQ(rec[4], 2);
    EXPECT_EQ(rec[9], 0x02);
    EXPECT_EQ(rec[12], 3);
    // The lowest byte of 0x01020304 comes first, so rec[16] is 0x04 and rec[19] is 0x01.
    EXPECT_EQ(rec[16], 0x04);
    EXPECT_EQ(rec[19], 0x01);
    EXPECT_EQ(rec[32], 0xAA);
    EXPECT_EQ(rec[40], 5);
    EXPECT_EQ(rec[44], 9);
    EXPECT_EQ(rec[48], 0xFF);
    TraceInfo back;
    back.LoadRecord(rec);
    EXPECT_EQ(back.address, t.address);
    EXPECT_EQ(back.sourceLine, 9);
    // A load that took the field as signed 16 bits would give -1 here.
    EXPECT_EQ(back.pouScope, 0xFFFF);

    TraceInfo cleared = t;
    cleared.Clear();
    // Zero would not do for "no source", because 0 is a valid file index.
    EXPECT_EQ(cleared.sourceFile, -1);
    EXPECT_EQ(cleared.sourceLine, -1);
    EXPECT_EQ(cleared.address, 0u);
}

TEST(TraceClass, FindByAddressTriesTheNextItemFirst)
{
    TraceClass trace(16, 16);
    // The two items at address 12 tell the step to the next item from a scan that starts at the
    // beginning.
    for (std::uint32_t a : {10u, 12u, 12u, 20u})
        trace.Add(At(a, static_cast<int>(a)));
    EXPECT_EQ(trace.FindByAddress(-1), nullptr);
    EXPECT_EQ(trace.GetCursor(), 0);
    TraceInfo* first12 = trace.FindByAddress(12);
    EXPECT_EQ(first12, trace.At(1));
    EXPECT_EQ(trace.FindByAddress(12), trace.At(2)); // the item after the cursor
    EXPECT_EQ(trace.FindByAddress(12), trace.At(1)); // rescanned: the first of equal addresses
    // The cursor stands on item 1 here. The failed search steps it to item 2 and does not put it
    // back, which is why Next below gives item 3.
    EXPECT_EQ(trace.FindByAddress(11), nullptr);
    EXPECT_EQ(trace.GetCursor(), 2); // where the first step left it
    EXPECT_EQ(trace.Next(), trace.At(3));
    EXPECT_EQ(trace.Next(), nullptr);
}

TEST(TraceClass, LinesAndSourcePositions)
{
    KvCompiledFiles files;
    // The files get the indices 0 and 1, which the records below use as file and source file
    // numbers.
    files.AddIfMissing("/p/MAIN.KAS");
    files.AddIfMissing("/p/Lib.kas");
    TraceClass trace(16, 16);
    trace.Add(At(0, 3, 0, 1, 7));
    trace.Add(At(2, 5, 1));
    trace.Add(At(4, 8, 0, 1, 1));
    trace.Add(At(6, 12, 0));
    // Names are compared without regard to case.
    EXPECT_EQ(trace.FindByLine("/P/main.kas", 8, false, &files), trace.At(2));
    // With true the line is looked up among the source positions instead of the listing lines.
    EXPECT_EQ(trace.FindByLine("/p/MAIN.KAS", 7, true, &files), nullptr); // source file 1 is Lib
    EXPECT_EQ(trace.FindByLine("/p/lib.KAS", 7, true, &files), trace.At(0));
    EXPECT_EQ(trace.FindByLine("/p/none.kas", 3, false, &files), nullptr);
    EXPECT_EQ(trace.GetLineAddress("/p/main.kas", 12, &files), 6);
    EXPECT_EQ(trace.GetLineAddress("/p/main.kas", 4, &files), -1);

    // Starts at a real item, so the null seen after the first search must have been written by it.
    TraceInfo* next = trace.At(0);
    EXPECT_EQ(trace.FindNextLine(trace.At(0), 12, &next, false), trace.At(3)); // only in the last item
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(trace.FindNextLine(trace.At(0), 6, &next, false), nullptr);
    EXPECT_EQ(next, trace.At(2)); // the next line that has code
    EXPECT_EQ(trace.FindNextLine(trace.At(1), 5, &next, true), nullptr); // no source file
    EXPECT_EQ(trace.FindNextLine(nullptr, 5, &next, false), nullptr);

    int sf = 0, sl = 0;
    EXPECT_TRUE(trace.GetSourcePosition(3, 0, sf, sl, &files));
    EXPECT_EQ(sf, 1);
    EXPECT_EQ(sl, 7);
    EXPECT_FALSE(trace.GetSourcePosition(8, 0, sf, sl, &files)); // source line 1
    EXPECT_FALSE(trace.GetSourcePosition(0, 0, sf, sl, &files));
    // The outputs are overwritten even when the call fails, so a caller cannot keep earlier values
    // in them.
    EXPECT_FALSE(trace.GetSourcePosition(3, 2, sf, sl, &files));
    EXPECT_EQ(sf, 2); // the count of compiled files
    EXPECT_EQ(sl, 0);
}

TEST(TraceClass, ArchiveRoundTrip)
{
    // mkstemp writes the final name over the X's, so this has to be a writable array.
    char path[] = "/tmp/korvel-trace-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    TraceClass trace(4, 4);
    trace.Add(At(100, 1, 0, 2, 3));
    trace.Add(At(104, 2));
    {
        // The block ends the archive's life before the same file is opened for loading.
        KvArchive ar(path, KvArchive::store);
        EXPECT_EQ(trace.Serialize(ar), 0);
    }
    TraceClass loaded(1, 1);
    // Loading must replace this item, otherwise the count below would be 3.
    loaded.Add(At(1, 1));
    {
        KvArchive ar(path, KvArchive::load);
        EXPECT_EQ(loaded.Serialize(ar), 0);
    }
    std::remove(path);
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_EQ(loaded.At(0)->sourceLine, 3);
    EXPECT_EQ(loaded.At(1)->address, 104u);
    EXPECT_EQ(loaded.GetCursor(), 0);
}

TEST(KvCompiledFiles, RegisteredNamesAndArchive)
{
    KvCompiledFiles files;
    EXPECT_EQ(files.AddIfMissing("A.KAS"), 0);
    EXPECT_EQ(files.AddIfMissing("b.kas"), 1);
    EXPECT_EQ(files.AddIfMissing("a.kas"), 0);
    // With true the names keep their indices but are not found until they are added again; with
    // false they are dropped.
    files.Clear(true);
    EXPECT_EQ(files.IndexOf("A.KAS"), -1); // kept, but not registered in this pass
    EXPECT_EQ(files.GetCount(), 2);
    files.Clear(false);
    EXPECT_EQ(files.GetCount(), 0);
}

TEST(LabelClass, NumbersAndReservations)
{
    LabelClass labels;
    // The result is the number at which automatic numbering goes on.
    EXPECT_EQ(labels.ReserveBelow(10), 10);
    EXPECT_EQ(labels.Add(1, 0, 0, 0, LabelClass::stateReferenced), 10);
    EXPECT_EQ(labels.Add(2, 0, 0, 0, LabelClass::stateReferenced), 11);
    EXPECT_EQ(labels.ReserveBelow(5), -1); // below the automatic numbers
    // An explicit last argument asks for that very number; without it the next free automatic
    // number is taken.
    EXPECT_EQ(labels.Add(3, 0, 0, 0, LabelClass::stateDeclared, 12), 12);
    EXPECT_EQ(labels.Add(3, 0, 0, 0, LabelClass::stateDeclared, 12), -1); // taken
    EXPECT_EQ(labels.Add(4, 0, 0, 0, LabelClass::stateReferenced), 13); // skips the taken 12
    EXPECT_EQ(labels.Add(5, 0, 0, 0, LabelClass::stateDeclared, 500), 500);
    EXPECT_EQ(labels.GetMaxNumber(), 500);
    EXPECT_TRUE(labels.Place(12, 7, 1, 2, 40));
    EXPECT_FALSE(labels.Place(12, 7, 1, 2, 40)); // already placed
    EXPECT_FALSE(labels.Place(99, 7, 1, 2, 40)); // no record
    EXPECT_EQ(labels.Find(12)->offset, 40);
    for (int i = 0; i < 60; ++i)
        ASSERT_GE(labels.Add(i, 0, 0, 0, LabelClass::stateReferenced), 0);
    // Five labels before the loop and 60 in it make 65, which takes two steps of 50.
    EXPECT_EQ(labels.GetCapacity(), 100); // grown by 50 records at a time
    LabelClass empty;
    EXPECT_EQ(empty.GetMaxNumber(), -1);
}
