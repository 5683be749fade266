// The directive block's side of the editor windows and of the main window, over their private
// messages. The editor windows answer:
//   35418 (wParam: const char* path) with their window when they hold that file (without case), else 0;
//   35421 (wParam 0) by reloading a file changed on disk, non-zero when they reloaded;
//   35423 (wParam: int* length, lParam: char** text) with non-zero and a copy of their text made with
//         new[], which the caller frees with delete[];
//   35424 (wParam: the modified flag, lParam: const char* text) by taking the text, keeping caret and top
//   line; 33982 (wParam 1) by setting the editors' common modified flag.
// 33849 (wParam: const char* file, lParam: line) asks the forms to open a file at a line.
#pragma once

#include "IKvMainFileEditors.h"
#include "platform/win/WinTypes.h"

constexpr UINT WM_KV_FIND_FILE_WINDOW = 35418;
constexpr UINT WM_KV_RELOAD_CHANGED_FILE = 35421;
constexpr UINT WM_KV_GET_EDITOR_TEXT = 35423;
constexpr UINT WM_KV_SET_EDITOR_TEXT = 35424;
constexpr UINT WM_KV_SET_COMMON_MODIFIED = 33982;
constexpr UINT WM_KV_OPEN_FILE_AT_LINE = 33849;
// To the main window: read the block (wParam: force) with rebuilt lists and rewrite it when it
// differs; rewrite it.
constexpr UINT WM_KV_READ_MAIN_FILE_DIRECTIVES = 33833;
constexpr UINT WM_KV_WRITE_MAIN_FILE_DIRECTIVES = 33834;

// The editor windows reached through their messages (install it with SetMainFileEditors).
class KvMessageMainFileEditors : public IKvMainFileEditors {
public:
    bool HoldsFile(const std::string& path) override;
    bool ReloadChangedFile(const std::string& path) override;
    bool GetText(const std::string& path, std::string& text) override;
    void SetText(const std::string& path, const std::string& text) override;
    // To the editor that took the last text.
    void SetCommonModified() override;
    void OpenFileAtLine(const std::string& path, int line) override;

private:
    HWND Find(const std::string& path) const;
    HWND m_LastEditor = 0;
};

// The main window's handling of 33833, 33834 and 35019 (35019: read with force, lists kept, then
// rewrite). While 33833 or 35019 is being handled a further 33833 or 35019 is ignored. True when
// the message was one of the three.
bool HandleMainFileDirectiveMessage(HWND mainWindow, UINT msg, WPARAM wParam);
