// Relocation of the code addresses inside a USI module.
#pragma once

#include <cstddef>
#include <cstdint>

// Adds base (modulo 0x10000) to each big-endian 16-bit code address of the code's long jumps and
// calls; an instruction cut off by the end of the code is left alone.
void RelocateUsiCode(std::uint8_t* code, std::size_t length, std::uint16_t base);

// The row of an opcode: low 4 bits the instruction length, a non-zero high nibble marks a code
// address in bytes 1 and 2.
std::uint8_t GetUsiOpcodeRow(std::uint8_t opcode);
