// The private window messages of the shell's tool windows.
#pragma once

#include "platform/win/WinTypes.h"

// Messages windows.
constexpr UINT WM_KV_ADD_MESSAGE = 33858;          // wParam: AddMessageStruct* (0: take the posted ones), lParam: update
constexpr UINT WM_KV_REMOVE_BUILD_MESSAGES = 33859; // wParam: remove the removable records; answers the count
constexpr UINT WM_KV_UPDATE_MSG_NAVIGATION = 33861;
constexpr UINT WM_KV_GO_TO_MESSAGE = 33864;         // wParam: index, -1 the first error
constexpr UINT WM_KV_NEXT_MESSAGE = 33865;          // wParam: non-zero next, zero previous
constexpr UINT WM_KV_MAKE_CURRENT_MESSAGES = 33869; // wParam: make current
constexpr UINT WM_KV_CLEAR_MESSAGES = 33870;        // wParam: update, lParam: fixed font
constexpr UINT WM_KV_SAVE_ACTIVE_WINDOW = 34168;
constexpr UINT WM_KV_GO_TO_POSITION = 34182;        // to an editor: wParam line, lParam column
constexpr UINT WM_KV_MARK_ERROR_LINE = 34198;       // to the main window: wParam file, lParam line
constexpr UINT WM_KV_MSG_NAVIGATION = 34768;        // to the main window: bits, position

// Open files window.
constexpr UINT WM_KV_SHOW_OPEN_FILES = 33783;
constexpr UINT WM_KV_OPEN_WINDOWS = 33784;          // wParam: refresh; lParam: choice dialog
constexpr UINT WM_KV_PROJECT_CLOSED = 33830;
constexpr UINT WM_KV_FILE_OPENED = 33835;           // wParam: const char* path or 0
constexpr UINT WM_KV_FILE_CLOSED = 33836;           // wParam: const char* path or 0
constexpr UINT WM_KV_FILE_RENAMED = 33991;          // wParam: old path or 0, lParam: new path

// Dockable windows take their texts again.
constexpr UINT WM_KV_RELOCALIZE = 32788;

// What the main window's commands send (the main window's own table is in TMainForm.h).
namespace cmdmsg {
constexpr UINT ShowPrjMngr = 33781, ShowProjectFiles = 33782, ShowOpenFiles = WM_KV_SHOW_OPEN_FILES,
               OpenFilesWindow = WM_KV_OPEN_WINDOWS, EvaluateModify = 33785, ShowProjects = 33788,
               ShowCommMonitor = 33789, ShowRelatedFiles = 33790, ShowSymbMngr = 33791, CloseInspectors = 33792,
               ShowIecPartList = 33793, ShowListDialog = 33812, CloseAll = 33847, CanCloseAll = 33848,
               OpenFile = 33849, AddWatch = 33858, NextMessage = WM_KV_NEXT_MESSAGE, WatchShown = 32771;
// To the active window.
constexpr UINT Undo = 33972, Redo = 33973, Cut = 33974, Copy = 33975, Paste = 33976, Delete = 33977,
               SelectAll = 33981, Save = WM_KV_SAVE_ACTIVE_WINDOW, SaveAs = 34169, Print = 34171, Find = 34178,
               Replace = 34179, SearchAgain = 34180, GoToLine = 34181;
// To all forms.
constexpr UINT NewFileToProject = 34060, RemoveProjectFile = 34061, SaveAll = 34170;
} // namespace cmdmsg
