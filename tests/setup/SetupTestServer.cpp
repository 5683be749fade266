// An in-process server whose registration writes its class into the registry, or writes it and then
// fails (built with KORVEL_REGISTRATION_FAILS); its unregistration removes the class.
#include "platform/com/ClassObjects.h"
#include "platform/com/Guid.h"

namespace {
#ifdef KORVEL_REGISTRATION_FAILS
const CLSID kClass = {0x6b1d2c40, 0x77aa, 0x4e01, {0x9a, 0x11, 0x20, 0x5e, 0x3f, 0x42, 0x10, 0x02}};
#else
const CLSID kClass = {0x6b1d2c40, 0x77aa, 0x4e01, {0x9a, 0x11, 0x20, 0x5e, 0x3f, 0x42, 0x10, 0x01}};
#endif
} // namespace

KORVEL_DLL_EXPORT HRESULT DllRegisterServer() {
    platform::ComClassRegistration r;
    r.clsid = kClass;
    r.name = "Setup test server";
    r.serverPath = platform::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    r.threadingModel = "Apartment";
    const HRESULT hr = platform::RegisterComClass(r);
#ifdef KORVEL_REGISTRATION_FAILS
    return FAILED(hr) ? hr : E_FAIL; // a registration that stops half way
#else
    return hr;
#endif
}

KORVEL_DLL_EXPORT HRESULT DllUnregisterServer() {
    return platform::UnregisterComClass(kClass);
}
