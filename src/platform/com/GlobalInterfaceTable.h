// The process's Global Interface Table: an interface registered once, fetched by any thread.
#pragma once

#include "Unknown.h"

struct IGlobalInterfaceTable : IUnknown {
    // Holds one reference until revoked; the cookie is a handle of a table, never an address, and never 0.
    STDMETHOD(RegisterInterfaceInGlobal)(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) = 0;
    // E_INVALIDARG for a cookie that is not registered (any more).
    STDMETHOD(RevokeInterfaceFromGlobal)(DWORD dwCookie) = 0;
    STDMETHOD(GetInterfaceFromGlobal)(DWORD dwCookie, REFIID riid, void** ppv) = 0;
};
KORVEL_INTERFACE_ID(IGlobalInterfaceTable, IUnknown, "B5F0701C-84AE-4E13-9C40-121996A2DEC3")

// Created with CoCreateInstance (in-process); every creation gives the one table of the process.
inline constexpr CLSID CLSID_StdGlobalInterfaceTable =
    platform::MakeGuid("D0311ABD-DCED-42C2-98C9-77098EA7A3BE");
