/*
 * Turns calls on interfaces described by type-library tables into bytes and back. The caller runs
 * EncodeIn over its arguments; on the other side a CallFrame decodes them into storage of its own,
 * provides the slots for the method, and writes the outputs with EncodeOut, which the caller
 * stores with DecodeOut. In each args array, entry k is the address of parameter k's value, so for
 * a pointer parameter that slot holds the target's address. Both sides must walk the parameters in
 * the same order, since the bytes do not name them. The registered tables are shared under one
 * mutex.
 */
#include "SlotMarshal.h"

#include "TaskMemory.h"
#include "WireStream.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

namespace platform {

namespace {

using typelib::ElemType;
using typelib::InterfaceInfo;
using typelib::LibraryInfo;
using typelib::MethodInfo;
using typelib::ParamInfo;
using typelib::ParamShape;
using typelib::RecordInfo;
using wire::Reader;
using wire::Writer;

// Only addresses are stored, and lookups return pointers into the tables that are used after the
// mutex is released, so a registered table must stay in place and unchanged.
struct Tables {
    std::mutex mutex;
    std::vector<const LibraryInfo*> libraries;
};

Tables& AllTables() {
    static Tables* tables = new Tables; // read by connection threads until the process ends
    return *tables;
}

// Runs match on the libraries in registration order and returns the first non-null result. The
// mutex is held meanwhile and is not recursive, so match must not start another search; recursive
// walks over records look up one record, let go of the lock and then descend.
template <class F> auto Search(F match) -> decltype(match(std::declval<const LibraryInfo&>())) {
    Tables& t = AllTables();
    std::lock_guard lock(t.mutex);
    for (const LibraryInfo* lib : t.libraries)
        if (auto found = match(*lib))
            return found;
    return nullptr;
}

const InterfaceInfo* InterfaceNamed(std::string_view name) {
    return Search([&](const LibraryInfo& lib) -> const InterfaceInfo* {
        for (int i = 0; i < lib.interfaceCount; ++i)
            if (lib.interfaces[i].name && name == lib.interfaces[i].name)
                return &lib.interfaces[i];
        return nullptr;
    });
}

const RecordInfo* RecordNamed(const char* name) {
    if (!name)
        return nullptr;
    return Search([&](const LibraryInfo& lib) -> const RecordInfo* {
        for (int i = 0; i < lib.recordCount; ++i)
            if (lib.records[i].name && std::string_view(name) == lib.records[i].name)
                return &lib.records[i];
        return nullptr;
    });
}

// A parameter with neither direction flag counts as going in: dir 0 gives IsIn true and IsOut
// false, while dirOut alone gives the reverse.
bool IsIn(const ParamInfo& p) { return (p.dir & typelib::dirIn) || !(p.dir & typelib::dirOut); }
bool IsOut(const ParamInfo& p) { return (p.dir & typelib::dirOut) != 0; }

// Tells in advance whether PutElement and GetElement can carry a type. Interface pointers have no
// case there, and an unregistered record has no field list to follow. The depth limit ends the
// recursion even if a table refers to itself.
bool ElementCrosses(ElemType elem, const char* typeName, int depth) {
    if (elem == ElemType::Interface || depth > 8)
        return false;
    if (elem != ElemType::Record)
        return true;
    const RecordInfo* r = RecordNamed(typeName);
    if (!r)
        return false;
    for (int i = 0; i < r->fieldCount; ++i)
        if (!ElementCrosses(r->fields[i].elem, r->fields[i].typeName, depth + 1))
            return false;
    return true;
}

// --- one element as it lies in memory ---

std::uint64_t LoadUnsigned(const void* p, std::uint32_t size) {
    // memcpy is used because the address need not be aligned for the type. The result is
    // zero-extended, so a Short of -1 loads as 65535; CountOf restores the sign where it matters.
    switch (size) {
    case 1: return *static_cast<const std::uint8_t*>(p);
    case 2: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 4: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default: {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    }
}

// Keeps the low bytes and writes exactly size of them, so neighbouring fields stay untouched.
// Signed values survive the trip: a Short of -1 is loaded as 65535, sent in two bytes and stored
// as the same bits.
void StoreUnsigned(void* p, std::uint32_t size, std::uint64_t v) {
    switch (size) {
    case 1: *static_cast<std::uint8_t*>(p) = static_cast<std::uint8_t>(v); break;
    case 2: {
        const auto x = static_cast<std::uint16_t>(v);
        std::memcpy(p, &x, 2);
        break;
    }
    case 4: {
        const auto x = static_cast<std::uint32_t>(v);
        std::memcpy(p, &x, 4);
        break;
    }
    default: std::memcpy(p, &v, 8); break;
    }
}

// The fixed-size kinds and their bytes on the wire.
std::uint32_t WireSize(ElemType elem) {
    // The size serves both for memory and for the wire. Zero sends the kind to its own case in
    // PutElement and GetElement, or to their failure default.
    switch (elem) {
    case ElemType::Char:
    case ElemType::UChar: return 1;
    case ElemType::Short:
    case ElemType::UShort:
    case ElemType::Bool: return 2;
    case ElemType::Int:
    case ElemType::UInt:
    case ElemType::HResult:
    case ElemType::Enum: return 4;
    case ElemType::Double: return 8;
    default: return 0;
    }
}

// Declared ahead because records recurse into these through ForEachField. Callers outside the
// recursion leave depth at 0, and each record level adds one.
HRESULT PutElement(Writer& w, ElemType elem, const char* typeName, const void* p, int depth = 0);
bool GetElement(Reader& r, ElemType elem, const char* typeName, void* p, int depth = 0);
void FreeElement(ElemType elem, const char* typeName, void* p, int depth = 0);

// The fields of a record one by one, each element of an array field apart.
template <class F> bool ForEachField(const char* typeName, F each) {
    const RecordInfo* r = RecordNamed(typeName);
    // False stands for an unknown record as well as for a callback that stopped the walk, so a
    // caller that must tell them apart needs a result of its own.
    if (!r)
        return false;
    for (int i = 0; i < r->fieldCount; ++i) {
        const typelib::FieldInfo& f = r->fields[i];
        // The field's size covers the whole array, so the step is size / n: a field at offset 8
        // with size 12 and arrayLength 3 has its elements at 8, 12 and 16.
        const std::uint32_t n = f.arrayLength ? f.arrayLength : 1;
        for (std::uint32_t k = 0; k < n; ++k)
            if (!each(f, f.offset + k * (f.size / n)))
                return false;
    }
    return true;
}

HRESULT PutElement(Writer& w, ElemType elem, const char* typeName, const void* p, int depth) {
    if (const std::uint32_t size = WireSize(elem)) {
        const std::uint64_t v = LoadUnsigned(p, size);
        size == 1 ? w.U8(static_cast<std::uint8_t>(v))
        : size == 2 ? w.U16(static_cast<std::uint16_t>(v))
        : size == 4 ? w.U32(static_cast<std::uint32_t>(v))
                    : w.U64(v);
        return S_OK;
    }
    switch (elem) {
    case ElemType::String: {
        const char* s = *static_cast<const char* const*>(p);
        // Null and empty remain different on the wire: null is sent as the marker kNullText, an
        // empty string as length 0.
        if (!s) {
            w.U32(wire::kNullText);
            return S_OK;
        }
        const std::size_t n = std::strlen(s);
        // Tested before the length is narrowed to 32 bits and before any byte is copied into the
        // message.
        if (n >= wire::kMaxMessage)
            return E_OUTOFMEMORY;
        w.U32(static_cast<std::uint32_t>(n));
        w.Bytes(s, n);
        return S_OK;
    }
    case ElemType::WString: {
        const char16_t* s = *static_cast<const char16_t* const*>(p);
        if (!s) {
            w.U32(wire::kNullText);
            return S_OK;
        }
        const std::size_t n = std::u16string_view(s).size();
        // A unit takes two bytes, so the limit in units is half the limit in bytes.
        if (n >= wire::kMaxMessage / 2)
            return E_OUTOFMEMORY;
        w.Units(s, n);
        return S_OK;
    }
    case ElemType::Bstr:
        w.Bstr(*static_cast<const BSTR*>(p));
        return S_OK;
    case ElemType::Variant:
        return wire::PutVariant(w, *static_cast<const VARIANT*>(p));
    case ElemType::SafeArray: {
        // The array is wrapped in a VARIANT so that the variant code can carry it. The wrapper
        // only borrows it and must not be cleared, which would destroy the owner's array.
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_ARRAY | VT_VARIANT;
        v.parray = *static_cast<SAFEARRAY* const*>(p);
        return wire::PutVariant(w, v);
    }
    case ElemType::Guid:
        w.Guid(*static_cast<const GUID*>(p));
        return S_OK;
    case ElemType::Record: {
        if (depth > 8)
            return E_NOTIMPL;
        HRESULT hr = S_OK;
        const bool known = ForEachField(typeName, [&](const typelib::FieldInfo& f, std::uint32_t at) {
            hr = PutElement(w, f.elem, f.typeName, static_cast<const char*>(p) + at, depth + 1);
            return SUCCEEDED(hr);
        });
        // The walk returns false for a failed field and for an unknown record alike. In the second
        // case hr is still S_OK, and it is turned into E_NOTIMPL so that nothing is silently left
        // out.
        return known || FAILED(hr) ? hr : E_NOTIMPL;
    }
    default:
        return E_NOTIMPL;
    }
}

bool GetElement(Reader& r, ElemType elem, const char* typeName, void* p, int depth) {
    // The slot is overwritten without releasing what it held, so callers free or zero an owning
    // slot first. A record that fails half way keeps the fields already read, and the caller must
    // let go of them.
    if (const std::uint32_t size = WireSize(elem)) {
        std::uint64_t v = 0;
        bool ok;
        if (size == 1) {
            std::uint8_t x;
            ok = r.U8(x);
            v = x;
        } else if (size == 2) {
            std::uint16_t x;
            ok = r.U16(x);
            v = x;
        } else if (size == 4) {
            std::uint32_t x;
            ok = r.U32(x);
            v = x;
        } else {
            ok = r.U64(v);
        }
        if (ok)
            StoreUnsigned(p, size, v);
        return ok;
    }
    switch (elem) {
    case ElemType::String:
    case ElemType::WString: {
        const std::size_t unit = elem == ElemType::String ? 1 : 2;
        std::uint32_t n;
        if (!r.U32(n))
            return false;
        void* text = nullptr;
        if (n != wire::kNullText) {
            // Compared with the bytes that are left before anything is allocated: with 10 bytes
            // left, at most 5 wide units are accepted. It also means the reads below cannot run
            // short, so their results are not checked.
            if (n > r.Left() / unit)
                return false;
            // One unit more than the count is for the terminator, which is not sent.
            // CoTaskMemAlloc matches the CoTaskMemFree in FreeElement.
            text = CoTaskMemAlloc((std::size_t{n} + 1) * unit);
            if (!text)
                return false;
            if (unit == 1) {
                r.Bytes(text, n);
                static_cast<char*>(text)[n] = 0;
            } else {
                auto* units = static_cast<char16_t*>(text);
                for (std::uint32_t i = 0; i < n; ++i) {
                    std::uint16_t u = 0;
                    r.U16(u);
                    units[i] = static_cast<char16_t>(u);
                }
                units[n] = 0;
            }
        }
        *static_cast<void**>(p) = text;
        return true;
    }
    case ElemType::Bstr:
        return r.Bstr(*static_cast<BSTR*>(p));
    case ElemType::Variant:
        return wire::GetVariant(r, *static_cast<VARIANT*>(p));
    case ElemType::SafeArray: {
        VARIANT v;
        if (!wire::GetVariant(r, v))
            return false;
        // The slot takes a SAFEARRAY pointer, so a variant of another type is released here. On
        // success ownership of the array moves to the slot, which is why v is not cleared.
        if (v.vt != (VT_ARRAY | VT_VARIANT)) {
            VariantClear(&v);
            return false;
        }
        *static_cast<SAFEARRAY**>(p) = v.parray;
        return true;
    }
    case ElemType::Guid:
        return r.Guid(*static_cast<GUID*>(p));
    case ElemType::Record:
        // The same depth limit as in PutElement bounds the recursion; an unknown record fails the
        // read.
        return depth <= 8 && ForEachField(typeName, [&](const typelib::FieldInfo& f, std::uint32_t at) {
                   return GetElement(r, f.elem, f.typeName, static_cast<char*>(p) + at, depth + 1);
               });
    default:
        return false;
    }
}

// Lets go of what an element owns and leaves it empty.
void FreeElement(ElemType elem, const char* typeName, void* p, int depth) {
    // Pointers are set to null after being freed, so freeing the same element again does nothing.
    // The element's own storage is left alone; it belongs to the caller.
    switch (elem) {
    case ElemType::String:
    case ElemType::WString:
        CoTaskMemFree(*static_cast<void**>(p));
        *static_cast<void**>(p) = nullptr;
        break;
    case ElemType::Bstr:
        SysFreeString(*static_cast<BSTR*>(p));
        *static_cast<BSTR*>(p) = nullptr;
        break;
    case ElemType::Variant:
        VariantClear(static_cast<VARIANT*>(p));
        break;
    case ElemType::SafeArray:
        SafeArrayDestroy(*static_cast<SAFEARRAY**>(p));
        *static_cast<SAFEARRAY**>(p) = nullptr;
        break;
    case ElemType::Record:
        if (depth <= 8)
            ForEachField(typeName, [&](const typelib::FieldInfo& f, std::uint32_t at) {
                FreeElement(f.elem, f.typeName, static_cast<char*>(p) + at, depth + 1);
                return true;
            });
        break;
    default:
        break;
    }
}

bool Owns(ElemType elem) {
    // A record counts as owning even when its fields are all numbers; freeing it then merely walks
    // the fields. Kinds not listed need neither clearing before a read nor freeing after it.
    return elem == ElemType::String || elem == ElemType::WString || elem == ElemType::Bstr ||
           elem == ElemType::Variant || elem == ElemType::SafeArray || elem == ElemType::Record;
}

// A count a parameter gives: its value, or what it points at; nullopt when it points nowhere.
std::optional<std::int64_t> CountOf(const ParamInfo& p, const void* value) {
    // The value is the address of the parameter's slot. For a Ref the slot holds another address,
    // which has to be followed once more to reach the number.
    const void* at = value;
    if (p.shape == ParamShape::Ref) {
        at = *static_cast<const void* const*>(value);
        if (!at)
            return std::nullopt;
    } else if (p.shape != ParamShape::Value) {
        return std::nullopt;
    }
    const std::uint32_t size = WireSize(p.elem);
    if (!size || p.elem == ElemType::Double)
        return std::nullopt;
    const std::uint64_t raw = LoadUnsigned(at, size);
    // The load did not extend the sign, so signed kinds are narrowed again: an Int of -1 loads as
    // 4294967295 and comes back as -1, which BufferCount turns into 0.
    const bool isSigned = p.elem == ElemType::Char || p.elem == ElemType::Short || p.elem == ElemType::Int ||
                          p.elem == ElemType::Enum || p.elem == ElemType::HResult;
    if (!isSigned)
        return static_cast<std::int64_t>(raw);
    switch (size) {
    case 1: return static_cast<std::int8_t>(raw);
    case 2: return static_cast<std::int16_t>(raw);
    default: return static_cast<std::int32_t>(raw);
    }
}

// The elements of a buffer: its fixed length, else what its sizing parameter says (none when negative
// or missing).
std::int64_t BufferCount(const MethodInfo& m, const ParamInfo& p, void* const* args) {
    // The sizing parameter is read at the moment of the call, so the same buffer can give its
    // capacity before the method runs and its used length afterwards. A sizing pointer that is
    // null counts as 0.
    if (p.arrayLength)
        return p.arrayLength;
    if (p.sizeParam < 0 || p.sizeParam >= m.paramCount)
        return 0;
    return std::max<std::int64_t>(0, CountOf(m.params[p.sizeParam], args[p.sizeParam]).value_or(0));
}

// What a reply's out buffers may take together: a message less its framing and the other outputs.
constexpr std::uint64_t kReplyRoom = wire::kMaxMessage - 64 - 4096;

// Within the cap: a caller's number never makes the other side hold more than a message.
bool WithinCap(std::int64_t count, std::uint32_t elemSize) {
    // The product is taken in 64 bits. An element size of 0 is treated as 1, so that the number of
    // elements stays bounded as well.
    return count >= 0 && static_cast<std::uint64_t>(count) * std::max<std::uint32_t>(elemSize, 1) <= wire::kMaxMessage;
}

// The interface a pointer parameter passes: named by its iid_is parameter, else by its type.
std::optional<IID> PointerIid(const MethodInfo& m, const ParamInfo& p, void* const* args) {
    // The slot is read as the IID itself, not as a pointer to one, and must already be filled.
    // That is why Decode imports its pointers only after all values have been read.
    if (p.iidParam >= 0 && p.iidParam < m.paramCount)
        return *static_cast<const IID*>(args[p.iidParam]);
    // IUnknown is answered here, so it needs no entry in the registered tables.
    if (!p.typeName || std::string_view(p.typeName) == "IUnknown")
        return p.typeName ? std::optional<IID>(IID_IUnknown) : std::nullopt;
    if (const InterfaceInfo* itf = InterfaceNamed(p.typeName))
        return itf->iid;
    return std::nullopt;
}

bool IsPointer(const ParamInfo& p) { return p.elem == ElemType::Interface; }

bool PointerCrosses(const ParamInfo& p) {
    // An interface pointer passed by value can only go in and one behind a Ref can only come out;
    // in-out pointers, buffers and arrays of pointers are not carried.
    if (p.shape == ParamShape::Value)
        return IsIn(p);
    if (p.shape != ParamShape::Ref || !IsOut(p) || (p.dir & typelib::dirIn))
        return false;
    return p.iidParam >= 0 || (p.typeName && (std::string_view(p.typeName) == "IUnknown" || InterfaceNamed(p.typeName)));
}

// The n elements of a buffer or array at base, within the cap.
HRESULT PutElements(Writer& w, const ParamInfo& p, const char* base, std::int64_t n) {
    // Tested before the loop, so an excessive count fails without reading a single element.
    if (!WithinCap(n, p.elemSize))
        return E_OUTOFMEMORY;
    for (std::int64_t i = 0; i < n; ++i)
        if (const HRESULT hr = PutElement(w, p.elem, p.typeName, base + i * p.elemSize); FAILED(hr))
            return hr;
    // Measured again afterwards, because strings and variants can take far more bytes than their
    // size in memory suggests.
    return w.Size() > wire::kMaxMessage - 64 ? E_OUTOFMEMORY : S_OK;
}

bool IsArray(const ParamInfo& p) { return p.shape == ParamShape::Buffer || p.shape == ParamShape::OutArray; }

} // namespace

void RegisterInterfaceTables(const typelib::LibraryInfo& image) {
    Tables& t = AllTables();
    std::lock_guard lock(t.mutex);
    // Tables are compared by address, so registering the same one twice leaves a single entry.
    if (std::find(t.libraries.begin(), t.libraries.end(), &image) == t.libraries.end())
        t.libraries.push_back(&image);
}

namespace marshal {

const InterfaceInfo* FindInterface(const IID& iid) {
    return Search([&](const LibraryInfo& lib) -> const InterfaceInfo* {
        // Entries without makeProxy are passed over here, although InterfaceNamed still finds
        // them, for instance as a base in FindSlot.
        for (int i = 0; i < lib.interfaceCount; ++i)
            if (lib.interfaces[i].name && lib.interfaces[i].iid == iid && lib.interfaces[i].makeProxy)
                return &lib.interfaces[i];
        return nullptr;
    });
}

const MethodInfo* FindSlot(const InterfaceInfo& itf, std::int32_t slot) {
    const InterfaceInfo* at = &itf;
    // An interface's own methods are searched before those of its base, then the walk goes up by
    // name. It ends with null at IUnknown, at a base that is not registered, or after 64 steps if
    // the bases form a loop.
    for (int guard = 0; at && guard < 64; ++guard) {
        for (int i = 0; i < at->methodCount; ++i)
            if (at->methods[i].name && at->methods[i].slot == slot)
                return &at->methods[i];
        if (!at->base || std::string_view(at->base) == "IUnknown")
            return nullptr;
        at = InterfaceNamed(at->base);
    }
    return nullptr;
}

bool Crosses(const MethodInfo& m) {
    if (m.flags & typelib::mfReserved)
        return false;
    // One parameter that cannot be carried rules out the whole method, since both sides must agree
    // on every parameter.
    for (int k = 0; k < m.paramCount; ++k) {
        const ParamInfo& p = m.params[k];
        if (IsPointer(p) ? !PointerCrosses(p) : !ElementCrosses(p.elem, p.typeName, 0))
            return false;
    }
    return true;
}

// In order: the values, the pointers' targets going in and the presence of the others; then the
// buffers' elements going in, each counted as this side's own arguments count it.
HRESULT EncodeIn(const MethodInfo& m, void* const* args, std::vector<std::uint8_t>& out,
                 PointerCodec* pointers) {
    out.clear();
    Writer w(out);
    for (int k = 0; k < m.paramCount; ++k) {
        const ParamInfo& p = m.params[k];
        if (IsPointer(p) && p.shape == ParamShape::Value) {
            const std::optional<IID> iid = PointerIid(m, p, args);
            std::uint32_t id = 0;
            if (!pointers || !iid)
                return E_NOTIMPL;
            // The interface pointer itself never goes into the message; the codec gives a 32-bit
            // id for it, which ImportPointer resolves on the other side.
            if (const HRESULT hr = pointers->ExportPointer(*static_cast<IUnknown* const*>(args[k]), *iid, id);
                FAILED(hr))
                return hr;
            w.U32(id);
            continue;
        }
        if (p.shape == ParamShape::Value) {
            if (const HRESULT hr = PutElement(w, p.elem, p.typeName, args[k]); FAILED(hr))
                return hr;
            continue;
        }
        const void* target = *static_cast<void* const*>(args[k]);
        // An output needs somewhere to go and a buffer needs its memory, so null is refused for
        // both. An in-only Ref may be null and is then sent as a single 0 byte. Decode enforces
        // the same rule.
        if (!target && (IsOut(p) || p.shape == ParamShape::Buffer))
            return E_POINTER;
        w.U8(target ? 1 : 0);
        if (target && p.shape == ParamShape::Ref && IsIn(p))
            if (const HRESULT hr = PutElement(w, p.elem, p.typeName, target); FAILED(hr))
                return hr;
    }
    // Buffers wait for a second pass so that the reader knows every sizing parameter before it
    // allocates, even one declared after its buffer.
    for (int k = 0; k < m.paramCount; ++k) {
        const ParamInfo& p = m.params[k];
        if (p.shape != ParamShape::Buffer || !IsIn(p))
            continue;
        if (const HRESULT hr = PutElements(w, p, *static_cast<const char* const*>(args[k]), BufferCount(m, p, args));
            FAILED(hr))
            return hr;
    }
    return out.size() > wire::kMaxMessage - 64 ? E_OUTOFMEMORY : S_OK;
}

// One parameter of a call on the callee's side: its value, and what a pointer of it points at.
struct CallFrame::Param {
    std::vector<std::uint64_t> value;  // the parameter as the method gets it
    std::vector<std::uint64_t> target; // a Ref's element, a buffer's elements, an out array's pointer
    std::int64_t count = 0;            // a buffer's elements
    bool present = false;
};

CallFrame::CallFrame(const MethodInfo& m, PointerCodec* pointers) : method_(m), pointers_(pointers) {
    for (int k = 0; k < m.paramCount; ++k) {
        auto q = std::make_unique<Param>();
        const ParamInfo& p = m.params[k];
        // A value gets at least eight bytes, in whole 64-bit words for alignment: 4 bytes take one
        // word, 20 bytes take three. Everything starts at zero, so the destructor can run even if
        // Decode failed or was never called.
        const std::size_t bytes = p.shape == ParamShape::Value ? std::max<std::size_t>(p.elemSize, 8) : 8;
        q->value.assign((bytes + 7) / 8, 0);
        // args_ keeps this address, so the value vector must not be resized from here on.
        args_.push_back(q->value.data());
        params_.push_back(std::move(q));
    }
}

CallFrame::~CallFrame() {
    // Releases what is left in the slots after the call, inputs and outputs alike. EncodeOut only
    // reads the outputs, so they are still owned here once the reply has been written.
    for (int k = 0; k < method_.paramCount; ++k) {
        const ParamInfo& p = method_.params[k];
        Param& q = *params_[k];
        if (IsPointer(p)) {
            // The proxy passed in, or the reference the callee handed out.
            void* at = p.shape == ParamShape::Value ? q.value.data() : (q.present ? q.target.data() : nullptr);
            if (at)
                if (IUnknown* pointer = *static_cast<IUnknown**>(at))
                    pointer->Release();
            continue;
        }
        // An out array passes this test even when its elements own nothing, because the array
        // block itself has to be freed.
        if (!Owns(p.elem) && p.shape != ParamShape::OutArray)
            continue;
        if (p.shape == ParamShape::Value) {
            FreeElement(p.elem, p.typeName, q.value.data());
        } else if (p.shape == ParamShape::Ref && q.present) {
            FreeElement(p.elem, p.typeName, q.target.data());
        } else if (p.shape == ParamShape::Buffer && q.present) {
            auto* base = reinterpret_cast<char*>(q.target.data());
            for (std::int64_t i = 0; i < q.count; ++i)
                FreeElement(p.elem, p.typeName, base + i * p.elemSize);
        } else if (p.shape == ParamShape::OutArray && q.present) {
            // The callee's array and what it holds, allocated with CoTaskMemAlloc.
            void*& array = *reinterpret_cast<void**>(q.target.data());
            if (array && Owns(p.elem)) {
                // The array's length is what the count parameter says now, after the method has
                // set it.
                const std::int64_t n =
                    p.sizeParam >= 0 ? std::max<std::int64_t>(0, CountOf(method_.params[p.sizeParam],
                                                                         args_[p.sizeParam]).value_or(0))
                                     : 0;
                for (std::int64_t i = 0; WithinCap(n, p.elemSize) && i < n; ++i)
                    FreeElement(p.elem, p.typeName, static_cast<char*>(array) + i * p.elemSize);
            }
            CoTaskMemFree(array);
            array = nullptr;
        }
    }
}

// On false the frame may be partly filled: it can be destroyed, but the method must not be called
// with it.
bool CallFrame::Decode(std::span<const std::uint8_t> in) {
    Reader r(in);
    const MethodInfo& m = method_;
    std::vector<std::pair<int, std::uint32_t>> received; // pointers in, made once the ids are known
    for (int k = 0; k < m.paramCount; ++k) {
        const ParamInfo& p = m.params[k];
        Param& q = *params_[k];
        if (IsPointer(p) && p.shape == ParamShape::Value) {
            std::uint32_t id;
            if (!r.U32(id))
                return false;
            received.emplace_back(k, id);
            continue;
        }
        if (p.shape == ParamShape::Value) {
            if (!GetElement(r, p.elem, p.typeName, q.value.data()))
                return false;
            continue;
        }
        // Mirrors EncodeIn: a missing target is accepted only for a parameter that is not an
        // output and not a buffer. Its value slot then stays zero, which the method sees as null.
        if (!r.Flag(q.present) || (!q.present && (IsOut(p) || p.shape == ParamShape::Buffer)))
            return false;
        if (!q.present)
            continue;
        if (p.shape == ParamShape::Ref) {
            // Rounded up to whole words, so 12 bytes take two. The zeros give an output a defined
            // value if the method never sets it.
            q.target.assign((std::max<std::uint32_t>(p.elemSize, 1) + 7) / 8, 0);
            if (IsIn(p) && !IsPointer(p) && !GetElement(r, p.elem, p.typeName, q.target.data()))
                return false;
        } else if (p.shape == ParamShape::OutArray) {
            // A single word for the array pointer the method will store; it starts as null.
            q.target.assign(1, 0);
        }
        if (p.shape != ParamShape::Buffer)
            *reinterpret_cast<void**>(q.value.data()) = q.target.data();
    }
    // All plain values have been decoded by now, so an interface id declared after its pointer can
    // be used too.
    for (const auto& [k, id] : received) {
        const std::optional<IID> iid = PointerIid(m, m.params[k], args_.data());
        if (!pointers_ || !iid || !pointers_->ImportPointer(id, *iid, reinterpret_cast<void**>(params_[k]->value.data())))
            return false;
    }
    // The buffers, sized by this side's own decoded parameters; each size checked before anything is
    // allocated for it, and the out buffers together within what one reply carries, so that a method
    // never runs for an answer that cannot be sent.
    std::uint64_t outBytes = 0;
    for (int k = 0; k < m.paramCount; ++k) {
        const ParamInfo& p = m.params[k];
        Param& q = *params_[k];
        if (p.shape != ParamShape::Buffer)
            continue;
        std::int64_t n = p.arrayLength;
        if (!p.arrayLength && p.sizeParam >= 0 && p.sizeParam < m.paramCount) {
            const std::optional<std::int64_t> asked = CountOf(m.params[p.sizeParam], args_[p.sizeParam]);
            n = asked ? *asked : 0;
            if (n < 0)
                n = 0; // nothing allocated; the method answers for the size itself
        }
        if (!WithinCap(n, p.elemSize))
            return false;
        if (IsOut(p)) {
            // The extra 4 bytes are the element count that EncodeOut writes in front of each
            // buffer.
            outBytes += static_cast<std::uint64_t>(n) * std::max<std::uint32_t>(p.elemSize, 1) + 4;
            if (outBytes > kReplyRoom)
                return false;
        }
        q.count = n;
        // The additional word keeps the address non-null for an empty buffer: 3 elements of 4
        // bytes take (12 + 7) / 8 + 1 = 3 words, and none take 1.
        q.target.assign((static_cast<std::size_t>(n) * p.elemSize + 7) / 8 + 1, 0);
        *reinterpret_cast<void**>(q.value.data()) = q.target.data();
        if (IsIn(p)) {
            auto* base = reinterpret_cast<char*>(q.target.data());
            for (std::int64_t i = 0; i < n; ++i)
                if (!GetElement(r, p.elem, p.typeName, base + i * p.elemSize)) {
                    q.count = i; // only what was read is freed
                    return false;
                }
        }
    }
    // Bytes left over mean that the two sides disagree about the parameters, so the call is
    // refused.
    return r.AtEnd();
}

// In order: the out values where pointers point; then each out buffer's elements (as many as its
// sizing parameter now says, at most what it holds) and each out array with its count.
HRESULT CallFrame::EncodeOut(std::vector<std::uint8_t>& out) const {
    out.clear();
    Writer w(out);
    const MethodInfo& m = method_;
    for (int k = 0; k < m.paramCount; ++k) {
        const ParamInfo& p = m.params[k];
        const Param& q = *params_[k];
        // DecodeOut walks the outputs with the same tests, so nothing is written for a parameter
        // it would skip.
        if (p.shape != ParamShape::Ref || !IsOut(p) || !q.present)
            continue;
        if (IsPointer(p)) {
            const std::optional<IID> iid = PointerIid(m, p, args_.data());
            std::uint32_t id = 0;
            if (!pointers_ || !iid)
                return E_NOTIMPL;
            if (const HRESULT hr =
                    pointers_->ExportPointer(*reinterpret_cast<IUnknown* const*>(q.target.data()), *iid, id);
                FAILED(hr))
                return hr;
            w.U32(id);
            continue;
        }
        if (const HRESULT hr = PutElement(w, p.elem, p.typeName, q.target.data()); FAILED(hr))
            return hr;
    }
    for (int k = 0; k < m.paramCount; ++k) {
        const ParamInfo& p = m.params[k];
        const Param& q = *params_[k];
        if (!IsArray(p) || !IsOut(p))
            continue;
        const char* base;
        std::int64_t n;
        if (p.shape == ParamShape::Buffer) {
            base = reinterpret_cast<const char*>(q.target.data());
            // The method may lower the count but not raise it: with room for 10, a count of 4
            // sends 4 elements and a count of 20 sends 10.
            n = std::min(q.count, BufferCount(m, p, args_.data()));
        } else {
            base = *reinterpret_cast<char* const*>(q.target.data());
            // A null array is sent as a 0 byte followed by a count of 0.
            n = base ? BufferCount(m, p, args_.data()) : 0;
            w.U8(base ? 1 : 0);
        }
        // A count beyond the cap is not written, but PutElements fails on the same test, so the
        // incomplete output is reported as an error.
        if (WithinCap(n, p.elemSize))
            w.U32(static_cast<std::uint32_t>(n));
        if (const HRESULT hr = PutElements(w, p, base, n); FAILED(hr))
            return hr;
    }
    return out.size() > wire::kMaxMessage - 64 ? E_OUTOFMEMORY : S_OK;
}

namespace {

// What a reply's decoding has stored so far into outputs that held nothing of the caller's: let go of
// if the reply turns out broken, so that the caller's clearing of its outputs leaks nothing.
class StoredOutputs {
public:
    explicit StoredOutputs(const MethodInfo& m) : m_(m) {}
    // Runs on every return from DecodeOut and does nothing once Keep has been called.
    ~StoredOutputs() {
        if (kept_)
            return;
        for (const Stored& s : stored_) {
            const ParamInfo& p = m_.params[s.param];
            if (p.shape == ParamShape::OutArray) {
                // For an out array the recorded address is that of the caller's pointer, which is
                // set to null once the elements and then the block have been freed.
                void*& array = *static_cast<void**>(s.at);
                for (std::uint32_t i = 0; array && Owns(p.elem) && i < s.count; ++i)
                    FreeElement(p.elem, p.typeName, static_cast<char*>(array) + std::size_t{i} * p.elemSize);
                CoTaskMemFree(array);
                array = nullptr;
            } else if (IsPointer(p)) {
                if (IUnknown*& pointer = *static_cast<IUnknown**>(s.at)) {
                    pointer->Release();
                    pointer = nullptr;
                }
            } else {
                for (std::uint32_t i = 0; i < s.count; ++i)
                    FreeElement(p.elem, p.typeName, static_cast<char*>(s.at) + std::size_t{i} * p.elemSize);
            }
        }
    }
    StoredOutputs(const StoredOutputs&) = delete;
    StoredOutputs& operator=(const StoredOutputs&) = delete;

    // An out-only value, the first count elements of an out-only buffer, or an out array (at its slot).
    void Add(int param, void* at, std::uint32_t count = 1) {
        // DecodeOut need not tell the directions apart: an in-out value is dropped here because it
        // remains the caller's to clear.
        if (!IsIn(m_.params[param]))
            stored_.push_back({param, at, count});
    }
    // Returns true so that it can end DecodeOut's final condition, where it is reached only if the
    // whole reply was consumed.
    bool Keep() {
        kept_ = true;
        return true;
    }

private:
    struct Stored {
        int param;
        void* at;
        std::uint32_t count;
    };
    const MethodInfo& m_;
    std::vector<Stored> stored_;
    bool kept_ = false;
};

} // namespace

bool DecodeOut(const MethodInfo& m, void* const* args, std::span<const std::uint8_t> in,
               PointerCodec* pointers) {
    Reader r(in);
    StoredOutputs stored(m);
    // What the caller's buffers hold, counted before the call's outputs change their sizes.
    std::vector<std::int64_t> capacity(m.paramCount, 0);
    // If the caller passed 10 as an in-out count and the reply changes it to 20, the memory still
    // holds only 10 elements, so the old number is the one to check against.
    for (int k = 0; k < m.paramCount; ++k)
        if (m.params[k].shape == ParamShape::Buffer)
            capacity[k] = BufferCount(m, m.params[k], args);
    for (int k = 0; k < m.paramCount; ++k) {
        const ParamInfo& p = m.params[k];
        if (p.shape != ParamShape::Ref || !IsOut(p))
            continue;
        void* target = *static_cast<void* const*>(args[k]);
        if (!target)
            continue;
        if (IsPointer(p)) {
            const std::optional<IID> iid = PointerIid(m, p, args);
            std::uint32_t id;
            if (!pointers || !iid || !r.U32(id))
                return false;
            const bool imported = pointers->ImportPointer(id, *iid, static_cast<void**>(target));
            stored.Add(k, target);
            if (!imported)
                return false;
            continue;
        }
        // GetElement overwrites without freeing, so the old in-out value has to go first or it
        // would leak.
        if (Owns(p.elem) && IsIn(p))
            FreeElement(p.elem, p.typeName, target); // an in-out value is replaced
        else if (Owns(p.elem))
            std::memset(target, 0, p.elemSize); // what a read that fails half way leaves can be let go
        const bool got = GetElement(r, p.elem, p.typeName, target);
        // Recorded even when the read failed, because a record may have been filled in part.
        if (Owns(p.elem))
            stored.Add(k, target);
        if (!got)
            return false;
    }
    for (int k = 0; k < m.paramCount; ++k) {
        const ParamInfo& p = m.params[k];
        if (!IsArray(p) || !IsOut(p))
            continue;
        std::uint32_t n;
        if (p.shape == ParamShape::Buffer) {
            char* base = *static_cast<char* const*>(args[k]);
            // Checked before the first element is stored, so a reply cannot write past the
            // caller's buffer.
            if (!r.U32(n) || n > capacity[k])
                return false;
            for (std::uint32_t i = 0; i < n; ++i) {
                char* at = base + std::size_t{i} * p.elemSize;
                if (Owns(p.elem) && IsIn(p))
                    FreeElement(p.elem, p.typeName, at);
                else if (Owns(p.elem))
                    std::memset(at, 0, p.elemSize);
                if (!GetElement(r, p.elem, p.typeName, at)) {
                    // i + 1 takes in the element that failed: it was freed or zeroed just before
                    // the read and may be partly filled.
                    if (Owns(p.elem))
                        stored.Add(k, base, i + 1);
                    return false;
                }
            }
            if (Owns(p.elem))
                stored.Add(k, base, n);
            continue;
        }
        // The slot is the caller's own pointer variable. EncodeIn refuses a null address for an
        // output, so it can be written here.
        void** slot = *static_cast<void** const*>(args[k]);
        *slot = nullptr;
        bool present;
        if (!r.Flag(present) || !r.U32(n) || (!present && n != 0))
            return false;
        // The count the call gave must be the one its count parameter says.
        if (BufferCount(m, p, args) != n || n > r.Left())
            return false;
        if (!present)
            continue;
        // The count is already known not to exceed the bytes left in the reply. At least one byte
        // is requested, so an empty array that is present still gets a real pointer.
        char* array = static_cast<char*>(CoTaskMemAlloc(std::max<std::size_t>(std::size_t{n} * p.elemSize, 1)));
        if (!array)
            return false;
        // Zeroed so that a failure at element i can free elements 0 to i without touching random
        // pointers. The slot gets the array only when it is complete.
        std::memset(array, 0, std::max<std::size_t>(std::size_t{n} * p.elemSize, 1));
        for (std::uint32_t i = 0; i < n; ++i)
            if (!GetElement(r, p.elem, p.typeName, array + std::size_t{i} * p.elemSize)) {
                for (std::uint32_t j = 0; j <= i; ++j)
                    FreeElement(p.elem, p.typeName, array + std::size_t{j} * p.elemSize);
                CoTaskMemFree(array);
                return false;
            }
        *slot = array;
        stored.Add(k, slot, n);
    }
    return r.AtEnd() && stored.Keep();
}

// The qualified name matters: unqualified, the call would find this function again and recurse
// without end.
void FreeElement(typelib::ElemType elem, const char* typeName, void* p) { platform::FreeElement(elem, typeName, p); }

// Sets out-only targets to zero or null without releasing anything, so it must not run over values
// that are still owned. In-out values and buffer contents are left as they are.
void ClearOut(const MethodInfo& m, void* const* args) {
    for (int k = 0; k < m.paramCount; ++k) {
        const ParamInfo& p = m.params[k];
        if (!IsOut(p) || IsIn(p) || p.shape == ParamShape::Value)
            continue;
        void* target = *static_cast<void* const*>(args[k]);
        if (!target)
            continue;
        if (p.shape == ParamShape::OutArray)
            *static_cast<void**>(target) = nullptr;
        else if (p.shape == ParamShape::Ref)
            std::memset(target, 0, p.elemSize);
    }
}

} // namespace marshal

} // namespace platform
