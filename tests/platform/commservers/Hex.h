// Hex builders for requests and expected replies: "02 00 00 10 00" → bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace commtest {

inline std::vector<std::uint8_t> Hex(std::string_view text)
{
    std::vector<std::uint8_t> out;
    int hi = -1;
    for (char c : text) {
        int v = -1;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        if (v < 0)
            continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

inline std::string ToHex(const std::vector<std::uint8_t>& bytes)
{
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (auto b : bytes) {
        if (!s.empty())
            s += ' ';
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

// Request with a 32-bit big-endian address: count, address, data.
inline std::vector<std::uint8_t> AddrReq(std::uint8_t count, std::uint32_t address,
                                         const std::vector<std::uint8_t>& data = {})
{
    std::vector<std::uint8_t> r{count, static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
                                static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

inline std::uint16_t Be16(const std::vector<std::uint8_t>& v, std::size_t off)
{
    return static_cast<std::uint16_t>(v.at(off) << 8 | v.at(off + 1));
}
inline std::uint32_t Be32(const std::vector<std::uint8_t>& v, std::size_t off)
{
    return std::uint32_t{Be16(v, off)} << 16 | Be16(v, off + 2);
}

// A multi-part stream as the protocol hands it out: ask(p) is the reply to part p, whose first byte
// has 0x80 set while more parts follow. An empty reply spoils the whole stream.
template <class Ask>
std::vector<std::uint8_t> ReadParts(Ask ask)
{
    std::vector<std::uint8_t> got;
    for (std::uint8_t p = 0; p < 50; ++p) {
        const std::vector<std::uint8_t> part = ask(p);
        if (part.empty())
            return {};
        got.insert(got.end(), part.begin() + 1, part.end());
        if (!(part[0] & 0x80))
            break;
    }
    return got;
}

} // namespace commtest
