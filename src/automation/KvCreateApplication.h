// The application object as a client makes it: in this process or from the running environment. A
// stand-in that refuses the remote class context is asked again without it.
#pragma once

#include "automation/KorvelTypeLib.h"
#include "platform/com/Com.h"

inline HRESULT CreateKorvelApplication(REFIID iid, void** object) {
    HRESULT hr = CoCreateInstance(CLSID_KorvelApp, nullptr,
                                  CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, iid, object);
    if (hr == E_INVALIDARG)
        hr = CoCreateInstance(CLSID_KorvelApp, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, iid, object);
    return hr;
}
