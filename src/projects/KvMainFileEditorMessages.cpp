/*
 * Each editor request first looks up the window holding the path, then sends that window a
 * message, so no editor found means a false result or no effect. The only state kept is the window
 * of the last SetText, which SetCommonModified depends on. The handler at the end works the other
 * way round, running the directive reader and writer for the main window.
 */
#include "KvMainFileEditorMessages.h"

#include "kvutils/KvBroadcast.h"
#include "KvMainFileDirectives.h"
#include "platform/vcl/WindowLayer.h"

#include <memory>

HWND KvMessageMainFileEditors::Find(const std::string& path) const {
    return static_cast<HWND>(
        QueryAllForms(0, WM_KV_FIND_FILE_WINDOW, reinterpret_cast<WPARAM>(path.c_str()), 0, false));
}

bool KvMessageMainFileEditors::HoldsFile(const std::string& path) {
    return Find(path) != 0;
}

bool KvMessageMainFileEditors::ReloadChangedFile(const std::string& path) {
    HWND editor = Find(path);
    return editor != 0 &&
           platform::GetWindowLayer().SendMessage(editor, WM_KV_RELOAD_CHANGED_FILE, 0, 0) != 0;
}

bool KvMessageMainFileEditors::GetText(const std::string& path, std::string& text) {
    HWND editor = Find(path);
    if (editor == 0)
        return false;
    int length = 0;
    char* copy = nullptr;
    const LRESULT ok = platform::GetWindowLayer().SendMessage(
        editor, WM_KV_GET_EDITOR_TEXT, reinterpret_cast<WPARAM>(&length), reinterpret_cast<LPARAM>(&copy));
    // Owned before the checks, so a copy handed over with a failing result or a negative length is
    // still freed.
    std::unique_ptr<char[]> owned(copy);
    if (ok == 0 || copy == nullptr || length < 0)
        return false;
    text.assign(copy, static_cast<std::size_t>(length));
    return true;
}

void KvMessageMainFileEditors::SetText(const std::string& path, const std::string& text) {
    HWND editor = Find(path);
    // Stored even when 0, so a later SetCommonModified cannot reach the editor of an earlier file.
    m_LastEditor = editor;
    if (editor != 0)
        platform::GetWindowLayer().SendMessage(editor, WM_KV_SET_EDITOR_TEXT, 0,
                                               reinterpret_cast<LPARAM>(text.c_str()));
}

void KvMessageMainFileEditors::SetCommonModified() {
    if (m_LastEditor != 0)
        platform::GetWindowLayer().SendMessage(m_LastEditor, WM_KV_SET_COMMON_MODIFIED, 1, 0);
}

void KvMessageMainFileEditors::OpenFileAtLine(const std::string& path, int line) {
    QueryAllForms(0, WM_KV_OPEN_FILE_AT_LINE, reinterpret_cast<WPARAM>(path.c_str()), line, false);
}

bool HandleMainFileDirectiveMessage(HWND mainWindow, UINT msg, WPARAM wParam) {
    static bool busy = false;
    switch (msg) {
    case WM_KV_WRITE_MAIN_FILE_DIRECTIVES:
        WriteMainFileDirectives(mainWindow);
        return true;
    case WM_KV_READ_MAIN_FILE_DIRECTIVES:
    case WM_KV_MAIN_FILE_DIRECTIVES_CHANGED: {
        if (busy)
            return true;
        busy = true;
        const bool changed = msg == WM_KV_MAIN_FILE_DIRECTIVES_CHANGED;
        // 35019 reads with force and writes whatever the read returns; 33833 with wParam 0 reads
        // without force and writes only on true. busy covers the write too.
        if (ReadMainFileDirectives(mainWindow, changed || wParam != 0, !changed) || changed)
            WriteMainFileDirectives(mainWindow);
        busy = false;
        return true;
    }
    default:
        return false;
    }
}
