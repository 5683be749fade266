// An in-process server as the system's plug-ins are built: one class, self-registration with a ProgID
// and a component category.
#include "TestServerApi.h"

namespace {

// Counts the living objects and the locks on the server, and lets the library be unloaded only
// when both are zero. DllGetClassObject hands out a factory for the greeter and gives it the lock
// counter. Registration writes the class first and its category second; removal goes the other way
// round.
std::atomic<long> liveObjects{0};
std::atomic<long> serverLocks{0};

class CTestGreeter final : public platform::ComObject<ITestGreeter> {
public:
    CTestGreeter() { ++liveObjects; }
    ~CTestGreeter() override { --liveObjects; }

    HRESULT Greet(BSTR name, BSTR* greeting) override {
        if (!greeting)
            return E_POINTER;
        *greeting = platform::BstrFromUtf8("Ahoj, " + platform::Utf8FromBstr(name) + "!");
        // A null string is reported as lack of memory; otherwise the caller owns the greeting and
        // frees it with SysFreeString.
        return *greeting ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT LiveObjects(LONG* count) override {
        if (!count)
            return E_POINTER;
        *count = liveObjects;
        return S_OK;
    }
};

HRESULT WithCategories(bool add) {
    platform::ComPtr<ICatRegister> cats;
    HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatRegister,
                                  cats.GetVoidAddressOf());
    if (FAILED(hr))
        return hr;
    CATID ids[] = {CATID_TestBand};
    // Takes back only the link between class and category; the category itself stays registered,
    // as other classes may use it.
    if (!add)
        return cats->UnRegisterClassImplCategories(CLSID_TestGreeter, 1, ids);
    CATEGORYINFO info{};
    info.catid = CATID_TestBand;
    info.lcid = kTestBandLocale;
    const std::u16string text = platform::Utf8ToUtf16(kTestBandText);
    // The structure was zeroed above, so the 16 characters of the text are followed by a
    // terminator.
    std::copy(text.begin(), text.end(), info.szDescription);
    if (FAILED(hr = cats->RegisterCategories(1, &info)))
        return hr;
    return cats->RegisterClassImplCategories(CLSID_TestGreeter, 1, ids);
}

} // namespace

KORVEL_DLL_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_TestGreeter)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto factory = platform::MakeComObject<platform::ClassFactory<CTestGreeter>>(&serverLocks);
    // The caller gets a reference of its own here, or none if the factory lacks the interface.
    return factory->QueryInterface(riid, ppv);
}

KORVEL_DLL_EXPORT HRESULT DllCanUnloadNow() {
    // S_FALSE also passes SUCCEEDED, so a caller has to compare with S_OK.
    return liveObjects == 0 && serverLocks == 0 ? S_OK : S_FALSE;
}

KORVEL_DLL_EXPORT HRESULT DllRegisterServer() {
    platform::ComClassRegistration r;
    r.clsid = CLSID_TestGreeter;
    r.name = "Korvel test greeter";
    r.serverPath = platform::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    r.threadingModel = "Both";
    r.progId = kTestGreeterProgId;
    r.versionIndependentProgId = kTestGreeterIndependentProgId;
    HRESULT hr = platform::RegisterComClass(r);
    if (SUCCEEDED(hr))
        hr = WithCategories(true);
    return hr;
}

KORVEL_DLL_EXPORT HRESULT DllUnregisterServer() {
    // A failure here does not keep the class from being removed, and it is returned only if that
    // removal succeeds.
    const HRESULT categories = WithCategories(false);
    const HRESULT hr = platform::UnregisterComClass(CLSID_TestGreeter);
    return FAILED(hr) ? hr : categories;
}
