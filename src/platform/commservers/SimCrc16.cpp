/*
 * Computes a 16-bit check value bit by bit, without a table.
 */
#include "SimCrc16.h"

namespace platform::commservers {

std::uint16_t SimCrc16(const std::uint8_t* data, std::size_t count)
{
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= static_cast<std::uint16_t>(data[i] << 8);
        // The single byte 0x01 reaches 0x8000 after seven shifts and 0x0049 after the eighth.
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>(crc << 1 ^ 0x0049) : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

} // namespace platform::commservers
