// The communication thread: while a server is connected and it is not paused, it runs one communication
// pass after another (channel, initialisation, state word, the registry's pass), reports each pass to
// the main window by a posted message and waits for the main window's acknowledgement before the next
// one. A second thread only takes the channel, so that stop and pause requests are served at once.
#pragma once

#include "TCommContext.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class TPlcClass;

// Time and timed waits of the thread; tests drive their own.
class ICommClock {
public:
    virtual ~ICommClock() = default;
    virtual std::uint32_t NowMs() = 0;
    // Waits for one of the handles for at most ms: WAIT_OBJECT_0 + index, WAIT_TIMEOUT, or anything else
    // when the wait failed.
    virtual DWORD Wait(DWORD count, const HANDLE* handles, DWORD ms) = 0;
};
ICommClock& SystemCommClock();

// Messages of the thread to the main window.
namespace commmsg {
constexpr UINT Connecting = 33838, Initialised = 33839, Lost = 33840, WaitingForAccess = 33841,
               PassDone = 33843, Corrupted = 0x8500;
}

class TPlcCommThread {
public:
    static constexpr DWORD kMinimumGap = 30;

    explicit TPlcCommThread(TPlcClass* owner, ICommClock* clock = nullptr);
    // Stops the thread and waits for it when it still runs.
    ~TPlcCommThread();
    TPlcCommThread(const TPlcCommThread&) = delete;
    TPlcCommThread& operator=(const TPlcCommThread&) = delete;

    // Starts the thread and waits until it is idle (without a server).
    void Start();
    void PauseComm();
    void ResumeComm();
    // The channel's server changed (the class is the process-wide one, SetCommServerClass).
    void SetServer(bool serverFollows);
    void Stop();
    // Waits for the end of the thread (dispatching window messages on the user-interface thread).
    void WaitForEnd();
    bool Running() const { return Worker.joinable(); }
    bool GetStateWord(std::uint16_t& sw) const;
    // Waits for the event; on the user-interface thread window messages keep being dispatched. False
    // when the application quits meanwhile.
    static bool WaitIdle(HANDLE event);
    // The pause after a pass that took elapsed ms.
    static DWORD PassWait(DWORD period, DWORD elapsed);
    // The thread's own server is connected.
    bool HasServer() const { return ServerPresent.load(); }

    TCommContext Context;
    std::atomic<std::uint32_t> LastPassTick{0};
    HANDLE IdleEvent = nullptr;
    std::atomic<std::uint16_t> StateWord{0};
    std::atomic<long> PauseCount{0};
    bool ServerChanged = false;
    std::atomic<bool> ServerFollows{false};
    // Cleared by the thread once the controller is initialised; set to initialise it again.
    std::atomic<bool> NeedsInit{true};
    // From any thread: a new initialisation, also when one is running now (it is then made after it).
    void RequestInit() {
        NeedsInit = true;
        ++InitRequests;
    }
    std::atomic<unsigned> InitRequests{0};
    std::atomic<bool> StateWordValid{false};
    std::atomic<DWORD> Period{100};
    std::atomic<std::int32_t> PassInterval{0};
    std::atomic<bool> Paused{true};
    std::function<void(TPlcClass&, TCommContext&)> OnInitialise;
    std::function<void(bool initialised)> OnConnectionChanged;
    std::function<void(TPlcClass&, UINT& message, TCommContext&)> OnCommunicate;
    TPlcClass* Owner = nullptr;
    int FailureLimit = 2;
    // The window the messages go to (the main window); 0 none.
    std::atomic<HWND> MainWindow{0};

    // Consecutive failed state-word reads (process-wide).
    static std::atomic<int> FailureCount;

private:
    enum class Next { NoServer, Loop, End };

    static void SuspendFunc(bool suspend, void* data);

    void Body();
    Next WithoutServer();
    Next Loop();
    void Exchange(UINT& message);
    void ReadThreadProc();
    void StartReadThread();
    void StopReadThread();
    DWORD WaitFor(std::initializer_list<HANDLE> handles, DWORD ms);
    void SignalAndWait(HANDLE event);
    void Post(UINT msg, WPARAM wParam, LPARAM lParam);
    // An unexpected wait result: a communication error, reported once per run of them.
    void WaitFailed(DWORD result, bool paused);
    void ChangeServer();

    ICommClock& Clock;
    std::thread Worker;
    std::thread Reader;
    std::atomic<bool> ServerPresent{false};
    HANDLE ReadStartedEvent = nullptr, StopEvent = nullptr, PauseEvent = nullptr,
           ServerChangedEvent = nullptr, ChannelAcquiredEvent = nullptr, ReadFailedEvent = nullptr,
           AckEvent = nullptr, ReadRequestEvent = nullptr, ReadStopEvent = nullptr,
           ReadThreadStartedEvent = nullptr;
    LPARAM MessageCount = 0;
    bool WaitErrorShown = false;
    std::atomic<bool> Ended{false};
};
