// The main window's find in files and find as output: the find dialog on its find-in-files page (or no
// dialog for find as output), the search over the project's files, the open editors' files or folders,
// its hits in a messages window; before each search the current position goes onto the position history.
#pragma once

#include "editor/IKvFindInFilesHost.h"

#include <functional>
#include <string>

class QWidget;
class TxFindDialog;

class TxFindInFiles {
public:
    explicit TxFindInFiles(IKvFindInFilesHost& host) : m_Host(host) {}

    // asOutput: the output instructions that use the word at the caret, searched at once in the
    // project's files; the options of the last search stay as they were.
    void RunFindInFiles(QWidget* owner, bool asOutput);
    // One search with the dialog's text, options, folders and masks.
    void SearchInFiles(TxFindDialog& dialog);

    // The folder list editor behind the dialog's browse button.
    std::function<bool(QWidget* owner, std::string& folders)> OnBrowseFolders;

private:
    IKvFindInFilesHost& m_Host;
};
