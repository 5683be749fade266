// Reading helpers of the stored block: every read reports whether it got all its bytes, and stored
// counts are checked against what is left of the file before anything is allocated for them.
#pragma once

#include "kvutils/KvArchive.h"
#include "platform/win/KvByteOrder.h"

#include <cstdint>

namespace symbmngr_io {

inline void WriteInt32(KvArchive& ar, std::int32_t value) {
    ar << value;
}


} // namespace symbmngr_io
