// The interface of an outside translator: it names the source-file extensions it translates and
// turns one source into assembler text, declaring its IEC symbols through the compile services.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

struct ITarnCompilerEvents : IUnknown {
    // The extensions, separated by ";" (with or without the point), as a task-allocator copy.
    STDMETHOD(GetFileExtension)(LPSTR* lpszExtensions) = 0;
    // Texts out are task-allocator copies that the caller frees; a compile result other than 0 means the
    // translation failed (the translator has reported why through the compile services).
    STDMETHOD(CompileFile)
    (IUnknown* pCompileServices, LPCSTR lpszFileName, LPSTR* lpszSourceText, LPSTR* lpszHeaderText,
     LPCSTR lpszIniFileName, VARIANT_BOOL bDeclarationsOnly, int* piCompileResult) = 0;
};
KORVEL_INTERFACE_ID(ITarnCompilerEvents, IUnknown, "5E0B7A51-3C2D-4F8E-9A61-2B7C4D9E0F13")
