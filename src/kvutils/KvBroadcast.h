// Private window messages to every open form of the application, through the window layer.
// The form list is read afresh at every step, so forms that a handler opens or closes are taken
// into account; the loop goes on over the list as the handler left it. User-interface thread.
#pragma once

#include "platform/win/WinTypes.h"

// Sends to every form but the sender (0: none) in the order of the form list; returns the number
// of forms the message was sent to.
int SendMessageToAllForms(HWND sender, UINT msg, WPARAM wParam, LPARAM lParam);
// Posts to every form but the sender.
void PostMessageToAllForms(HWND sender, UINT msg, WPARAM wParam, LPARAM lParam);
// Asks the active form first, then the others in list order (skipping the sender and that first
// form, whichever is active by then); returns the first answer whose truth differs from expected, else 0.
LRESULT QueryAllForms(HWND sender, UINT msg, WPARAM wParam, LPARAM lParam, bool expected);
