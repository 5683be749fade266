// The editor's desktop sections over any text: the closed-editors list read from it keeps one named
// entry per file with names the section can carry; the stored traps of the debug-line state read from
// it can all be written. Either, written and read again, gives what was read.
// The search dialogs' sections read from it keep only texts they can write, and written and read again
// give the same option sets and the histories as the sections keep them (the find dialog's newest 16).
// The editor windows' "textsyneditor" sections read from it, with the window's placement keys read
// between the two steps as the window reads them, end; what a window shows of them, written and read
// again, gives the same entries.
// Input: a choice byte (its value less that of '0', modulo 5: "closedtextsyneditors", "syndebug",
// "finddialog", "replacedialog", "textsyneditor"), then the desktop text.
#include "FuzzSupport.h"

#include "editor/KvClosedTextEditorCol.h"
#include "editor/KvEditorDesktopReader.h"
#include "editor/KvSearchDialogState.h"
#include "editor/TxSynDebugInfo.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "shell/KvDockPlacement.h"

#include <string>
#include <type_traits>
#include <vector>

namespace {

// The reader as the desktop file's reader leaves it: lower-case mode on.
template <typename Reader>
void Load(Reader& reader, const std::string& text) {
    SectionFileTokenizer in;
    if (!in.OpenText(text.data(), text.size()))
        return;
    if (StreamTokenizer* tokens = in.GetTokenizer())
        tokens->LowerCaseMode(true);
    if constexpr (std::is_same_v<Reader, TxSynDebugInfo>)
        reader.LoadTraps(in);
    else
        reader.LoadDsk(in);
}

template <typename Writer>
std::string Stored(korvel_fuzz::MemFile& file, const Writer& writer) {
    file.Empty();
    KvOFStream out(("/proc/self/fd/" + std::to_string(file.Handle())).c_str());
    if constexpr (std::is_same_v<Writer, TxSynDebugInfo>)
        writer.StoreTraps(out);
    else
        writer.StoreDsk(out);
    KORVEL_FUZZ_CHECK(out.GetState() == 0);
    out.Close();
    return file.Contents();
}

void ClosedEditors(korvel_fuzz::MemFile& file, const std::string& text) {
    KvClosedTextEditorCol read;
    Load(read, text);
    for (int i = 0; i < read.GetCount(); ++i) {
        const std::string& name = read.At(i).FileName;
        KORVEL_FUZZ_CHECK(!name.empty() && IsStorableQuotedText(name));
        KORVEL_FUZZ_CHECK(read.FindByName(name) == i);
    }
    KvClosedTextEditorCol again;
    Load(again, Stored(file, read));
    KORVEL_FUZZ_CHECK(again.GetCount() == read.GetCount());
    for (int i = 0; i < read.GetCount() && i < again.GetCount(); ++i)
        KORVEL_FUZZ_CHECK(again.At(i) == read.At(i));
}

void StoredTraps(korvel_fuzz::MemFile& file, const std::string& text) {
    TxSynDebugInfo read;
    Load(read, text);
    for (const auto& trap : read.GetStoredTraps())
        KORVEL_FUZZ_CHECK(CanStoreCompactTrapObject(*trap));
    TxSynDebugInfo again;
    Load(again, Stored(file, read));
    const auto& a = read.GetStoredTraps();
    const auto& b = again.GetStoredTraps();
    KORVEL_FUZZ_CHECK(a.size() == b.size());
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        KORVEL_FUZZ_CHECK(*a[i] == *b[i]);
}

// What a history comes back as: the texts the section can carry, at most `most` of them.
std::vector<std::string> Kept(const std::vector<std::string>& history, std::size_t most) {
    std::vector<std::string> kept;
    for (const std::string& text : history)
        if (kept.size() < most && !text.empty() && IsStorableQuotedText(text))
            kept.push_back(text);
    return kept;
}

std::string StoredText(korvel_fuzz::MemFile& file, void (*store)(KvOFStream&)) {
    file.Empty();
    KvOFStream out(("/proc/self/fd/" + std::to_string(file.Handle())).c_str());
    store(out);
    KORVEL_FUZZ_CHECK(out.GetState() == 0);
    out.Close();
    return file.Contents();
}

void LoadText(void (*load)(SectionFileTokenizer&), const std::string& text) {
    SectionFileTokenizer in;
    if (!in.OpenText(text.data(), text.size()))
        return;
    if (StreamTokenizer* tokens = in.GetTokenizer())
        tokens->LowerCaseMode(true);
    load(in);
}

void FindDialog(korvel_fuzz::MemFile& file, const std::string& text) {
    // As a dialog leaves it: one find-in-files scope set (a text without the section keeps it).
    GetFindDialogState() = {};
    GetFindDialogState().LastFindInFilesOptions = fifProjectFiles;
    LoadText(LoadFindDialogDesktop, text);
    const KvFindDialogState read = GetFindDialogState();
    LoadText(LoadFindDialogDesktop, StoredText(file, StoreFindDialogDesktop));
    const KvFindDialogState& again = GetFindDialogState();
    KORVEL_FUZZ_CHECK(again.LastPanelOptions == read.LastPanelOptions);
    KORVEL_FUZZ_CHECK(again.LastEditorOptions == read.LastEditorOptions);
    KORVEL_FUZZ_CHECK(again.LastFindInFilesOptions == read.LastFindInFilesOptions);
    KORVEL_FUZZ_CHECK(again.ImplicitSelText == read.ImplicitSelText);
    KORVEL_FUZZ_CHECK(again.FindHistory == Kept(read.FindHistory, 16));
    KORVEL_FUZZ_CHECK(again.DirHistory == Kept(read.DirHistory, 16));
    KORVEL_FUZZ_CHECK(again.MaskHistory == Kept(read.MaskHistory, 16));
}

void ReplaceDialog(korvel_fuzz::MemFile& file, const std::string& text) {
    GetReplaceDialogState() = {};
    LoadText(LoadReplaceDialogDesktop, text);
    const KvReplaceDialogState read = GetReplaceDialogState();
    LoadText(LoadReplaceDialogDesktop, StoredText(file, StoreReplaceDialogDesktop));
    const KvReplaceDialogState& again = GetReplaceDialogState();
    KORVEL_FUZZ_CHECK(again.LastPanelOptions == read.LastPanelOptions);
    KORVEL_FUZZ_CHECK(again.LastEditorOptions == read.LastEditorOptions);
    KORVEL_FUZZ_CHECK(again.LastPromptOnReplace == read.LastPromptOnReplace);
    KORVEL_FUZZ_CHECK(again.FindHistory == Kept(read.FindHistory, read.FindHistory.size()));
    KORVEL_FUZZ_CHECK(again.ReplaceHistory == Kept(read.ReplaceHistory, read.ReplaceHistory.size()));
}

// Every entry the reader gives, with the placement keys read between its two steps.
std::vector<KvEditorDesktopEntry> EditorEntries(const std::string& text) {
    std::vector<KvEditorDesktopEntry> entries;
    SectionFileTokenizer in;
    if (!in.OpenText(text.data(), text.size()))
        return entries;
    if (StreamTokenizer* tokens = in.GetTokenizer())
        tokens->LowerCaseMode(true);
    KvEditorDesktopReader reader(in);
    KvEditorDesktopEntry entry;
    while (reader.Next(entry)) {
        if (in.FindKey(KvDockPlacement::kKey, true)) {
            KvDockPlacement placement;
            LoadPlacement(in, placement);
        }
        in.ClearFail();
        reader.ReadEnd(entry);
        entries.push_back(entry);
    }
    return entries;
}

void EditorWindows(korvel_fuzz::MemFile& file, const std::string& text) {
    const KvEditorLocalParams defaults = SharedEditorLocalParams(-1);
    std::vector<KvEditorDesktopEntry> shown;
    for (KvEditorDesktopEntry entry : EditorEntries(text)) {
        KORVEL_FUZZ_CHECK(entry.LocalValues <= KvEditorLocalParams::Count);
        KORVEL_FUZZ_CHECK(entry.Local || entry.LocalValues == -1);
        // A window shows the values read over its defaults and writes all of them; a name the section
        // cannot carry leaves the window (or its font) out.
        entry.Params = entry.ParamsOver(defaults);
        entry.LocalValues = KvEditorLocalParams::Count;
        entry.Local = true;
        if (!IsStorableQuotedText(entry.FontName)) {
            entry.FontName.clear();
            entry.FontSize = 0;
        }
        if (IsStorableQuotedText(entry.FileName))
            shown.push_back(entry);
    }
    file.Empty();
    {
        KvOFStream out(("/proc/self/fd/" + std::to_string(file.Handle())).c_str());
        for (const KvEditorDesktopEntry& entry : shown)
            KORVEL_FUZZ_CHECK(StoreEditorDesktopEntry(out, entry, [](KvOFStream& section) {
                section.BeginKey(KvDockPlacement::kKey);
                StorePlacement(section, KvDockPlacement{});
                section << KvOFStream::EndLine;
            }));
        KORVEL_FUZZ_CHECK(out.GetState() == 0);
        out.Close();
    }
    KORVEL_FUZZ_CHECK(EditorEntries(file.Contents()) == shown);
}

} // namespace

KORVEL_FUZZ_TARGET {
    static korvel_fuzz::MemFile file("korvel-fuzz-editor-sections");
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Digits pick the readers in the seeds' first byte.
    switch (static_cast<unsigned char>(data[0] - '0') % 5) {
    case 0:
        ClosedEditors(file, text);
        break;
    case 1:
        StoredTraps(file, text);
        break;
    case 2:
        FindDialog(file, text);
        break;
    case 3:
        ReplaceDialog(file, text);
        break;
    default:
        EditorWindows(file, text);
        break;
    }
    return 0;
}
