/*
 * Hands out space from one block by moving a used mark forward, and saves or restores the used
 * part. Allocate returns offsets, which At turns into addresses. Loading can replace the block, so
 * an address from At must not be kept across it.
 */
#include "KvDataStoreBuffer.h"

#include "kvutils/KvArchive.h"
#include "SymbMngrIo.h"

#include <new>

KvDataStoreBuffer::KvDataStoreBuffer(int capacity) {
    if (capacity > 0) {
        // Not zero-filled: an unused buffer costs no memory until it is written.
        m_pData.reset(new (std::nothrow) char[static_cast<std::size_t>(capacity)]);
        m_nCapacity = m_pData ? capacity : 0;
    }
}

int KvDataStoreBuffer::Allocate(int size) {
    // Comparing with the free space avoids overflow in m_nUsed + size: with capacity 100 and 90
    // used, 20 exceeds 10 and gives -1.
    if (size < 0 || size > m_nCapacity - m_nUsed)
        return -1;
    const int offset = m_nUsed;
    m_nUsed += size;
    return offset;
}

char* KvDataStoreBuffer::At(int offset) const {
    if (offset < 0 || offset >= m_nUsed)
        return nullptr;
    return m_pData.get() + offset;
}

int KvDataStoreBuffer::Serialize(KvArchive& ar) {
    if (int result = StreamableObject::Serialize(ar))
        return result;
    if (ar.IsStoring()) {
        symbmngr_io::WriteInt32(ar, m_nUsed);
        if (m_nUsed > 0)
            ar.Write(m_pData.get(), static_cast<std::uint32_t>(m_nUsed));
        return 0;
    }
    m_nUsed = 0;
    std::int32_t used = 0;
    // The stored length is checked against the remaining bytes before it sizes an allocation.
    if (!ar.ReadInt32(used) || used < 0 ||
        static_cast<std::uint64_t>(used) > ar.RemainingBytes())
        return kStreamErrorDamaged;
    if (used > m_nCapacity) {
        std::unique_ptr<char[]> data(new (std::nothrow) char[static_cast<std::size_t>(used)]);
        if (!data)
            return 1001;
        m_pData = std::move(data);
        m_nCapacity = used;
    }
    if (used > 0 && ar.Read(m_pData.get(), static_cast<std::uint32_t>(used)) != static_cast<std::uint32_t>(used))
        return kStreamErrorDamaged;
    // Set only after a complete read, so a failed load leaves the buffer empty.
    m_nUsed = used;
    return 0;
}
