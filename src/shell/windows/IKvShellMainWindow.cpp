/*
 * Holds the registered main window in one unowned pointer; until it is set, the handle reads as 0.
 */
#include "IKvShellMainWindow.h"

namespace {
IKvShellMainWindow* g_pMain = nullptr;
}

void SetShellMainWindow(IKvShellMainWindow* main) { g_pMain = main; }
IKvShellMainWindow* GetShellMainWindow() { return g_pMain; }
HWND ShellMainWindowHandle() { return g_pMain ? g_pMain->MainWindowHandle() : 0; }
