// The program CRC and the table byte sum. One implementation for the compiler, the controller
// communication and the controller operations, so the controller's comparison always agrees.
#pragma once

#include <cstddef>
#include <cstdint>

// Polynomial 0x0049, start 0, most significant bit first, no reflection, no final XOR.
std::uint16_t ComputeCrc16(const void* bytes, std::size_t count);

// The 16-bit sum of the bytes (a table's check sum).
std::uint16_t ComputeByteSum16(const void* bytes, std::size_t count);
