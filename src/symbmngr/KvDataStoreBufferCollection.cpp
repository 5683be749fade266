/*
 * Hands out pieces of text memory from a chain of equally sized buffers and saves or loads that
 * chain. A piece is named by a buffer index and an offset, which At turns back into an address.
 * Allocation works at m_nCurrent and moves on to the next buffer when a piece does not fit.
 */
#include "KvDataStoreBufferCollection.h"

#include "kvutils/KvArchive.h"
#include "SymbMngrIo.h"

#include <memory>

namespace {
// A stored buffer needs at least its frame and its used count.
constexpr std::uint64_t kMinStoredBuffer = 2 + 17 + 4;
} // namespace

KvDataStoreBufferCollection::KvDataStoreBufferCollection() : KvTPtrCollection(32, 32, true) {
    Add(new KvDataStoreBuffer(m_nStandardSize));
}

bool KvDataStoreBufferCollection::Allocate(int size, int& bufferIndex, int& offset) {
    // A larger piece would fit in no buffer, so it is refused before the chain grows.
    if (size < 0 || size > m_nStandardSize)
        return false;
    offset = m_nCount > 0 ? m_pData[m_nCurrent]->Allocate(size) : -1;
    if (offset < 0) {
        // The rest of the old buffer stays unused: with 10 bytes left, a request for 20 goes to
        // the next buffer.
        const int next = m_nCount > 0 ? m_nCurrent + 1 : 0;
        if (next >= m_nCount) {
            auto buffer = std::make_unique<KvDataStoreBuffer>(m_nStandardSize);
            // A buffer without its memory is freed by the unique_ptr and never joins the chain.
            if (buffer->GetCapacity() != m_nStandardSize)
                return false;
            Add(buffer.release());
        }
        m_nCurrent = next;
        offset = m_pData[m_nCurrent]->Allocate(size);
        if (offset < 0)
            return false;
    }
    bufferIndex = m_nCurrent;
    return true;
}

char* KvDataStoreBufferCollection::At(int bufferIndex, int offset) const {
    const KvDataStoreBuffer* buffer = GetBuffer(bufferIndex);
    return buffer ? buffer->At(offset) : nullptr;
}

void KvDataStoreBufferCollection::Empty() {
    if (m_nCount == 0) // a load that failed after dropping the smaller buffers
        Add(new KvDataStoreBuffer(m_nStandardSize));
    for (int i = 0; i < m_nCount; ++i)
        m_pData[i]->Empty();
    m_nCurrent = 0;
}

int KvDataStoreBufferCollection::Serialize(KvArchive& ar) {
    if (int result = StreamableObject::Serialize(ar))
        return result;
    if (ar.IsStoring()) {
        symbmngr_io::WriteInt32(ar, m_nCount);
        symbmngr_io::WriteInt32(ar, m_nStandardSize);
        symbmngr_io::WriteInt32(ar, m_nCurrent);
        for (int i = 0; i < m_nCount; ++i)
            if (int result = m_pData[i]->Serialize(ar))
                return result;
        return 0;
    }
    std::int32_t count = 0, standardSize = 0, current = 0;
    if (!ar.ReadInt32(count) || !ar.ReadInt32(standardSize) ||
        !ar.ReadInt32(current))
        return kStreamErrorDamaged;
    // The format has no check of its own: a store without buffers, a size below one byte or a
    // current buffer outside the stored ones cannot have been written by us.
    if (count < 1 || static_cast<std::uint64_t>(count) * kMinStoredBuffer > ar.RemainingBytes() ||
        standardSize < 1 || current < 0 || current >= count)
        return kStreamErrorDamaged;
    // Buffers smaller than the stored size could not take the stored texts, so they are dropped;
    // with an equal or smaller stored size the existing buffers and their size are kept.
    if (standardSize > m_nStandardSize) {
        DeleteAll();
        m_nStandardSize = standardSize;
    }
    m_nCurrent = 0;
    for (int i = 0; i < count; ++i) {
        // Buffers already in the chain are loaded in place, and only the missing ones are created.
        if (i >= m_nCount) {
            auto buffer = std::make_unique<KvDataStoreBuffer>(m_nStandardSize);
            if (buffer->GetCapacity() != m_nStandardSize)
                return kErrorNoMemory;
            Add(buffer.release());
        }
        if (int result = m_pData[i]->Serialize(ar))
            return result;
    }
    // Set last, so a load that fails halfway leaves index 0 current.
    m_nCurrent = current;
    return 0;
}
