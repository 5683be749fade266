// The POU inspector's source view rules: two gutter glyphs per line, the line colours with the caret
// line's own rules first, and the trap buttons of the caret line.
#include "debugger/model/KvInspectorSourceDisplay.h"
#include "debugger/model/KvPouDebugWindowModel.h"

#include <gtest/gtest.h>

using namespace kvinspector;

namespace {
// Trap already includes the code bit, so the rows for a trap on a line without code must use
// kLineTrap or kLineMoved by itself.
constexpr std::uint16_t Code = kLineCode, Trap = kLineTrap | kLineCode;
}

TEST(InspectorSourceDisplay, GlyphsByLineStateAndInspectorState) {
    struct Case {
        const char* name;
        std::uint16_t state;
        bool caret;
        int inspector;
        int caretGlyph, lineGlyph;
    };
    // On code without a trap the line glyph follows the inspector state, 0 to 3, and the caret
    // glyph is the same number plus 4; the Error state and lines without code give -1. A disabled
    // trap keeps 11 although it is laid, and a moved trap keeps 10 even where the line has code
    // and kLineLaid is set.
    const Case cases[] = {
        {"code line, Inactive", Code, false, isInactive, -1, 0},
        {"code line, Trace", Code, false, isTrace, -1, 1},
        {"code line, Active", Code, false, isActive, -1, 2},
        {"code line, Frozen", Code, false, isFrozen, -1, 3},
        {"code line, Error", Code, false, isError, -1, -1},
        {"caret on code, Inactive", Code, true, isInactive, 4, 0},
        {"caret on code, Trace", Code, true, isTrace, 5, 1},
        {"caret on code, Active", Code, true, isActive, 6, 2},
        {"caret on code, Frozen", Code, true, isFrozen, 7, 3},
        {"caret without code", 0, true, isActive, -1, -1},
        {"moved trap without code", kLineMoved, false, isActive, -1, 10},
        {"moved trap on code", kLineMoved | Trap | kLineLaid, true, isActive, 6, 10},
        {"trap holding a slot", Trap | kLineLaid, false, isActive, -1, 8},
        {"trap laid without a slot", Trap | kLineNotLaid, false, isActive, -1, 9},
        {"trap not laid", Trap, false, isActive, -1, 10},
        {"disabled trap", Trap | kLineDisabled | kLineLaid, false, isActive, -1, 11},
        {"trap without code", kLineTrap, false, isActive, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaretGlyph(c.state, c.caret, c.inspector), c.caretGlyph);
        EXPECT_EQ(LineGlyph(c.state, c.inspector), c.lineGlyph);
    }
}

TEST(InspectorSourceDisplay, LineColoursCaretLineFirst) {
    using L = LineColours;
    // The first option is debug mode and the last marks the cursor line. The second is true in all
    // the option sets here, so no row depends on turning it off.
    const LineColourOptions all{true, true, true, true};
    const LineColourOptions noBreak{true, true, false, false};
    const LineColourOptions notDebug{false, true, true, true};
    struct Case {
        const char* name;
        std::uint16_t state;
        bool caret;
        LineColourOptions options;
        L expected;
    };
    // Several rows set more than one bit to fix which rule wins. At the caret an error beats a
    // trap, and the instance's debug line beats the white-on-black of code. Elsewhere the error
    // bit alone gives no colour, and a moved trap keeps BreakNoCode under noBreak, where an
    // ordinary trap gives None.
    const Case cases[] = {
        {"error line at the caret", kLineError | Trap, true, all, L::Error},
        {"error line elsewhere", kLineError, false, all, L::None},
        {"the instance's debug line at the caret", Code | kLineInstanceCursor, true, all, L::CursorHighlight},
        {"code at the caret in debug mode", Code | kLineLaid | kLineTrap, true, all, L::WhiteOnBlack},
        {"code at the caret outside debug mode", Code, true, notDebug, L::CursorHighlight},
        {"moved trap at the caret outside debug mode", kLineMoved, true, notDebug, L::BreakNoCode},
        {"moved trap elsewhere", kLineMoved, false, noBreak, L::BreakNoCode},
        {"trap lines not shown", Trap, false, noBreak, L::None},
        {"disabled trap", Trap | kLineDisabled, false, all, L::DisabledTrap},
        {"trap with the stack context", Trap | kLineUsesContext, false, all, L::Trap},
        {"trap without it", Trap, false, all, L::Break},
        {"plain line", Code, false, all, L::None},
        {"caret without code, cursor line marked", 0, true, all, L::CursorHighlight},
        {"caret without code, not marked", 0, true, {true, true, true, false}, L::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpecialLineColours(c.state, c.caret, c.options), c.expected);
    }
}

TEST(InspectorSourceDisplay, TrapButtonsOfTheCaretLine) {
    struct Case {
        const char* name;
        std::uint16_t state;
        bool collection;
        TrapButtons expected;
    };
    // A moved trap mixes two rows: its first number is 99, as for a line trap, but its second
    // stays 95, as for a line without one. The last flag is set just for the trap on code. Without
    // a collection even a trap line gives the same result as a line with no code.
    const Case cases[] = {
        {"line trap", Trap | kLineLaid, true, {99, 100, true, true, true}},
        {"code without trap", Code, true, {93, 95, true, true, false}},
        {"moved trap without code", kLineMoved, true, {99, 95, true, false, false}},
        {"no code", 0, true, {93, 95, false, false, false}},
        {"no collection", Trap, false, {93, 95, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaretTrapButtons(c.state, c.collection), c.expected);
    }
}

TEST(InspectorSourceDisplay, ValueColumnTexts) {
    bool dim = false;
    // A leading "#" is shown as "-". The "?" value leaves the text undimmed, while "!" dims it.
    EXPECT_EQ(ValueColumnText("#n=?", dim), "-n=?");
    EXPECT_FALSE(dim);
    EXPECT_EQ(ValueColumnText("n=!", dim), "n=!");
    EXPECT_TRUE(dim);
    // dim is still true from the call before, so this also proves that the function writes the
    // flag each time and does not merely set it.
    EXPECT_EQ(ValueColumnText("", dim), "");
    EXPECT_FALSE(dim);
}
