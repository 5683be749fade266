// CRC-16 of the controller's records: polynomial 0x0049, start 0, most significant bit first, no final
// inversion. A record that carries its check value high byte first checks to 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::commservers {

std::uint16_t SimCrc16(const std::uint8_t* data, std::size_t count);

} // namespace platform::commservers
