/*
 * Links the search features to the main form: it offers itself as the target of the search
 * commands and supplies the facts a search needs, such as the focused position, the word at the
 * caret and the open files. Searching in files is passed to m_FindInFiles and stepping back to the
 * shared editor positions, and both get this object to work through. The form and editors are held
 * by reference and must outlive it.
 */
#include "KvMainFormSearch.h"

#include "TMainFormEditors.h"
#include "TxSynEditForm.h"
#include "editor/EditorPositionCollection.h"
#include "editor/windows/TxSearchDialogs.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TKvMainForm.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"

#include <QAction>

KvMainFormSearch::KvMainFormSearch(TMainForm& form, TMainFormEditors& editors)
    : m_Form(form), m_Editors(editors), m_FindInFiles(*this) {
    m_FindInFiles.OnBrowseFolders = &TxSynEditForm::BrowseFolders;
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->SetSearchTargets(this);
    // The handler is static and captures this object, so the destructor has to reset it before the
    // object is gone.
    TxSynEditForm::FindInFilesHandler = [this](TxFindDialog& dialog) { m_FindInFiles.SearchInFiles(dialog); };
}

KvMainFormSearch::~KvMainFormSearch() {
    TxSynEditForm::FindInFilesHandler = nullptr;
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->SetSearchTargets(nullptr);
}

void KvMainFormSearch::RunFindInFiles(bool asOutput) { m_FindInFiles.RunFindInFiles(&m_Form, asOutput); }

void KvMainFormSearch::SearchBackStep() { GetEditorPositions().BackStep(*this); }

HWND KvMainFormSearch::MainWindow() { return m_Form.Handle(); }

bool KvMainFormSearch::FocusedEditorPosition(std::string& fileName, std::int32_t& line) {
    TxTextFileSynEdit* editor = m_Editors.CurrentEditor();
    TMainFormCommands* commands = m_Form.Commands();
    if (!editor || !commands)
        return false;
    // The active window is the main window's, not a dialog over it.
    auto* window = qobject_cast<TxSynEditForm*>(commands->ActiveDockForm());
    // The current editor counts only if it belongs to the active window; otherwise the outputs
    // stay untouched and the result is false.
    if (!window || window->Editor != editor)
        return false;
    fileName = editor->FileName();
    line = editor->CaretY();
    return true;
}

bool KvMainFormSearch::ActiveWindowTexts(std::string& caretWord, std::string& selectedText) {
    TMainFormCommands* commands = m_Form.Commands();
    TxDockForm* form = commands ? commands->ActiveDockForm() : nullptr;
    if (!form)
        return false;
    // The window gets the addresses of both strings to fill in. True means only that there was an
    // active window, so the strings may still be empty.
    form->Perform(edmsg::WordAtCaret, reinterpret_cast<WPARAM>(&caretWord),
                  reinterpret_cast<LPARAM>(&selectedText));
    return true;
}

std::vector<std::string> KvMainFormSearch::OpenEditorFiles() {
    std::vector<std::string> files;
    for (TxDockForm* form : KvDockStr::DockableForms())
        if (auto* window = qobject_cast<TxSynEditForm*>(form))
            files.push_back(window->Editor->FileName());
    return files;
}

HWND KvMainFormSearch::MessagesWindow(bool second) {
    // Window numbers start at 1, so false asks for 1 and true for 2.
    TForm* form = GetMessagesForm(second ? 2 : 1);
    return form ? form->Handle() : 0;
}

void KvMainFormSearch::ShowMessagesWindow(HWND window) {
    // Finds the form again from the handle MessagesWindow gave out. A messages form that does not
    // exist is skipped, and an unknown handle shows nothing.
    for (int which : {1, 2})
        if (TForm* form = GetMessagesForm(which); form && form->Handle() == window)
            ShowIdeWindow(form);
}

void KvMainFormSearch::OpenFileInEditor(const std::string& fileName, std::int32_t line) {
    m_Editors.OpenFileInEditor(fileName, m_Form.CentralDockPageCtrl, 1, line, true);
}

void KvMainFormSearch::EnableBackStep(bool enabled) {
    // Does nothing while the form has no commands object or the action is not found.
    if (TMainFormCommands* commands = m_Form.Commands())
        if (QAction* action = commands->Action("Search_BackStep_Action"))
            action->setEnabled(enabled);
}
