// Messages of the local transport as a server and a client receive them: the creation, the queries and
// references of exports, calls of IDispatch's slots and the replies, with every VARIANT and SAFEARRAY
// inside, and the parameters of every custom interface's slots of the program's libraries (the
// environment's, the communication servers' and the stand-in's own), interface pointers included, as a
// server decodes them from a call and a client from its reply. What decodes encodes back to the same
// bytes; the server's use of the arguments and the client's storing of the values it got back run on
// what decoded.
// Input: one message body; the first four bytes are also read as a frame header. A call's reply
// answers the call its id names: the client's calls are the slots of the tables in order, the id
// counting through them (and, past the last, again with larger counts).
#include "FuzzSupport.h"

#include "CommunicateCall.h"
#include "ProductSlots.h"

#include "platform/com/DispatchWire.h"

#include <span>
#include <string_view>
#include <vector>

using namespace platform::wire;

namespace {

// The client stores each value where a by-reference argument of its type points.
void StoreAsClient(std::vector<platform::Variant>& values) {
    for (platform::Variant& v : values) {
        platform::Variant target;
        VARIANT ref;
        VariantInit(&ref);
        ref.vt = VT_BYREF | VT_VARIANT;
        ref.pvarVal = &target;
        KORVEL_FUZZ_CHECK(OutputFits(ref.vt, v));
        platform::Variant copy = v;
        StoreOutput(ref, copy);
        KORVEL_FUZZ_CHECK(copy.vt == VT_EMPTY && target.vt == v.vt);

        // The same value into storage of its own type, as a typed by-reference argument has.
        platform::Variant typed;
        typed.vt = v.vt;
        VariantInit(&ref);
        ref.vt = static_cast<VARTYPE>(VT_BYREF | v.vt);
        ref.byref = &typed.llVal;
        if (v.vt != VT_EMPTY && v.vt != VT_NULL) {
            KORVEL_FUZZ_CHECK(OutputFits(ref.vt, v));
            StoreOutput(ref, v);
        }
    }
}

const korvel_fuzz::SlotTables& Tables() { return korvel_fuzz::ProductTables(); }
const std::vector<korvel_fuzz::SlotTables::Slot>& Slots() { return korvel_fuzz::ProductSlots(); }

// A call's parameters as the server takes them: what decodes gives outputs that encode (nothing was
// called, so every out value is empty), and the parameters as the frame holds them encode as a caller
// encodes them, to bytes that decode again and encode the same once more.
void DecodeAsServer(const Request& request) {
    const platform::typelib::InterfaceInfo* itf = platform::marshal::FindInterface(request.iid);
    const platform::typelib::MethodInfo* method =
        itf ? platform::marshal::FindSlot(*itf, static_cast<std::int32_t>(request.slot)) : nullptr;
    // A server calls only what crosses whole; the rest is answered without decoding.
    if (!method || !platform::marshal::Crosses(*method) || !method->stub)
        return;
    korvel_fuzz::StandInPointers pointers;
    platform::marshal::CallFrame frame(*method, &pointers);
    if (!frame.Decode(request.payload))
        return;
    std::vector<std::uint8_t> again, twice;
    KORVEL_FUZZ_CHECK(platform::marshal::EncodeIn(*method, frame.Args(), again, &pointers) == S_OK);
    {
        platform::marshal::CallFrame second(*method, &pointers);
        KORVEL_FUZZ_CHECK(second.Decode(again));
        KORVEL_FUZZ_CHECK(platform::marshal::EncodeIn(*method, second.Args(), twice, &pointers) == S_OK);
        KORVEL_FUZZ_CHECK(twice == again);
    }
    std::vector<std::uint8_t> out;
    KORVEL_FUZZ_CHECK(SUCCEEDED(frame.EncodeOut(out)));
}

// The outputs of a reply as the client that made the call stores them into its own storage, never
// beyond the buffers it gave; what a broken reply stored is let go, and the outputs are left empty.
void DecodeAsClient(const Reply& reply) {
    const auto& slots = Slots();
    KORVEL_FUZZ_CHECK(!slots.empty());
    if (slots.empty())
        return;
    const platform::typelib::MethodInfo& method = *slots[reply.callId % slots.size()].method;
    korvel_fuzz::SampleCall call(Tables(), method, static_cast<std::int64_t>(reply.callId / slots.size() % 8) + 2);
    korvel_fuzz::StandInPointers pointers;
    // The payload's first byte says whether the outputs are there.
    if (reply.payload.size() > 1 && reply.payload[0] == 1 &&
        !platform::marshal::DecodeOut(method, call.Args(), std::span<const std::uint8_t>(reply.payload).subspan(1),
                                      &pointers))
        platform::marshal::ClearOut(method, call.Args());

    // The communication servers' own call, whose counts and buffers the caller gives.
    const platform::typelib::MethodInfo* communicate = korvel_fuzz::CommunicateCall::Method();
    KORVEL_FUZZ_CHECK(communicate != nullptr);
    korvel_fuzz::CommunicateCall own;
    if (communicate && reply.payload.size() > 1 && reply.payload[0] == 1)
        platform::marshal::DecodeOut(*communicate, own.args, std::span<const std::uint8_t>(reply.payload).subspan(1));
}

} // namespace

KORVEL_FUZZ_TARGET
{
    const std::vector<std::uint8_t> bytes(data, data + size);
    const std::span<const std::uint8_t> all(bytes);

    if (size >= 4) {
        std::uint32_t length = 0;
        const bool ok = ReadFrameHeader(data, length);
        KORVEL_FUZZ_CHECK(!ok || (length > 0 && length <= kMaxMessage));
    }

    static const bool tables = korvel_fuzz::CommunicateCall::Method() != nullptr && !Slots().empty();
    KORVEL_FUZZ_CHECK(tables);

    Request request;
    if (DecodeRequest(all, request)) {
        if (request.kind == Kind::Call && request.iid != IID_IDispatch)
            DecodeAsServer(request);
        std::vector<std::uint8_t> again;
        KORVEL_FUZZ_CHECK(EncodeRequest(request, again) == S_OK);
        KORVEL_FUZZ_CHECK(again == bytes);
        KORVEL_FUZZ_CHECK(request.named.size() <= request.args.size());
        KORVEL_FUZZ_CHECK(request.kind != Kind::Create || request.version == kVersion);
        KORVEL_FUZZ_CHECK((request.kind != Kind::AddRef && request.kind != Kind::Release) || request.count > 0);
        KORVEL_FUZZ_CHECK(request.kind != Kind::Call || request.slot >= 3);
        KORVEL_FUZZ_CHECK(request.kind != Kind::Call || request.iid != IID_IDispatch ||
                          request.slot == kSlotGetIDsOfNames || request.slot == kSlotInvoke);

        // The server hands the arguments to the object and sends the by-reference ones back.
        std::vector<VARIANT> views = ArgumentViews(request.args);
        Reply reply;
        reply.kind = Kind::InvokeReply;
        reply.hasOutputs = true;
        for (std::size_t i = 0; i < request.args.size(); ++i) {
            KORVEL_FUZZ_CHECK(IsCarried(views[i].vt));
            if (request.args[i].byref) {
                reply.outputs.emplace_back();
                MoveVariant(request.args[i].value, reply.outputs.back());
            }
        }
        std::vector<std::uint8_t> replyBody;
        KORVEL_FUZZ_CHECK(EncodeReply(reply, replyBody) == S_OK);
        Reply back;
        KORVEL_FUZZ_CHECK(DecodeReply(replyBody, back) && back.outputs.size() == reply.outputs.size());
    }

    Reply reply;
    if (DecodeReply(all, reply)) {
        std::vector<std::uint8_t> again;
        KORVEL_FUZZ_CHECK(EncodeReply(reply, again) == S_OK);
        KORVEL_FUZZ_CHECK(again == bytes);
        KORVEL_FUZZ_CHECK(!reply.result || reply.hasOutputs);
        KORVEL_FUZZ_CHECK(reply.kind != Kind::QueryReply || (SUCCEEDED(reply.hr) == (reply.object != 0)));
        StoreAsClient(reply.outputs);
        if (reply.kind == Kind::CallReply)
            DecodeAsClient(reply);
    }
    return 0;
}
