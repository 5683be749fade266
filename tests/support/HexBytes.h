// Byte builders for tests: buffers written as hex text ("08 00 03 00 ..."), little-endian words and
// the break buffer as the controller lays it out; and bytes shown as hex text again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Every pair of hex digits is a byte; anything else in the text is skipped.
inline Bytes Hex(std::string_view text)
{
    Bytes out;
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

// "0A 0B 0C"
inline std::string ToHex(const std::uint8_t* bytes, std::size_t count)
{
    static const char* const digits = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            s += ' ';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}
inline std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes Le16(unsigned v) { return {std::uint8_t(v), std::uint8_t(v >> 8)}; }
inline Bytes Le32(unsigned v)
{
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// A break buffer: slot byte, second flag byte, u16 length of the records, the records, end marker.
inline Bytes BreakBuffer(std::uint8_t slotByte, const Bytes& records, std::uint8_t flag2 = 0)
{
    return Concat({{slotByte, flag2}, Le16(unsigned(records.size())), records, {0xFF}});
}

// A trap break buffer: 6-byte trace header, then a break buffer.
inline Bytes TraceBreakBuffer(std::uint16_t word, std::uint32_t value, std::uint8_t slotByte, const Bytes& records)
{
    return Concat({Le16(word), Le32(value), BreakBuffer(slotByte, records)});
}
