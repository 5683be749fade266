#include "LinkFrames.h"

#include "CommServerCodes.h"

#include <numeric>

namespace platform::commservers::link {

namespace {

std::uint8_t Sum(std::span<const std::uint8_t> bytes)
{
    return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

} // namespace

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

void AppendShortFrame(std::vector<std::uint8_t>& out, std::uint8_t da, std::uint8_t sa, std::uint8_t fc)
{
    const std::uint8_t body[3] = {da, sa, fc};
    out.insert(out.end(), {ShortStart, da, sa, fc, Sum(body), EndDelimiter});
}

bool AppendLongFrame(std::vector<std::uint8_t>& out, std::uint8_t da, std::uint8_t sa, std::uint8_t fc,
                     std::span<const std::uint8_t> data)
{
    if (data.size() > MaxLongData)
        return false;
    const auto le = static_cast<std::uint8_t>(data.size() + 3);
    out.insert(out.end(), {LongStart, le, le, LongStart});
    const std::size_t bodyStart = out.size();
    out.insert(out.end(), {da, sa, fc});
    out.insert(out.end(), data.begin(), data.end());
    const std::uint8_t chs = Sum(std::span<const std::uint8_t>(out).subspan(bodyStart));
    out.push_back(chs);
    out.push_back(EndDelimiter);
    return true;
}

} // namespace platform::commservers::link
