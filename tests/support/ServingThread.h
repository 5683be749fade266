// A thread that runs handed calls one at a time, as the environment's user-interface thread runs the
// calls that come over connections.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace servingthread {

class ServingThread {
public:
    ServingThread() : thread_([this] { Loop(); }) {}
    ~ServingThread() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    std::thread::id Id() const { return thread_.get_id(); }
    void Run(const std::function<void()>& call) {
        bool done = false;
        std::unique_lock lock(mutex_);
        queue_.push_back({&call, &done});
        wake_.notify_all();
        finished_.wait(lock, [&] { return done; });
    }

private:
    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            auto [call, done] = queue_.front();
            queue_.pop_front();
            lock.unlock();
            (*call)();
            lock.lock();
            *done = true;
            finished_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::deque<std::pair<const std::function<void()>*, bool*>> queue_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace servingthread
