/*
 * Provides the COM apartment calls within one process: a counted apartment kind for each thread,
 * an aggregated marshaler object that makes its outer object answer IMarshal, and a stream that
 * hands one interface to another thread. The apartment record is thread-local and needs no lock,
 * and it does not influence the marshaling functions. For a transfer, the sending thread wraps the
 * interface in a stream, and the receiving thread takes it out once, which also gives up the
 * stream.
 */
#include "Apartment.h"

#include <mutex>
#include <vector>

namespace {

// The kind is meaningful only while count is above 0. None is -2 because -1 is already
// APTTYPE_CURRENT.
struct ThreadApartment {
    int kind = -2; // none
    unsigned count = 0;
};
thread_local ThreadApartment apartment;

// The inner object of an aggregate: its own IUnknown is not delegated; IMarshal is, to the outer one.
class CFreeThreadedMarshaler final : public IUnknown {
public:
    explicit CFreeThreadedMarshaler(IUnknown* outer) : outer_(outer), marshal_(this) {}

    // Answers for the inner object alone. IUnknown returns this object's own identity and counts
    // here, while IMarshal returns the inner face, whose AddRef counts on the outer object.
    // Whoever holds IMarshal therefore keeps the outer object alive.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (riid == IID_IMarshal) {
            *ppv = static_cast<IMarshal*>(&marshal_);
            marshal_.AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }

private:
    // The IMarshal face: its identity and count belong to the outer object.
    class Marshal final : public IMarshal {
    public:
        explicit Marshal(CFreeThreadedMarshaler* owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            return owner_->outer_->QueryInterface(riid, ppv);
        }
        ULONG AddRef() override { return owner_->outer_->AddRef(); }
        ULONG Release() override { return owner_->outer_->Release(); }

    private:
        CFreeThreadedMarshaler* owner_;
    };

    ~CFreeThreadedMarshaler() = default;

    // Starts at 1, the reference that CoCreateFreeThreadedMarshaler hands to its caller.
    std::atomic<ULONG> refs_{1};
    IUnknown* outer_; // not counted: the outer object owns us
    Marshal marshal_;
};

// The stream's own interface id tells ours from another IStream.
constexpr IID IID_CInterfaceStream = platform::MakeGuid("E6A0C3E5-0E4B-4E36-9A4C-3C1B0D2A7E11");

// Carries one reference to the interface between threads.
class CInterfaceStream final : public platform::ComObject<IStream> {
public:
    CInterfaceStream(IUnknown* held) : held_(held) {}

    HRESULT Read(void*, ULONG, ULONG* pcbRead) override {
        if (pcbRead)
            *pcbRead = 0;
        return S_FALSE;
    }
    HRESULT Write(const void*, ULONG, ULONG* pcbWritten) override {
        if (pcbWritten)
            *pcbWritten = 0;
        return E_NOTIMPL;
    }

    // Works once: the held reference is dropped even when the query fails, so a second call gets
    // E_UNEXPECTED. The lock keeps two threads from both finding it present.
    HRESULT Take(REFIID iid, void** ppv) {
        std::lock_guard lock(mutex_);
        if (!held_)
            return E_UNEXPECTED; // already taken
        const HRESULT hr = held_->QueryInterface(iid, ppv);
        held_.Reset();
        return hr;
    }

protected:
    // Answers the private id with the IStream pointer, which is what
    // CoGetInterfaceAndReleaseStream casts back from.
    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override {
        if (riid != IID_CInterfaceStream)
            return E_NOINTERFACE;
        *ppv = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }

private:
    std::mutex mutex_;
    platform::ComPtr<IUnknown> held_;
};

} // namespace

HRESULT CoInitializeEx(void*, DWORD dwCoInit) {
    // Only the 0x2 bit decides: flags 0x6 give APTTYPE_STA, and 0x8 alone gives APTTYPE_MTA.
    const int kind = (dwCoInit & COINIT_APARTMENTTHREADED) ? APTTYPE_STA : APTTYPE_MTA;
    if (apartment.count > 0) {
        // A refused call leaves the count alone, so it must not be paired with CoUninitialize.
        if (apartment.kind != kind)
            return RPC_E_CHANGED_MODE;
        ++apartment.count;
        return S_FALSE;
    }
    apartment.kind = kind;
    apartment.count = 1;
    return S_OK;
}

HRESULT CoInitialize(void* pvReserved) {
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    // An extra call is ignored; otherwise the unsigned count would wrap round.
    if (apartment.count == 0)
        return;
    if (--apartment.count == 0)
        apartment.kind = -2;
}

HRESULT CoGetApartmentType(APTTYPE* pAptType, int* pAptQualifier) {
    if (!pAptType || !pAptQualifier)
        return E_INVALIDARG;
    *pAptQualifier = 0;
    if (apartment.count == 0) {
        *pAptType = APTTYPE_CURRENT;
        return CO_E_NOTINITIALIZED;
    }
    *pAptType = static_cast<APTTYPE>(apartment.kind);
    return S_OK;
}

HRESULT CoCreateFreeThreadedMarshaler(IUnknown* punkOuter, IUnknown** ppunkMarshal) {
    if (!ppunkMarshal)
        return E_INVALIDARG;
    *ppunkMarshal = nullptr;
    if (!punkOuter)
        return E_INVALIDARG; // a marker without an object to mark means nothing
    *ppunkMarshal = new CFreeThreadedMarshaler(punkOuter);
    return S_OK;
}

HRESULT CoMarshalInterThreadInterfaceInStream(REFIID riid, IUnknown* pUnk, LPSTREAM* ppStm) {
    if (!ppStm)
        return E_INVALIDARG;
    *ppStm = nullptr;
    if (!pUnk)
        return E_INVALIDARG;
    platform::ComPtr<IUnknown> held;
    // Asking for riid now makes an unsupported interface fail on the sending thread, before any
    // stream exists.
    const HRESULT hr = pUnk->QueryInterface(riid, held.GetVoidAddressOf());
    if (FAILED(hr))
        return hr;
    *ppStm = new CInterfaceStream(held.Get());
    return S_OK;
}

HRESULT CoGetInterfaceAndReleaseStream(LPSTREAM pStm, REFIID iid, void** ppv) {
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (!pStm)
        return E_INVALIDARG;
    // Takes over the caller's reference without adding one, so each return from here on releases
    // the stream.
    platform::ComPtr<IStream> stream = platform::ComPtr<IStream>::Adopt(pStm);
    platform::ComPtr<IUnknown> self;
    // A stream of another class does not know the private id and is turned away here; the downcast
    // below relies on that.
    if (FAILED(pStm->QueryInterface(IID_CInterfaceStream, self.GetVoidAddressOf())))
        return E_INVALIDARG;
    return static_cast<CInterfaceStream*>(static_cast<IStream*>(self.Get()))->Take(iid, ppv);
}

namespace platform {

int CurrentApartment() {
    return apartment.count ? apartment.kind : -2;
}

bool IsSingleThreadedApartment() {
    return CurrentApartment() == APTTYPE_STA;
}

// Finds out by really querying; the reference gained is released when the local pointer goes out
// of scope.
bool AnswersIMarshal(IUnknown* object) {
    if (!object)
        return false;
    ComPtr<IMarshal> marshal;
    return SUCCEEDED(object->QueryInterface(IID_IMarshal, marshal.GetVoidAddressOf()));
}

} // namespace platform
