// Byte builders for the debugger's tests: buffers written as hex text ("08 00 03 00 ...").
#pragma once

#include "platform/win/WinTypes.h"

#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<BYTE>;

inline Bytes Hex(const std::string& text)
{
    Bytes out;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<BYTE>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes Le16(unsigned v) { return {BYTE(v), BYTE(v >> 8)}; }
inline Bytes Le32(unsigned v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }

// A break buffer: slot byte, second flag byte, u16 length of the records, the records, end marker.
inline Bytes BreakBuffer(BYTE slotByte, const Bytes& records, BYTE flag2 = 0)
{
    return Concat({{slotByte, flag2}, Le16(unsigned(records.size())), records, {0xFF}});
}

// A trap break buffer: 6-byte trace header, then a break buffer.
inline Bytes TraceBreakBuffer(WORD word, DWORD value, BYTE slotByte, const Bytes& records)
{
    return Concat({Le16(word), Le32(value), BreakBuffer(slotByte, records)});
}
