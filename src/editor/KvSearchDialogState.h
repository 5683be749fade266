// The search dialogs' state without windows: the option bytes of the editor's, the operator panel's
// and find in files' searches, the process-wide histories and last options of the find and replace
// dialogs, the case-blind move-to-top history, and the sections that keep them: "finddialog" and
// "replacedialog" in the desktop file, "txtextsyneditor" in the project file.
#pragma once

#include "kvutils/KvPanelSearchOptions.h"

#include <cstdint>
#include <string>
#include <vector>

class KvOFStream;
class SectionFileTokenizer;

// Find in files' option byte: exactly one of the three scopes is set.
enum KvFindInFilesOption : std::uint8_t {
    fifMatchCase = 0x01,
    fifWholeWords = 0x02,
    fifOutputOnly = 0x04,
    fifProjectFiles = 0x08,
    fifOpenFiles = 0x10,
    fifFolders = 0x20,
    fifSubfolders = 0x40,
    fifSecondMessages = 0x80,
};

// The scope of find-in-files options as the where group's choice: 0 project, 1 open files, 2 folders.
int FindInFilesWhere(std::uint8_t options);
std::uint8_t FindInFilesScopeOfWhere(int where);

// The find dialog's process-wide state.
struct KvFindDialogState {
    std::vector<std::string> FindHistory; // shared by both pages
    std::vector<std::string> DirHistory;
    std::vector<std::string> MaskHistory;
    std::uint8_t LastPanelOptions = 0;
    std::uint8_t LastEditorOptions = 0;
    std::uint8_t LastFindInFilesOptions = 0;
    std::uint32_t AppearanceOptions = 0;
    // The selected text is taken by default (shared with the replace dialog).
    bool ImplicitSelText = false;
};

struct KvReplaceDialogState {
    std::vector<std::string> FindHistory;
    std::vector<std::string> ReplaceHistory;
    std::uint8_t LastPanelOptions = 0;
    std::uint8_t LastEditorOptions = 0;
    bool LastPromptOnReplace = false;
};

KvFindDialogState& GetFindDialogState();
KvReplaceDialogState& GetReplaceDialogState();

// The search state all editor windows share; the project file keeps it.
struct KvEditorSearchState {
    std::string LastSearchText;
    std::string LastReplaceText;
    std::string DirHistory;
    std::string MaskHistory;
    std::uint8_t SearchOptions = 0;
    std::uint8_t FindInFilesOptions = fifProjectFiles | fifSecondMessages;
};
KvEditorSearchState& GetEditorSearchState();

// A confirmed text goes to the top of the list; an entry equal to it but for the letter case goes.
// An empty text changes nothing.
void AddToHistory(std::vector<std::string>& history, const std::string& text);

// The key lines of the three option sets (in the current section) and their readers: a reader clears
// the set and takes the bit of every key present with a non-zero value.
void WriteSynSearchOptions(KvOFStream& out, std::uint8_t options);
std::uint8_t ReadSynSearchOptions(SectionFileTokenizer& in);
void WritePanelSearchOptions(KvOFStream& out, std::uint8_t options);
std::uint8_t ReadPanelSearchOptions(SectionFileTokenizer& in);
void WriteFindInFilesOptions(KvOFStream& out, std::uint8_t options);
// A missing "fifwhere" gives folders.
std::uint8_t ReadFindInFilesOptions(SectionFileTokenizer& in);

// The desktop sections of the dialogs. A text the section cannot carry is left out.
void StoreFindDialogDesktop(KvOFStream& out);
// Empties the histories; without the section nothing else changes.
void LoadFindDialogDesktop(SectionFileTokenizer& in);
void StoreReplaceDialogDesktop(KvOFStream& out);
void LoadReplaceDialogDesktop(SectionFileTokenizer& in);

// The project section "txtextsyneditor": the editors' search state, then the editor options.
void StoreTextEditorProjectOptions(KvOFStream& out);
// Without the section nothing changes.
void LoadTextEditorProjectOptions(SectionFileTokenizer& in);
// The project file's owner of "txtextsyneditor" is the pair above.
void RegisterTextEditorProjectSection();
void UnregisterTextEditorProjectSection();
