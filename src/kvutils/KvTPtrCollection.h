// Growable array of element pointers that may own the elements and may keep them sorted. Archived
// as its frame only; derived classes that store their elements do so in their own Serialize.
#pragma once

#include "KvElementTraits.h"
#include "KvTemplateHeaders.h"
#include "StreamableObject.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

template <class TYPE> class KvTPtrCollection : public StreamableObject {
public:
    using SortFunctionType = int (*)(TYPE*, TYPE*);

    KvTPtrCollection(int nSize, int nGrowBy, bool bOwnsElements, SortFunctionType sortFunction = nullptr) {
        SetSize(nSize, nGrowBy);
        m_bOwnsElements = bOwnsElements;
        SortFunction = sortFunction;
    }

    ~KvTPtrCollection() override {
        KvTPtrCollection::AssertValid();
        if (m_bOwnsElements)
            DestructElements(m_pData, m_nCount);
        std::free(m_pData);
        m_pData = nullptr;
        m_nSize = m_nGrowBy = m_nCount = 0;
    }

    KvTPtrCollection(const KvTPtrCollection&) = delete;
    KvTPtrCollection& operator=(const KvTPtrCollection&) = delete;

    void AssertValid() const override {
        if (m_pData == nullptr) {
            KV_ASSERT(m_nSize == 0, kKvTPtrCollectionHeader);
        } else {
            KV_ASSERT(m_nSize >= 0, kKvTPtrCollectionHeader);
            KV_ASSERT(m_nCount <= m_nSize, kKvTPtrCollectionHeader);
            KV_ASSERT(m_pData, kKvTPtrCollectionHeader);
        }
    }

    const char* GetStoredClassName() const override {
        if constexpr (KvNamedType<TYPE>) {
            static const std::string name = std::string("KvTPtrCollection<") + KvTypeName<TYPE>::value + ">";
            return name.c_str();
        } else {
            return nullptr; // a derived class names itself
        }
    }

    void SetSize(int nNewSize, int nNewGrowBy = -1) {
        KV_ASSERT(nNewSize >= m_nCount && nNewGrowBy >= -1, kKvTPtrCollectionHeader);
        if (nNewGrowBy >= 0)
            m_nGrowBy = nNewGrowBy;
        if (m_pData == nullptr) {
            if (nNewSize > 0) {
                m_pData = Allocate(nNewSize);
                KV_ASSERT(m_pData, kKvTPtrCollectionHeader);
            }
            m_nSize = nNewSize;
            m_nCount = 0;
            return;
        }
        if (nNewSize == m_nCount)
            return;
        TYPE** data = Allocate(nNewSize);
        KV_ASSERT(data, kKvTPtrCollectionHeader);
        std::memcpy(data, m_pData, sizeof(TYPE*) * static_cast<std::size_t>(m_nCount));
        std::free(m_pData);
        m_pData = data;
        m_nSize = nNewSize;
    }

    TYPE*& operator[](int nIndex) {
        KV_ASSERT(nIndex >= 0 && nIndex < m_nSize, kKvTPtrCollectionHeader);
        return m_pData[nIndex];
    }

    TYPE* operator[](int nIndex) const {
        KV_ASSERT(nIndex >= 0 && nIndex < m_nSize, kKvTPtrCollectionHeader);
        return m_pData[nIndex];
    }

    // The index the element has once the collection is sorted again.
    int Add(TYPE* element) {
        int index = m_nCount;
        InsertAt(index, element);
        if (SortFunction != nullptr && m_pData[index] != element)
            index = IndexOf(element);
        return index;
    }

    int InsertAt(int nIndex, TYPE* element) {
        AssertValid();
        KV_ASSERT(nIndex >= 0 && nIndex <= m_nCount, kKvTPtrCollectionHeader);
        if (m_nCount == m_nSize) {
            KV_ASSERT(m_nGrowBy > 0, kKvTPtrCollectionHeader);
            SetSize(m_nSize + m_nGrowBy, -1);
        }
        std::memmove(m_pData + nIndex + 1, m_pData + nIndex,
                     sizeof(TYPE*) * static_cast<std::size_t>(m_nCount - nIndex));
        m_pData[nIndex] = element;
        ++m_nCount;
        return SortFunction != nullptr ? Sort() : 0;
    }

    // Detaches the element; it is not deleted.
    void RemoveAt(int nIndex) {
        AssertValid();
        KV_ASSERT(nIndex >= 0 && nIndex < m_nCount, kKvTPtrCollectionHeader);
        std::memmove(m_pData + nIndex, m_pData + nIndex + 1,
                     sizeof(TYPE*) * static_cast<std::size_t>(m_nCount - nIndex - 1));
        --m_nCount;
        m_pData[m_nCount] = nullptr;
    }

    // Deletes the element, owned or not, and closes the gap.
    void DeleteAt(int nIndex) {
        AssertValid();
        KV_ASSERT(nIndex >= 0 && nIndex < m_nCount, kKvTPtrCollectionHeader);
        DestructElements(m_pData + nIndex, 1);
        RemoveAt(nIndex);
    }

    // Deletes every element, owned or not; the storage stays.
    void DeleteAll() {
        AssertValid();
        DestructElements(m_pData, m_nCount);
        Empty();
    }

    // Empties the collection, deleting the elements only when it owns them; the storage stays.
    void RemoveAll() {
        AssertValid();
        if (m_bOwnsElements)
            DestructElements(m_pData, m_nCount);
        Empty();
    }

    int IndexOf(const TYPE* element) const {
        for (int i = 0; i < m_nCount; ++i)
            if (m_pData[i] == element)
                return i;
        return -1;
    }

    template <class Predicate> TYPE* FirstThat(Predicate predicate) const {
        for (int i = 0; i < m_nCount; ++i)
            if (predicate(m_pData[i]))
                return m_pData[i];
        return nullptr;
    }

    // Exchange sort; elements that compare equal do not keep their order.
    int Sort() {
        KV_ASSERT(SortFunction != 0, kKvTPtrCollectionHeader);
        for (int i = 0; i < m_nCount - 1; ++i)
            for (int j = i + 1; j < m_nCount; ++j)
                if (SortFunction(m_pData[i], m_pData[j]) > 0)
                    std::swap(m_pData[i], m_pData[j]);
        return 0;
    }

    int GetCount() const { return m_nCount; }
    int GetSize() const { return m_nSize; }
    int GetGrowBy() const { return m_nGrowBy; }
    bool OwnsElements() const { return m_bOwnsElements; }

    SortFunctionType SortFunction = nullptr;

protected:
    TYPE** m_pData = nullptr;
    int m_nSize = 0;
    int m_nGrowBy = 0;
    int m_nCount = 0;
    bool m_bOwnsElements = false;

private:
    static TYPE** Allocate(int n) {
        return static_cast<TYPE**>(std::calloc(static_cast<std::size_t>(n), sizeof(TYPE*)));
    }

    static void DestructElements(TYPE** elements, int n) {
        KV_ASSERT(n == 0 || elements, kKvTPtrCollectionHeader);
        for (int i = 0; i < n; ++i) {
            if constexpr (std::is_same_v<std::remove_cv_t<TYPE>, char>)
                delete[] elements[i]; // strings are character arrays
            else
                delete elements[i];
            elements[i] = nullptr;
        }
    }

    void Empty() {
        if (m_pData != nullptr)
            std::memset(m_pData, 0, sizeof(TYPE*) * static_cast<std::size_t>(m_nCount));
        m_nCount = 0;
    }
};
