/*
 * Serves class-object requests by handing out the shared services object instead of constructing a
 * new one for each call.
 */
#include "CKorvelFreeServicesFactory.h"

#include "CKorvelFreeServices.h"

HRESULT CKorvelFreeServicesFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr)
        return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter != nullptr)
        return CLASS_E_NOAGGREGATION;
    const platform::ComPtr<CKorvelFreeServices> services = CKorvelFreeServices::GetInstance();
    if (!services)
        return E_OUTOFMEMORY;
    // QueryInterface takes the caller's own reference; the local pointer then drops its one, also
    // when riid is unsupported.
    return services->QueryInterface(riid, ppvObject);
}

HRESULT CKorvelFreeServicesFactory::LockServer(BOOL) {
    return S_OK;
}

HRESULT RegisterKorvelFreeServicesClass(DWORD* cookie) {
    const auto factory = platform::MakeComObject<CKorvelFreeServicesFactory>();
    // COM holds its own reference to the factory, so it outlives the local pointer.
    return CoRegisterClassObject(CLSID_KorvelFreeCompileServices, factory.Get(), CLSCTX_LOCAL_SERVER,
                                 REGCLS_MULTIPLEUSE, cookie);
}
