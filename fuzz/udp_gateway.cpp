// The controller plug-in's UDP gateway without its socket: a received request datagram (pad rule,
// frame checks, queuing) and an answer of the controller made into the answer datagram.
// Input: the controller's station address, a flags byte (bit 0: the receive was cut; bits 1-3: the
// error the receive reported, if any), the datagram's
// length (16 bits, little-endian), the datagram, then the answer frames.
#include "FuzzSupport.h"

#include "plugins/korvelplc/KvEthernetCommunication.h"
#include "platform/commservers/LinkFrames.h"
#include "platform/win/KvByteOrder.h"

#include <algorithm>
#include <cerrno>
#include <span>
#include <vector>

namespace lf = platform::commservers::link;

KORVEL_FUZZ_TARGET {
    static const bool lockCreated = (CreateGatewayLock(), true);
    (void)lockCreated;

    korvel_fuzz::Input in(data, size);
    GatewayControllerAddress = in.Byte();
    const std::uint8_t flags = in.Byte();
    const bool truncated = (flags & 1) != 0;
    // What the receive reported besides the bytes: none, or one of the errors a socket gives.
    static constexpr int kErrors[8] = {0, EMSGSIZE, ENETDOWN, ENETRESET, ENOTCONN, ETIMEDOUT, ECONNREFUSED, EIO};
    const int error = kErrors[(flags >> 1) & 7];
    const std::uint16_t datagramLength = in.Word();
    const std::size_t split = std::min<std::size_t>(datagramLength, in.RestSize());
    const std::vector<std::uint8_t> datagram(in.Rest(), in.Rest() + split);
    const std::vector<std::uint8_t> answer(in.Rest() + split, in.Rest() + in.RestSize());

    KvEthernetCommunication gateway(0, 0x7F000001);

    std::span<const std::uint8_t> body;
    if (KvEthernetCommunication::RequestBody(datagram, body)) {
        KORVEL_FUZZ_CHECK(body.data() == datagram.data() + lf::DatagramHeader);
        KORVEL_FUZZ_CHECK(body.size() + lf::DatagramHeader + 1 >= datagram.size());
    }

    const KvEthernetCommunication::Received r = gateway.TakeDatagram(datagram, truncated, error);
    KORVEL_FUZZ_CHECK(r.accepted);
    KORVEL_FUZZ_CHECK(r.queued == (r.status == 0));
    // A failed receive queues nothing, whatever bytes came with it.
    if (error != 0)
        KORVEL_FUZZ_CHECK(!r.queued && r.status == KvEthernetCommunication::ReceiveErrorStatus(error) && r.status != 0);
    if (r.queued) {
        KORVEL_FUZZ_CHECK(!truncated);
        KORVEL_FUZZ_CHECK(gateway.QueuedRequestLength() == body.size());
        KORVEL_FUZZ_CHECK(std::equal(body.begin(), body.end(), GatewayRequestBuffer));
        // A request that passed reads as frames to the controller once its repeated SDs are right,
        // and every one of them, made an answer, goes to the station that sent the last frame.
        std::vector<std::uint8_t> frames(body.begin(), body.end());
        const int rewritten = gateway.RewriteAnswerFrames(frames.data(), frames.size());
        KORVEL_FUZZ_CHECK(rewritten == 0 || rewritten == gatewaystatus::BadStartDelimiter);
        if (rewritten == 0) {
            std::vector<lf::Frame> parsed;
            KORVEL_FUZZ_CHECK(lf::ParseFrames(frames, parsed) == 0 && !parsed.empty());
            for (const lf::Frame& f : parsed)
                KORVEL_FUZZ_CHECK(f.da == parsed.back().sa);
        }
        KORVEL_FUZZ_CHECK(gateway.TakePendingRequest());
        KORVEL_FUZZ_CHECK(!gateway.TakePendingRequest());
        KORVEL_FUZZ_CHECK(!gateway.TakeDatagram(datagram, false).accepted);
        gateway.ClearPendingRequest();
    }

    const std::uint16_t id = datagram.size() >= 2 ? KvLoadBE16(datagram.data()) : 0;
    std::vector<std::uint8_t> out;
    out.reserve(GatewayBufferSize);
    if (gateway.ComposeAnswer(answer, id, out) == 0) {
        KORVEL_FUZZ_CHECK(out.size() <= GatewayBufferSize && out.size() % 2 == 0);
        KORVEL_FUZZ_CHECK(out.size() == lf::DatagramHeader + answer.size() + answer.size() % 2);
        KORVEL_FUZZ_CHECK(KvLoadBE16(out.data() + 4) == out.size());
        KORVEL_FUZZ_CHECK(KvLoadBE16(out.data()) == id && out[2] == 2 && out[3] == 0);
        std::vector<lf::Frame> parsed;
        const std::span<const std::uint8_t> frames(out.data() + lf::DatagramHeader, answer.size());
        KORVEL_FUZZ_CHECK(lf::ParseFrames(frames, parsed, true) == 0);
    } else {
        KORVEL_FUZZ_CHECK(out.empty());
    }

    const int checked = gateway.CheckRequestFrames(answer.data(), answer.size(), false);
    KORVEL_FUZZ_CHECK(checked == 0 || checked == 10 || (checked >= 12 && checked <= 15) || checked == 25);
    return 0;
}
