/*
 * Asks the main form's editors for the file and caret line of a window; line is assigned only on
 * success, and the editor value is dropped.
 */
#include "KvSourceEditorState.h"

#include "shell/windows/IKvMainFormOwners.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TMainForm.h"

bool SourceEditorState(HWND window, std::string& file, unsigned& line) {
    TMainForm* main = GetMainForm();
    if (!main || !main->Owners().editor || !window)
        return false;
    ULONG caret = 0, editor = 0;
    if (!main->Owners().editor->EditorWindowState(window, file, caret, editor))
        return false;
    line = unsigned(caret);
    return true;
}
