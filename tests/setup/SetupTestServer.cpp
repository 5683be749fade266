// An in-process server whose registration writes its class into the registry, or fails before
// finishing (built with KORVEL_REGISTRATION_FAILS).
#include "platform/com/ClassObjects.h"
#include "platform/com/Guid.h"

namespace {
const CLSID kClass = {0x6b1d2c40, 0x77aa, 0x4e01, {0x9a, 0x11, 0x20, 0x5e, 0x3f, 0x42, 0x10, 0x01}};
}

KORVEL_DLL_EXPORT HRESULT DllRegisterServer() {
#ifdef KORVEL_REGISTRATION_FAILS
    return E_FAIL;
#else
    platform::ComClassRegistration r;
    r.clsid = kClass;
    r.name = "Setup test server";
    r.serverPath = platform::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    r.threadingModel = "Apartment";
    return platform::RegisterComClass(r);
#endif
}

KORVEL_DLL_EXPORT HRESULT DllUnregisterServer() {
    return S_OK;
}
