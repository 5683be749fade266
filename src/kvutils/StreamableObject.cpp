/*
 * Writes or checks the bracketed name that frames an archived object, choosing the direction by
 * IsStoring.
 */
#include "StreamableObject.h"

#include "KvArchive.h"
#include "KvTemplateHeaders.h"

#include <cstring>
#include <vector>

int StreamableObject::Serialize(KvArchive& ar) {
    const char* name = GetStoredClassName();
    KV_ASSERT(name != nullptr, kKvArchiveHeader);
    const std::uint32_t length = static_cast<std::uint32_t>(std::strlen(name));
    if (ar.IsStoring()) {
        ar << '[';
        ar.Write(name, length);
        ar << ']';
        return 0;
    }
    char c = 0;
    if (ar.Read(&c, 1) != 1 || c != '[')
        return kStreamErrorOpenBracket;
    std::vector<char> stored(length);
    // A longer stored name that starts with the expected one passes here and fails at the ']'
    // check.
    if (ar.Read(stored.data(), length) != length || std::memcmp(stored.data(), name, length) != 0)
        return kStreamErrorObjectName;
    if (ar.Read(&c, 1) != 1 || c != ']')
        return kStreamErrorCloseBracket;
    return 0;
}
