// The main window's side of find in files and the back step: what the search and the position history
// ask of the main window (its current editor, active window, editor windows, messages windows and back
// command), and the owner of the Search menu's find in files, find as output and back commands.
#pragma once

#include "editor/IKvFindInFilesHost.h"
#include "editor/windows/TxFindInFiles.h"
#include "shell/IKvMainCommandTargets.h"

class TMainForm;
class TMainFormEditors;
class TxFindDialog;

class KvMainFormSearch : public IKvFindInFilesHost, public IKvMainCommandTargets {
public:
    // Registers with the main window's commands and as the editor windows' find in files.
    KvMainFormSearch(TMainForm& form, TMainFormEditors& editors);
    ~KvMainFormSearch() override;
    KvMainFormSearch(const KvMainFormSearch&) = delete;
    KvMainFormSearch& operator=(const KvMainFormSearch&) = delete;

    // IKvMainCommandTargets
    void RunFindInFiles(bool asOutput) override;
    void SearchBackStep() override;

    // IKvFindInFilesHost
    HWND MainWindow() override;
    bool FocusedEditorPosition(std::string& fileName, std::int32_t& line) override;
    bool ActiveWindowTexts(std::string& caretWord, std::string& selectedText) override;
    std::vector<std::string> OpenEditorFiles() override;
    HWND MessagesWindow(bool second) override;
    void ShowMessagesWindow(HWND window) override;
    void OpenFileInEditor(const std::string& fileName, std::int32_t line) override;
    void EnableBackStep(bool enabled) override;

private:
    TMainForm& m_Form;
    TMainFormEditors& m_Editors;
    TxFindInFiles m_FindInFiles;
};
