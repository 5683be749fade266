/*
 * Runs a gateway's worker thread from launch to join and holds the buffers and the flag lock it
 * shares with the communication thread. Start has the derived class create the thread, which waits
 * on an event until it is resumed, and then waits for whichever comes first, the ready signal or
 * the thread's end. Stop signals the worker, waits for its end and takes its exit code as the
 * status. The gateway lock has to exist before Start, which otherwise refuses with NoThread.
 */
#include "KvPlcCommunication.h"

#include "platform/vcl/WindowLayer.h"

#include <memory>
#include <system_error>

std::uint8_t GatewayRequestBuffer[GatewayBufferSize];
std::uint16_t GatewayRequestLength = 0;
std::uint8_t GatewayAnswerBuffer[GatewayBufferSize];
std::atomic<std::int32_t> GatewayAnswerLength{0};
std::atomic<std::uint8_t> GatewayControllerAddress{0};

namespace {

std::atomic<std::mutex*> gatewayLock{nullptr};

} // namespace

// Only the call that finds a null pointer installs its mutex; a later one fails the exchange and
// its unused mutex is freed on return.
void CreateGatewayLock() {
    auto fresh = std::make_unique<std::mutex>();
    std::mutex* expected = nullptr;
    if (gatewayLock.compare_exchange_strong(expected, fresh.get()))
        fresh.release();
}

// The mutex is destroyed on return, so no FlagsLock may still hold it or be waiting for it.
bool DeleteGatewayLock() {
    std::unique_ptr<std::mutex> old(gatewayLock.exchange(nullptr));
    return old != nullptr;
}

bool GatewayLockExists() {
    return gatewayLock.load() != nullptr;
}

void PumpMessagesUntilSignalled(HANDLE handle) {
    platform::IWindowLayer& layer = platform::GetWindowLayer();
    if (layer.IsUserInterfaceThread()) {
        // Polls with a zero timeout so that the layer can dispatch between checks. A failed wait
        // also ends the loop, since anything but WAIT_TIMEOUT counts as done.
        layer.WaitDispatching([handle] { return WaitForSingleObject(handle, 0) != WAIT_TIMEOUT; });
        return;
    }
    WaitForSingleObject(handle, INFINITE);
}

// The pointer is read once and kept, so the destructor unlocks the very mutex locked here even if
// the global pointer has changed since.
KvPlcCommunication::FlagsLock::FlagsLock() : lock_(gatewayLock.load()) {
    if (lock_)
        lock_->lock();
}

KvPlcCommunication::FlagsLock::~FlagsLock() {
    if (lock_)
        lock_->unlock();
}

KvPlcCommunication::~KvPlcCommunication() {
    // A derived worker stops its thread in its own destructor; one still here can no longer be told to
    // stop, so it is waited for rather than left to end the process.
    if (worker_.joinable())
        worker_.join();
    CloseWorker();
}

bool KvPlcCommunication::IsRequestQueued() const {
    FlagsLock g;
    return RequestQueued;
}

bool KvPlcCommunication::IsRequestInTransfer() const {
    FlagsLock g;
    return RequestInTransfer;
}

bool KvPlcCommunication::LaunchSuspended(std::function<int()> body) {
    if (worker_.joinable())
        return false;
    // Both events are manual-reset: once set they stay set, so endedEvent_ can be waited on again
    // after Start has already seen it.
    resumeEvent_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    endedEvent_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!resumeEvent_ || !endedEvent_) {
        CloseWorker();
        return false;
    }
    try {
        worker_ = std::thread([this, body = std::move(body)] {
            WaitForSingleObject(resumeEvent_, INFINITE);
            // The exit code is stored before the event is set, so whoever wakes on the end finds
            // it in place.
            exitCode_.store(body());
            SetEvent(endedEvent_);
        });
    } catch (const std::system_error&) {
        CloseWorker();
        return false;
    }
    workerId_ = worker_.get_id();
    return true;
}

void KvPlcCommunication::ResumeWorker() {
    if (resumeEvent_)
        SetEvent(resumeEvent_);
}

// Call it only once the thread is joined or was never launched, because the thread itself waits on
// and sets these handles. Clearing them makes a second call harmless.
void KvPlcCommunication::CloseWorker() {
    for (HANDLE* h : {&resumeEvent_, &endedEvent_}) {
        if (*h)
            CloseHandle(*h);
        *h = nullptr;
    }
    workerId_ = {};
}

void KvPlcCommunication::SetReadyEvent() {
    if (HANDLE ready = readyEvent_.load())
        SetEvent(ready);
}

bool KvPlcCommunication::Start() {
    if (worker_.joinable())
        return false;
    if (!GatewayLockExists() || !CreateWorker()) {
        status_.store(gatewaystatus::NoThread);
        return false;
    }
    HANDLE ready = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    if (!ready) {
        // Nothing could tell when it listens: it is ended before it starts.
        SignalStop();
        ResumeWorker();
        PumpMessagesUntilSignalled(endedEvent_);
        worker_.join();
        CloseWorker();
        status_.store(gatewaystatus::NoThread);
        return false;
    }
    // Published before the worker is resumed; otherwise it could report ready while there is no
    // event to set, and Start would go on waiting.
    readyEvent_.store(ready);
    ResumeWorker();

    const HANDLE handles[2] = {ready, endedEvent_};
    DWORD which = WAIT_FAILED;
    platform::IWindowLayer& layer = platform::GetWindowLayer();
    if (layer.IsUserInterfaceThread()) {
        layer.WaitDispatching([&] {
            which = WaitForMultipleObjects(2, handles, FALSE, 0);
            return which != WAIT_TIMEOUT;
        });
    } else {
        which = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    }
    // Withdrawn before the handle is closed, so a later SetReadyEvent finds null and does nothing.
    readyEvent_.store(nullptr);
    CloseHandle(ready);
    if (which == WAIT_OBJECT_0)
        return true;

    // Ended during its set-up: its exit code tells why.
    if (which != WAIT_OBJECT_0 + 1) {
        SignalStop();
        PumpMessagesUntilSignalled(endedEvent_);
    }
    worker_.join();
    status_.store(exitCode_.load());
    CloseWorker();
    return false;
}

// A worker that has ended by itself is still joinable, so this call is also what collects its exit
// code and frees its events.
bool KvPlcCommunication::Stop() {
    if (!worker_.joinable())
        return status_.load() == gatewaystatus::Ok;
    status_.store(gatewaystatus::Ok);
    SignalStop();
    PumpMessagesUntilSignalled(endedEvent_);
    worker_.join();
    status_.store(exitCode_.load());
    CloseWorker();
    return status_.load() == gatewaystatus::Ok;
}
