// A table of live objects behind 32-bit handles, for every place where the system hands out a number
// that stood for an address: window handles, cookies, records of the COM interfaces. A handle carries
// a slot and that slot's generation, scrambled with a key of the table, so a removed (stale) handle, a
// handle of another table or a made-up number is refused. A slot whose generations are all spent is
// never used again, so a stale handle never finds a newer object. Every call may come from any thread.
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
    static constexpr std::uint32_t kMaxGeneration = (1u << (32 - kSlotBits)) - 1;
    // Never a handle: it stands for "no window" where a handle is expected.
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;

    // Handles are never below lowest (0 is never one), so a table can keep small numbers free.
    explicit LiveHandleTable(std::uint32_t lowest = 1) : key_(std::random_device{}()), lowest_(lowest) {}
    LiveHandleTable(const LiveHandleTable&) = delete;
    LiveHandleTable& operator=(const LiveHandleTable&) = delete;

    // 0 when the table is full; a handle is never 0.
    std::uint32_t Add(T value) {
        std::lock_guard lock(mutex_);
        for (;;) {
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
            while (s.generation < kMaxGeneration) {
                const std::uint32_t handle = Encode(slot, ++s.generation);
                if (handle != 0 && handle != kNone && handle >= lowest_) {
                    s.value.emplace(std::move(value));
                    ++count_;
                    return handle;
                }
            }
            // Every generation of this slot is spent: it stays retired.
        }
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
            Free(static_cast<std::uint32_t>(s - slots_.data()));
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
                Free(static_cast<std::uint32_t>(i));
            }
        }
        return out;
    }

    // The live handles, in slot order.
    std::vector<std::uint32_t> Handles() const {
        std::vector<std::uint32_t> out;
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].value)
                out.push_back(Encode(static_cast<std::uint32_t>(i), slots_[i].generation));
        return out;
    }

    std::size_t Size() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    struct Slot {
        std::uint32_t generation = 0; // of the last handle given out; 0 before the first
        std::optional<T> value;
    };

    std::uint32_t Encode(std::uint32_t slot, std::uint32_t generation) const {
        return ((generation << kSlotBits) | (slot + 1)) ^ key_;
    }

    void Free(std::uint32_t slot) {
        slots_[slot].value.reset();
        if (slots_[slot].generation < kMaxGeneration)
            free_.push_back(slot);
        --count_;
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
    std::uint32_t lowest_;
    std::vector<Slot> slots_;
    std::deque<std::uint32_t> free_;
    std::size_t count_ = 0;
};

} // namespace platform
