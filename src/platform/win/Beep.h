// The beep: never blocks. Rings the sound the window layer installs (the platform's beep), else nothing.
#pragma once

#include "WinTypes.h"

#include <functional>
#include <string>

BOOL Beep(DWORD dwFreq, DWORD dwDuration);

namespace platform {
// The text of the last beep ("beep 150 Hz 500 ms"), for tests and diagnostics.
std::string LastBeep();
// The sound a beep makes; answers the one it replaces. Empty: silence.
std::function<void()> SetBeepSound(std::function<void()> sound);
} // namespace platform
