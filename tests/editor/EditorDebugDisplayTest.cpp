// The decisions of the editor window's debug display: one table of line states drives the gutter
// glyph and the line colours, then the trap items of the local menu and the graphic tab's rule.
#include "editor/KvEditorDebugDisplay.h"
#include "editor/TxSynDebugInfo.h"

#include <gtest/gtest.h>

namespace {

using namespace kvdebugdisplay;
using S = TxSynDebugInfo;
using C = LineColours;

// Short names for the state bits, so that each table row can be read as a sum of its marks. They
// are combined with | and tested independently of one another.
constexpr std::uint16_t Code = S::LineCode, Cursor = S::LineCursor, Cond = S::LineCondition,
                        Trap = S::LineSourceCondition, Error = S::LineError, Laid = S::LineLaid,
                        Ctx = S::LineUsesContext, Moved = S::LineMoved, Off = S::LineDisabled;

// One case: a line state, the four switches and both expected results. Glyph and colours stand in
// the same row because they may disagree on purpose: a trap line with break lines hidden keeps its
// glyph but loses its colour.
struct Row {
    std::uint16_t state;
    bool debug, showHi, showBreak, markCursor;
    int glyph;
    LineColours colours;
};

// debug, showHi, showBreak, markCursor
const Row kRows[] = {
    // The cursor line that is the error line: error colours whatever else holds.
    {Cursor | Error | Code, true, true, true, false, GlyphCursor, C::Error},
    {Cursor | Error, false, false, false, false, GlyphNone, C::Error},
    {Cursor | Error | Trap, false, false, false, false, GlyphTrap, C::Error},
    // The cursor line with a trap: glyph 2 in debug mode, 6 outside it.
    {Cursor | Code | Trap, true, true, true, false, GlyphCursorBreak, C::CursorHighlight},
    {Cursor | Code | Trap, false, true, true, false, GlyphTrap, C::Break},
    {Cursor | Code | Trap | Ctx, false, true, true, false, GlyphTrap, C::Trap},
    {Cursor | Code | Cond, true, false, true, false, GlyphCursorBreak, C::None},
    {Cursor | Code, true, true, true, false, GlyphCursor, C::CursorHighlight},
    {Cursor | Code, true, false, false, true, GlyphCursor, C::None},
    {Cursor | Code | Trap | Moved, false, true, true, false, GlyphTrap, C::BreakNoCode},
    {Cursor | Code | Trap | Off, false, true, true, false, GlyphTrap, C::DisabledTrap},
    {Cursor | Code | Trap, false, true, false, false, GlyphTrap, C::None},
    // The cursor line without code.
    {Cursor | Trap, true, true, true, false, GlyphTrap, C::Break},
    {Cursor | Trap | Ctx, true, true, true, false, GlyphTrap, C::Trap},
    {Cursor | Trap, true, true, false, false, GlyphTrap, C::None},
    {Cursor, false, false, false, true, GlyphNone, C::CursorHighlight},
    {Cursor, false, false, false, false, GlyphNone, C::None},
    // Other lines: with break lines hidden a trap line gets no colour but its glyph.
    {Trap, false, true, false, false, GlyphTrap, C::None},
    {Code | Trap, true, true, false, false, GlyphTrap, C::None},
    {Code | Trap | Laid, true, true, true, false, GlyphTrapLaid, C::Break},
    {Code | Trap | Laid | Ctx, false, true, true, false, GlyphTrap, C::Trap},
    {Code | Trap | Off, true, true, true, false, GlyphTrap, C::DisabledTrap},
    {Trap, true, true, true, false, GlyphTrap, C::BreakNoCode},
    {Cond, true, true, true, false, GlyphCondition, C::None},
    {Code | Cond, false, true, true, false, GlyphCondition, C::None},
    {Code, true, true, true, false, GlyphCode, C::None},
    {Code, false, true, true, true, GlyphNone, C::None},
    {0, true, true, true, true, GlyphNone, C::None},
};

TEST(EditorDebugDisplay, TheGlyphAndTheColoursFollowTheLineState) {
    for (const Row& r : kRows) {
        // Names the state in hex and the debug switch, which narrows a failure down to its row;
        // the show switches have to be looked up in the table.
        SCOPED_TRACE(testing::Message() << "state 0x" << std::hex << r.state << " debug " << r.debug);
        // The glyph depends on the state and debug mode only. A code line shows GlyphCode while
        // debugging and nothing otherwise, and a laid trap shows GlyphTrapLaid while debugging but
        // plain GlyphTrap outside it.
        EXPECT_EQ(GutterGlyph(r.state, r.debug), r.glyph);
        // The braces fill the options by position, so their order must stay debug, showHi,
        // showBreak, markCursor. For a cursor line with code and a trap, both show switches on,
        // debug mode gives CursorHighlight and its absence gives Break.
        EXPECT_EQ(SpecialLineColours(r.state, {r.debug, r.showHi, r.showBreak, r.markCursor}), r.colours);
    }
}

// Checks which trap commands a line offers. Without the firmware there are none, whatever the line
// holds; with it, laying and the other three items exclude each other.
TEST(EditorDebugDisplay, TrapItemsNeedTheFirmwareAndFollowTheCaretLine) {
    struct Case {
        bool firmware;
        std::uint16_t state;
        TrapItems items;
    };
    // enable visible/enabled/checked, edit visible/enabled, lay, clear
    const Case cases[] = {
        {false, Code | Trap, {}},
        {false, Code, {}},
        {true, Code, {false, false, false, false, false, true, false}},
        {true, 0, {false, false, false, false, false, false, false}},
        {true, Code | Trap, {true, true, true, true, true, false, true}},
        {true, Code | Trap | Off, {true, true, false, true, true, false, true}},
        {true, Trap, {true, false, true, true, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "firmware " << c.firmware << " state 0x" << std::hex << c.state);
        const TrapItems got = TrapMenuItems(c.firmware, c.state);
        // Comparing field by field makes a failure name the menu item that is wrong.
        EXPECT_EQ(got.enableVisible, c.items.enableVisible);
        EXPECT_EQ(got.enableEnabled, c.items.enableEnabled);
        EXPECT_EQ(got.enableChecked, c.items.enableChecked);
        EXPECT_EQ(got.editVisible, c.items.editVisible);
        EXPECT_EQ(got.editEnabled, c.items.editEnabled);
        EXPECT_EQ(got.layVisible, c.items.layVisible);
        EXPECT_EQ(got.clearVisible, c.items.clearVisible);
    }
    // The two answers share no bit: 0x0300 for true, 0x0400 for false.
    EXPECT_EQ(LayTrapLocationFlags(true), 0x0300);
    EXPECT_EQ(LayTrapLocationFlags(false), 0x0400);
}

TEST(EditorDebugDisplay, TheGraphicTabByFileTypeProjectAndUnit) {
    struct Case {
        int type;
        bool iec, asmSwitch;
        bool tab, showText;
    };
    // Types 4 and 6 get the tab with both flags off, and types 5 and 31 do not get it even with
    // both on. Type 34 needs both flags: with either one missing, the tab and the show-text item
    // disappear together. Type 25 has the item without the tab.
    const Case cases[] = {
        {4, false, false, true, true},   {6, false, false, true, true},  {5, true, true, false, true},
        {31, true, true, false, true},   {34, true, true, true, true},   {34, true, false, false, false},
        {34, false, true, false, false}, {25, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(RelayTabShown(true, c.type, c.iec, c.asmSwitch), c.tab);
        // A false first argument hides the tab for each type, including those that would otherwise
        // have it.
        EXPECT_FALSE(RelayTabShown(false, c.type, c.iec, c.asmSwitch));
        EXPECT_EQ(RelayShowTextVisible(c.type, c.iec, c.asmSwitch), c.showText);
    }
    // Requesting the tab and choosing the table are separate rules: 6 requests the tab and uses
    // the second table, while 7 uses the second table without requesting the tab.
    for (int cpu : {0, 4, 5, 6})
        EXPECT_TRUE(RelayTabRequested(cpu)) << cpu;
    EXPECT_FALSE(RelayTabRequested(7));
    EXPECT_TRUE(UsesSecondRelayTable(6));
    EXPECT_TRUE(UsesSecondRelayTable(7));
    EXPECT_FALSE(UsesSecondRelayTable(4));
}

} // namespace
