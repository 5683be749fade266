// A vector of plain records in a KvBlock: growing a large one remaps its pages instead of copying
// them and touching new ones, which is most of what filling a large store costs in a fresh process.
#pragma once

#include "KvBlock.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// The block's length is tracked as m_capacity elements, never as m_size: that is the length
// KvBlockResize and KvBlockFree must be given. A pointer or iterator is good only until the next
// growth, which may move the block.
template <class T> class KvBlockVector {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "block vector elements are plain records");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    KvBlockVector() = default;
    KvBlockVector(const KvBlockVector& other) { *this = other; }
    KvBlockVector(KvBlockVector&& other) noexcept { swap(other); }
    KvBlockVector& operator=(const KvBlockVector& other) {
        if (this != &other) {
            // Only the size drops here; the old block is kept and reused when it is large enough
            // for the copy.
            clear();
            reserve(other.m_size);
            if (other.m_size)
                std::memcpy(static_cast<void*>(m_data), other.m_data, Bytes(other.m_size));
            m_size = other.m_size;
        }
        return *this;
    }
    KvBlockVector& operator=(KvBlockVector&& other) noexcept {
        // Going through a temporary makes self-move harmless: the contents pass into taken and
        // come back with the swap. The old block is freed with taken.
        KvBlockVector taken(std::move(other)); // the source is left empty, as a vector's is
        swap(taken);
        return *this;
    }
    ~KvBlockVector() { KvBlockFree(m_data, Bytes(m_capacity)); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_capacity; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](std::size_t i) { return m_data[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }
    T& back() { return m_data[m_size - 1]; }
    iterator begin() { return m_data; }
    iterator end() { return m_data + m_size; }
    const_iterator begin() const { return m_data; }
    const_iterator end() const { return m_data + m_size; }

    void reserve(std::size_t n) {
        // Never shrinks. A request for 0 ends here too, so the block functions get the non-zero
        // lengths they need.
        if (n <= m_capacity)
            return;
        void* block = m_data ? KvBlockResize(m_data, Bytes(m_capacity), Bytes(n)) : KvBlockAllocate(Bytes(n));
        // A failed resize leaves the old block as it was, and the members are set only afterwards,
        // so the vector keeps its contents when this throws.
        if (!block)
            throw std::bad_alloc();
        m_data = static_cast<T*>(block);
        m_capacity = n;
    }
    void push_back(const T& value) {
        if (m_size == m_capacity) {
            const T copy = value; // the value may live in the storage
            Grow(m_size + 1);
            new (m_data + m_size++) T(copy);
            return;
        }
        new (m_data + m_size++) T(value);
    }
    iterator insert(const_iterator at, const T& value) {
        // The position is kept as an index because Grow may move the block and leave the iterator
        // dangling.
        const std::size_t index = static_cast<std::size_t>(at - m_data);
        const T copy = value;
        Grow(m_size + 1);
        // Source and target overlap, hence memmove: inserting at index 1 of 3 elements shifts 2 of
        // them up by one.
        std::memmove(static_cast<void*>(m_data + index + 1), m_data + index, Bytes(m_size - index));
        new (m_data + index) T(copy);
        ++m_size;
        return m_data + index;
    }
    void resize(std::size_t n) { resize(n, T{}); }
    void resize(std::size_t n, const T& value) {
        if (n > m_size) {
            const T copy = value;
            Grow(n);
            // Slots above m_size may hold old elements after a clear or a shrink, so they are
            // filled here rather than assumed zero.
            std::fill(m_data + m_size, m_data + n, copy);
        }
        m_size = n;
    }
    void assign(std::size_t n, const T& value) {
        // Copied first, since the value may be an element about to be overwritten.
        const T copy = value;
        m_size = 0;
        resize(n, copy);
    }
    void clear() { m_size = 0; }
    void swap(KvBlockVector& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    static std::size_t Bytes(std::size_t n) { return n * sizeof(T); }
    // Capacity starts at 16 and at least doubles, so repeated push_back goes 16, 32, 64; reserve
    // called directly takes exactly what was asked.
    void Grow(std::size_t needed) {
        if (needed > m_capacity)
            reserve(std::max<std::size_t>({needed, 2 * m_capacity, 16}));
    }

    T* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};
