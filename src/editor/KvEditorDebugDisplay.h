// What an editor window paints and offers for a line while the controller is debugged: the gutter
// glyph, the pair of special line colours, the trap items of its local menu, and the graphic tab's
// rule. Decisions only, over the line-state bits of TxSynDebugInfo::GetLineState, so the window and
// its tests share one source of truth.
#pragma once

#include <cstdint>

namespace kvdebugdisplay {

// Gutter glyphs by index (index 5 is not used); None paints nothing.
enum Glyph : int {
    GlyphNone = -1,
    GlyphCode = 0,
    GlyphCursor = 1,
    GlyphCursorBreak = 2,
    GlyphTrapLaid = 3,
    GlyphCondition = 4,
    GlyphTrap = 6,
};
inline constexpr int kGlyphCount = 7;
inline constexpr int kGlyphWidth = 11, kGlyphHeight = 14, kGlyphX = 14;

// The glyph of a line in the given state; debug is the editor's debug mode.
Glyph GutterGlyph(std::uint16_t state, bool debug);

// Which colour pair of the editor options paints a line.
enum class LineColours { None, Error, CursorHighlight, BreakNoCode, DisabledTrap, Trap, Break };

// The editor's display options the colour rule reads.
struct LineColourOptions {
    bool debug = false;          // the editor is in debug mode
    bool showHiLine = false;     // show the highlighted (cursor) line in debug mode
    bool showBreakLine = false;  // colour the lines with break conditions
    bool markCursorLine = false; // mark the cursor line outside debug mode
};
LineColours SpecialLineColours(std::uint16_t state, const LineColourOptions& options);

// The trap items of the local menu for the caret line.
struct TrapItems {
    bool enableVisible = false, enableEnabled = false, enableChecked = false;
    bool editVisible = false, editEnabled = false;
    bool layVisible = false;
    bool clearVisible = false;
};
// firmware: the controller supports traps.
TrapItems TrapMenuItems(bool firmware, std::uint16_t caretState);

// The trap location flags of a trap laid in a text editor.
constexpr std::uint16_t LayTrapLocationFlags(bool iecSource) { return iecSource ? 0x0300 : 0x0400; }

// The graphic tab: the file types with a relay or ladder view.
inline constexpr int kAsmSourceType = 4, kAsm380SourceType = 6, kLadderType = 34;
// Whether the tab set and the Relays item show; show is the caller's request.
bool RelayTabShown(bool show, int fileType, bool iecProject, bool asmSwitchOn);
// Whether the graphic view's local menu offers the text view.
bool RelayShowTextVisible(int fileType, bool iecProject, bool asmSwitchOn);
// The callers' request to show the tab for a central-unit type.
constexpr bool RelayTabRequested(int cpuType) { return cpuType != 7; }
// The second relay instruction table serves these central-unit types.
constexpr bool UsesSecondRelayTable(int cpuType) { return cpuType == 6 || cpuType == 7; }

} // namespace kvdebugdisplay
