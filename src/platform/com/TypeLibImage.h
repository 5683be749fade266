// The type-library image: what a definition (*.kidl) says of its library, as constant tables that
// korvel_mkidl generates into "<definition>Image.h". Type information reads the interfaces, enumerations,
// records and coclasses from it; marshalling reads, per slot, each parameter's kind, direction and size.
#pragma once

#include "Guid.h"
#include "platform/win/WinTypes.h"

#include <cstdint>

struct VARIANT;
struct IUnknown;

namespace platform::typelib {

// The type of one value (of a parameter after its pointers, of a field, of an array element).
enum class ElemType : std::uint8_t {
    Char,      // char: 8 bits
    UChar,     // unsigned char
    Short,     // 16 bits
    UShort,
    Int,       // int, long: 32 bits
    UInt,      // unsigned int, unsigned long
    Double,
    Bool,      // VARIANT_BOOL: 16 bits
    HResult,
    String,    // LPSTR: zero-terminated 8-bit text
    WString,   // LPWSTR: zero-terminated 16-bit text
    Bstr,
    Variant,
    Guid,
    Enum,      // a 32-bit enumeration (typeName)
    Record,    // a record (typeName)
    Interface, // an interface pointer (typeName; iidParam when the id travels in another parameter)
    SafeArray, // SAFEARRAY(VARIANT): a one-dimensional array of variants
};

// How a parameter is passed.
enum class ParamShape : std::uint8_t {
    Value,    // the value itself
    Ref,      // a pointer to one value
    Buffer,   // a pointer to the caller's array of sizeParam elements (or arrayLength when fixed)
    OutArray, // a pointer the callee sets to an array it allocated; sizeParam gives its count
};

// Direction flags; a parameter without any is passed in.
enum : std::uint8_t {
    dirIn = 0x1,
    dirOut = 0x2,
    dirRetval = 0x4,
    dirOptional = 0x8,   // may be left out by a late-bound caller
    dirHasDefault = 0x10, // left out, it takes defaultValue
};

struct ParamInfo {
    const char* name;
    ElemType elem;
    ParamShape shape;
    std::uint8_t dir;         // 0 when the library gives no direction
    std::int16_t sizeParam;   // index of the parameter that counts a buffer or out array, -1 none
    std::int16_t iidParam;    // index of the REFIID parameter naming an interface, -1 none
    std::uint32_t elemSize;   // bytes of one element on this platform
    std::uint32_t arrayLength; // fixed element count of a buffer, 0 none
    const char* typeName;     // enumeration, record or interface; nullptr otherwise
    std::int64_t defaultValue; // with dirHasDefault; a boolean's true is -1
};

enum : std::uint32_t {
    mfReserved = 0x1, // a reserved slot: nothing implements it
    mfPropGet = 0x2,  // property accessors of a dual interface (name without get_/put_)
    mfPropPut = 0x4,
    mfPropPutRef = 0x8,
};

struct MethodInfo {
    const char* name;
    std::int32_t slot;  // in the table of operations, IUnknown's three first
    std::int32_t dispId; // dual interfaces; -1 none
    std::uint32_t flags;
    const ParamInfo* params;
    std::int32_t paramCount;
    const char* help;
    // Dual interfaces: calls the member on the interface pointer self with the arguments in order, each
    // a variant of the parameter's own type (by reference: byref points at it); nullptr otherwise.
    HRESULT (*call)(void* self, VARIANT* args);
    // Custom interfaces: calls the member on the interface pointer self with args[k] the address of the
    // k-th parameter's value, of the parameter's C++ type (the stub of the calls that cross processes);
    // nullptr for reserved slots and dual interfaces.
    HRESULT (*stub)(void* self, void* const* args);
};

// What a generated proxy of a custom interface forwards to: the transport's stand-in of the object in
// the other process. args[k] is the address of the k-th parameter's value; slot as in MethodInfo.
class ProxySite {
public:
    virtual HRESULT SiteQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG SiteAddRef() = 0;
    virtual ULONG SiteRelease() = 0;
    virtual HRESULT SiteCall(const IID& iid, std::int32_t slot, void* const* args) = 0;

protected:
    ~ProxySite() = default;
};

// A generated proxy: the interface pointer it is, owned (and deleted) by its site's owner.
class InterfaceProxy {
public:
    virtual ~InterfaceProxy() = default;
    virtual IUnknown* Pointer() = 0;
};

enum : std::uint32_t {
    ifCustom = 0x1,
    ifDual = 0x2,
    ifOleAutomation = 0x4,
    ifDispatchable = 0x8,
};

struct InterfaceInfo {
    const char* name;
    IID iid;
    const char* base;
    std::uint16_t versionMajor;
    std::uint16_t versionMinor;
    std::uint32_t flags;
    const char* help; // nullptr: none
    const MethodInfo* methods;
    std::int32_t methodCount;
    // Custom interfaces: a proxy of the interface answering through site; nullptr for dual ones.
    InterfaceProxy* (*makeProxy)(ProxySite* site);
};

struct EnumMember {
    const char* name;
    std::int64_t value;
};

struct EnumInfo {
    const char* name;
    bool isUnsigned;
    const EnumMember* members;
    std::int32_t memberCount;
};

struct FieldInfo {
    const char* name;
    ElemType elem;
    const char* typeName;
    std::uint32_t offset;
    std::uint32_t size;        // bytes of the whole field
    std::uint32_t arrayLength; // 0: not an array
};

struct RecordInfo {
    const char* name;
    std::uint32_t size;
    bool platformLayout; // true: the platform's sizes and offsets, not the library's 32-bit ones
    const FieldInfo* fields;
    std::int32_t fieldCount;
};

enum : std::uint32_t {
    cfDefault = 0x1,
    cfSource = 0x2,
};

struct CoclassMember {
    const char* interfaceName;
    std::uint32_t flags;
};

struct CoclassInfo {
    const char* name;
    CLSID clsid;
    const char* help;
    const CoclassMember* members;
    std::int32_t memberCount;
};

struct ConstantInfo {
    const char* name;
    bool isGuid;
    std::int64_t value;
    GUID guid;
};

struct LibraryInfo {
    const char* name;
    GUID libid;
    std::uint16_t versionMajor;
    std::uint16_t versionMinor;
    std::uint32_t lcid;
    const char* help;
    const InterfaceInfo* interfaces;
    std::int32_t interfaceCount;
    const EnumInfo* enums;
    std::int32_t enumCount;
    const RecordInfo* records;
    std::int32_t recordCount;
    const CoclassInfo* coclasses;
    std::int32_t coclassCount;
    const ConstantInfo* constants;
    std::int32_t constantCount;
};

} // namespace platform::typelib
