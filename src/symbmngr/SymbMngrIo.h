// Reading helpers of the stored block: every read reports whether it got all its bytes, and stored
// counts are checked against what is left of the file before anything is allocated for them.
#pragma once

#include "KvArchive.h"
#include "KvByteOrder.h"

#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>

namespace symbmngr_io {

inline bool ReadInt32(KvArchive& ar, std::int32_t& value) {
    unsigned char b[4];
    if (ar.Read(b, 4) != 4)
        return false;
    value = static_cast<std::int32_t>(KvLoadLE32(b));
    return true;
}

inline void WriteInt32(KvArchive& ar, std::int32_t value) {
    ar << value;
}

// Bytes left in the file being loaded (the archive is unbuffered, so the handle's position is ours).
inline std::uint64_t RemainingBytes(const KvArchive& ar) {
    struct stat st;
    if (ar.m_hFile < 0 || ::fstat(ar.m_hFile, &st) != 0)
        return 0;
    const off_t at = ::lseek(ar.m_hFile, 0, SEEK_CUR);
    if (at < 0 || at > st.st_size)
        return 0;
    return static_cast<std::uint64_t>(st.st_size - at);
}

} // namespace symbmngr_io
