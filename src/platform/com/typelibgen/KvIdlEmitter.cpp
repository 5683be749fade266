// Writes the two headers of a definition: the C++ declarations and the image tables.
#include "KvIdl.h"

#include "platform/win/AsciiText.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

namespace platform::typelib {

namespace {

// Gives the token for a C string in a generated table: an empty text becomes a null pointer
// instead of "", so a reader of the table tests for null.
std::string OrNull(const std::string& text) {
    return text.empty() ? "nullptr" : platform::QuotedWithEscapes(text);
}

// The C++ name of a type without the pointers written in the definition.
std::string CppBase(const IdlType& t) {
    // The keys are the names as the definition writes them. SAFEARRAY(VARIANT) already maps to a
    // pointer, so pointers written in the definition are added on top of that one.
    static const std::map<std::string, std::string> names = {
        {"char", "char"},
        {"unsigned char", "unsigned char"},
        {"short", "short"},
        {"unsigned short", "unsigned short"},
        {"int", "int"},
        {"long", "LONG"},
        {"unsigned int", "unsigned int"},
        {"unsigned long", "ULONG"},
        {"double", "double"},
        {"VARIANT_BOOL", "VARIANT_BOOL"},
        {"BOOL", "BOOL"},
        {"HRESULT", "HRESULT"},
        {"LPSTR", "LPSTR"},
        {"LPWSTR", "LPOLESTR"},
        {"BSTR", "BSTR"},
        {"VARIANT", "VARIANT"},
        {"GUID", "GUID"},
        {"SAFEARRAY(VARIANT)", "SAFEARRAY*"},
        {"void", "void"},
        {"REFIID", "REFIID"},
    };
    // Enumerations, records and interfaces are not in the table and go out under their own name.
    if (auto it = names.find(t.name); it != names.end())
        return it->second;
    return t.name;
}

// What the text types are when only read: the callee gets them const.
std::string CppParam(const IdlParam& p) {
    // A parameter marked neither in nor out also counts as read only here, because just the out
    // bit is tested.
    const bool inOnly = !(p.dir & dirOut);
    std::string base = CppBase(p.type);
    // A fixed array is passed as a pointer to its first element, so "[in] int v[4]" becomes "const
    // int*". The length 4 does not show in the signature and survives only in the image table.
    if (p.arrayLength)
        return (inOnly ? "const " : "") + base + "*";
    // The text types hide a pointer inside their name. Putting const in front of LPSTR would
    // freeze the pointer and not the characters, so the read-only forms are separate type names.
    if (p.type.pointers == 0) {
        if (inOnly && p.type.name == "LPSTR")
            return "LPCSTR";
        if (inOnly && p.type.name == "LPWSTR")
            return "LPCOLESTR";
        if (p.type.kind == IdlType::Kind::Interface)
            return base + "*"; // not reached: interfaces are written with their pointer
        return base;
    }
    // Needs the shape that the parser's CheckMethod sets. "[in] GUID* id" has shape Ref and
    // becomes "const GUID*", while "[in] IFoo* p" has shape Value and stays non-const so that its
    // methods can be called.
    const bool constPointee = inOnly && p.shape != ParamShape::Value && p.type.kind != IdlType::Kind::Interface &&
                              p.type.kind != IdlType::Kind::Void;
    std::string out = (constPointee ? "const " : "") + base;
    for (int k = 0; k < p.type.pointers; ++k)
        out += "*";
    return out;
}

// Fields get no const, and the caller writes the array length because it belongs after the field's
// name.
std::string CppField(const IdlField& f) {
    std::string out = CppBase(f.type);
    for (int k = 0; k < f.type.pointers; ++k)
        out += "*";
    return out;
}

// The result is pasted after "ElemType::" in the generated tables, so each text must match its
// enumerator letter for letter. A new enumerator needs a case here, or it is written as Int.
std::string ElemName(ElemType e) {
    switch (e) {
    case ElemType::Char: return "Char";
    case ElemType::UChar: return "UChar";
    case ElemType::Short: return "Short";
    case ElemType::UShort: return "UShort";
    case ElemType::Int: return "Int";
    case ElemType::UInt: return "UInt";
    case ElemType::Double: return "Double";
    case ElemType::Bool: return "Bool";
    case ElemType::HResult: return "HResult";
    case ElemType::String: return "String";
    case ElemType::WString: return "WString";
    case ElemType::Bstr: return "Bstr";
    case ElemType::Variant: return "Variant";
    case ElemType::Guid: return "Guid";
    case ElemType::Enum: return "Enum";
    case ElemType::Record: return "Record";
    case ElemType::Interface: return "Interface";
    case ElemType::SafeArray: return "SafeArray";
    }
    return "Int";
}

// Pasted after "ParamShape::" in the same way as ElemName, with Value as the fallback.
std::string ShapeName(ParamShape s) {
    switch (s) {
    case ParamShape::Value: return "Value";
    case ParamShape::Ref: return "Ref";
    case ParamShape::Buffer: return "Buffer";
    case ParamShape::OutArray: return "OutArray";
    }
    return "Value";
}

// The C++ type of one element a parameter passes or points at.
std::string ElemCppType(const IdlParam& p) {
    // A void** parameter hands over an interface pointer, and void itself has no size. IUnknown*
    // stands in, so the sizeof written into the table is that of an interface pointer.
    if (p.type.kind == IdlType::Kind::Void)
        return "IUnknown*";
    // The element is the id itself and not the reference to it.
    if (p.type.kind == IdlType::Kind::RefIid)
        return "IID";
    // Pointers of the definition are dropped because the table wants the element's size: "LONG* n"
    // gives LONG. An interface keeps one pointer, since the element of "IFoo** out" is an IFoo*.
    std::string t = CppBase(p.type);
    if (p.type.kind == IdlType::Kind::Interface)
        t += "*";
    return t;
}

// Builds the names that tie the generated tables together: library Demo, interface IFoo and member
// get_Count give kDemo_IFoo_get_Count. A table's definition and its uses must pass the same parts,
// or the generated header does not compile.
std::string Ident(const std::string& lib, const std::string& a, const std::string& b = {}) {
    return "k" + lib + "_" + a + (b.empty() ? "" : "_" + b);
}

// The C++ name of a member: property accessors take their prefix.
std::string CppName(const IdlMethod& m) {
    // A getter and a setter may share one name in the definition. The prefixes keep them apart in
    // C++, as get_Count and put_Count; a member without an accessor matches no case and keeps its
    // plain name.
    switch (m.accessor) {
    case mfPropGet: return "get_" + m.name;
    case mfPropPut: return "put_" + m.name;
    case mfPropPutRef: return "putref_" + m.name;
    }
    return m.name;
}

// The argument a late-bound call passes for a parameter, from the variant args[k] that holds it in the
// parameter's own type; empty when the type cannot travel in a variant.
std::string ThunkArg(const IdlParam& p, std::size_t k) {
    const std::string a = "args[" + std::to_string(k) + "]";
    // A reference travels as an address in the variant, so "[out] int* n" as first parameter
    // becomes static_cast<int*>(args[0].byref). A VARIANT* needs no cast because pvarVal already
    // has that type.
    if (p.shape == ParamShape::Ref)
        return p.type.elem == ElemType::Variant ? a + ".pvarVal" : "static_cast<" + CppBase(p.type) + "*>(" + a + ".byref)";
    // Buffers and callee-allocated arrays have no single variant field to come from, so they yield
    // the empty answer.
    if (p.shape != ParamShape::Value)
        return {};
    switch (p.type.elem) {
    case ElemType::Char: return a + ".cVal";
    case ElemType::UChar: return a + ".bVal";
    case ElemType::Short: return a + ".iVal";
    case ElemType::UShort: return a + ".uiVal";
    case ElemType::Int: return a + ".lVal";
    case ElemType::UInt: return a + ".ulVal";
    case ElemType::Double: return a + ".dblVal";
    case ElemType::Bool: return a + ".boolVal";
    case ElemType::Bstr: return a + ".bstrVal";
    case ElemType::Variant: return a;
    case ElemType::SafeArray: return a + ".parray";
    // lVal is an integer, and C++ does not convert an integer to an enumeration implicitly, hence
    // the cast.
    case ElemType::Enum: return "static_cast<" + p.type.name + ">(" + a + ".lVal)";
    // One parameter that ends here, such as a GUID or a record passed by value, costs the whole
    // method its late-bound thunk.
    default: return {};
    }
}

// The interfaces whose calls cross through generated proxies and stubs: those on IUnknown (dual ones
// go through IDispatch).
bool OnIUnknown(const IdlLibrary& lib, const IdlInterface& i) {
    const IdlInterface* at = &i;
    // Climbs from base to base. The count bounds the walk, so bases that formed a loop would end
    // it with false instead of hanging.
    for (int guard = 0; at && guard < 64; ++guard) {
        if (at->base == "IUnknown")
            return true;
        // The list also holds imported interfaces, so a chain may pass through another definition.
        // IDispatch is normally not in the list, which ends the climb with false.
        const auto base = std::find_if(lib.interfaces.begin(), lib.interfaces.end(),
                                       [&](const IdlInterface& o) { return o.name == at->base; });
        at = base == lib.interfaces.end() ? nullptr : &*base;
    }
    return false;
}

// Every method of the interface in slot order, its bases' first.
std::vector<const IdlMethod*> AllMethods(const IdlLibrary& lib, const IdlInterface& i) {
    // The pointers lead into the library's own vectors, so the result is good only while the
    // library lives and its interfaces and methods are not changed.
    std::vector<const IdlMethod*> out;
    if (i.base != "IUnknown" && i.base != "IDispatch") {
        // The recursion ends because the parser's Check accepts a base only if it was defined
        // earlier. A base that is not found adds nothing.
        const auto base = std::find_if(lib.interfaces.begin(), lib.interfaces.end(),
                                       [&](const IdlInterface& o) { return o.name == i.base; });
        if (base != lib.interfaces.end())
            out = AllMethods(lib, *base);
    }
    // Own methods follow the inherited ones, which matches the order of the virtual table.
    for (const IdlMethod& m : i.methods)
        out.push_back(&m);
    return out;
}

// The k-th argument of a stub's call, from the address args[k] of the parameter's value.
std::string StubArg(const IdlParam& p, std::size_t k) {
    const std::string a = "args[" + std::to_string(k) + "]";
    // C++ has no pointer to a reference, so the general form below cannot be used for a REFIID.
    // The address of the reference is the address of the IID, which is read back as such.
    if (p.type.kind == IdlType::Kind::RefIid)
        return "*static_cast<const IID*>(" + a + ")";
    // The counterpart of the proxy's kvArgs, where each entry is the address of a parameter
    // variable. "[in] int n" in first place becomes *static_cast<int*>(args[0]), so both sides
    // must take the parameter's type from CppParam.
    return "*static_cast<" + CppParam(p) + "*>(" + a + ")";
}

// Yields source text and not a value. It is used to initialise constexpr variables, so the
// generated code needs a MakeGuid that works at compile time.
std::string GuidInit(const GUID& g) {
    return "platform::MakeGuid(\"" + GuidText(g) + "\")";
}

std::string GuardComment(const IdlLibrary& lib) {
    return "// Generated by korvel_mkidl from " + lib.file + ": edit the definition, not this file.\n";
}

} // namespace

// Gives the 36 characters 8-4-4-4-12 in capitals and without braces; the buffer of 40 has room for
// them and the terminator. The parser compares ids in this form, so the same GUID typed in small
// letters still counts as equal.
std::string GuidText(const GUID& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

// Expects a library that has passed the parser's checks, because shapes, sizes and offsets are
// taken as they stand. The sections go from what is needed to what needs it: includes, constants,
// enumerations, records, interfaces, then class and library ids.
std::string EmitHeader(const IdlLibrary& lib) {
    std::ostringstream o;
    o << GuardComment(lib) << "#pragma once\n\n";
    // What the declarations need.
    std::set<std::string> used;
    // Collects the type names this definition uses itself, to decide on the includes below.
    // Imported items are left out, as their own headers are included.
    for (const IdlInterface& i : lib.interfaces)
        if (!i.imported)
            for (const IdlMethod& m : i.methods)
                for (const IdlParam& p : m.params)
                    used.insert(p.type.name);
    for (const IdlRecord& r : lib.records)
        if (!r.imported)
            for (const IdlField& f : r.fields)
                used.insert(f.type.name);
    // The list holds indirect imports as well, since the parser records every file it reads
    // through an import.
    for (const std::string& imp : lib.imports)
        o << "#include \"" << HeaderNameOf(imp) << "\"\n";
    if (used.count("BSTR"))
        o << "#include \"platform/com/BStr.h\"\n";
    o << "#include \"platform/com/Unknown.h\"\n";
    // A direct base is enough to look at: a longer chain reaches IDispatch through an interface
    // that is either here, and found by this test, or in an imported definition.
    const bool anyDispatch = std::any_of(lib.interfaces.begin(), lib.interfaces.end(), [](const IdlInterface& i) {
        return !i.imported && i.base == "IDispatch";
    });
    if (used.count("VARIANT_BOOL") || used.count("VARIANT") || used.count("SAFEARRAY(VARIANT)") || anyDispatch)
        o << "#include \"platform/com/Variant.h\"\n";
    o << "#include \"platform/win/WinTypes.h\"\n\n#include <cstddef>\n#include <cstdint>\n\n";

    // No test for imported constants is needed, because the parser does not store them.
    for (const IdlConstant& k : lib.constants) {
        if (k.isGuid)
            o << "inline constexpr GUID " << k.name << " = " << GuidInit(k.guid) << ";\n";
        else
            o << "inline constexpr int " << k.name << " = " << k.value << ";\n";
    }
    if (!lib.constants.empty())
        o << "\n";

    for (const IdlEnum& e : lib.enums) {
        if (e.imported)
            continue;
        // The underlying type is written out so that the enumeration has 32 bits, the size the
        // parser's LayOut counts for such a field.
        o << "enum " << e.name << " : " << (e.isUnsigned ? "std::uint32_t" : "std::int32_t") << " {\n";
        for (const auto& [name, value] : e.members) {
            o << "    " << name << " = ";
            // The text -2147483648 is a minus applied to 2147483648, which does not fit an int.
            // The macro names the same value as a proper int.
            if (!e.isUnsigned && value == INT32_MIN)
                o << "INT32_MIN";
            else
                o << value;
            o << ",\n";
        }
        o << "};\n\n";
    }

    for (const IdlRecord& r : lib.records) {
        if (r.imported)
            continue;
        // A record the platform declares must not be defined a second time, but its layout is
        // still asserted below unless it is native.
        if (!r.platformDeclared) {
            // Matches the 4-byte packing LayOut computes with. Without it, a double after an int
            // could move from offset 4 to 8 and the assertions below would fail.
            if (!r.platformLayout)
                o << "#pragma pack(push, 4)\n";
            o << "struct " << r.name << " {\n";
            for (const IdlField& f : r.fields) {
                o << "    " << CppField(f) << " " << f.name;
                if (f.arrayLength)
                    o << "[" << f.arrayLength << "]";
                o << ";\n";
            }
            o << "};\n";
            if (!r.platformLayout)
                o << "#pragma pack(pop)\n";
            // The alias follows the definition and is left out for platform-declared records,
            // along with the struct itself.
            if (!r.alias.empty())
                o << "using " << r.alias << " = " << r.name << ";\n";
        }
        // Lets the C++ compiler confirm the parser's arithmetic: a record of a short and an int
        // must have size 8 with the int at offset 4. Native records are exempt because the parser
        // counts their pointers as 4 bytes, which holds on 32-bit targets only.
        if (!r.platformLayout) {
            o << "static_assert(sizeof(" << r.name << ") == " << r.size << ");\n";
            for (const IdlField& f : r.fields)
                o << "static_assert(offsetof(" << r.name << ", " << f.name << ") == " << f.offset << ");\n";
        }
        o << "\n";
    }

    bool anyInterface = false;
    // All own interfaces are declared ahead, so a method may take a pointer to an interface that
    // is defined further down.
    for (const IdlInterface& i : lib.interfaces)
        if (!i.imported) {
            o << "struct " << i.name << ";\n";
            anyInterface = true;
        }
    if (anyInterface)
        o << "\n";
    for (const IdlInterface& i : lib.interfaces) {
        if (i.imported)
            continue;
        if (!i.help.empty())
            o << "// " << i.help << "\n";
        o << "struct " << i.name << " : " << i.base << " {\n";
        // The order of these pure virtual functions fixes their slots. Sorting or skipping a
        // method here would shift the ones after it away from the slot numbers in the image.
        for (const IdlMethod& m : i.methods) {
            if (!m.help.empty())
                o << "    // " << m.help << "\n";
            // A reserved method is still declared, because its place in the virtual table has to
            // be taken.
            if (m.reserved)
                o << "    // Reserved slot.\n";
            o << "    STDMETHOD(" << CppName(m) << ")(";
            for (std::size_t k = 0; k < m.params.size(); ++k) {
                if (k)
                    o << ", ";
                o << CppParam(m.params[k]) << " " << m.params[k].name;
            }
            o << ") = 0;\n";
        }
        o << "};\nKORVEL_INTERFACE_ID(" << i.name << ", " << i.base << ", \"" << GuidText(i.iid) << "\")\n\n";
    }

    for (const IdlCoclass& c : lib.coclasses)
        o << "inline constexpr CLSID CLSID_" << c.name << " = " << GuidInit(c.clsid) << ";\n";
    if (!lib.coclasses.empty())
        o << "\n";
    o << "inline constexpr GUID LIBID_" << lib.name << " = " << GuidInit(lib.libid) << ";\n";
    return o.str();
}

// Writes each table before the one that points at it: parameters before methods, methods before
// interfaces, and the library's record last. C++ has no empty arrays, so an empty list gets one
// filler row while the count beside it stays 0.
std::string EmitImage(const IdlLibrary& lib) {
    std::ostringstream o;
    const std::string& L = lib.name;
    o << GuardComment(lib) << "#pragma once\n\n#include \"" << HeaderNameOf(lib.file)
      << "\"\n#include \"platform/com/TypeLibImage.h\"\n\n#include <cstddef>\n\n";
    o << "namespace korvel_typelib_" << L << " {\nusing namespace platform::typelib;\n\n";

    // Interfaces: per method its parameters, then the methods, then the interfaces.
    for (const IdlInterface& i : lib.interfaces) {
        if (i.imported)
            continue;
        for (const IdlMethod& m : i.methods) {
            // No table is written for a method without parameters; its MethodInfo row then carries
            // nullptr in that place, decided by the same test.
            if (m.params.empty())
                continue;
            o << "inline constexpr ParamInfo " << Ident(L, i.name, CppName(m)) << "[] = {\n";
            for (const IdlParam& p : m.params) {
                // The type's name is kept where the element kind alone does not identify the type.
                const bool named = p.type.kind == IdlType::Kind::Enum || p.type.kind == IdlType::Kind::Record ||
                                   (p.type.kind == IdlType::Kind::Interface);
                // The columns are positional and must follow the member order of ParamInfo. The
                // sizeof goes out as text, so it is worked out for the target that compiles the
                // header and not for the generator's.
                o << "    {" << platform::QuotedWithEscapes(p.name) << ", ElemType::" << ElemName(p.type.elem) << ", ParamShape::"
                  << ShapeName(p.shape) << ", " << int(p.dir) << ", " << p.sizeParam << ", " << p.iidParam
                  << ", sizeof(" << ElemCppType(p) << "), " << p.arrayLength << ", "
                  << (named ? platform::QuotedWithEscapes(p.type.name) : "nullptr") << ", " << p.defaultValue << "},\n";
            }
            o << "};\n";
        }
        // Late-bound calls of a dual interface's members.
        std::set<std::string> thunks;
        // The set remembers which members received a thunk, so that the method table below names
        // just functions that exist.
        if (i.flags & ifDual)
            for (const IdlMethod& m : i.methods) {
                std::string args;
                // The loop stops at the first parameter ThunkArg cannot express, and the method is
                // then passed over whole, as a reserved one is.
                bool ok = !m.reserved;
                for (std::size_t k = 0; k < m.params.size() && ok; ++k) {
                    const std::string a = ThunkArg(m.params[k], k);
                    ok = !a.empty();
                    args += (k ? ", " : "") + a;
                }
                if (!ok)
                    continue;
                thunks.insert(CppName(m));
                // The parameter's name is left out when nothing uses it, which avoids a warning
                // for an unused parameter in the generated header.
                o << "inline HRESULT " << Ident(L, i.name, CppName(m)) << "_call(void* self, VARIANT* "
                  << (m.params.empty() ? "" : "args") << ") {\n    return static_cast<" << i.name << "*>(self)->"
                  << CppName(m) << "(" << args << ");\n}\n";
            }
        // Stubs: the calls that arrive from another process.
        const bool crossing = OnIUnknown(lib, i);
        // The interfaces that get stubs are the same ones that get a proxy, as both ends of a call
        // have to be present.
        if (crossing)
            for (const IdlMethod& m : i.methods) {
                if (m.reserved)
                    continue;
                // The function unpacks the array of addresses and makes an ordinary virtual call
                // on the object. Reserved slots get none.
                o << "inline HRESULT " << Ident(L, i.name, CppName(m)) << "_stub(void* self, void* const* "
                  << (m.params.empty() ? "" : "args") << ") {\n    return static_cast<" << i.name << "*>(self)->"
                  << CppName(m) << "(";
                for (std::size_t k = 0; k < m.params.size(); ++k)
                    o << (k ? ", " : "") << StubArg(m.params[k], k);
                o << ");\n}\n";
            }
        // The proxy: every slot of the interface forwarded to the site.
        if (crossing) {
            const std::string proxy = Ident(L, i.name) + "_Proxy";
            // Reference counting and QueryInterface go to the site, so the proxy keeps no count of
            // its own and does not delete itself. Pointer() casts to the interface because the
            // class has two bases, whose addresses can differ.
            o << "class " << proxy << " final : public " << i.name << ", public InterfaceProxy {\npublic:\n"
              << "    explicit " << proxy << "(ProxySite* site) : site_(site) {}\n"
              << "    IUnknown* Pointer() override { return static_cast<" << i.name << "*>(this); }\n"
              << "    HRESULT QueryInterface(REFIID riid, void** ppv) override { return site_->SiteQueryInterface(riid, ppv); }\n"
              << "    ULONG AddRef() override { return site_->SiteAddRef(); }\n"
              << "    ULONG Release() override { return site_->SiteRelease(); }\n";
            // Inherited methods are included, since the class is instantiated and must override
            // every pure virtual function of its bases.
            for (const IdlMethod* m : AllMethods(lib, i)) {
                o << "    HRESULT " << CppName(*m) << "(";
                for (std::size_t k = 0; k < m->params.size(); ++k)
                    o << (k ? ", " : "") << CppParam(m->params[k]) << " " << m->params[k].name;
                o << ") override {\n";
                // The slot must exist but has no stub to reach, so it answers by itself without
                // calling the site.
                if (m->reserved) {
                    o << "        return E_NOTIMPL;\n    }\n";
                    continue;
                }
                if (m->params.empty()) {
                    // The call is identified by the proxy's own interface and the slot, also for
                    // an inherited method. Slots count on through the bases, so the pair stays
                    // unambiguous.
                    o << "        return site_->SiteCall(IID_" << i.name << ", " << m->slot << ", nullptr);\n    }\n";
                    continue;
                }
                // Passes the address of each parameter, in the layout StubArg reads. The address
                // of a REFIID is a pointer to const, which is why const has to be cast away to fit
                // the void* array.
                o << "        void* const kvArgs[] = {";
                for (std::size_t k = 0; k < m->params.size(); ++k)
                    o << (k ? ", " : "") << "const_cast<void*>(static_cast<const void*>(&" << m->params[k].name << "))";
                o << "};\n        return site_->SiteCall(IID_" << i.name << ", " << m->slot << ", kvArgs);\n    }\n";
            }
            // The factory gives the interface table a plain function to point at; it returns a new
            // proxy bound to the site.
            o << "\nprivate:\n    ProxySite* site_;\n};\n"
              << "inline InterfaceProxy* " << Ident(L, i.name) << "_proxy(ProxySite* site) { return new " << proxy
              << "(site); }\n";
        }
        o << "inline constexpr MethodInfo " << Ident(L, i.name) << "[] = {\n";
        for (const IdlMethod& m : i.methods) {
            // Builds an expression and not a value: a getter gives "0 | mfPropGet", which the
            // generated header evaluates.
            std::string flags = m.reserved ? "mfReserved" : "0";
            if (m.accessor)
                flags += std::string(" | ") + (m.accessor == mfPropGet ? "mfPropGet" : m.accessor == mfPropPut ? "mfPropPut" : "mfPropPutRef");
            // Positional like the parameter rows. The last two columns name the thunk and the
            // stub, or nullptr under the same conditions that left them out above.
            o << "    {" << platform::QuotedWithEscapes(m.name) << ", " << m.slot << ", " << m.dispId << ", " << flags << ", "
              << (m.params.empty() ? "nullptr" : Ident(L, i.name, CppName(m))) << ", " << m.params.size() << ", "
              << OrNull(m.help) << ", "
              << (thunks.count(CppName(m)) ? Ident(L, i.name, CppName(m)) + "_call" : "nullptr") << ", "
              << (crossing && !m.reserved ? Ident(L, i.name, CppName(m)) + "_stub" : "nullptr") << "},\n";
        }
        // Keeps the array from being empty; the interface's row still gives 0 as its number of
        // methods.
        if (i.methods.empty())
            o << "    {nullptr, 0, -1, 0, nullptr, 0, nullptr, nullptr, nullptr},\n";
        o << "};\n\n";
    }
    o << "inline constexpr InterfaceInfo " << Ident(L, "interfaces") << "[] = {\n";
    int interfaceCount = 0;
    for (const IdlInterface& i : lib.interfaces) {
        if (i.imported)
            continue;
        // Counts the rows really written. The size of lib.interfaces would be too large as soon as
        // something is imported.
        ++interfaceCount;
        o << "    {" << platform::QuotedWithEscapes(i.name) << ", IID_" << i.name << ", " << platform::QuotedWithEscapes(i.base) << ", " << i.versionMajor
          << ", " << i.versionMinor << ", " << i.flags << ", " << OrNull(i.help) << ", " << Ident(L, i.name)
          << ", " << i.methods.size() << ", " << (OnIUnknown(lib, i) ? Ident(L, i.name) + "_proxy" : "nullptr")
          << "},\n";
    }
    if (!interfaceCount)
        o << "    {nullptr, {}, nullptr, 0, 0, 0, nullptr, nullptr, 0, nullptr},\n";
    o << "};\n\n";

    int enumCount = 0;
    for (const IdlEnum& e : lib.enums) {
        if (e.imported)
            continue;
        ++enumCount;
        o << "inline constexpr EnumMember " << Ident(L, e.name) << "[] = {\n";
        for (const auto& [name, value] : e.members)
            o << "    {" << platform::QuotedWithEscapes(name) << ", " << value << "},\n";
        o << "};\n";
    }
    o << "inline constexpr EnumInfo " << Ident(L, "enums") << "[] = {\n";
    for (const IdlEnum& e : lib.enums)
        if (!e.imported)
            o << "    {" << platform::QuotedWithEscapes(e.name) << ", " << (e.isUnsigned ? "true" : "false") << ", " << Ident(L, e.name)
              << ", " << e.members.size() << "},\n";
    if (!enumCount)
        o << "    {nullptr, false, nullptr, 0},\n";
    o << "};\n\n";

    int recordCount = 0;
    for (const IdlRecord& r : lib.records) {
        if (r.imported)
            continue;
        ++recordCount;
        o << "inline constexpr FieldInfo " << Ident(L, r.name) << "[] = {\n";
        for (const IdlField& f : r.fields) {
            // An interface field's type name is not recorded, unlike that of an interface
            // parameter.
            const bool named = f.type.kind == IdlType::Kind::Enum || f.type.kind == IdlType::Kind::Record;
            // Offset and size are left for the C++ compiler to work out, so they are also right
            // for native records, whose pointers vary with the target. The sizeof covers the whole
            // array when the field has a length.
            o << "    {" << platform::QuotedWithEscapes(f.name) << ", ElemType::" << ElemName(f.type.elem) << ", "
              << (named ? platform::QuotedWithEscapes(f.type.name) : "nullptr") << ", offsetof(" << r.name << ", " << f.name
              << "), sizeof(" << r.name << "::" << f.name << "), " << f.arrayLength << "},\n";
        }
        o << "};\n";
    }
    o << "inline constexpr RecordInfo " << Ident(L, "records") << "[] = {\n";
    for (const IdlRecord& r : lib.records)
        if (!r.imported)
            o << "    {" << platform::QuotedWithEscapes(r.name) << ", sizeof(" << r.name << "), "
              << (r.platformLayout ? "true" : "false") << ", " << Ident(L, r.name) << ", " << r.fields.size()
              << "},\n";
    if (!recordCount)
        o << "    {nullptr, 0, false, nullptr, 0},\n";
    o << "};\n\n";

    for (const IdlCoclass& c : lib.coclasses) {
        // Coclasses need no test for imported ones here or in the table below, as the parser keeps
        // none.
        o << "inline constexpr CoclassMember " << Ident(L, c.name) << "[] = {\n";
        for (const auto& [name, flags] : c.members)
            o << "    {" << platform::QuotedWithEscapes(name) << ", " << flags << "},\n";
        o << "};\n";
    }
    o << "inline constexpr CoclassInfo " << Ident(L, "coclasses") << "[] = {\n";
    for (const IdlCoclass& c : lib.coclasses)
        o << "    {" << platform::QuotedWithEscapes(c.name) << ", CLSID_" << c.name << ", " << OrNull(c.help) << ", "
          << Ident(L, c.name) << ", " << c.members.size() << "},\n";
    if (lib.coclasses.empty())
        o << "    {nullptr, {}, nullptr, nullptr, 0},\n";
    o << "};\n\n";

    o << "inline constexpr ConstantInfo " << Ident(L, "constants") << "[] = {\n";
    // Each row has both a number and a GUID. A GUID constant refers to the variable from the
    // declarations header, and an int constant fills that column with an empty GUID.
    for (const IdlConstant& k : lib.constants)
        o << "    {" << platform::QuotedWithEscapes(k.name) << ", " << (k.isGuid ? "true" : "false") << ", " << k.value << ", "
          << (k.isGuid ? k.name : std::string("GUID{}")) << "},\n";
    if (lib.constants.empty())
        o << "    {nullptr, false, 0, {}},\n";
    o << "};\n\n";

    o << "} // namespace korvel_typelib_" << L << "\n\n";
    o << "// The library " << L << " as type information and marshalling read it.\n";
    o << "inline constexpr platform::typelib::LibraryInfo " << L << "TypeLibImage = {\n    " << platform::QuotedWithEscapes(L)
      << ", LIBID_" << L << ", " << lib.versionMajor << ", " << lib.versionMinor << ", " << lib.lcid << ", "
      << OrNull(lib.help) << ",\n";
    // Writes a table and its row count as one pair. The calls below must keep the member order of
    // LibraryInfo, which is filled by position.
    const auto part = [&](const char* table, int count) {
        o << "    korvel_typelib_" << L << "::" << Ident(L, table) << ", " << count;
    };
    part("interfaces", interfaceCount);
    o << ",\n";
    part("enums", enumCount);
    o << ",\n";
    part("records", recordCount);
    o << ",\n";
    part("coclasses", static_cast<int>(lib.coclasses.size()));
    o << ",\n";
    part("constants", static_cast<int>(lib.constants.size()));
    o << "};\n";
    return o.str();
}

} // namespace platform::typelib
