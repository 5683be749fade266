/*
 * Ties the source editor windows to the main window, the compiler, the project and the application
 * services. Each window that is opened or restored gets hooks for focus and caret moves; focus
 * makes its editor the current one, and its caret moves then refresh the status panels, the
 * actions, the debug cursor line and the program pointer. The current editor is the shared state:
 * status updates for another editor are dropped. The constructor registers this object with its
 * users and the destructor withdraws it. Services name a window by handle and the compiler names
 * it by path, both looked up anew on each call.
 */
#include "TMainFormEditors.h"
#include "KvMainFormSearch.h"
#include "KvSymbolHint.h"
#include "TxSynEditForm.h"

#include "automation/KvFireFunctions.h"
#include "automation/windows/TKvTarnSinkServer.h"
#include "editor/KvSearchDialogState.h"
#include "compiler/CompileResults.h"
#include "compiler/TraceClass.h"
#include "compiler/adapter/XCompiler380.h"
#include "editor/KvClosedTextEditorCol.h"
#include "editor/TxSynDebugInfo.h"
#include "automation/KorvelTypeLib.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMessageBox.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/TaskMemory.h"
#include "platform/com/Unknown.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/WindowLayer.h"
#include "plccomm/TPlcClass.h"
#include "plccomm/TPlcCommThread.h"
#include "projects/KvLibraries.h"
#include "projects/KvMainFileEditorMessages.h"
#include "projects/KvProject.h"
#include "shell/KvFileTypeRegistry.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <vector>

#include <strings.h>

namespace {

constexpr int kLibraryFileType = 26;
constexpr int kLadderFileType = 34;

// Runs the call on the user-interface thread, waiting for it when called from another one.
template <class F> void OnUiThread(QObject* context, F&& call) {
    // A blocking queued call made from the context's own thread would deadlock, so that case runs
    // directly. From another thread the caller waits, which keeps the variables captured by
    // reference alive; the user-interface thread must be handling events meanwhile.
    if (QThread::currentThread() == context->thread())
        call();
    else
        QMetaObject::invokeMethod(context, std::forward<F>(call), Qt::BlockingQueuedConnection);
}

} // namespace

TMainFormEditors::TMainFormEditors(TMainForm& form) : m_Form(form) {
    // The environment is read, changed and written back as a whole so that the entries set by
    // others survive; the compiler's environment below is treated the same way.
    KvAppServicesEnvironment services = GetKvAppServicesEnvironment();
    services.editors = this;
    SetKvAppServicesEnvironment(services);
    RegisterTextEditorProjectSection();
    if (TxSynDebugInfo* debug = m_Form.SynDebugInfo())
        debug->OnCursorLineChanged = [this](HWND window) { DebugLineShown(window); };
    if (XCompiler380* compiler = GetXCompiler380()) {
        XCompilerEnvironment environment = compiler->GetEnvironment();
        environment.editors = this;
        compiler->SetEnvironment(environment);
    }
    SetProjectEditors(this);
    m_pSearch = std::make_unique<KvMainFormSearch>(m_Form, *this);
}

TMainFormEditors::~TMainFormEditors() {
    // The search holds references to the main window and to this object, so it goes first, while
    // both are still complete.
    m_pSearch.reset();
    UnregisterTextEditorProjectSection();
    KvAppServicesEnvironment services = GetKvAppServicesEnvironment();
    // Cleared only while it still points here: another object may have registered since, and its
    // entry must stay.
    if (services.editors == this) {
        services.editors = nullptr;
        SetKvAppServicesEnvironment(services);
    }
    if (TxSynDebugInfo* debug = m_Form.SynDebugInfo())
        debug->OnCursorLineChanged = nullptr;
    if (GetProjectEditors() == this)
        SetProjectEditors(nullptr);
    if (XCompiler380* compiler = GetXCompiler380()) {
        XCompilerEnvironment environment = compiler->GetEnvironment();
        if (environment.editors == this) {
            environment.editors = nullptr;
            compiler->SetEnvironment(environment);
        }
    }
    // The commands must let go of the current editor before the windows that own the editors are
    // deleted below.
    if (m_Form.Commands())
        m_Form.Commands()->SetCurrentEditor(nullptr);
    // The loop runs over a copy of the list, so a window that leaves the list while being deleted
    // cannot upset the iteration.
    for (TxDockForm* form : std::vector<TxDockForm*>(KvDockStr::DockableForms()))
        if (auto* window = qobject_cast<TxSynEditForm*>(form))
            delete window;
}

// ---- opening ----

TxSynEditForm* TMainFormEditors::OpenFileInEditor(const std::string& fileName, QTabWidget* site, int column, int line,
                                                  bool activate) {
    // Null comes back only for an unreadable file or a refused name. An empty name skips the path
    // and window lookups and makes a new, unnamed window.
    std::string name = fileName;
    if (!name.empty()) {
        const std::string ext = std::filesystem::path(name).extension().string();
        const std::string libExt = GetFileTypeExt(kLibraryFileType);
        // Library files are resolved against the libraries and other files against the project.
        // This comes before the search for an open window, which is asked with the resolved name.
        if (!ext.empty() && strcasecmp(ext.c_str(), libExt.c_str()) == 0)
            name = GetCurrentLibraries().SetAbsPath(name.c_str());
        else
            name = GetCurrentProject().SetAbsPath(name.c_str());
    }
    TxSynEditForm* window = nullptr;
    bool isNew = false;
    if (!name.empty())
        window = EditorWindow(static_cast<HWND>(QueryAllForms(
            m_Form.Handle(), WM_KV_FIND_FILE_WINDOW, reinterpret_cast<WPARAM>(name.c_str()), 0, false)));
    if (window) {
        window->Perform(WM_KV_RELOAD_CHANGED_FILE, 1, 0);
    } else {
        if (!name.empty() && !IsReadableFile(name)) {
            ShowMessageBoxStr(m_Form.Handle(), "Soubor '" + name + "' neexistuje.", MB_OK | MB_ICONERROR);
            return nullptr;
        }
        // Override cursors stack in Qt, so each way out of this branch has to restore this one
        // exactly once.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        std::unique_ptr<KvClosedTextEditorObj> entry;
        // TakeOut hands the remembered state of the closed window over to this call; it is applied
        // below and freed at the end of the branch.
        if (!name.empty())
            if (const int index = GetClosedTextEditors().FindByName(name); index >= 0)
                entry = GetClosedTextEditors().TakeOut(index);
        window = new TxSynEditForm(nullptr, m_Form.SynDebugInfo(), name);
        if (window->NameRefused()) {
            delete window;
            QApplication::restoreOverrideCursor();
            return nullptr;
        }
        // The hooks are set before the window is shown, so that a focus event caused by showing it
        // already reaches EditorEntered.
        HookEditorWindow(window);
        window->StatusBarP->setVisible(true);
        window->StatusBar->hide();
        window->Editor->SwitchToGraphics = entry && entry->SwitchToGraphics;
        // Without a site the window is not docked here. A tab widget that matches no known site
        // falls back to the central pages.
        if (site) {
            m_Form.DockForm(window, m_Form.SiteOfWidget(site).value_or(KvMainSite::Central), KvDockAlign::Client);
            window->DockStr()->SetCanDock(false);
        }
        if (entry)
            window->Editor->RestoreRecoveryParams(*entry);
        window->Editor->SetReadOnlyFlag(TxSynEditForm::IsReadOnlySourceFile(window->Editor->FileName()));
        const TPlcClass* plc = m_Form.Plc();
        // Without a controller the type counts as 0. Type 6 passes true for the relay tab and uses
        // the second table, type 7 passes false and uses the second table, and other types pass
        // true with the first table.
        const int type = plc ? plc->GetType() : 0;
        window->UpdateRelayTab(type != 7);
        window->UseSecondRelayTable = type == 6 || type == 7;
        ShowIdeWindow(window);
        // A closed window's graphic page, and ladder files of an IEC project, open in the graphic view.
        // (Showing the window may have switched already: the tab is not selected twice.)
        if (((entry && entry->SwitchToGraphics) || (IsIecProject() && window->Editor->FileTypeId() == kLadderFileType)) &&
            !window->IsGraphicViewActive())
            window->ShowGraphicView();
        // The flag serves this one opening only and is cleared whether the showing of the window
        // or the call above has acted on it.
        window->Editor->SwitchToGraphics = false;
        isNew = true;
        QApplication::restoreOverrideCursor();
    }
    if (activate) {
        ShowIdeWindow(window);
        // Posted rather than sent, so that it is handled after the caret has been placed below.
        platform::GetWindowLayer().PostMessage(window->Handle(), edmsg::ShowCaret, 0, 0);
    }
    if (line > 0)
        window->Editor->SetCaretXY({std::max(1, column), line});
    // Only a new window is switched to debugging here; one that was already open keeps its own
    // state.
    if (isNew)
        if (TPlcClass* plc = m_Form.Plc(); plc && plc->ServerConnected())
            if (const int mode = plc->getMode(); mode == 2 || mode == 4)
                window->Editor->SetDebug(true);
    return window;
}

void TMainFormEditors::OpenFileAtLine(const std::string& name, int line) {
    OpenFileInEditor(name, m_Form.CentralDockPageCtrl, 1, line, true);
}

void TMainFormEditors::OpenFileInEditor(const std::string& file, int line) { OpenFileAtLine(file, line); }

void TMainFormEditors::LoadDesktopEditors(SectionFileTokenizer& in) {
    // The callback gives each restored window the same hooks, status bar and docking lock as one
    // opened by name, again before it is shown.
    TxSynEditForm::LoadDesktopEditors(in, m_Form.SynDebugInfo(), [this](TxSynEditForm& window) {
        HookEditorWindow(&window);
        window.StatusBarP->setVisible(true);
        window.StatusBar->hide();
        // Placement keys that the desktop lacks leave the window in the central pages.
        m_Form.DockForm(&window, KvMainSite::Central, KvDockAlign::Client);
        window.DockStr()->SetCanDock(false);
        ShowIdeWindow(&window);
    });
}

void TMainFormEditors::HookEditorWindow(TxSynEditForm* window) {
    if (!window)
        return;
    // Both handlers capture this object, so a hooked window must not outlive it; the destructor
    // deletes the editor windows still in the dock list.
    window->OnCaretStatus = [this](TxTextFileSynEdit& editor, int line, int column) {
        EditorCaretStatus(editor, line, column);
    };
    window->Editor->OnEnter = [this](TSynEdit& editor) { EditorEntered(static_cast<TxTextFileSynEdit&>(editor)); };
}

// ---- the current editor ----

void TMainFormEditors::EditorEntered(TxTextFileSynEdit& editor) {
    // Compared before the pointer is overwritten. Entering the same editor again refreshes the
    // status but fires no change event, and the event comes last, when the rest is up to date.
    const bool changed = m_pCurrentEditor != &editor;
    // Must be set before EditorCaretStatus is called, which would otherwise take the editor for a
    // foreign one and skip the update.
    m_pCurrentEditor = &editor;
    if (m_Form.Commands())
        m_Form.Commands()->SetCurrentEditor(&editor);
    m_Form.StatusUpdateNeeded = true;
    EditorCaretStatus(editor, editor.CaretY(), editor.CaretX());
    TxSynEditForm* window = nullptr;
    for (QWidget* w = editor.parentWidget(); w && !window; w = w->parentWidget())
        window = qobject_cast<TxSynEditForm*>(w);
    if (window) {
        UpdateSymbolHint(*window);
        // Posted, so that a reload of the file does not run in the middle of the focus handling.
        platform::GetWindowLayer().PostMessage(window->Handle(), WM_KV_RELOAD_CHANGED_FILE, 1, 0);
    }
    if (changed)
        FireCurrentTextEditorChanged(HandleOfEditor(&editor), true);
}

void TMainFormEditors::ForgetCurrentEditor(TxTextFileSynEdit* editor) {
    if (!editor || editor != m_pCurrentEditor)
        return;
    // The event goes out before the pointer is cleared, so a handler that asks during the event
    // still finds this editor as the current one.
    FireCurrentTextEditorChanged(HandleOfEditor(editor), false);
    m_pCurrentEditor = nullptr;
    if (m_Form.Commands())
        m_Form.Commands()->SetCurrentEditor(nullptr);
    SetStatusPanel(0, "");
    SetStatusPanel(1, "");
    m_Form.StatusUpdateNeeded = true;
}

void TMainFormEditors::ForgetCurrentEditor(const std::string& fileName) {
    if (TxTextFileSynEdit* current = m_pCurrentEditor; current && TxSynDebugInfo::SameFileName(current->FileName(), fileName))
        ForgetCurrentEditor(current);
}

void TMainFormEditors::EditorCaretStatus(TxTextFileSynEdit& editor, int line, int column) {
    // The order of arguments changes here: UpdateEditorStatus takes the column first and the line
    // second.
    UpdateEditorStatus(editor, nullptr, column, line);
    if (&editor == m_pCurrentEditor) {
        if (TxSynDebugInfo* debug = m_Form.SynDebugInfo())
            debug->SetCursorLine(editor.FileName(), editor.CaretY());
        SyncProgPtrWithCursor(&editor);
    }
}

void TMainFormEditors::UpdateEditorStatus() {
    // The -1 values make the overload read the caret from the editor itself.
    if (TxTextFileSynEdit* current = m_pCurrentEditor)
        UpdateEditorStatus(*current, nullptr, -1, -1);
}

void TMainFormEditors::UpdateEditorStatus(TxTextFileSynEdit& editor, TxSynEditForm* window, int column, int line) {
    if (!m_pCurrentEditor || &editor != m_pCurrentEditor)
        return;
    // The parents are climbed only if the caller gave no window; an editor outside any editor
    // window leaves it null and is treated as docked text.
    for (QWidget* w = editor.parentWidget(); w && !window; w = w->parentWidget())
        window = qobject_cast<TxSynEditForm*>(w);
    if (window && window->IsRelayViewActive()) {
        UpdateRelayViewStatus(*window, -1, -1);
        return;
    }
    if (window && window->IsLadderViewActive()) {
        UpdateLadderViewStatus(*window);
        return;
    }
    // A floating window leaves the main window's panels alone, but the actions below still follow
    // its editor.
    const bool docked = !window || !window->DockStr()->IsFloating();
    if (line == -1 || column == -1) {
        line = editor.CaretY();
        column = editor.CaretX();
    }
    if (docked) {
        SetStatusPanel(0, std::to_string(line) + ":" + std::to_string(column));
        SetStatusPanel(1, editor.Modified() ? "Modified" : "");
        SetStatusPanel(2, editor.Debug() ? "Debug" : "");
    }
    const bool save = editor.Modified() || editor.GetIsNonameFile();
    SetAction("File_Save_Action", save);
    SetAction("File_SaveAs_Action", true);
    SetAction("File_Print_Action", true);
    SetAction("File_SaveAll_Action",
              !save || QueryAllForms(m_Form.Handle(), edmsg::IsModified, 0, 0, false) != 0);
    SetAction("Edit_Undo_Action", editor.CanUndo());
    SetAction("Edit_Redo_Action", editor.CanRedo());
    const bool selection = editor.SelAvail();
    for (const char* name : {"Edit_Cut_Action", "Edit_Copy_Action", "Edit_Delete_Action", "Edit_CutAlt_Action",
                             "Edit_CopyAlt_Action"})
        SetAction(name, selection);
    const bool paste = QApplication::clipboard() && !QApplication::clipboard()->text().isEmpty();
    SetAction("Edit_Paste_Action", paste);
    SetAction("Edit_PasteAlt_Action", paste);
    // A single empty line counts as no text, so find, replace and select all are disabled for an
    // empty document.
    const bool text = editor.GetLineCount() > 1 || (editor.GetLineCount() == 1 && !editor.LineText(1).empty());
    for (const char* name : {"Edit_SelectAll_Action", "Search_Find_Action", "Search_Replace_Action",
                             "Search_SearchAgain_Action", "Search_GoToLine_Action"})
        SetAction(name, text);
    // Only a change of line asks for a wider status update; moving within a line does not. The
    // remembered line is shared with the relay and ladder views, so switching views triggers an
    // update only if the line differs.
    if (line != m_LastStatusLine) {
        m_LastStatusLine = line;
        m_Form.StatusUpdateNeeded = true;
    }
}

void TMainFormEditors::UpdateRelayViewStatus(TxSynEditForm& window, int line, int column) {
    if (!m_pCurrentEditor || window.Editor != m_pCurrentEditor || !window.IsRelayViewActive())
        return;
    IKvEditorGraphicView& view = *window.RelayView;
    // StatusCaret fills both values by reference. A position that the caller passed in complete is
    // used as it is.
    if (line == -1 || column == -1)
        view.StatusCaret(line, column);
    SetStatusPanel(0, std::to_string(line) + ":" + std::to_string(column));
    SetStatusPanel(1, "");
    SetStatusPanel(2, view.Debug() ? "Debug" : "");
    SetAction("File_Print_Action", true);
    // These text commands are switched off for the relay view, while the two find actions below
    // depend on whether the graphic editor holds any text.
    for (const char* name : {"Edit_Undo_Action", "Edit_Redo_Action", "Edit_Cut_Action", "Edit_Copy_Action",
                             "Edit_Delete_Action", "Edit_Paste_Action", "Edit_CutAlt_Action", "Edit_CopyAlt_Action",
                             "Edit_PasteAlt_Action", "Edit_SelectAll_Action", "Search_Replace_Action",
                             "Search_GoToLine_Action"})
        SetAction(name, false);
    const bool text = window.GraphicEditor->Lines().Count() > 1 ||
                      (window.GraphicEditor->Lines().Count() == 1 && !window.GraphicEditor->LineText(1).empty());
    SetAction("Search_Find_Action", text);
    SetAction("Search_SearchAgain_Action", text);
    if (line != m_LastStatusLine) {
        m_LastStatusLine = line;
        m_Form.StatusUpdateNeeded = true;
    }
}

void TMainFormEditors::UpdateLadderViewStatus(TxSynEditForm& window) {
    if (!m_pCurrentEditor || window.Editor != m_pCurrentEditor || !window.IsLadderViewActive())
        return;
    IKvEditorGraphicView& view = *window.LadderView;
    int line = 0, column = 0;
    view.StatusCaret(line, column);
    // A change may sit in the ladder view or in the source editor behind it; either one marks the
    // file as modified and enables saving.
    const bool modified = view.GetModified() || window.Editor->Modified();
    SetStatusPanel(0, std::to_string(line) + ":" + std::to_string(column));
    SetStatusPanel(1, modified ? "Modified" : "");
    SetStatusPanel(2, view.Debug() ? "Debug" : "");
    SetAction("File_Save_Action", modified || window.Editor->GetIsNonameFile());
    SetAction("File_Print_Action", true);
    // One line is enough here even if it is empty, unlike in the relay view, where a single empty
    // line disables the find actions.
    const bool lines = window.GraphicEditor->Lines().Count() > 0;
    SetAction("Search_Find_Action", lines);
    SetAction("Search_SearchAgain_Action", lines);
    if (line != m_LastStatusLine) {
        m_LastStatusLine = line;
        m_Form.StatusUpdateNeeded = true;
    }
}

void TMainFormEditors::SetStatusPanel(int panel, const std::string& text) { m_Form.SetStatusPanelText(panel, text); }

// Does nothing if there are no commands or no action of that name is found, so a mistyped name has
// no effect and raises no error.
void TMainFormEditors::SetAction(const char* name, bool enabled) {
    if (TMainFormCommands* commands = m_Form.Commands())
        if (QAction* action = commands->Action(name))
            action->setEnabled(enabled);
}

// ---- symbol hint and program pointer ----

void TMainFormEditors::DebugLineShown(HWND editorWindow) {
    if (TxSynEditForm* window = EditorWindow(editorWindow))
        UpdateSymbolHint(*window);
}

bool ApplicationAbsoluteName(const std::string& value, std::string& absolute) {
    platform::ComPtr<ITarnVariables> variables;
    if (FAILED(CoCreateInstance(CLSID_KorvelApp, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                IID_ITarnVariables, variables.GetVoidAddressOf())))
        return false;
    // Starts as null so that the memory can be released on every path, as CoTaskMemFree accepts
    // null. An empty name counts as a failure, and the caller's string is written only on success,
    // before the memory is freed.
    LPSTR text = nullptr;
    const bool ok = SUCCEEDED(variables->GetAbsoluteName(value.c_str(), &text)) && text && *text;
    if (ok)
        absolute = text;
    CoTaskMemFree(text);
    return ok;
}

void TMainFormEditors::UpdateSymbolHint(TxSynEditForm& window) {
    AbsoluteNameLookup absoluteName;
    // Outside an IEC project the lookup stays empty, and the hint uses the value from the symbol
    // table.
    if (IsIecProject())
        absoluteName = ApplicationAbsoluteName;
    const std::string line = window.Editor->LineText(window.Editor->CaretY());
    window.StatusBarL->setText(platform::ToQString(SymbolHintOfLine(line, absoluteName)));
}

std::int32_t TMainFormEditors::SyncProgPtrWithCursor(TxTextFileSynEdit* editor) {
    const TraceInfo* item = nullptr;
    // Without an editor in debug mode, or without trace information, the item stays null, which
    // moves the pointer to address -1 rather than leaving the last one standing.
    if (editor && editor->Debug())
        if (TraceClass* trace = GetTheTraceClass())
            item = trace->FindByLine(editor->FileName().c_str(), editor->CaretY(), false);
    // m_TraceItemSet lets the first call through even when its item is null. Later calls with the
    // same item return the stored address without sending anything, unless a sync is forced.
    if (!m_TraceItemSet || item != m_LastTraceItem || ForceProgPtrSync) {
        // The new state is stored before anything is sent, so a window that calls back with the
        // same item while handling the message finds no change and starts no second round.
        ForceProgPtrSync = false;
        m_TraceItemSet = true;
        m_LastTraceItem = item;
        m_LastAddress = item ? static_cast<std::int32_t>(item->address) : -1;
        if (TPlcClass* plc = m_Form.Plc())
            if (const TPlcCommThread* thread = plc->GetCommThread();
                thread && thread->Running() && (plc->GetCommandWord() & 0x80) != 0)
                plc->SetProgPtr(m_LastAddress);
        // Sent for a null item as well, so that the windows also learn that no traced line is
        // current.
        SendMessageToAllForms(0, edmsg::ProgPtrItem, reinterpret_cast<WPARAM>(item), 0);
    }
    return m_LastAddress;
}

// ---- the application services' view ----

TxSynEditForm* TMainFormEditors::EditorWindow(HWND form) {
    // A handle without a form, or one of another kind of form, gives null. The methods that take a
    // handle rely on this and answer false, 0 or an empty string, or do nothing.
    TCustomForm* custom = TCustomForm::FromHandle(form);
    return custom ? qobject_cast<TxSynEditForm*>(custom->Widget()) : nullptr;
}

TxSynEditForm* TMainFormEditors::WindowOfFile(const std::string& path) const {
    for (TxDockForm* form : KvDockStr::DockableForms())
        if (auto* window = qobject_cast<TxSynEditForm*>(form))
            if (TxSynDebugInfo::SameFileName(window->Editor->FileName(), path))
                return window;
    return nullptr;
}

bool TMainFormEditors::IsDockable(HWND form) {
    TCustomForm* custom = TCustomForm::FromHandle(form);
    return custom && KvDockStr::IsDockable(custom->Widget());
}

bool TMainFormEditors::IsEditorWindow(HWND form) { return EditorWindow(form) != nullptr; }

bool TMainFormEditors::EditorWindowState(HWND form, std::string& file, ULONG& line, ULONG& editor) {
    TxSynEditForm* window = EditorWindow(form);
    // On false the three output values are left untouched.
    if (!window)
        return false;
    file = window->Editor->FileName();
    line = static_cast<ULONG>(window->Editor->CaretY());
    editor = HandleOfEditor(window->Editor);
    return true;
}

ULONG TMainFormEditors::EditorOf(HWND form) {
    TxSynEditForm* window = EditorWindow(form);
    return window ? HandleOfEditor(window->Editor) : 0;
}

HWND TMainFormEditors::FormOfEditor(ULONG editor) {
    TSynEdit* control = EditorFromHandle(editor);
    // The nearest enclosing editor window decides: its handle is returned only if the control is
    // its main editor, so another text control inside the same window gives 0.
    for (QWidget* w = control ? control->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* window = qobject_cast<TxSynEditForm*>(w))
            return window->Editor == control ? window->Handle() : 0;
    return 0;
}

bool TMainFormEditors::IsReadOnlyItemEnabled(HWND form) {
    TxSynEditForm* window = EditorWindow(form);
    return window && window->MenuItem("LM_ReadOnly")->isEnabled();
}

bool TMainFormEditors::IsReadOnly(HWND form) {
    TxSynEditForm* window = EditorWindow(form);
    return window && window->Editor->ReadOnlyFlag();
}

void TMainFormEditors::SetReadOnly(HWND form, bool on) {
    if (TxSynEditForm* window = EditorWindow(form))
        window->Editor->SetReadOnlyFlag(on);
}

std::string TMainFormEditors::FileName(HWND form) {
    TxSynEditForm* window = EditorWindow(form);
    return window ? window->Editor->FileName() : std::string();
}

void TMainFormEditors::SetFileName(HWND form, const std::string& name) {
    if (TxSynEditForm* window = EditorWindow(form))
        window->Editor->SetFileName(name);
}

bool TMainFormEditors::IsModified(HWND form) {
    TxSynEditForm* window = EditorWindow(form);
    return window && window->Editor->Modified();
}

void TMainFormEditors::SetModified(HWND form, bool modified) {
    // Goes through the window as a message instead of to the editor directly, so the window itself
    // handles the change.
    if (TxSynEditForm* window = EditorWindow(form))
        window->Perform(edmsg::SetModified, modified ? 1 : 0, 0);
}

int TMainFormEditors::GlobalFontSize() { return TxTextFileSynEdit::GlobalFontSizeOTHER; }
std::string TMainFormEditors::GlobalFontName() { return TxTextFileSynEdit::GlobalFontNameOTHER; }

// ---- the compiler's view ----

bool TMainFormEditors::GetEditorText(const std::string& path, std::vector<char>& text) {
    bool found = false;
    // The window is looked up and its buffer copied in one step on the user-interface thread, so
    // the window cannot close between the two. If the file is not open, the caller's text stays as
    // it was; no terminating zero is added.
    OnUiThread(this, [&] {
        if (TxSynEditForm* window = WindowOfFile(path)) {
            const std::string buffer = window->Editor->GetEditorBuffer();
            text.assign(buffer.begin(), buffer.end());
            found = true;
        }
    });
    return found;
}

void TMainFormEditors::SaveFile(const std::string& path) {
    // Returns after the window has handled the message, but does not report whether the save
    // succeeded. A file without an open window is skipped.
    OnUiThread(this, [&] {
        if (TxSynEditForm* window = WindowOfFile(path))
            window->Perform(edmsg::Save, 0, 0);
    });
}

// ---- the project's opening and closing ----

bool TMainFormEditors::SaveModifiedEditors(bool ask) {
    // Each window saves (or asks first); one that refuses ends the round, the others stay as they are.
    return QueryAllForms(m_Form.Handle(), edmsg::CanCloseAll, ask ? 1 : 0, 0, false) == 0;
}

void TMainFormEditors::CloseEditorsWithoutSaving() {
    // A window leaves the list of forms as it closes: going by index would pass over the next one.
    platform::IWindowLayer& layer = platform::GetWindowLayer();
    for (const HWND form : layer.OpenForms()) {
        if (form == m_Form.Handle())
            continue;
        // Closing one window may take others from the list with it, so each handle is checked
        // against a fresh list before it is sent a message.
        const std::vector<HWND> open = layer.OpenForms();
        if (std::find(open.begin(), open.end(), form) != open.end())
            layer.SendMessage(form, edmsg::CloseAll, 1, 0);
    }
    // Lets events queued by the closing windows run before the caller goes on.
    QApplication::processEvents();
}

bool TMainFormEditors::CloseAllEditors() {
    // Every window is asked before the first one is closed. A refusal therefore leaves them all
    // open, though files saved before it stay saved.
    if (!SaveModifiedEditors(true))
        return false;
    CloseEditorsWithoutSaving();
    return true;
}
