// The main window's editor helpers: opening a file in an editor window (or bringing forward the one
// that shows it), the current text view, the main window's status panels and edit commands kept in
// step with it, and the program pointer following the caret while debugging. It is the main window's
// editor owner, the application services' view of the editor windows, the compiler's view of their
// texts and what opening and closing projects ask of them.
#pragma once

#include "automation/KvAppServicesEnvironment.h"
#include "compiler/adapter/XCompilerEnvironment.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "projects/IKvProjectEditors.h"
#include "shell/windows/IKvMainFormOwners.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>

class KvMainFormSearch;
class QTabWidget;
class TMainForm;
class TxSynEditForm;
struct TraceInfo;

class TMainFormEditors : public QObject,
                         public IKvEditorOwner,
                         public IKvEditorWindows,
                         public IXEditors,
                         public IKvProjectEditors {
public:
    // Registers itself with the application services, the compiler and the project lifecycle; the
    // caller hands it to the main window as its editor owner.
    explicit TMainFormEditors(TMainForm& form);
    // Every editor window goes, without questions, while the main window's objects are whole.
    ~TMainFormEditors() override;

    // The window of the file, made when none shows it; null when the file cannot be read or a new
    // file gets no name. site null: the window floats. A positive line moves the caret there.
    TxSynEditForm* OpenFileInEditor(const std::string& name, QTabWidget* site, int column, int line, bool activate);
    // The controller object's request to show a source line.
    void OpenFileAtLine(const std::string& name, int line);
    void HookEditorWindow(TxSynEditForm* window);
    // A text view got the input focus.
    void EditorEntered(TxTextFileSynEdit& editor);
    void ForgetCurrentEditor(TxTextFileSynEdit* editor);
    void EditorCaretStatus(TxTextFileSynEdit& editor, int line, int column);
    // A line or column of -1 takes the editor's caret.
    void UpdateEditorStatus(TxTextFileSynEdit& editor, TxSynEditForm* window, int column, int line);
    // The panels and commands while the window's relay view is shown: its caret (-1: the view's own),
    // no modification, its debug mode; nothing to edit, find and search again on a diagram with lines.
    void UpdateRelayViewStatus(TxSynEditForm& window, int line, int column);
    // The same while the ladder view is shown: the caret of its focused editor (diagram or interface),
    // modified when the interface was edited; saving and the interface's editing commands stay on.
    void UpdateLadderViewStatus(TxSynEditForm& window);
    // The code address of the caret line while debugging (moved into the controller when its run bit
    // is set), -1 without one.
    std::int32_t SyncProgPtrWithCursor(TxTextFileSynEdit* editor);
    // The window's status label shows the hint of its caret line.
    void UpdateSymbolHint(TxSynEditForm& window);
    TxTextFileSynEdit* CurrentEditor() const { return m_pCurrentEditor; }
    // The next call of SyncProgPtrWithCursor moves the pointer even on the same trace item.
    bool ForceProgPtrSync = false;

    // IKvEditorOwner
    void OpenFileInEditor(const std::string& file, int line) override;
    bool EditorWindowState(HWND form, std::string& file, ULONG& line, ULONG& editor) override;
    void DebugLineShown(HWND editorWindow) override;
    void ForgetCurrentEditor(const std::string& fileName) override;
    void UpdateEditorStatus() override;
    void LoadDesktopEditors(SectionFileTokenizer& in) override;

    // IKvEditorWindows
    bool IsDockable(HWND form) override;
    bool IsEditorWindow(HWND form) override;
    ULONG EditorOf(HWND form) override;
    HWND FormOfEditor(ULONG editor) override;
    bool IsReadOnlyItemEnabled(HWND form) override;
    bool IsReadOnly(HWND form) override;
    void SetReadOnly(HWND form, bool on) override;
    std::string FileName(HWND form) override;
    void SetFileName(HWND form, const std::string& name) override;
    bool IsModified(HWND form) override;
    void SetModified(HWND form, bool modified) override;
    int GlobalFontSize() override;
    std::string GlobalFontName() override;

    // IXEditors: from any thread; the work runs on the user-interface thread.
    bool GetEditorText(const std::string& path, std::vector<char>& text) override;
    void SaveFile(const std::string& path) override;

    // IKvProjectEditors: every window with a file (editors and the like) answers the close messages.
    bool SaveModifiedEditors(bool ask) override;
    void CloseEditorsWithoutSaving() override;
    bool CloseAllEditors() override;

private:
    static TxSynEditForm* EditorWindow(HWND form);
    TxSynEditForm* WindowOfFile(const std::string& path) const;
    void SetStatusPanel(int panel, const std::string& text);
    void SetAction(const char* name, bool enabled);

    TMainForm& m_Form;
    // Find in files and the back step, the main window's.
    std::unique_ptr<KvMainFormSearch> m_pSearch;
    QPointer<TxTextFileSynEdit> m_pCurrentEditor;
    int m_LastStatusLine = -1;
    const TraceInfo* m_LastTraceItem = nullptr;
    bool m_TraceItemSet = false;
    std::int32_t m_LastAddress = -1;
};
