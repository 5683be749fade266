// Rules of the controller's data memory that every path to it shares: the size of each area by central
// unit, and how one bit is written into its byte.
#pragma once

#include <cstdint>

// Bytes of area X, Y, S, R or D (capital letters) of a central-unit type (0-7; any other value is an
// unknown unit); 0 for any other area.
constexpr std::uint32_t PlcAreaSize(char area, int cpuType) {
    // Column by central-unit type: 0: type 0, 1: type 1, 2: types 2-3, 3: types 4-5, 4: types 6-7,
    // 5: any other.
    constexpr int columns[8] = {0, 1, 2, 2, 3, 3, 4, 4};
    const int column = cpuType >= 0 && cpuType < 8 ? columns[cpuType] : 5;
    constexpr std::uint32_t xy[6] = {128, 128, 16, 128, 8192, 16};
    constexpr std::uint32_t r[6] = {4096, 512, 256, 8192, 40956, 256};
    constexpr std::uint32_t s[6] = {64, 64, 64, 64, 6144, 64};
    constexpr std::uint32_t d[6] = {256, 256, 256, 256, 2048, 256};
    switch (area) {
    case 'X':
    case 'Y':
        return xy[column];
    case 'R':
        return r[column];
    case 'S':
        return s[column];
    case 'D':
        return d[column];
    default:
        return 0;
    }
}

// The byte with the bits of mask set for a value that is not 0, else cleared; the other bits kept.
constexpr std::uint8_t PlcBitWritten(std::uint8_t byte, std::uint8_t mask, bool nonZero) {
    return nonZero ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
}
