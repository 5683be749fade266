/*
 * Lets several clients exchange messages with a simulated controller as through a communication
 * server. A message takes the channel unless its client holds it, passes through RunMessage and is
 * counted; RunMessage applies a matching injected fault before it asks the controller. One mutex
 * guards the state and is also handed to the runner. Waits and a change of controller release it,
 * so what was read before them must be checked again.
 */
#include "SimServer.h"

#include "CommServerCodes.h"
#include "CommServerInterfaces.h"
#include "SimScanCycle.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace platform::commservers {

namespace {

constexpr int kMaxBatch = 5;
constexpr int kMaxBatchSend = 1400;

FILETIME FileTimeNow()
{
    using namespace std::chrono;
    // 100 ns units since 1601-01-01.
    const auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    const std::uint64_t t = static_cast<std::uint64_t>(since1970) + 116444736000000000ULL;
    return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

} // namespace

SimServer::SimServer() { Reset(); }

// The runner was built on the controller and mutex_, so it goes before either of them is
// destroyed.
SimServer::~SimServer() { runner_.reset(); }

// Takes the runner out under the lock but destroys it with the lock released, since it was given
// the same mutex and may need it to finish. A null next leaves the server without controller and
// runner.
void SimServer::ReplaceController(std::unique_lock<std::mutex>& l, std::unique_ptr<SimController> next)
{
    // Another call may have installed a new runner while the lock was released, so this repeats
    // until none is left.
    while (runner_) {
        std::unique_ptr<SimRunner> old = std::move(runner_);
        l.unlock();
        old.reset();
        l.lock();
    }
    controller_ = std::move(next);
    if (controller_)
        runner_ = std::make_unique<SimRunner>(*controller_, mutex_);
}

SimServer& SimServer::Instance()
{
    static SimServer server;
    return server;
}

// Registered clients and the id counter are kept; everything else returns to its starting state.
void SimServer::Reset()
{
    std::unique_lock l(mutex_);
    // Comes first because it can release the mutex; the rest then changes in one locked stretch.
    ReplaceController(l, std::make_unique<SimController>(SimControllerConfig{}));
    channelOwner_ = 0;
    controlHolder_ = 0;
    connected_ = false;
    timeoutMs_ = 1000;
    masterAdr_ = 0;
    maxRepeat_ = 3;
    messages_ = errors_ = 0;
    start_ = FileTimeNow();
    faults_.clear();
    connectFault_ = 0;
    createSystemText_.clear();
    createPassword_.clear();
    changed_.notify_all();
}

SimClientId SimServer::AddClient()
{
    std::lock_guard l(mutex_);
    const SimClientId id = nextClient_++;
    clients_[id] = Client{};
    return id;
}

void SimServer::RemoveClient(SimClientId client)
{
    std::lock_guard l(mutex_);
    clients_.erase(client);
    if (channelOwner_ == client)
        channelOwner_ = 0;
    if (controlHolder_ == client)
        controlHolder_ = 0;
    changed_.notify_all();
}

void SimServer::SetClientName(SimClientId client, std::string name)
{
    std::lock_guard l(mutex_);
    if (auto it = clients_.find(client); it != clients_.end())
        it->second.name = std::move(name);
}

// Serves two kinds of wait: for the channel and, with a condition that never holds, for the delay
// of a slow answer. Cancel can end both, as the client is marked as waiting.
SimServer::WaitEnd SimServer::WaitFor(std::unique_lock<std::mutex>& l, SimClientId client, int timeoutMs,
                                      const std::function<bool()>& done)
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
            changed_.wait(l);
        } else if (changed_.wait_until(l, deadline) == std::cv_status::timeout && !done()) {
            end = clients_[client].cancelRequested ? WaitEnd::Cancelled : WaitEnd::TimedOut;
            break;
        }
    }
    // c may no longer refer to a live entry, since RemoveClient can erase it while the mutex is
    // released.
    Client& after = clients_[client];
    after.waiting = false;
    after.cancelRequested = false;
    return end;
}

HRESULT SimServer::LockChannel(SimClientId client, bool lock, int timeoutMs)
{
    std::unique_lock l(mutex_);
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
    channelOwner_ = client;
    return S_OK;
}

HRESULT SimServer::Cancel(SimClientId client)
{
    std::lock_guard l(mutex_);
    auto it = clients_.find(client);
    if (it == clients_.end() || !it->second.waiting)
        return S_FALSE;
    it->second.cancelRequested = true;
    changed_.notify_all();
    return S_OK;
}

// temporary becomes true only when this call took the channel, so a lock made through LockChannel
// survives the message.
HRESULT SimServer::TakeChannelForMessage(std::unique_lock<std::mutex>& l, SimClientId client, int waitTimeoutMs,
                                         bool& temporary)
{
    temporary = false;
    if (channelOwner_ == client)
        return S_OK;
    // Only a positive waitTimeoutMs is used; 0 or less means the server's time-out, not an endless
    // wait.
    const WaitEnd end =
        WaitFor(l, client, waitTimeoutMs > 0 ? waitTimeoutMs : timeoutMs_, [&] { return channelOwner_ == 0; });
    if (end == WaitEnd::Cancelled)
        return CommServerError(code::Cancelled);
    if (end == WaitEnd::TimedOut)
        return CommServerError(code::Timeout);
    channelOwner_ = client;
    temporary = true;
    return S_OK;
}

// Keeps two tallies, the server's and the controller's own; the server's goes on while there is no
// controller.
void SimServer::Count(HRESULT hr)
{
    ++messages_;
    if (FAILED(hr))
        ++errors_;
    if (controller_)
        controller_->CountMessage(SUCCEEDED(hr));
}

// Checks in order for a missing controller, an injected fault and a wrong address before the
// controller answers. On an error reply stays empty. The caller holds the mutex, but a slow answer
// releases it for a time.
HRESULT SimServer::RunMessage(std::unique_lock<std::mutex>& l, SimClientId client, BYTE address, BYTE service,
                              std::span<const BYTE> request, std::size_t capacity, bool inBatch,
                              std::vector<BYTE>& reply)
{
    reply.clear();
    if (!controller_)
        return CommServerError(code::NotConnected);
    // The oldest matching fault is taken, and a message uses up at most one. A negative service
    // matches every service.
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->service >= 0 && it->service != service)
            continue;
        const SimFault f = *it;
        // With count 2 the fault hits two messages: 2 becomes 1 and stays, then 1 becomes 0 and
        // the entry goes. A count of 0 still hits once.
        if (--it->count <= 0)
            faults_.erase(it);
        if (f.kind == SimFault::Kind::Fail)
            return CommServerError(f.code);
        if (f.kind == SimFault::Kind::Reject) {
            // Outside a batch, a service without reply reports its rejection as a one-byte reply
            // with S_OK; otherwise it becomes WrongParameters.
            if (ServiceWithoutReply(service) && !inBatch) {
                reply.push_back(static_cast<BYTE>(f.code));
                return S_OK;
            }
            return CommServerError(code::WrongParameters);
        }
        // A slow answer: later than the server's time-out is no answer at all.
        const int wait = std::min(f.delayMs, timeoutMs_);
        // Ends only by time or cancel. With the time-out at 1000 throughout, a delay of 300 waits
        // 300 ms and goes on to the answer, while 5000 waits 1000 ms and gives Timeout.
        const WaitEnd end = WaitFor(l, client, wait, [] { return false; });
        if (end == WaitEnd::Cancelled)
            return CommServerError(code::Cancelled);
        if (f.delayMs > timeoutMs_)
            return CommServerError(code::Timeout);
        // CloseController may have run during the wait.
        if (!controller_)
            return CommServerError(code::NotConnected);
        // faults_ may have changed during the wait, leaving the iterator invalid, so the loop must
        // not go on.
        break;
    }
    if (address != controller_->Address())
        return CommServerError(code::Timeout); // nobody answers at that address
    SimAnswer a = controller_->Answer(service, request, capacity);
    if (a.code)
        return CommServerError(a.code);
    if (a.rejection) {
        if (ServiceWithoutReply(service) && !inBatch) {
            reply.push_back(a.rejection);
            return S_OK;
        }
        return CommServerError(code::WrongParameters);
    }
    // A reply that is too long is refused whole, not cut.
    if (a.reply.size() > capacity)
        return CommServerError(code::ShortBuffer);
    reply = std::move(a.reply);
    return S_OK;
}

// *recLen is the buffer size on entry and the reply's length on success; after a failure it and
// rec are left alone. Bad arguments are not counted, but a missing connection or a failed wait for
// the channel counts as an error.
HRESULT SimServer::Communicate(SimClientId client, BYTE /*flags*/, BYTE address, BYTE service, int sendLen,
                               const BYTE* send, int* recLen, BYTE* rec, int waitTimeoutMs)
{
    if (!recLen || sendLen < 0 || *recLen < 0 || (sendLen > 0 && !send) || (*recLen > 0 && !rec))
        return E_INVALIDARG;
    std::unique_lock l(mutex_);
    if (!connected_) {
        Count(CommServerError(code::NotConnected));
        return CommServerError(code::NotConnected);
    }
    bool temporary = false;
    HRESULT hr = TakeChannelForMessage(l, client, waitTimeoutMs, temporary);
    std::vector<BYTE> reply;
    if (SUCCEEDED(hr))
        hr = RunMessage(l, client, address, service, std::span<const BYTE>(send, static_cast<std::size_t>(sendLen)),
                        static_cast<std::size_t>(*recLen), false, reply);
    if (SUCCEEDED(hr)) {
        std::copy(reply.begin(), reply.end(), rec);
        *recLen = static_cast<int>(reply.size());
    }
    // Done after a failure too, or the channel would stay taken. The owner is compared because
    // Reset may have freed the channel during a delay and another client may hold it now.
    if (temporary && channelOwner_ == client) {
        channelOwner_ = 0;
        changed_.notify_all();
    }
    Count(hr);
    return hr;
}

// S_OK means only that the batch was run; each message has its own code in results. Without a
// connection or the channel, the call returns before writing any output.
HRESULT SimServer::Communicate2(SimClientId client, BYTE /*flags*/, BYTE address, int count, const int* services,
                                const int* sendLens, int sendTotal, const BYTE* send, int* recLens,
                                HRESULT* results, int* recTotal, BYTE* rec, int waitTimeoutMs)
{
    if (count < 1 || count > kMaxBatch || !services || !sendLens || !recLens || !results || !recTotal ||
        sendTotal < 0 || sendTotal > kMaxBatchSend || (sendTotal > 0 && !send) || *recTotal < 0 ||
        (*recTotal > 0 && !rec))
        return E_INVALIDARG;
    int sendSum = 0, recSum = 0;
    for (int i = 0; i < count; ++i) {
        if (sendLens[i] < 0 || recLens[i] < 0 || services[i] < 0 || services[i] > 0xFF)
            return E_INVALIDARG;
        sendSum += sendLens[i];
        recSum += recLens[i];
    }
    if (sendSum != sendTotal || recSum > *recTotal)
        return E_INVALIDARG;

    std::unique_lock l(mutex_);
    if (!connected_)
        return CommServerError(code::NotConnected);
    bool temporary = false;
    // Taken once for the whole batch, which keeps other clients' messages from coming in between.
    const HRESULT taken = TakeChannelForMessage(l, client, waitTimeoutMs, temporary);
    if (FAILED(taken))
        return taken;
    std::fill_n(rec, recSum, BYTE{0});
    int sendPos = 0, recPos = 0;
    bool failed = false;
    for (int i = 0; i < count; ++i) {
        // Saved because recLens[i] is replaced by the reply's length, while the next slot starts a
        // full slot further on: after a slot of 8 holding 3 bytes, it starts at 8.
        const int slot = recLens[i];
        if (failed) {
            results[i] = CommServerError(code::PreviousMessageFailed);
            recLens[i] = 0;
        } else {
            std::vector<BYTE> reply;
            const HRESULT hr =
                RunMessage(l, client, address, static_cast<BYTE>(services[i]),
                           std::span<const BYTE>(send + sendPos, static_cast<std::size_t>(sendLens[i])),
                           static_cast<std::size_t>(slot), true, reply);
            Count(hr);
            results[i] = hr;
            if (SUCCEEDED(hr)) {
                // In a batch RunMessage returns at most slot bytes, so the copy stays within this
                // message's part of rec.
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
    if (temporary && channelOwner_ == client) {
        channelOwner_ = 0;
        changed_.notify_all();
    }
    return S_OK;
}

// A second client is refused at once; unlike the channel, control is not waited for.
HRESULT SimServer::LockControl(SimClientId client, bool lock)
{
    std::lock_guard l(mutex_);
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

HRESULT SimServer::CommitControl(SimClientId client, SimClientId target)
{
    std::lock_guard l(mutex_);
    if (!clients_.count(target))
        return E_INVALIDARG;
    if (controlHolder_ != 0 && controlHolder_ != client)
        return CommServerError(code::OwnerInconsistency);
    controlHolder_ = target;
    return S_OK;
}

// Takes no lock itself: its callers already hold the mutex, which is not recursive.
HRESULT SimServer::ControlGuard(SimClientId client) const
{
    return controlHolder_ != 0 && controlHolder_ != client ? CommServerError(code::AccessDenied) : S_OK;
}

HRESULT SimServer::GetConnected(bool& connected)
{
    std::lock_guard l(mutex_);
    connected = connected_;
    return S_OK;
}

// Does not ask for a controller; a connected server without one answers messages with
// NotConnected.
HRESULT SimServer::SetConnected(SimClientId client, bool connect)
{
    std::lock_guard l(mutex_);
    if (HRESULT hr = ControlGuard(client); FAILED(hr))
        return hr;
    // The injected failure is spent on one connect and connected_ keeps its value; a disconnect
    // leaves the failure pending.
    if (connect && connectFault_) {
        const int c = std::exchange(connectFault_, 0);
        return CommServerError(c);
    }
    connected_ = connect;
    return S_OK;
}

HRESULT SimServer::GetTimeOut(int& ms)
{
    std::lock_guard l(mutex_);
    ms = timeoutMs_;
    return S_OK;
}

HRESULT SimServer::SetTimeOut(SimClientId client, int ms)
{
    std::lock_guard l(mutex_);
    if (HRESULT hr = ControlGuard(client); FAILED(hr))
        return hr;
    timeoutMs_ = std::max(ms, 1);
    return S_OK;
}

HRESULT SimServer::GetMasterAdr(BYTE& adr)
{
    std::lock_guard l(mutex_);
    adr = masterAdr_;
    return S_OK;
}

HRESULT SimServer::SetMasterAdr(SimClientId client, BYTE adr)
{
    std::lock_guard l(mutex_);
    if (HRESULT hr = ControlGuard(client); FAILED(hr))
        return hr;
    masterAdr_ = adr;
    return S_OK;
}

HRESULT SimServer::GetMaxRepeat(int& count)
{
    std::lock_guard l(mutex_);
    count = maxRepeat_;
    return S_OK;
}

HRESULT SimServer::SetMaxRepeat(SimClientId client, int count)
{
    std::lock_guard l(mutex_);
    if (HRESULT hr = ControlGuard(client); FAILED(hr))
        return hr;
    if (count < 0)
        return E_INVALIDARG;
    maxRepeat_ = count;
    return S_OK;
}

void SimServer::GetStatistics(LONG& messages, LONG& errors, FILETIME& start)
{
    std::lock_guard l(mutex_);
    messages = messages_;
    errors = errors_;
    start = start_;
}

HRESULT SimServer::CreateController(SimClientId client, const SimControllerConfig& config)
{
    static constexpr const char kLetters[] = "ASMEDBCG";
    // The length 8 covers the letters but not the closing zero byte.
    if (!std::memchr(kLetters, config.letter, 8) || config.letter == 0 || config.databoxKiB < 0)
        return E_INVALIDARG;
    std::unique_lock l(mutex_);
    if (HRESULT hr = ControlGuard(client); FAILED(hr))
        return hr;
    // Connection, channel, control and pending faults carry over to the new controller.
    ReplaceController(l, std::make_unique<SimController>(config));
    return S_OK;
}

// The system text and password from SetCreateExtras replace whatever the caller put into config.
HRESULT SimServer::CreateControllerFromInterface(SimClientId client, SimControllerConfig config)
{
    {
        // This lock must end before CreateController, which locks the same mutex.
        std::lock_guard l(mutex_);
        config.systemText = createSystemText_;
        config.password = createPassword_;
    }
    return CreateController(client, config);
}

// The texts serve each later CreateControllerFromInterface until they are set again or Reset
// clears them.
void SimServer::SetCreateExtras(std::string systemText, std::string password)
{
    std::lock_guard l(mutex_);
    createSystemText_ = std::move(systemText);
    createPassword_ = std::move(password);
}

// Leaves connected_ as it is, so messaging resumes without a new connect once another controller
// is created.
HRESULT SimServer::CloseController(SimClientId client)
{
    std::unique_lock l(mutex_);
    if (HRESULT hr = ControlGuard(client); FAILED(hr))
        return hr;
    ReplaceController(l, nullptr);
    return S_OK;
}

HRESULT SimServer::SetUsiModules(SimClientId client, std::string names)
{
    std::lock_guard l(mutex_);
    if (HRESULT hr = ControlGuard(client); FAILED(hr))
        return hr;
    if (!controller_)
        return CommServerError(code::NotConnected);
    controller_->SetUsiModules(std::move(names));
    return S_OK;
}

void SimServer::InjectFault(const SimFault& fault)
{
    std::lock_guard l(mutex_);
    faults_.push_back(fault);
}

// A second call replaces the pending code, and 0 takes it back.
void SimServer::FailNextConnect(int code)
{
    std::lock_guard l(mutex_);
    connectFault_ = code;
}

void SimServer::ClearFaults()
{
    std::lock_guard l(mutex_);
    faults_.clear();
    connectFault_ = 0;
}

// f runs with the mutex held, so it must not call methods of this server that lock it. The pointer
// is null without a controller and must not be kept, as a replacement destroys the object.
void SimServer::WithController(const std::function<void(SimController*)>& f)
{
    std::lock_guard l(mutex_);
    f(controller_.get());
}

bool SimServer::ChannelHeldBy(SimClientId client)
{
    std::lock_guard l(mutex_);
    return channelOwner_ == client;
}

// 0 means that nobody holds control.
SimClientId SimServer::ControlHolder()
{
    std::lock_guard l(mutex_);
    return controlHolder_;
}

} // namespace platform::commservers
