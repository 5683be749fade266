/*
 * Serves COM type information from constant library images: it describes their types, makes
 * late-bound calls on their interfaces and keeps their registry entries. Modules enter their image
 * in a process-wide table keyed by path; LoadTypeLibEx looks a path up there and wraps the image
 * in a TypeLibImpl, which creates a TypeInfoImpl per request. Types name one another by string,
 * and Images resolves such a name to a handle that works across the library and its imports.
 * LoadRegTypeLib goes from GUID and version through the registry to a path, then to the same
 * table, so the module must have been entered first.
 */
#include "TypeInfo.h"

#include "ComRegistry.h"
#include "ErrorInfo.h"
#include "Guid.h"
#include "HResult.h"
#include "SlotMarshal.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace platform {
namespace {

using namespace typelib;

// Member ids of members the image gives none (custom interfaces, record fields, enumeration values).
constexpr MEMBERID kFuncIdBase = 0x60000000;
constexpr MEMBERID kVarIdBase = 0x40000000;

// Folds only the letters A to Z, byte by byte, so "GetItem" equals "GETITEM" while the bytes of a
// non-ASCII UTF-8 character must match exactly.
bool SameNoCase(std::string_view a, std::string_view b) {
    // Equal lengths are what lets the loop index both strings with one counter.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The variant type a parameter's value travels in; VT_EMPTY when it cannot.
VARTYPE VarTypeOf(typelib::ElemType e) {
    // An enumeration travels as a 32-bit integer and a safe array as an array of variants.
    // Interfaces, records, GUIDs, plain strings and HRESULTs fall to the default, and Invoke
    // answers an argument of such a type with DISP_E_BADVARTYPE.
    switch (e) {
    case ElemType::Char: return VT_I1;
    case ElemType::UChar: return VT_UI1;
    case ElemType::Short: return VT_I2;
    case ElemType::UShort: return VT_UI2;
    case ElemType::Int:
    case ElemType::Enum: return VT_I4;
    case ElemType::UInt: return VT_UI4;
    case ElemType::Double: return VT_R8;
    case ElemType::Bool: return VT_BOOL;
    case ElemType::Bstr: return VT_BSTR;
    case ElemType::Variant: return VT_VARIANT;
    case ElemType::SafeArray: return VT_ARRAY | VT_VARIANT;
    default: return VT_EMPTY;
    }
}

// A parameter's default as a variant of its type.
void SetDefault(VARIANT& v, const ParamInfo& p) {
    const VARTYPE vt = VarTypeOf(p.elem);
    VariantInit(&v);
    // Variants, strings and arrays take this branch even when dirHasDefault is set, because
    // defaultValue is a number and cannot express them.
    if (!(p.dir & dirHasDefault) || vt == VT_VARIANT || vt == VT_BSTR || vt == (VT_ARRAY | VT_VARIANT)) {
        // Left out without a default: a variant says so; other types get their zero.
        v.vt = VT_ERROR;
        v.scode = DISP_E_PARAMNOTFOUND;
        // Overwrites the marker just stored: a left-out Int becomes VT_I4 with 0, and a left-out
        // Bstr becomes VT_BSTR with a null pointer. Only a variant parameter keeps
        // DISP_E_PARAMNOTFOUND, the usual automation sign for a missing argument.
        if (vt != VT_VARIANT) {
            v.vt = vt;
            v.llVal = 0;
        }
        return;
    }
    v.vt = vt;
    // Clears the eight bytes of the value first, since the cases below may write as little as one
    // of them.
    v.llVal = 0;
    switch (vt) {
    case VT_R8: v.dblVal = static_cast<double>(p.defaultValue); break;
    // VARIANT_TRUE is -1, not 1, so the number cannot be stored as it is.
    case VT_BOOL: v.boolVal = p.defaultValue ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_I1: v.cVal = static_cast<CHAR>(p.defaultValue); break;
    case VT_UI1: v.bVal = static_cast<BYTE>(p.defaultValue); break;
    case VT_I2: v.iVal = static_cast<SHORT>(p.defaultValue); break;
    case VT_UI2: v.uiVal = static_cast<USHORT>(p.defaultValue); break;
    case VT_UI4: v.ulVal = static_cast<ULONG>(p.defaultValue); break;
    default: v.lVal = static_cast<LONG>(p.defaultValue); break;
    }
}

// One image and the images it imports; HREFTYPE = library index << 16 | type index.
struct Images {
    const LibraryInfo* own;
    std::vector<const LibraryInfo*> imports;

    // Library 0 is the own image and library n is imports[n - 1]. For href 0x00020003 the library
    // is 2, which gives imports[1], and the type index is 3. A library number past the imports
    // gives null; the type index is not checked here.
    const LibraryInfo* At(HREFTYPE href) const {
        const DWORD lib = href >> 16;
        if (lib == 0)
            return own;
        return lib <= imports.size() ? imports[lib - 1] : nullptr;
    }
    // Type indexes run through interfaces, enumerations, records and coclasses in that order.
    // Find, the TypeInfoImpl constructor and GetTypeInfoOfGuid rely on the same order, so it must
    // change in all of them together.
    static UINT TypeCount(const LibraryInfo& l) {
        return static_cast<UINT>(l.interfaceCount + l.enumCount + l.recordCount + l.coclassCount);
    }
    // A type by name: the own library first, then the imports.
    bool Find(const char* name, HREFTYPE& out) const {
        for (DWORD lib = 0; lib <= imports.size(); ++lib) {
            const LibraryInfo& l = lib == 0 ? *own : *imports[lib - 1];
            UINT index = 0;
            // Compares the characters, not the pointers, since the same name may be stored
            // separately in two images.
            auto match = [&](const char* n) { return std::string_view(n) == name; };
            // The index keeps counting through the three loops, so it ends up as the library-wide
            // type index. With 3 interfaces, the second enumeration of the own library gets 3 + 1
            // = 4. The comma expression in the return stores the handle and then yields true.
            for (int i = 0; i < l.interfaceCount; ++i, ++index)
                if (match(l.interfaces[i].name))
                    return out = lib << 16 | index, true;
            for (int i = 0; i < l.enumCount; ++i, ++index)
                if (match(l.enums[i].name))
                    return out = lib << 16 | index, true;
            for (int i = 0; i < l.recordCount; ++i, ++index)
                if (match(l.records[i].name))
                    return out = lib << 16 | index, true;
        }
        // Coclasses are not searched, so the name of one is reported as not found. The handle in
        // out is left as it was.
        return false;
    }
};

class TypeLibImpl;

// Describes one type of one image. Exactly one of itf_, enum_, record_ and coclass_ is set by the
// constructor, and the methods pick their branch by testing which. The type data is pointed at,
// not copied, so the images must outlive this object; the shared Images keeps alive only the list
// of them.
class TypeInfoImpl final : public ComObject<ITypeInfo> {
public:
    TypeInfoImpl(std::shared_ptr<const Images> images, const LibraryInfo& lib, HREFTYPE self, UINT index)
        : images_(std::move(images)), lib_(lib), self_(self), index_(index) {
        // Takes off the count of each kind until the rest falls inside one. With 3 interfaces, 2
        // enumerations and 1 record, index 4 leaves 1 and selects the second enumeration, while
        // index 6 leaves 0 and selects the first coclass. The last step has no range check, so the
        // caller must ensure that index is below TypeCount, as GetTypeInfo and GetRefTypeInfo do.
        UINT i = index;
        if (i < static_cast<UINT>(lib.interfaceCount)) {
            itf_ = &lib.interfaces[i];
            return;
        }
        i -= lib.interfaceCount;
        if (i < static_cast<UINT>(lib.enumCount)) {
            enum_ = &lib.enums[i];
            return;
        }
        i -= lib.enumCount;
        if (i < static_cast<UINT>(lib.recordCount)) {
            record_ = &lib.records[i];
            return;
        }
        coclass_ = &lib.coclasses[i - lib.recordCount];
    }

    TYPEKIND Kind() const {
        return itf_ ? TKIND_INTERFACE : enum_ ? TKIND_ENUM : record_ ? TKIND_RECORD : TKIND_COCLASS;
    }
    const char* Name() const {
        return itf_ ? itf_->name : enum_ ? enum_->name : record_ ? record_->name : coclass_->name;
    }
    const char* Help() const { return itf_ ? itf_->help : coclass_ ? coclass_->help : nullptr; }
    // Enumerations and records carry no GUID here and give the zero GUID.
    GUID Guid() const { return itf_ ? itf_->iid : coclass_ ? coclass_->clsid : GUID{}; }

    // The attributes are a single allocation with nothing hanging off it, so ReleaseTypeAttr can
    // simply delete them; the function and variable descriptors need the blocks_ map instead.
    HRESULT GetTypeAttr(TYPEATTR** pp) override {
        if (!pp)
            return E_INVALIDARG;
        auto* a = new TYPEATTR{};
        a->guid = Guid();
        a->lcid = lib_.lcid;
        a->memidConstructor = MEMBERID_NIL;
        a->memidDestructor = MEMBERID_NIL;
        a->typekind = Kind();
        a->cbAlignment = 4;
        if (itf_) {
            a->cFuncs = static_cast<WORD>(itf_->methodCount);
            HREFTYPE base = 0;
            // A base counts only when its name resolves, so the count agrees with what
            // GetRefTypeOfImplType can deliver for index 0.
            a->cImplTypes = itf_->base && images_->Find(itf_->base, base) ? 1 : 0;
            // Starts at 3 for the IUnknown methods, which even an interface without methods of its
            // own has. The table must reach the highest slot used: with a highest slot of 9 there
            // are 10 slots, or 80 bytes where pointers have 8.
            int slots = 3;
            for (int m = 0; m < itf_->methodCount; ++m)
                slots = std::max(slots, itf_->methods[m].slot + 1);
            a->cbSizeVft = static_cast<WORD>(slots * sizeof(void*));
            a->cbSizeInstance = sizeof(void*);
            // A dual interface is by definition also automation compatible and dispatchable, so
            // ifDual alone sets the three flags.
            if (itf_->flags & ifDual)
                a->wTypeFlags |= TYPEFLAG_FDUAL;
            if (itf_->flags & (ifOleAutomation | ifDual))
                a->wTypeFlags |= TYPEFLAG_FOLEAUTOMATION;
            if (itf_->flags & (ifDispatchable | ifDual))
                a->wTypeFlags |= TYPEFLAG_FDISPATCHABLE;
            a->wMajorVerNum = itf_->versionMajor;
            a->wMinorVerNum = itf_->versionMinor;
        } else if (enum_) {
            a->cVars = static_cast<WORD>(enum_->memberCount);
            a->cbSizeInstance = 4;
        } else if (record_) {
            a->cVars = static_cast<WORD>(record_->fieldCount);
            a->cbSizeInstance = record_->size;
        } else {
            a->cImplTypes = static_cast<WORD>(coclass_->memberCount);
            a->wTypeFlags = TYPEFLAG_FCANCREATE;
        }
        *pp = a;
        return S_OK;
    }
    void ReleaseTypeAttr(TYPEATTR* p) override { delete p; }

    // Builds the descriptor and whatever it points at inside one heap Block, then files the block
    // under the address given to the caller. ReleaseFuncDesc finds it again by that address, so
    // the caller must release the descriptor through the same type info object.
    HRESULT GetFuncDesc(UINT index, FUNCDESC** pp) override {
        if (!pp)
            return E_INVALIDARG;
        *pp = nullptr;
        if (!itf_ || index >= static_cast<UINT>(itf_->methodCount))
            return TYPE_E_ELEMENTNOTFOUND;
        const MethodInfo& m = itf_->methods[index];
        auto block = std::make_unique<Block>();
        FUNCDESC& f = block->func;
        f.memid = FuncId(index);
        f.funckind = FUNC_PUREVIRTUAL;
        // The flags are tested in order: get, put, put by reference. A method with none of them is
        // an ordinary function.
        f.invkind = m.flags & mfPropGet      ? INVOKE_PROPERTYGET
                    : m.flags & mfPropPut    ? INVOKE_PROPERTYPUT
                    : m.flags & mfPropPutRef ? INVOKE_PROPERTYPUTREF
                                             : INVOKE_FUNC;
        f.cParams = static_cast<SHORT>(m.paramCount);
        // The offset is in bytes: slot 7 gives 56 where pointers have 8 bytes.
        f.oVft = static_cast<SHORT>(m.slot * sizeof(void*));
        f.elemdescFunc.tdesc.vt = VT_HRESULT;
        f.wFuncFlags = m.flags & mfReserved ? FUNCFLAG_FRESTRICTED : 0;
        // Both vectors get their final size before the loop, because descriptors keep pointers
        // into defaults and lprgelemdescParam points into params. Growing either one later would
        // leave those pointers dangling.
        block->params.resize(m.paramCount);
        block->defaults.resize(m.paramCount);
        for (int p = 0; p < m.paramCount; ++p) {
            const ParamInfo& pi = m.params[p];
            ELEMDESC& e = block->params[p];
            e.tdesc = ParamType(*block, pi);
            USHORT flags = PARAMFLAG_NONE;
            if (pi.dir & dirIn)
                flags |= PARAMFLAG_FIN;
            if (pi.dir & dirOut)
                flags |= PARAMFLAG_FOUT;
            if (pi.dir & dirRetval)
                flags |= PARAMFLAG_FRETVAL;
            if (pi.dir & dirOptional)
                flags |= PARAMFLAG_FOPT;
            if (pi.dir & dirHasDefault) {
                flags |= PARAMFLAG_FHASDEFAULT;
                PARAMDESCEX& d = block->defaults[p];
                d.cBytes = sizeof(PARAMDESCEX);
                SetDefault(d.varDefaultValue, pi);
                e.paramdesc.pparamdescex = &d;
            }
            e.paramdesc.wParamFlags = flags;
        }
        // An empty vector may return any pointer from data(), so a function without parameters
        // gets an explicit null.
        f.lprgelemdescParam = block->params.empty() ? nullptr : block->params.data();
        *pp = &f;
        // The block is built without the lock, as no other thread can see it yet; only the shared
        // map needs guarding. Moving the unique_ptr does not move the Block, so &f stays the right
        // key.
        std::lock_guard lock(mutex_);
        blocks_.emplace(&f, std::move(block));
        return S_OK;
    }
    void ReleaseFuncDesc(FUNCDESC* p) override { Forget(p); }

    // Works like GetFuncDesc, for enumeration members and record fields. An interface, a coclass
    // or an index out of range reaches the last branch, and the unused block is freed on return.
    HRESULT GetVarDesc(UINT index, VARDESC** pp) override {
        if (!pp)
            return E_INVALIDARG;
        *pp = nullptr;
        auto block = std::make_unique<Block>();
        VARDESC& v = block->var;
        // The id follows from the position alone, so index 3 gives 0x40000003, and VarName
        // subtracts the base again to find the member.
        v.memid = kVarIdBase + static_cast<MEMBERID>(index);
        if (enum_ && index < static_cast<UINT>(enum_->memberCount)) {
            v.varkind = VAR_CONST;
            VariantInit(&block->value);
            // The signedness of the enumeration decides the variant type, so that a member such as
            // 0x80000000 reads as a large positive number instead of a negative one.
            if (enum_->isUnsigned) {
                block->value.vt = VT_UI4;
                block->value.ulVal = static_cast<ULONG>(enum_->members[index].value);
            } else {
                block->value.vt = VT_I4;
                block->value.lVal = static_cast<LONG>(enum_->members[index].value);
            }
            v.lpvarValue = &block->value;
            v.elemdescVar.tdesc.vt = block->value.vt;
        } else if (record_ && index < static_cast<UINT>(record_->fieldCount)) {
            const FieldInfo& fi = record_->fields[index];
            v.varkind = VAR_PERINSTANCE;
            v.oInst = fi.offset;
            TYPEDESC elem = ElemType(fi.elem, fi.typeName);
            // A nonzero length makes the field a fixed array of one dimension with lower bound 0:
            // length 16 gives the bounds {16, 0}. The array descriptor lives in the block because
            // the type descriptor only points at it.
            if (fi.arrayLength) {
                block->array.tdescElem = elem;
                block->array.cDims = 1;
                block->array.rgbounds[0] = {fi.arrayLength, 0};
                v.elemdescVar.tdesc.vt = VT_CARRAY;
                v.elemdescVar.tdesc.lpadesc = &block->array;
            } else {
                v.elemdescVar.tdesc = elem;
            }
        } else {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        *pp = &v;
        std::lock_guard lock(mutex_);
        blocks_.emplace(&v, std::move(block));
        return S_OK;
    }
    void ReleaseVarDesc(VARDESC* p) override { Forget(p); }

    // Gives the member's name first and, for a method, its parameter names in declared order.
    // Where several accessors share an id, the names come from the first one listed.
    HRESULT GetNames(MEMBERID memid, BSTR* names, UINT cMax, UINT* pc) override {
        if (!names || !pc)
            return E_INVALIDARG;
        *pc = 0;
        std::vector<const char*> all;
        if (int m = FuncIndex(memid); m >= 0) {
            all.push_back(itf_->methods[m].name);
            for (int p = 0; p < itf_->methods[m].paramCount; ++p)
                all.push_back(itf_->methods[m].params[p].name);
        } else if (const char* v = VarName(memid)) {
            all.push_back(v);
        } else {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        // A short buffer is no error: with cMax 2 and a method of three parameters, the method
        // name and the first parameter are written and *pc is 2. The strings are fresh BSTRs that
        // the caller must free.
        for (UINT i = 0; i < cMax && i < all.size(); ++i)
            names[(*pc)++] = BstrFromUtf8(all[i]);
        return S_OK;
    }

    // An interface has at most one such type, its base at index 0; a coclass has one per member.
    // The handle may point into an imported library and is meant for GetRefTypeInfo.
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* p) override {
        if (!p)
            return E_INVALIDARG;
        const char* name = nullptr;
        if (itf_ && index == 0)
            name = itf_->base;
        else if (coclass_ && index < static_cast<UINT>(coclass_->memberCount))
            name = coclass_->members[index].interfaceName;
        if (!name || !images_->Find(name, *p))
            return TYPE_E_ELEMENTNOTFOUND;
        return S_OK;
    }

    HRESULT GetImplTypeFlags(UINT index, INT* p) override {
        if (!p)
            return E_INVALIDARG;
        *p = 0;
        if (coclass_ && index < static_cast<UINT>(coclass_->memberCount)) {
            const std::uint32_t f = coclass_->members[index].flags;
            *p = (f & cfDefault ? IMPLTYPEFLAG_FDEFAULT : 0) | (f & cfSource ? IMPLTYPEFLAG_FSOURCE : 0);
            return S_OK;
        }
        // A base interface has no flags to report, so success with the zero already stored is the
        // whole answer. The lookup is there only to fail when the base cannot be resolved.
        HREFTYPE base = 0;
        if (itf_ && index == 0 && itf_->base && images_->Find(itf_->base, base))
            return S_OK;
        return TYPE_E_ELEMENTNOTFOUND;
    }

    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
        if (!names || !ids || count == 0)
            return E_INVALIDARG;
        // Marks the ids as unknown first, so that entries not resolved below are recognisable even
        // when the call fails.
        for (UINT i = 0; i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        if (!itf_)
            return DISP_E_UNKNOWNNAME;
        // names[0] is the member and the rest are its parameters. For a method Move(x, y), the
        // names "move" and "Y" give the method's id and 1.
        const std::string member = Utf8FromOleStr(names[0]);
        int found = -1;
        for (int m = 0; m < itf_->methodCount && found < 0; ++m)
            if (SameNoCase(itf_->methods[m].name, member))
                found = m;
        if (found < 0)
            return DISP_E_UNKNOWNNAME;
        ids[0] = FuncId(static_cast<UINT>(found));
        // Further names are the member's parameters; their ids are their positions.
        HRESULT hr = S_OK;
        const MethodInfo& m = itf_->methods[found];
        for (UINT i = 1; i < count; ++i) {
            const std::string name = Utf8FromOleStr(names[i]);
            for (int p = 0; p < m.paramCount; ++p)
                if (SameNoCase(m.params[p].name, name))
                    ids[i] = p;
            // A parameter that is not found does not stop the loop: the remaining names are still
            // resolved, and the error is returned at the end.
            if (ids[i] == DISPID_UNKNOWN)
                hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }

    HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
        const char* n = nullptr;
        const char* h = nullptr;
        // MEMBERID_NIL asks about the type itself rather than one of its members.
        if (memid == MEMBERID_NIL) {
            n = Name();
            h = Help();
        } else if (int m = FuncIndex(memid); m >= 0) {
            n = itf_->methods[m].name;
            h = itf_->methods[m].help;
        } else if (!(n = VarName(memid))) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        // Each output is optional, and a null pointer means the caller does not want it. A missing
        // help text gives a null string.
        if (name)
            *name = BstrFromUtf8(n);
        if (doc)
            *doc = h ? BstrFromUtf8(h) : nullptr;
        if (helpContext)
            *helpContext = 0;
        if (helpFile)
            *helpFile = nullptr;
        return S_OK;
    }

    HRESULT Invoke(void* self, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                   UINT* argErr) override;
    HRESULT GetRefTypeInfo(HREFTYPE href, ITypeInfo** pp) override;
    HRESULT GetContainingTypeLib(ITypeLib** pp, UINT* pIndex) override;

private:
    // Owns the memory behind one descriptor handed out. The descriptor's inner pointers lead into
    // this same block, so erasing it from blocks_ frees the lot.
    struct Block {
        FUNCDESC func{};
        VARDESC var{};
        VARIANT value{};
        ARRAYDESC array{};
        std::vector<ELEMDESC> params;
        std::vector<PARAMDESCEX> defaults; // hold no resources: defaults are numbers
        // Held one by one on the heap, so that adding a pointee does not move earlier ones that
        // descriptors already point at.
        std::vector<std::unique_ptr<TYPEDESC>> pointees;
    };

    // A dispId of zero or more is used as it stands; a negative one stands for none, and the id is
    // then made from the position, so index 2 gives 0x60000002.
    MEMBERID FuncId(UINT index) const {
        const std::int32_t id = itf_->methods[index].dispId;
        return id >= 0 ? id : kFuncIdBase + static_cast<MEMBERID>(index);
    }
    // Returns the first method with that id, or -1. A property's get and put accessors may share
    // an id, so Invoke does its own search that also looks at the kind.
    int FuncIndex(MEMBERID memid) const {
        if (itf_)
            for (int m = 0; m < itf_->methodCount; ++m)
                if (FuncId(static_cast<UINT>(m)) == memid)
                    return m;
        return -1;
    }
    // The lower bound matters because an id below kVarIdBase gives a negative position.
    const char* VarName(MEMBERID memid) const {
        const MEMBERID i = memid - kVarIdBase;
        if (enum_ && i >= 0 && i < enum_->memberCount)
            return enum_->members[i].name;
        if (record_ && i >= 0 && i < record_->fieldCount)
            return record_->fields[i].name;
        return nullptr;
    }

    // The parameter type is written typelib::ElemType because this method hides the enumeration's
    // name inside the class. The case labels can stay short, since a name before :: is looked up
    // among types and namespaces only.
    TYPEDESC ElemType(typelib::ElemType e, const char* typeName) const {
        TYPEDESC t{};
        switch (e) {
        case ElemType::Char: t.vt = VT_I1; break;
        case ElemType::UChar: t.vt = VT_UI1; break;
        case ElemType::Short: t.vt = VT_I2; break;
        case ElemType::UShort: t.vt = VT_UI2; break;
        case ElemType::Int: t.vt = VT_I4; break;
        case ElemType::UInt: t.vt = VT_UI4; break;
        case ElemType::Double: t.vt = VT_R8; break;
        case ElemType::Bool: t.vt = VT_BOOL; break;
        case ElemType::HResult: t.vt = VT_HRESULT; break;
        case ElemType::String: t.vt = VT_LPSTR; break;
        case ElemType::WString: t.vt = VT_LPWSTR; break;
        case ElemType::Bstr: t.vt = VT_BSTR; break;
        case ElemType::Variant: t.vt = VT_VARIANT; break;
        case ElemType::Guid: t.vt = VT_CLSID; break;
        case ElemType::SafeArray: {
            // One descriptor is shared by every safe array, as their elements are always variants.
            // It is static, so it belongs to no block and must not be changed.
            static TYPEDESC variant{{nullptr}, VT_VARIANT};
            t.vt = VT_SAFEARRAY;
            t.lptdesc = &variant;
            break;
        }
        case ElemType::Enum:
        case ElemType::Record:
        case ElemType::Interface:
            t.vt = VT_USERDEFINED;
            // When the name is absent or cannot be resolved, the type falls back to one that needs
            // no handle: IUnknown for an interface, a 32-bit integer for an enumeration or a
            // record.
            if (!typeName || !images_->Find(typeName, t.hreftype))
                t.vt = e == ElemType::Interface ? VT_UNKNOWN : VT_I4;
            break;
        }
        return t;
    }
    // Copies the target type into the block and returns a pointer type that refers to the copy,
    // which stays valid as long as the block does.
    TYPEDESC Pointer(Block& b, const TYPEDESC& to) const {
        b.pointees.push_back(std::make_unique<TYPEDESC>(to));
        TYPEDESC t{};
        t.vt = VT_PTR;
        t.lptdesc = b.pointees.back().get();
        return t;
    }
    TYPEDESC ParamType(Block& b, const ParamInfo& p) const {
        TYPEDESC t = ElemType(p.elem, p.typeName);
        // The VT_UNKNOWN fallback is left alone, because that type already means a pointer. For a
        // resolved interface passed by reference, this step and the one below give a pointer to a
        // pointer to the interface.
        if (p.elem == ElemType::Interface && t.vt == VT_USERDEFINED)
            t = Pointer(b, t); // an interface is always held by a pointer
        switch (p.shape) {
        case ParamShape::Value: return t;
        case ParamShape::Ref:
        case ParamShape::Buffer: return Pointer(b, t);
        case ParamShape::OutArray: return Pointer(b, Pointer(b, t));
        }
        return t;
    }
    // Erasing an address that is not in the map does nothing, so releasing null is harmless.
    // Blocks never released go when the type info itself is destroyed.
    void Forget(const void* p) {
        std::lock_guard lock(mutex_);
        blocks_.erase(p);
    }

    std::shared_ptr<const Images> images_;
    const LibraryInfo& lib_;
    HREFTYPE self_;
    UINT index_;
    const InterfaceInfo* itf_ = nullptr;
    const EnumInfo* enum_ = nullptr;
    const RecordInfo* record_ = nullptr;
    const CoclassInfo* coclass_ = nullptr;
    // Guards blocks_ only; the other members do not change after construction.
    std::mutex mutex_;
    std::map<const void*, std::unique_ptr<Block>> blocks_;
};

// Presents one image as a type library. It holds no type objects: a new TypeInfoImpl is made per
// request and shares the Images, so it can outlive the library object that made it.
class TypeLibImpl final : public ComObject<ITypeLib> {
public:
    // The result of At is dereferenced at once, so libIndex must be 0 or come from a handle that
    // has already been resolved.
    explicit TypeLibImpl(std::shared_ptr<const Images> images, DWORD libIndex)
        : images_(std::move(images)), lib_(*images_->At(libIndex << 16)), libIndex_(libIndex) {}

    UINT GetTypeInfoCount() override { return Images::TypeCount(lib_); }
    HRESULT GetTypeInfo(UINT index, ITypeInfo** pp) override {
        if (!pp)
            return E_INVALIDARG;
        *pp = nullptr;
        // This check upholds the constructor's requirement that the index names an existing type.
        if (index >= GetTypeInfoCount())
            return TYPE_E_ELEMENTNOTFOUND;
        *pp = new TypeInfoImpl(images_, lib_, libIndex_ << 16 | index, index);
        return S_OK;
    }
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* p) override {
        if (!p)
            return E_INVALIDARG;
        ComPtr<ITypeInfo> ti;
        // GetTypeInfo creates nothing but TypeInfoImpl objects, which is what makes the static
        // cast below valid.
        if (HRESULT hr = GetTypeInfo(index, ti.GetAddressOf()); FAILED(hr))
            return hr;
        *p = static_cast<TypeInfoImpl*>(ti.Get())->Kind();
        return S_OK;
    }
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** pp) override {
        if (!pp)
            return E_INVALIDARG;
        *pp = nullptr;
        // Only interfaces and coclasses have GUIDs to compare. An interface's position is already
        // its type index, while a coclass has the three kinds before it added: after 3 interfaces,
        // 2 enumerations and 1 record, the first coclass is type 6.
        for (int i = 0; i < lib_.interfaceCount; ++i)
            if (lib_.interfaces[i].iid == guid)
                return GetTypeInfo(static_cast<UINT>(i), pp);
        for (int i = 0; i < lib_.coclassCount; ++i)
            if (lib_.coclasses[i].clsid == guid)
                return GetTypeInfo(static_cast<UINT>(lib_.interfaceCount + lib_.enumCount + lib_.recordCount + i), pp);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetLibAttr(TLIBATTR** pp) override {
        if (!pp)
            return E_INVALIDARG;
        *pp = new TLIBATTR{lib_.libid, lib_.lcid, SYS_WIN32, lib_.versionMajor, lib_.versionMinor, 0};
        return S_OK;
    }
    void ReleaseTLibAttr(TLIBATTR* p) override { delete p; }
    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
        // Index -1 means the library itself. Another negative index turns into a very large UINT
        // below and fails the range check in GetTypeInfo.
        if (index == -1) {
            if (name)
                *name = BstrFromUtf8(lib_.name);
            if (doc)
                *doc = lib_.help ? BstrFromUtf8(lib_.help) : nullptr;
            if (helpContext)
                *helpContext = 0;
            if (helpFile)
                *helpFile = nullptr;
            return S_OK;
        }
        ComPtr<ITypeInfo> ti;
        if (HRESULT hr = GetTypeInfo(static_cast<UINT>(index), ti.GetAddressOf()); FAILED(hr))
            return hr;
        return ti->GetDocumentation(MEMBERID_NIL, name, doc, helpContext, helpFile);
    }

    const LibraryInfo& Image() const { return lib_; }

private:
    std::shared_ptr<const Images> images_;
    const LibraryInfo& lib_;
    DWORD libIndex_;
};

namespace {

bool IsMissing(const VARIANT& v) {
    return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
}

// What Invoke hands the member, freed however the call ends.
struct CallArgs {
    std::vector<platform::Variant> args;  // the values passed (coerced copies, or by-reference slots)
    platform::Variant retval;             // the storage a retval parameter points at
};

} // namespace

// Calls a member in steps: choose the method, check the argument counts, build one variant per
// parameter in declared order, call, then pass on the result or the error. Nothing reaches the
// object until the arguments have been accepted. On failure the member's own HRESULT goes into
// excep and the caller gets DISP_E_EXCEPTION.
HRESULT TypeInfoImpl::Invoke(void* self, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                             EXCEPINFO* excep, UINT* argErr) {
    if (!self || !params || (params->cArgs && !params->rgvarg))
        return E_INVALIDARG;
    if (!itf_ || !(itf_->flags & ifDual))
        return DISP_E_MEMBERNOTFOUND;
    // The member: a method, or the accessor the flags ask for.
    const MethodInfo* m = nullptr;
    // The id alone is not enough, as the accessors of a property may share it, so the kind must
    // fit the flags too. A caller may set both DISPATCH_METHOD and DISPATCH_PROPERTYGET; the first
    // method that fits either is taken. Methods without a call entry are passed over.
    for (int i = 0; i < itf_->methodCount && !m; ++i) {
        const MethodInfo& c = itf_->methods[i];
        if (FuncId(static_cast<UINT>(i)) != memid || !c.call)
            continue;
        const std::uint32_t kind = c.flags & (mfPropGet | mfPropPut | mfPropPutRef);
        if ((kind == 0 && (flags & DISPATCH_METHOD)) || (kind == mfPropGet && (flags & DISPATCH_PROPERTYGET)) ||
            (kind == mfPropPut && (flags & DISPATCH_PROPERTYPUT)) ||
            (kind == mfPropPutRef && (flags & DISPATCH_PROPERTYPUTREF)))
            m = &c;
    }
    if (!m)
        return DISP_E_MEMBERNOTFOUND;
    const bool put = m->flags & (mfPropPut | mfPropPutRef);
    const UINT named = params->cNamedArgs;
    if (put) {
        // A property's new value must come as the single named argument DISPID_PROPERTYPUT. Named
        // arguments are refused for the other kinds.
        if (named != 1 || !params->rgdispidNamedArgs || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTOPTIONAL;
    } else if (named) {
        return DISP_E_NONAMEDARGS;
    }
    const int count = m->paramCount;
    // Only the last parameter is looked at for a return value. It is not an input, so a caller who
    // supplies an argument for it gets DISP_E_BADPARAMCOUNT.
    const bool hasRetval = count > 0 && (m->params[count - 1].dir & dirRetval);
    const UINT inputs = static_cast<UINT>(count - (hasRetval ? 1 : 0));
    if (params->cArgs > inputs)
        return DISP_E_BADPARAMCOUNT;
    // Counts up to the last parameter that is not optional. For (a, optional b, c) the result is
    // 3, so b cannot be dropped from the count and has to be passed as a missing-argument marker.
    UINT required = 0;
    for (UINT k = 0; k < inputs; ++k)
        if (!(m->params[k].dir & dirOptional))
            required = k + 1;
    if (params->cArgs < required)
        return DISP_E_BADPARAMCOUNT;

    CallArgs call;
    call.args.resize(static_cast<std::size_t>(count));
    const UINT positional = params->cArgs - named;
    for (UINT k = 0; k < inputs; ++k) {
        const ParamInfo& p = m->params[k];
        // Arguments come last first; a property's new value is the named one, at the front.
        UINT at = 0;
        const VARIANT* src = nullptr;
        // For a put with one index, rgvarg holds {value, index}, cArgs is 2 and positional is 1.
        // Parameter 0 then reads rgvarg[2 - 1 - 0], the index, and parameter 1 reads rgvarg[0],
        // the value. In a plain call with three arguments, parameter 0 reads rgvarg[2].
        if (put && k + 1 == inputs) {
            at = 0;
            src = &params->rgvarg[0];
        } else if (k < positional) {
            at = params->cArgs - 1 - k;
            src = &params->rgvarg[at];
        }
        VARIANT& dst = call.args[k];
        // An argument not passed and one passed as the missing marker are treated alike: the
        // parameter must be optional and gets its default.
        if (!src || IsMissing(*src)) {
            if (!(p.dir & dirOptional))
                return DISP_E_PARAMNOTOPTIONAL;
            SetDefault(dst, p);
            continue;
        }
        const VARTYPE vt = VarTypeOf(p.elem);
        if (vt == VT_EMPTY)
            return DISP_E_BADVARTYPE;
        if (p.shape == ParamShape::Ref) {
            // By reference: the member works on the caller's own value.
            if (p.elem == ElemType::Variant) {
                dst.vt = VT_BYREF | VT_VARIANT;
                // A variant that is not itself a reference is lent directly, so whatever the
                // member writes lands in the caller's argument array.
                dst.pvarVal = src->vt == (VT_BYREF | VT_VARIANT) ? src->pvarVal : const_cast<VARIANT*>(src);
            } else if (src->vt == (VT_BYREF | vt)) {
                dst.vt = src->vt;
                dst.byref = src->byref;
            } else {
                if (argErr)
                    *argErr = at;
                return DISP_E_TYPEMISMATCH;
            }
            continue;
        }
        // A variant parameter takes a copy of any type, with a reference followed to its value.
        // Other types are converted, so the string "12" arrives at an Int parameter as the number
        // 12.
        HRESULT hr = vt == VT_VARIANT ? VariantCopyInd(&dst, src) : VariantChangeType(&dst, src, 0, vt);
        if (FAILED(hr)) {
            if (argErr)
                *argErr = at;
            return hr;
        }
    }
    if (hasRetval) {
        const ParamInfo& p = m->params[count - 1];
        call.retval.vt = VarTypeOf(p.elem);
        VARIANT& slot = call.args[static_cast<std::size_t>(count - 1)];
        // The slot takes its type from call.retval, so this must come before the type is reset to
        // VT_EMPTY below. A variant result is written over the whole variant and so gets its
        // address; other types get the address of the value inside it, where the union members
        // share one location.
        slot.vt = VT_BYREF | call.retval.vt;
        slot.byref = call.retval.vt == VT_VARIANT ? static_cast<void*>(&call.retval)
                                                  : static_cast<void*>(&call.retval.llVal);
        // The member must find an initialised, empty variant to write into, not one that claims to
        // hold a variant.
        if (call.retval.vt == VT_VARIANT)
            call.retval.vt = VT_EMPTY;
    }

    // Drops error information left by earlier calls on this thread, so that what is read after a
    // failure was set during this one.
    SetErrorInfo(0, nullptr);
    // The pointer is passed on untyped, so self must point at the very interface this type info
    // describes.
    const HRESULT hr = m->call(self, call.args.data());
    // What the member's by-reference slots point at is the caller's; only the copies are freed.
    for (std::size_t k = 0; k < call.args.size(); ++k)
        if (call.args[k].vt & VT_BYREF)
            VariantInit(&call.args[k]);
    if (FAILED(hr)) {
        if (excep) {
            *excep = EXCEPINFO{};
            excep->scode = hr;
            ComPtr<IErrorInfo> info;
            // GetErrorInfo returns S_FALSE when the member left no error object. In that case
            // excep holds only the code.
            if (GetErrorInfo(0, info.GetAddressOf()) == S_OK && info) {
                info->GetSource(&excep->bstrSource);
                info->GetDescription(&excep->bstrDescription);
                info->GetHelpFile(&excep->bstrHelpFile);
                info->GetHelpContext(&excep->dwHelpContext);
            }
        }
        return DISP_E_EXCEPTION;
    }
    // The caller's variant is cleared first, so it must have been initialised. The value then
    // moves by plain copy, and resetting call.retval keeps its destructor from freeing strings or
    // arrays that the caller now owns. When result is null, the value stays behind and is freed
    // with call.
    if (hasRetval && result) {
        VariantClear(result);
        *result = call.retval;
        VariantInit(&call.retval);
    }
    // Returns the member's own code, so a success other than S_OK reaches the caller.
    return hr;
}

// Resolves a handle against the same Images it was made from, so handles found through the new
// object mean the same as here. 0x00010002 is the third type of the first import.
HRESULT TypeInfoImpl::GetRefTypeInfo(HREFTYPE href, ITypeInfo** pp) {
    if (!pp)
        return E_INVALIDARG;
    *pp = nullptr;
    const LibraryInfo* lib = images_->At(href);
    const UINT index = href & 0xFFFF;
    if (!lib || index >= Images::TypeCount(*lib))
        return TYPE_E_ELEMENTNOTFOUND;
    *pp = new TypeInfoImpl(images_, *lib, href, index);
    return S_OK;
}

// The upper half of self_ tells which library the type came from, which may be an import. A new
// library object is made on every call, so two results cannot be compared by pointer.
HRESULT TypeInfoImpl::GetContainingTypeLib(ITypeLib** pp, UINT* pIndex) {
    if (!pp)
        return E_INVALIDARG;
    *pp = new TypeLibImpl(images_, self_ >> 16);
    if (pIndex)
        *pIndex = index_;
    return S_OK;
}

// Holds plain pointers, so the images of a module must stay in memory while its entry, or a
// library made from it, is in use.
struct ModuleImage {
    const LibraryInfo* image;
    std::vector<const LibraryInfo*> imports;
};

// Must be held whenever Modules() is used. Both are local statics, built on first use, so modules
// can register from static initialisers in whatever order those run.
std::mutex& ModulesMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, ModuleImage>& Modules() {
    static std::map<std::string, ModuleImage> m;
    return m;
}

// Both numbers are written in hexadecimal, so version 1.10 becomes the key "1.a".
// RegisteredVersion reads them back in the same base.
std::string VersionText(WORD major, WORD minor) {
    char text[16];
    std::snprintf(text, sizeof text, "%x.%x", major, minor);
    return text;
}
std::string LcidText(LCID lcid) {
    char text[16];
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(lcid));
    return text;
}
// "/lib/a.so" gives "/lib", "/a.so" gives "/" and "a.so" gives an empty string. The root is a
// special case because cutting at position 0 would leave nothing.
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// Decides which interfaces get registry keys. Registering and unregistering both use it, so that
// the second removes the same set that the first wrote.
bool IsAutomation(const InterfaceInfo& i) {
    return i.flags & (ifDual | ifOleAutomation | ifDispatchable);
}

HRESULT FromRegistry(LONG r) {
    return r == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

} // namespace

// Makes the module loadable by path. Registering a path again replaces its entry, while libraries
// already made from the old one keep their own list of images. The path must be spelled as it will
// be in LoadTypeLibEx, because the lookup compares plain strings.
void RegisterModuleTypeLib(const std::string& modulePath, const typelib::LibraryInfo& image,
                           std::vector<const typelib::LibraryInfo*> imports) {
    // What the module announces also crosses processes.
    RegisterInterfaceTables(image);
    for (const typelib::LibraryInfo* imported : imports)
        RegisterInterfaceTables(*imported);
    std::lock_guard lock(ModulesMutex());
    Modules()[modulePath] = ModuleImage{&image, std::move(imports)};
}

HRESULT CreateTypeLibFromImage(const typelib::LibraryInfo& image, std::vector<const typelib::LibraryInfo*> imports,
                               ITypeLib** ppTLib) {
    if (!ppTLib)
        return E_INVALIDARG;
    auto images = std::make_shared<const Images>(Images{&image, std::move(imports)});
    *ppTLib = new TypeLibImpl(std::move(images), 0);
    return S_OK;
}

} // namespace platform

using namespace platform;

HRESULT DispGetIDsOfNames(ITypeInfo* ptinfo, LPOLESTR* rgszNames, UINT cNames, DISPID* rgdispid) {
    if (!ptinfo)
        return E_INVALIDARG;
    return ptinfo->GetIDsOfNames(rgszNames, cNames, rgdispid);
}

HRESULT DispInvoke(void* _this, ITypeInfo* ptinfo, DISPID dispidMember, WORD wFlags, DISPPARAMS* pparams,
                   VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) {
    if (!ptinfo)
        return E_INVALIDARG;
    return ptinfo->Invoke(_this, dispidMember, wFlags, pparams, pvarResult, pexcepinfo, puArgErr);
}

// Loads nothing from disk: a path that no module has registered gives TYPE_E_CANTLOADLIBRARY.
HRESULT LoadTypeLibEx(LPCOLESTR szFile, REGKIND regkind, ITypeLib** ppTLib) {
    if (!szFile || !ppTLib)
        return E_INVALIDARG;
    *ppTLib = nullptr;
    const std::string path = Utf8FromOleStr(szFile);
    ModuleImage module;
    {
        // The entry is copied out so that the lock is not held while the library is built and the
        // registry written.
        std::lock_guard lock(ModulesMutex());
        const auto it = Modules().find(path);
        if (it == Modules().end())
            return TYPE_E_CANTLOADLIBRARY;
        module = it->second;
    }
    ComPtr<ITypeLib> lib;
    if (HRESULT hr = CreateTypeLibFromImage(*module.image, module.imports, lib.GetAddressOf()); FAILED(hr))
        return hr;
    // Only an explicit REGKIND_REGISTER writes to the registry. If that fails, the library is
    // released and the caller's pointer stays null.
    if (regkind == REGKIND_REGISTER)
        if (HRESULT hr = RegisterTypeLib(lib.Get(), szFile, nullptr); FAILED(hr))
            return hr;
    *ppTLib = lib.Detach();
    return S_OK;
}

HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** ppTLib) {
    return LoadTypeLibEx(szFile, REGKIND_DEFAULT, ppTLib);
}

// Writes the version key with its locale, flags and help folder, then the links from the
// interfaces to the library. It stops at the first failure, and keys written by then remain.
HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
    if (!ptlib || !szFullPath)
        return E_INVALIDARG;
    // Only our own libraries are registered: their image gives every key.
    auto* impl = dynamic_cast<TypeLibImpl*>(ptlib);
    if (!impl)
        return E_INVALIDARG;
    const typelib::LibraryInfo& lib = impl->Image();
    const std::string path = Utf8FromOleStr(szFullPath);
    const std::string libid = GuidToString(lib.libid);
    const std::string key = "TypeLib\\" + libid + "\\" + VersionText(lib.versionMajor, lib.versionMinor);
    const std::string helpDir = szHelpDir ? Utf8FromOleStr(szHelpDir) : FolderOf(path);
    if (HRESULT hr = FromRegistry(comreg::WriteString(key, "", lib.help ? lib.help : "")); FAILED(hr))
        return hr;
    // The locale is a hexadecimal key name, so 0x409 gives "409\win32". Its default value is the
    // path that RegisteredPath later reads.
    if (HRESULT hr = FromRegistry(comreg::WriteString(key + "\\" + LcidText(lib.lcid) + "\\win32", "", path));
        FAILED(hr))
        return hr;
    if (HRESULT hr = FromRegistry(comreg::WriteString(key + "\\FLAGS", "", "0")); FAILED(hr))
        return hr;
    if (HRESULT hr = FromRegistry(comreg::WriteString(key + "\\HELPDIR", "", helpDir)); FAILED(hr))
        return hr;
    for (int i = 0; i < lib.interfaceCount; ++i) {
        const typelib::InterfaceInfo& itf = lib.interfaces[i];
        if (!IsAutomation(itf))
            continue;
        const std::string ikey = "Interface\\" + GuidToString(itf.iid);
        if (HRESULT hr = FromRegistry(comreg::WriteString(ikey, "", itf.name)); FAILED(hr))
            return hr;
        if (HRESULT hr = FromRegistry(comreg::WriteString(ikey + "\\TypeLib", "", libid)); FAILED(hr))
            return hr;
        if (HRESULT hr = FromRegistry(comreg::WriteString(ikey + "\\TypeLib", "Version",
                                                          VersionText(lib.versionMajor, lib.versionMinor)));
            FAILED(hr))
            return hr;
    }
    return S_OK;
}

namespace {

// The registered path of a library version for a locale (0: the one registered); empty when none.
std::string RegisteredPath(const std::string& versionKey, LCID lcid) {
    // A given locale must match exactly; there is no fallback to another one.
    if (lcid != 0)
        return comreg::ReadString(versionKey + "\\" + LcidText(lcid) + "\\win32").value_or("");
    for (const std::string& sub : comreg::SubKeys(versionKey)) {
        // These two keys sit beside the locale keys and hold no path.
        if (sub == "FLAGS" || sub == "HELPDIR")
            continue;
        if (auto path = comreg::ReadString(versionKey + "\\" + sub + "\\win32"))
            return *path;
    }
    return {};
}

// The version key registered for major with a minor of at least minor; the highest such.
std::string RegisteredVersion(REFGUID libid, WORD major, WORD minor) {
    const std::string libKey = "TypeLib\\" + GuidToString(libid);
    std::string best;
    unsigned bestMinor = 0;
    for (const std::string& sub : comreg::SubKeys(libKey)) {
        unsigned ma = 0, mi = 0;
        char tail = 0;
        // The extra character catches trailing text: "1.0" fills two fields and is accepted, while
        // "1.0-old" fills three and is skipped.
        if (std::sscanf(sub.c_str(), "%x.%x%c", &ma, &mi, &tail) != 2)
            continue;
        // The test for an empty best is needed for minor 0, which is not greater than the starting
        // bestMinor. With 1.0, 1.2 and 2.0 registered, a request for 1.1 selects 1.2.
        if (ma == major && mi >= minor && (best.empty() || mi > bestMinor)) {
            best = libKey + "\\" + sub;
            bestMinor = mi;
        }
    }
    return best;
}

} // namespace

HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND) {
    const std::string libKey = "TypeLib\\" + GuidToString(libID);
    const std::string key = libKey + "\\" + VersionText(wVerMajor, wVerMinor);
    // Only a missing key means not registered; a hive that cannot be read is a failure of its own.
    if (const LONG r = comreg::OpenResult(key); r != ERROR_SUCCESS)
        return r == ERROR_FILE_NOT_FOUND ? TYPE_E_LIBNOTREGISTERED : TYPE_E_REGISTRYACCESS;
    // The interface keys come from the image of the module registered there.
    const std::string path = RegisteredPath(key, lcid);
    const typelib::LibraryInfo* image = nullptr;
    {
        std::lock_guard lock(ModulesMutex());
        const auto it = Modules().find(path);
        if (it != Modules().end())
            image = it->second.image;
    }
    // When the module is not in the table of this process, its interfaces are unknown and their
    // keys are left in place.
    if (image)
        for (int i = 0; i < image->interfaceCount; ++i) {
            const std::string ikey = "Interface\\" + GuidToString(image->interfaces[i].iid);
            // The key goes only if it still names this library, so an interface registered since
            // by another library keeps its entry.
            if (IsAutomation(image->interfaces[i]) &&
                comreg::ReadString(ikey + "\\TypeLib").value_or("") == GuidToString(libID))
                if (HRESULT hr = FromRegistry(comreg::DeleteTree(ikey)); FAILED(hr))
                    return hr;
        }
    if (HRESULT hr = FromRegistry(comreg::DeleteTree(key)); FAILED(hr))
        return hr;
    // The key above the versions is removed only once it has neither subkeys nor values, so other
    // registered versions survive.
    if (comreg::SubKeys(libKey).empty() && comreg::ValueNames(libKey).empty())
        return FromRegistry(comreg::DeleteTree(libKey));
    return S_OK;
}

// Finds the highest suitable minor version of the same major, then its path, and loads the module
// registered there.
HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** ppTLib) {
    if (!ppTLib)
        return E_INVALIDARG;
    *ppTLib = nullptr;
    const std::string key = RegisteredVersion(rguid, wVerMajor, wVerMinor);
    if (key.empty())
        return TYPE_E_LIBNOTREGISTERED;
    const std::string path = RegisteredPath(key, lcid);
    if (path.empty())
        return TYPE_E_LIBNOTREGISTERED;
    ComPtr<ITypeLib> lib;
    // REGKIND_NONE, because the library was just found in the registry and needs no new entry.
    if (HRESULT hr = LoadTypeLibEx(Utf8ToUtf16(path).c_str(), REGKIND_NONE, lib.GetAddressOf()); FAILED(hr))
        return hr;
    // The module at that path must carry the library asked for.
    TLIBATTR* attr = nullptr;
    lib->GetLibAttr(&attr);
    // The comparison is kept in a variable because the attributes must be released before either
    // return.
    const bool same = attr->guid == rguid;
    lib->ReleaseTLibAttr(attr);
    if (!same)
        return TYPE_E_LIBNOTREGISTERED;
    *ppTLib = lib.Detach();
    return S_OK;
}
