// Eight bytes of a line at once: the scans that run on every line read test a word for the bytes
// they stop at, and look at single bytes only from the first of those.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace wordscan {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

inline std::uint64_t Load(const char* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The high bit of every byte below n (n <= 128), and maybe of bytes after one: a borrow moves
// up the word, never down.
constexpr std::uint64_t BytesBelow(std::uint64_t w, unsigned n) { return (w - kOnes * n) & ~w & kHighs; }

// The high bit of every byte equal to c, and maybe of bytes after one.
constexpr std::uint64_t BytesEqual(std::uint64_t w, unsigned char c) { return BytesBelow(w ^ (kOnes * c), 1); }

// The high bit of exactly the bytes from lo to hi (0 < lo <= hi < 128): no carry crosses a byte.
constexpr std::uint64_t BytesWithin(std::uint64_t w, unsigned lo, unsigned hi)
{
    const std::uint64_t low7 = w & ~kHighs;
    return (low7 + kOnes * (128 - lo)) & ~(low7 + kOnes * (127 - hi)) & ~w & kHighs;
}

// The offset in the word of its first marked byte, for a mark made by the tests above (not 0).
// Only where the first byte is the lowest is that byte known exactly; elsewhere the word is
// looked at from its start.
constexpr unsigned FirstMarked(std::uint64_t marks)
{
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<unsigned>(std::countr_zero(marks)) / 8;
    else
        return 0;
}

// Copies n bytes of one line to another place (the two apart): a word at a time, the last word
// overlapping the one before; no call for the few bytes a line holds.
inline void CopyLine(char* to, const char* from, std::size_t n)
{
    if (n >= 8) {
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8)
            std::memcpy(to + i, from + i, 8);
        if (i < n)
            std::memcpy(to + n - 8, from + n - 8, 8);
        return;
    }
    std::size_t i = 0;
    if (n & 4) {
        std::memcpy(to, from, 4);
        i = 4;
    }
    if (n & 2) {
        std::memcpy(to + i, from + i, 2);
        i += 2;
    }
    if (n & 1)
        to[i] = from[i];
}

} // namespace wordscan
