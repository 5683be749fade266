// The decisions of the panel windows that need no pixels: what an object shows in each foreground
// mode, how an object's text is cut to the view, the mark at the panel's right edge, the view
// rectangle, the bit a double click writes, and the object dialog's format items.
#pragma once

#include "TKvPanelObject.h"

#include <cstdint>
#include <string>

// ForegroundMode: values, the value-1 text, the value-0 text, names, absolute operands.
enum KvPanelForegroundMode { PanelShowValue = 0, PanelShowValue1 = 1, PanelShowValue0 = 2, PanelShowName = 3,
                             PanelShowAbsolute = 4 };

// Cut marks an object's text gets where the view cuts it.
inline constexpr char PanelCutLeftMark = static_cast<char>(0xAB);
inline constexpr char PanelCutRightMark = static_cast<char>(0xBB);

// The cells an object shows in the mode (cell codes), and their colours.
std::string PanelObjectShownText(const TKvPanelObject& object, int mode, bool iecProject, std::uint32_t& foreground,
                                 std::uint32_t& background);

// The text of an object beginning at column objectLeft (from 0) cut to the view of visibleColumns
// from firstColumn (from 0): startCell receives the view cell (from 0) its first character goes to.
// Empty when nothing of it is in view.
std::string CutPanelObjectText(std::string text, int objectLeft, int firstColumn, int visibleColumns, int& startCell);

// The mark after the panel's last column, and the view cell (from 0) it starts at: " <" after the last
// column, or "<<" at the left edge once the view starts beyond the panel.
std::string PanelEdgeMark(int leftColumn, int lineWidth, int& cell);
// The mark takes this many cells.
inline constexpr int PanelEdgeMarkCells = 3;

// The view in the objects' convention (from 0, right and bottom exclusive).
TKvPanelRect PanelViewRect(int topLine, int leftColumn, int visibleColumns, int visibleRows);

// The byte a double click writes to a bit object: the masked bit inverted, every other bit clear.
inline std::uint8_t ToggledBitByte(std::uint8_t byte, std::uint8_t mask) {
    return static_cast<std::uint8_t>((byte ^ mask) & mask);
}

// The object dialog's format items: Character, Binary, Hexadecimal, Unsigned, Signed, Bit.
enum KvPanelFormatItem { PanelFormatChar = 0, PanelFormatBinary, PanelFormatHex, PanelFormatUnsigned,
                         PanelFormatSigned, PanelFormatBit };
int PanelFormatItemOfType(int displayType);
// The display type an item gives an object whose name resolved to resolvedType with that item size
// (a size other than 1, 2 or 4 counts as 8; floating types keep theirs).
int PanelDisplayTypeOfItem(int item, int itemSize, int resolvedType);
