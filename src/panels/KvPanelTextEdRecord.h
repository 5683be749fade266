// A panel window's state in the desktop file, section "paneltexted": the key "editor" (file, the
// clipboard and active flags, caret, view, selection, bookmarks) and the key "font". The window writes
// its placement item between the two.
#pragma once

#include "KvPanelEditorDocument.h"

#include <cstdint>
#include <string>

class KvOFStream;
class SectionFileTokenizer;

struct KvPanelTextEdRecord {
    static constexpr const char* SectionName = "paneltexted";

    // As stored: relative to the project folder.
    std::string FileName;
    bool IsClipboard = false;
    bool IsActive = false;
    std::int32_t CaretLine = 0, CaretColumn = 0, TopLine = 0, LeftColumn = 0;
    KvPanelSelection Selection;
    KvPanelBookmarks Bookmarks;
    std::string FontName;
    std::int32_t FontSize = 0;

    // The document's state under the name given.
    static KvPanelTextEdRecord From(const KvPanelEditorDocument& document, const std::string& fileName,
                                    bool isClipboard, bool isActive);

    void WriteEditor(KvOFStream& out) const;
    void WriteFont(KvOFStream& out) const;
    // The key "editor" of the open section; false without it. A missing value reads as 0.
    bool ReadEditor(SectionFileTokenizer& in);
    // The key "font" after the current place; false (the font left as it was) without it, or with an
    // empty name or a zero size.
    bool ReadFont(SectionFileTokenizer& in);

    // Puts the state back into a file window's document: bookmarks whose line and column are set,
    // the selection, the caret cut to the panel, the view. A place the panel does not have ends it,
    // the caret at column 1 of its line (a column outside) or of the last line (a line outside). The
    // clipboard panel's caret just goes to (1, 1).
    void ApplyTo(KvPanelEditorDocument& document) const;
};
