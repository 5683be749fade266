// Case and blanks of the system's 8-bit texts, for every layer. Only ASCII letters change case:
// bytes above 127 (UTF-8) stay as they are, as the C library leaves them in the C and UTF-8 locales.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

constexpr char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Eight characters in one word, each as ToLowerAscii gives it (the byte order does not matter).
constexpr std::uint64_t LowerAsciiEight(std::uint64_t x) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, high = ones * 0x80;
    // Per byte, on its low seven bits (no sum carries into the next byte): the top bit of aboveZ
    // is set above 'Z', of fromA from 'A' on; a capital is one of both, below 128.
    const std::uint64_t low = x & ~high;
    const std::uint64_t aboveZ = low + ones * (0x7F - 'Z');
    const std::uint64_t fromA = low + ones * (0x80 - 'A');
    const std::uint64_t capital = (fromA ^ aboveZ) & ~x & high;
    return x | capital >> 2; // 0x80 becomes the 0x20 that makes the letter small
}

// n characters to `to`, each as ToLowerAscii gives it; eight at a time (readers lower-case every word).
inline void CopyLowerAscii(char* to, const char* from, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x;
        std::memcpy(&x, from + i, 8);
        x = LowerAsciiEight(x);
        std::memcpy(to + i, &x, 8);
    }
    for (; i < n; ++i)
        to[i] = ToLowerAscii(from[i]);
}

inline std::string LowerAscii(std::string s) {
    for (char& c : s)
        c = ToLowerAscii(c);
    return s;
}

inline std::string UpperAscii(std::string s) {
    for (char& c : s)
        c = ToUpperAscii(c);
    return s;
}

constexpr bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ToLowerAscii(a[i]) != ToLowerAscii(b[i]))
            return false;
    return true;
}

constexpr bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

constexpr bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Without the spaces and tabs at either end.
inline std::string TrimBlanks(std::string_view s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return std::string(s.substr(first, s.find_last_not_of(" \t") - first + 1));
}

// In double quotes, with a backslash before each double quote and backslash.
inline std::string QuotedWithEscapes(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

} // namespace platform
