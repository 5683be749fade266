// What the panel editor adds around a panel's cells as a document: its file name (numbered NONAME names
// for new panels), loading through the host, saving with a backup, the question whether to save, the
// watch on the file's last-write time, the debug and read-only flags, the memory of closed editors and
// the class-wide settings. The widget that shows the panel sets and reads caret, selection and
// bookmarks here as plain values; the host reads and writes the file in OnLoadFile and OnSaveFile.
#pragma once

#include "kvutils/KvNonameNumbers.h"
#include "platform/win/WinTypes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class KvOFStream;
class KvPanelData;
class SectionFileTokenizer;

// The file-stream errors the document raises to its host.
class EPanelReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EPanelWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lines and columns counted from 1; a bookmark or selection line 0 is none.
struct KvPanelBookmark {
    std::int32_t Line = 0;
    std::int32_t Column = 0;
    bool operator==(const KvPanelBookmark&) const = default;
};

struct KvPanelSelection {
    std::int32_t StartLine = 0, StartColumn = 0, EndLine = 0, EndColumn = 0;
    bool operator==(const KvPanelSelection&) const = default;
};

inline constexpr int PanelBookmarkCount = 10;
using KvPanelBookmarks = std::array<KvPanelBookmark, PanelBookmarkCount>;

// The record of a closed editor: where its caret, selection and bookmarks were, and the file's time then.
struct KvClosedTextPanelEditorObj {
    std::string FileName;
    std::int32_t CaretLine = 0;
    std::int32_t CaretColumn = 0;
    KvPanelSelection Selection;
    KvPanelBookmarks Bookmarks;
    std::uint64_t FileTime = 0;

    // The values of one "txpaned" key.
    void Write(KvOFStream& out) const;
    // After the key; a missing value reads as 0.
    void Read(SectionFileTokenizer& in);
    bool operator==(const KvClosedTextPanelEditorObj&) const = default;
};

// In the order the editors closed; owns its records.
class KvClosedTextPanelEditorCol {
public:
    int GetCount() const { return static_cast<int>(m_Items.size()); }
    const KvClosedTextPanelEditorObj& At(int index) const {
        return m_Items.at(static_cast<std::size_t>(index));
    }
    void Add(KvClosedTextPanelEditorObj record) { m_Items.push_back(std::move(record)); }
    // The first record of the file, the name compared without regard to case; -1 when none.
    int Find(const std::string& fileName) const;
    void RemoveAt(int index) { m_Items.erase(m_Items.begin() + index); }
    void Clear() { m_Items.clear(); }

private:
    std::vector<KvClosedTextPanelEditorObj> m_Items;
};

// An existing file that may not be written (a save's rename would replace it); false for a missing one.
bool PanelFileRefusesWriting(const std::string& name);

class KvPanelEditorDocument {
public:
    enum { AnswerYes = 6, AnswerNo = 7, AnswerCancel = 2 };

    explicit KvPanelEditorDocument(KvPanelData& panel);
    KvPanelEditorDocument(const KvPanelEditorDocument&) = delete;
    KvPanelEditorDocument& operator=(const KvPanelEditorDocument&) = delete;

    KvPanelData& GetPanel() const { return m_Panel; }

    // An empty name takes the lowest free NONAME number; false (the name left empty, the user told)
    // when all of them are in use.
    bool SetFileName(const std::string& name);
    const std::string& GetFileName() const { return m_FileName; }
    bool GetIsNonameFile() const;
    void RemoveFromNonameSet();

    // Throws EPanelReadError without a name or an OnLoadFile handler.
    void SetIsOpen(bool open);
    bool IsOpen() const { return m_IsOpen; }

    bool IsModified() const;
    void SetModified(bool modified);

    // The host's OnLoadFile found the file damaged (KvPanelLoadResult::Damage) and told the user: the
    // panel counts as modified, and the first save over the file asks before it writes.
    void MarkLoadedWithDamage();
    bool IsLoadedWithDamage() const { return m_LoadedWithDamage; }

    // False when nothing was saved (the file on disk as it was, Modified kept).
    bool Save();
    // False when the caller is to cancel.
    bool SaveWithQuestion(bool ask);
    // True only after the file, changed on disk, was loaded again.
    bool CheckModifTime(bool update, bool ask);
    // The host's window goes: the editor leaves its record (and frees its NONAME number).
    void StoreRecoveryParams();

    void SetDebug(bool debug);
    bool GetDebug() const { return m_Debug; }
    void SetReadOnlyFlag(bool readOnly);
    bool GetReadOnlyFlag() const { return m_ReadOnlyFlag; }
    void UpdateStatus();
    void SetUseGlobals(bool useGlobals);
    bool GetUseGlobals() const { return m_UseGlobals; }
    void CopyGlobalsToLocals();

    std::uint64_t GetRecordedFileTime() const { return m_FileTime; }

    // The editor's window: owner of its boxes, first parameter of message 33987; 0 without one.
    HWND Window = 0;

    // Plain values the widget keeps in step.
    std::int32_t CaretLine = 1;
    std::int32_t CaretColumn = 1;
    std::int32_t TopLine = 1;
    std::int32_t LeftColumn = 1;
    KvPanelSelection Selection;
    KvPanelBookmarks Bookmarks;

    bool MakeBackup = false;
    bool ShowBookmarks = false;
    bool ShowGutter = false;
    bool ShowRightMargin = false;
    std::int32_t RightMarginLine = 0;
    std::int32_t LeftMargin = 0;
    std::string FontName;
    std::int32_t FontSize = 0;
    // The selection in the system's highlight colours until the class-wide ones are taken.
    std::uint32_t TextColor = 0, TextBackg = 0, SelColor = 0x8000000E, SelBackg = 0x8000000D;

    // OnSaveFile writes the panel to the path it is given (a temporary file beside the target).
    std::function<void(KvPanelEditorDocument&, const std::string& fileName)> OnLoadFile;
    std::function<void(KvPanelEditorDocument&, const std::string& path, bool& ok)> OnSaveFile;
    std::function<void(KvPanelEditorDocument&, bool& ok)> OnSaveAs;
    std::function<void(KvPanelEditorDocument&, int& answer)> OnSaveChangesQuestion;
    std::function<void(KvPanelEditorDocument&)> OnShowFormRequest;
    std::function<void(const std::string& fileName)> OnFileNameChanged;
    std::function<void(KvPanelEditorDocument&)> OnDebugChanged;
    std::function<void(KvPanelEditorDocument&, bool& canLoad)> OnFileDateTimeChangedCanLoad;
    std::function<void(KvPanelEditorDocument&)> OnFileDateTimeChangedAfterLoad;
    std::function<void(KvPanelEditorDocument* sender, int line, int column)> OnShowStatus;

    // Class-wide state, one per program.
    static inline KvPanelEditorDocument* XClip = nullptr;
    static inline KvNonameNumbers NonameNumbers;
    static inline KvClosedTextPanelEditorCol ClosedTextPanelEditors;

    static inline bool GlobalModif = false;
    static inline bool GlobalMakeBackup = true;
    static inline std::int32_t GlobalFontSize = 9;
    static inline std::string GlobalFontName = "Fixedsys";
    static inline std::string DefaultExt = ".pnk";
    static inline std::string BackupExt = ".pab";
    static inline bool GlobalShowBookmarks = false;
    static inline bool GlobalShowGutter = true;
    static inline bool GlobalShowRightMargin = false;
    static inline std::int32_t GlobalGutterWidth = 0;
    static inline std::int32_t GlobalRightMarginLine = 80;
    static inline std::uint32_t GlobalTextColor = 0xC0C0C0;
    static inline std::uint32_t GlobalTextBackg = 0;
    static inline std::uint32_t GlobalSelColor = 0x8000000E; // the system's highlight text
    static inline std::uint32_t GlobalSelBackg = 0x8000000D; // the system's highlight
    static inline std::uint32_t GlobalObjectHighlightColor = 0xFFFFFF;
    static inline std::uint32_t GlobalObjectHighlightBackg = 0xFF0000;

    // The settings keys in the current section; Read leaves a setting whose key is missing as it is.
    static void Write(KvOFStream& out);
    static void Read(SectionFileTokenizer& in);
    // The section "closedtextpaneleditors".
    static void StoreDsk(KvOFStream& out);
    static void LoadDsk(SectionFileTokenizer& in);
    static std::string GetClosedEditorFileName(int index);
    // Program start: no clipboard editor, no number in use, no record, the settings' defaults.
    static void ResetClassState();

private:
    void RestoreFrom(const KvClosedTextPanelEditorObj& record);

    KvPanelData& m_Panel;
    std::string m_FileName;
    bool m_IsOpen = false;
    bool m_LoadedWithDamage = false;
    bool m_Debug = false;
    bool m_ReadOnlyFlag = false;
    bool m_UseGlobals = false;
    std::uint64_t m_FileTime = 0;
};

// The message 33987 the document sends to every form when its debug flag changes.
inline constexpr UINT WM_PANEL_DEBUG_CHANGED = 33987;
