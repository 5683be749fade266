/*
 * Connects panel editors to the main window: mirrors an editor's caret and flags in the status
 * bar, switches the menu actions to suit it, and opens panel files. Constructing KvMainFormPanels
 * puts it behind the command targets and two sets of hooks, and destroying it empties them again.
 * Every way of opening ends in the three-argument OpenPanelWindow, which first looks for a window
 * already showing the file and builds one only if none answers.
 */
#include "KvMainFormPanels.h"

#include "TKvPanelForm.h"

#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "plccomm/TPlcClass.h"
#include "projects/KvMainFileEditorMessages.h"
#include "projects/KvProject.h"
#include "projects/windows/KvMainFormProjects.h"
#include "projects/windows/TKvProjectFilesForm.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"

#include <QApplication>

void PanelStatusCallback(TMainForm& main, TKvTextPanelEditor& editor, int line, int column) {
    ShowPanelEditorStatus(main, editor, line, column);
}

void ShowPanelEditorStatus(TMainForm& main, TKvTextPanelEditor& editor, int line, int column) {
    TKvPanelForm* window = nullptr;
    for (QWidget* w = editor.parentWidget(); w && !window; w = w->parentWidget())
        window = qobject_cast<TKvPanelForm*>(w);
    // An editor with no panel form among its ancestors counts as docked. A floating window leaves
    // the status bar alone but still sets the actions below.
    const bool docked = !window || !window->DockStr()->IsFloating();
    const KvPanelEditorDocument& d = editor.Document();
    if (docked) {
        if (line < 1 || column < 1) {
            line = editor.CaretLine();
            column = editor.CaretColumn();
        }
        main.SetStatusPanelText(0, std::to_string(line) + ":" + std::to_string(column));
        main.SetStatusPanelText(1, d.IsModified() ? "Modified" : "");
        main.SetStatusPanelText(2, d.GetDebug() ? "Debug" : "");
        main.SetStatusPanelText(3, "(0)");
    }
    TMainFormCommands* commands = main.Commands();
    if (!commands)
        return;
    // Names the command set does not know are skipped.
    auto set = [commands](const char* name, bool enabled) {
        if (QAction* action = commands->Action(name))
            action->setEnabled(enabled);
    };
    // The editor control's own read-only property is always off; the panel's ReadOnlyFlag does not count.
    const KvPanelData& panel = editor.Panel();
    // A block belongs to the form, not the editor, so an editor outside a panel form has none.
    const bool block = window && window->HasBlock();
    TKvPanelForm* clipboard = TKvPanelForm::ClipboardWindow();
    // Paste depends on the panel held by the clipboard window, which needs both a width and at
    // least one line.
    const bool paste = clipboard && clipboard->Panel().LineWidth > 0 && !clipboard->Panel().Lines.empty();
    set("File_Print_Action", false);
    set("File_Save_Action", d.IsModified() || d.GetIsNonameFile());
    set("File_SaveAs_Action", true);
    set("Edit_Undo_Action", false);
    set("Edit_Redo_Action", false);
    for (const char* name : {"Edit_Cut_Action", "Edit_CutAlt_Action", "Edit_Copy_Action", "Edit_CopyAlt_Action",
                             "Edit_Delete_Action"})
        set(name, block);
    set("Edit_Paste_Action", paste);
    set("Edit_PasteAlt_Action", paste);
    set("Edit_SelectAll_Action", true);
    const bool objects = panel.Objects.GetCount() > 0;
    set("Search_Find_Action", objects);
    set("Search_SearchAgain_Action", objects);
    set("Search_GoToLine_Action", !panel.Lines.empty());
    if (docked)
        main.StatusUpdateNeeded = true;
}

KvMainFormPanels::KvMainFormPanels(TMainForm& form) : m_Form(form) {
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->SetCommandTargets(KvCommandTarget::Panels, this);
    // These two hooks capture nothing and call static functions; the opener below captures this,
    // so it must not outlive the object.
    ClosedPanelEditorsHooks().Store = [](KvOFStream& out) { KvPanelEditorDocument::StoreDsk(out); };
    ClosedPanelEditorsHooks().Load = [](SectionFileTokenizer& in) { KvPanelEditorDocument::LoadDsk(in); };
    m_Form.OpenPanelWindowHook = [this](const std::string& file) -> HWND {
        TKvPanelForm* window = OpenPanelWindow(file, true, true);
        return window ? window->Handle() : 0;
    };
}

// Clears each registration the constructor made, so that nothing calls into a destroyed object.
KvMainFormPanels::~KvMainFormPanels() {
    m_Form.OpenPanelWindowHook = nullptr;
    ClosedPanelEditorsHooks() = {};
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->SetCommandTargets(KvCommandTarget::Panels, nullptr);
}

void KvMainFormPanels::OpenPanelWindow(const std::string& fileName) {
    OpenPanelWindow(fileName, m_Form.CentralDockPageCtrl != nullptr, true);
}

// An empty name skips the path, the search and the readability check, and goes straight to a new
// window.
TKvPanelForm* KvMainFormPanels::OpenPanelWindow(const std::string& fileName, bool dock, bool show) {
    std::string name = fileName;
    if (!name.empty())
        name = GetCurrentProject().SetAbsPath(name.c_str());
    TKvPanelForm* window = nullptr;
    if (!name.empty()) {
        // The message carries a bare pointer to the local name, so name must stay alive and
        // unchanged during the query. An answer from a form of another class casts to null and a
        // new window is made.
        TCustomForm* found = TCustomForm::FromHandle(static_cast<HWND>(QueryAllForms(
            m_Form.Handle(), WM_KV_FIND_FILE_WINDOW, reinterpret_cast<WPARAM>(name.c_str()), 0, false)));
        window = found ? dynamic_cast<TKvPanelForm*>(found->Widget()) : nullptr;
    }
    if (window) {
        window->Perform(WM_KV_RELOAD_CHANGED_FILE, 1, 0);
    } else {
        if (!name.empty() && !IsReadableFile(name)) {
            ShowMessageBoxStr(m_Form.Handle(), GetMsgStrWith(2922, name), MB_OK | MB_ICONERROR);
            return nullptr;
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        window = new TKvPanelForm(nullptr, name);
        // The refused window is deleted before it is docked or shown. Qt stacks override cursors,
        // so this early return needs its own restore.
        if (window->NameRefused()) {
            delete window;
            QApplication::restoreOverrideCursor();
            return nullptr;
        }
        if (TKvPanelForm* clipboard = TKvPanelForm::ClipboardWindow())
            window->StatusCallback = clipboard->StatusCallback;
        if (dock) {
            m_Form.DockForm(window, KvMainSite::Central, KvDockAlign::Client);
            // Comes after DockForm, which has to place the window first.
            window->SetCanDock(false);
        }
        ShowIdeWindow(window);
        // Takes the name from the document, since the one passed in may be empty.
        if (auto* files = dynamic_cast<TKvProjectFilesForm*>(GetProjectFilesForm()))
            files->AddRelatedFile(window->Document().GetFileName(), false);
        QApplication::restoreOverrideCursor();
    }
    if (show)
        ShowIdeWindow(window);
    // From here on reused and new windows are treated alike.
    window->Perform(panelmsg::ProjectOpened, 0, 0);
    const TPlcClass* plc = m_Form.Plc();
    // Without a controller the mode is 0, which turns debug off.
    const int mode = plc ? plc->getMode() : 0;
    window->SetDebug(mode == 2 || mode == 4);
    return window;
}
