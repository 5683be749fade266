// One editor window's desktop section "textsyneditor" without the window: the file, caret, selection,
// bookmarks, the local display options, font and graphic view, and its writer. The window's placement
// keys lie between the "editor" line and "localparams"; the window writes them through the writer's
// callback. KvEditorDesktopReader reads the sections back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

class KvOFStream;

// The section's name; one per window.
inline constexpr const char* kEditorDesktopSection = "textsyneditor";

// The local display options, in the order of the "localparams" line.
struct KvEditorLocalParams {
    static constexpr int Count = 12;
    bool MarkCursorLine = false, ShowBookmarks = false, ShowHiLine = false, ShowBreakLine = false,
         ShowGutter = false;
    std::int32_t GutterWidth = 0;
    bool ShowRightMargin = false;
    std::int32_t RightMarginLine = 0;
    bool SyntaxHighlight = false;
    std::int32_t TabWidth = 0;
    bool SmartTabs = false, EnhancedHome = false;

    bool operator==(const KvEditorLocalParams&) const = default;
};

// Calls visit with each of the twelve values in line order, of one or more option sets side by side.
template <typename Visit, typename... Params>
void ForEachLocalValue(Visit&& visit, Params&... p) {
    visit(p.MarkCursorLine...);
    visit(p.ShowBookmarks...);
    visit(p.ShowHiLine...);
    visit(p.ShowBreakLine...);
    visit(p.ShowGutter...);
    visit(p.GutterWidth...);
    visit(p.ShowRightMargin...);
    visit(p.RightMarginLine...);
    visit(p.SyntaxHighlight...);
    visit(p.TabWidth...);
    visit(p.SmartTabs...);
    visit(p.EnhancedHome...);
}

// The shared options, with tab width, smart tabs and enhanced Home of the file type's category.
KvEditorLocalParams SharedEditorLocalParams(int fileTypeId);

struct KvEditorDesktopEntry {
    static constexpr int BookmarkCount = 10;

    std::string FileName; // as stored: relative to the project folder
    // Read as stored; written always 1. A 0 read means the shared options hold.
    bool Local = true;
    bool Active = false;
    std::int32_t CaretLine = 0, CaretColumn = 0;
    std::int32_t BeginLine = 1, BeginColumn = 1, EndLine = 1, EndColumn = 1;
    // Line, then column; a pair with a 0 is no bookmark.
    std::array<std::pair<std::int32_t, std::int32_t>, BookmarkCount> Bookmarks{};
    // Written after the bookmarks for older readers, never read back.
    bool MarkCursorLine = false, ShowHiLine = false, ShowBookmarks = false, ShowGutter = false;
    // How many of the "localparams" values were read, first to last: -1 when they were not (the local
    // flag 0 or the key missing). Written are all twelve.
    int LocalValues = -1;
    KvEditorLocalParams Params;
    // Written only when the section can carry the name.
    std::string FontName;
    std::int32_t FontSize = 0;
    bool Graphic = false;

    // The values the window shows: the ones read over the defaults (smart tabs and enhanced Home only
    // after the first ten were read).
    KvEditorLocalParams ParamsOver(const KvEditorLocalParams& defaults) const;

    bool operator==(const KvEditorDesktopEntry&) const = default;
};

// Writes the window's section; placement writes the window's placement keys after the "editor" line.
// A file name the quoted form cannot carry writes nothing (false): written altered it would name
// another file.
bool StoreEditorDesktopEntry(KvOFStream& out, const KvEditorDesktopEntry& entry,
                             const std::function<void(KvOFStream&)>& placement);
