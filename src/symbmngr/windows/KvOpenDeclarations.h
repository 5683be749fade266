// The ids of the open units, structures and enumerations of the developer window, innermost last,
// bounded: a push beyond the capacity is refused, so the window can offer no button that would make one.
#pragma once

#include <cstddef>
#include <vector>

class KvOpenDeclarations {
public:
    explicit KvOpenDeclarations(std::size_t capacity) : m_nCapacity(capacity) { m_Ids.reserve(capacity); }

    bool Push(int id) {
        if (Full())
            return false;
        m_Ids.push_back(id);
        return true;
    }
    // The innermost id, taken off; 0 when none is open.
    int Pop() {
        if (m_Ids.empty())
            return 0;
        const int id = m_Ids.back();
        m_Ids.pop_back();
        return id;
    }
    int Top() const { return m_Ids.empty() ? 0 : m_Ids.back(); }
    bool Empty() const { return m_Ids.empty(); }
    bool Full() const { return m_Ids.size() >= m_nCapacity; }
    int Depth() const { return static_cast<int>(m_Ids.size()); }
    void Clear() { m_Ids.clear(); }

private:
    std::size_t m_nCapacity;
    std::vector<int> m_Ids;
};
