/*
 * Makes error objects and keeps at most one per thread in a thread-local slot. A failing callee
 * fills an object through ICreateErrorInfo and puts its IErrorInfo side in the slot; the caller
 * then takes it out, which leaves the slot empty. The fields of one object are guarded by its own
 * mutex, while the slot needs no lock because each thread has its own.
 */
#include "ErrorInfo.h"

#include <mutex>

namespace {

class CErrorInfo final : public platform::ComObject<IErrorInfo, ICreateErrorInfo> {
public:
    HRESULT GetGUID(GUID* pGUID) override {
        if (!pGUID)
            return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        *pGUID = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* out) override { return Get(source_, out); }
    HRESULT GetDescription(BSTR* out) override { return Get(description_, out); }
    HRESULT GetHelpFile(BSTR* out) override { return Get(helpFile_, out); }
    HRESULT GetHelpContext(DWORD* out) override {
        if (!out)
            return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        *out = helpContext_;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID rguid) override {
        std::lock_guard lock(mutex_);
        guid_ = rguid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR text) override { return Set(source_, text); }
    HRESULT SetDescription(LPOLESTR text) override { return Set(description_, text); }
    HRESULT SetHelpFile(LPOLESTR text) override { return Set(helpFile_, text); }
    HRESULT SetHelpContext(DWORD context) override {
        std::lock_guard lock(mutex_);
        helpContext_ = context;
        return S_OK;
    }

private:
    HRESULT Get(const std::u16string& field, BSTR* out) {
        if (!out)
            return E_INVALIDARG;
        // Held across the allocation too, since a setter on another thread could replace the
        // string while it is being copied.
        std::lock_guard lock(mutex_);
        *out = SysAllocStringLen(field.data(), static_cast<UINT>(field.size()));
        // An empty field still gives a zero-length BSTR, so null here means that the allocation
        // failed.
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT Set(std::u16string& field, LPOLESTR text) {
        std::lock_guard lock(mutex_);
        // A null text is stored as empty, because a string cannot be built from a null pointer; a
        // getter therefore cannot tell the two apart.
        field = text ? std::u16string(text) : std::u16string();
        return S_OK;
    }

    std::mutex mutex_;
    GUID guid_{};
    std::u16string source_, description_, helpFile_;
    DWORD helpContext_ = 0;
};

thread_local platform::ComPtr<IErrorInfo> threadErrorInfo;

} // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
    if (!pperrinfo)
        return E_INVALIDARG;
    auto info = platform::MakeComObject<CErrorInfo>();
    *pperrinfo = static_cast<ICreateErrorInfo*>(info.Detach());
    return S_OK;
}

HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo) {
    if (dwReserved != 0)
        return E_INVALIDARG;
    threadErrorInfo = perrinfo;
    return S_OK;
}

HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo) {
    // Checked before the slot is touched, so a refused call leaves the error object in place.
    if (dwReserved != 0 || !pperrinfo)
        return E_INVALIDARG;
    *pperrinfo = threadErrorInfo.Detach();
    return *pperrinfo ? S_OK : S_FALSE;
}
