// The messages of the local transport: calls on the objects one connection carries between processes. A message is a 32-bit
// little-endian length and a body; every field is written one by one, little-endian, never as a copy of
// a struct. Decoding checks every length and accepts only the one encoding the encoder writes, so a
// decoded message encodes back to the same bytes.
#pragma once

#include "Variant.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::wire {

// Bodies above this are refused (and the connection closed).
constexpr std::uint32_t kMaxMessage = 16u << 20;
constexpr std::uint16_t kVersion = 2;
// Arrays of variants inside variants nest no deeper.
constexpr int kMaxDepth = 8;
// The object a connection's creation makes is the first entry of its export table.
constexpr std::uint32_t kFirstExport = 1;
// IDispatch's slots that travel (IUnknown's three cross as messages of their own; type information
// stays home).
constexpr std::uint32_t kSlotGetIDsOfNames = 5;
constexpr std::uint32_t kSlotInvoke = 6;

enum class Kind : std::uint8_t {
    Create = 1,         // client: make the object through the class object, for an interface
    Call = 2,           // a slot of an exported interface, with its parameters
    QueryInterface = 3, // another interface of an exported object
    AddRef = 4,         // more references to an export; no reply
    Release = 5,        // fewer references to an export; no reply
    CreateReply = 0x81,
    NamesReply = 0x82,  // of IDispatch::GetIDsOfNames
    InvokeReply = 0x83, // of IDispatch::Invoke
    CallReply = 0x84,   // of a slot of another interface
    QueryReply = 0x85,
};

// A null BSTR travels apart from an empty one.
using Text = std::optional<std::u16string>;

// One argument as it arrived: its value, and for a by-reference argument the type referred to
// (VT_VARIANT, or the value's own type); 0 for an argument by value.
struct Argument {
    Variant value;
    VARTYPE byref = 0;
};

struct Request {
    Kind kind = Kind::Release;
    // Call, QueryInterface: the sender's number of the call, which its reply carries, and the receiver's
    // call it is made during (0 none). The creation is the first message and waits for its reply alone.
    std::uint32_t callId = 0;
    std::uint32_t parent = 0;
    std::uint16_t version = kVersion; // Create
    // Create and QueryInterface: the interface asked for; Call: the interface called.
    IID iid{};
    std::uint32_t object = kFirstExport; // Call, QueryInterface, AddRef, Release: the export id
    std::uint32_t slot = 0;              // Call
    std::uint32_t count = 1;             // AddRef, Release: references, at least one
    // IDispatch's GetIDsOfNames and Invoke: the interface id argument and the locale
    IID dispIid{};
    LCID lcid = 0;
    std::vector<std::u16string> names;
    // Invoke
    DISPID member = 0;
    WORD flags = 0;
    std::vector<Argument> args; // in the order of DISPPARAMS (the last argument first)
    std::vector<DISPID> named;
    bool wantResult = false;
    bool wantExcepInfo = false;
    std::optional<UINT> argErr; // the caller's value going in
    // A call of another interface's slot: its parameters as that slot's table encodes them.
    std::vector<std::uint8_t> payload;
};

struct ExceptionData {
    WORD code = 0;
    Text source, description, helpFile;
    DWORD helpContext = 0;
    SCODE scode = 0;
};

struct ErrorData {
    GUID guid{};
    std::u16string source, description, helpFile;
    DWORD helpContext = 0;
};

struct Reply {
    Kind kind = Kind::CreateReply;
    HRESULT hr = S_OK;
    std::uint32_t callId = 0; // of the call answered (not for the creation)
    std::uint32_t object = 0; // QueryReply: the export id of the interface (0 on failure)
    std::vector<DISPID> ids;  // NamesReply
    // InvokeReply: the outputs (result and by-reference values) travel together or not at all.
    bool hasOutputs = false;
    std::optional<Variant> result;
    std::vector<Variant> outputs; // one per by-reference argument, in argument order
    std::optional<ExceptionData> exception;
    std::optional<UINT> argErr;
    std::optional<ErrorData> error; // InvokeReply, CallReply
    std::vector<std::uint8_t> payload; // CallReply: the outputs as the slot's table encodes them
};

// Whether a value of this type (VT_BYREF included) can travel.
bool IsCarried(VARTYPE vt);

// Request bodies. A value that cannot travel gives DISP_E_BADVARTYPE, a by-reference argument without
// storage E_INVALIDARG; out is then unspecified.
void EncodeCreate(std::vector<std::uint8_t>& out, const IID& iid = IID_IDispatch);
void EncodeQueryInterface(std::uint32_t object, const IID& iid, std::vector<std::uint8_t>& out);
void EncodeAddRef(std::vector<std::uint8_t>& out, std::uint32_t object = kFirstExport, std::uint32_t count = 1);
void EncodeRelease(std::vector<std::uint8_t>& out, std::uint32_t object = kFirstExport, std::uint32_t count = 1);
// IDispatch's two slots that travel, on the export object.
HRESULT EncodeNames(const IID& iid, LCID lcid, const LPOLESTR* names, UINT count,
                    std::vector<std::uint8_t>& out, std::uint32_t object = kFirstExport);
HRESULT EncodeInvoke(DISPID member, const IID& iid, LCID lcid, WORD flags, const DISPPARAMS& params,
                     bool wantResult, bool wantExcepInfo, const UINT* argErr, std::vector<std::uint8_t>& out,
                     std::uint32_t object = kFirstExport);
// The numbers of a call (callId, parent) written into an encoded Call or QueryInterface, whose
// encoders leave them 0; whether a body is such a request.
void SetCallIds(std::vector<std::uint8_t>& body, std::uint32_t callId, std::uint32_t parent);
bool HasReply(std::span<const std::uint8_t> body);
// The kind of a message body: replies have the high bit.
inline bool IsReply(std::span<const std::uint8_t> body) { return !body.empty() && (body[0] & 0x80); }

// A call of another interface's slot (IUnknown's and IDispatch's are the messages above).
void EncodeCall(std::uint32_t object, const IID& iid, std::uint32_t slot, std::span<const std::uint8_t> payload,
                std::vector<std::uint8_t>& out);
HRESULT EncodeRequest(Request& request, std::vector<std::uint8_t>& out);
bool DecodeRequest(std::span<const std::uint8_t> body, Request& out);

HRESULT EncodeReply(const Reply& reply, std::vector<std::uint8_t>& out);
bool DecodeReply(std::span<const std::uint8_t> body, Reply& out);

// The arguments of a decoded Invoke as the callee sees them: by-value arguments are shallow views of the
// decoded values (still owned by args), by-reference ones point into them. Valid while args lives.
std::vector<VARIANT> ArgumentViews(std::vector<Argument>& args);

// Whether a value that came back for a by-reference argument of type byrefVt (VT_BYREF set) fits it,
// and storing it there: what the argument referred to is freed and replaced; value is left empty.
bool OutputFits(VARTYPE byrefVt, const VARIANT& value);
void StoreOutput(VARIANT& byrefArg, VARIANT& value);
// Hands what from owns over to to (which must own nothing); from is left empty.
void MoveVariant(VARIANT& from, VARIANT& to);

// The frame header: the body's length, and whether a length read from a peer is acceptable.
void AppendFrameHeader(std::uint32_t length, std::vector<std::uint8_t>& out);
bool ReadFrameHeader(const std::uint8_t header[4], std::uint32_t& length);

} // namespace platform::wire
