// Every message box of the environment: a caption from the icon when none is given, and an
// ownerless box is task-modal. The boxes go through the window layer's one message-box function.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

// owner 0 or -1 (0xFFFFFFFF): no owner. caption null or empty: the default caption of the icon
// (Czech in every user-interface language). Returns the button chosen (IDOK, IDYES, ...).
int ShowMessageBox(HWND owner, const char* text, UINT type, const char* caption = nullptr);
int ShowMessageBoxStr(HWND owner, const std::string& text, UINT type, const std::string& caption = {});
// The text is the message table's text of the id.
int ShowMessageBoxId(HWND owner, int id, UINT type, const std::string& caption = {});
// The error box of a stored file that cannot be created or written, "Cannot create file '%s'.": every
// failed save says this.
int ShowCannotCreateFileBox(HWND owner, const std::string& fileName);
int AppMessageBox(const char* text, UINT type, const char* caption = nullptr);
int AppMessageBoxStr(const std::string& text, UINT type, const std::string& caption = {});
int AppMessageBoxId(int id, UINT type, const std::string& caption = {});

// The caption a box of this type gets when the caller gives none.
std::string GetDefaultMessageBoxCaption(UINT type);

// The application's title (the caption of boxes without icon) and main window (the owner of
// ShowSystemError's box); set by the start-up code.
void SetApplicationTitle(const std::string& title);
std::string GetApplicationTitle();
void SetApplicationMainWindow(HWND window);
HWND GetApplicationMainWindow();

// The system's text of an error code (0: the calling thread's last error); empty when the system
// has none.
std::string GetSystemErrorText(DWORD code);
// An error box with the system's text of the code; the default caption is "Popis chyby".
int ShowSystemErrorBox(HWND owner, DWORD code, const char* caption = nullptr);
// ShowSystemErrorBox owned by the application's main window.
int ShowSystemError(DWORD code, const char* caption = nullptr);

// The two upper-case hexadecimal digits of the byte, the high digit in the low byte, so that the
// value stored in memory reads the two characters in order.
WORD ByteToHexChars(BYTE byte);
