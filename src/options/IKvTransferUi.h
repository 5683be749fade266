// What running a transfer needs of the windows: the parameters dialog, the wait shown while the tools
// run, and the messages windows. The environment's windows implement it; tests fake it.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>
#include <string>

class IKvTransferUi {
public:
    virtual ~IKvTransferUi() = default;
    // The parameters dialog with the command-line tail; false on Cancel, else the tail is the text
    // the user confirmed.
    virtual bool GetParameters(std::string& tail) = 0;
    // Shown while the tools run, the user interface still answering: returns true once done() is
    // true, false when the user cancelled first. done() is polled and cheap.
    virtual bool Wait(const std::function<bool()>& done) = 0;
    // The messages window 1 (first) or 2 (second); 0 when there is none.
    virtual HWND GetMessagesForm(int number) = 0;
    virtual void ShowIdeWindow(HWND form) = 0;
};
