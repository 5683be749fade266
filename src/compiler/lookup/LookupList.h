#pragma once

#include "kvutils/KvBlockVector.h"

#include <cstdint>
#include <cstring>
#include <deque>

// A growable list with the capacity and grow step of the stored collection images: the logical
// capacity grows by the grow step when an insertion finds the list full, exactly as the stored
// image records it, while the storage itself is an ordinary vector (one that grows by remapping).
// Records that callers hold by address live in a deque (Container), whose elements never move.
template <typename T, typename Container = KvBlockVector<T>>
class LookupList {
public:
    LookupList(int capacity = 0, int growBy = 0) : m_capacity(capacity), m_growBy(growBy) {}

    int GetCount() const { return m_count; }
    int GetCapacity() const { return m_capacity; }
    int GetGrowBy() const { return m_growBy; }

    T& operator[](int i) { return m_items[static_cast<size_t>(i)]; }
    const T& operator[](int i) const { return m_items[static_cast<size_t>(i)]; }

    // Capacity and grow step as a stored image or a constructor gives them; the contents stay.
    void SetSize(int capacity, int growBy)
    {
        if (capacity < GetCount())
            capacity = GetCount();
        m_capacity = capacity;
        if (growBy >= 0)
            m_growBy = growBy;
    }
    // Reserves the storage for the whole capacity (for the large shared stores).
    void ReserveCapacity()
    {
        if constexpr (requires(Container c) { c.reserve(size_t(1)); })
            m_items.reserve(static_cast<size_t>(m_capacity));
    }

    int Add(const T& item)
    {
        Grow();
        m_items.push_back(item);
        return m_count++;
    }
    void InsertAt(int index, const T& item)
    {
        Grow();
        m_items.insert(m_items.begin() + index, item);
        ++m_count;
    }
    // The items in order, for sorting in place.
    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    // Count back to 0; capacity and grow step stay (the table's Clear).
    void RemoveAllKeepSize()
    {
        m_items.clear();
        m_count = 0;
    }
    void Resize(int count)
    {
        m_items.resize(static_cast<size_t>(count));
        m_count = count;
    }

private:
    void Grow()
    {
        if (GetCount() >= m_capacity)
            m_capacity += m_growBy > 0 ? m_growBy : 1;
    }

    Container m_items;
    int m_count = 0; // the items' count, kept: a deque's takes a computation to tell
    int m_capacity;
    int m_growBy;
};
