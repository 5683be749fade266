/*
 * Searches a panel in two ways: for an object by its expression, and for text among the background
 * rows. The object search runs from FindNextPanelObject through FindPanelObject, which takes its
 * first index from PanelSearchStart and tests the objects from there with PanelObjectMatches. The
 * text search is FindPanelText, which asks TextAt about one cell after another. Carets count from
 * 1, but rectangles and cell offsets count from 0, so the ones added and subtracted here are
 * conversions. Neither search wraps round.
 */
#include "KvPanelSearch.h"

#include "KvPanelData.h"
#include "KvPanelEditorDocument.h"
#include "kvutils/KvMsgTable.h"
#include "platform/win/AsciiText.h"

#include <algorithm>
#include <cctype>

// Whole words means here that the entire expression equals the text, unlike in TextAt, which looks
// at the neighbouring characters. Without that bit an empty text matches every expression.
bool PanelObjectMatches(const std::string& expression, const std::string& text, int options) {
    const bool matchCase = (options & PanelSearchMatchCase) != 0;
    const bool wholeWords = (options & PanelSearchWholeWords) != 0;
    if (matchCase && wholeWords)
        return expression == text;
    if (matchCase)
        return expression.find(text) != std::string::npos;
    if (wholeWords)
        return platform::EqualsNoCase(expression, text);
    return platform::UpperAscii(expression).find(platform::UpperAscii(text)) != std::string::npos;
}

int PanelSearchStart(const TKvPanelCollection& objects, std::int32_t caretLine, std::int32_t caretColumn,
                     int options) {
    const int count = objects.GetCount();
    if (count == 0)
        return -1;
    if (options & PanelSearchFromStart)
        return 0;
    // A hit leaves the caret on the object's first cell, so starting behind the object under the
    // caret lets a repeated search move on instead of finding the same object again.
    if (TKvPanelObject* under = objects.FindAtCell(caretLine, caretColumn)) {
        const int next = objects.IndexOf(under) + 1;
        return next < count ? next : -1;
    }
    int lastOnLine = -1;
    for (int i = 0; i < count; ++i) {
        const TKvPanelObject& o = *objects[i];
        if (o.Rect.Top != caretLine - 1)
            continue;
        if (o.Rect.Right >= caretColumn)
            return i;
        lastOnLine = i;
    }
    if (lastOnLine < 0)
        return 0;
    return lastOnLine + 1 < count ? lastOnLine + 1 : -1;
}

TKvPanelObject* FindPanelObject(const TKvPanelCollection& objects, std::int32_t caretLine,
                                std::int32_t caretColumn, const std::string& text, int options) {
    const int start = PanelSearchStart(objects, caretLine, caretColumn, options);
    if (start < 0)
        return nullptr;
    for (int i = start; i < objects.GetCount(); ++i)
        if (PanelObjectMatches(objects[i]->Expression, text, options))
            return objects[i];
    return nullptr;
}

bool FindNextPanelObject(KvPanelEditorDocument& document, const std::string& text, int options) {
    if (!(options & PanelSearchFind))
        return false;
    TKvPanelObject* found =
        FindPanelObject(document.GetPanel().Objects, document.CaretLine, document.CaretColumn, text, options);
    if (!found)
        return false;
    document.CaretLine = found->Rect.Top + 1;
    document.CaretColumn = found->Rect.Left + 1;
    return true;
}

namespace {

// Bytes from 0x80 up count as letters, so national characters do not split a word. The cast is
// needed because isalnum is undefined for negative values.
bool WordCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || u >= 0x80;
}

bool TextAt(const std::string& row, std::size_t at, const std::string& text, int options) {
    // This also rejects a start beyond a row shorter than the panel's width, and it keeps a match
    // within one row.
    if (at + text.size() > row.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char a = row[at + i], b = text[i];
        if (options & PanelSearchMatchCase ? a != b
                                           : std::toupper(static_cast<unsigned char>(a)) !=
                                                 std::toupper(static_cast<unsigned char>(b)))
            return false;
    }
    if (options & PanelSearchWholeWords) {
        if (at > 0 && WordCharacter(row[at - 1]))
            return false;
        if (at + text.size() < row.size() && WordCharacter(row[at + text.size()]))
            return false;
    }
    return true;
}

} // namespace

bool FindPanelText(const KvPanelData& panel, std::int32_t& line, std::int32_t& column, const std::string& text,
                   int options) {
    const auto lines = static_cast<std::int32_t>(panel.Lines.size());
    if (text.empty() || lines == 0)
        return false;
    const bool back = options & PanelSearchBackward;
    // Cells counted from 0 over the whole panel, row after row.
    const std::int64_t width = std::max<std::int32_t>(1, panel.LineWidth);
    const std::int64_t last = lines * width - 1;
    std::int64_t at = options & PanelSearchFromStart ? (back ? last : 0)
                                                     : (std::int64_t(line) - 1) * width + (column - 1) + (back ? -1 : 1);
    for (; at >= 0 && at <= last; at += back ? -1 : 1) {
        const std::string& row = panel.Lines[static_cast<std::size_t>(at / width)];
        if (TextAt(row, static_cast<std::size_t>(at % width), text, options)) {
            line = static_cast<std::int32_t>(at / width) + 1;
            column = static_cast<std::int32_t>(at % width) + 1;
            return true;
        }
    }
    return false;
}

std::string PanelSearchNotFoundText(const std::string& text) {
    return GetMsgStr(6903) + text + GetMsgStr(6904);
}
