// What a POU inspector's source view paints and offers for a line: its two gutter glyphs, the pair of
// special line colours and the trap buttons of the caret line. The inspector's rules differ from a
// text editor's (a glyph for the caret line in the inspector's state, white on black for the debug
// line), so they are decided here over the line-state bits of TxSynDebugInfo::GetLineState.
#pragma once

#include <cstdint>
#include <string>

namespace kvinspector {

// Line-state bits the rules read.
enum : std::uint16_t {
    kLineCode = 0x0001,
    kLineInstanceCursor = 0x0004,
    kLineTrap = 0x0010,
    kLineError = 0x0020,
    kLineLaid = 0x0040,
    kLineNotLaid = 0x0080,
    kLineUsesContext = 0x0100,
    kLineMoved = 0x0200,
    kLineDisabled = 0x0400,
};

// Glyph indexes of the inspector's gutter image list; -1 paints nothing.
inline constexpr int kGlyphCount = 12;
inline constexpr int kCaretGlyphX = 2, kLineGlyphX = 14;
// At x = 2: a code line that is the caret line shows the inspector's state.
int CaretGlyph(std::uint16_t state, bool caretLine, int inspectorState);
// At x = 14: the trap or, for a code line, the inspector's state.
int LineGlyph(std::uint16_t state, int inspectorState);

enum class LineColours { None, Error, CursorHighlight, WhiteOnBlack, BreakNoCode, DisabledTrap, Trap, Break };
struct LineColourOptions {
    bool debug = false;
    bool showHiLine = false;
    bool showBreakLine = false;
    bool markCursorLine = false;
};
// First match wins; the caret line has rules of its own before the trap colours.
LineColours SpecialLineColours(std::uint16_t state, bool caretLine, const LineColourOptions& options);

// The trap buttons for the caret line: images of the shared list and enabled states.
struct TrapButtons {
    int trapImage = 93, conditionalImage = 95;
    bool trapEnabled = false, conditionalEnabled = false, toggleEnabled = false;
    bool operator==(const TrapButtons&) const = default;
};
inline constexpr int kImageLayTrap = 93, kImageLayConditional = 95, kImageClearTrap = 99, kImageClearConditional = 100;
TrapButtons CaretTrapButtons(std::uint16_t caretState, bool hasCollection);

// The value column's text of a line as drawn: a leading "#" shows as "-"; dim (the inactive caption
// colour) when it ends with "!".
std::string ValueColumnText(const std::string& text, bool& dim);

} // namespace kvinspector
