#include "Crc16.h"

#include <array>

namespace {

constexpr std::array<std::uint16_t, 256> MakeCrcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned n = 0; n < 256; ++n) {
        std::uint16_t reg = static_cast<std::uint16_t>(n << 8);
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x8000) ? static_cast<std::uint16_t>((reg << 1) ^ 0x0049) : static_cast<std::uint16_t>(reg << 1);
        table[n] = reg;
    }
    return table;
}

// Byte-wise table: programs of half a megabyte are checked on every transfer.
constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();

} // namespace

std::uint16_t ComputeCrc16(const void* bytes, std::size_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    std::uint16_t reg = 0;
    for (std::size_t i = 0; i < count; ++i)
        reg = static_cast<std::uint16_t>((reg << 8) ^ kCrcTable[((reg >> 8) ^ p[i]) & 0xFF]);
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
