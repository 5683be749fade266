// The message record of a window procedure, free of Qt so that logic can name it.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>

struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

// A window procedure: handles the message and leaves the answer in its Result.
using TWndMethod = std::function<void(TMessage&)>;
