// Calls of custom interfaces between processes, marshalled from the type-library tables: per slot each
// parameter's kind, shape, direction and size say what travels, never a description taken from a
// message. The sending side encodes its arguments, the receiving side decodes them into storage of its
// own, calls the slot's stub and encodes the outputs back.
#pragma once

#include "TypeLibImage.h"
#include "Unknown.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform {

// Announces a library's tables to the transport, so that its custom interfaces cross processes (both
// sides announce them). RegisterModuleTypeLib announces its image and the images it imports.
void RegisterInterfaceTables(const typelib::LibraryInfo& image);

} // namespace platform

namespace platform::marshal {

// How interface pointers cross: the connection a call travels on exports the pointers it sends and makes
// proxies of those it receives.
class PointerCodec {
public:
    // The id that stands for the pointer on the wire (0 for none); E_OUTOFMEMORY beyond the caps.
    virtual HRESULT ExportPointer(IUnknown* pointer, const IID& iid, std::uint32_t& id) = 0;
    // The pointer of iid an id received stands for, with a reference for the caller (nullptr for 0);
    // false for an id the sender cannot have given.
    virtual bool ImportPointer(std::uint32_t id, const IID& iid, void** out) = 0;

protected:
    ~PointerCodec() = default;
};

// The tables of an announced custom interface (one with a proxy); nullptr when none.
const typelib::InterfaceInfo* FindInterface(const IID& iid);
// The method at the slot of the interface, its bases' slots included; nullptr past its table or for
// IUnknown's three.
const typelib::MethodInfo* FindSlot(const typelib::InterfaceInfo& itf, std::int32_t slot);
// Whether every parameter of the method can cross: interface pointers in and out one by one (not in
// buffers, arrays or records, nor in-out), of an interface of the tables, IUnknown or one named by an
// iid_is parameter.
bool Crosses(const typelib::MethodInfo& method);

// The caller's side. args[k] is the address of the k-th parameter's value. Encoding fails with
// E_POINTER for a buffer or out pointer that is missing, DISP_E_BADVARTYPE for a variant that cannot
// travel. Decoding stores the outputs where the caller's pointers point (texts and out arrays allocated
// with CoTaskMemAlloc, what an in-out text held freed); false for outputs the call could not have given.
HRESULT EncodeIn(const typelib::MethodInfo& method, void* const* args, std::vector<std::uint8_t>& out,
                 PointerCodec* pointers = nullptr);
bool DecodeOut(const typelib::MethodInfo& method, void* const* args, std::span<const std::uint8_t> in,
               PointerCodec* pointers = nullptr);
// Sets the out parameters to nothing (null texts and arrays, zero values) for a call that gave none.
void ClearOut(const typelib::MethodInfo& method, void* const* args);
// Lets go of what one value of the element type owns (a text, a BSTR, a variant, an array, a record's
// fields) and leaves it empty; interface pointers are the holder's to release.
void FreeElement(typelib::ElemType elem, const char* typeName, void* p);

// The callee's side: the parameters of one call in storage of their own, freed with the frame.
class CallFrame {
public:
    explicit CallFrame(const typelib::MethodInfo& method, PointerCodec* pointers = nullptr);
    ~CallFrame();
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;

    // False for bytes that are not this slot's parameters, or for a size or count above its cap: a
    // caller's number never makes this side allocate more than a message can hold. A negative size
    // allocates nothing and reaches the method.
    bool Decode(std::span<const std::uint8_t> in);
    void* const* Args() const { return args_.data(); }
    // The outputs after the call; E_OUTOFMEMORY when they would not fit a message.
    HRESULT EncodeOut(std::vector<std::uint8_t>& out) const;

private:
    struct Param;
    const typelib::MethodInfo& method_;
    PointerCodec* pointers_;
    std::vector<std::unique_ptr<Param>> params_;
    std::vector<void*> args_;
};

} // namespace platform::marshal
