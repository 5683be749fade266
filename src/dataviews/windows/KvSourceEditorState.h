// The file and caret line of the source editor window that answered a text-at-cursor query, for the
// dialogs that ask the IEC manager for a POU instance or a variable at that place.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

// False when the window is no source editor window (or the main window has no editors).
bool SourceEditorState(HWND window, std::string& file, unsigned& line);
