#pragma once

#include "platform/win/LiveHandleTable.h"

class TForm;

namespace platform {

// The table of live windows behind every HWND of the Qt window layer.
LiveHandleTable<TForm*>& WindowHandles();

} // namespace platform
