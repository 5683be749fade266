/*
 * Maps a line's state bits to gutter glyphs, special colours and trap buttons, and prepares the
 * text of the value column. The functions keep no state, and their results follow from the
 * arguments alone. The tests run as cascades in which the first match returns, so their order is
 * the priority between bits set at the same time.
 */
#include "KvInspectorSourceDisplay.h"

#include "KvPouDebugWindowModel.h"

namespace kvinspector {

namespace {

// The glyph of a state among four laid out Inactive, Trace, Active, Frozen from base.
int StateGlyph(int base, int inspectorState) {
    switch (inspectorState) {
    case isInactive: return base;
    case isTrace: return base + 1;
    case isActive: return base + 2;
    case isFrozen: return base + 3;
    default: return -1;
    }
}

} // namespace

int CaretGlyph(std::uint16_t state, bool caretLine, int inspectorState) {
    // The caret's glyphs start at 4 and the plain line's at 0, so an active inspector shows 6 here
    // and 2 in LineGlyph.
    return (state & kLineCode) && caretLine ? StateGlyph(4, inspectorState) : -1;
}

int LineGlyph(std::uint16_t state, int inspectorState) {
    // Tested ahead of the code bit, so a moved line gets its glyph even where there is no code.
    if (state & kLineMoved)
        return 10;
    if (!(state & kLineCode))
        return -1;
    if (state & kLineTrap) {
        if (state & kLineDisabled)
            return 11;
        if (state & kLineLaid)
            return 8;
        if (state & kLineNotLaid)
            return 9;
        // A trap that is neither disabled, laid nor marked as not laid shares the glyph of a moved
        // line.
        return 10;
    }
    return StateGlyph(0, inspectorState);
}

LineColours SpecialLineColours(std::uint16_t state, bool caretLine, const LineColourOptions& o) {
    if (caretLine) {
        // An error is coloured only while the caret is on its line; elsewhere the bit has no
        // effect.
        if (state & kLineError)
            return LineColours::Error;
        if (o.debug && o.showHiLine && (state & kLineCode))
            return state & kLineInstanceCursor ? LineColours::CursorHighlight : LineColours::WhiteOnBlack;
    }
    if (state & kLineMoved)
        return LineColours::BreakNoCode;
    // This also ends the search for the caret line, so markCursorLine has no effect while
    // showBreakLine is off.
    if (!o.showBreakLine)
        return LineColours::None;
    if (state & kLineDisabled)
        return LineColours::DisabledTrap;
    if (state & kLineTrap)
        return state & kLineUsesContext ? LineColours::Trap : LineColours::Break;
    return caretLine && o.markCursorLine ? LineColours::CursorHighlight : LineColours::None;
}

TrapButtons CaretTrapButtons(std::uint16_t s, bool hasCollection) {
    TrapButtons b;
    if (!hasCollection)
        return b;
    if (s & kLineTrap) {
        b = {kImageClearTrap, kImageClearConditional, true, true, true};
    } else if (s & kLineCode) {
        b = {kImageLayTrap, kImageLayConditional, true, true, false};
    } else {
        // Without trap or code, only a moved line leaves the trap button enabled, and then with
        // the clearing image; the other two buttons stay disabled.
        b.trapEnabled = (s & kLineMoved) != 0;
        b.trapImage = b.trapEnabled ? kImageClearTrap : kImageLayTrap;
    }
    return b;
}

std::string ValueColumnText(const std::string& text, bool& dim) {
    // The '!' only sets dim and stays in the text: "#12!" becomes "-12!" with dim true.
    dim = !text.empty() && text.back() == '!';
    if (!text.empty() && text.front() == '#')
        return "-" + text.substr(1);
    return text;
}

} // namespace kvinspector
