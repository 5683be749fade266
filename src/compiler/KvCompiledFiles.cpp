/*
 * Keeps the source names whose positions serve as file numbers, and stores and loads them. Lookups
 * go without regard to case through a hash map filled lazily: each search first takes in the names
 * appended since the last one, and a hit that no longer fits makes the map anew. The registered
 * count limits what IndexOf may return, so names kept from an earlier pass stay in the list but
 * are missing to it while they lie at or above that count.
 */
#include "KvCompiledFiles.h"

#include "kvutils/KvArchive.h"

#include <cctype>
#include <cstring>
#include <strings.h>

int KvCompiledFiles::Serialize(KvArchive& ar)
{
    if (int result = StreamableObject::Serialize(ar))
        return result;
    if (ar.IsStoring()) {
        ar << static_cast<std::int32_t>(m_nSize) << static_cast<std::int32_t>(m_nGrowBy)
           << static_cast<std::int32_t>(m_nCount);
        for (int i = 0; i < m_nCount; ++i)
            ar.WriteString(m_pData[i]);
        return 0;
    }
    RemoveAll();
    std::int32_t capacity = 0, grow = 0, count = 0;
    ar >> capacity >> grow >> count;
    if (ar.Failed() || count < 0 || capacity < 0 || grow < 0)
        return kStreamErrorDamaged;
    for (std::int32_t i = 0; i < count; ++i) {
        char* name = ar.ReadNewString();
        if (ar.Failed()) {
            // The name is not in the collection yet, so RemoveAll would not free it.
            delete[] name;
            RemoveAll();
            return kStreamErrorDamaged;
        }
        // A missing name becomes an empty string, so it still takes a position and the files after
        // it keep their numbers.
        if (!name) {
            name = new char[1];
            name[0] = 0;
        }
        if (m_nGrowBy == 0)
            SetSize(m_nSize, 128); // an archive may have stored no grow step
        InsertAt(m_nCount, name);
    }
    m_nRegistered = m_nCount;
    return 0;
}

void KvCompiledFiles::Clear(bool keepNames)
{
    m_nRegistered = 0;
    if (!keepNames)
        RemoveAll();
}

void KvCompiledFiles::RemoveAll()
{
    KvTPtrCollection::RemoveAll();
    m_nRegistered = 0;
    m_FirstIndex.clear();
    m_nHashed = 0;
}

int KvCompiledFiles::AddIfMissing(const char* name)
{
    int found = IndexOf(name);
    if (found >= 0)
        return found;
    size_t len = std::strlen(name);
    char* copy = new char[len + 1];
    std::memcpy(copy, name, len + 1);
    // A full collection without a grow step gets one of 128, so that the insert below finds room.
    if (m_nGrowBy == 0 && m_nCount == m_nSize)
        SetSize(m_nSize, 128);
    InsertAt(m_nCount, copy);
    m_nRegistered = m_nCount;
    return m_nCount - 1;
}

std::string KvCompiledFiles::KeyOf(const char* name)
{
    std::string key(name);
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c))); // as strcasecmp compares
    return key;
}

int KvCompiledFiles::FirstIndexOf(const char* name) const
{
    // The first pass uses the map as it stands, the second makes it again after a stale hit. A
    // miss returns at once without a rebuild, which is why names must only be appended.
    for (int pass = 0; pass < 2; ++pass) {
        if (m_nHashed > m_nCount || pass == 1) {
            m_FirstIndex.clear();
            m_nHashed = 0;
        }
        // emplace leaves an existing key alone, so the lowest position wins: of A.INC, b.inc and
        // a.inc the map holds a.inc at 0 and b.inc at 1.
        for (; m_nHashed < m_nCount; ++m_nHashed)
            if (m_pData[m_nHashed])
                m_FirstIndex.emplace(KeyOf(m_pData[m_nHashed]), m_nHashed);
        auto it = m_FirstIndex.find(KeyOf(name));
        if (it == m_FirstIndex.end())
            return -1;
        const int i = it->second;
        if (i < m_nCount && m_pData[i] && strcasecmp(m_pData[i], name) == 0)
            return i;
    }
    // Changed behind the map's back even after making it again: the plain search.
    for (int i = 0; i < m_nCount; ++i)
        if (m_pData[i] && strcasecmp(m_pData[i], name) == 0)
            return i;
    return -1;
}

int KvCompiledFiles::IndexOf(const char* name) const
{
    if (!name)
        return -1;
    // With five names held and two registered, a name first found at position 3 gives -1.
    int n = m_nRegistered < m_nCount ? m_nRegistered : m_nCount;
    // The first position of the name among all; it is registered when it lies below n.
    const int first = FirstIndexOf(name);
    return first >= 0 && first < n ? first : -1;
}

const char* KvCompiledFiles::GetName(int number) const
{
    return (number >= 0 && number < m_nCount) ? m_pData[number] : nullptr;
}
