/*
 * Turns requests and replies into byte messages and back. A message starts with its kind byte; the
 * encoders clear the output and write the fields in a fixed order that DecodeRequest and
 * DecodeReply repeat, so both sides must change together. Values pass through PutPlain and
 * GetPlain, which recurse for arrays of variants up to kMaxDepth. IDispatch calls are encoded
 * field by field, while calls through another interface carry a raw payload. Call ids are first
 * written as zeros and filled in by SetCallIds. For by-reference arguments, ArgumentViews rebuilds
 * the references on the receiving side, and OutputFits and StoreOutput put returned values into
 * the caller's variables.
 */
#include "DispatchWire.h"
#include "ComInternal.h"
#include "WireStream.h"

#include <cstring>

namespace platform::wire {

namespace {

// Bytes of a fixed-size value on the wire; 0 for a type that is not fixed-size.
unsigned FixedSize(VARTYPE vt) { return platform::comimpl::FixedScalarSize(vt); }

bool IsCarriedScalar(VARTYPE vt) {
    // VT_EMPTY and VT_NULL have to be named here, since their fixed size is 0: they travel as a
    // type with no payload.
    return vt == VT_EMPTY || vt == VT_NULL || vt == VT_BSTR || FixedSize(vt) != 0;
}

bool IsCarriedElement(VARTYPE vt) {
    // Unlike a scalar, an element may be a VT_VARIANT, which is how arrays come to nest. VT_EMPTY
    // and VT_NULL are refused because they have no element size.
    return vt == VT_VARIANT || vt == VT_BSTR || FixedSize(vt) != 0;
}

// A type by value: a scalar or a one-dimensional array.
bool IsCarriedPlain(VARTYPE vt) {
    if (vt & VT_BYREF)
        return false;
    // VT_ARRAY must be the only flag next to the element type: VT_ARRAY with VT_I4 (0x2003)
    // passes, but the same with a further flag bit such as 0x1000 does not.
    if (vt & VT_ARRAY)
        return (vt & ~VT_ARRAY) <= VT_TYPEMASK && IsCarriedElement(vt & VT_TYPEMASK) &&
               (vt & ~(VT_ARRAY | VT_TYPEMASK)) == 0;
    return IsCarriedScalar(vt);
}

// Fixed-size values live at the start of the union in host order; the wire has them little-endian.
void PutFixed(Writer& w, const void* p, unsigned size) {
    // Copying into an unsigned integer of the same width sends a double or a date as its bit
    // pattern. The default branch copies 8 bytes, so callers must rule out size 0 first.
    switch (size) {
    case 1:
        w.U8(*static_cast<const std::uint8_t*>(p));
        break;
    case 2: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        w.U16(v);
        break;
    }
    case 4: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        w.U32(v);
        break;
    }
    default: {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        w.U64(v);
        break;
    }
    }
}

bool GetFixed(Reader& r, void* p, unsigned size) {
    switch (size) {
    case 1:
        return r.U8(*static_cast<std::uint8_t*>(p));
    case 2: {
        std::uint16_t v;
        if (!r.U16(v))
            return false;
        std::memcpy(p, &v, 2);
        return true;
    }
    case 4: {
        std::uint32_t v;
        if (!r.U32(v))
            return false;
        std::memcpy(p, &v, 4);
        return true;
    }
    default: {
        std::uint64_t v;
        if (!r.U64(v))
            return false;
        std::memcpy(p, &v, 8);
        return true;
    }
    }
}

HRESULT PutPlain(Writer& w, const VARIANT& v, int depth);

// The payload of a value whose type is already written (never by reference).
HRESULT PutPayload(Writer& w, VARTYPE vt, const void* value, int depth) {
    if (vt & VT_ARRAY) {
        // The value pointer is the address of the storage, not the content: for an array it points
        // at the SAFEARRAY pointer. That lets the same code serve a variant's own union and the
        // target of a by-reference argument.
        SAFEARRAY* psa = *static_cast<SAFEARRAY* const*>(value);
        // A null array is a single 0 byte. Otherwise a 1 is followed by the lower bound, the
        // element count and the elements.
        if (!psa) {
            w.U8(0);
            return S_OK;
        }
        const VARTYPE element = vt & VT_TYPEMASK;
        // The format has room for one dimension only, and the array's own element type must agree
        // with the variant's, because the receiver decodes the elements by the variant's type
        // alone. An outermost array has depth 0, and an array inside one of its variant elements
        // has depth 1.
        if (depth >= kMaxDepth || psa->cDims != 1 || psa->vt != element || !psa->pvData)
            return DISP_E_BADVARTYPE;
        w.U8(1);
        w.I32(psa->rgsabound[0].lLbound);
        const ULONG n = psa->rgsabound[0].cElements;
        w.U32(n);
        const char* data = static_cast<const char*>(psa->pvData);
        for (ULONG i = 0; i < n; ++i) {
            // The index is widened before multiplying so that the offset is not computed in 32
            // bits. With 4-byte elements, index 3 is at offset 12.
            const char* at = data + std::size_t{i} * psa->cbElements;
            if (element == VT_VARIANT) {
                if (const HRESULT hr = PutPlain(w, *reinterpret_cast<const VARIANT*>(at), depth + 1);
                    FAILED(hr))
                    return hr;
            } else if (element == VT_BSTR) {
                w.Bstr(*reinterpret_cast<const BSTR*>(at));
            } else {
                PutFixed(w, at, FixedSize(element));
            }
        }
        return S_OK;
    }
    // For VT_EMPTY and VT_NULL neither branch writes anything, and the type written before is the
    // whole value.
    if (vt == VT_BSTR)
        w.Bstr(*static_cast<const BSTR*>(value));
    else if (const unsigned size = FixedSize(vt))
        PutFixed(w, value, size);
    return S_OK;
}

HRESULT PutPlain(Writer& w, const VARIANT& v, int depth) {
    // Checked before anything of this value is written. By-reference types fail here too, so a
    // variant inside an array can never carry a pointer.
    if (!IsCarriedPlain(v.vt))
        return DISP_E_BADVARTYPE;
    w.U16(v.vt);
    return PutPayload(w, v.vt, &v.llVal, depth);
}

// A value or an argument; by reference only where allowed, and then what it refers to travels.
HRESULT PutValue(Writer& w, const VARIANT& v, bool allowByref) {
    if (!(v.vt & VT_BYREF))
        return PutPlain(w, v, 0);
    if (!allowByref)
        return DISP_E_BADVARTYPE;
    const VARTYPE base = v.vt & ~VT_BYREF;
    if (base == VT_VARIANT) {
        if (!v.pvarVal)
            return E_INVALIDARG;
        // The outer type is followed by a complete value with its own type. PutPlain refuses a
        // reference inside the reference, so there is one level at most.
        w.U16(v.vt);
        return PutPlain(w, *v.pvarVal, 0);
    }
    // VT_EMPTY and VT_NULL have no storage a reference could point to.
    if (!IsCarriedPlain(base) || base == VT_EMPTY || base == VT_NULL)
        return DISP_E_BADVARTYPE;
    if (!v.byref)
        return E_INVALIDARG;
    // The type keeps its VT_BYREF bit and the payload is that of the base type: a VT_BYREF with
    // VT_I4 argument pointing at 7 is sent as 0x4003 and then the 4-byte 7.
    w.U16(v.vt);
    return PutPayload(w, base, v.byref, 0);
}

bool GetPlain(Reader& r, VARIANT& out, int depth);

// Fills out (VT_EMPTY, owning nothing) with a value of type vt read from the wire.
bool GetPayload(Reader& r, VARTYPE vt, VARIANT& out, int depth) {
    if (vt & VT_ARRAY) {
        bool present;
        if (!r.Flag(present))
            return false;
        if (!present) {
            out.vt = vt;
            out.parray = nullptr;
            return true;
        }
        const VARTYPE element = vt & VT_TYPEMASK;
        std::int32_t lower;
        std::uint32_t n;
        // The smallest encoding of one element, passed to Count along with the request for the
        // number. A variant needs at least its 2-byte type, which is all that VT_EMPTY takes.
        const std::size_t minBytes = element == VT_VARIANT ? 2 : element == VT_BSTR ? 4 : FixedSize(element);
        if (depth >= kMaxDepth || !r.I32(lower) || !r.Count(n, minBytes))
            return false;
        SAFEARRAY* psa = SafeArrayCreateVector(element, lower, n);
        if (!psa)
            return false;
        char* data = static_cast<char*>(psa->pvData);
        for (std::uint32_t i = 0; i < n; ++i) {
            char* at = data + std::size_t{i} * psa->cbElements;
            bool ok;
            if (element == VT_VARIANT)
                ok = GetPlain(r, *reinterpret_cast<VARIANT*>(at), depth + 1);
            else if (element == VT_BSTR)
                ok = r.Bstr(*reinterpret_cast<BSTR*>(at));
            else
                ok = GetFixed(r, at, FixedSize(element));
            if (!ok) {
                // Destroying the array also releases the strings and variants already read into
                // it. Elements not reached yet must still be in their empty state from creation.
                SafeArrayDestroy(psa);
                return false;
            }
        }
        // The type is set only once the array is complete, so after a failed read out is still
        // VT_EMPTY and can be cleared without freeing anything.
        out.vt = vt;
        out.parray = psa;
        return true;
    }
    if (vt == VT_BSTR) {
        BSTR s;
        if (!r.Bstr(s))
            return false;
        out.vt = VT_BSTR;
        out.bstrVal = s;
        return true;
    }
    // Zeroing the whole 8 bytes first leaves no leftover bits beside a shorter value. VT_EMPTY and
    // VT_NULL read nothing more.
    out.llVal = 0;
    if (const unsigned size = FixedSize(vt); size && !GetFixed(r, &out.llVal, size))
        return false;
    out.vt = vt;
    return true;
}

bool GetPlain(Reader& r, VARIANT& out, int depth) {
    // Initialises without releasing, so out must not own anything when this is called. The type is
    // then checked before GetPayload sees it, which keeps by-reference and unsupported types out.
    VariantInit(&out);
    std::uint16_t vt;
    return r.U16(vt) && IsCarriedPlain(vt) && GetPayload(r, vt, out, depth);
}

} // namespace

HRESULT PutVariant(Writer& w, const VARIANT& v) { return PutPlain(w, v, 0); }
bool GetVariant(Reader& r, VARIANT& out) { return GetPlain(r, out, 0); }

namespace {

bool GetArgument(Reader& r, Argument& out) {
    // The value is stored without VT_BYREF, and out.byref remembers how it was passed: 0 for by
    // value, VT_VARIANT for a reference to a variant, otherwise the base type. Type 0x4003 gives
    // byref VT_I4 and a plain VT_I4 value. ArgumentViews turns this back into references.
    VariantClear(&out.value);
    out.byref = 0;
    std::uint16_t vt;
    if (!r.U16(vt))
        return false;
    if (!(vt & VT_BYREF))
        return IsCarriedPlain(vt) && GetPayload(r, vt, out.value, 0);
    const VARTYPE base = vt & ~VT_BYREF;
    if (base == VT_VARIANT) {
        out.byref = VT_VARIANT;
        return GetPlain(r, out.value, 0);
    }
    if (!IsCarriedPlain(base) || base == VT_EMPTY || base == VT_NULL)
        return false;
    out.byref = base;
    return GetPayload(r, base, out.value, 0);
}

// A call names the export, the interface it is called through and the slot.
void PutCallHeader(Writer& w, std::uint32_t object, const IID& iid, std::uint32_t slot) {
    w.U8(static_cast<std::uint8_t>(Kind::Call));
    // Placeholders for the call id and its parent. SetCallIds overwrites them at offsets 1 and 5,
    // so they must stay directly behind the kind byte.
    w.U32(0);
    w.U32(0);
    w.U32(object);
    w.Guid(iid);
    w.U32(slot);
}

HRESULT EncodeNamesOf(const IID& iid, LCID lcid, const std::vector<std::u16string>& names,
                      std::vector<std::uint8_t>& out, std::uint32_t object) {
    out.clear();
    Writer w(out);
    PutCallHeader(w, object, IID_IDispatch, kSlotGetIDsOfNames);
    // This is the interface id the caller passed as a parameter of GetIDsOfNames, separate from
    // the IDispatch id in the header.
    w.Guid(iid);
    w.U32(lcid);
    w.U32(static_cast<std::uint32_t>(names.size()));
    for (const auto& n : names)
        w.String(n);
    return S_OK;
}

// The parameters of IDispatch::Invoke, after the call's header.
bool GetInvoke(Reader& r, Request& out) {
    std::uint32_t nargs, nnamed;
    if (!r.I32(out.member) || !r.Guid(out.dispIid) || !r.U32(out.lcid) || !r.U16(out.flags) ||
        !r.Count(nargs, 2))
        return false;
    out.args.resize(nargs);
    for (auto& a : out.args)
        if (!GetArgument(r, a))
            return false;
    // Named arguments come after the arguments themselves, so their count can be held against
    // nargs. EncodeInvoke enforces the same limit.
    if (!r.Count(nnamed, 4) || nnamed > nargs)
        return false;
    out.named.resize(nnamed);
    for (auto& d : out.named)
        if (!r.I32(d))
            return false;
    std::uint8_t opts;
    // Bit 1 asks for the result, bit 2 for exception details, and bit 4 says that an initial
    // argument-error value follows. A byte of 5 therefore means a wanted result and one more U32;
    // any bit above 7 makes the message invalid.
    if (!r.U8(opts) || (opts & ~7u))
        return false;
    out.wantResult = opts & 1;
    out.wantExcepInfo = opts & 2;
    if (opts & 4) {
        UINT e;
        if (!r.U32(e))
            return false;
        out.argErr = e;
    }
    return true;
}

} // namespace

bool IsCarried(VARTYPE vt) {
    // Accepts the types PutValue takes for an argument, so the two must change together.
    // VT_VARIANT passes only with VT_BYREF, never on its own.
    if (!(vt & VT_BYREF))
        return IsCarriedPlain(vt);
    const VARTYPE base = vt & ~VT_BYREF;
    return base == VT_VARIANT || (IsCarriedPlain(base) && base != VT_EMPTY && base != VT_NULL);
}

void EncodeCreate(std::vector<std::uint8_t>& out, const IID& iid) {
    out.clear();
    Writer w(out);
    w.U8(static_cast<std::uint8_t>(Kind::Create));
    // DecodeRequest refuses any other version. The message has no call id, and neither does its
    // reply.
    w.U16(kVersion);
    w.Guid(iid);
}

void EncodeQueryInterface(std::uint32_t object, const IID& iid, std::vector<std::uint8_t>& out) {
    out.clear();
    Writer w(out);
    w.U8(static_cast<std::uint8_t>(Kind::QueryInterface));
    w.U32(0);
    w.U32(0);
    w.U32(object);
    w.Guid(iid);
}

namespace {

void EncodeCount(Kind kind, std::uint32_t object, std::uint32_t count, std::vector<std::uint8_t>& out) {
    out.clear();
    Writer w(out);
    w.U8(static_cast<std::uint8_t>(kind));
    // The object number sits right behind the kind byte, where calls have their id. SetCallIds
    // leaves these messages alone because HasReply is false for them.
    w.U32(object);
    w.U32(count);
}

} // namespace

void EncodeAddRef(std::vector<std::uint8_t>& out, std::uint32_t object, std::uint32_t count) {
    EncodeCount(Kind::AddRef, object, count, out);
}

void EncodeRelease(std::vector<std::uint8_t>& out, std::uint32_t object, std::uint32_t count) {
    EncodeCount(Kind::Release, object, count, out);
}

HRESULT EncodeNames(const IID& iid, LCID lcid, const LPOLESTR* names, UINT count,
                    std::vector<std::uint8_t>& out, std::uint32_t object) {
    if (count && !names)
        return E_INVALIDARG;
    std::vector<std::u16string> list;
    list.reserve(count);
    // A null entry is sent as an empty name, so the count and the positions of the other names
    // stay as the caller gave them.
    for (UINT i = 0; i < count; ++i)
        list.emplace_back(names[i] ? std::u16string(names[i]) : std::u16string());
    return EncodeNamesOf(iid, lcid, list, out, object);
}

HRESULT EncodeInvoke(DISPID member, const IID& iid, LCID lcid, WORD flags, const DISPPARAMS& params,
                     bool wantResult, bool wantExcepInfo, const UINT* argErr,
                     std::vector<std::uint8_t>& out, std::uint32_t object) {
    // The loops below index both arrays without further checks. Each named id belongs to an
    // argument, so there cannot be more ids than arguments.
    if ((params.cArgs && !params.rgvarg) || (params.cNamedArgs && !params.rgdispidNamedArgs) ||
        params.cNamedArgs > params.cArgs)
        return E_INVALIDARG;
    out.clear();
    Writer w(out);
    PutCallHeader(w, object, IID_IDispatch, kSlotInvoke);
    w.I32(member);
    w.Guid(iid);
    w.U32(lcid);
    w.U16(flags);
    w.U32(params.cArgs);
    // Arguments keep the order of rgvarg, which by the IDispatch convention is last parameter
    // first. A failure here leaves out partly written, so it must not be sent.
    for (UINT i = 0; i < params.cArgs; ++i)
        if (const HRESULT hr = PutValue(w, params.rgvarg[i], true); FAILED(hr))
            return hr;
    w.U32(params.cNamedArgs);
    for (UINT i = 0; i < params.cNamedArgs; ++i)
        w.I32(params.rgdispidNamedArgs[i]);
    w.U8(static_cast<std::uint8_t>((wantResult ? 1 : 0) | (wantExcepInfo ? 2 : 0) | (argErr ? 4 : 0)));
    if (argErr)
        w.U32(*argErr);
    return S_OK;
}

std::vector<VARIANT> ArgumentViews(std::vector<Argument>& args) {
    std::vector<VARIANT> views(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        Argument& a = args[i];
        VARIANT& v = views[i];
        VariantInit(&v);
        if (a.byref == 0) {
            // A shallow copy: the strings and arrays still belong to args. The views must not be
            // cleared, and args must neither be resized nor destroyed while they are in use.
            v = a.value;
        } else if (a.byref == VT_VARIANT) {
            v.vt = VT_BYREF | VT_VARIANT;
            v.pvarVal = &a.value;
        } else {
            v.vt = static_cast<VARTYPE>(VT_BYREF | a.byref);
            // The members of the union share one address, so this serves each base type; for
            // VT_BSTR it is the address of the string pointer. What a callee stores through the
            // reference lands in the argument's own value.
            v.byref = &a.value.llVal;
        }
    }
    return views;
}

void SetCallIds(std::vector<std::uint8_t>& body, std::uint32_t callId, std::uint32_t parent) {
    if (!HasReply(body))
        return;
    KvStoreLE32(body.data() + 1, callId);
    KvStoreLE32(body.data() + 5, parent);
}

bool HasReply(std::span<const std::uint8_t> body) {
    // The length only ensures that bytes 1 to 8 exist. An AddRef or Release body is also 9 bytes
    // long (1 + 4 + 4), so it is the kind that tells them apart.
    if (body.size() < 9)
        return false;
    const auto kind = static_cast<Kind>(body[0]);
    return kind == Kind::Call || kind == Kind::QueryInterface;
}

void EncodeCall(std::uint32_t object, const IID& iid, std::uint32_t slot, std::span<const std::uint8_t> payload,
                std::vector<std::uint8_t>& out) {
    out.clear();
    Writer w(out);
    PutCallHeader(w, object, iid, slot);
    // The payload has no length of its own; the decoder takes everything up to the end of the
    // body, so nothing may follow it.
    w.Bytes(payload.data(), payload.size());
}

namespace {

void PutError(Writer& w, const ErrorData& e) {
    w.Guid(e.guid);
    w.String(e.source);
    w.String(e.description);
    w.String(e.helpFile);
    w.U32(e.helpContext);
}

bool GetError(Reader& r, ErrorData& e) {
    return r.Guid(e.guid) && r.String(e.source) && r.String(e.description) && r.String(e.helpFile) &&
           r.U32(e.helpContext);
}

} // namespace

namespace {

HRESULT EncodeRequestBody(Request& request, std::vector<std::uint8_t>& out) {
    switch (request.kind) {
    case Kind::Create:
        // EncodeCreate writes kVersion whatever the request says, so a differing version is
        // refused rather than silently replaced.
        if (request.version != kVersion)
            return E_INVALIDARG;
        EncodeCreate(out, request.iid);
        return S_OK;
    case Kind::QueryInterface:
        EncodeQueryInterface(request.object, request.iid, out);
        return S_OK;
    case Kind::AddRef:
    case Kind::Release:
        // DecodeRequest rejects a zero count as well, so such a message could not be read back.
        if (request.count == 0)
            return E_INVALIDARG;
        EncodeCount(request.kind, request.object, request.count, out);
        return S_OK;
    case Kind::Call:
        if (request.slot < 3)
            return E_INVALIDARG;
        if (request.iid != IID_IDispatch) {
            EncodeCall(request.object, request.iid, request.slot, request.payload, out);
            return S_OK;
        }
        if (request.slot == kSlotGetIDsOfNames)
            return EncodeNamesOf(request.dispIid, request.lcid, request.names, out, request.object);
        if (request.slot == kSlotInvoke) {
            // The views point into request.args, which is why the request is taken by non-const
            // reference. They need to live only until EncodeInvoke returns.
            std::vector<VARIANT> views = ArgumentViews(request.args);
            DISPPARAMS params{views.data(), request.named.data(), static_cast<UINT>(views.size()),
                              static_cast<UINT>(request.named.size())};
            return EncodeInvoke(request.member, request.dispIid, request.lcid, request.flags, params,
                                request.wantResult, request.wantExcepInfo,
                                request.argErr ? &*request.argErr : nullptr, out, request.object);
        }
        return E_INVALIDARG;
    default:
        return E_INVALIDARG;
    }
}

} // namespace

HRESULT EncodeRequest(Request& request, std::vector<std::uint8_t>& out) {
    const HRESULT hr = EncodeRequestBody(request, out);
    // A failed encoding may leave a partial body, so the ids are filled in only after success.
    if (SUCCEEDED(hr))
        SetCallIds(out, request.callId, request.parent);
    return hr;
}

bool DecodeRequest(std::span<const std::uint8_t> body, Request& out) {
    // Starting from a fresh request keeps fields of an earlier message from showing through where
    // this kind does not set them.
    out = Request{};
    Reader r(body);
    std::uint8_t kind;
    if (!r.U8(kind))
        return false;
    out.kind = static_cast<Kind>(kind);
    switch (out.kind) {
    case Kind::Create:
        if (!r.U16(out.version) || out.version != kVersion || !r.Guid(out.iid))
            return false;
        break;
    case Kind::QueryInterface:
        if (!r.U32(out.callId) || !r.U32(out.parent) || !r.U32(out.object) || !r.Guid(out.iid))
            return false;
        break;
    case Kind::AddRef:
    case Kind::Release:
        if (!r.U32(out.object) || !r.U32(out.count) || out.count == 0)
            return false;
        break;
    case Kind::Call:
        // IUnknown's slots are messages of their own; another interface's parameters are read by the
        // receiver with its own table of the slot.
        if (!r.U32(out.callId) || !r.U32(out.parent) || !r.U32(out.object) || !r.Guid(out.iid) ||
            !r.U32(out.slot) || out.slot < 3)
            return false;
        if (out.iid != IID_IDispatch) {
            const auto rest = r.Rest();
            out.payload.assign(rest.begin(), rest.end());
            break;
        }
        if (out.slot == kSlotGetIDsOfNames) {
            std::uint32_t n;
            if (!r.Guid(out.dispIid) || !r.U32(out.lcid) || !r.Count(n, 4))
                return false;
            out.names.resize(n);
            for (auto& name : out.names)
                if (!r.String(name))
                    return false;
            break;
        }
        if (out.slot != kSlotInvoke || !GetInvoke(r, out))
            return false;
        break;
    default:
        return false;
    }
    // Bytes left over after the last field make the whole message invalid.
    return r.AtEnd();
}

HRESULT EncodeReply(const Reply& reply, std::vector<std::uint8_t>& out) {
    out.clear();
    Writer w(out);
    w.U8(static_cast<std::uint8_t>(reply.kind));
    w.I32(reply.hr);
    // A Create request carries no call id, so its reply has none to repeat. DecodeReply makes the
    // same exception.
    if (reply.kind != Kind::CreateReply)
        w.U32(reply.callId);
    switch (reply.kind) {
    case Kind::CreateReply:
        return S_OK;
    case Kind::QueryReply:
        w.U32(reply.object);
        return S_OK;
    case Kind::CallReply:
        // The error goes before the payload because the payload runs to the end of the message.
        w.U8(reply.error ? 1 : 0);
        if (reply.error)
            PutError(w, *reply.error);
        w.Bytes(reply.payload.data(), reply.payload.size());
        return S_OK;
    case Kind::NamesReply:
        w.U32(static_cast<std::uint32_t>(reply.ids.size()));
        for (DISPID id : reply.ids)
            w.I32(id);
        return S_OK;
    case Kind::InvokeReply:
        break;
    default:
        return E_INVALIDARG;
    }
    // A result is valid only together with the outputs section, even if that section is empty.
    // DecodeReply rejects the same combination.
    if (reply.result && !reply.hasOutputs)
        return E_INVALIDARG;
    // Tells the decoder which sections follow, in the order result, outputs, exception, argument
    // error, error. Outputs with a result give 3, and outputs with an error give 17.
    w.U8(static_cast<std::uint8_t>((reply.hasOutputs ? 1 : 0) | (reply.result ? 2 : 0) |
                                   (reply.exception ? 4 : 0) | (reply.argErr ? 8 : 0) |
                                   (reply.error ? 16 : 0)));
    if (reply.result)
        if (const HRESULT hr = PutPlain(w, *reply.result, 0); FAILED(hr))
            return hr;
    if (reply.hasOutputs) {
        w.U32(static_cast<std::uint32_t>(reply.outputs.size()));
        for (const Variant& v : reply.outputs)
            if (const HRESULT hr = PutPlain(w, v, 0); FAILED(hr))
                return hr;
    }
    if (const auto& e = reply.exception) {
        w.U16(e->code);
        w.OptText(e->source);
        w.OptText(e->description);
        w.OptText(e->helpFile);
        w.U32(e->helpContext);
        w.I32(e->scode);
    }
    if (reply.argErr)
        w.U32(*reply.argErr);
    if (reply.error)
        PutError(w, *reply.error);
    return S_OK;
}

bool DecodeReply(std::span<const std::uint8_t> body, Reply& out) {
    out = Reply{};
    Reader r(body);
    std::uint8_t kind;
    if (!r.U8(kind) || !r.I32(out.hr))
        return false;
    out.kind = static_cast<Kind>(kind);
    if (out.kind != Kind::CreateReply && !r.U32(out.callId))
        return false;
    switch (out.kind) {
    case Kind::CreateReply:
        return r.AtEnd();
    case Kind::QueryReply:
        // The object number and the result code must agree: success needs a non-zero object and
        // failure needs 0, so S_OK with object 0 is rejected.
        return r.U32(out.object) && (SUCCEEDED(out.hr) ? out.object != 0 : out.object == 0) && r.AtEnd();
    case Kind::CallReply: {
        bool withError;
        // The error is created only when the flag is set, because the condition stops before
        // emplace otherwise.
        if (!r.Flag(withError) || (withError && !GetError(r, out.error.emplace())))
            return false;
        const auto rest = r.Rest();
        out.payload.assign(rest.begin(), rest.end());
        return true;
    }
    case Kind::NamesReply: {
        std::uint32_t n;
        if (!r.Count(n, 4))
            return false;
        out.ids.resize(n);
        for (DISPID& id : out.ids)
            if (!r.I32(id))
                return false;
        return r.AtEnd();
    }
    case Kind::InvokeReply:
        break;
    default:
        return false;
    }
    std::uint8_t parts;
    // Rejects bits outside the five defined parts, and a result (2) without outputs (1): 3 is
    // accepted, 2 is not.
    if (!r.U8(parts) || (parts & ~31u) || ((parts & 2) && !(parts & 1)))
        return false;
    out.hasOutputs = parts & 1;
    if (parts & 2) {
        out.result.emplace();
        if (!GetPlain(r, *out.result, 0))
            return false;
    }
    if (parts & 1) {
        std::uint32_t n;
        if (!r.Count(n, 2))
            return false;
        out.outputs.resize(n);
        for (Variant& v : out.outputs)
            if (!GetPlain(r, v, 0))
                return false;
    }
    if (parts & 4) {
        ExceptionData& e = out.exception.emplace();
        if (!r.U16(e.code) || !r.OptText(e.source) || !r.OptText(e.description) || !r.OptText(e.helpFile) ||
            !r.U32(e.helpContext) || !r.I32(e.scode))
            return false;
    }
    if (parts & 8) {
        UINT e;
        if (!r.U32(e))
            return false;
        out.argErr = e;
    }
    if ((parts & 16) && !GetError(r, out.error.emplace()))
        return false;
    return r.AtEnd();
}

bool OutputFits(VARTYPE byrefVt, const VARIANT& value) {
    const VARTYPE base = byrefVt & ~VT_BYREF;
    // A reference to VT_I4 takes exactly a VT_I4, while a reference to a variant takes any
    // by-value type. StoreOutput does not repeat this check and picks the union member by the
    // argument's type, so ask here first.
    if (!(byrefVt & VT_BYREF) || (value.vt & VT_BYREF))
        return false;
    return base == VT_VARIANT || value.vt == base;
}

void StoreOutput(VARIANT& byrefArg, VARIANT& value) {
    const VARTYPE base = byrefArg.vt & ~VT_BYREF;
    if (base == VT_VARIANT) {
        // MoveVariant overwrites its target without releasing it, so the caller's old content has
        // to be cleared first.
        VariantClear(byrefArg.pvarVal);
        MoveVariant(value, *byrefArg.pvarVal);
        return;
    }
    if (base & VT_ARRAY) {
        auto** slot = static_cast<SAFEARRAY**>(byrefArg.byref);
        SafeArrayDestroy(*slot);
        *slot = value.parray;
    } else if (base == VT_BSTR) {
        auto* slot = static_cast<BSTR*>(byrefArg.byref);
        SysFreeString(*slot);
        *slot = value.bstrVal;
    } else {
        std::memcpy(byrefArg.byref, &value.llVal, FixedSize(base));
    }
    // The argument now owns the string or array. Resetting value keeps a later clear of it from
    // freeing the same memory.
    VariantInit(&value);
}

void MoveVariant(VARIANT& from, VARIANT& to) {
    // Whatever to held is overwritten, not released. Ownership passes with the bitwise copy, and
    // from is left as VT_EMPTY.
    to = from;
    VariantInit(&from);
}

void AppendFrameHeader(std::uint32_t length, std::vector<std::uint8_t>& out) {
    Writer(out).U32(length);
}

bool ReadFrameHeader(const std::uint8_t header[4], std::uint32_t& length) {
    Reader r(std::span<const std::uint8_t>(header, 4));
    // A length of 0 is refused, as a message has at least its kind byte. When this returns false,
    // length may already hold the refused number and must not be used.
    return r.U32(length) && length > 0 && length <= kMaxMessage;
}

} // namespace platform::wire
