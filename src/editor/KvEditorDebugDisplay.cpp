/*
 * Turns a line's state bits and a few options into display decisions: glyph, colours, menu items
 * and the graphic tab's visibility. The functions keep no state and paint nothing. The bits can be
 * set together, so the order of the tests is the priority, and moving a test changes what a line
 * shows.
 */
#include "KvEditorDebugDisplay.h"

#include "TxSynDebugInfo.h"

namespace kvdebugdisplay {

namespace {
using S = TxSynDebugInfo;
// With a mask of several bits, one set bit is enough; the cursor glyph relies on this.
constexpr bool Has(std::uint16_t state, std::uint16_t bit) { return (state & bit) != 0; }
} // namespace

Glyph GutterGlyph(std::uint16_t state, bool debug) {
    const bool trap = Has(state, S::LineSourceCondition);
    if (debug && Has(state, S::LineCode)) {
        // The cursor is tested before the traps, so a trap on its line shows only through the
        // combined glyph.
        if (Has(state, S::LineCursor))
            return Has(state, S::LineCondition | S::LineSourceCondition) ? GlyphCursorBreak : GlyphCursor;
        if (trap)
            return Has(state, S::LineLaid) ? GlyphTrapLaid : GlyphTrap;
        return GlyphCode;
    }
    // Reached outside debug mode or on a line without code; the laid bit makes no difference here.
    if (trap)
        return GlyphTrap;
    if (Has(state, S::LineCondition))
        return GlyphCondition;
    return GlyphNone;
}

namespace {
// A trap's own colours: the instance-context ones when its location uses the context.
LineColours TrapColours(std::uint16_t state) {
    return Has(state, S::LineUsesContext) ? LineColours::Trap : LineColours::Break;
}
} // namespace

LineColours SpecialLineColours(std::uint16_t state, const LineColourOptions& o) {
    const bool code = Has(state, S::LineCode);
    const bool trap = Has(state, S::LineSourceCondition);
    if (Has(state, S::LineCursor)) {
        // Comes before the options are read, so an error at the cursor is coloured even with all
        // of them off.
        if (Has(state, S::LineError))
            return LineColours::Error;
        if (code) {
            if (o.debug && o.showHiLine)
                return LineColours::CursorHighlight;
            if (!o.showBreakLine)
                return LineColours::None;
            // Tested before the disabled bit: a line with both gets BreakNoCode.
            if (Has(state, S::LineMoved))
                return LineColours::BreakNoCode;
            if (Has(state, S::LineDisabled))
                return LineColours::DisabledTrap;
            return trap ? TrapColours(state) : LineColours::None;
        }
        // At the cursor a trap without code keeps its own colours; elsewhere it gets BreakNoCode.
        if (trap)
            return o.showBreakLine ? TrapColours(state) : LineColours::None;
        return o.markCursorLine ? LineColours::CursorHighlight : LineColours::None;
    }
    if (!o.showBreakLine)
        return LineColours::None;
    if (code) {
        if (Has(state, S::LineDisabled))
            return LineColours::DisabledTrap;
        return trap ? TrapColours(state) : LineColours::None;
    }
    return trap ? LineColours::BreakNoCode : LineColours::None;
}

TrapItems TrapMenuItems(bool firmware, std::uint16_t state) {
    TrapItems items;
    if (!firmware)
        return items;
    const bool code = Has(state, S::LineCode);
    if (Has(state, S::LineSourceCondition)) {
        items.enableVisible = items.editVisible = true;
        // On a line without code both items stay visible but greyed, while clearing is still
        // offered.
        items.enableEnabled = items.editEnabled = code;
        items.enableChecked = !Has(state, S::LineDisabled);
        items.clearVisible = true;
    } else {
        items.layVisible = code;
    }
    return items;
}

bool RelayTabShown(bool show, int fileType, bool iecProject, bool asmSwitchOn) {
    if (!show)
        return false;
    return fileType == kAsmSourceType || fileType == kAsm380SourceType ||
           (fileType == kLadderType && iecProject && asmSwitchOn);
}

bool RelayShowTextVisible(int fileType, bool iecProject, bool asmSwitchOn) {
    // Any type but ladder gets the item; ladder needs both conditions, as for its tab.
    return fileType != kLadderType || (iecProject && asmSwitchOn);
}

} // namespace kvdebugdisplay
