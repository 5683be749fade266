// A server library that registers a class but lacks DllGetClassObject.
#include "TestServerApi.h"

KORVEL_DLL_EXPORT HRESULT DllRegisterServer() {
    platform::ComClassRegistration r;
    r.clsid = CLSID_NoEntry;
    r.name = "Korvel test server without a class-object entry";
    r.serverPath = platform::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    r.threadingModel = "Apartment";
    return platform::RegisterComClass(r);
}

KORVEL_DLL_EXPORT HRESULT DllUnregisterServer() {
    return platform::UnregisterComClass(CLSID_NoEntry);
}
