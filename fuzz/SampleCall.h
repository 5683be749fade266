// Calls of custom interfaces' slots as a generated proxy makes them, for any slot of the tables: the
// caller's own storage of every parameter (values, what pointers point at, buffers of the size their
// counts say, out arrays), filled with sample values or left for the outputs, and let go afterwards.
// A stand-in codec gives the interface pointers that travel ids of their own and takes them back. The
// seed writer encodes the calls and their replies with it; the transport targets decode into it.
#pragma once

#include "platform/com/Com.h"
#include "platform/com/SlotMarshal.h"
#include "platform/com/TaskMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace korvel_fuzz {

using platform::typelib::ElemType;
using platform::typelib::LibraryInfo;
using platform::typelib::MethodInfo;
using platform::typelib::ParamInfo;
using platform::typelib::ParamShape;

// The libraries whose slots are called (announced to the transport as well).
class SlotTables {
public:
    SlotTables(std::initializer_list<const LibraryInfo*> libraries) : libraries_(libraries)
    {
        for (const LibraryInfo* lib : libraries_)
            platform::RegisterInterfaceTables(*lib);
    }

    const platform::typelib::RecordInfo* Record(const char* name) const
    {
        for (const LibraryInfo* lib : libraries_)
            for (int i = 0; name && i < lib->recordCount; ++i)
                if (lib->records[i].name && std::string_view(name) == lib->records[i].name)
                    return &lib->records[i];
        return nullptr;
    }

    struct Slot {
        const platform::typelib::InterfaceInfo* itf;
        const MethodInfo* method;
    };
    // Every slot of the custom interfaces whose parameters can cross, in the tables' order.
    std::vector<Slot> Slots() const
    {
        std::vector<Slot> slots;
        for (const LibraryInfo* lib : libraries_)
            for (int i = 0; i < lib->interfaceCount; ++i) {
                const platform::typelib::InterfaceInfo& itf = lib->interfaces[i];
                if (!itf.makeProxy || platform::marshal::FindInterface(itf.iid) != &itf)
                    continue;
                for (int m = 0; m < itf.methodCount; ++m)
                    if (itf.methods[m].name && platform::marshal::Crosses(itf.methods[m]))
                        slots.push_back({&itf, &itf.methods[m]});
            }
        return slots;
    }

private:
    std::vector<const LibraryInfo*> libraries_;
};

// An object of the other side as this side holds it: only its identity.
class StandIn final : public platform::ComObject<IUnknown> {};

// Interface pointers as ids: each pointer sent gets the next id (the same again for the same pointer),
// each id received the stand-in it stands for, made the first time.
class StandInPointers final : public platform::marshal::PointerCodec {
public:
    HRESULT ExportPointer(IUnknown* pointer, const IID&, std::uint32_t& id) override
    {
        id = 0;
        if (!pointer)
            return S_OK;
        for (const auto& [known, object] : objects_)
            if (object.Get() == pointer) {
                id = known;
                return S_OK;
            }
        id = next_++;
        objects_.emplace(id, platform::ComPtr<IUnknown>(pointer));
        return S_OK;
    }
    bool ImportPointer(std::uint32_t id, const IID&, void** out) override
    {
        *out = nullptr;
        if (id == 0)
            return true;
        auto it = objects_.find(id);
        if (it == objects_.end()) {
            it = objects_.emplace(id, platform::ComPtr<IUnknown>(platform::MakeComObject<StandIn>().Get())).first;
            if (id >= next_)
                next_ = id + 1;
        }
        it->second->AddRef();
        *out = it->second.Get();
        return true;
    }

private:
    std::map<std::uint32_t, platform::ComPtr<IUnknown>> objects_;
    std::uint32_t next_ = 1;
};

// One element of a parameter, field or array in memory: a sample value, and letting go of what it owns.
class Elements {
public:
    explicit Elements(const SlotTables& tables) : tables_(tables) {}

    void Fill(ElemType elem, const char* typeName, void* p, std::uint32_t size, int seed, int depth = 0) const
    {
        switch (elem) {
        case ElemType::Char:
        case ElemType::UChar: *static_cast<std::uint8_t*>(p) = static_cast<std::uint8_t>('a' + seed % 26); break;
        case ElemType::Short:
        case ElemType::UShort: Store<std::uint16_t>(p, static_cast<std::uint16_t>(seed + 1)); break;
        case ElemType::Bool: Store<std::int16_t>(p, seed % 2 ? 0 : -1); break;
        case ElemType::Int:
        case ElemType::UInt:
        case ElemType::Enum: Store<std::uint32_t>(p, static_cast<std::uint32_t>(seed + 1)); break;
        case ElemType::HResult: Store<std::int32_t>(p, seed % 2 ? E_FAIL : S_OK); break;
        case ElemType::Double: Store<double>(p, seed + 0.5); break;
        case ElemType::String: {
            static constexpr char text[] = "sample";
            auto* s = static_cast<char*>(CoTaskMemAlloc(sizeof text));
            std::memcpy(s, text, sizeof text);
            *static_cast<char**>(p) = s;
            break;
        }
        case ElemType::WString: {
            static constexpr char16_t text[] = u"wide";
            auto* s = static_cast<char16_t*>(CoTaskMemAlloc(sizeof text));
            std::memcpy(s, text, sizeof text);
            *static_cast<char16_t**>(p) = s;
            break;
        }
        case ElemType::Bstr: *static_cast<BSTR*>(p) = SysAllocString(u"text"); break;
        case ElemType::Variant: {
            auto* v = static_cast<VARIANT*>(p);
            VariantInit(v);
            v->vt = VT_I4;
            v->lVal = seed;
            break;
        }
        case ElemType::SafeArray: {
            SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 1);
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_BSTR;
            v.bstrVal = SysAllocString(u"item");
            LONG at = 0;
            SafeArrayPutElement(array, &at, &v);
            VariantClear(&v);
            *static_cast<SAFEARRAY**>(p) = array;
            break;
        }
        case ElemType::Guid: {
            GUID g{};
            g.Data1 = static_cast<std::uint32_t>(0x6b1f0000u + static_cast<unsigned>(seed));
            std::memcpy(p, &g, sizeof g);
            break;
        }
        case ElemType::Record:
            if (const auto* r = tables_.Record(typeName); r && depth < 8)
                for (int i = 0; i < r->fieldCount; ++i) {
                    const platform::typelib::FieldInfo& f = r->fields[i];
                    const std::uint32_t n = f.arrayLength ? f.arrayLength : 1;
                    for (std::uint32_t k = 0; k < n; ++k)
                        Fill(f.elem, f.typeName, static_cast<char*>(p) + f.offset + k * (f.size / n), f.size / n,
                             seed + i + static_cast<int>(k), depth + 1);
                }
            break;
        case ElemType::Interface: *static_cast<IUnknown**>(p) = platform::MakeComObject<StandIn>().Detach(); break;
        }
        (void)size;
    }

    // What the marshalling frees, and the reference of an interface pointer.
    void Free(ElemType elem, const char* typeName, void* p) const
    {
        if (elem != ElemType::Interface) {
            platform::marshal::FreeElement(elem, typeName, p);
        } else if (auto*& pointer = *static_cast<IUnknown**>(p)) {
            pointer->Release();
            pointer = nullptr;
        }
    }

private:
    template <class T> static void Store(void* p, T v) { std::memcpy(p, &v, sizeof v); }
    const SlotTables& tables_;
};

inline bool IsInParam(const ParamInfo& p)
{
    return (p.dir & platform::typelib::dirIn) || !(p.dir & platform::typelib::dirOut);
}
inline bool IsOutParam(const ParamInfo& p) { return (p.dir & platform::typelib::dirOut) != 0; }

// The count a sizing parameter gives (a value, or what a pointer points at).
inline std::int64_t CountParam(const MethodInfo& m, int k, void* const* args)
{
    if (k < 0 || k >= m.paramCount)
        return 0;
    const ParamInfo& p = m.params[k];
    const void* at = p.shape == ParamShape::Ref ? *static_cast<const void* const*>(args[k]) : args[k];
    if (!at || (p.shape != ParamShape::Value && p.shape != ParamShape::Ref))
        return 0;
    switch (p.elem) {
    case ElemType::Char: return *static_cast<const std::int8_t*>(at);
    case ElemType::UChar: return *static_cast<const std::uint8_t*>(at);
    case ElemType::Short: return *static_cast<const std::int16_t*>(at);
    case ElemType::UShort: return *static_cast<const std::uint16_t*>(at);
    case ElemType::UInt: return *static_cast<const std::uint32_t*>(at);
    case ElemType::Int:
    case ElemType::Enum:
    case ElemType::HResult: return *static_cast<const std::int32_t*>(at);
    default: return 0;
    }
}

// The elements of a buffer or out array as the caller counts them: its fixed length or its count.
inline std::int64_t ElementCount(const MethodInfo& m, const ParamInfo& p, void* const* args)
{
    if (p.arrayLength)
        return p.arrayLength;
    return std::max<std::int64_t>(0, CountParam(m, p.sizeParam, args));
}

// A caller's arguments of one slot. Counts are two elements (the input's count when given), the in
// values samples, the outputs empty; everything a call handed back is let go with the object.
class SampleCall {
public:
    SampleCall(const SlotTables& tables, const MethodInfo& method, std::int64_t count = 2)
        : method_(method), elements_(tables)
    {
        const int n = method.paramCount;
        values_.resize(n);
        targets_.resize(n);
        slots_.assign(n, nullptr);
        args_.assign(n, nullptr);
        count = std::clamp<std::int64_t>(count, 0, 64);
        std::vector<bool> sizing(n, false);
        for (int k = 0; k < n; ++k)
            if (method.params[k].sizeParam >= 0 && method.params[k].sizeParam < n)
                sizing[method.params[k].sizeParam] = true;
        // Values and references first, so that the buffers can be sized by them.
        for (int k = 0; k < n; ++k) {
            const ParamInfo& p = method.params[k];
            values_[k].assign(Words(std::max<std::uint32_t>(p.elemSize, 8)), 0);
            args_[k] = values_[k].data();
            if (p.shape == ParamShape::Value || p.shape == ParamShape::Ref) {
                void* element = values_[k].data();
                if (p.shape == ParamShape::Ref) {
                    targets_[k].assign(Words(std::max<std::uint32_t>(p.elemSize, 8)), 0);
                    element = targets_[k].data();
                    *reinterpret_cast<void**>(values_[k].data()) = element;
                }
                if (sizing[k] && p.elem != ElemType::Double && p.elem != ElemType::Bool &&
                    ElemIsCount(p.elem)) {
                    std::uint64_t c = static_cast<std::uint64_t>(count);
                    std::memcpy(element, &c, std::min<std::uint32_t>(p.elemSize, 8));
                } else if (IsInParam(p) && !IsIidParam(k)) {
                    elements_.Fill(p.elem, p.typeName, element, p.elemSize, k);
                } else if (IsIidParam(k)) {
                    // The interface a pointer parameter names: IUnknown, which every object answers.
                    std::memcpy(element, &IID_IUnknown, sizeof(IID));
                }
            }
        }
        for (int k = 0; k < n; ++k) {
            const ParamInfo& p = method.params[k];
            if (p.shape == ParamShape::Buffer) {
                capacity_.emplace_back(k, ElementCount(method, p, args_.data()));
                const std::int64_t elems = capacity_.back().second;
                targets_[k].assign(Words(static_cast<std::size_t>(elems) * p.elemSize + 8), 0);
                *reinterpret_cast<void**>(values_[k].data()) = targets_[k].data();
                if (IsInParam(p))
                    for (std::int64_t i = 0; i < elems; ++i)
                        elements_.Fill(p.elem, p.typeName, reinterpret_cast<char*>(targets_[k].data()) + i * p.elemSize,
                                       p.elemSize, static_cast<int>(i));
            } else if (p.shape == ParamShape::OutArray) {
                *reinterpret_cast<void***>(values_[k].data()) = &slots_[k];
            }
        }
    }
    ~SampleCall()
    {
        const MethodInfo& m = method_;
        for (int k = 0; k < m.paramCount; ++k) {
            const ParamInfo& p = m.params[k];
            if (p.shape == ParamShape::Value) {
                if (!IsIidParam(k))
                    elements_.Free(p.elem, p.typeName, values_[k].data());
            } else if (p.shape == ParamShape::Ref) {
                if (!IsIidParam(k))
                    elements_.Free(p.elem, p.typeName, targets_[k].data());
            } else if (p.shape == ParamShape::OutArray) {
                if (slots_[k]) {
                    const std::int64_t n = std::min<std::int64_t>(ElementCount(m, p, args_.data()), 1 << 20);
                    for (std::int64_t i = 0; i < n; ++i)
                        elements_.Free(p.elem, p.typeName, static_cast<char*>(slots_[k]) + i * p.elemSize);
                    CoTaskMemFree(slots_[k]);
                }
            }
        }
        for (const auto& [k, elems] : capacity_)
            for (std::int64_t i = 0; i < elems; ++i)
                elements_.Free(m.params[k].elem, m.params[k].typeName,
                               reinterpret_cast<char*>(targets_[k].data()) + i * m.params[k].elemSize);
    }
    SampleCall(const SampleCall&) = delete;
    SampleCall& operator=(const SampleCall&) = delete;

    void* const* Args() const { return args_.data(); }

private:
    static std::size_t Words(std::size_t bytes) { return (bytes + 7) / 8; }
    static bool ElemIsCount(ElemType e)
    {
        return e == ElemType::Char || e == ElemType::UChar || e == ElemType::Short || e == ElemType::UShort ||
               e == ElemType::Int || e == ElemType::UInt;
    }
    bool IsIidParam(int k) const
    {
        for (int j = 0; j < method_.paramCount; ++j)
            if (method_.params[j].iidParam == k)
                return true;
        return false;
    }

    const MethodInfo& method_;
    Elements elements_;
    std::vector<std::vector<std::uint64_t>> values_, targets_;
    std::vector<void*> slots_;
    std::vector<void*> args_;
    std::vector<std::pair<int, std::int64_t>> capacity_;
};

// What a called method leaves in its outputs, written where a callee's arguments point (the callee's
// side of the seeds): sample out values, a stand-in for each out pointer, the out buffers filled, each
// out array allocated for its count.
inline void SampleOutputs(const SlotTables& tables, const MethodInfo& m, void* const* args)
{
    const Elements elements(tables);
    for (int k = 0; k < m.paramCount; ++k) {
        const ParamInfo& p = m.params[k];
        if (!IsOutParam(p))
            continue;
        void* target = *static_cast<void* const*>(args[k]);
        if (!target)
            continue;
        if (p.shape == ParamShape::Ref && !IsInParam(p)) {
            elements.Fill(p.elem, p.typeName, target, p.elemSize, k);
        } else if (p.shape == ParamShape::Buffer && !IsInParam(p)) {
            const std::int64_t n = ElementCount(m, p, args);
            for (std::int64_t i = 0; i < n; ++i)
                elements.Fill(p.elem, p.typeName, static_cast<char*>(target) + i * p.elemSize, p.elemSize,
                              static_cast<int>(i));
        } else if (p.shape == ParamShape::OutArray) {
            const std::int64_t n = std::min<std::int64_t>(ElementCount(m, p, args), 64);
            auto* array = static_cast<char*>(CoTaskMemAlloc(std::max<std::size_t>(n * p.elemSize, 1)));
            std::memset(array, 0, std::max<std::size_t>(n * p.elemSize, 1));
            for (std::int64_t i = 0; i < n; ++i)
                elements.Fill(p.elem, p.typeName, array + i * p.elemSize, p.elemSize, static_cast<int>(i));
            *static_cast<void**>(target) = array;
        }
    }
}

} // namespace korvel_fuzz
