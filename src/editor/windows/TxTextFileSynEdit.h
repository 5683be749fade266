// The text control behind every source view: the editor control with a file behind it (numbered
// NONAME names for new files, loading, saving with a backup through the atomic writer, the watch on
// the file's last-write time), a debug mode in which the text is read-only, the shared option values
// applied per file category, the word at the caret, and the closed-editors list. It asks the user
// nothing: every question is an event its owner answers.
#pragma once

#include "editor/IKvDebugLineEditor.h"
#include "editor/KvClosedTextEditorCol.h"
#include "editor/KvTextEditorOptions.h"
#include "kvutils/KvNonameNumbers.h"
#include "platform/synedit/TSynEdit.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class KvOFStream;
class QPainter;
class SectionFileTokenizer;

// Sent to every form when an editor's debug mode changes: the editor in the first parameter, the new
// state (0 or 1) in the second.
inline constexpr UINT WM_KV_EDITOR_DEBUG_CHANGED = 33987;

class TxTextFileSynEdit : public TSynEdit, public KvTextEditorOptions, public IKvDebugLineEditor {
    Q_OBJECT
public:
    enum { AnswerYes = 6, AnswerNo = 7 };

    explicit TxTextFileSynEdit(QWidget* parent = nullptr);
    // Names and loads the file and takes its last-write time.
    TxTextFileSynEdit(QWidget* parent, const std::string& fileName);
    ~TxTextFileSynEdit() override;

    // An empty name takes the lowest free NONAME number; false (no name) when all of them are in use.
    bool SetFileName(const std::string& name);
    const std::string& FileName() const { return m_FileName; }
    bool GetIsNonameFile() const;
    // Frees the NONAME number of the current name and empties the name.
    void RemoveFromNonameSet();
    // False when the file cannot be read (the text stays).
    bool LoadFromFile(const std::string& fileName);
    // False when nothing was saved: the file as it was, the editor still modified.
    bool Save();
    // True when the caller may go on (saved, or not to be saved); false when cancelled or the save failed.
    bool SaveWithQuestion(bool ask, bool always);
    // The whole text, each line ended by CR LF (an empty editor: CR LF alone).
    std::string GetEditorBuffer() const;
    // True when the file, changed on disk, was loaded again.
    bool CheckModifTime(bool reset, bool ask);
    void SetModifTimeFromFile();
    std::uint64_t GetModifTime() const { return m_FileTime; }

    // Closing: frees a NONAME number, and a named file leaves its entry in the closed-editors list.
    void StoreRecoveryParams();
    // Puts an entry's state back: graphic page, bookmarks, selection, caret.
    void RestoreRecoveryParams(const KvClosedTextEditorObj& entry);
    static std::string GetClosedEditorFileName(int index);
    static void StoreDsk(KvOFStream& out);
    static void LoadDsk(SectionFileTokenizer& in);
    // The user's defaults saved, system colours as the palette shows them now.
    static void SaveGlobalOptions();
    // The plain colour a colour stands for now (a system colour as the palette shows it).
    static TColor PlainColor(TColor color);

    void SetDebug(bool on);
    bool Debug() const { return m_Debug; }
    void SetReadOnlyFlag(bool on);
    bool ReadOnlyFlag() const { return m_ReadOnlyFlag; }
    void SetDebugLine(int line) { m_DebugLine = line; }
    int DebugLine() const { return m_DebugLine; }
    bool GetSyntaxHighlight() const { return Highlighter() != nullptr; }
    void SetSyntaxHighlight(bool on);
    void UpdateStatus(TSynStatusChanges changes);

    int FileTypeId() const { return m_FileTypeId; }
    // A new type takes the option values of its category (tab width, font, smart tabs).
    void SetFileTypeId(int id);
    bool IsIecSource() const { return m_IecSource; }
    void SetIecSource(bool on) { m_IecSource = on; }
    int GetLineCount() const { return Lines().Count(); }

    // The debug-line state's view of the control.
    std::string GetDebugFileName() const override { return m_FileName; }
    HWND GetParentWindow() const override { return OwnerWindow(); }
    void RepaintDebugLines() override;

    // Fills the source types once, then applies the option values (OnCopyGlobalsToLocals when assigned).
    void Initialise();
    void CopyGlobalsToLocals(bool repaint);

    // The word at the caret, delimited by WordDelimiters; past the end of the line both are the caret.
    TBufferCoord WordStart() const override;
    TBufferCoord WordEnd() const override;
    std::string GetCurrentWord() const;
    void TopGetText(std::string* word, std::string* selection) const;
    virtual std::string TopGetWord() const { return {}; }
    virtual std::string GetCurOperName() const { return {}; }
    std::string GetSelectionCopy() const { return SelText(); }
    static std::string ShortedFileName(const std::string& path, int length);
    // Tabs expanded to the tab width, at most size - 1 characters and a terminating zero.
    int GetPrintableLine(std::string_view text, char* buffer, int size) const;
    QRect GetRowRect(int row) const;
    void GetMousePos(int& a, int& b) const;
    void ForceShowCaret();
    void ResetMarker(int number);
    void SetSelTextPrimitiveEx(TSynSelectionMode mode, const std::string& text) { SetSelTextPrimitive(mode, text); }

    // Options taken from the shared values, for the owner's painting.
    bool MakeBackup = false;
    bool MarkCursorLine = false;
    bool ShowRightMargin = false;
    int RightMarginLine = 80;
    bool ShowBreakLine = false;
    bool ShowHiLine = false;
    bool SwitchToGraphics = false;

    // Events.
    std::function<void(QPainter&, const QRect& clip, int firstLine, int lastLine)> OnPaintGutterGlyphs;
    std::function<void(TxTextFileSynEdit&, bool& reload)> OnFileDateTimeChanged;
    std::function<void(TxTextFileSynEdit&, bool& reload)> OnFileDateTimeChangedCanLoad;
    std::function<void(TxTextFileSynEdit&)> OnFileDateTimeChangedAfterLoad;
    std::function<void(TxTextFileSynEdit&, int& result)> OnSaveChangesQuestion;
    std::function<void(TxTextFileSynEdit&, bool set)> OnSetSyntaxHighlighter;
    std::function<void(TxTextFileSynEdit&, const std::string& fileName)> OnLoadFromFile;
    std::function<void(TxTextFileSynEdit&, bool& save)> OnSaveAs;
    std::function<void(TxTextFileSynEdit&)> OnClosed;
    std::function<void(TxTextFileSynEdit&)> OnDebugChanged;
    std::function<void(const std::string& newFileName)> OnFileNameChanged;
    std::function<void(TxTextFileSynEdit&)> OnShowFormRequest;
    // Before the text is written; clearing save stops the save (Save answers false, nothing shown).
    std::function<void(TxTextFileSynEdit&, bool& save)> OnBeforeSave;
    std::function<void(TxTextFileSynEdit&)> OnAfterSave;
    std::function<void(TxTextFileSynEdit&, bool set)> OnCopyGlobalsToLocals;
    std::function<void(const QRect& clip, int firstLine, int lastLine, int firstCol, int lastCol)> OnPaintTextLines;

    // Class-wide.
    static constexpr std::string_view WordDelimiters = "\\\t\n\r' ,/?;:`\"<>{}-=+|()&^!*";
    static inline KvNonameNumbers NonameNumbers;
    static inline std::vector<std::string> SourceType;

protected:
    void PaintTextLines(const QRect& clip, int firstLine, int lastLine, int firstCol, int lastCol) override;
    bool event(QEvent* event) override;

private:
    // The window that owns the boxes: the form holding the control, 0 without one.
    HWND OwnerWindow() const;
    bool IsDelimiter(char c) const { return WordDelimiters.find(c) != std::string_view::npos; }

    std::string m_FileName;
    int m_FileTypeId = -1;
    bool m_IecSource = false;
    int m_DebugLine = 0;
    bool m_Debug = false;
    bool m_ReadOnlyFlag = false;
    bool m_InWatch = false;
    std::uint64_t m_FileTime = 0;
};
