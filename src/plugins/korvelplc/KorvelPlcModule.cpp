// The entry points of the plug-in library KorvelPlc, an in-process server the environment loads from
// its plug-in category.
#include "KorvelPlcRegistration.h"
#include "TCoClassKorvelPlcImpl.h"

#include "platform/com/ClassObjects.h"

namespace {

// The module's version values while it is loaded; COM let go when it is unloaded.
struct ModuleLife {
    ModuleLife() { AnnounceKorvelPlcModule(platform::ModulePathOf(reinterpret_cast<const void*>(&Anchor))); }
    ~ModuleLife() { ReleaseComInitialization(); }
    static void Anchor() {}
} moduleLife;

} // namespace

KORVEL_DLL_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return KorvelPlcGetClassObject(rclsid, riid, ppv);
}

KORVEL_DLL_EXPORT HRESULT DllCanUnloadNow() { return KorvelPlcCanUnload() ? S_OK : S_FALSE; }

KORVEL_DLL_EXPORT HRESULT DllRegisterServer() {
    return RegisterKorvelPlc(platform::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

KORVEL_DLL_EXPORT HRESULT DllUnregisterServer() { return UnregisterKorvelPlc(); }
