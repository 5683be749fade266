/*
 * Saves and loads the record array as a count followed by fixed-size images. Both directions go
 * through a stack buffer of 512 images, so the archive is called once per chunk and not once per
 * record. A short image still yields the records that could be read, together with kShortImage.
 */
#include "KvSymbolRecordCollection.h"

#include "kvutils/KvArchive.h"
#include "SymbMngrIo.h"

#include <algorithm>

int KvSymbolRecordCollection::Serialize(KvArchive& ar) {
    if (int result = StreamableObject::Serialize(ar))
        return result;
    constexpr int kChunk = 512;
    unsigned char chunk[kChunk * KvSymbolRecord::kStoredSize];
    if (ar.IsStoring()) {
        symbmngr_io::WriteInt32(ar, m_nCount);
        for (int done = 0; done < m_nCount;) {
            const int n = std::min(kChunk, m_nCount - done);
            for (int i = 0; i < n; ++i)
                m_pData[done + i].StoreImage(chunk + i * KvSymbolRecord::kStoredSize);
            ar.Write(chunk, static_cast<std::uint32_t>(n * KvSymbolRecord::kStoredSize));
            done += n;
        }
        return 0;
    }
    m_nCount = 0;
    std::int32_t count = 0;
    if (!ar.ReadInt32(count) || count < 0)
        return kShortImage;
    // What the file cannot hold is short anyway; no storage is taken for it.
    const std::uint64_t whole = ar.RemainingBytes() / KvSymbolRecord::kStoredSize;
    // With a count of 1000 but 7200 bytes left, 100 records are loaded and the result is
    // kShortImage.
    const int available = static_cast<int>(std::min<std::uint64_t>(whole, static_cast<std::uint64_t>(count)));
    if (m_nSize < available)
        SetSize(available);
    for (int done = 0; done < available;) {
        const int n = std::min(kChunk, available - done);
        const auto bytes = static_cast<std::uint32_t>(n * KvSymbolRecord::kStoredSize);
        if (ar.Read(chunk, bytes) != bytes)
            return kShortImage;
        for (int i = 0; i < n; ++i)
            m_pData[m_nCount + i].LoadImage(chunk + i * KvSymbolRecord::kStoredSize);
        // The count grows only after a whole chunk is converted, so a failed read leaves complete
        // records.
        m_nCount += n;
        done += n;
    }
    return available < count ? kShortImage : 0;
}
