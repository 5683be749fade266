// What the parts of the COM stand-in share among themselves.
#pragma once

#include "ClassObjects.h"
#include "Unknown.h"
#include "Variant.h"

#include <new>

namespace platform::comimpl {

// The class object of one of the runtime's own classes: lives as long as the process (no counting) and
// hands every request to `create`, which answers the asked interface of a new or shared object.
class BuiltInClassFactory final : public IClassFactory {
public:
    using Create = HRESULT (*)(REFIID riid, void** ppv);
    explicit BuiltInClassFactory(Create create) : create_(create) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        try {
            return create_(riid, ppv);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    Create create_;
};

// Bytes of a fixed-size scalar of that type (the same in memory and on the local transport's wire); 0 for
// any other type.
inline unsigned FixedScalarSize(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
        return 8;
    default:
        return 0;
    }
}

// Class objects of the runtime's own classes; E_NOINTERFACE-style failures as QueryInterface gives them.
HRESULT GetGlobalInterfaceTableClass(REFIID riid, void** ppv);
HRESULT GetCategoriesManagerClass(REFIID riid, void** ppv);

} // namespace platform::comimpl
