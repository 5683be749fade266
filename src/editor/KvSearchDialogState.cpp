/*
 * Keeps the last options, texts and histories of the search dialogs in three process-wide objects
 * and carries them to and from sections of the desktop and project files. Tables tie each key to
 * an option bit, so one pair of helpers writes and reads several option sets. A store function
 * begins its section, writes its keys and ends it; a load function opens the section first and
 * then finds each key by name. The load helpers clear the reader's fail state before and after a
 * lookup, so that one missing key does not spoil the next.
 */
#include "KvSearchDialogState.h"

#include "KvTextEditorOptions.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/synedit/SynEditTypes.h"
#include "platform/win/AsciiText.h"
#include "projects/PlcProjectFile.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr const char* kFindSection = "finddialog";
constexpr const char* kReplaceSection = "replacedialog";
constexpr const char* kProjectSection = "txtextsyneditor";
// The find dialog's section keeps the newest entries of each history only.
constexpr std::size_t kFindSectionHistory = 16;

struct KeyBit {
    const char* key;
    std::uint8_t bit;
};

constexpr KeyBit kSynKeys[] = {{"smatchcase", ssoMatchCase}, {"swholewords", ssoWholeWord},
                               {"sbackword", ssoBackwards},  {"sseltext", ssoSelectedOnly},
                               {"sglobal", ssoEntireScope},  {"sprompt", ssoPrompt}};
constexpr KeyBit kPanelKeys[] = {{"matchcase", PanelSearchMatchCase}, {"wholewords", PanelSearchWholeWords},
                                 {"backword", PanelSearchBackward},  {"seltext", PanelSearchSelectedOnly},
                                 {"global", PanelSearchFromStart}};
// The scope bits 0x08, 0x10 and 0x20 have no row here or in kFifFolderKeys, because the scope is
// stored as one number under "fifwhere". There are two tables since that key is written between
// them.
constexpr KeyBit kFifFlagKeys[] = {{"fifmatchcase", fifMatchCase}, {"fifwholewords", fifWholeWords},
                                   {"fifoutinstr", fifOutputOnly}};
constexpr KeyBit kFifFolderKeys[] = {{"fifsubdirs", fifSubfolders}, {"fif2ndmsg", fifSecondMessages}};

void WriteFlag(KvOFStream& out, const char* key, bool on) {
    out.BeginKey(key);
    out << static_cast<std::int32_t>(on ? 1 : 0) << KvOFStream::EndLine;
}

template <std::size_t N>
void WriteBits(KvOFStream& out, const KeyBit (&keys)[N], std::uint8_t options) {
    // A clear bit is written too, as 0. With kFifFlagKeys and options 0x05, fifmatchcase gets 1,
    // fifwholewords 0 and fifoutinstr 1.
    for (const KeyBit& k : keys)
        WriteFlag(out, k.key, (options & k.bit) != 0);
}

// Present with a non-zero value; searched from the current position, wrapping to the section start.
bool ReadFlag(SectionFileTokenizer& in, const char* key) {
    in.ClearFail();
    std::int32_t value = 0;
    const bool on = in.FindKey(key, true) && in.GetInt(value) && value != 0;
    in.ClearFail();
    return on;
}

template <std::size_t N>
std::uint8_t ReadBits(SectionFileTokenizer& in, const KeyBit (&keys)[N]) {
    // Bits without a row in the table stay 0, so the results of two tables can be joined with a
    // plain or.
    std::uint8_t options = 0;
    for (const KeyBit& k : keys)
        if (ReadFlag(in, k.key))
            options |= k.bit;
    return options;
}

// A history as one key of quoted values; left out when nothing of it can be written.
void WriteHistory(KvOFStream& out, const char* key, const std::vector<std::string>& history, std::size_t most) {
    // The texts are picked before the key is begun, so that an empty pick leaves no key without
    // values behind. The pointers refer into history, which must not change until they are
    // written.
    std::vector<const std::string*> kept;
    for (const std::string& text : history) {
        // Skipped texts do not count towards the limit: of 18 entries with one empty and the rest
        // storable, a limit of 16 still yields 16.
        if (kept.size() == most)
            break;
        if (!text.empty() && IsStorableQuotedText(text))
            kept.push_back(&text);
    }
    if (kept.empty())
        return;
    out.BeginKey(key);
    for (const std::string* text : kept)
        out << *text;
    out << KvOFStream::EndLine;
}

// Appends to the list in file order, so the caller empties it first; the newest entry, written
// first, comes back first.
void ReadHistory(SectionFileTokenizer& in, const char* key, std::vector<std::string>& history) {
    in.ClearFail();
    if (in.FindKey(key, true)) {
        KvKeyValueReader values(in);
        for (std::string text = values.String(); values.Ok(); text = values.String())
            history.push_back(std::move(text));
    }
    in.ClearFail();
}

// Unlike WriteHistory this writes the key in every case, with an empty text in place of one the
// section cannot carry.
void WriteText(KvOFStream& out, const char* key, const std::string& text) {
    out.BeginKey(key);
    out << (IsStorableQuotedText(text) ? text : std::string()) << KvOFStream::EndLine;
}

void ReadText(SectionFileTokenizer& in, const char* key, std::string& text) {
    in.ClearFail();
    if (in.FindKey(key, true)) {
        KvKeyValueReader values(in);
        // Read aside first, so a failed read leaves the caller's text as it was.
        std::string read = values.String();
        if (values.Ok())
            text = std::move(read);
    }
    in.ClearFail();
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return platform::ToLowerAscii(x) == platform::ToLowerAscii(y);
           });
}

} // namespace

int FindInFilesWhere(std::uint8_t options) {
    // Bits are tested in order, so the project scope wins if several are set: 0x18 gives 0, 0x10
    // gives 1, and no scope bit at all gives 2.
    return (options & fifProjectFiles) ? 0 : (options & fifOpenFiles) ? 1 : 2;
}

std::uint8_t FindInFilesScopeOfWhere(int where) {
    // Any number but 0 and 1, such as 7 from an edited file, becomes folders, so exactly one scope
    // bit results.
    return where == 0 ? fifProjectFiles : where == 1 ? fifOpenFiles : fifFolders;
}

KvFindDialogState& GetFindDialogState() {
    static KvFindDialogState state;
    return state;
}

KvReplaceDialogState& GetReplaceDialogState() {
    static KvReplaceDialogState state;
    return state;
}

KvEditorSearchState& GetEditorSearchState() {
    static KvEditorSearchState state;
    return state;
}

void AddToHistory(std::vector<std::string>& history, const std::string& text) {
    if (text.empty())
        return;
    // Only the first match is looked for, which is enough while the list holds no duplicates.
    // Adding "a" to {"b", "A"} gives {"a", "b"}: the new spelling replaces the old.
    const auto same = std::find_if(history.begin(), history.end(),
                                   [&](const std::string& entry) { return SameTextIgnoringCase(entry, text); });
    // text must not refer to an entry of this list, since erasing shifts the entries before text
    // is inserted.
    if (same != history.end())
        history.erase(same);
    history.insert(history.begin(), text);
}

void WriteSynSearchOptions(KvOFStream& out, std::uint8_t options) { WriteBits(out, kSynKeys, options); }
std::uint8_t ReadSynSearchOptions(SectionFileTokenizer& in) { return ReadBits(in, kSynKeys); }
void WritePanelSearchOptions(KvOFStream& out, std::uint8_t options) { WriteBits(out, kPanelKeys, options); }
std::uint8_t ReadPanelSearchOptions(SectionFileTokenizer& in) { return ReadBits(in, kPanelKeys); }

void WriteFindInFilesOptions(KvOFStream& out, std::uint8_t options) {
    // Options 0x49 write fifmatchcase 1, fifwholewords 0, fifoutinstr 0, then fifwhere 0,
    // fifsubdirs 1 and fif2ndmsg 0.
    WriteBits(out, kFifFlagKeys, options);
    out.BeginKey("fifwhere");
    out << static_cast<std::int32_t>(FindInFilesWhere(options)) << KvOFStream::EndLine;
    WriteBits(out, kFifFolderKeys, options);
}

std::uint8_t ReadFindInFilesOptions(SectionFileTokenizer& in) {
    std::uint8_t options = ReadBits(in, kFifFlagKeys) | ReadBits(in, kFifFolderKeys);
    in.ClearFail();
    std::int32_t where = 2;
    // Set again in case the failed GetInt changed the number.
    if (!in.FindKey("fifwhere", true) || !in.GetInt(where))
        where = 2;
    in.ClearFail();
    return options | FindInFilesScopeOfWhere(where);
}

void StoreFindDialogDesktop(KvOFStream& out) {
    const KvFindDialogState& s = GetFindDialogState();
    out.BeginSection(kFindSection);
    WritePanelSearchOptions(out, s.LastPanelOptions);
    WriteSynSearchOptions(out, s.LastEditorOptions);
    WriteFlag(out, "implicitseltext", s.ImplicitSelText);
    WriteHistory(out, "findhistory", s.FindHistory, kFindSectionHistory);
    WriteFindInFilesOptions(out, s.LastFindInFilesOptions);
    WriteHistory(out, "fifdirhistory", s.DirHistory, kFindSectionHistory);
    WriteHistory(out, "fifmaskhistory", s.MaskHistory, kFindSectionHistory);
    out.EndSection();
}

void LoadFindDialogDesktop(SectionFileTokenizer& in) {
    KvFindDialogState& s = GetFindDialogState();
    s.FindHistory.clear();
    s.DirHistory.clear();
    s.MaskHistory.clear();
    in.ClearFail();
    if (!in.OpenSection(kFindSection)) {
        in.ClearFail();
        return;
    }
    // Texts come back in the case they were typed in.
    SmartKeepCase keepCase(in);
    s.LastPanelOptions = ReadPanelSearchOptions(in);
    s.LastEditorOptions = ReadSynSearchOptions(in);
    s.ImplicitSelText = ReadFlag(in, "implicitseltext");
    ReadHistory(in, "findhistory", s.FindHistory);
    s.LastFindInFilesOptions = ReadFindInFilesOptions(in);
    ReadHistory(in, "fifdirhistory", s.DirHistory);
    ReadHistory(in, "fifmaskhistory", s.MaskHistory);
}

void StoreReplaceDialogDesktop(KvOFStream& out) {
    const KvReplaceDialogState& s = GetReplaceDialogState();
    out.BeginSection(kReplaceSection);
    WritePanelSearchOptions(out, s.LastPanelOptions);
    WriteSynSearchOptions(out, s.LastEditorOptions);
    WriteFlag(out, "promptonreplace", s.LastPromptOnReplace);
    WriteHistory(out, "findhistory", s.FindHistory, s.FindHistory.size());
    WriteHistory(out, "replacehistory", s.ReplaceHistory, s.ReplaceHistory.size());
    out.EndSection();
}

void LoadReplaceDialogDesktop(SectionFileTokenizer& in) {
    KvReplaceDialogState& s = GetReplaceDialogState();
    s.FindHistory.clear();
    s.ReplaceHistory.clear();
    // Reset before the section test, so the prompt is off without the section, while the two
    // option bytes then keep their values.
    s.LastPromptOnReplace = false;
    in.ClearFail();
    if (!in.OpenSection(kReplaceSection)) {
        in.ClearFail();
        return;
    }
    SmartKeepCase keepCase(in);
    s.LastPanelOptions = ReadPanelSearchOptions(in);
    s.LastEditorOptions = ReadSynSearchOptions(in);
    s.LastPromptOnReplace = ReadFlag(in, "promptonreplace");
    ReadHistory(in, "findhistory", s.FindHistory);
    ReadHistory(in, "replacehistory", s.ReplaceHistory);
}

void StoreTextEditorProjectOptions(KvOFStream& out) {
    const KvEditorSearchState& s = GetEditorSearchState();
    out.BeginSection(kProjectSection);
    WriteSynSearchOptions(out, s.SearchOptions);
    WriteFindInFilesOptions(out, s.FindInFilesOptions);
    // Here "findhistory" and the three keys after it hold one text each, not a list as in the
    // dialog sections.
    WriteText(out, "findhistory", s.LastSearchText);
    WriteText(out, "replacehistory", s.LastReplaceText);
    WriteText(out, "dirhistory", s.DirHistory);
    WriteText(out, "maskhistory", s.MaskHistory);
    // Goes into the section still open, so the option keys there must differ from the search keys
    // written above.
    KvTextEditorOptions::Write(out);
    out.EndSection();
}

void LoadTextEditorProjectOptions(SectionFileTokenizer& in) {
    in.ClearFail();
    if (!in.OpenSection(kProjectSection)) {
        in.ClearFail();
        return;
    }
    SmartKeepCase keepCase(in);
    KvEditorSearchState& s = GetEditorSearchState();
    // Both option bytes are replaced as a whole, a missing key counting as off, whereas the four
    // texts below stay when their key is missing.
    s.SearchOptions = ReadSynSearchOptions(in);
    s.FindInFilesOptions = ReadFindInFilesOptions(in);
    ReadText(in, "findhistory", s.LastSearchText);
    ReadText(in, "replacehistory", s.LastReplaceText);
    ReadText(in, "dirhistory", s.DirHistory);
    ReadText(in, "maskhistory", s.MaskHistory);
    in.ClearFail();
    KvTextEditorOptions::Read(in);
    in.ClearFail();
}

void RegisterTextEditorProjectSection() {
    RegisterSectionOwner(kProjectSection, {StoreTextEditorProjectOptions, LoadTextEditorProjectOptions});
}

void UnregisterTextEditorProjectSection() { UnregisterSectionOwner(kProjectSection); }
