#pragma once

#include "HandleTable.h"

class TForm;

namespace platform {

// The table of live windows behind every HWND of the Qt window layer.
HandleTable<TForm>& WindowHandles();

} // namespace platform
