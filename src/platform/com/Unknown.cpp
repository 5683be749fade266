/*
 * Decides whether two interface pointers reach one object by comparing their IUnknown.
 */
#include "Unknown.h"

namespace platform {

ComPtr<IUnknown> IdentityOf(IUnknown* p) {
    ComPtr<IUnknown> id;
    if (p)
        p->QueryInterface(IID_IUnknown, id.GetVoidAddressOf());
    return id;
}

bool SameObject(IUnknown* a, IUnknown* b) {
    // Two nulls match; one null never does.
    if (!a || !b)
        return a == b;
    return IdentityOf(a) == IdentityOf(b);
}

} // namespace platform
