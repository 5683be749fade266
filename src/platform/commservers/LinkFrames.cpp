/*
 * Builds and reads the byte frames exchanged with the controller, and the datagrams that carry
 * them. A request is built by AppendMessageFrame on top of AppendLongFrame; its answer is split by
 * ParseFrames and checked by ReadMessageAnswer. ParseFrames wants complete frames and verifies
 * them, while ScanFrame only finds where a frame ends in bytes that may still be arriving. No
 * state is kept between calls.
 */
#include "LinkFrames.h"

#include "CommServerCodes.h"
#include "platform/win/KvByteOrder.h"

#include <numeric>

namespace platform::commservers::link {

namespace {

// The sum is kept modulo 256: 0x80 and 0x90 give 0x10.
std::uint8_t Sum(std::span<const std::uint8_t> bytes)
{
    return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

} // namespace

// The bytes must consist of complete frames. A cut-off frame or a stray byte is an error, and out
// then holds the frames before it. Empty input gives Ok and no frames.
int ParseFrames(std::span<const std::uint8_t> bytes, std::vector<Frame>& out, bool allowAck)
{
    out.clear();
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::span<const std::uint8_t> rest = bytes.subspan(pos);
        Frame f;
        std::size_t summed = 0, head = 0;
        if (rest[0] == Ack && allowAck) {
            f.ack = true;
            out.push_back(std::move(f));
            ++pos;
            continue;
        }
        if (rest[0] == ShortStart) {
            head = 1;
            summed = 3;
        } else if (rest[0] == LongStart) {
            if (rest.size() < 4)
                return code::WrongDataLength;
            // The length is sent twice and counts da, sa and fc as well as the data, so it is at
            // least 3.
            if (rest[1] != rest[2] || rest[1] < 3)
                return code::WrongDataLength;
            if (rest[3] != LongStart)
                return code::BadStartDelimiter;
            head = 4;
            summed = rest[1];
            f.isLong = true;
        } else {
            return code::BadStartDelimiter;
        }
        // The 2 stands for checksum and end delimiter: a short frame has 1 + 3 + 2 = 6 bytes, a
        // long one of length 5 has 4 + 5 + 2 = 11.
        const std::size_t size = head + summed + 2;
        if (rest.size() < size)
            return code::WrongDataLength;
        const std::span<const std::uint8_t> body = rest.subspan(head, summed);
        if (rest[head + summed] != Sum(body))
            return code::BadCheckSum;
        if (rest[head + summed + 1] != EndDelimiter)
            return code::BadEndDelimiter;
        f.da = body[0];
        f.sa = body[1];
        f.fc = body[2];
        f.data.assign(body.begin() + 3, body.end());
        out.push_back(std::move(f));
        pos += size;
    }
    return code::Ok;
}

// Size 0 with Ok means that more bytes are needed. Header errors are reported as soon as their
// bytes are there; checksum and end delimiter are left to ParseFrames.
int ScanFrame(std::span<const std::uint8_t> bytes, std::size_t& size, bool allowAck)
{
    size = 0;
    if (bytes.empty())
        return code::Ok;
    if (bytes[0] == Ack && allowAck) {
        size = 1;
    } else if (bytes[0] == ShortStart) {
        size = bytes.size() >= 6 ? 6 : 0;
    } else if (bytes[0] == LongStart) {
        if (bytes.size() >= 3 && (bytes[1] != bytes[2] || bytes[1] < 3))
            return code::WrongDataLength;
        if (bytes.size() >= 4 && bytes[3] != LongStart)
            return code::BadStartDelimiter;
        if (bytes.size() >= 4 && bytes.size() >= std::size_t{bytes[1]} + 6)
            size = std::size_t{bytes[1]} + 6;
    } else {
        return code::BadStartDelimiter;
    }
    return code::Ok;
}

void AppendShortFrame(std::vector<std::uint8_t>& out, std::uint8_t da, std::uint8_t sa, std::uint8_t fc)
{
    const std::uint8_t body[3] = {da, sa, fc};
    out.insert(out.end(), {ShortStart, da, sa, fc, Sum(body), EndDelimiter});
}

bool AppendLongFrame(std::vector<std::uint8_t>& out, std::uint8_t da, std::uint8_t sa, std::uint8_t fc,
                     std::span<const std::uint8_t> data)
{
    // Checked before anything is appended, so a refusal leaves out unchanged.
    if (data.size() > MaxLongData)
        return false;
    const auto le = static_cast<std::uint8_t>(data.size() + 3);
    out.insert(out.end(), {LongStart, le, le, LongStart});
    // out may already hold other frames, so the sum has to start at this body.
    const std::size_t bodyStart = out.size();
    out.insert(out.end(), {da, sa, fc});
    out.insert(out.end(), data.begin(), data.end());
    const std::uint8_t chs = Sum(std::span<const std::uint8_t>(out).subspan(bodyStart));
    out.push_back(chs);
    out.push_back(EndDelimiter);
    return true;
}

bool AppendMessageFrame(std::vector<std::uint8_t>& out, std::uint8_t plc, std::uint8_t pc, std::uint8_t service,
                        std::span<const std::uint8_t> request)
{
    if (request.size() + 1 > MaxLongData)
        return false;
    std::vector<std::uint8_t> data;
    data.reserve(request.size() + 1);
    data.push_back(service);
    data.insert(data.end(), request.begin(), request.end());
    return AppendLongFrame(out, plc, pc, FcRequestUserData, data);
}

int ReadMessageAnswer(std::span<const std::uint8_t> frames, std::uint8_t pc, std::uint8_t plc,
                      std::uint8_t service, std::vector<std::uint8_t>& reply)
{
    reply.clear();
    std::vector<Frame> parsed;
    // Ack is allowed here so that a lone one ends as BadFrameControl below and not as a bad start
    // delimiter.
    if (const int c = ParseFrames(frames, parsed, true); c != 0)
        return c;
    if (parsed.size() != 1 || parsed[0].ack || !parsed[0].isLong)
        return code::BadFrameControl;
    const Frame& f = parsed[0];
    if (f.da != pc)
        return code::BadPcAddress;
    if (f.sa != plc)
        return code::BadPlcAddress;
    if (f.fc != FcUserData)
        return code::BadFrameControl;
    if (f.data.size() < 2)
        return code::WrongDataLength;
    if (f.data[0] != service)
        return code::OtherError;
    // The second data byte is the controller's status, and a nonzero one becomes the result
    // itself. For service 0x02 the data 02 00 AA BB gives the reply AA BB.
    if (f.data[1] != 0)
        return f.data[1];
    reply.assign(f.data.begin() + 2, f.data.end());
    return code::Ok;
}

// The length field depends on the direction: a request states its frame bytes alone, an answer the
// whole datagram. An answer of 11 frame bytes gets a pad byte and the length 6 + 11 + 1 = 18.
void AppendDatagram(std::vector<std::uint8_t>& out, std::uint16_t id, bool answer,
                    std::span<const std::uint8_t> frames)
{
    const bool pad = answer && frames.size() % 2 != 0;
    const std::size_t length = answer ? DatagramHeader + frames.size() + (pad ? 1 : 0) : frames.size();
    KvAppendBE(out, 2, id);
    out.insert(out.end(), {static_cast<std::uint8_t>(answer ? 2 : 0), 0});
    KvAppendBE(out, 2, length);
    out.insert(out.end(), frames.begin(), frames.end());
    if (pad)
        out.push_back(0);
}

// frames is a view into datagram, valid only as long as those bytes are. The frames are not
// verified here.
bool ReadDatagram(std::span<const std::uint8_t> datagram, std::uint16_t& id, std::uint8_t& kind,
                  std::span<const std::uint8_t>& frames)
{
    if (datagram.size() < DatagramHeader)
        return false;
    id = KvLoadBE16(datagram.data());
    kind = datagram[2];
    const std::size_t length = KvLoadBE16(datagram.data() + 4);
    std::size_t body = datagram.size() - DatagramHeader;
    if (kind == 0) {
        // A request's pad byte: its length is one short of the body.
        if (body > 0 && length == datagram.size() - 7)
            --body;
    } else if (body % 2 == 0 && body > 0 && datagram.back() == 0) {
        // An answer's length is the datagram's: the frames themselves tell whether a pad byte follows.
        std::size_t pos = 0, size = 0;
        const auto all = datagram.subspan(DatagramHeader, body);
        // With an 11-byte frame and a zero behind it, the scan stops at 11 in a body of 12, and
        // the zero is dropped. If the frames reach the end, nothing is removed.
        while (pos < body && ScanFrame(all.subspan(pos), size) == code::Ok && size > 0 && pos + size <= body)
            pos += size;
        if (pos == body - 1)
            --body;
    }
    frames = datagram.subspan(DatagramHeader, body);
    return true;
}

} // namespace platform::commservers::link
