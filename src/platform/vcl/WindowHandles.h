#pragma once

#include "HandleTable.h"

class TCustomForm;

namespace platform {

// The table of live windows behind every HWND of the Qt window layer.
HandleTable<TCustomForm>& WindowHandles();

} // namespace platform
