/*
 * Builds the display options an editor window shows and writes its desktop section.
 * SharedEditorLocalParams gives a full set of options, which can serve as the defaults that
 * ParamsOver overlays with the values read. The writer's key order matters, because
 * KvEditorDesktopReader searches forward for "localparams", "font" and "relay".
 */
#include "KvEditorDesktopEntry.h"

#include "KvTextEditorOptions.h"
#include "kvutils/KvOFStream.h"

namespace {

std::int32_t Flag(bool on) { return on ? 1 : 0; }

} // namespace

KvEditorLocalParams SharedEditorLocalParams(int fileTypeId) {
    using O = KvTextEditorOptions;
    const O::CategoryValues category = O::OfCategory(O::GetFileCategory(fileTypeId));
    KvEditorLocalParams p;
    p.MarkCursorLine = O::GlobalMarkCursorLine;
    p.ShowBookmarks = O::GlobalShowBookmarks;
    p.ShowHiLine = O::GlobalShowHiLine;
    p.ShowBreakLine = O::GlobalShowBreakLine;
    p.ShowGutter = O::GlobalShowGutter;
    p.GutterWidth = O::GlobalGutterWidth;
    p.ShowRightMargin = O::GlobalShowRightMargin;
    p.RightMarginLine = O::GlobalRightMarginLine;
    p.SyntaxHighlight = O::GlobalSyntaxHighlight;
    p.TabWidth = category.TabSize;
    p.SmartTabs = category.SmartTabs;
    p.EnhancedHome = category.EnhancedHome;
    return p;
}

KvEditorLocalParams KvEditorDesktopEntry::ParamsOver(const KvEditorLocalParams& defaults) const {
    // The values were read first to last, so the ones read are the first LocalValues.
    KvEditorLocalParams shown = defaults;
    int at = 0;
    ForEachLocalValue(
        [&](auto& to, const auto& read) {
            // With LocalValues 10, values 0 to 9 (up to TabWidth) are taken and the last two keep
            // their defaults; with -1 none is taken.
            if (at++ < LocalValues)
                to = read;
        },
        shown, Params);
    return shown;
}

bool StoreEditorDesktopEntry(KvOFStream& out, const KvEditorDesktopEntry& e,
                             const std::function<void(KvOFStream&)>& placement) {
    // Tested before the section is opened, so a refused name leaves no partial section.
    if (!IsStorableQuotedText(e.FileName))
        return false;
    out.BeginSection(kEditorDesktopSection);
    out.BeginKey("editor");
    // The 1 is the local flag, whatever e.Local holds; the reader discards the 0 after Active.
    out << e.FileName << std::int32_t{1} << Flag(e.Active) << std::int32_t{0} << e.CaretLine << e.CaretColumn
        << e.BeginLine << e.BeginColumn << e.EndLine << e.EndColumn;
    // Unset bookmarks are written too, since the reader takes all ten pairs by position.
    for (const auto& [line, column] : e.Bookmarks)
        out << line << column;
    out << Flag(e.MarkCursorLine) << Flag(e.ShowHiLine) << Flag(e.ShowBookmarks) << Flag(e.ShowGutter)
        << KvOFStream::EndLine;
    if (placement)
        placement(out);
    out.BeginKey("localparams");
    ForEachLocalValue([&](const auto& value) { out << static_cast<std::int32_t>(value); }, e.Params);
    out << KvOFStream::EndLine;
    // Without this key the reader returns to its place and can still find "relay".
    if (IsStorableQuotedText(e.FontName)) {
        out.BeginKey("font");
        out << e.FontName << e.FontSize << KvOFStream::EndLine;
    }
    out.BeginKey("relay");
    out << Flag(e.Graphic) << KvOFStream::EndLine;
    out.EndSection();
    return true;
}
