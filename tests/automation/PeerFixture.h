// The environment in this process serving other processes, with their calls on a thread of its own
// as on its user-interface thread, and the notices of their connections' ends counted.
#pragma once

#include "InProcessServerFixture.h"
#include "platform/com/LocalServer.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class PeerSinksTest : public InProcessServerTest {
protected:
    void TearDown() override {
        StopCountingNotices();
        InProcessServerTest::TearDown();
    }

    // Counts the notices of connections' ends from now on; they come after the points' own (the
    // handlers run in the order they were added).
    // The count is shared with the handler: a notice taken before the handler goes may still run.
    void CountNotices() {
        handler_ = platform::AddConnectionClosedHandler([count = count_](platform::LocalConnectionId) {
            std::lock_guard lock(count->mutex);
            ++count->notices;
            count->told.notify_all();
        });
    }
    void StopCountingNotices() {
        if (handler_)
            platform::RemoveConnectionClosedHandler(handler_);
        handler_ = 0;
    }
    int Notices() {
        std::lock_guard lock(count_->mutex);
        return count_->notices;
    }
    // Waits a while at most for the first notice.
    bool AwaitNotice() {
        std::unique_lock lock(count_->mutex);
        return count_->told.wait_for(lock, std::chrono::seconds(10), [&] { return count_->notices > 0; });
    }

private:
    struct NoticeCount {
        std::mutex mutex;
        std::condition_variable told;
        int notices = 0;
    };
    std::shared_ptr<NoticeCount> count_ = std::make_shared<NoticeCount>();
    DWORD handler_ = 0;
};
