// The old binary panel file: the hand-made sample (tests/data/panels/sample.pan) and damaged copies.
//
// sample.pan: 0x02 '[' and sixteen skipped bytes (0x02 0x02 among them); object "LAMP" (X, item 1, mask 0x04,
// rect 2,3,99,4, format 0x800E, colours 0x1A/0x0B, texts "Zap"+0x87 and "Vyp", protected); 0x02; object "R10"
// (context, item 2, rect 10,1,0,2, format 0x0005, colours 0x4F/0x21); 0x02 0x00, nine bytes, 3 rows:
// row 1 "Hello" (0x17), old codes 0x87 0xC4 0xE0 0xB0 (0x0A), a 0 (0xBA), then 'X' (0x4C);
// row 2 old box codes 0xDA 0xC4 0xBF and spaces (0x07); row 3 zeros.
#include "kvutils/KvOFStream.h"
#include "panels/KvPanImport.h"
#include "kvutils/KvCellCodePage.h"
#include "panels/KvPanelData.h"
#include "panels/KvSemiGraphChars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Every call reads the file anew, so a test may change its copy freely. The tests find their bytes
// by counting, from the front for the first object and from the end for the rows, and a missing
// file would give an empty vector.
std::vector<std::uint8_t> Sample() {
    std::ifstream in(KORVEL_TEST_DATA_DIR "/panels/sample.pan", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

KvPanelLoadResult Load(KvPanelData& panel, const std::vector<std::uint8_t>& bytes) {
    return panel.LoadPanelBytes("sample.pan", bytes.data(), bytes.size());
}

// Offset of the first object's name length: behind the second 0x02 '['.
constexpr std::size_t kFirstObject = 2 + 16 + 2;

} // namespace

TEST(Kam2Win, CharacterTable) {
    struct Case {
        unsigned char from, to;
    } cases[] = {
        {0x87, 0xE8},
        {0xC4, SgSingleHorz},
        {0xE0, 0x80},
        {0xB0, ' '},
        {0xB3, SgSingleVert},
        {0xDA, SgSingleDownRight},
        {0xC9, SgDoubleDownRight},
        {0xCD, SgDoubleHorz},
        {0xDB, SgFullBlock},
        {0xFF, 0xFF},
        {0x41, 0x41},
        {0x80, 0xC8},
    };
    for (const Case& c : cases) {
        char text[2] = {static_cast<char>(c.from), 0};
        EXPECT_EQ(static_cast<unsigned char>(Kam2Win(text)[0]), c.to) << int(c.from);
    }
    // The explicit length of 8 keeps the zero inside the string; without it the string would
    // already end there and the check would prove nothing.
    EXPECT_EQ(Kam2Win(std::string("P\x9F\xA0\0tail", 8)), "P\x9D\xE1") << "ends at the zero";
}

TEST(PanelColors, OldColourIndexes) {
    // Two pairs share a colour: 2 and 10 are both 0x008000, 6 and 11 both 0x008080. An index can
    // therefore not be worked out backwards from its colour.
    const std::uint32_t expected[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                        0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x008000, 0x008080,
                                        0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(PanelColorOfIndex(i), expected[i]) << i;
}

TEST(PanImport, SampleConverts) {
    KvPanelData panel;
    const KvPanelLoadResult result = Load(panel, Sample());
    ASSERT_TRUE(result.Ok()) << result.Error;
    EXPECT_TRUE(result.OldBinary);
    EXPECT_TRUE(result.Notes.empty());
    EXPECT_TRUE(panel.Modified);

    ASSERT_EQ(panel.LineCount, 65) << "grown to the standard size";
    ASSERT_EQ(panel.LineWidth, 130);
    ASSERT_EQ(panel.Lines.size(), 65u);
    ASSERT_EQ(panel.ColorLines.GetCount(), 65);
    // Cell by cell: "Hello", then 0x87 to 0xE8, 0xC4 to 0x0A, 0xE0 to 0x80 and 0xB0 to a space.
    // The tenth cell is the zero; it and the 'X' cells behind it turn into spaces.
    EXPECT_EQ(panel.Lines[0].substr(0, 10), std::string("Hello\xE8\x0A\x80  ", 10));
    EXPECT_EQ(panel.Lines[0].substr(9), std::string(121, ' ')) << "from the zero on only spaces";
    // The colour byte holds the background in its high half and the foreground in its low half:
    // 0x17 is index 7 on index 1, 0xBA index 10 on 11, and 0x4C index 12 on 4.
    EXPECT_EQ(panel.ColorLines[0]->GetForeground(0), 0xC0C0C0u);
    EXPECT_EQ(panel.ColorLines[0]->GetBackground(0), 0x800000u);
    EXPECT_EQ(panel.ColorLines[0]->GetForeground(9), 0x008000u) << "index 10";
    EXPECT_EQ(panel.ColorLines[0]->GetBackground(9), 0x008080u) << "index 11";
    EXPECT_EQ(panel.ColorLines[0]->GetForeground(129), 0x0000FFu) << "colours kept after the zero";
    EXPECT_EQ(panel.ColorLines[0]->GetBackground(129), 0x000080u);
    EXPECT_EQ(panel.Lines[1].substr(0, 4), "\x01\x0A\x02 ");
    // Zeros become spaces here too, but their colour byte 0 is kept, which makes the foreground
    // black. The rows added by growing are silver on black instead.
    EXPECT_EQ(panel.Lines[2], std::string(130, ' '));
    EXPECT_EQ(panel.ColorLines[2]->GetForeground(5), 0u);
    for (int line = 3; line < 65; ++line) {
        ASSERT_EQ(panel.Lines[static_cast<std::size_t>(line)], std::string(130, ' '));
        ASSERT_EQ(panel.ColorLines[line]->GetForeground(0), PanelSilver);
        ASSERT_EQ(panel.ColorLines[line]->GetBackground(129), PanelBlack);
    }

    ASSERT_EQ(panel.Objects.GetCount(), 2);
    // R10 is the second object in the file but the first in the list, which is why tests that
    // patch the file's first object look at Objects[1].
    const TKvPanelObject& r10 = *panel.Objects[0];
    const TKvPanelObject& lamp = *panel.Objects[1];
    EXPECT_EQ(r10.Expression, "R10");
    EXPECT_TRUE(r10.IsContext());
    EXPECT_EQ(r10.ItemSize, 2);
    EXPECT_EQ(r10.Area, 'R');
    EXPECT_EQ(r10.Address, 0x290);
    EXPECT_EQ(r10.DisplayType, 4);
    // The stored right edge 0 is dropped: left 10 plus width 4 gives 14.
    EXPECT_EQ(r10.Rect, (TKvPanelRect{10, 1, 14, 2})) << "right edge: left plus the display width";
    EXPECT_EQ(r10.TextIn1Foreg, 0xFFFFFFu);
    EXPECT_EQ(r10.TextIn1Backg, 0x000080u);
    EXPECT_EQ(r10.TextIn0Foreg, 0xFFFFFFu) << "not two-state: value-0 colours are those of value 1";
    EXPECT_EQ(r10.TextIn0Backg, 0x000080u);
    EXPECT_FALSE(r10.Protected);

    EXPECT_EQ(lamp.Expression, "LAMP");
    EXPECT_EQ(lamp.DisplayType, TKvPanelObject::TwoStateType);
    EXPECT_EQ(lamp.BitMask, 0x04);
    EXPECT_EQ(lamp.AreaReserved, 7);
    EXPECT_EQ(lamp.State & KvCommObject::Active, 0);
    EXPECT_EQ(lamp.TextIn1, "Zap\xE8");
    EXPECT_EQ(lamp.TextIn0, "Vyp");
    EXPECT_EQ(lamp.Rect, (TKvPanelRect{2, 3, 6, 4})) << "the width of \"Vyp\" padded to four";
    // 0x1A is index 10 on 1 for value 1, 0x0B index 11 on 0 for value 0. For R10 the second byte
    // 0x21 is ignored.
    EXPECT_EQ(lamp.TextIn1Foreg, 0x008000u);
    EXPECT_EQ(lamp.TextIn1Backg, 0x800000u);
    EXPECT_EQ(lamp.TextIn0Foreg, 0x008080u);
    EXPECT_EQ(lamp.TextIn0Backg, 0x000000u);
    EXPECT_TRUE(lamp.Protected);
}

// With the top bit set, 0x0D and 0x02 come through as 13 and 2, while 0x0E and 0xFFFF both become
// 19. Without it 3 and 4 both give 3, 5 gives 4, and 0x0F and 0x10 both give 15. No word is
// refused: the load has to succeed for each case.
TEST(PanImport, FormatWords) {
    struct Case {
        std::uint16_t format;
        int type;
    } cases[] = {{0x800E, 19}, {0x800D, 13}, {0x8002, 2}, {0xFFFF, 19}, {0x0005, 4},
                 {0x000F, 15}, {0x0003, 3},  {0x0000, 0}, {0x0004, 3},  {0x0010, 15}};
    const std::vector<std::uint8_t> sample = Sample();
    // The first object's format word: behind 11 bytes of operand, the name and the rectangle.
    const std::size_t at = kFirstObject + 1 + 13 + 11 + 1 + 4 + 8;
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = sample;
        bytes[at] = static_cast<std::uint8_t>(c.format);
        bytes[at + 1] = static_cast<std::uint8_t>(c.format >> 8);
        KvPanelData panel;
        ASSERT_TRUE(Load(panel, bytes).Ok());
        EXPECT_EQ(panel.Objects[1]->DisplayType, c.type) << std::hex << c.format;
    }
}

TEST(PanImport, EveryCutCopyIsRefusedAndThePanelKept) {
    const std::vector<std::uint8_t> sample = Sample();
    // Starts at 2, so each cut copy still has the opening 0x02 and '['. The last one lacks only
    // the final byte.
    for (std::size_t size = 2; size < sample.size(); ++size) {
        KvPanelData panel;
        // The 'Q' in the first cell marks the old contents: SetCell counts from 1, Lines from 0. A
        // load that wrote into the panel before it had read everything would wipe it or leave
        // objects behind.
        panel.SetCell(1, 1, 'Q', 1, 2);
        const std::vector<std::uint8_t> cut(sample.begin(),
                                            sample.begin() + static_cast<std::ptrdiff_t>(size));
        const KvPanelLoadResult result = Load(panel, cut);
        ASSERT_EQ(result.Status, KvPanelLoadResult::Damaged) << size;
        ASSERT_NE(result.Error.find("sample.pan"), std::string::npos);
        ASSERT_EQ(panel.Lines[0][0], 'Q') << size;
        ASSERT_EQ(panel.Objects.GetCount(), 0) << size;
    }
}

TEST(PanImport, DamagedRecords) {
    const std::vector<std::uint8_t> sample = Sample();
    const std::size_t secondMark = kFirstObject + 1 + 13 + 11 + 1 + 4 + 8 + 2 + 2 + 18 + 2;
    // These two checks tie the sum above to the sample: the first object's ']' is at 81 and the
    // 0x02 after it at 82. If the sample changes, the test stops here and does not patch other
    // bytes.
    ASSERT_EQ(sample[secondMark - 1], ']');
    ASSERT_EQ(sample[secondMark], 0x02);
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        const char* error;
    } cases[] = {
        {"name length", kFirstObject, 12, "object 1 is no panel object"},
        {"class name", kFirstObject + 3, 'x', "object 1 is no panel object"},
        {"closing bracket", secondMark - 1, ')', "object 1 does not end with ']'"},
        {"no 0x02 between objects", secondMark, '[', "object 2 is no panel object"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = sample;
        bytes[c.at] = c.value;
        KvPanelData panel;
        const KvPanelLoadResult result = Load(panel, bytes);
        EXPECT_EQ(result.Status, KvPanelLoadResult::Damaged) << c.what;
        EXPECT_NE(result.Error.find(c.error), std::string::npos) << c.what << ": " << result.Error;
    }
    std::vector<std::uint8_t> rows = sample;
    // Counted from the end: three rows of 130 cells with two bytes each are 780 bytes, and the
    // two-byte row count stands before them, low byte first.
    const std::size_t rowCount = rows.size() - 3 * 260 - 2;
    rows[rowCount] = 0xE9; // 1001 rows
    rows[rowCount + 1] = 0x03;
    KvPanelData panel;
    EXPECT_EQ(Load(panel, rows).Status, KvPanelLoadResult::Damaged);
}

TEST(PanImport, ObjectsWithoutRowsGiveABlankPanel) {
    std::vector<std::uint8_t> bytes = Sample();
    // The end byte sits before the nine skipped bytes and the row count. With 'E' in place of the
    // 0 the loader takes no rows, ignores what follows and still keeps both objects.
    const std::size_t end = bytes.size() - 3 * 260 - 2 - 9 - 1;
    ASSERT_EQ(bytes[end], 0x00);
    bytes[end] = 'E';
    KvPanelData panel;
    ASSERT_TRUE(Load(panel, bytes).Ok());
    EXPECT_EQ(panel.Objects.GetCount(), 2);
    EXPECT_EQ(panel.LineCount, 65);
    EXPECT_EQ(panel.Lines[0], std::string(130, ' '));
}

TEST(PanImport, EndWithoutTheMarkReadsTheRowCountOneByteEarlier) {
    // Without its 0x02 the end byte is read again, so the nine skipped bytes begin with it.
    std::vector<std::uint8_t> bytes = Sample();
    const std::size_t mark = bytes.size() - 3 * 260 - 2 - 9 - 2;
    ASSERT_EQ(bytes[mark], 0x02);
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(mark));
    KvPanelData panel;
    // One byte too early, the count is made of the last skipped byte 0x11 and the true low byte
    // 0x03: 0x0311, or 785 rows, far more than the file holds.
    EXPECT_EQ(Load(panel, bytes).Status, KvPanelLoadResult::Damaged) << "the row count then reads 0x0311";
    // After the first erase the end byte stands at mark, so mark + 1 is the first of the nine
    // skipped bytes. Removing it too puts the row count back where the loader looks for it.
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(mark + 1));
    KvPanelData again;
    ASSERT_TRUE(Load(again, bytes).Ok());
    EXPECT_EQ(again.Lines[0].substr(0, 5), "Hello");
}

TEST(PanImport, EnsurePanelSizeGrowsAndReportsBrokenLines) {
    KvPanelData panel;
    panel.LineCount = 2;
    panel.LineWidth = 3;
    panel.ClearPanel();
    panel.Lines[1] = "ab";
    std::vector<std::string> notes;
    panel.Modified = false;
    panel.EnsurePanelSize(4, 5, &notes);
    EXPECT_TRUE(panel.Modified);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "Chyba výpočtu sloupce v panelu \ndélka řádku č. 2 má být=3 a přitom je=2.");
    EXPECT_EQ(panel.Lines, (std::vector<std::string>{"     ", "ab   ", "     ", "     "}));
    ASSERT_EQ(panel.ColorLines.GetCount(), 4);
    EXPECT_EQ(panel.ColorLines[0]->GetCount(), 5);
    EXPECT_EQ(panel.ColorLines[0]->GetForeground(4), PanelSilver);
    panel.Modified = false;
    // Both sizes are below the present 4 by 5; the panel is not shrunk, and Modified stays as it
    // was.
    panel.EnsurePanelSize(3, 3, &notes);
    EXPECT_FALSE(panel.Modified) << "nothing to grow";
    EXPECT_EQ(panel.LineCount, 4);
}

TEST(PanelCodePage, OldLettersReachUnicodeThroughTheCellCodes) {
    struct Case {
        unsigned char old;
        char32_t character;
    } cases[] = {{0x87, U'č'}, {0x80, U'Č'}, {0xA9, U'ř'}, {0x9E, U'Ř'},
                 {0x96, U'ů'}, {0xA6, U'Ů'}, {0x41, U'A'}};
    for (const Case& c : cases) {
        char text[2] = {static_cast<char>(c.old), 0};
        const auto code = static_cast<std::uint8_t>(Kam2Win(text)[0]);
        EXPECT_EQ(PanelCharToUnicode(code), c.character) << int(c.old);
        std::uint8_t back = 0;
        ASSERT_TRUE(UnicodeToPanelChar(c.character, back));
        EXPECT_EQ(back, code);
    }
    for (int code = 32; code < 256; ++code) {
        const char32_t character = PanelCharToUnicode(static_cast<std::uint8_t>(code));
        std::uint8_t back = 0;
        if (character == 0xFFFD)
            EXPECT_FALSE(UnicodeToPanelChar(character, back));
        else
            EXPECT_TRUE(UnicodeToPanelChar(character, back) && back == code) << code;
    }
    std::uint8_t code = 0;
    EXPECT_FALSE(UnicodeToPanelChar(U'ø', code));
    EXPECT_FALSE(UnicodeToPanelChar(U'\n', code));
    EXPECT_FALSE(UnicodeToPanelChar(U'\u02D9', code)) << "code 255 is the blank cell";
}

TEST(PanImport, ConvertedPanelReadsBackAlike) {
    std::vector<std::uint8_t> bytes = Sample();
    const std::size_t text1 = kFirstObject + 1 + 13 + 11 + 1 + 4 + 8 + 2 + 2;
    ASSERT_EQ(bytes[text1], 'Z');
    // A quote in front and two cells that turn into 0x0A, the newline byte: written to a text file
    // as they are, they would end the string or the line too soon.
    const std::uint8_t text[] = {'"', 0xC4, 'O', 'n', 0xC4, 0};
    std::copy(std::begin(text), std::end(text), bytes.begin() + static_cast<std::ptrdiff_t>(text1));
    KvPanelData panel;
    ASSERT_TRUE(Load(panel, bytes).Ok());
    const TKvPanelObject& lamp = *panel.Objects[1];
    ASSERT_EQ(lamp.TextIn1, "\"\x0AOn\x0A") << "line-drawing codes that are line ends in a text file";

    std::string folder = (std::filesystem::temp_directory_path() / "korvel-pan-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string path = ConvertedPanelFileName(folder + "/sample.pan");
    {
        KvOFStream out(path);
        panel.WritePanel(out);
        ASSERT_EQ(out.GetState(), 0u);
    }
    KvPanelData back;
    const KvPanelLoadResult result = back.LoadPanelFile(path);
    // The folder goes before the checks, so a failed load leaves nothing behind.
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(result.Ok()) << result.Error;
    EXPECT_FALSE(result.OldBinary);
    EXPECT_EQ(back.Lines, panel.Lines);
    ASSERT_EQ(back.Objects.GetCount(), 2);
    EXPECT_EQ(back.Objects[1]->TextIn1, lamp.TextIn1);
    EXPECT_EQ(back.Objects[1]->TextIn0, "Vyp");
    EXPECT_EQ(back.Objects[1]->Rect, lamp.Rect);
    EXPECT_EQ(back.ColorLines[0]->GetBackground(9), 0x008080u);
}
