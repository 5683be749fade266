// Requests to the controller and the fields of its replies, for the servers' tests.
#pragma once

#include "support/HexBytes.h"

#include <cstdint>
#include <vector>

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
