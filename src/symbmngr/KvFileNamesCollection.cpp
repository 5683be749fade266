/*
 * Keeps a list of file names in which a name's position is its lasting index. GetFileIndex looks a
 * name up and appends it when it is new, GetFileName goes the other way, and Serialize writes the
 * names in index order so that stored indexes still fit after a load.
 */
#include "KvFileNamesCollection.h"

#include "kvutils/KvArchive.h"
#include "SymbMngrIo.h"

#include <cstring>
#include <strings.h>

int KvFileNamesCollection::GetFileIndex(const char* name) {
    if (name == nullptr || *name == '\0')
        return -1;
    // Entries can be null after a load, hence the test before comparing. The first spelling wins:
    // "Main.c" followed by "MAIN.C" gives the same index.
    for (int i = 0; i < m_nCount; ++i)
        if (m_pData[i] != nullptr && ::strcasecmp(m_pData[i], name) == 0)
            return i;
    const std::size_t length = std::strlen(name);
    char* copy = new char[length + 1];
    std::memcpy(copy, name, length + 1);
    return Add(copy);
}

const char* KvFileNamesCollection::GetFileName(int index) const {
    if (index < 0 || index >= m_nCount || m_pData[index] == nullptr)
        return "";
    return m_pData[index];
}

int KvFileNamesCollection::Serialize(KvArchive& ar) {
    if (int result = StreamableObject::Serialize(ar))
        return result;
    if (ar.IsStoring()) {
        symbmngr_io::WriteInt32(ar, m_nCount);
        for (int i = 0; i < m_nCount; ++i)
            ar.WriteString(m_pData[i]);
        return 0;
    }
    DeleteAll();
    std::int32_t count = 0;
    // Each stored name takes at least its 4-byte length.
    if (!ar.ReadInt32(count) || count < 0 ||
        static_cast<std::uint64_t>(count) * 4 > ar.RemainingBytes())
        return kStreamErrorDamaged;
    if (m_nSize < count)
        SetSize(count);
    for (int i = 0; i < count; ++i) {
        // Read here rather than by ReadNewString, so that a short name is told apart from one stored
        // as none whatever the archive's earlier error bits say.
        std::int32_t length = 0;
        if (!ar.ReadInt32(length) || length < -1 ||
            (length > 0 && static_cast<std::uint64_t>(length) > ar.RemainingBytes()))
            return kStreamErrorDamaged;
        char* name = nullptr;
        // Length -1 leaves a null entry, which is still added so that later names keep their
        // indexes; length 0 gives an empty string.
        if (length >= 0) {
            name = new char[static_cast<std::size_t>(length) + 1];
            name[length] = '\0';
            if (length > 0 && ar.Read(name, static_cast<std::uint32_t>(length)) != static_cast<std::uint32_t>(length)) {
                // The name is not in the collection yet, so it must be freed here.
                delete[] name;
                return kStreamErrorDamaged;
            }
        }
        Add(name);
    }
    return 0;
}
