// Encoding of the fixed-width values independent of the host: little-endian for the stored formats,
// big-endian for the program image and the controller's protocol. The one place that knows byte
// order: every field of 2, 4 or 8 bytes, and fields whose width (1 to 8 bytes) is known only at run
// time, are read and written here.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

// Any width of 0 to 8 bytes: the value's low `bytes` bytes. constexpr, so that parsers of constants
// (GUIDs) read with them too.
constexpr std::uint64_t KvLoadLE(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

constexpr std::uint64_t KvLoadBE(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

constexpr void KvStoreLE(unsigned char* p, int bytes, std::uint64_t v) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

constexpr void KvStoreBE(unsigned char* p, int bytes, std::uint64_t v) {
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
        p[i] = static_cast<unsigned char>(v);
}

// Appended to a byte vector.
inline void KvAppendLE(std::vector<std::uint8_t>& out, int bytes, std::uint64_t v) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void KvAppendBE(std::vector<std::uint8_t>& out, int bytes, std::uint64_t v) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The fixed widths.
constexpr std::uint16_t KvLoadLE16(const unsigned char* p) {
    return static_cast<std::uint16_t>(KvLoadLE(p, 2));
}
constexpr std::uint32_t KvLoadLE32(const unsigned char* p) {
    return static_cast<std::uint32_t>(KvLoadLE(p, 4));
}
constexpr std::uint64_t KvLoadLE64(const unsigned char* p) { return KvLoadLE(p, 8); }
constexpr std::uint16_t KvLoadBE16(const unsigned char* p) {
    return static_cast<std::uint16_t>(KvLoadBE(p, 2));
}
constexpr std::uint32_t KvLoadBE32(const unsigned char* p) {
    return static_cast<std::uint32_t>(KvLoadBE(p, 4));
}
constexpr std::uint64_t KvLoadBE64(const unsigned char* p) { return KvLoadBE(p, 8); }

constexpr void KvStoreLE16(unsigned char* p, std::uint16_t v) { KvStoreLE(p, 2, v); }
constexpr void KvStoreLE32(unsigned char* p, std::uint32_t v) { KvStoreLE(p, 4, v); }
constexpr void KvStoreLE64(unsigned char* p, std::uint64_t v) { KvStoreLE(p, 8, v); }
constexpr void KvStoreBE16(unsigned char* p, std::uint16_t v) { KvStoreBE(p, 2, v); }
constexpr void KvStoreBE32(unsigned char* p, std::uint32_t v) { KvStoreBE(p, 4, v); }
constexpr void KvStoreBE64(unsigned char* p, std::uint64_t v) { KvStoreBE(p, 8, v); }
