// What the parts of the COM stand-in share among themselves.
#pragma once

#include "Unknown.h"

namespace platform::comimpl {

// Class objects of the runtime's own classes; E_NOINTERFACE-style failures as QueryInterface gives them.
HRESULT GetGlobalInterfaceTableClass(REFIID riid, void** ppv);
HRESULT GetCategoriesManagerClass(REFIID riid, void** ppv);

} // namespace platform::comimpl
