// Error objects: what a failing call leaves for its caller on the calling thread.
#pragma once

#include "BStr.h"
#include "Unknown.h"
#include "platform/com/ComStandInTypeLib.h"

struct IErrorInfo : IUnknown {
    STDMETHOD(GetGUID)(GUID* pGUID) = 0;
    STDMETHOD(GetSource)(BSTR* pBstrSource) = 0;
    STDMETHOD(GetDescription)(BSTR* pBstrDescription) = 0;
    STDMETHOD(GetHelpFile)(BSTR* pBstrHelpFile) = 0;
    STDMETHOD(GetHelpContext)(DWORD* pdwHelpContext) = 0;
};
KORVEL_INTERFACE_ID(IErrorInfo, IUnknown, "04BC3638-9FF1-4F3A-9B87-3FBEB21E2C74")

struct ICreateErrorInfo : IUnknown {
    STDMETHOD(SetGUID)(REFGUID rguid) = 0;
    STDMETHOD(SetSource)(LPOLESTR szSource) = 0;
    STDMETHOD(SetDescription)(LPOLESTR szDescription) = 0;
    STDMETHOD(SetHelpFile)(LPOLESTR szHelpFile) = 0;
    STDMETHOD(SetHelpContext)(DWORD dwHelpContext) = 0;
};
KORVEL_INTERFACE_ID(ICreateErrorInfo, IUnknown, "C9ECEE78-BD88-42FD-BC82-2EBA3E8AEAB7")


// A new error object; it answers ICreateErrorInfo and IErrorInfo.
HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo);
// Replaces the calling thread's error object (null clears it); dwReserved must be 0.
HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);
// Hands over the calling thread's error object and clears it; S_FALSE and null when there is none.
HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);
