/*
 * Puts one simulated controller behind a message channel shared by several clients, and can inject
 * faults into connecting and messaging. A message has its arguments checked, takes the channel
 * under mutex_, passes the injected faults, and only then reaches the controller's Answer; the
 * result is counted before the call returns. The same mutex_ guards the channel state, the fault
 * list and the controller, and the runner's thread takes it for each scan cycle, so messages fall
 * between cycles and never inside one. Replacing the controller is therefore the delicate step:
 * its runner has to be stopped with the mutex released.
 */
#include "SimServer.h"

#include "platform/commservers/CommServerCodes.h"
#include "automation/KorvelLocalTypeLib.h"
#include "platform/com/ClassObjects.h"
#include "SimScanCycle.h"

#include <algorithm>
#include <cstring>

namespace platform::commservers {

SimServer::SimServer() { Reset(); }

// The runner's thread uses the controller and mutex_, so it is joined here before any member is
// destroyed. mutex_ must not be held, since the thread may need it to finish its last cycle.
SimServer::~SimServer() { runner_.reset(); }

// Expects l to hold mutex_, and holds it again on return, but lets go of it in between, so the
// caller's earlier view of the server's state may be out of date afterwards. A null next leaves
// the server without controller and runner.
void SimServer::ReplaceController(std::unique_lock<std::mutex>& l, std::unique_ptr<SimController> next)
{
    // Destroying a runner joins a thread that may be waiting for mutex_, so doing it under the
    // lock would deadlock. While the lock is open another caller can install a new runner, hence
    // the loop instead of a single test. The old controller is freed only once no runner refers to
    // it.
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

void SimServer::Reset()
{
    std::unique_lock l(mutex_);
    ReplaceController(l, std::make_unique<SimController>(SimControllerConfig{}));
    channel_.Reset(1000);
    connected_ = false;
    faults_.clear();
    connectFault_ = 0;
    createSystemText_.clear();
    createPassword_.clear();
}

SimClientId SimServer::AddClient()
{
    std::lock_guard l(mutex_);
    return channel_.AddClient();
}

void SimServer::RemoveClient(SimClientId client)
{
    std::lock_guard l(mutex_);
    channel_.RemoveClient(client);
}

void SimServer::SetClientName(SimClientId client, std::string name)
{
    std::lock_guard l(mutex_);
    channel_.SetClientName(client, std::move(name));
}

HRESULT SimServer::LockChannel(SimClientId client, bool lock, int timeoutMs)
{
    std::unique_lock l(mutex_);
    return channel_.LockChannel(l, client, lock, timeoutMs);
}

HRESULT SimServer::Cancel(SimClientId client)
{
    std::lock_guard l(mutex_);
    return channel_.Cancel(client);
}

// Called with mutex_ held. The channel's statistics go on without a controller; the controller's
// own message count needs one.
void SimServer::Count(HRESULT hr)
{
    channel_.Count(SUCCEEDED(hr));
    if (controller_)
        controller_->CountMessage(SUCCEEDED(hr));
}

HRESULT SimServer::RunMessage(std::unique_lock<std::mutex>& l, SimClientId client, BYTE address, BYTE service,
                              std::span<const BYTE> request, std::size_t capacity, bool inBatch,
                              std::vector<BYTE>& reply)
{
    reply.clear();
    if (!controller_)
        return CommServerError(code::NotConnected);
    // Faults are tried in the order they were injected, and a negative service matches any
    // message. At most one fault acts on a message: with count 2 the first match leaves 1, the
    // second reaches 0 and removes the entry.
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->service >= 0 && it->service != service)
            continue;
        // Copied because the entry may be erased just below, while its kind, code and delay are
        // still needed.
        const SimFault f = *it;
        if (--it->count <= 0)
            faults_.erase(it);
        if (f.kind == SimFault::Kind::Fail)
            return CommServerError(f.code);
        // A rejection takes the same two forms as a real one further down: outside a batch, a
        // service without reply returns the code as its single reply byte with S_OK; otherwise the
        // call fails with WrongParameters.
        if (f.kind == SimFault::Kind::Reject) {
            if (ServiceWithoutReply(service) && !inBatch) {
                reply.push_back(static_cast<BYTE>(f.code));
                return S_OK;
            }
            return CommServerError(code::WrongParameters);
        }
        // A slow answer: later than the server's time-out is no answer at all.
        const int wait = std::min(f.delayMs, channel_.TimeOut());
        // The condition is never true, so the wait ends by time or by Cancel. With a time-out of
        // 1000, a delay of 3000 waits 1000 ms and fails with Timeout, while a delay of exactly
        // 1000 still gets the real answer.
        if (channel_.WaitFor(l, client, wait, [] { return false; }) == ServerChannel::WaitEnd::Cancelled)
            return CommServerError(code::Cancelled);
        if (f.delayMs > channel_.TimeOut())
            return CommServerError(code::Timeout);
        // The wait is given the lock, so the controller tested at the top may have been closed
        // meanwhile.
        if (!controller_)
            return CommServerError(code::NotConnected);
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
    if (a.reply.size() > capacity)
        return CommServerError(code::ShortBuffer);
    reply = std::move(a.reply);
    return S_OK;
}

// On entry *recLen is the room in rec, on success the length of the reply. On failure both stay as
// they were. A call made while not connected still counts as an error.
HRESULT SimServer::Communicate(SimClientId client, BYTE /*flags*/, BYTE address, BYTE service, int sendLen,
                               const BYTE* send, int* recLen, BYTE* rec, int waitTimeoutMs)
{
    if (!ValidMessageArgs(sendLen, send, recLen, rec))
        return E_INVALIDARG;
    std::unique_lock l(mutex_);
    if (!connected_) {
        Count(CommServerError(code::NotConnected));
        return CommServerError(code::NotConnected);
    }
    bool temporary = false;
    HRESULT hr = channel_.TakeForMessage(l, client, waitTimeoutMs, temporary);
    std::vector<BYTE> reply;
    if (SUCCEEDED(hr))
        hr = RunMessage(l, client, address, service, std::span<const BYTE>(send, static_cast<std::size_t>(sendLen)),
                        static_cast<std::size_t>(*recLen), false, reply);
    if (SUCCEEDED(hr)) {
        std::copy(reply.begin(), reply.end(), rec);
        *recLen = static_cast<int>(reply.size());
    }
    channel_.GiveBackTemporary(temporary, client);
    Count(hr);
    return hr;
}

// Takes the channel once for the whole batch, so its messages share one hold of it. S_OK means
// only that the batch was run: a failed message shows in its own result and is counted singly.
// Failures before the first message are not counted here.
HRESULT SimServer::Communicate2(SimClientId client, BYTE /*flags*/, BYTE address, int count, const int* services,
                                const int* sendLens, int sendTotal, const BYTE* send, int* recLens,
                                HRESULT* results, int* recTotal, BYTE* rec, int waitTimeoutMs)
{
    int recSum = 0;
    if (!ValidBatchArgs(count, services, sendLens, sendTotal, send, recLens, results, recTotal, rec, recSum))
        return E_INVALIDARG;
    std::unique_lock l(mutex_);
    if (!connected_)
        return CommServerError(code::NotConnected);
    bool temporary = false;
    if (HRESULT taken = channel_.TakeForMessage(l, client, waitTimeoutMs, temporary); FAILED(taken))
        return taken;
    RunBatch(count, services, sendLens, send, recLens, results, recTotal, rec, recSum,
             [&](BYTE service, std::span<const BYTE> request, std::size_t capacity, std::vector<BYTE>& reply) {
                 const HRESULT hr = RunMessage(l, client, address, service, request, capacity, true, reply);
                 Count(hr);
                 return hr;
             });
    channel_.GiveBackTemporary(temporary, client);
    return S_OK;
}

HRESULT SimServer::LockControl(SimClientId client, bool lock)
{
    std::lock_guard l(mutex_);
    return channel_.LockControl(client, lock);
}

HRESULT SimServer::CommitControl(SimClientId client, SimClientId target)
{
    std::lock_guard l(mutex_);
    return channel_.CommitControl(client, target);
}

HRESULT SimServer::GetConnected(bool& connected)
{
    std::lock_guard l(mutex_);
    connected = connected_;
    return S_OK;
}

HRESULT SimServer::SetConnected(SimClientId client, bool connect)
{
    std::lock_guard l(mutex_);
    if (HRESULT hr = channel_.ControlGuard(client); FAILED(hr))
        return hr;
    // An injected connect fault is used up by one attempt, which leaves connected_ unchanged; a
    // disconnect does not use it up.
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
    ms = channel_.TimeOut();
    return S_OK;
}

HRESULT SimServer::SetTimeOut(SimClientId client, int ms)
{
    std::lock_guard l(mutex_);
    return channel_.SetTimeOut(client, ms);
}

HRESULT SimServer::GetMasterAdr(BYTE& adr)
{
    std::lock_guard l(mutex_);
    adr = channel_.MasterAdr();
    return S_OK;
}

HRESULT SimServer::SetMasterAdr(SimClientId client, BYTE adr)
{
    std::lock_guard l(mutex_);
    return channel_.SetMasterAdr(client, adr);
}

HRESULT SimServer::GetMaxRepeat(int& count)
{
    std::lock_guard l(mutex_);
    count = channel_.MaxRepeat();
    return S_OK;
}

HRESULT SimServer::SetMaxRepeat(SimClientId client, int count)
{
    std::lock_guard l(mutex_);
    return channel_.SetMaxRepeat(client, count);
}

void SimServer::GetStatistics(LONG& messages, LONG& errors, FILETIME& start)
{
    std::lock_guard l(mutex_);
    channel_.GetStatistics(messages, errors, start);
}

HRESULT SimServer::CreateController(SimClientId client, const SimControllerConfig& config)
{
    static constexpr const char kLetters[] = "ASMEDBCG";
    // The length 8 leaves out the string's terminating zero, so only the eight letters match.
    if (!std::memchr(kLetters, config.letter, 8) || config.letter == 0 || config.databoxKiB < 0)
        return E_INVALIDARG;
    std::unique_lock l(mutex_);
    if (HRESULT hr = channel_.ControlGuard(client); FAILED(hr))
        return hr;
    ReplaceController(l, std::make_unique<SimController>(config));
    return S_OK;
}

// The stored text and password replace whatever config brings. The inner block releases mutex_
// before CreateController locks it again, as a std::mutex cannot be locked twice by one thread.
HRESULT SimServer::CreateControllerFromInterface(SimClientId client, SimControllerConfig config)
{
    {
        std::lock_guard l(mutex_);
        config.systemText = createSystemText_;
        config.password = createPassword_;
    }
    return CreateController(client, config);
}

// The values stay for all later creations through CreateControllerFromInterface, until they are
// set again or Reset clears them.
void SimServer::SetCreateExtras(std::string systemText, std::string password)
{
    std::lock_guard l(mutex_);
    createSystemText_ = std::move(systemText);
    createPassword_ = std::move(password);
}

// connected_ is not touched: a client may stay connected, but its messages fail with NotConnected
// until a controller is created.
HRESULT SimServer::CloseController(SimClientId client)
{
    std::unique_lock l(mutex_);
    if (HRESULT hr = channel_.ControlGuard(client); FAILED(hr))
        return hr;
    ReplaceController(l, nullptr);
    return S_OK;
}

HRESULT SimServer::SetUsiModules(SimClientId client, std::string names)
{
    std::lock_guard l(mutex_);
    if (HRESULT hr = channel_.ControlGuard(client); FAILED(hr))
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

// f runs under mutex_, which also holds off the scan cycle, and gets null when there is no
// controller. It must not call back into the server, which would lock the mutex again, nor keep
// the pointer after it returns.
void SimServer::WithController(const std::function<void(SimController*)>& f)
{
    std::lock_guard l(mutex_);
    f(controller_.get());
}

bool SimServer::ChannelHeldBy(SimClientId client)
{
    std::lock_guard l(mutex_);
    return channel_.ChannelOwner() == client;
}

SimClientId SimServer::ControlHolder()
{
    std::lock_guard l(mutex_);
    return channel_.ControlHolder();
}

} // namespace platform::commservers
