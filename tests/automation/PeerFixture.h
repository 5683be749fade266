// The environment in this process serving other processes, with their calls on a thread of its own
// as on its user-interface thread; clients started in processes of their own, and the ends of their
// connections as told.
#pragma once

#include "InProcessServerFixture.h"
#include "platform/com/LocalServer.h"
#include "support/ServingProcess.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// The ends of connections as told to a handler added after the environment's own (the handlers run in
// the order they were added), so what those did is done when an end is seen here. Removed when it goes.
class ClosedConnections {
public:
    ClosedConnections()
        : handler_(platform::AddConnectionClosedHandler([this](platform::LocalConnectionId id) {
              std::lock_guard lock(mutex_);
              ids_.push_back(id);
              told_.notify_all();
          })) {}
    ~ClosedConnections() { platform::RemoveConnectionClosedHandler(handler_); }
    ClosedConnections(const ClosedConnections&) = delete;
    ClosedConnections& operator=(const ClosedConnections&) = delete;
    // Waits a while at most until n connections have ended.
    bool Await(std::size_t n) {
        std::unique_lock lock(mutex_);
        return told_.wait_for(lock, std::chrono::seconds(10), [&] { return ids_.size() >= n; });
    }
    bool Ended(platform::LocalConnectionId id) {
        std::lock_guard lock(mutex_);
        return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
    }
    std::size_t Count() {
        std::lock_guard lock(mutex_);
        return ids_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable told_;
    std::vector<platform::LocalConnectionId> ids_;
    const DWORD handler_;
};

class PeerSinksTest : public InProcessServerTest {
protected:
    // A client process, connected to the environment, that has obeyed the command and said the answer.
    static void StartClient(korveltest::ServingProcess& client, const std::string& command,
                            const std::string& answer) {
        ASSERT_TRUE(client.Start({KORVEL_TEST_APP_PEER, "client"}));
        ASSERT_TRUE(client.AwaitLine("connected"));
        client->WriteInput(command + "\n");
        if (!answer.empty()) {
            ASSERT_TRUE(client.AwaitLine(answer)) << client.Output();
        }
    }
};
