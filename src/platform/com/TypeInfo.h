// Type information (ITypeLib, ITypeInfo) over a compiled-in type-library image, and the registration of
// a library under HKEY_CLASSES_ROOT. Nothing is read from files: a module announces the image it carries
// (RegisterModuleTypeLib) and LoadTypeLibEx on that module's path gives it.
#pragma once

#include "BStr.h"
#include "TypeLibImage.h"
#include "Unknown.h"
#include "Variant.h"

#include <string>
#include <vector>

using HREFTYPE = DWORD;
using SHORT = short;
using USHORT = unsigned short;

enum TYPEKIND : int {
    TKIND_ENUM = 0,
    TKIND_RECORD = 1,
    TKIND_MODULE = 2,
    TKIND_INTERFACE = 3,
    TKIND_DISPATCH = 4,
    TKIND_COCLASS = 5,
    TKIND_ALIAS = 6,
    TKIND_UNION = 7,
};

enum SYSKIND : int { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };

enum FUNCKIND : int { FUNC_VIRTUAL = 0, FUNC_PUREVIRTUAL = 1, FUNC_NONVIRTUAL = 2, FUNC_STATIC = 3, FUNC_DISPATCH = 4 };
enum INVOKEKIND : int { INVOKE_FUNC = 1, INVOKE_PROPERTYGET = 2, INVOKE_PROPERTYPUT = 4, INVOKE_PROPERTYPUTREF = 8 };
enum VARKIND : int { VAR_PERINSTANCE = 0, VAR_STATIC = 1, VAR_CONST = 2, VAR_DISPATCH = 3 };

constexpr WORD TYPEFLAG_FAPPOBJECT = 0x1;
constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
constexpr WORD TYPEFLAG_FDUAL = 0x40;
constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

constexpr WORD FUNCFLAG_FRESTRICTED = 0x1;

constexpr INT IMPLTYPEFLAG_FDEFAULT = 0x1;
constexpr INT IMPLTYPEFLAG_FSOURCE = 0x2;

constexpr USHORT PARAMFLAG_NONE = 0x0;
constexpr USHORT PARAMFLAG_FIN = 0x1;
constexpr USHORT PARAMFLAG_FOUT = 0x2;
constexpr USHORT PARAMFLAG_FRETVAL = 0x8;
constexpr USHORT PARAMFLAG_FOPT = 0x10;
constexpr USHORT PARAMFLAG_FHASDEFAULT = 0x20;

constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

struct ARRAYDESC;

struct TYPEDESC {
    union {
        TYPEDESC* lptdesc;   // VT_PTR: what is pointed to
        ARRAYDESC* lpadesc;  // VT_CARRAY
        HREFTYPE hreftype;   // VT_USERDEFINED
    };
    VARTYPE vt;
};

struct SAFEARRAYBOUND_TI {
    ULONG cElements;
    LONG lLbound;
};

struct ARRAYDESC {
    TYPEDESC tdescElem;
    USHORT cDims;
    SAFEARRAYBOUND_TI rgbounds[1];
};

struct PARAMDESCEX {
    ULONG cBytes;
    VARIANT varDefaultValue;
};

struct PARAMDESC {
    PARAMDESCEX* pparamdescex;
    USHORT wParamFlags;
};

struct ELEMDESC {
    TYPEDESC tdesc;
    PARAMDESC paramdesc;
};

struct TYPEATTR {
    GUID guid;
    LCID lcid;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
};

struct FUNCDESC {
    MEMBERID memid;
    FUNCKIND funckind;
    INVOKEKIND invkind;
    SHORT cParams;
    SHORT cParamsOpt;
    SHORT oVft; // byte offset of the slot in the table of operations
    ELEMDESC* lprgelemdescParam;
    ELEMDESC elemdescFunc;
    WORD wFuncFlags;
};

struct VARDESC {
    MEMBERID memid;
    union {
        ULONG oInst;        // VAR_PERINSTANCE: offset in the record
        VARIANT* lpvarValue; // VAR_CONST: the enumeration value
    };
    ELEMDESC elemdescVar;
    WORD wVarFlags;
    VARKIND varkind;
};

struct TLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};

struct ITypeLib;

struct ITypeInfo : IUnknown {
    STDMETHOD(GetTypeAttr)(TYPEATTR** ppTypeAttr) = 0;
    STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** ppFuncDesc) = 0;
    STDMETHOD(GetVarDesc)(UINT index, VARDESC** ppVarDesc) = 0;
    // The member's name then its parameters' names.
    STDMETHOD(GetNames)(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) = 0;
    STDMETHOD(GetRefTypeOfImplType)(UINT index, HREFTYPE* pRefType) = 0;
    STDMETHOD(GetImplTypeFlags)(UINT index, INT* pImplTypeFlags) = 0;
    // Names without regard to case; unknown ones give DISP_E_UNKNOWNNAME and DISPID_UNKNOWN.
    STDMETHOD(GetIDsOfNames)(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) = 0;
    // Calls a member of a dual interface on pvInstance (that interface's pointer) as IDispatch::Invoke
    // is called: arguments in reverse order, a property's new value named DISPID_PROPERTYPUT, by-value
    // arguments coerced to the parameter's type, left-out optional ones taking their default. A failing
    // member gives DISP_E_EXCEPTION with EXCEPINFO from the thread's error information (else only its
    // HRESULT as scode). A member's C++ exception passes through, the coerced arguments freed.
    STDMETHOD(Invoke)(void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                      EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
    // MEMBERID_NIL: the type's own name and help text.
    STDMETHOD(GetDocumentation)(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                BSTR* pBstrHelpFile) = 0;
    STDMETHOD(GetRefTypeInfo)(HREFTYPE hRefType, ITypeInfo** ppTInfo) = 0;
    STDMETHOD(GetContainingTypeLib)(ITypeLib** ppTLib, UINT* pIndex) = 0;
    STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* pTypeAttr) = 0;
    STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC* pFuncDesc) = 0;
    STDMETHOD_(void, ReleaseVarDesc)(VARDESC* pVarDesc) = 0;

protected:
    ~ITypeInfo() = default;
};
KORVEL_INTERFACE_ID(ITypeInfo, IUnknown, "6F0B6C52-3D4B-4C59-9C61-4B0B7F3E2A11")

struct ITypeLib : IUnknown {
    // Types in this order: interfaces, enumerations, records, coclasses (as the image lists them).
    STDMETHOD_(UINT, GetTypeInfoCount)() = 0;
    STDMETHOD(GetTypeInfo)(UINT index, ITypeInfo** ppTInfo) = 0;
    STDMETHOD(GetTypeInfoType)(UINT index, TYPEKIND* pTKind) = 0;
    STDMETHOD(GetTypeInfoOfGuid)(REFGUID guid, ITypeInfo** ppTInfo) = 0;
    STDMETHOD(GetLibAttr)(TLIBATTR** ppTLibAttr) = 0;
    // index -1: the library itself.
    STDMETHOD(GetDocumentation)(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                BSTR* pBstrHelpFile) = 0;
    STDMETHOD_(void, ReleaseTLibAttr)(TLIBATTR* pTLibAttr) = 0;

protected:
    ~ITypeLib() = default;
};
KORVEL_INTERFACE_ID(ITypeLib, IUnknown, "2E0F4C7A-6B8D-4E37-A5B2-0C3D9E8F7A21")

enum REGKIND : int { REGKIND_DEFAULT = 0, REGKIND_REGISTER = 1, REGKIND_NONE = 2 };

namespace platform {

// A module (the program or a library) carries this image; imports resolve the types it names from other
// libraries (a coclass listing IConnectionPointContainer). Same path again replaces the entry. The custom
// interfaces of the image and its imports can then cross processes (RegisterInterfaceTables).
void RegisterModuleTypeLib(const std::string& modulePath, const typelib::LibraryInfo& image,
                           std::vector<const typelib::LibraryInfo*> imports = {});

// The type information of an image without going through a module.
HRESULT CreateTypeLibFromImage(const typelib::LibraryInfo& image, std::vector<const typelib::LibraryInfo*> imports,
                               ITypeLib** ppTLib);

} // namespace platform

// The standard dispatch helpers an object's IDispatch forwards to.
HRESULT DispGetIDsOfNames(ITypeInfo* ptinfo, LPOLESTR* rgszNames, UINT cNames, DISPID* rgdispid);
HRESULT DispInvoke(void* _this, ITypeInfo* ptinfo, DISPID dispidMember, WORD wFlags, DISPPARAMS* pparams,
                   VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr);

// The library a module carries (TYPE_E_CANTLOADLIBRARY when it announced none); REGKIND_REGISTER also
// registers it with that path.
HRESULT LoadTypeLibEx(LPCOLESTR szFile, REGKIND regkind, ITypeLib** ppTLib);
HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** ppTLib);
// TypeLib\{id}\major.minor: help text; "FLAGS", "HELPDIR", "<lcid hex>\win32" naming the path; and
// Interface\{iid} for each automation interface (dual, oleautomation or dispatchable).
HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir);
HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind);
// The registered library: the same major version with a minor one at least wMinor; locale 0 takes the one
// registered, another locale must be registered. Else TYPE_E_LIBNOTREGISTERED.
HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** ppTLib);
