// Link frames as they arrive on a line or in a datagram: frames back to back, the head scan, one
// message's answer, the datagram header. Frames that parse are written again to the same bytes.
// Input: a choice byte, the PC, controller and service bytes, then the received bytes.
#include "FuzzSupport.h"

#include "platform/commservers/LinkFrames.h"

#include <span>
#include <vector>

using namespace platform::commservers;

KORVEL_FUZZ_TARGET
{
    korvel_fuzz::Input in(data, size);
    const std::uint8_t choice = in.Byte();
    const std::uint8_t pc = in.Byte();
    const std::uint8_t plc = in.Byte();
    const std::uint8_t service = in.Byte();
    const std::vector<std::uint8_t> bytes(in.Rest(), in.Rest() + in.RestSize());
    const std::span<const std::uint8_t> all(bytes);
    const bool allowAck = (choice & 1) != 0;

    std::vector<link::Frame> frames;
    if (link::ParseFrames(all, frames, allowAck) == 0) {
        std::vector<std::uint8_t> again;
        std::size_t pos = 0;
        for (const link::Frame& f : frames) {
            // The head scan agrees with the parser on every frame it took.
            std::size_t scanned = 0;
            KORVEL_FUZZ_CHECK(link::ScanFrame(all.subspan(pos), scanned, allowAck) == 0);
            const std::size_t before = again.size();
            if (f.ack)
                again.push_back(link::Ack);
            else if (f.isLong)
                KORVEL_FUZZ_CHECK(link::AppendLongFrame(again, f.da, f.sa, f.fc, f.data));
            else
                link::AppendShortFrame(again, f.da, f.sa, f.fc);
            KORVEL_FUZZ_CHECK(scanned == again.size() - before);
            pos += scanned;
        }
        KORVEL_FUZZ_CHECK(again == bytes);
    }

    // The head scan alone, walking as a line channel does.
    std::size_t pos = 0, frameSize = 0;
    while (pos < bytes.size() && link::ScanFrame(all.subspan(pos), frameSize, allowAck) == 0 && frameSize > 0) {
        KORVEL_FUZZ_CHECK(pos + frameSize <= bytes.size());
        pos += frameSize;
    }

    std::vector<std::uint8_t> reply;
    if (link::ReadMessageAnswer(all, pc, plc, service, reply) == 0)
        KORVEL_FUZZ_CHECK(reply.size() + 2 <= link::MaxLongData);

    std::uint16_t id = 0;
    std::uint8_t kind = 0;
    std::span<const std::uint8_t> inside;
    if (link::ReadDatagram(all, id, kind, inside)) {
        KORVEL_FUZZ_CHECK(inside.data() >= bytes.data() && inside.data() + inside.size() <= bytes.data() + bytes.size());
        std::vector<link::Frame> carried;
        link::ParseFrames(inside, carried, true);
        if (inside.size() <= link::MaxDatagram) {
            std::vector<std::uint8_t> datagram;
            link::AppendDatagram(datagram, id, kind != 0, inside);
            std::uint16_t id2 = 0;
            std::uint8_t kind2 = 0;
            std::span<const std::uint8_t> inside2;
            KORVEL_FUZZ_CHECK(link::ReadDatagram(datagram, id2, kind2, inside2) && id2 == id);
        }
    }

    // The request a layer writes for the bytes reads back as one long frame.
    std::vector<std::uint8_t> request;
    if (link::AppendMessageFrame(request, plc, pc, service, all)) {
        std::vector<link::Frame> one;
        KORVEL_FUZZ_CHECK(link::ParseFrames(request, one) == 0 && one.size() == 1 && one[0].data.size() == bytes.size() + 1);
    }
    return 0;
}
