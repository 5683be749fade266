// What the panel windows decide without pixels: the texts objects show per foreground mode, the cut
// marks at the view's edges, the panel's right edge mark and the object dialog's formats.
#include "compiler/CompileResults.h"
#include "panels/KvPanelWindowRules.h"
#include "panels/KvTarnPanelColorLine.h"
#include "plccomm/KvCommCollection.h"

#include <gtest/gtest.h>

TEST(PanelEdgeMark, AfterTheLastColumnOrAloneAtTheLeft) {
    int cell = -1;
    // The cell is the panel width minus the first visible column plus 1: 130 - 1 + 1 = 130, and
    // 130 - 100 + 1 = 31. From column 131 nothing of the panel is left, so the result is 0 and the
    // mark changes to "<<".
    EXPECT_EQ(PanelEdgeMark(1, 130, cell), " <");
    EXPECT_EQ(cell, 130) << "the 131st cell";
    EXPECT_EQ(PanelEdgeMark(100, 130, cell), " <");
    EXPECT_EQ(cell, 31);
    EXPECT_EQ(PanelEdgeMark(131, 130, cell), "<<");
    EXPECT_EQ(cell, 0);
}

TEST(PanelObjectCut, MarksWhereTheViewCutsTheText) {
    struct Case {
        const char* text;
        // left is the text's zero-based column in the panel, first the first column in view and
        // visible the number of columns in view. With 3, 5, 20 the letters A and B lie outside,
        // the mark replaces C in column 5, and DEF follows.
        int left, first, visible;
        // The mark is joined to the letters at run time because in a single literal "\xABDEF" the
        // letters D, E and F would be read as more hex digits.
        std::string expected;
        int start;
    } cases[] = {
        {"ABCDEF", 3, 0, 20, "ABCDEF", 3},
        {"ABCDEF", 3, 5, 20, std::string("\xAB") + "DEF", 0},
        {"ABCDEF", 8, 0, 10, std::string("A") + "\xBB", 8},
        {"ABCDEF", 0, 6, 10, "", 0},
        {"ABCDEF", 0, 2, 3, std::string("\xAB") + "DE", 0},
    };
    for (const Case& c : cases) {
        int start = -1;
        EXPECT_EQ(CutPanelObjectText(c.text, c.left, c.first, c.visible, start), c.expected) << c.left << " " << c.first;
        // When nothing of the text is in view, start has no meaning, so the 0 in that table row is
        // not compared.
        if (!c.expected.empty()) {
            EXPECT_EQ(start, c.start) << c.left << " " << c.first;
        }
    }
}

class PanelModes : public ::testing::Test {
protected:
    // Runs after the registry member is constructed, and TearDown runs before it is destroyed, so
    // the registry spans the whole life of the compile results.
    void SetUp() override { NewCompileResults(); }
    void TearDown() override { FreeCompileResults(); }
    KvCommCollection registry;
};

TEST_F(PanelModes, NamesOperandsAndTheTwoTexts) {
    TKvPanelObject o;
    o.Expression = "motor";
    o.DisplayType = TKvPanelObject::TwoStateType;
    o.TextIn1 = "On";
    o.TextIn0 = "Off";
    o.TextIn1Foreg = 0x11;
    o.TextIn1Backg = 0x22;
    o.TextIn0Foreg = 0x33;
    o.TextIn0Backg = 0x44;
    std::uint32_t fg = 0, bg = 0;
    // The object has no buffer yet: the mode alone picks the text and its colours, without a live
    // value. The trailing blank is the padding to the width of "Off".
    EXPECT_EQ(PanelObjectShownText(o, PanelShowValue1, false, fg, bg), "On ");
    EXPECT_EQ(fg, 0x11u);
    EXPECT_EQ(bg, 0x22u);
    EXPECT_EQ(PanelObjectShownText(o, PanelShowValue0, false, fg, bg), "Off");
    EXPECT_EQ(bg, 0x44u);
    EXPECT_EQ(PanelObjectShownText(o, PanelShowName, false, fg, bg), "motor");
    // The name comes in white on red, not in the colours of either state.
    EXPECT_EQ(fg, PanelWhite);
    EXPECT_EQ(bg, PanelRed);
    o.ItemSize = 0;
    // Without a data size there is no operand to show, so the placeholder appears, and without a
    // percent sign even for an IEC project.
    EXPECT_EQ(PanelObjectShownText(o, PanelShowAbsolute, true, fg, bg), "$ABS");
    o.ItemSize = 2;
    o.Area = 'R';
    // Shown as an unsigned decimal: 0xFFFE is 65534, where a signed 16-bit reading would give -2.
    o.Address = 0xFFFE;
    EXPECT_EQ(PanelObjectShownText(o, PanelShowAbsolute, false, fg, bg), "R65534");
    EXPECT_EQ(PanelObjectShownText(o, PanelShowAbsolute, true, fg, bg), "%R65534") << "only an IEC project's";
    // A number shows its value in the value-1 colours in mode 1, whatever its value.
    o.DisplayType = 7;
    // A number is formatted from its buffer, so one is allocated now; ItemSize is already 2. The
    // two-state checks above needed none.
    o.AllocData();
    const std::string value = PanelObjectShownText(o, PanelShowValue1, false, fg, bg);
    EXPECT_FALSE(value.empty());
    EXPECT_EQ(fg, 0x11u);
}

TEST(PanelFormats, ItemsAndTheTypesTheyGive) {
    // This direction turns a display type into the dialog's item. Types without an item of their
    // own, such as 13 or -1, fall back to Signed.
    EXPECT_EQ(PanelFormatItemOfType(13), PanelFormatSigned) << "a float shows Signed";
    EXPECT_EQ(PanelFormatItemOfType(-1), PanelFormatSigned);
    EXPECT_EQ(PanelFormatItemOfType(19), PanelFormatBit);
    EXPECT_EQ(PanelFormatItemOfType(6), PanelFormatHex);
    // The arguments are the item, the data size in bytes and the present type. The present type is
    // returned when the item does not suit it, as with Character for a word or any item tried here
    // on float type 13.
    EXPECT_EQ(PanelDisplayTypeOfItem(PanelFormatBinary, 2, 7), 5) << "a word with Binary";
    EXPECT_EQ(PanelDisplayTypeOfItem(PanelFormatChar, 2, 7), 7) << "Character keeps a word's type";
    EXPECT_EQ(PanelDisplayTypeOfItem(PanelFormatChar, 1, 3), 0);
    EXPECT_EQ(PanelDisplayTypeOfItem(PanelFormatHex, 3, 2), 15) << "another size counts as 8";
    EXPECT_EQ(PanelDisplayTypeOfItem(PanelFormatBinary, 4, 13), 13) << "a float keeps its type";
    EXPECT_EQ(PanelDisplayTypeOfItem(PanelFormatBit, 1, 2), 19);
}

TEST(PanelBitWrite, TheMaskedBitInvertedAndTheRestClear) {
    // Only the masked bit can be set in the result. 0x05 has bit 2 set, so the result is 0x00 and
    // bit 0 is not carried over; 0x01 has it clear, so the result is 0x04, not 0x05.
    EXPECT_EQ(ToggledBitByte(0x05, 0x04), 0x00);
    EXPECT_EQ(ToggledBitByte(0x01, 0x04), 0x04);
    EXPECT_EQ(ToggledBitByte(0xFF, 0x80), 0x00);
}
