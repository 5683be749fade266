// Calls handed over from other threads and run one at a time by one thread, as the environment's
// user-interface thread runs the calls that come over connections: a queue that a thread serves (the
// program's main thread, say), or a thread of its own that serves one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace servingthread {

class CallQueue {
public:
    // Hands the call over and waits until it has run.
    void Run(const std::function<void()>& call) {
        bool done = false;
        std::unique_lock lock(mutex_);
        queue_.push_back({&call, &done});
        wake_.notify_all();
        finished_.wait(lock, [&] { return done; });
    }
    // Runs what is handed over; waits at most the period for the first call. False once stopped
    // with nothing left to run.
    bool Serve(std::chrono::milliseconds period) {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, period, [&] { return stop_ || !queue_.empty(); });
        while (!queue_.empty()) {
            auto [call, done] = queue_.front();
            queue_.pop_front();
            lock.unlock();
            (*call)();
            lock.lock();
            *done = true;
            finished_.notify_all();
        }
        return !stop_;
    }
    void Stop() {
        std::lock_guard lock(mutex_);
        stop_ = true;
        wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::deque<std::pair<const std::function<void()>*, bool*>> queue_;
    bool stop_ = false;
};

class ServingThread {
public:
    ServingThread() : thread_([this] { while (queue_.Serve(std::chrono::hours(1))) {} }) {}
    ~ServingThread() {
        queue_.Stop();
        thread_.join();
    }
    std::thread::id Id() const { return thread_.get_id(); }
    void Run(const std::function<void()>& call) { queue_.Run(call); }

private:
    CallQueue queue_;
    std::thread thread_;
};

} // namespace servingthread
