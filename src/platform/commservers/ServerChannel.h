// What every communication server shares among its clients: the channel lock, control and its
// hand-over, the time-out, master address, repeat count and statistics. It has no mutex of its own:
// each call is made with the owning server's mutex held, and waits release it through the lock given.
#pragma once

#include "platform/win/WinTypes.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace platform::commservers {

using ServerClientId = std::uint64_t;

class ServerChannel {
public:
    enum class WaitEnd { Done, TimedOut, Cancelled };

    // No holders, the given default time-out, master 0, 3 repeats, statistics from now; waiters wake.
    void Reset(int timeoutMs);

    ServerClientId AddClient();
    bool HasClient(ServerClientId client) const { return clients_.count(client) != 0; }
    // A client that goes away gives back the channel and control.
    void RemoveClient(ServerClientId client);
    void SetClientName(ServerClientId client, std::string name);

    // Waits until done() or the time runs out (negative: never) or the client is cancelled.
    WaitEnd WaitFor(std::unique_lock<std::mutex>& l, ServerClientId client, int timeoutMs,
                    const std::function<bool()>& done);
    HRESULT LockChannel(std::unique_lock<std::mutex>& l, ServerClientId client, bool lock, int timeoutMs);
    // For one message: a client without the channel waits for it (waitTimeoutMs, else the server's
    // time-out) and holds it until GiveBackTemporary.
    HRESULT TakeForMessage(std::unique_lock<std::mutex>& l, ServerClientId client, int waitTimeoutMs,
                           bool& temporary);
    void GiveBackTemporary(bool temporary, ServerClientId client);
    // Ends a wait of the client with code 1; S_FALSE when it is not waiting.
    HRESULT Cancel(ServerClientId client);
    ServerClientId ChannelOwner() const { return channelOwner_; }

    HRESULT LockControl(ServerClientId client, bool lock);
    HRESULT CommitControl(ServerClientId client, ServerClientId target);
    // S_OK when the client may change the server's configuration.
    HRESULT ControlGuard(ServerClientId client) const;
    ServerClientId ControlHolder() const { return controlHolder_; }

    int TimeOut() const { return timeoutMs_; }
    // Settings that carry a time-out of their own, after their own control guard.
    void UseTimeOut(int ms) { timeoutMs_ = ms; }
    HRESULT SetTimeOut(ServerClientId client, int ms);
    BYTE MasterAdr() const { return masterAdr_; }
    HRESULT SetMasterAdr(ServerClientId client, BYTE adr);
    int MaxRepeat() const { return maxRepeat_; }
    HRESULT SetMaxRepeat(ServerClientId client, int count);

    void Count(bool ok);
    void GetStatistics(LONG& messages, LONG& errors, FILETIME& start) const;

private:
    struct Client {
        std::string name;
        bool waiting = false;
        bool cancelRequested = false;
    };

    std::condition_variable changed_;
    std::map<ServerClientId, Client> clients_;
    ServerClientId nextClient_ = 1, channelOwner_ = 0, controlHolder_ = 0;
    int timeoutMs_ = 1000;
    BYTE masterAdr_ = 0;
    int maxRepeat_ = 3;
    LONG messages_ = 0, errors_ = 0;
    FILETIME start_{};
};

// The argument checks of Communicate and Communicate2; false is E_INVALIDARG. recSum is the sum of
// the reply slots.
bool ValidMessageArgs(int sendLen, const BYTE* send, const int* recLen, const BYTE* rec);
bool ValidBatchArgs(int count, const int* services, const int* sendLens, int sendTotal, const BYTE* send,
                    const int* recLens, const HRESULT* results, const int* recTotal, const BYTE* rec, int& recSum);

// One message of a batch: fills reply within capacity and returns its result.
using BatchMessage =
    std::function<HRESULT(BYTE service, std::span<const BYTE> request, std::size_t capacity, std::vector<BYTE>& reply)>;

// The messages of a checked batch in turn, each reply in its slot; after a failure the rest are not sent.
void RunBatch(int count, const int* services, const int* sendLens, const BYTE* send, int* recLens,
              HRESULT* results, int* recTotal, BYTE* rec, int recSum, const BatchMessage& message);

} // namespace platform::commservers
