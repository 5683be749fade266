// 32-bit handles for objects that live on one side of a thread or a stored field.
// A handle is never handed out twice while the counter has not wrapped, and never to a live
// object after it wraps, so a stale handle finds nothing instead of a newer object.
#pragma once

#include "platform/win/WinTypes.h"

#include <mutex>
#include <unordered_map>

namespace platform {

template <class T>
class HandleTable {
public:
    explicit HandleTable(HWND first = 0x100) : next_(first) {}

    HWND Add(T* object) {
        std::lock_guard lock(mutex_);
        HWND handle;
        do {
            handle = next_++;
        } while (handle == 0 || handle == 0xFFFFFFFF || objects_.count(handle) != 0);
        objects_.emplace(handle, object);
        return handle;
    }

    void Remove(HWND handle) {
        std::lock_guard lock(mutex_);
        objects_.erase(handle);
    }

    T* Find(HWND handle) const {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(handle);
        return it == objects_.end() ? nullptr : it->second;
    }

    bool Contains(HWND handle) const { return Find(handle) != nullptr; }

    std::size_t Count() const {
        std::lock_guard lock(mutex_);
        return objects_.size();
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<HWND, T*> objects_;
    HWND next_;
};

} // namespace platform
