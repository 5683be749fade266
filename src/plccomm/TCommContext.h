// The context of one controller request: the server it goes to, where its outcome is reported, and the
// means to cancel its wait. Also the process-wide request semaphore (used only while the server runs
// outside the process) and the communication-on flag.
#pragma once

#include "automation/KorvelLocalTypeLib.h"
#include "platform/com/ClassObjects.h"
#include "platform/commservers/CommServerCodes.h"
#include "platform/win/WinTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Status codes the communication layers set themselves.
namespace commcode {
constexpr int Ok = 0;
constexpr int Cancelled = 1;
constexpr int Timeout = 2;
constexpr int NotConnected = 3;
constexpr int SemaphoreFailure = 6;
constexpr int BadChecksum = 12;
constexpr int UnknownService = 17;
constexpr int ServiceNotAvailable = 21;
constexpr int Aborted = 29;
constexpr int PortException = 30;
constexpr int InterfaceMissing = 31;
constexpr int ComError = 32;
constexpr int FullInitRequired = 33;
constexpr int DataNotRead = 34;
constexpr int Rejected = 47;
constexpr int OtherConnection = 58;
constexpr int CodeTooLong = 72;
constexpr int ChangeBufferTooLong = 73;
constexpr int Unspecified = 74;
} // namespace commcode

class TCommContext {
public:
    explicit TCommContext(HWND ownerWindow = 0);
    ~TCommContext();
    TCommContext(const TCommContext&) = delete;
    TCommContext& operator=(const TCommContext&) = delete;

    bool FlagBit0 = false;
    bool Cancelled = false;
    std::int32_t Status = 0;
    HWND OwnerWindow = 0;
    IConnectedPlc* Server = nullptr; // one reference held
    std::int32_t ChannelLocked = 0;
    HRESULT Result = 0;
    std::atomic<std::int32_t> WaitState{0}; // 0 waiting or idle, 1 granted, 2 cancelled
    HANDLE CancelEvent = nullptr;           // manual-reset, closed by the destructor
    bool HoldsRequestSemaphore = false;
    void* TransferData = nullptr;
    std::uint32_t ReplyCode = 0;
    // Written by the thread that waits for the channel and by the one that cancels that wait.
    std::atomic<bool> ChannelNotHeld{true};
    bool FlagBit4 = false;
    std::uint8_t ClientTag = 0;
    // The last bytes of each request sent while this is set are secret (the controller password): the
    // communication monitor records them masked.
    std::size_t MonitorSecretTail = 0;

    // An instance of the configured server class; 0x80041647 (code 3) when none is configured.
    HRESULT CreateServer();
    // Attaches a server the caller already has (adds a reference); releases any held before.
    void AttachServer(IConnectedPlc* server);
    void ReleaseServer();

    // 0 success, 1 cancelled, 2 timed out, 6 semaphore failure.
    int WaitRequestSemaphore(DWORD timeoutMs);
    bool CancelWait();
    bool ReleaseRequestSemaphore();

    // The code of a failure reported as an HRESULT (Status 32), else 0.
    int GetErrorCode() const;
    // Status 32 with the server form of code c; c 0 clears both.
    void SetCodeResult(int code);
    // Status 32 for a failed HRESULT, else 0.
    void SetHResult(HRESULT hr);
};

// Process-wide: the server class of the current channel and the context it is created in.
void SetCommServerClass(const CLSID& clsid, CLSCTX context);
CLSID GetCommServerClass();
CLSCTX GetCommServerContext();
bool IsCommServerInProcess();
// Creates the request semaphore (count 1) when there is none; it is kept for the rest of the run.
bool CreateRequestSemaphore();
HANDLE GetRequestSemaphore();

void SetCommunicationOn(bool on);
bool IsCommunicationOn();
