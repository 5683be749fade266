// The message record of a window procedure, free of Qt so that logic can name it.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>

// A form closes as it does for the user (its close rules still decide).
constexpr UINT WM_CLOSE = 0x0010;

struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

// A window procedure: handles the message and leaves the answer in its Result.
using TWndMethod = std::function<void(TMessage&)>;
