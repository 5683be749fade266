// What the editor control and its callers share without Qt: coordinates, options, status changes,
// the search option byte and the column rule.
#pragma once

#include <cstdint>
#include <string_view>

// A place in the text: Line 1-based, Char the 1-based byte column in that line (a tab counts one).
struct TBufferCoord {
    int Char = 1;
    int Line = 1;
    friend bool operator==(const TBufferCoord&, const TBufferCoord&) = default;
    friend bool operator<(const TBufferCoord& a, const TBufferCoord& b) {
        return a.Line < b.Line || (a.Line == b.Line && a.Char < b.Char);
    }
};

enum class TSynSelectionMode { smNormal, smColumn, smLine };

// Editor options, one bit each (docs/synedit.md says what each does).
enum TSynEditorOption : std::uint32_t {
    eoAutoIndent = 1u << 0,
    eoTabIndent = 1u << 1,
    eoTabsToSpaces = 1u << 2,
    eoSmartTabs = 1u << 3,
    eoEnhanceHomeKey = 1u << 4,
    eoSmartTabDelete = 1u << 5,
    eoTrimTrailingSpaces = 1u << 6,
    eoGroupUndo = 1u << 7,
    eoScrollPastEol = 1u << 8,
    eoRightMouseMovesCursor = 1u << 9,
    eoKeepCaretX = 1u << 10,
    eoShowScrollHint = 1u << 11,
    eoColumnBlocks = 1u << 12,
};
using TSynEditorOptions = std::uint32_t;

enum TSynStatusChange : std::uint32_t {
    scCaretX = 1u << 0,
    scCaretY = 1u << 1,
    scModified = 1u << 2,
    scInsertMode = 1u << 3,
    scReadOnly = 1u << 4,
    scSelection = 1u << 5,
    scTopLine = 1u << 6,
    scLeftChar = 1u << 7,
};
using TSynStatusChanges = std::uint32_t;

// The search option byte of the search dialogs and the desktop file.
enum TSynSearchOption : std::uint8_t {
    ssoMatchCase = 0x01,
    ssoWholeWord = 0x02,
    ssoBackwards = 0x04,
    ssoEntireScope = 0x08,
    ssoSelectedOnly = 0x10,
    ssoReplace = 0x20,
    ssoReplaceAll = 0x40,
    ssoPrompt = 0x80,
};
using TSynSearchOptions = std::uint8_t;

// The answer to a prompted replacement.
enum class TSynReplaceAction { raCancel, raSkip, raReplace, raReplaceAll };

namespace platform {

// The one column rule: a byte column (1-based, a tab one byte) against the display column (1-based,
// tabs expanded to the next multiple of tabWidth, a UTF-8 sequence one cell, any other byte one cell).
// Columns past the end of the line continue one cell per byte, so virtual space maps both ways.
int DisplayColumnOf(std::string_view line, int byteColumn, int tabWidth);
// The byte column whose cell covers displayColumn (a column inside a tab gives the tab's byte).
int ByteColumnOf(std::string_view line, int displayColumn, int tabWidth);

} // namespace platform
