// The one message-box function of the window layer. Texts are the system's UTF-8 strings.
#pragma once

#include "MessageBoxResponder.h"
#include "platform/win/WinTypes.h"

#include <string>
#include <vector>

namespace platform {

// type: the MB_ flags for buttons, icon, default button and modality. owner: the window the
// box belongs to; 0, -1 or a closed window give an ownerless, application-modal box.
// Returns the id of the button chosen. From a worker thread the box is shown by the
// user-interface thread while the worker waits.
int WindowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type);

// While a responder is installed no box is shown: the responder answers and the box is recorded.
void SetMessageBoxResponder(MessageBoxResponder responder);
void ClearMessageBoxResponder();
std::vector<MessageBoxRecord> MessageBoxRecords();
void ClearMessageBoxRecords();

} // namespace platform
