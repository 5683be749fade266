// An editor control as the debug-line state sees it: the file it shows, the window holding it, and a
// repaint of its lines. The editor control implements it; tests of the state without windows fake it.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

class IKvDebugLineEditor {
public:
    virtual ~IKvDebugLineEditor() = default;

    virtual std::string GetDebugFileName() const = 0;
    // The form holding the editor, 0 without one.
    virtual HWND GetParentWindow() const = 0;
    // Paints every line again (marks and line colours follow the state).
    virtual void RepaintDebugLines() = 0;
};
