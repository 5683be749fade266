#include "Crc16.h"

#include <array>

namespace {

// Table j: a byte entering the register, followed by j zero bytes. Eight bytes are then taken at once
// from eight independent look-ups, where one table chains every byte on the one before: programs of
// half a megabyte are checked on every build and transfer.
using CrcTables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr CrcTables MakeCrcTables()
{
    CrcTables t{};
    for (unsigned n = 0; n < 256; ++n) {
        std::uint16_t reg = static_cast<std::uint16_t>(n << 8);
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x8000) ? static_cast<std::uint16_t>((reg << 1) ^ 0x0049) : static_cast<std::uint16_t>(reg << 1);
        t[0][n] = reg;
    }
    for (int j = 1; j < 8; ++j)
        for (unsigned n = 0; n < 256; ++n) {
            const std::uint16_t prev = t[j - 1][n];
            t[j][n] = static_cast<std::uint16_t>((prev << 8) ^ t[0][prev >> 8]);
        }
    return t;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

} // namespace

std::uint16_t ComputeCrc16(const void* bytes, std::size_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    const auto& t = kCrcTables;
    std::uint16_t reg = 0;
    for (; count >= 8; count -= 8, p += 8)
        reg = static_cast<std::uint16_t>(t[7][p[0] ^ (reg >> 8)] ^ t[6][p[1] ^ (reg & 0xFF)] ^ t[5][p[2]] ^
                                         t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    for (; count > 0; --count, ++p)
        reg = static_cast<std::uint16_t>((reg << 8) ^ t[0][((reg >> 8) ^ *p) & 0xFF]);
    return reg;
}

std::uint16_t ComputeByteSum16(const void* bytes, std::size_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum = static_cast<std::uint16_t>(sum + p[i]);
    return sum;
}
