// Edits on a panel: blocks through the clipboard panel, erasing, frames and fills, the object search
// and the character table.
#include "panels/KvPanelBlocks.h"
#include "panels/KvPanelData.h"
#include "panels/KvPanelEditorDocument.h"
#include "panels/KvPanelFrame.h"
#include "panels/KvPanelSearch.h"
#include "panels/KvSemiGraphChars.h"
#include "panels/KvSemiGraphCharTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Every cell of line l holds 'A' + (column - 1) % 26, coloured by its column.
void FillPattern(KvPanelData& panel) {
    // Both loop indexes are zero-based, while blocks and the line and column arguments of Cells
    // count from 1.
    for (int l = 0; l < panel.LineCount; ++l)
        for (int c = 0; c < panel.LineWidth; ++c) {
            panel.Lines[static_cast<std::size_t>(l)][static_cast<std::size_t>(c)] =
                static_cast<char>('A' + c % 26);
            panel.ColorLines[l]->SetColors(c, static_cast<std::uint32_t>(c), 1,
                                           static_cast<std::uint32_t>(l));
        }
}

TKvPanelObject* AddObject(KvPanelData& panel, const char* expression, int left, int top, int width = 3) {
    auto o = std::make_unique<TKvPanelObject>();
    o->Expression = expression;
    o->Rect = {left, top, left + width, top + 1};
    return panel.AddObject(std::move(o));
}

// Line, left and right count from 1 and right is included: Cells(panel, 5, 5, 7) takes 3
// characters from index 4 of Lines[4]. The line index is unchecked, so the line must exist.
std::string Cells(const KvPanelData& panel, int line, int left, int right) {
    return panel.Lines[static_cast<std::size_t>(line - 1)].substr(static_cast<std::size_t>(left - 1),
                                                                  static_cast<std::size_t>(right - left + 1));
}

TEST(PanelBlocks, ACopiedBlockIsExactlyAsLargeInTheClipboardPanel) {
    KvPanelData panel, clip;
    FillPattern(panel);
    AddObject(panel, "R1", 4, 4);  // meets the block
    AddObject(panel, "R2", 40, 4); // does not
    // A block is {left, top, right, bottom}, one-based with both ends included, so {5, 5, 7, 6} is
    // 3 columns by 2 lines.
    CopyBlockToClip(panel, {5, 5, 7, 6}, clip);
    EXPECT_EQ(clip.LineWidth, 3);
    EXPECT_EQ(clip.LineCount, 2);
    ASSERT_EQ(clip.Lines.size(), 2u);
    EXPECT_EQ(clip.Lines[0], "EFG");
    EXPECT_EQ(clip.ColorLines[1]->GetForeground(0), 4u);
    EXPECT_EQ(clip.ColorLines[1]->GetBackground(0), 5u);
    ASSERT_EQ(clip.Objects.GetCount(), 1);
    // The copy is rebased to the block's corner: {4, 4, 7, 5} less 4 columns and 4 lines.
    EXPECT_EQ(clip.Objects[0]->Rect, (TKvPanelRect{0, 0, 3, 1}));
    EXPECT_FALSE(clip.Objects[0]->IsRegistered());

    // Copy to (2, 8): the source stays, the copy lands there and the target panel is Modified.
    KvPanelBlock target{2, 8, 4, 9};
    // Cleared so that the check below sees only what the transfer itself sets.
    panel.Modified = false;
    // With no source panel there is no copy step, and what the clipboard already holds is pasted.
    TransferBlock(nullptr, {}, clip, &panel, target, BlockSelectAll);
    EXPECT_EQ(Cells(panel, 8, 2, 4), "EFG");
    EXPECT_EQ(Cells(panel, 5, 5, 7), "EFG");
    EXPECT_TRUE(panel.Modified);
    EXPECT_NE(panel.Objects.FindAtCell(8, 2), nullptr);
}

TEST(PanelBlocks, ATargetCutAtTheLeftEdgeTakesTheRightmostColumns) {
    // Width 10 at column 3 dragged 5 to the left: cut to columns 1..7, the paste takes the 7 rightmost.
    const KvPanelBlock block{3, 2, 12, 2};
    // The last two arguments are the panel's width and line count, the limits the shifted block is
    // cut to.
    KvPanelBlock target = ShiftBlockTarget(block, -5, 0, 130, 65);
    EXPECT_EQ(target, (KvPanelBlock{1, 2, 7, 2}));
    KvPanelData panel, clip;
    FillPattern(panel);
    CopyBlockToClip(panel, block, clip);
    ASSERT_EQ(clip.Lines[0], "CDEFGHIJKL");
    target.Top = target.Bottom = 10;
    target.Bottom = 11; // two lines of target, one of clipboard: only one is written
    const std::string below = Cells(panel, 11, 1, 7);
    // The clipboard is 10 columns wide and the target 7, so reading starts at offset 3, the 'F'.
    // Column 8 lies outside the target and keeps its 'H'.
    target = PasteClip(clip, panel, target, BlockSelectAll);
    EXPECT_EQ(Cells(panel, 10, 1, 8), "FGHIJKLH") << "offset 3 into the clipboard";
    EXPECT_EQ(Cells(panel, 11, 1, 7), below);
    // The returned block covers what was written, so its bottom goes back from 11 to 10.
    EXPECT_EQ(target, (KvPanelBlock{1, 10, 7, 10}));

    // A target cut at the top edge takes the lowest lines.
    KvPanelData tall;
    FillPattern(tall);
    tall.Lines[3][0] = '#';
    CopyBlockToClip(tall, {1, 2, 2, 4}, clip);
    KvPanelBlock top = ShiftBlockTarget({1, 2, 2, 4}, 50, -2, 130, 65);
    EXPECT_EQ(top, (KvPanelBlock{51, 1, 52, 2}));
    PasteClip(clip, tall, top, BlockSelectAll);
    EXPECT_EQ(Cells(tall, 1, 51, 52), "AB");
    EXPECT_EQ(Cells(tall, 2, 51, 52), "#B");
}

TEST(PanelBlocks, APasteNearTheEdgeWritesNothingOutsideThePanel) {
    KvPanelData panel, clip;
    FillPattern(panel);
    CopyBlockToClip(panel, {1, 1, 10, 3}, clip);
    KvPanelData target;
    AddObject(clip, "R9", 8, 0); // columns 9..11 of the paste: starts inside, reaches past the edge
    KvPanelBlock area{125, 64, 134, 66};
    area = PasteClip(clip, target, area, BlockSelectAll);
    EXPECT_EQ(area, (KvPanelBlock{125, 64, 130, 65}));
    EXPECT_EQ(Cells(target, 64, 125, 130), "ABCDEF") << "6 columns";
    // The row must keep its length: characters and colours are held separately and both have to
    // stay at 130.
    EXPECT_EQ(target.Lines[63].size(), 130u);
    EXPECT_EQ(target.Lines.size(), 65u);
    EXPECT_EQ(target.ColorLines[63]->GetCount(), 130);
    EXPECT_EQ(target.Objects.GetCount(), 0) << "the object lies beyond the columns written";

    KvPanelData empty;
    // The sizes are set before ClearPanel, which lays out the cells for them.
    empty.LineCount = empty.LineWidth = 0;
    empty.ClearPanel();
    target.Modified = false;
    const KvPanelBlock some{1, 1, 3, 3};
    EXPECT_EQ(PasteClip(empty, target, some, BlockSelectAll), some);
    EXPECT_FALSE(target.Modified) << "an empty clipboard pastes nothing";

    // A block reaching past the panel is taken as far as the panel goes.
    CopyBlockToClip(panel, {128, 64, 140, 70}, clip);
    EXPECT_EQ(clip.LineWidth, 3);
    EXPECT_EQ(clip.LineCount, 2);
}

TEST(PanelBlocks, SelectModesMoveOnlyWhatTheyTake) {
    struct Case {
        int mode;
        bool backgroundMoves, objectMoves;
    } cases[] = {{BlockSelectAll, true, true},
                 {BlockSelectBackground, true, false},
                 {BlockSelectObjects, false, true}};
    for (const Case& c : cases) {
        KvPanelData panel, clip;
        FillPattern(panel);
        AddObject(panel, "R1", 4, 4); // columns 5..7 of line 5
        // Block and target are both 4 by 2, so no offset comes into play.
        const KvPanelBlock block{5, 5, 8, 6};
        KvPanelBlock target{20, 30, 23, 31};
        // A move: to the clipboard, erase, from the clipboard.
        TransferBlock(&panel, block, clip, nullptr, target, c.mode);
        // The erase has to come after the copy, or there would be nothing left to move, and it
        // uses the same mode so that only what was copied disappears.
        EraseBlock(panel, block, c.mode);
        // Here the clipboard is its own source: its contents stay as they are and are pasted.
        TransferBlock(&clip, {}, clip, &panel, target, c.mode);
        // In object mode the target keeps its own pattern, "TUVW", so the comparison is false as
        // expected.
        EXPECT_EQ(Cells(panel, 30, 20, 23) == "EFGH", c.backgroundMoves) << c.mode;
        EXPECT_EQ(Cells(panel, 5, 5, 8) == "    ", c.backgroundMoves) << c.mode;
        EXPECT_EQ(panel.Objects.FindAtCell(30, 20) != nullptr, c.objectMoves) << c.mode;
        EXPECT_EQ(panel.Objects.FindAtCell(5, 5) == nullptr, c.objectMoves) << c.mode;
        // One object in each mode: a move neither leaves a second one behind nor loses it.
        EXPECT_EQ(panel.Objects.GetCount(), 1) << c.mode;
    }
}

TEST(PanelBlocks, EraseTakesObjectsInTheBlocksFirstColumnAndLine) {
    KvPanelData panel;
    FillPattern(panel);
    // The erase colours blanked cells with this global. It is put back before the checks, because
    // tests in the same process share it.
    PatternForeColor = 0x00FF00;
    AddObject(panel, "first column", 9, 20);  // column 10, line 21
    AddObject(panel, "first line", 12, 19);   // line 20
    // Its exclusive right edge, 9, equals the block's zero-based left edge. Touching is not
    // overlapping, so the object survives.
    AddObject(panel, "left of it", 5, 20, 4); // columns 6..9: outside
    panel.Modified = false;
    EraseBlock(panel, {10, 20, 15, 22}, BlockSelectAll);
    PatternForeColor = 0xC0C0C0;
    EXPECT_EQ(panel.Objects.GetCount(), 1);
    EXPECT_EQ(panel.Objects[0]->Expression, "left of it");
    // Columns 10..15 are blank, while columns 9 and 16 just outside the block keep their letters.
    EXPECT_EQ(Cells(panel, 21, 9, 16), "I      P");
    EXPECT_EQ(panel.ColorLines[20]->GetForeground(9), 0x00FF00u);
    EXPECT_TRUE(panel.Modified);
}

// Writes the cells as decimal codes with a space after each, the last included, which is why
// expected strings end in a space. The unsigned char keeps codes above 127 from turning negative
// where char is signed.
std::string Codes(const KvPanelData& panel, int line, int left, int right) {
    std::string s;
    for (unsigned char c : Cells(panel, line, left, right))
        s += std::to_string(c) + " ";
    return s;
}

TEST(PanelFrames, SingleAndDoubleFramesOfThreeLinesByFour) {
    // Each string lists columns 2..5 of one line. Code 120 is the 'x' the panel is filled with, so
    // it marks cells whose character was not touched.
    struct Case {
        int kind;
        const char *top, *middle, *bottom;
    } cases[] = {
        {FrameSingle, "1 10 10 2 ", "11 120 120 11 ", "3 10 10 4 "},
        {FrameDouble, "17 26 26 18 ", "27 120 120 27 ", "19 26 26 20 "},
        {FrameCharacter, "42 42 42 42 ", "42 120 120 42 ", "42 42 42 42 "},
        {FrameRecolour, "120 120 120 120 ", "120 120 120 120 ", "120 120 120 120 "},
    };
    for (const Case& c : cases) {
        KvPanelData panel;
        for (std::string& line : panel.Lines)
            line.assign(130, 'x');
        KvPanelFrameSettings s;
        s.Kind = c.kind;
        s.FramePen = 0x0000FF;
        s.FrameBrush = 0x00FFFF;
        ApplyBlockFrame(panel, {2, 3, 5, 5}, s);
        EXPECT_EQ(Codes(panel, 3, 2, 5), c.top) << c.kind;
        EXPECT_EQ(Codes(panel, 4, 2, 5), c.middle) << c.kind << ": the inside is left as it was";
        EXPECT_EQ(Codes(panel, 5, 2, 5), c.bottom) << c.kind;
        EXPECT_EQ(panel.ColorLines[2]->GetForeground(3), 0x0000FFu);
        EXPECT_EQ(panel.ColorLines[3]->GetBackground(4), 0x00FFFFu);
        EXPECT_EQ(panel.ColorLines[3]->GetBackground(2), 0u) << "no fill: the inside keeps its colours";
        EXPECT_TRUE(panel.Modified);
    }
}

TEST(PanelFrames, ConnectingLinesJoinWhatTheEdgeCrosses) {
    for (bool isDouble : {false, true}) {
        KvPanelData panel;
        panel.Lines[0] = std::string(130, ' ');
        // Columns 2..4 get line characters for the top edge to cross. A plain edge would be 10, or
        // 26 when double; the vertical and the upward branch both become 28 (25), the downward one
        // 7 (23).
        panel.Lines[0][1] = static_cast<char>(SgSingleVert);
        panel.Lines[0][2] = static_cast<char>(SgSingleHorzDown);
        panel.Lines[0][3] = static_cast<char>(SgSingleHorzUp);
        panel.Lines[0][0] = static_cast<char>(SgSingleVert); // a corner cell is a corner whatever it held
        KvPanelFrameSettings s;
        s.Kind = isDouble ? FrameDouble : FrameSingle;
        s.ConnectLines = true;
        ApplyBlockFrame(panel, {1, 1, 5, 3}, s);
        if (isDouble)
            EXPECT_EQ(Codes(panel, 1, 1, 5), "17 25 23 25 18 ");
        else
            EXPECT_EQ(Codes(panel, 1, 1, 5), "1 28 7 28 2 ");
    }
}

TEST(PanelFrames, NarrowBlocksAndFills) {
    KvPanelData panel;
    KvPanelFrameSettings s;
    s.Fill = true;
    ApplyBlockFrame(panel, {1, 1, 5, 1}, s);
    EXPECT_EQ(Codes(panel, 1, 1, 5), "10 10 10 10 10 ") << "one line: no corners";
    s.Kind = FrameDouble;
    // A block one column wide is drawn as a vertical line, again without corners.
    ApplyBlockFrame(panel, {10, 1, 10, 4}, s);
    for (int line = 1; line <= 4; ++line)
        EXPECT_EQ(Codes(panel, line, 10, 10), "27 ") << line;
    // A block two lines high is all edge and has no inside to fill.
    EXPECT_FALSE(BlockCanBeFilled({1, 1, 5, 2}));

    s.Kind = FrameSingle;
    s.FillChar = '.';
    s.FillPen = 0x112233;
    s.FillBrush = 0x445566;
    ApplyBlockFrame(panel, {20, 10, 24, 12}, s);
    EXPECT_EQ(Cells(panel, 11, 21, 23), "...");
    // Index 21 is column 22 and index 22 is column 23, both inside the frame, whose edges are
    // columns 20 and 24.
    EXPECT_EQ(panel.ColorLines[10]->GetForeground(21), 0x112233u);
    EXPECT_EQ(panel.ColorLines[10]->GetBackground(22), 0x445566u);

    // A block reaching past the panel is drawn as far as the panel goes.
    ApplyBlockFrame(panel, {128, 64, 140, 80}, s);
    EXPECT_EQ(panel.Lines[63].size(), 130u);
    EXPECT_EQ(panel.ColorLines[63]->GetCount(), 130);
    // The block is cut first and framed afterwards, so the right corner sits in column 130 instead
    // of being lost beyond the edge.
    EXPECT_EQ(Codes(panel, 64, 128, 130), "1 10 2 ");
}

class PanelSearch : public ::testing::Test {
protected:
    void SetUp() override {
        AddObject(panel, "MOTOR1", 0, 0);
        AddObject(panel, "motor2", 10, 0);
        AddObject(panel, "VALVE", 0, 5);
    }
    // Adds the find bit, without which a search does nothing, and turns a null result into "-",
    // which is no object's expression here.
    std::string Find(const std::string& text, int options, int line = 1, int column = 1) {
        TKvPanelObject* o = FindPanelObject(panel.Objects, line, column, text, options | PanelSearchFind);
        return o ? o->Expression : "-";
    }
    KvPanelData panel;
};

TEST_F(PanelSearch, MatchModes) {
    // The searches run from the start, so the caret plays no part. Whole words compares the
    // complete expression: "motor" fails against "MOTOR1", while as a part of it, ignoring case,
    // it matches.
    struct Case {
        const char* text;
        int options;
        const char* found;
    } cases[] = {
        {"motor", 0, "MOTOR1"},
        {"motor1", PanelSearchWholeWords, "MOTOR1"},
        {"motor1", PanelSearchWholeWords | PanelSearchMatchCase, "-"},
        {"OTOR", PanelSearchMatchCase, "MOTOR1"},
        {"otor", PanelSearchMatchCase, "motor2"},
        {"motor", PanelSearchWholeWords, "-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Find(c.text, c.options | PanelSearchFromStart), c.found) << c.text << " " << c.options;
}

TEST_F(PanelSearch, StartRulesAndNoWrap) {
    // Column 2 lies within MOTOR1, which also contains an "o" but is skipped.
    EXPECT_EQ(Find("o", 0, 1, 2), "motor2") << "after the object under the caret";
    EXPECT_EQ(Find("o", 0, 1, 5), "motor2") << "the first object of the line reaching the caret";
    EXPECT_EQ(Find("MOTOR", 0, 1, 20), "-") << "past the line's objects, after the last of them";
    EXPECT_EQ(Find("MOTOR", 0, 3, 1), "MOTOR1") << "a line without objects starts at the first";
    EXPECT_EQ(Find("VALVE", 0, 6, 2), "-") << "no wrap after the last object";
    EXPECT_EQ(Find("VALVE", PanelSearchFromStart, 6, 2), "VALVE");

    KvPanelEditorDocument d(panel);
    d.CaretLine = 6;
    d.CaretColumn = 2;
    // The caret is on VALVE, the last object, so nothing follows it to search.
    EXPECT_FALSE(FindNextPanelObject(d, "MOTOR", PanelSearchFind));
    EXPECT_EQ(d.CaretLine, 6);
    EXPECT_EQ(d.CaretColumn, 2) << "nothing found: the caret stays";
    EXPECT_FALSE(FindNextPanelObject(d, "VALVE", PanelSearchFromStart))
        << "without the find bit nothing happens";
    EXPECT_TRUE(FindNextPanelObject(d, "motor2", PanelSearchFind | PanelSearchFromStart));
    EXPECT_EQ(d.CaretLine, 1);
    // The caret goes to the found object's first cell, one more than its zero-based left of 10.
    EXPECT_EQ(d.CaretColumn, 11);
}

TEST(SemiGraphCharTable, CodesCellsAndStatus) {
    const std::vector<std::string> lines = SemiGraphCharTableLines();
    // Eight lines of 32 characters hold codes 0..255; the code is line * 32 + column, counted from
    // 0.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0][0], ' ');
    EXPECT_EQ(static_cast<unsigned char>(lines[7][31]), 255);
    EXPECT_EQ(lines[1][1], 33);
    EXPECT_EQ(SemiGraphCharAt(1, 1), ' ');
    EXPECT_EQ(SemiGraphCharAt(1, 10), ' ') << "code 9";
    EXPECT_EQ(SemiGraphCharAt(1, 11), 10);
    EXPECT_EQ(SemiGraphCharAt(8, 32), 255);
    EXPECT_EQ(SemiGraphCharAt(9, 1), ' ');
    int line = 0, column = 0;
    SemiGraphCharCell(26, line, column);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(column, 27);
    EXPECT_EQ(SemiGraphCharStatusText(8, 32), "Znak: $FF = 255");
    EXPECT_EQ(SemiGraphCharStatusText(1, 27), "Znak: $1A = 26");
}

} // namespace
