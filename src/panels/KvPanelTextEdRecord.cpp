/*
 * Carries the state of a panel editor between a document and two keys of the desktop file. From
 * copies it out of a document, the Write methods store it, the Read methods take it back, and
 * ApplyTo checks it against the panel before handing it to a document. The values are stored by
 * position, without names, so the order in a Write method and in its Read method must change
 * together. ApplyTo does not pass the font on.
 */
#include "KvPanelTextEdRecord.h"

#include "KvPanelData.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "kvutils/StreamTokenizer.h"

#include <algorithm>

KvPanelTextEdRecord KvPanelTextEdRecord::From(const KvPanelEditorDocument& document,
                                              const std::string& fileName, bool isClipboard, bool isActive) {
    KvPanelTextEdRecord r;
    r.FileName = fileName;
    r.IsClipboard = isClipboard;
    r.IsActive = isActive;
    r.CaretLine = document.CaretLine;
    r.CaretColumn = document.CaretColumn;
    r.TopLine = document.TopLine;
    r.LeftColumn = document.LeftColumn;
    r.Selection = document.Selection;
    r.Bookmarks = document.Bookmarks;
    r.FontName = document.FontName;
    r.FontSize = document.FontSize;
    return r;
}

void KvPanelTextEdRecord::WriteEditor(KvOFStream& out) const {
    out.BeginKey("editor");
    out << StorableQuotedText(FileName) << (IsClipboard ? '1' : '0') << (IsActive ? '1' : '0') << CaretLine
        << CaretColumn << TopLine << LeftColumn << Selection.StartLine << Selection.StartColumn
        << Selection.EndLine << Selection.EndColumn;
    // The bookmarks come last, behind eleven fixed values, so a different number of them shifts
    // nothing else.
    for (const KvPanelBookmark& b : Bookmarks)
        out << b.Line << b.Column;
    out << KvOFStream::EndLine;
}

void KvPanelTextEdRecord::WriteFont(KvOFStream& out) const {
    out.BeginKey("font");
    out << StorableQuotedText(FontName) << FontSize << KvOFStream::EndLine;
}

bool KvPanelTextEdRecord::ReadEditor(SectionFileTokenizer& in) {
    in.ClearFail();
    if (!in.FindKey("editor", true))
        return false;
    // The reset clears whatever an earlier read left behind. The font has a key of its own, so it
    // is carried across.
    const std::string fontName = FontName;
    const std::int32_t fontSize = FontSize;
    *this = {};
    FontName = fontName;
    FontSize = fontSize;
    KvKeyValueReader values(in);
    FileName = values.String();
    IsClipboard = values.Int() != 0;
    IsActive = values.Int() != 0;
    CaretLine = values.Int();
    CaretColumn = values.Int();
    TopLine = values.Int();
    LeftColumn = values.Int();
    Selection.StartLine = values.Int();
    Selection.StartColumn = values.Int();
    Selection.EndLine = values.Int();
    Selection.EndColumn = values.Int();
    for (KvPanelBookmark& b : Bookmarks) {
        b.Line = values.Int();
        b.Column = values.Int();
    }
    // Running out of values is accepted for a short line; the fail state must not reach the next
    // read.
    in.ClearFail();
    return true;
}

bool KvPanelTextEdRecord::ReadFont(SectionFileTokenizer& in) {
    in.ClearFail();
    if (!in.FindKey("font", false))
        return false;
    KvKeyValueReader values(in);
    // Read into locals first, so that an unusable key leaves the old font untouched.
    const std::string name = values.String();
    const std::int32_t size = values.Int();
    in.ClearFail();
    if (name.empty() || size == 0)
        return false;
    FontName = name;
    FontSize = size;
    return true;
}

void KvPanelTextEdRecord::ApplyTo(KvPanelEditorDocument& d) const {
    if (IsClipboard) {
        d.CaretLine = d.CaretColumn = 1;
        return;
    }
    const KvPanelData& panel = d.GetPanel();
    const std::int32_t lines = static_cast<std::int32_t>(panel.Lines.size());
    // The line must be within 1..lines: refused tests it first, and the clamping below runs only
    // once the panel is known to have lines.
    auto lineLength = [&](std::int32_t line) {
        return static_cast<std::int32_t>(panel.Lines[static_cast<std::size_t>(line - 1)].size());
    };
    // What the editor refuses ends the restoring.
    auto refused = [&](std::int32_t line, std::int32_t column) {
        if (line < 1 || line > lines) {
            d.CaretLine = std::max(lines, 1);
            d.CaretColumn = 1;
            return true;
        }
        if (column < 1 || column > lineLength(line)) {
            d.CaretLine = line;
            d.CaretColumn = 1;
            return true;
        }
        return false;
    };
    // Each mark returns to its own slot. A refused one ends everything, so the marks before it
    // stay set while selection, caret and view are not restored.
    for (std::size_t b = 0; b < Bookmarks.size(); ++b) {
        const KvPanelBookmark& mark = Bookmarks[b];
        if (mark.Line == 0 || mark.Column == 0)
            continue;
        if (refused(mark.Line, mark.Column))
            return;
        d.Bookmarks[b] = mark;
    }
    if (Selection.StartLine != 0 || Selection.EndLine != 0) {
        // Both ends are checked before the assignment, so the document never receives half a
        // selection.
        if (refused(Selection.StartLine, Selection.StartColumn) ||
            refused(Selection.EndLine, Selection.EndColumn))
            return;
        d.Selection = Selection;
    }
    if (lines < 1) {
        d.CaretLine = d.CaretColumn = 1;
        return;
    }
    const std::int32_t line = std::clamp(CaretLine, 1, lines);
    d.CaretLine = line;
    // std::clamp needs its upper bound to be no less than the lower one, so an empty line counts
    // as length 1. The left column is limited by the caret line's length too.
    d.CaretColumn = std::clamp(CaretColumn, 1, std::max(lineLength(line), 1));
    d.TopLine = std::clamp(TopLine, 1, lines);
    d.LeftColumn = std::clamp(LeftColumn, 1, std::max(lineLength(line), 1));
}
