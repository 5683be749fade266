/*
 * Maps cookies to interface pointers for the whole process. Registering queries the object for the
 * requested interface and stores that pointer; fetching finds the entry by its cookie and queries
 * the stored pointer again; revoking removes the entry. The table is reached through a class
 * factory whose creations all lead to the same instance.
 */
#include "GlobalInterfaceTable.h"

#include "ClassObjects.h"
#include "ComInternal.h"
#include "platform/win/LiveHandleTable.h"

namespace {

using platform::ComPtr;

struct Entry {
    ComPtr<IUnknown> object; // the registered interface itself
    IID iid;
};

// One per process and never destroyed, so no reference is let go into an unloaded library at exit.
class CGlobalInterfaceTable final : public IGlobalInterfaceTable {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IGlobalInterfaceTable) {
            *ppv = static_cast<IGlobalInterfaceTable*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants, not a tally: the table outlives every caller, and Release never
    // reports 0.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT RegisterInterfaceInGlobal(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) override {
        if (!pdwCookie)
            return E_INVALIDARG;
        *pdwCookie = 0;
        if (!pUnk)
            return E_INVALIDARG;
        ComPtr<IUnknown> object;
        // Queried before anything is stored, so an object without riid fails with its own code and
        // takes no entry.
        if (const HRESULT hr = pUnk->QueryInterface(riid, object.GetVoidAddressOf()); FAILED(hr))
            return hr;
        // The entry holds its own pointer to the interface; the local one lets go on return.
        const DWORD cookie = entries_.Add(Entry{object, riid});
        if (!cookie)
            return E_OUTOFMEMORY;
        *pdwCookie = cookie;
        return S_OK;
    }

    HRESULT RevokeInterfaceFromGlobal(DWORD dwCookie) override {
        return entries_.Remove(dwCookie) ? S_OK : E_INVALIDARG; // the reference goes outside the table's lock
    }

    HRESULT GetInterfaceFromGlobal(DWORD dwCookie, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_INVALIDARG;
        *ppv = nullptr;
        auto entry = entries_.Find(dwCookie);
        if (!entry)
            return E_INVALIDARG;
        // riid may differ from the interface registered; the object decides whether it answers.
        return entry->object->QueryInterface(riid, ppv);
    }

private:
    platform::LiveHandleTable<Entry> entries_;
};

CGlobalInterfaceTable& TheTable() {
    static auto* table = new CGlobalInterfaceTable;
    return *table;
}

} // namespace

namespace platform::comimpl {

HRESULT GetGlobalInterfaceTableClass(REFIID riid, void** ppv) {
    // The lambda queries the existing table instead of constructing one, so an iid the table does
    // not answer fails with E_NOINTERFACE.
    static auto* factory =
        new BuiltInClassFactory([](REFIID iid, void** out) { return TheTable().QueryInterface(iid, out); });
    return factory->QueryInterface(riid, ppv);
}

} // namespace platform::comimpl
