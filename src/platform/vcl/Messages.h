// The message record of a window procedure, free of Qt so that logic can name it.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>

// A form closes as it does for the user (its close rules still decide).
constexpr UINT WM_CLOSE = 0x0010;
// Help asked for the window (F1); posted without the help record.
constexpr UINT WM_HELP = 0x0053;
// A key pressed: system keys are those pressed with Alt and without Ctrl.
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_SYSKEYDOWN = 0x0104;

// Virtual-key codes (letters and digits are their upper-case characters).
constexpr WORD VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
               VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23,
               VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D,
               VK_DELETE = 0x2E, VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D,
               VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F2 = 0x71, VK_F3 = 0x72, VK_F4 = 0x73;

// The modifiers held with a key, all of them: a key is compared with the complete state.
using TShiftState = unsigned;
constexpr TShiftState ssShift = 0x1, ssAlt = 0x2, ssCtrl = 0x4, ssMeta = 0x8;

// A key press as the application's hook and the forms' key handlers see it.
struct TWMKey {
    UINT Msg = WM_KEYDOWN;
    WORD CharCode = 0; // the virtual key; 0 for a key that has none
    TShiftState Shift = 0;
};

struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

// A window procedure: handles the message and leaves the answer in its Result.
using TWndMethod = std::function<void(TMessage&)>;
