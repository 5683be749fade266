/*
 * Puts the environment's type library and its classes into the registry and takes them out again,
 * using the class helpers of COMRegistration. The type library must load before any class is
 * registered, while removal tries each part whatever happened to the others. The automation class
 * has its own pair of functions, so it can be registered and removed separately.
 */
#include "KorvelComServer.h"

#include "COMRegistration.h"
#include "automation/KorvelTypeLib.h"
#include "automation/KorvelTypeLibImage.h"
#include "platform/com/ComStandInTypeLibImage.h"
#include "platform/com/TypeInfo.h"

namespace {

// Registration and removal share these names. A name changed here leaves keys written under the
// old one behind, since removal looks only for the current names.
constexpr const char* kAppVersionIndependentProgId = "Pavlit.KorvelApplication";
constexpr const char* kAppProgId = "Pavlit.KorvelApplication.1";
constexpr const char* kAutomationVersionIndependentProgId = "Pavlit.KorvelAutomation";
constexpr const char* kAutomationProgId = "Pavlit.KorvelAutomation.1";

HRESULT FirstFailure(std::initializer_list<HRESULT> results) {
    for (HRESULT hr : results)
        if (FAILED(hr))
            return hr;
    return S_OK;
}

} // namespace

void AnnounceKorvelTypeLib(const std::string& modulePath) {
    platform::RegisterModuleTypeLib(modulePath, KorvelTypeLibImage, {&ComStandInTypeLibImage});
}

HRESULT RegisterComServer(const std::string& path) {
    platform::ComPtr<ITypeLib> lib;
    // REGKIND_REGISTER makes loading also register the library. The interface itself is not
    // needed, so it is released at once.
    if (HRESULT hr = LoadTypeLibEx(platform::Utf8ToUtf16(path).c_str(), REGKIND_REGISTER, lib.GetAddressOf());
        FAILED(hr))
        return hr;
    lib.Reset();
    const HRESULT app = RegisterComClass(path, CLSID_KorvelApp, "Korvel application",
                                         kAppVersionIndependentProgId, kAppProgId, "");
    const HRESULT services = RegisterComClass(path, CLSID_KorvelFreeCompileServices, "Korvel IDE MTA services",
                                              "", "", "Both");
    const HRESULT communication = RegisterComClass(path, CLSID_KorvelPlcCommunicationServices,
                                                   "Korvel PLC communication services", "", "", "Both");
    // All three registrations have already run here; a failed one does not hold back the next.
    const HRESULT failed = FirstFailure({app, services, communication});
    return FAILED(failed) ? failed : communication;
}

HRESULT UnregisterComServer() {
    // The result is held back until the classes are removed, so a library failure does not leave
    // them registered.
    HRESULT library = UnRegisterTypeLib(LIBID_Korvel, 1, 0, 0, SYS_WIN32);
    if (library == TYPE_E_LIBNOTREGISTERED)
        library = S_OK; // already gone
    // The calls in the braced list run from left to right and all finish before FirstFailure looks
    // at the results.
    const HRESULT removed = FirstFailure({
        UnregisterComClass(CLSID_KorvelApp, kAppVersionIndependentProgId, kAppProgId),
        UnregisterComClass(CLSID_KorvelFreeCompileServices, "", ""),
        UnregisterComClass(CLSID_KorvelPlcCommunicationServices, "", ""),
    });
    return FAILED(removed) ? removed : library;
}

HRESULT RegisterAutomationServer(const std::string& path) {
    // "Both" takes effect only for a path ending in ".so"; RegisterComClass drops it for a
    // program.
    return RegisterComClass(path, CLSID_KorvelAutomationServices, "Korvel automation", kAutomationVersionIndependentProgId,
                            kAutomationProgId, "Both");
}

HRESULT UnregisterAutomationServer() {
    return UnregisterComClass(CLSID_KorvelAutomationServices, kAutomationVersionIndependentProgId, kAutomationProgId);
}
