// What the shell's tool windows need of the program's main window: its handle (the target of the
// navigation and debug-line messages, the owner of dialogs) and the open project's folders. The
// main window registers itself; without one nothing is sent and paths are shown as given.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

class IKvShellMainWindow {
public:
    virtual ~IKvShellMainWindow() = default;
    // 0 while the main window has no handle.
    virtual HWND MainWindowHandle() = 0;
    // The folder of the open controller project; empty for none.
    virtual std::string ProjectFolder() = 0;
    // The folder the open controller project's files start in.
    virtual std::string PlcFolder() = 0;
    // Whether the 32-bit instruction set applies (Uses32BitInstructionSet over the controller's state).
    virtual bool Uses32BitInstructionSet() { return false; }
};

void SetShellMainWindow(IKvShellMainWindow* main);
IKvShellMainWindow* GetShellMainWindow();
// The main window's handle, or 0.
HWND ShellMainWindowHandle();
