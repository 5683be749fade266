// A table of live objects behind 32-bit handles, for every place where the system hands out a cookie that
// stood for an address. A handle carries a slot and that slot's generation, scrambled with a key of the
// table, so a removed (stale) handle, a handle of another table or a made-up number is refused.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

namespace platform {

template <class T> class LiveHandleTable {
public:
    static constexpr std::uint32_t kSlotBits = 20;
    static constexpr std::uint32_t kMaxSlots = (1u << kSlotBits) - 1;

    LiveHandleTable() : key_(std::random_device{}()) {}
    LiveHandleTable(const LiveHandleTable&) = delete;
    LiveHandleTable& operator=(const LiveHandleTable&) = delete;

    // 0 when the table is full; a handle is never 0.
    std::uint32_t Add(T value) {
        std::lock_guard lock(mutex_);
        std::uint32_t slot;
        if (!free_.empty()) {
            // Oldest freed slot first, so a stale handle stays refused as long as possible.
            slot = free_.front();
            free_.pop_front();
        } else {
            if (slots_.size() >= kMaxSlots)
                return 0;
            slot = static_cast<std::uint32_t>(slots_.size());
            slots_.push_back(Slot{});
        }
        Slot& s = slots_[slot];
        std::uint32_t handle;
        do {
            s.generation = (s.generation + 1) & 0xFFF;
            handle = Encode(slot, s.generation);
        } while (handle == 0);
        s.value.emplace(std::move(value));
        ++count_;
        return handle;
    }

    // The object behind a live handle (a copy: for a reference-holding T the caller gets its own).
    std::optional<T> Find(std::uint32_t handle) const {
        std::lock_guard lock(mutex_);
        const Slot* s = Lookup(handle);
        if (!s)
            return std::nullopt;
        return *s->value;
    }

    bool Contains(std::uint32_t handle) const {
        std::lock_guard lock(mutex_);
        return Lookup(handle) != nullptr;
    }

    // Removes a live handle and gives its object back; nothing for a stale or forged one.
    std::optional<T> Remove(std::uint32_t handle) {
        std::optional<T> out;
        {
            std::lock_guard lock(mutex_);
            Slot* s = const_cast<Slot*>(Lookup(handle));
            if (!s)
                return std::nullopt;
            out = std::move(s->value);
            s->value.reset();
            free_.push_back(static_cast<std::uint32_t>(s - slots_.data()));
            --count_;
        }
        return out;
    }

    // Removes every entry; the objects are given back for the caller to dispose of outside the lock.
    std::vector<T> Clear() {
        std::vector<T> out;
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i].value) {
                out.push_back(std::move(*slots_[i].value));
                slots_[i].value.reset();
                free_.push_back(static_cast<std::uint32_t>(i));
            }
        }
        count_ = 0;
        return out;
    }

    std::size_t Size() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    struct Slot {
        std::uint32_t generation = 0;
        std::optional<T> value;
    };

    std::uint32_t Encode(std::uint32_t slot, std::uint32_t generation) const {
        return ((generation << kSlotBits) | (slot + 1)) ^ key_;
    }

    const Slot* Lookup(std::uint32_t handle) const {
        if (handle == 0)
            return nullptr;
        const std::uint32_t plain = handle ^ key_;
        const std::uint32_t slotPlusOne = plain & kMaxSlots;
        if (slotPlusOne == 0 || slotPlusOne > slots_.size())
            return nullptr;
        const Slot& s = slots_[slotPlusOne - 1];
        if (!s.value || s.generation != plain >> kSlotBits)
            return nullptr;
        return &s;
    }

    mutable std::mutex mutex_;
    std::uint32_t key_;
    std::vector<Slot> slots_;
    std::deque<std::uint32_t> free_;
    std::size_t count_ = 0;
};

} // namespace platform
