// Reads what a symbol-text handle of ISymbolMngrGet stands for. A handle stays good while the
// declaration it was taken from is in the symbol manager; after the manager is cleared or reloaded
// it is refused (E_HANDLE), as are made-up numbers.
#pragma once

#include "KvCompileServicesTypes.h"
#include "platform/com/Unknown.h"

struct ISymbolMngrText : IUnknown {
    // A task-allocator copy of the text; 0 (no text) gives E_INVALIDARG.
    STDMETHOD(GetHandleText)(ULONG hText, LPSTR* lpszText) = 0;
    // The range pair of a handle from tagKvSymbolInfoStr::pRanges.
    STDMETHOD(GetHandleRange)(ULONG hRange, tagKvSubrangeDescription* Range) = 0;
};
KORVEL_INTERFACE_ID(ISymbolMngrText, IUnknown, "9240795D-CB43-4398-9AA2-5565888C10C3")
