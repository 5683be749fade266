/*
 * Settles which client may use a communication line and which may change its settings, and runs
 * batches of messages. Channel and control are separate holds, each a client id with 0 for nobody.
 * A message calls TakeForMessage, does its exchange and calls GiveBackTemporary; a batch first
 * passes ValidBatchArgs, whose recSum RunBatch needs. Waiting callers share one condition
 * variable, so freeing the channel or cancelling wakes them all and each tests its own condition
 * again.
 */
#include "ServerChannel.h"

#include "CommServerCodes.h"
#include "automation/KorvelLocalTypeLib.h"
#include "platform/com/ClassObjects.h"

#include <algorithm>
#include <chrono>

namespace platform::commservers {

namespace {

constexpr int kMaxBatch = 5;
constexpr int kMaxBatchSend = 1400;

FILETIME FileTimeNow()
{
    using namespace std::chrono;
    // 100 ns units since 1601-01-01.
    const auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    // The constant is the 134774 days from 1601 to 1970, or 11644473600 seconds, in 100 ns units.
    const std::uint64_t t = static_cast<std::uint64_t>(since1970) + 116444736000000000ULL;
    return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

} // namespace

// Clients stay registered under their ids; only what they hold is dropped, so a waiter for the
// channel finds it free.
void ServerChannel::Reset(int timeoutMs)
{
    channelOwner_ = controlHolder_ = 0;
    timeoutMs_ = timeoutMs;
    masterAdr_ = 0;
    maxRepeat_ = 3;
    messages_ = errors_ = 0;
    start_ = FileTimeNow();
    changed_.notify_all();
}

// Ids are not reused, even after Reset, so a late call with a removed client's id cannot hit a
// newer client.
ServerClientId ServerChannel::AddClient()
{
    const ServerClientId id = nextClient_++;
    clients_[id] = Client{};
    return id;
}

void ServerChannel::RemoveClient(ServerClientId client)
{
    clients_.erase(client);
    if (channelOwner_ == client)
        channelOwner_ = 0;
    if (controlHolder_ == client)
        controlHolder_ = 0;
    changed_.notify_all();
}

void ServerChannel::SetClientName(ServerClientId client, std::string name)
{
    if (auto it = clients_.find(client); it != clients_.end())
        it->second.name = std::move(name);
}

// The condition is tested before the first sleep, so a free channel is taken even with a time-out
// of 0. Sleeping releases the lock, and state the caller read before may be stale afterwards.
ServerChannel::WaitEnd ServerChannel::WaitFor(std::unique_lock<std::mutex>& l, ServerClientId client,
                                              int timeoutMs, const std::function<bool()>& done)
{
    Client& c = clients_[client];
    c.waiting = true;
    c.cancelRequested = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    WaitEnd end = WaitEnd::Done;
    while (!done()) {
        if (clients_[client].cancelRequested) {
            end = WaitEnd::Cancelled;
            break;
        }
        if (timeoutMs < 0) {
            // Time can run out just as the condition comes true; the second done() then lets the
            // loop end as Done.
            changed_.wait(l);
        } else if (changed_.wait_until(l, deadline) == std::cv_status::timeout && !done()) {
            end = clients_[client].cancelRequested ? WaitEnd::Cancelled : WaitEnd::TimedOut;
            break;
        }
    }
    // Looked up again: the map may have changed while the lock was released.
    Client& after = clients_[client];
    after.waiting = false;
    after.cancelRequested = false;
    return end;
}

// The lock is not counted: the owner may lock again at once, and one unlock frees the channel.
// Unlocking without owning it changes nothing and still gives S_OK.
HRESULT ServerChannel::LockChannel(std::unique_lock<std::mutex>& l, ServerClientId client, bool lock,
                                   int timeoutMs)
{
    if (!lock) {
        if (channelOwner_ == client) {
            channelOwner_ = 0;
            changed_.notify_all();
        }
        return S_OK;
    }
    if (channelOwner_ == client)
        return S_OK;
    const WaitEnd end = WaitFor(l, client, timeoutMs, [&] { return channelOwner_ == 0; });
    if (end == WaitEnd::Cancelled)
        return CommServerError(code::Cancelled);
    if (end == WaitEnd::TimedOut)
        return CommServerError(code::Timeout);
    // The mutex has been held since the condition saw the channel free, so no other waiter can
    // have taken it.
    channelOwner_ = client;
    return S_OK;
}

// A waitTimeoutMs of 0 or less falls back to the server's time-out, while a negative one in
// LockChannel waits without end. temporary stays false for a client that already owned the
// channel, so its lock outlives the message.
HRESULT ServerChannel::TakeForMessage(std::unique_lock<std::mutex>& l, ServerClientId client, int waitTimeoutMs,
                                      bool& temporary)
{
    temporary = false;
    if (channelOwner_ == client)
        return S_OK;
    if (HRESULT hr = LockChannel(l, client, true, waitTimeoutMs > 0 ? waitTimeoutMs : timeoutMs_); FAILED(hr))
        return hr;
    temporary = true;
    return S_OK;
}

// The owner is compared again because the channel may have changed hands if the lock was released
// during the message.
void ServerChannel::GiveBackTemporary(bool temporary, ServerClientId client)
{
    if (temporary && channelOwner_ == client) {
        channelOwner_ = 0;
        changed_.notify_all();
    }
}

HRESULT ServerChannel::Cancel(ServerClientId client)
{
    auto it = clients_.find(client);
    if (it == clients_.end() || !it->second.waiting)
        return S_FALSE;
    it->second.cancelRequested = true;
    changed_.notify_all();
    return S_OK;
}

HRESULT ServerChannel::LockControl(ServerClientId client, bool lock)
{
    if (!lock) {
        if (controlHolder_ == client)
            controlHolder_ = 0;
        return S_OK;
    }
    if (controlHolder_ != 0 && controlHolder_ != client)
        return CommServerError(code::SimultaneousAccess);
    controlHolder_ = client;
    return S_OK;
}

// With nobody in control any client may assign it; otherwise only the holder may.
HRESULT ServerChannel::CommitControl(ServerClientId client, ServerClientId target)
{
    if (!clients_.count(target))
        return E_INVALIDARG;
    if (controlHolder_ != 0 && controlHolder_ != client)
        return CommServerError(code::OwnerInconsistency);
    controlHolder_ = target;
    return S_OK;
}

HRESULT ServerChannel::ControlGuard(ServerClientId client) const
{
    return controlHolder_ != 0 && controlHolder_ != client ? CommServerError(code::AccessDenied) : S_OK;
}

HRESULT ServerChannel::SetTimeOut(ServerClientId client, int ms)
{
    if (HRESULT hr = ControlGuard(client); FAILED(hr))
        return hr;
    // 0 and negative values become 1, so that this setting cannot reach WaitFor as an endless
    // wait.
    timeoutMs_ = std::max(ms, 1);
    return S_OK;
}

HRESULT ServerChannel::SetMasterAdr(ServerClientId client, BYTE adr)
{
    if (HRESULT hr = ControlGuard(client); FAILED(hr))
        return hr;
    masterAdr_ = adr;
    return S_OK;
}

HRESULT ServerChannel::SetMaxRepeat(ServerClientId client, int count)
{
    if (HRESULT hr = ControlGuard(client); FAILED(hr))
        return hr;
    if (count < 0)
        return E_INVALIDARG;
    maxRepeat_ = count;
    return S_OK;
}

void ServerChannel::Count(bool ok)
{
    ++messages_;
    if (!ok)
        ++errors_;
}

void ServerChannel::GetStatistics(LONG& messages, LONG& errors, FILETIME& start) const
{
    messages = messages_;
    errors = errors_;
    start = start_;
}

bool ValidMessageArgs(int sendLen, const BYTE* send, const int* recLen, const BYTE* rec)
{
    return recLen && sendLen >= 0 && *recLen >= 0 && (sendLen == 0 || send) && (*recLen == 0 || rec);
}

// The requests must add up to sendTotal exactly, but the reply slots may leave room: requests of 4
// and 6 bytes need sendTotal 10, slots of 20 and 30 need *recTotal of at least 50. recSum is
// complete only when the result is true.
bool ValidBatchArgs(int count, const int* services, const int* sendLens, int sendTotal, const BYTE* send,
                    const int* recLens, const HRESULT* results, const int* recTotal, const BYTE* rec, int& recSum)
{
    if (count < 1 || count > kMaxBatch || !services || !sendLens || !recLens || !results || !recTotal ||
        sendTotal < 0 || sendTotal > kMaxBatchSend || (sendTotal > 0 && !send) || *recTotal < 0 ||
        (*recTotal > 0 && !rec))
        return false;
    int sendSum = 0;
    recSum = 0;
    for (int i = 0; i < count; ++i) {
        if (sendLens[i] < 0 || recLens[i] < 0 || services[i] < 0 || services[i] > 0xFF)
            return false;
        sendSum += sendLens[i];
        recSum += recLens[i];
    }
    return sendSum == sendTotal && recSum <= *recTotal;
}

// Replies start where their slots start: with slots of 20 and 30, a first reply of 7 bytes still
// leaves the second at offset 20, and *recTotal becomes 50. The callback must keep its reply
// within capacity, as the copy does not check it.
void RunBatch(int count, const int* services, const int* sendLens, const BYTE* send, int* recLens,
              HRESULT* results, int* recTotal, BYTE* rec, int recSum, const BatchMessage& message)
{
    // Clears the slots first, so the rest of a short reply and the slot of a failed message read
    // as 0.
    std::fill_n(rec, recSum, BYTE{0});
    int sendPos = 0, recPos = 0;
    bool failed = false;
    for (int i = 0; i < count; ++i) {
        const int slot = recLens[i];
        if (failed) {
            results[i] = CommServerError(code::PreviousMessageFailed);
            recLens[i] = 0;
        } else {
            std::vector<BYTE> reply;
            const HRESULT hr =
                message(static_cast<BYTE>(services[i]),
                        std::span<const BYTE>(send + sendPos, static_cast<std::size_t>(sendLens[i])),
                        static_cast<std::size_t>(slot), reply);
            results[i] = hr;
            if (SUCCEEDED(hr)) {
                std::copy(reply.begin(), reply.end(), rec + recPos);
                recLens[i] = static_cast<int>(reply.size());
            } else {
                recLens[i] = 0;
                failed = true;
            }
        }
        sendPos += sendLens[i];
        recPos += slot;
    }
    *recTotal = recSum;
}

} // namespace platform::commservers
