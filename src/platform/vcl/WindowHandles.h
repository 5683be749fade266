#pragma once

#include "platform/win/LiveHandleTable.h"

class TCustomForm;

namespace platform {

// The table of live windows behind every HWND of the Qt window layer.
LiveHandleTable<TCustomForm*>& WindowHandles();

} // namespace platform
