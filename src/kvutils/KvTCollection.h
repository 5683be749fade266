// Growable array of plain records stored by value in one block. Archived as its frame, capacity,
// grow step, count and the count elements' images.
#pragma once

#include "KvArchive.h"
#include "KvBlock.h"
#include "KvElementTraits.h"
#include "KvTemplateHeaders.h"
#include "StreamableObject.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

template <class TYPE, class ARG_TYPE> class KvTCollection : public StreamableObject {
    static_assert(std::is_trivially_copyable_v<TYPE>, "collection elements are plain records");

public:
    // Temporaries are accepted where the stored signature takes a reference.
    using ArgType = std::conditional_t<std::is_reference_v<ARG_TYPE>, const TYPE&, TYPE>;

    // The largest element image a stored collection may claim: a 32-bit writer could not hold more.
    static constexpr std::int64_t kMaxImageBytes = 0x7FFFFFFF;
    static constexpr std::int64_t kMaxElements =
        kMaxImageBytes / std::max<std::int64_t>(sizeof(TYPE), KvElementStoredSize<TYPE>());

    KvTCollection(int nSize, int nGrowBy) { SetSize(nSize, nGrowBy); }

    ~KvTCollection() override {
        KvTCollection::AssertValid();
        Free();
        m_nSize = m_nGrowBy = m_nCount = 0;
    }

    KvTCollection(const KvTCollection&) = delete;
    KvTCollection& operator=(const KvTCollection&) = delete;

    void AssertValid() const override {
        if (m_pData == nullptr) {
            KV_ASSERT(m_nSize == 0, kKvTCollectionHeader);
        } else {
            KV_ASSERT(m_nSize >= 0, kKvTCollectionHeader);
            KV_ASSERT(m_nCount <= m_nSize, kKvTCollectionHeader);
            KV_ASSERT(m_nSize <= m_nAllocated, kKvTCollectionHeader);
            KV_ASSERT(m_pData, kKvTCollectionHeader);
        }
    }

    const char* GetStoredClassName() const override {
        if constexpr (KvNamedType<TYPE>) {
            static const std::string name = std::string("KvTCollection<") + KvTypeName<TYPE>::value + "," +
                                            KvTypeName<TYPE>::value +
                                            (std::is_reference_v<ARG_TYPE> ? " &>" : ">");
            return name.c_str();
        } else {
            return nullptr; // a derived class names itself
        }
    }

    // Called by SetSize after the elements were copied and before the old block is freed (not for a
    // collection that grows in place).
    virtual void DataMoved(TYPE* /*pOld*/, TYPE* /*pNew*/) {}

    void SetSize(int nNewSize, int nNewGrowBy = -1) {
        KV_ASSERT(nNewSize >= m_nCount && nNewGrowBy >= -1, kKvTCollectionHeader);
        bool allocated = Resize(nNewSize, nNewGrowBy);
        KV_ASSERT(allocated, kKvTCollectionHeader);
    }

    // Holds storage for `nSlots` elements without changing the capacity (the stored one), so the
    // collection can take that many before it next moves.
    void Reserve(int nSlots) {
        if (nSlots > m_nAllocated && m_pData != nullptr) {
            bool allocated = Reallocate(nSlots);
            KV_ASSERT(allocated, kKvTCollectionHeader);
        }
    }

    // The bound is the capacity, not the count.
    TYPE& operator[](int nIndex) {
        KV_ASSERT(nIndex >= 0 && nIndex < m_nSize, kKvTCollectionHeader);
        return m_pData[nIndex];
    }

    TYPE operator[](int nIndex) const {
        KV_ASSERT(nIndex >= 0 && nIndex < m_nSize, kKvTCollectionHeader);
        return m_pData[nIndex];
    }

    int Add(ArgType element) {
        int index = m_nCount;
        if (index < m_nSize) { // room at the end: nothing to move
            m_pData[index] = element;
            ++m_nCount;
            return index;
        }
        InsertAt(index, element);
        return index;
    }

    void InsertAt(int nIndex, ArgType element) {
        AssertValid();
        KV_ASSERT(nIndex >= 0 && nIndex <= m_nCount, kKvTCollectionHeader);
        TYPE copy = element; // the element may live in our own storage
        if (m_nCount == m_nSize) {
            KV_ASSERT(m_nGrowBy > 0, kKvTCollectionHeader);
            // A loaded grow step may be large: the sum must not overflow, nor pass the largest image.
            const std::int64_t grown = std::min<std::int64_t>(std::int64_t(m_nSize) + m_nGrowBy, kMaxElements);
            KV_ASSERT(grown > m_nSize, kKvTCollectionHeader);
            GrowTo(grown);
        }
        std::memmove(static_cast<void*>(m_pData + nIndex + 1), m_pData + nIndex,
                     sizeof(TYPE) * static_cast<std::size_t>(m_nCount - nIndex));
        std::memset(static_cast<void*>(m_pData + nIndex), 0, sizeof(TYPE));
        m_pData[nIndex] = copy;
        ++m_nCount;
    }

    // Adds n elements at the end in one copy; the capacity ends as n single adds would leave it.
    void Append(const TYPE* elements, int n) {
        AssertValid();
        KV_ASSERT(n >= 0 && std::int64_t(m_nCount) + n <= kMaxElements, kKvTCollectionHeader);
        if (n == 0)
            return;
        if (m_nCount + n > m_nSize) {
            KV_ASSERT(m_nGrowBy > 0, kKvTCollectionHeader);
            const std::int64_t steps = (std::int64_t(m_nCount) + n - m_nSize + m_nGrowBy - 1) / m_nGrowBy;
            const std::int64_t grown = std::min<std::int64_t>(m_nSize + steps * m_nGrowBy, kMaxElements);
            GrowTo(grown);
        }
        std::memcpy(static_cast<void*>(m_pData + m_nCount), elements, Bytes(n));
        m_nCount += n;
    }

    void RemoveAt(int nIndex) {
        AssertValid();
        KV_ASSERT(nIndex >= 0 && nIndex < m_nCount, kKvTCollectionHeader);
        std::memmove(static_cast<void*>(m_pData + nIndex), m_pData + nIndex + 1,
                     sizeof(TYPE) * static_cast<std::size_t>(m_nCount - nIndex - 1));
        --m_nCount;
        std::memset(static_cast<void*>(m_pData + m_nCount), 0, sizeof(TYPE));
    }

    // Frees the storage; the grow step is lost too.
    void RemoveAll() {
        if (m_pData != nullptr)
            KV_ASSERT(m_nCount >= 0 && m_nCount <= m_nSize, kKvTCollectionHeader);
        Free();
        m_nSize = m_nGrowBy = m_nCount = 0;
    }

    int FreeExtra() {
        AssertValid();
        if (m_nCount != m_nSize) {
            if (m_nCount > 0) {
                bool allocated = Reallocate(m_nCount, false);
                KV_ASSERT(allocated, kKvTCollectionHeader);
            } else {
                Free();
            }
            m_nSize = m_nCount;
        }
        return m_nCount;
    }

    int Find(const TYPE& value) const requires std::equality_comparable<TYPE> {
        for (int i = 0; i < m_nCount; ++i)
            if (m_pData[i] == value)
                return i;
        return -1;
    }

    template <class Predicate> int FindIf(Predicate predicate) const {
        for (int i = 0; i < m_nCount; ++i)
            if (predicate(m_pData[i]))
                return i;
        return -1;
    }

    // The storage of slots [from, to) brought into memory ahead of filling them (see KvBlockPrefault).
    void Prefault(int from, int to) {
        if (m_pData != nullptr && from < to)
            KvBlockPrefault(m_pData, Bytes(m_nAllocated), Bytes(from), Bytes(to));
    }

    int GetCount() const { return m_nCount; }
    int GetSize() const { return m_nSize; }
    int GetGrowBy() const { return m_nGrowBy; }
    TYPE* GetData() { return m_pData; }
    const TYPE* GetData() const { return m_pData; }

    int Serialize(KvArchive& ar) override {
        if (int result = StreamableObject::Serialize(ar))
            return result;
        if constexpr (!KvArchivableElement<TYPE>) {
            KvAssertFailed("KvElementTraits<TYPE>", kKvTCollectionHeader, __LINE__);
        } else {
            if (ar.IsStoring()) {
                ar << static_cast<std::int32_t>(m_nSize) << static_cast<std::int32_t>(m_nGrowBy)
                   << static_cast<std::int32_t>(m_nCount);
                StoreElements(ar);
                return 0;
            }
            return LoadImage(ar);
        }
    }

protected:
    TYPE* m_pData = nullptr;
    int m_nSize = 0;
    int m_nGrowBy = 0;
    int m_nCount = 0;

    // Set by a collection that needs no DataMoved and writes no slot past its count (so those stay
    // zero): its storage then grows without a copy where it can.
    bool m_bGrowsInPlace = false;

private:
    // The slots held, at least the capacity; past the capacity they are zero.
    int m_nAllocated = 0;

    static std::size_t Bytes(int n) { return static_cast<std::size_t>(n) * sizeof(TYPE); }

    // The capacity grows by the step as stored; the storage at least doubles, so a large collection
    // is not moved again every step.
    void GrowTo(std::int64_t capacity) {
        if (capacity > m_nAllocated)
            Reserve(static_cast<int>(
                std::min<std::int64_t>(std::max<std::int64_t>(capacity, 2 * std::int64_t(m_nAllocated)), kMaxElements)));
        SetSize(static_cast<int>(capacity), -1);
    }

    void Free() {
        KvBlockFree(m_pData, Bytes(m_nAllocated));
        m_pData = nullptr;
        m_nAllocated = 0;
    }

    // Moves the elements to a new block of `nSlots` slots (at least the count), every slot past them
    // zero; DataMoved sees both blocks (FreeExtra never called it).
    bool Reallocate(int nSlots, bool notify = true) {
        if (m_bGrowsInPlace && nSlots > m_nAllocated && m_pData != nullptr)
            return Regrow(nSlots);
        auto* data = static_cast<TYPE*>(KvBlockAllocate(Bytes(nSlots)));
        if (data == nullptr)
            return false;
        if (m_nCount > 0)
            std::memcpy(static_cast<void*>(data), m_pData, Bytes(m_nCount));
        if (notify)
            DataMoved(m_pData, data);
        KvBlockFree(m_pData, Bytes(m_nAllocated));
        m_pData = data;
        m_nAllocated = nSlots;
        if (m_nSize > nSlots)
            m_nSize = nSlots;
        return true;
    }

    // Growth in place where the block allows it: a large block keeps its pages, the new ones come
    // zeroed and cost nothing until used. The slots past the count are zero already (see
    // m_bGrowsInPlace): clearing them would bring every page of the capacity into memory.
    bool Regrow(int nSlots) {
        auto* data = static_cast<TYPE*>(KvBlockResize(m_pData, Bytes(m_nAllocated), Bytes(nSlots)));
        if (data == nullptr)
            return false;
        m_pData = data;
        m_nAllocated = nSlots;
        return true;
    }

    bool Resize(int nNewSize, int nNewGrowBy) {
        if (nNewGrowBy >= 0)
            m_nGrowBy = nNewGrowBy;
        if (m_pData == nullptr) {
            if (nNewSize > 0) {
                m_pData = static_cast<TYPE*>(KvBlockAllocate(Bytes(nNewSize)));
                if (m_pData == nullptr)
                    return false;
                m_nAllocated = nNewSize;
            }
            m_nSize = nNewSize;
            m_nCount = 0;
            return true;
        }
        if (nNewSize == m_nCount)
            return true;
        if (nNewSize > m_nAllocated || nNewSize < m_nSize) {
            // Held storage shrinks only when asked to.
            if (!Reallocate(nNewSize))
                return false;
        } else if (m_nSize > m_nCount) {
            // What a move would have given: the nSlots past the elements zero.
            std::memset(static_cast<void*>(m_pData + m_nCount), 0, Bytes(m_nSize - m_nCount));
        }
        m_nSize = nNewSize;
        return true;
    }

    static bool ReadInt(KvArchive& ar, std::int32_t& value) {
        unsigned char b[4];
        if (ar.Read(b, 4) != 4)
            return false;
        value = static_cast<std::int32_t>(KvLoadLE32(b));
        return true;
    }

    void StoreElements(KvArchive& ar) const {
        using Traits = KvElementTraits<TYPE>;
        const std::size_t total = static_cast<std::size_t>(m_nCount);
        if constexpr (KvElementBlockCopy<TYPE>()) {
            ar.Write(m_pData, static_cast<std::uint32_t>(total * sizeof(TYPE)));
        } else {
            unsigned char chunk[65536];
            constexpr std::size_t perChunk = std::max<std::size_t>(1, sizeof chunk / Traits::kStoredSize);
            static_assert(Traits::kStoredSize <= sizeof chunk);
            for (std::size_t done = 0; done < total;) {
                std::size_t n = std::min(perChunk, total - done);
                for (std::size_t i = 0; i < n; ++i)
                    Traits::Store(m_pData[done + i], chunk + i * Traits::kStoredSize);
                ar.Write(chunk, static_cast<std::uint32_t>(n * Traits::kStoredSize));
                done += n;
            }
        }
    }

    // A damaged image (impossible sizes, a count above the capacity, missing bytes) is refused
    // before anything is copied; the collection is then left empty.
    int LoadImage(KvArchive& ar) {
        using Traits = KvElementTraits<TYPE>;
        RemoveAll();
        std::int32_t capacity = 0, growBy = 0, count = 0;
        if (!ReadInt(ar, capacity) || !ReadInt(ar, growBy) || !ReadInt(ar, count))
            return kStreamErrorDamaged;
        const std::int64_t largest = std::max<std::int64_t>(Traits::kStoredSize, sizeof(TYPE));
        // No collection could ever grow by a step larger than the largest image.
        if (capacity < 0 || growBy < -1 || capacity * largest > kMaxImageBytes || growBy * largest > kMaxImageBytes)
            return kStreamErrorDamaged;
        if (count < 0 || count > capacity)
            return kStreamErrorDamaged;
        // A count the file cannot hold is refused before anything is allocated or cleared for it.
        const std::uint64_t elementBytes = KvElementBlockCopy<TYPE>() ? sizeof(TYPE) : Traits::kStoredSize;
        if (static_cast<std::uint64_t>(count) * elementBytes > ar.RemainingBytes())
            return kStreamErrorDamaged;
        if (!Resize(capacity, growBy))
            return kStreamErrorDamaged;
        const std::size_t total = static_cast<std::size_t>(count);
        bool complete = true;
        if constexpr (KvElementBlockCopy<TYPE>()) {
            const auto bytes = static_cast<std::uint32_t>(total * sizeof(TYPE));
            complete = ar.Read(m_pData, bytes) == bytes;
        } else {
            unsigned char chunk[65536];
            constexpr std::size_t perChunk = std::max<std::size_t>(1, sizeof chunk / Traits::kStoredSize);
            for (std::size_t done = 0; done < total && complete;) {
                std::size_t n = std::min(perChunk, total - done);
                const auto bytes = static_cast<std::uint32_t>(n * Traits::kStoredSize);
                complete = ar.Read(chunk, bytes) == bytes;
                for (std::size_t i = 0; complete && i < n; ++i)
                    Traits::Load(chunk + i * Traits::kStoredSize, m_pData[done + i]);
                done += n;
            }
        }
        if (!complete) {
            std::memset(static_cast<void*>(m_pData), 0, sizeof(TYPE) * total);
            return kStreamErrorDamaged;
        }
        m_nCount = count;
        return 0;
    }
};
