// Reads of stored compile results that report a file ending too early instead of taking what is left.
#pragma once

#include "KvArchive.h"
#include "KvByteOrder.h"

#include <cstdint>

namespace compiler_io {

// A little-endian 32-bit value; false where the file ends first.
inline bool ReadInt32(KvArchive& ar, std::int32_t& v) {
    unsigned char b[4];
    if (ar.Read(b, 4) != 4)
        return false;
    v = static_cast<std::int32_t>(KvLoadLE32(b));
    return true;
}

} // namespace compiler_io
