// The beep: never blocks. Writes the terminal bell when standard error is a terminal, else a log line.
#pragma once

#include "WinTypes.h"

#include <string>

BOOL Beep(DWORD dwFreq, DWORD dwDuration);

namespace platform {
// The text of the last beep ("beep 150 Hz 500 ms"), for tests and diagnostics.
std::string LastBeep();
} // namespace platform
