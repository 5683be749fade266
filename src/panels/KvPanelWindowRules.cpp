/*
 * Works out what a panel window shows without drawing anything: an object's text and colours, the
 * part of a text in view, the edge mark, the view rectangle, and the mapping between display types
 * and format items. The functions keep no state and answer through return values and reference
 * parameters. Columns count from 0 in CutPanelObjectText, but from 1 in PanelEdgeMark and
 * PanelViewRect.
 */
#include "KvPanelWindowRules.h"

#include "KvTarnPanelColorLine.h"

#include "kvutils/KvCellCodePage.h"

#include <algorithm>

std::string PanelObjectShownText(const TKvPanelObject& object, int mode, bool iecProject, std::uint32_t& foreground,
                                 std::uint32_t& background) {
    const bool twoState = object.DisplayType == TKvPanelObject::TwoStateType;
    switch (mode) {
    case PanelShowValue1:
    case PanelShowValue0: {
        const bool one = mode == PanelShowValue1;
        // GetDisplay also writes the two colours, so the mode's own colours have to be set after
        // this call.
        std::string text = twoState ? object.GetShownStateText(one ? 1 : 0) : object.GetDisplay(foreground, background);
        foreground = one ? object.TextIn1Foreg : object.TextIn0Foreg;
        background = one ? object.TextIn1Backg : object.TextIn0Backg;
        return text;
    }
    case PanelShowName:
        foreground = PanelWhite;
        background = PanelRed;
        return Utf8ToCellText(object.Expression);
    case PanelShowAbsolute: {
        foreground = PanelWhite;
        background = PanelRed;
        if (object.ItemSize == 0)
            return "$ABS";
        // Area 'M' with address 10 gives "%M10" in an IEC project and "M10" otherwise.
        std::string text = iecProject ? "%" : "";
        text += static_cast<char>(object.Area);
        return text + std::to_string(static_cast<unsigned>(object.Address));
    }
    default:
        return object.GetDisplay(foreground, background);
    }
}

std::string CutPanelObjectText(std::string text, int objectLeft, int firstColumn, int visibleColumns, int& startCell) {
    startCell = objectLeft - firstColumn;
    if (text.empty())
        return text;
    const long long length = static_cast<long long>(text.size());
    if (objectLeft < firstColumn) {
        // "ABCDEF" at column 2 in a view from column 4 loses two characters; the mark then
        // replaces the C, giving the mark and "DEF" at cell 0. Replacing rather than inserting
        // keeps the rest in its columns.
        const long long lost = static_cast<long long>(firstColumn) - objectLeft;
        if (lost >= length)
            return {};
        text.erase(0, static_cast<std::size_t>(lost));
        text[0] = PanelCutLeftMark;
        startCell = 0;
        // A text cut at both sides keeps its left mark and loses what runs past the view.
        if (static_cast<long long>(text.size()) > visibleColumns)
            text.resize(static_cast<std::size_t>(std::max(0, visibleColumns)));
        return text;
    }
    if (static_cast<long long>(objectLeft) + length > static_cast<long long>(firstColumn) + visibleColumns) {
        // "ABCDEF" at column 8 in a view of columns 0 to 9 keeps two cells, "A" and the mark. Zero
        // or less means that the object begins right of the view, and back() needs a non-empty
        // text.
        const long long keep = static_cast<long long>(firstColumn) + visibleColumns - objectLeft;
        if (keep <= 0)
            return {};
        text.resize(static_cast<std::size_t>(keep));
        text.back() = PanelCutRightMark;
    }
    return text;
}

std::string PanelEdgeMark(int leftColumn, int lineWidth, int& cell) {
    if (leftColumn > lineWidth) {
        cell = 0;
        return "<<";
    }
    // With 80 columns and the view at column 1 the mark starts at cell 80, just after cells 0 to
    // 79.
    cell = lineWidth - leftColumn + 1;
    return " <";
}

TKvPanelRect PanelViewRect(int topLine, int leftColumn, int visibleColumns, int visibleRows) {
    return {leftColumn - 1, topLine - 1, leftColumn - 1 + visibleColumns, topLine - 1 + visibleRows};
}

// The reverse of PanelDisplayTypeOfItem. Types without a case, among them 13, 18 and the
// unresolved -1, count as signed.
int PanelFormatItemOfType(int displayType) {
    switch (displayType) {
    case 0: return PanelFormatChar;
    case 1: case 5: case 9: case 14: return PanelFormatBinary;
    case 2: case 6: case 10: case 15: return PanelFormatHex;
    case 3: case 7: case 11: case 16: return PanelFormatUnsigned;
    case TKvPanelObject::TwoStateType: return PanelFormatBit;
    default: return PanelFormatSigned;
    }
}

int PanelDisplayTypeOfItem(int item, int itemSize, int resolvedType) {
    if (resolvedType == 13 || resolvedType == 18)
        return resolvedType;
    const int size = itemSize == 1 ? 0 : itemSize == 2 ? 1 : itemSize == 4 ? 2 : 3;
    // Rows follow the items from Binary to Signed, columns the sizes 1, 2, 4 and 8, so the order
    // of KvPanelFormatItem matters. Hexadecimal with size 4 reads row 1, column 2 and gives type
    // 10.
    static constexpr int kTypes[4][4] = {{1, 5, 9, 14}, {2, 6, 10, 15}, {3, 7, 11, 16}, {4, 8, 12, 17}};
    switch (item) {
    // Character applies to one-byte items alone; other sizes keep the resolved type.
    case PanelFormatChar: return size == 0 ? 0 : resolvedType;
    case PanelFormatBinary:
    case PanelFormatHex:
    case PanelFormatUnsigned:
    case PanelFormatSigned: return kTypes[item - 1][size];
    case PanelFormatBit: return TKvPanelObject::TwoStateType;
    default: return resolvedType;
    }
}
