// The gateway's worker base and the state the plug-in shares between the gateway's worker thread and the
// communication thread: the request and answer buffers, the controller's station address and the lock
// of the request flags.
#pragma once

#include "platform/win/Sync.h"
#include "platform/win/WinTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Status codes of the gateway: the environment's communication status codes (message 5700 + code).
namespace gatewaystatus {
constexpr std::int32_t Ok = 0;
constexpr std::int32_t Timeout = 2;
constexpr std::int32_t BadPlcAddress = 10;
constexpr std::int32_t BadCheckSum = 12;
constexpr std::int32_t BadEndDelimiter = 13;
constexpr std::int32_t BadStartDelimiter = 14;
constexpr std::int32_t WrongDataLength = 15;
constexpr std::int32_t InputBufferFull = 25;
constexpr std::int32_t NetInitFailed = 48;
constexpr std::int32_t NoSocket = 49;
constexpr std::int32_t NetConnectionInit = 50;
constexpr std::int32_t Transmission = 51;
constexpr std::int32_t NetDown = 52;
constexpr std::int32_t NotConnected = 53;
constexpr std::int32_t NetReset = 54;
constexpr std::int32_t NoThread = 59;
constexpr std::int32_t OtherReceiveError = 255;
} // namespace gatewaystatus

// Every buffer of the gateway holds one datagram at most.
constexpr std::size_t GatewayBufferSize = 1400;

// The request a datagram brought, waiting for the communication thread. Its length is 16 bits: a body
// can fill the whole datagram, and a length that wraps would relay a cut frame.
extern std::uint8_t GatewayRequestBuffer[GatewayBufferSize];
extern std::uint16_t GatewayRequestLength;
// The controller's answer: capacity in, answer length out.
extern std::uint8_t GatewayAnswerBuffer[GatewayBufferSize];
extern std::atomic<std::int32_t> GatewayAnswerLength;
// The station address request frames must carry; set before a gateway starts.
extern std::atomic<std::uint8_t> GatewayControllerAddress;

// The lock of the request flags. The plug-in creates it when it is installed and deletes it when it is
// uninstalled, after its gateway has been stopped and its hook taken out of the communication loop.
// Creating it twice keeps the one lock; false when there is none to delete.
void CreateGatewayLock();
bool DeleteGatewayLock();
bool GatewayLockExists();

// Waits until the handle is signalled; on the user-interface thread the window layer keeps dispatching
// meanwhile.
void PumpMessagesUntilSignalled(HANDLE handle);

// The worker of a gateway: a thread of its own that Start launches and waits for until it listens,
// and Stop ends.
class KvPlcCommunication {
public:
    KvPlcCommunication() = default;
    KvPlcCommunication(const KvPlcCommunication&) = delete;
    KvPlcCommunication& operator=(const KvPlcCommunication&) = delete;

    virtual bool CreateWorker() = 0;
    virtual void SignalStop() = 0;
    virtual ~KvPlcCommunication();
    virtual void SignalAnswerReady() = 0;

    // True when the worker thread runs and listens. A worker that already runs is left alone (false).
    bool Start();
    // True when the thread ended with exit code 0; without a thread, whether the status is 0.
    bool Stop();

    std::int32_t Status() const { return status_.load(); }
    bool HasWorkerThread() const { return worker_.joinable(); }
    std::thread::id WorkerThreadId() const { return workerId_; }

    // The request flags, read and written only under the gateway lock.
    bool IsRequestQueued() const;
    bool IsRequestInTransfer() const;

protected:
    // The worker thread, created suspended: body runs once ResumeWorker is called.
    bool LaunchSuspended(std::function<int()> body);
    void SetStatus(std::int32_t status) { status_.store(status); }
    void SetReadyEvent();

    // The gateway lock, held for the flags; nothing is locked while no lock exists.
    class FlagsLock {
    public:
        FlagsLock();
        ~FlagsLock();
        FlagsLock(const FlagsLock&) = delete;
        FlagsLock& operator=(const FlagsLock&) = delete;
        bool Held() const { return lock_ != nullptr; }

    private:
        std::mutex* lock_;
    };

    std::uint8_t SourceAddress = 0;
    bool RequestQueued = false;
    bool RequestInTransfer = false;

private:
    void ResumeWorker();
    void CloseWorker();

    std::thread worker_;
    std::thread::id workerId_;
    HANDLE resumeEvent_ = nullptr;
    HANDLE endedEvent_ = nullptr; // signalled when the thread's body has returned
    std::atomic<int> exitCode_{0};
    std::atomic<HANDLE> readyEvent_{nullptr};
    std::atomic<std::int32_t> status_{0};
};
