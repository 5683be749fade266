/*
 * Implements one-dimensional SAFEARRAYs on the C heap: a zeroed header plus a zeroed block of
 * elements, made together and freed together. Element calls share one bounds check, which turns
 * the caller's index into an address relative to the lower bound. The array owns its VARIANT and
 * BSTR elements, so they are copied on the way in and out and released with the array; other types
 * move as raw bytes. A lock count in the header blocks destruction while it is above zero.
 */
#include "Variant.h"
#include "ComInternal.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// A result of 0 makes SafeArrayCreate refuse the type.
ULONG ElementSize(VARTYPE vt) {
    if (vt == VT_BSTR)
        return sizeof(BSTR);
    if (vt == VT_VARIANT)
        return sizeof(VARIANT);
    return platform::comimpl::FixedScalarSize(vt);
}

// The element at a checked index, or null.
void* ElementAt(SAFEARRAY* psa, LONG index) {
    // Widened to 64 bits so the subtraction cannot overflow. With lower bound 5 and three
    // elements, index 7 gives offset 2 and passes; index 8 gives 3 and index 4 gives -1, and both
    // are refused.
    const long long offset = static_cast<long long>(index) - psa->rgsabound[0].lLbound;
    if (offset < 0 || offset >= static_cast<long long>(psa->rgsabound[0].cElements))
        return nullptr;
    return static_cast<char*>(psa->pvData) + offset * psa->cbElements;
}

// Also works on a partly filled array, because slots not yet written are still zero, which reads
// as VT_EMPTY or a null string.
void ClearElements(SAFEARRAY* psa) {
    const ULONG n = psa->rgsabound[0].cElements;
    if (psa->vt == VT_VARIANT) {
        auto* v = static_cast<VARIANT*>(psa->pvData);
        for (ULONG i = 0; i < n; ++i)
            VariantClear(&v[i]);
    } else if (psa->vt == VT_BSTR) {
        auto* s = static_cast<BSTR*>(psa->pvData);
        for (ULONG i = 0; i < n; ++i) {
            SysFreeString(s[i]);
            s[i] = nullptr;
        }
    }
}

} // namespace

// Every failure gives null: a dimension count other than one, no bounds, an unsupported type, too
// many elements or no memory.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    if (cDims != 1 || !rgsabound)
        return nullptr;
    const ULONG size = ElementSize(vt);
    const ULONG count = rgsabound[0].cElements;
    // The zero test comes first because the next one divides by size. Limiting the count this way
    // keeps later products of count and size from wrapping.
    if (size == 0 || count > std::numeric_limits<std::size_t>::max() / size / 2)
        return nullptr;
    auto* psa = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
    if (!psa)
        return nullptr;
    // Zeroed memory is VT_EMPTY for variants and null for strings.
    psa->pvData = std::calloc(count ? count : 1, size);
    // At least one element is always requested, so null here means a failed allocation and never
    // just an empty array.
    if (!psa->pvData) {
        std::free(psa);
        return nullptr;
    }
    psa->cDims = 1;
    psa->fFeatures =
        FADF_HAVEVARTYPE | (vt == VT_VARIANT ? FADF_VARIANT : 0) | (vt == VT_BSTR ? FADF_BSTR : 0);
    psa->cbElements = size;
    psa->rgsabound[0] = rgsabound[0];
    psa->vt = vt;
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa)
        return S_OK;
    // Tested before anything is released, so a refused call leaves the array whole.
    if (psa->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    ClearElements(psa);
    std::free(psa->pvData);
    std::free(psa);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) {
    return psa ? psa->cDims : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY* psa) {
    return psa ? psa->cbElements : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (!psa || !pvt)
        return E_INVALIDARG;
    *pvt = psa->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (!psa || !plLbound)
        return E_INVALIDARG;
    if (nDim != 1)
        return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (!psa || !plUbound)
        return E_INVALIDARG;
    if (nDim != 1)
        return DISP_E_BADINDEX;
    // An empty array with lower bound 0 has upper bound -1. Lower bound 2147483647 with two
    // elements gives 2147483648, which no LONG holds and is reported as overflow.
    const long long upper =
        static_cast<long long>(psa->rgsabound[0].lLbound) + psa->rgsabound[0].cElements - 1;
    if (upper > std::numeric_limits<LONG>::max())
        return DISP_E_OVERFLOW;
    *plUbound = static_cast<LONG>(upper);
    return S_OK;
}

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
    if (!psa || !rgIndices || !ppvData)
        return E_INVALIDARG;
    // The caller gets the address inside the array, not a copy, and no lock is taken for it.
    void* p = ElementAt(psa, rgIndices[0]);
    if (!p)
        return DISP_E_BADINDEX;
    *ppvData = p;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices || !pv)
        return E_INVALIDARG;
    void* p = ElementAt(psa, rgIndices[0]);
    if (!p)
        return DISP_E_BADINDEX;
    if (psa->vt == VT_VARIANT) {
        auto* out = static_cast<VARIANT*>(pv); // treated as uninitialised
        // VariantCopy clears its destination first, so random bytes there would otherwise be
        // released as if they were a value.
        VariantInit(out);
        return VariantCopy(out, static_cast<VARIANT*>(p));
    }
    if (psa->vt == VT_BSTR) {
        BSTR s = *static_cast<BSTR*>(p);
        // Copying by stored length keeps embedded zero characters. A null string stays null, so
        // the test below needs s to tell that from a failed allocation.
        BSTR copy = s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
        if (s && !copy)
            return E_OUTOFMEMORY;
        *static_cast<BSTR*>(pv) = copy;
        return S_OK;
    }
    std::memcpy(pv, p, psa->cbElements);
    return S_OK;
}

// For VT_BSTR, pv is the string itself; otherwise it points to the value.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices || (!pv && psa->vt != VT_BSTR))
        return E_INVALIDARG;
    void* p = ElementAt(psa, rgIndices[0]);
    if (!p)
        return DISP_E_BADINDEX;
    if (psa->vt == VT_VARIANT)
        return VariantCopy(static_cast<VARIANT*>(p), static_cast<VARIANT*>(pv));
    if (psa->vt == VT_BSTR) {
        auto s = static_cast<BSTR>(pv);
        BSTR copy = s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
        if (s && !copy)
            return E_OUTOFMEMORY;
        // The old string goes only once the copy exists: a failed allocation leaves the element
        // unchanged, and storing an element's own string back into it works.
        SysFreeString(*static_cast<BSTR*>(p));
        *static_cast<BSTR*>(p) = copy;
        return S_OK;
    }
    std::memcpy(p, pv, psa->cbElements);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa)
        return E_INVALIDARG;
    // Wrapping to 0 would let SafeArrayDestroy free an array that is still locked.
    if (psa->cLocks == std::numeric_limits<ULONG>::max())
        return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa)
        return E_INVALIDARG;
    if (psa->cLocks == 0)
        return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (!psa || !ppvData)
        return E_INVALIDARG;
    const HRESULT hr = SafeArrayLock(psa);
    // The pointer is handed out only with the lock held, so each success needs a matching
    // SafeArrayUnaccessData before the array can be destroyed.
    if (SUCCEEDED(hr))
        *ppvData = psa->pvData;
    return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    return SafeArrayUnlock(psa);
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (!ppsaOut)
        return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa)
        return S_OK;
    // The copy has a fresh header, so it starts unlocked even when the source is locked.
    SAFEARRAY* copy = SafeArrayCreate(psa->vt, 1, psa->rgsabound);
    if (!copy)
        return E_OUTOFMEMORY;
    const ULONG n = psa->rgsabound[0].cElements;
    if (psa->vt == VT_VARIANT) {
        auto* from = static_cast<VARIANT*>(psa->pvData);
        auto* to = static_cast<VARIANT*>(copy->pvData);
        for (ULONG i = 0; i < n; ++i) {
            const HRESULT hr = VariantCopy(&to[i], &from[i]);
            if (FAILED(hr)) {
                // Destroying a half-made copy is fine: elements not reached yet are still zero and
                // own nothing.
                SafeArrayDestroy(copy);
                return hr;
            }
        }
    } else if (psa->vt == VT_BSTR) {
        auto* from = static_cast<BSTR*>(psa->pvData);
        auto* to = static_cast<BSTR*>(copy->pvData);
        for (ULONG i = 0; i < n; ++i) {
            if (from[i] && !(to[i] = SysAllocStringLen(from[i], SysStringLen(from[i])))) {
                SafeArrayDestroy(copy);
                return E_OUTOFMEMORY;
            }
        }
    } else {
        std::memcpy(copy->pvData, psa->pvData, std::size_t{n} * psa->cbElements);
    }
    *ppsaOut = copy;
    return S_OK;
}
