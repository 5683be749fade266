// The editor's desktop sections over any text: the closed-editors list read from it keeps one named
// entry per file with names the section can carry; the stored traps of the debug-line state read from
// it can all be written. Either, written and read again, gives what was read.
// The search dialogs' sections read from it keep only texts they can write, and written and read again
// give the same option sets and the histories as the sections keep them (the find dialog's newest 16).
// The editor windows' "textsyneditor" sections read from it, with the window's placement keys read
// between the two steps as the window reads them, end; what a window shows of them, written and read
// again, gives the same entries.
// A closed editor's file opened again leaves the list and, closed again, comes back last. The stored
// traps restored into windows are each restored once or kept, and the windows closing store them back.
// A confirmed search text goes to the top of its history. The project file's text-editor section read
// from it writes back as it reads again.
// Input: a choice byte (its value less that of '0', modulo 6: "closedtextsyneditors", "syndebug",
// "finddialog", "replacedialog", "textsyneditor", "txtextsyneditor"), then the desktop text.
#include "FuzzSupport.h"

#include "editor/KvClosedTextEditorCol.h"
#include "editor/KvEditorDesktopReader.h"
#include "editor/KvSearchDialogState.h"
#include "editor/KvTextEditorOptions.h"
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

    // The first file opened again and closed once more: its entry moves to the end, unchanged. An
    // entry closed under a name differing only in case takes the place of the one there.
    const int count = read.GetCount();
    KORVEL_FUZZ_CHECK(read.GetFileName(count).empty() && read.TakeOut(count) == nullptr);
    if (count == 0)
        return;
    const std::string name = read.GetFileName(0);
    std::unique_ptr<KvClosedTextEditorObj> reopened = read.TakeOut(read.FindByName(name));
    KORVEL_FUZZ_CHECK(reopened != nullptr && read.FindByName(name) < 0 && read.GetCount() == count - 1);
    const KvClosedTextEditorObj closed = *reopened;
    read.Add(std::move(reopened));
    KORVEL_FUZZ_CHECK(read.GetCount() == count && read.FindByName(name) == count - 1 && read.At(count - 1) == closed);
    auto other = std::make_unique<KvClosedTextEditorObj>(closed);
    for (char& c : other->FileName)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
    read.Add(std::move(other));
    read.Add(std::make_unique<KvClosedTextEditorObj>());
    KORVEL_FUZZ_CHECK(read.GetCount() == count);
    again.RemoveByName(name);
    KORVEL_FUZZ_CHECK(again.GetCount() == count - 1 && again.FindByName(name) < 0);
}

// A stored trap as the debugger's condition holds it once restored into a window.
class RestoredCondition : public IKvBreakCondition {
public:
    explicit RestoredCondition(const KvCompactTrapObject& trap) : trap_(trap) {}
    bool IsAtLine() const override { return true; }
    std::uint32_t GetSlotMask() const override { return 0; }
    bool IsNotLaid() const override { return false; }
    bool IsLineMoved() const override { return trap_.LineMoved; }
    std::uint16_t GetLocationFlags() const override { return trap_.LocationFlags; }
    std::unique_ptr<KvCompactTrapObject> MakeCompactObject() const override {
        return std::make_unique<KvCompactTrapObject>(trap_);
    }

private:
    KvCompactTrapObject trap_;
};

// The traps read, restored into windows found by their file or last context name (names of a length
// divisible by 3 have no window; a trap on a line 3 modulo 4 is refused), then every window closed
// (its conditions stored back) and the stored traps moved into one window.
void RestoreTraps(TxSynDebugInfo& info) {
    const std::size_t read = info.GetStoredTraps().size();
    std::vector<std::unique_ptr<IKvBreakCondition>> restored;
    std::size_t refused = 0;
    info.OnMakeTrapLocation = [](HWND, const KvCompactTrapObject&) { return nullptr; };
    info.OnRebuildCondition = [](const KvCompactTrapObject& trap, KvInstanceContext*, KvTrapLocation*) {
        return std::make_unique<RestoredCondition>(trap);
    };
    info.OnConditionRestored = [&](std::unique_ptr<IKvBreakCondition> condition, const std::string&, int) {
        restored.push_back(std::move(condition));
    };
    const TxSynDebugInfo::TrapCallback callback = [&](const std::string&, int line, std::string& text, bool& accept,
                                                      KvInstanceContext*&, KvTrapLocation*, int& number) {
        accept = line % 4 != 3;
        refused += accept ? 0 : 1;
        text = "restored";
        number = line;
    };
    auto resolver = [&](HWND base) {
        return [&callback, base](const std::string& key, TxSynDebugInfo::TrapCallback& found, std::string& text) {
            if (key.size() % 3 == 0)
                return HWND(0);
            found = callback;
            text = key;
            return base + static_cast<HWND>(key.size() % 2);
        };
    };
    const int applied = info.RestoreTraps(resolver(1), resolver(3));
    const std::size_t kept = info.GetStoredTraps().size();
    KORVEL_FUZZ_CHECK(static_cast<std::size_t>(applied) == restored.size());
    KORVEL_FUZZ_CHECK(kept + restored.size() + refused == read);

    // The windows close: each condition is stored back and deleted, which hands out the next.
    std::vector<std::unique_ptr<IKvBreakCondition>> open = std::move(restored);
    info.OnNextTextCondition = [&](IKvDebugLineEditor*, IKvBreakCondition*& next) {
        next = open.empty() ? nullptr : open.back().get();
    };
    info.OnRemoveCondition = [&](IKvBreakCondition* condition, int) {
        KORVEL_FUZZ_CHECK(!open.empty() && open.back().get() == condition);
        open.pop_back();
    };
    const std::size_t closing = static_cast<std::size_t>(applied);
    KORVEL_FUZZ_CHECK(static_cast<std::size_t>(info.StoreTrapsOfText(nullptr)) == closing && open.empty());
    KORVEL_FUZZ_CHECK(info.GetStoredTraps().size() == kept + closing);
    for (std::size_t i = kept; i < info.GetStoredTraps().size(); ++i)
        KORVEL_FUZZ_CHECK(info.GetStoredTraps()[i]->OwnerWindow == 0);

    // The traps of closed windows (owner 0) go into one window, refused ones dropped.
    std::size_t ownerless = 0;
    for (const auto& trap : info.GetStoredTraps())
        ownerless += trap->OwnerWindow == 0 ? 1 : 0;
    refused = 0;
    const int moved = info.MoveTraps(0, 9, callback, "moved");
    KORVEL_FUZZ_CHECK(static_cast<std::size_t>(moved) + refused == ownerless);
    KORVEL_FUZZ_CHECK(info.GetStoredTraps().size() == kept + closing - ownerless);
    info.AddStoredTrap(nullptr);
    KORVEL_FUZZ_CHECK(info.ClearTraps() == static_cast<int>(kept + closing - ownerless));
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
    RestoreTraps(read);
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

    // The oldest text confirmed again, in capitals: on top, its old entry gone.
    std::vector<std::string> history = read.FindHistory;
    if (history.empty())
        return;
    std::string confirmed = history.back();
    for (char& c : confirmed)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    AddToHistory(history, confirmed);
    AddToHistory(history, ""); // changes nothing
    if (confirmed.empty())
        KORVEL_FUZZ_CHECK(history == read.FindHistory);
    else
        KORVEL_FUZZ_CHECK(history.front() == confirmed && history.size() == read.FindHistory.size());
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

// The project file's text-editor section: the search state and the shared editor options it holds,
// written and read again, write the same; the texts it cannot carry come back empty.
void ProjectOptions(korvel_fuzz::MemFile& file, const std::string& text) {
    auto reset = [] {
        GetEditorSearchState() = {};
        KvTextEditorOptions::ResetToDefaults();
    };
    reset();
    LoadText(LoadTextEditorProjectOptions, text);
    const KvEditorSearchState read = GetEditorSearchState();
    const std::string first = StoredText(file, StoreTextEditorProjectOptions);
    reset();
    LoadText(LoadTextEditorProjectOptions, first);
    const KvEditorSearchState& again = GetEditorSearchState();
    auto carried = [](const std::string& t) { return IsStorableQuotedText(t) ? t : std::string(); };
    KORVEL_FUZZ_CHECK(again.SearchOptions == read.SearchOptions);
    KORVEL_FUZZ_CHECK(again.FindInFilesOptions == read.FindInFilesOptions);
    KORVEL_FUZZ_CHECK(again.LastSearchText == carried(read.LastSearchText));
    KORVEL_FUZZ_CHECK(again.LastReplaceText == carried(read.LastReplaceText));
    KORVEL_FUZZ_CHECK(again.DirHistory == carried(read.DirHistory));
    KORVEL_FUZZ_CHECK(again.MaskHistory == carried(read.MaskHistory));
    KORVEL_FUZZ_CHECK(StoredText(file, StoreTextEditorProjectOptions) == first);
    // Other targets of the replay's process see the defaults.
    reset();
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
    switch (static_cast<unsigned char>(data[0] - '0') % 6) {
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
    case 4:
        EditorWindows(file, text);
        break;
    default:
        ProjectOptions(file, text);
        break;
    }
    return 0;
}
