// The memory windows' rules without pixels: areas and widths, layout and addressing, cell texts, the
// completion of a typed value, the go-to results and the desktop section.
#include "dataviews/KvMemoryViewRules.h"

#include "kvutils/KvExpression.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <unistd.h>

namespace {

// The same area differs in size by controller type: R has 4096 bytes on type 0, 512 on type 1 and
// 40956 on type 6. Area 'T' reports 0 bytes.
TEST(MemoryAreas, SizesByControllerTypeAndItemCounts) {
    struct Case {
        std::uint8_t area;
        int cpu;
        int bytes;
    } cases[] = {{'R', 0, 4096}, {'R', 1, 512}, {'R', 4, 8192}, {'R', 6, 40956}, {'R', 3, 256}, {'X', 1, 128},
                 {'X', 7, 8192}, {'Y', 2, 16}, {'S', 6, 6144},  {'S', 4, 64},     {'D', 7, 2048}, {'D', 0, 256},
                 {0x80, 4, 8192}, {'T', 4, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(MemoryAreaSize(c.area, c.cpu, -1), c.bytes) << char(c.area) << " " << c.cpu;
    // 40956 bytes of R as longs: integer division.
    const KvMemoryLayout l = LayoutMemoryGrid(MemoryAreaSize('R', 6, 0), 4, 10, 0, true, 4, 0, 8);
    // 40956 / 4 = 10239 items. Columns includes the address column, so four values stand in a row,
    // and 10239 / 4 rounds up to 2560 rows with the last one partly filled.
    EXPECT_EQ(l.ItemCount, 10239);
    EXPECT_EQ(l.Columns, 5);
    EXPECT_EQ(l.Rows, 2560);
}

TEST(MemoryAreas, WidthsFormatsAndModifiers) {
    // Eight binary digits and one separator make 9; sixteen digits and three separators make 19.
    EXPECT_EQ(MemoryValueWidth(1), 9);
    EXPECT_EQ(MemoryValueWidth(5), 19);
    EXPECT_EQ(MemoryValueWidth(14), 79); // 64 digits and 15 separators
    EXPECT_EQ(MemoryValueWidth(18), 23);
    // SetFormat's rule: a radix or a stored display type of it; float, double and wider characters keep.
    EXPECT_EQ(MemoryFormatDisplayType('W', 6, 3), 7);
    EXPECT_EQ(MemoryFormatDisplayType('L', 10, 1), 9);
    EXPECT_EQ(MemoryFormatDisplayType('Q', 15, 8), 17);
    EXPECT_EQ(MemoryFormatDisplayType('B', 2, 0), 0);
    EXPECT_EQ(MemoryFormatDisplayType('W', 6, 0), 6);
    EXPECT_EQ(MemoryFormatDisplayType('F', 13, 2), 13);
    // A type 1 controller has no quad items: a stored 'Q' or 'D' shows long or float.
    EXPECT_EQ(MemoryModifierForCpu('Q', 1), 'L');
    EXPECT_EQ(MemoryModifierForCpu('D', 1), 'F');
    EXPECT_EQ(MemoryModifierForCpu('D', 6), 'D');
    EXPECT_EQ(MemoryModifierIndex('Q', false), 2);
    EXPECT_EQ(MemoryModifierIndex('D', true), 5);
}

// An item's address is its index times the item width plus the byte offset. Grid column 0 holds
// the row address, so values start at column 1: row 1, column 1 is item 4, at 4 * 2 + 3 = 11, and
// row 2 starts at 8 * 2 + 3 = 19.
TEST(MemoryLayout, ByteOffsetMovesTheAddressesAndEmptiesTheLastItems) {
    KvMemoryItemName n;
    n.Modifier = 'W';
    n.ItemWidth = 2;
    n.ByteOffset = 3;
    const KvMemoryLayout l = LayoutMemoryGrid(256, 2, 6, 3, true, 4, 0, 8);
    // The item count has to be set before the names are asked for, because an index at or past it,
    // such as 128, gives an empty text.
    n.ItemCount = l.ItemCount;
    ASSERT_EQ(l.Columns, 5);
    EXPECT_EQ(MemoryItemText(n, MemoryItemIndex(0, 1, l.Columns), true, false), "3");
    EXPECT_EQ(MemoryItemText(n, MemoryItemIndex(1, 1, l.Columns), true, false), "11");
    EXPECT_EQ(MemoryItemText(n, MemoryItemIndex(2, 1, l.Columns), false, false), "RW19");
    EXPECT_EQ(MemoryItemText(n, MemoryItemIndex(0, 2, l.Columns), false, true), "  RW5");
    EXPECT_EQ(MemoryItemText(n, 128, false, false), "");

    std::uint8_t data[200] = {};
    KvMemoryCellsInput in;
    in.TopRow = 31;
    in.Rows = 2;
    in.ValueColumns = 4;
    in.ByteOffset = 3;
    in.ItemCount = 128;
    in.ValueWidth = 4;
    in.ItemWidth = 2;
    in.DisplayType = 6;
    in.Valid = true;
    in.Data = data;
    in.DataBytes = 8;
    // Row 31 holds items 124-127: with the offset 3 only the first counts, the rest stay empty.
    const std::vector<std::string> cells = MemoryCellTexts(in);
    ASSERT_EQ(cells.size(), 8u);
    EXPECT_EQ(cells[0], "0000");
    EXPECT_EQ(cells[1], "");
    EXPECT_EQ(cells[3], "");
}

// Each data byte equals its own index, so a cell's text shows which byte it was read from: cell
// 199 is 0xC7, or 1100_0111. The 260 cells ask for more than the 200 bytes supplied, and from cell
// 200 on they show "-".
TEST(MemoryLayout, CellsBeyondTheRequestAndBeforeTheAreaAndWithoutData) {
    std::uint8_t data[200];
    for (int i = 0; i < 200; ++i)
        data[i] = std::uint8_t(i);
    KvMemoryCellsInput in;
    in.Rows = 13;
    in.ValueColumns = 20; // 260 byte cells
    in.ItemCount = 512;
    in.ValueWidth = 9;
    in.ItemWidth = 1;
    in.DisplayType = 1;
    in.Valid = true;
    in.Data = data;
    in.DataBytes = 200;
    std::vector<std::string> cells = MemoryCellTexts(in);
    ASSERT_EQ(cells.size(), 260u);
    EXPECT_EQ(cells[5], "0000_0101");
    EXPECT_EQ(cells[199], "1100_0111");
    EXPECT_EQ(cells[200], "-");
    EXPECT_EQ(cells[259], "-");

    // A stored negative offset puts placeholders before the area.
    in.ByteOffset = -2;
    in.Rows = 1;
    // With the offset -2, cells 0 and 1 lie before the area and cell 2 shows data[0]; reading
    // data[2] there would give 0000_0010.
    cells = MemoryCellTexts(in);
    EXPECT_EQ(cells[0], "    x");
    EXPECT_EQ(cells[1], "    x");
    EXPECT_EQ(cells[2], "0000_0000");

    in.ByteOffset = 0;
    // Without valid data the cell shows a colon instead of a value, though the data pointer is
    // still set.
    in.Valid = false;
    cells = MemoryCellTexts(in);
    EXPECT_EQ(cells[0], "    :");
}

// The width of 313 pixels less 68 for the addresses leaves 245, enough for ten columns of 24, and
// the address column makes eleven. A window too narrow for anything still gets one value column,
// and a fixed count ignores the width.
TEST(MemoryLayout, ColumnsFollowTheWidthUnlessFixed) {
    // "W" 8 pixels: the address column 68, a hexadecimal byte column 24.
    EXPECT_EQ(LayoutMemoryGrid(512, 1, 2, 0, false, 4, 68 + 24 * 10 + 5, 8).Columns, 11);
    EXPECT_EQ(LayoutMemoryGrid(512, 1, 2, 0, false, 4, 10, 8).Columns, 2);
    EXPECT_EQ(LayoutMemoryGrid(512, 1, 2, 0, true, 7, 1000, 8).Columns, 8);
    int row = 0, column = 0;
    // Item 9 with four value columns lies in row 9 / 4 = 2 and column 9 % 4 + 1 = 2.
    // MemoryItemIndex reverses this and returns -1 for a row before the grid.
    MemoryCellOfItem(9, 5, row, column);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 2);
    EXPECT_EQ(MemoryItemIndex(2, 2, 5), 9);
    EXPECT_EQ(MemoryItemIndex(-1, 2, 5), -1);
}

// The start is base + byte offset + top row * value columns * item width, here 640 + 1 + 24 = 665,
// and the length is 4 * 2 * 10 = 80. Sixteen columns of 8 bytes over ten rows would need 1280
// bytes and are cut to 200.
TEST(MemoryRequest, CoversTheVisibleCellsUpTo200Bytes) {
    KvMemoryRequest r = MemoryRequestTarget('R', 640, 1, 3, 4, 2, 10);
    EXPECT_TRUE(r.Present);
    EXPECT_EQ(r.Address, 640 + 1 + 3 * 4 * 2);
    EXPECT_EQ(r.Bytes, 80);
    r = MemoryRequestTarget('R', 640, 0, 0, 16, 8, 10);
    EXPECT_EQ(r.Bytes, 200);
    r = MemoryRequestTarget(0x80, 3 * 8192, 0, 1, 16, 1, 4);
    EXPECT_EQ(r.Area, 0x80);
    EXPECT_EQ(r.Address, (3 * 8192 + 16) & 0xFFFF);
    // 9 * 8192 = 73728 passes 65535, so the area byte goes up by one to 0x81 and the address keeps
    // the remainder, 8192.
    r = MemoryRequestTarget(0x80, 9 * 8192, 0, 0, 16, 1, 4);
    EXPECT_EQ(r.Area, 0x81);
    EXPECT_EQ(r.Address, (9 * 8192) & 0xFFFF);
    EXPECT_FALSE(MemoryRequestTarget('D', -1, 0, 0, 4, 1, 4).Present);
}

// CompleteMemoryWrite first turns the typed text into an expression that fits the display type,
// then EvaluateMemoryWrite computes the bytes. That is why "1234" means 0x1234 for type 6 but 1234
// for type 7.
TEST(MemoryWrite, TheTypedTextIsCompletedByTheFormat) {
    struct Case {
        const char* typed;
        int displayType;
        int error;
        std::uint64_t value;
    } cases[] = {
        {"1234", 6, 0, 0x1234},          {"1234", 7, 0, 1234},          {"0000 0101", 1, 0, 5},
        {"A", 0, 0, 'A'},                {"-1", 8, 0, 0xFFFFFFFF},      {"12x", 7, EXPR_UNEXPECTED_CHARACTER, 0},
        {"FFFFFFFFFFFF", 15, 0, 0xFFFFFFFFFFFFull},
    };
    for (const Case& c : cases) {
        std::uint8_t value[8];
        const std::string text = CompleteMemoryWrite(c.typed, c.displayType);
        const int error = EvaluateMemoryWrite(text, c.displayType, value);
        // Only success or failure is compared, not the error number. After a failure the bytes are
        // not looked at.
        EXPECT_EQ(error != 0, c.error != 0) << c.typed << " as " << text << ": " << error;
        if (error)
            continue;
        std::uint64_t v = 0;
        // The value lies low byte first, so it is put together from byte 7 down. All eight bytes
        // count: "-1" as type 8 must fill four bytes and leave the upper four zero.
        for (int i = 7; i >= 0; --i)
            v = v << 8 | value[i];
        EXPECT_EQ(v, c.value) << c.typed;
    }
    std::uint8_t value[8];
    ASSERT_EQ(EvaluateMemoryWrite("1.5", 13, value), 0);
    float f = 0;
    std::memcpy(&f, value, 4);
    EXPECT_EQ(f, 1.5f);
}

// The modifier follows from the size and then the display type: four bytes are 'L' unless the type
// is 13, which gives 'F', and eight bytes are 'Q' unless it is 18, which gives 'D'. A mask other
// than zero marks a bit.
TEST(GotoResults, AddressModifierBitAndPages) {
    KvGotoResult r = GotoAddressResult('R', 740, 1, 2, 0);
    EXPECT_EQ(r.Address, 740);
    EXPECT_EQ(r.Modifier, 'B');
    EXPECT_FALSE(r.Bit);
    EXPECT_EQ(GotoAddressResult('R', 740, 4, 10, 0).Modifier, 'L');
    EXPECT_EQ(GotoAddressResult('R', 740, 4, 13, 0).Modifier, 'F');
    EXPECT_EQ(GotoAddressResult('R', 740, 8, 18, 0).Modifier, 'D');
    EXPECT_EQ(GotoAddressResult('R', 740, 8, 15, 0).Modifier, 'Q');
    EXPECT_EQ(GotoAddressResult('R', 740, 2, 6, 0).Modifier, 'W');
    EXPECT_TRUE(GotoAddressResult('R', 740, 1, 2, 0x08).Bit);
    // Page bits of a data-box operand put the address above 65535.
    r = GotoAddressResult(0x81, 0x10, 1, 2, 0);
    EXPECT_EQ(r.Address, 0x10010);
    int page = -1, position = -1;
    // 0x10010 is 65552, which is page 8 and position 16 with pages of 8192 bytes. The base passed
    // in is subtracted first, so R address 740 with base 640 gives position 100 below.
    GotoBytePosition(r, 0, page, position);
    EXPECT_EQ(page, 0x10010 / 8192);
    EXPECT_EQ(position, 0x10010 % 8192);
    const std::uint8_t bytes[4] = {0x34, 0x12, 0, 0};
    r = GotoDataboxResult(bytes);
    EXPECT_EQ(r.Area, 0x80);
    EXPECT_EQ(r.Address, 0x1234);
    GotoBytePosition(GotoAddressResult('R', 740, 2, 6, 0), 640, page, position);
    EXPECT_EQ(position, 100);
    // R100 as words: item 50 starts at 100; R101 as words needs the offset 1.
    EXPECT_EQ(JustifiedByteOffset(100, 2, 50), 0);
    // Item 50 of two bytes starts at 100, so reaching 101 leaves an offset of 1.
    EXPECT_EQ(JustifiedByteOffset(101, 2, 50), 1);
}

TEST(MemoryWinSection, RoundTripsAndKeepsColumnsInRange) {
    // The process id in the name keeps test runs at the same time from writing to one file.
    const std::string file = (std::filesystem::temp_directory_path() / ("memwin-" + std::to_string(getpid()))).string();
    KvMemoryWinSettings s;
    s.Area = 'X';
    s.Modifier = 'W';
    s.Format = 7;
    s.Context = true;
    s.Fixed = true;
    s.Columns = 9;
    s.ByteOffset = -2;
    s.DecimalAddress = false;
    s.FontFace = "DejaVu Sans Mono";
    s.Size = 10;
    s.Bold = true;
    {
        // The inner block destroys the stream, so the section is completely written before the
        // tokenizer opens the file.
        KvOFStream out(file);
        WriteMemoryWinSection(out, "memwin2", s, nullptr);
    }
    SectionFileTokenizer in(file);
    KvMemoryWinSettings r;
    // Asking for a missing section returns false and must not spoil the tokenizer, which still
    // finds "memwin2" in the next call.
    EXPECT_FALSE(ReadMemoryWinSection(in, "memwin1", r, nullptr));
    ASSERT_TRUE(ReadMemoryWinSection(in, "memwin2", r, nullptr));
    EXPECT_EQ(r.Area, 'X');
    EXPECT_EQ(r.Modifier, 'W');
    EXPECT_EQ(r.Format, 7);
    EXPECT_TRUE(r.Context && r.Fixed);
    EXPECT_FALSE(r.DecimalAddress);
    EXPECT_EQ(r.Columns, 9);
    EXPECT_EQ(r.ByteOffset, -2);
    ASSERT_TRUE(r.FontRead);
    EXPECT_EQ(r.FontFace, "DejaVu Sans Mono");
    EXPECT_TRUE(r.Bold);

    // A damaged file's offset would have the window build a text of that many characters.
    for (const auto& [stored, read] : {std::pair{2000000000, 7}, std::pair{-2147483647, -7}, std::pair{8, 7},
                                       std::pair{3, 3}}) {
        SCOPED_TRACE(stored);
        // The offset is limited to -7 through 7 on reading: 8 comes back as 7, while 3 passes
        // unchanged. The column count is checked as well, so limiting one value must not disturb
        // another.
        s.ByteOffset = stored;
        {
            KvOFStream out(file);
            WriteMemoryWinSection(out, "memwin1", s, nullptr);
        }
        SectionFileTokenizer again(file);
        KvMemoryWinSettings back;
        ASSERT_TRUE(ReadMemoryWinSection(again, "memwin1", back, nullptr));
        EXPECT_EQ(back.ByteOffset, read);
        EXPECT_EQ(back.Columns, 9);
    }
    std::filesystem::remove(file);
}

} // namespace
