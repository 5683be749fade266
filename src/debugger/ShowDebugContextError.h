// The "Debug context error" box, shown on the user-interface thread for a report of the pass.
#pragma once

#include "platform/win/WinTypes.h"

void ShowDebugContextError(DWORD sentMask);
