/*
 * Runs the controller communication on a worker thread that moves between WithoutServer and Loop
 * until StopEvent is seen, helped by a reader thread that only requests the channel. Callers steer
 * the worker with events: SignalAndWait clears IdleEvent, sets a request event and blocks until
 * the worker sets IdleEvent again. PauseEvent is a toggle whose meaning depends on Paused, while
 * PauseCount lets pauses nest. In a pass the reader obtains the channel, then the worker runs
 * Exchange, gives the channel back and, if there is a message, waits for its acknowledgement.
 * Start comes first; Stop followed by WaitForEnd, or the destructor, ends both threads.
 */
#include "TPlcCommThread.h"

#include "platform/com/Apartment.h"
#include "CommMonitor.h"
#include "platform/com/HResult.h"
#include "kvutils/KvMsgTable.h"
#include "platform/win/Sync.h"
#include "TPlcClass.h"
#include "platform/vcl/WindowLayer.h"

#include <cstdio>
#include <vector>

std::atomic<int> TPlcCommThread::FailureCount{0};

namespace {

class SystemClock final : public ICommClock {
public:
    std::uint32_t NowMs() override { return GetTickCount(); }
    // When several handles are signalled, WaitForMultipleObjects returns the lowest index, so the
    // order of the handles is a priority. Callers that list StopEvent first let a stop win over a
    // pause or a finished channel request.
    DWORD Wait(DWORD count, const HANDLE* handles, DWORD ms) override {
        return WaitForMultipleObjects(count, handles, FALSE, ms);
    }
};

std::string MsgText(int id, const char* fallback) {
    std::string s = GetMsgStr(id);
    return s.empty() ? fallback : s;
}

// Clearing the handle makes a second close harmless and lets tests such as the one in Stop see
// that the event no longer exists.
void CloseEvent(HANDLE& h) {
    if (h)
        CloseHandle(h);
    h = nullptr;
}

} // namespace

void TPlcCommThread::SuspendFunc(bool suspend, void* data) {
    auto* t = static_cast<TPlcCommThread*>(data);
    if (suspend)
        t->PauseComm();
    else
        t->ResumeComm();
}

ICommClock& SystemCommClock() {
    static SystemClock clock;
    return clock;
}

// The clock is kept as a reference, so one passed in has to outlive this object; without one the
// process-wide system clock is used.
TPlcCommThread::TPlcCommThread(TPlcClass* owner, ICommClock* clock)
    : Owner(owner), Clock(clock ? *clock : SystemCommClock()) {
    Context.CancelEvent =
        Context.CancelEvent ? Context.CancelEvent : CreateEvent(nullptr, TRUE, FALSE, nullptr);
    IdleEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // From here on TPlcClass can pause and resume this thread through SuspendFunc. The destructor
    // unregisters the same function and pointer pair before IdleEvent is closed.
    TPlcClass::RegisterSuspendThreadFunc({SuspendFunc, this});
}

TPlcCommThread::~TPlcCommThread() {
    if (Worker.joinable()) {
        Stop();
        WaitForEnd();
    }
    TPlcClass::UnregisterSuspendThreadFunc(SuspendFunc, this);
    CloseEvent(IdleEvent);
}

void TPlcCommThread::Start() {
    if (Worker.joinable())
        return;
    StopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    PauseEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ServerChangedEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // The one auto-reset event here: the worker's wait for the start of a request consumes the
    // signal, so the next pass cannot mistake it for its own.
    ReadStartedEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    ChannelAcquiredEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ReadFailedEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    AckEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ReadThreadStartedEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Cleared before the thread exists, so the wait below ends on the new worker's signal from
    // WithoutServer and not on one left from earlier.
    ResetEvent(IdleEvent);
    Worker = std::thread([this] { Body(); });
    WaitIdle(IdleEvent);
}

void TPlcCommThread::Stop() {
    if (StopEvent)
        SetEvent(StopEvent);
}

// Stop has to come first: the worker leaves its loops only on StopEvent, so without it this call
// does not return.
void TPlcCommThread::WaitForEnd() {
    if (!Worker.joinable())
        return;
    platform::IWindowLayer& layer = platform::GetWindowLayer();
    // On the user-interface thread the thread's sends and boxes keep being served while it ends.
    if (layer.IsUserInterfaceThread() && Worker.get_id() != std::this_thread::get_id())
        layer.WaitDispatching([this] { return Ended.load(); });
    Worker.join();
}

// On the user-interface thread the event is polled with a zero timeout while messages are
// dispatched, since a blocking wait there would stall work that the worker needs that thread for.
// Other threads simply block.
bool TPlcCommThread::WaitIdle(HANDLE event) {
    platform::IWindowLayer& layer = platform::GetWindowLayer();
    if (layer.IsUserInterfaceThread())
        return layer.WaitDispatching([event] { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }) ==
               platform::WaitResult::Done;
    return WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0;
}

void TPlcCommThread::SignalAndWait(HANDLE event) {
    if (!Worker.joinable())
        return;
    // Cleared before the request is signalled. The other way round, the worker could answer in
    // between and its signal would be wiped, leaving the caller waiting.
    ResetEvent(IdleEvent);
    SetEvent(event);
    WaitIdle(IdleEvent);
}

// Only the change from 0 to 1 reaches the worker; nested pauses just count. A second signal would
// be taken as a resume, because both directions use PauseEvent.
void TPlcCommThread::PauseComm() {
    if (++PauseCount == 1)
        SignalAndWait(PauseEvent);
}

void TPlcCommThread::ResumeComm() {
    // A resume without its pause is ignored rather than leaving the count below zero.
    long n = PauseCount.load();
    // A failed exchange reloads n, and a successful one leaves the old count in it. So n == 1
    // below picks out exactly the caller that released the last pause: from 2 the count drops to 1
    // and nothing is signalled.
    while (n > 0 && !PauseCount.compare_exchange_weak(n, n - 1)) {
    }
    if (n == 1)
        SignalAndWait(PauseEvent);
}

void TPlcCommThread::SetServer(bool serverFollows) {
    // Stored before the change is signalled, because Loop reads it right after ChangeServer to
    // decide whether to stay when there is no server class.
    ServerFollows = serverFollows;
    // Server changes are served while paused; a caller that did not pause gets a pause around it.
    const bool wrap = PauseCount.load() == 0;
    if (wrap)
        PauseComm();
    SignalAndWait(ServerChangedEvent);
    if (wrap)
        ResumeComm();
}

bool TPlcCommThread::GetStateWord(std::uint16_t& sw) const {
    const bool valid = StateWordValid.load();
    sw = valid ? StateWord.load() : 0;
    return valid;
}

// The comparison comes before the subtraction because DWORD is unsigned and would wrap. With a
// period of 100, a pass of 40 ms gives 60, one of 85 ms leaves 15 and is raised to 30, and one of
// 130 ms also gives 30.
DWORD TPlcCommThread::PassWait(DWORD period, DWORD elapsed) {
    const DWORD wait = elapsed >= period ? 0 : period - elapsed;
    return wait < kMinimumGap ? kMinimumGap : wait;
}

DWORD TPlcCommThread::WaitFor(std::initializer_list<HANDLE> handles, DWORD ms) {
    return Clock.Wait(static_cast<DWORD>(handles.size()), handles.begin(), ms);
}

void TPlcCommThread::Post(UINT msg, WPARAM wParam, LPARAM lParam) {
    const HWND window = MainWindow.load();
    if (window)
        platform::GetWindowLayer().PostMessage(window, msg, wParam, lParam);
}

void TPlcCommThread::WaitFailed(DWORD result, bool paused) {
    char message[160];
    std::snprintf(message, sizeof message,
                  paused ? "PlcCommThread: Unexpected return code: %08lX, GetLastError returned: %u\n"
                         : "PlcCommThread: Unexpected return code %08lX, GetLastError returned %u\n",
                  static_cast<unsigned long>(result), static_cast<unsigned>(GetLastError()));
    MonitorLogText(Owner ? Owner->ControllerAddress : 0, true, message, 0);
    // Once per run of failures, so a wait that keeps failing cannot bury the user in boxes.
    if (!WaitErrorShown) {
        WaitErrorShown = true;
        platform::GetWindowLayer().MessageBox(0, message, "Korvel", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    }
    // A communication error: the controller is initialised again once the waits work.
    NeedsInit = true;
    StateWordValid = false;
    if (Owner)
        Owner->PassStateWord = -1;
    // The callers go straight back to waiting, so this keeps a wait that fails at once from
    // spinning.
    Sleep(100);
}

void TPlcCommThread::ChangeServer() {
    // Reset before the class is read, so a change signalled during the work below stays pending
    // and is served by the next wait.
    ResetEvent(ServerChangedEvent);
    ServerChanged = true;
    Context.ReleaseServer();
    ServerPresent = false;
    const CLSID clsid = GetCommServerClass();
    if (clsid == GUID_NULL)
        return;
    const HRESULT hr = Context.CreateServer();
    if (FAILED(hr) || !Context.Server) {
        // Left without a server: the passes fail to take the channel until the next server change.
        std::string text = MsgText(5629, "TPlcCommThread: cannot get interface.\n\n");
        text += platform::SystemErrorText(static_cast<DWORD>(hr));
        platform::GetWindowLayer().MessageBox(0, text, "Korvel", MB_OK | MB_ICONERROR | MB_TASKMODAL);
        return;
    }
    Context.Server->SetClientName(u"TPlcCommThread");
    ServerPresent = true;
}

void TPlcCommThread::Body() {
    // The worker and the reader both join the multithreaded apartment, which lets the reader use
    // the server interface the worker created without marshalling.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    StartReadThread();
    Paused = false;
    MessageCount = 0;
    Next next = Next::NoServer;
    while (next != Next::End)
        next = next == Next::NoServer ? WithoutServer() : Loop();
    // The reader uses the context, its server and several of the events closed below, so it has to
    // be joined before any of them is released.
    StopReadThread();
    Context.ReleaseServer();
    ServerPresent = false;
    StateWordValid = false;
    // IdleEvent is left out: it is signalled as the last step, to free a caller whose request was
    // overtaken by the stop, and the destructor closes it after the join.
    for (HANDLE* h : {&StopEvent, &PauseEvent, &ServerChangedEvent, &ReadStartedEvent, &ChannelAcquiredEvent,
                      &ReadFailedEvent, &AckEvent})
        CloseEvent(*h);
    CoUninitialize();
    Ended = true;
    SetEvent(IdleEvent);
}

TPlcCommThread::Next TPlcCommThread::WithoutServer()
{
    for (;;) {
        SetEvent(IdleEvent);
        // A server may also come while paused here (a pause was still held when the last one went).
        const DWORD r = WaitFor({StopEvent, PauseEvent, ServerChangedEvent}, INFINITE);
        if (r == WAIT_OBJECT_0)
            return Next::End;
        if (r == WAIT_OBJECT_0 + 2) {
            ChangeServer();
            if (GetCommServerClass() == GUID_NULL)
                continue;
            if (!Paused) {
                // Not paused: the passes begin; the caller is released first.
                SetEvent(IdleEvent);
            }
            return Next::Loop;
        }
        if (r != WAIT_OBJECT_0 + 1) {
            WaitFailed(r, true);
            continue;
        }
        // PauseEvent is manual-reset and has to be cleared by hand, or the next wait would see the
        // same request again and toggle back.
        ResetEvent(PauseEvent);
        if (Paused) {
            Paused = false;
            continue;
        }
        // The caller of the pause is still waiting: the paused part of Loop sets IdleEvent and
        // releases it.
        Paused = true;
        return Next::Loop;
    }
}

TPlcCommThread::Next TPlcCommThread::Loop() {
    for (;;) {
        // Paused: wait for a resume, a server change or the end.
        while (Paused) {
            ResetEvent(PauseEvent);
            // Failures from before a pause do not count towards the limit after it.
            FailureCount = 0;
            SetEvent(IdleEvent);
            const DWORD r = WaitFor({StopEvent, PauseEvent, ServerChangedEvent}, INFINITE);
            if (r == WAIT_OBJECT_0)
                return Next::End;
            if (r == WAIT_OBJECT_0 + 1) {
                ResetEvent(PauseEvent);
                Paused = false;
                // Restarts the interval measurement, so the first PassInterval after a resume does
                // not contain the time spent paused.
                LastPassTick = Clock.NowMs();
                SetEvent(IdleEvent);
                break;
            }
            if (r == WAIT_OBJECT_0 + 2) {
                ChangeServer();
                // With ServerFollows set, the worker stays paused here although there is no class,
                // ready for the next server change.
                if (GetCommServerClass() == GUID_NULL && !ServerFollows)
                    return Next::NoServer;
                continue;
            }
            WaitFailed(r, true);
        }

        // One pass.
        const std::uint32_t t0 = Clock.NowMs();
        const std::int32_t activity = Owner->ActivityCounter.load();
        bool stop = false, cancelled = false;
        UINT message = 0;
        SetEvent(ReadRequestEvent);
        // The reader clears both result events before it signals the start. Without this wait, the
        // one below could pick up a result of the previous request.
        WaitForSingleObject(ReadStartedEvent, INFINITE);
        const DWORD r = WaitFor({StopEvent, PauseEvent, ChannelAcquiredEvent, ReadFailedEvent}, INFINITE);
        if (r == WAIT_OBJECT_0 + 2) {
            WaitErrorShown = false;
            Exchange(message);
            ResetEvent(ChannelAcquiredEvent);
            Owner->ReleaseSemaphore(Context);
        } else if (r == WAIT_OBJECT_0 || r == WAIT_OBJECT_0 + 1) {
            // A request may still be blocked in the reader, so it is cancelled here and its result
            // is collected further down. PauseEvent stays set until the paused loop resets it.
            Owner->CancelRequestSemaphore(Context);
            cancelled = true;
            if (r == WAIT_OBJECT_0)
                stop = true;
            else
                Paused = true;
        } else if (r == WAIT_OBJECT_0 + 3) {
            // The channel could not be taken (no server, a server error): no pass this time.
            ResetEvent(ReadFailedEvent);
        } else {
            Owner->CancelRequestSemaphore(Context);
            cancelled = true;
            WaitFailed(r, false);
        }
        if (cancelled) {
            // The read thread still ends its request on the context: wait for it. Too late to cancel,
            // it got the channel; give it back at once.
            const DWORD w = WaitFor({ChannelAcquiredEvent, ReadFailedEvent}, INFINITE);
            // The reader answers each request with exactly one of the two events, so this wait
            // needs no StopEvent. Skipping it would let a new pass or the shutdown use the context
            // while the request is still running.
            if (w == WAIT_OBJECT_0) {
                ResetEvent(ChannelAcquiredEvent);
                Owner->ReleaseSemaphore(Context);
            } else {
                ResetEvent(ReadFailedEvent);
            }
        }
        if (stop)
            return Next::End;
        if (Paused)
            continue;

        // Report the pass and wait until the main window has handled it.
        ResetEvent(AckEvent);
        // Zero means that the pass has nothing to report, and then there is no acknowledgement to
        // wait for.
        if (message) {
            ++MessageCount;
            const HWND window = MainWindow.load();
            // Nobody to acknowledge a message that could not be posted.
            if (window && platform::GetWindowLayer().PostMessage(
                              window, message, reinterpret_cast<WPARAM>(AckEvent), MessageCount)) {
                // Stop and pause are included because the window's thread may itself be the one
                // asking for them; waiting for AckEvent alone could leave both sides waiting for
                // each other.
                const DWORD a = WaitFor({StopEvent, PauseEvent, AckEvent}, INFINITE);
                if (a == WAIT_OBJECT_0)
                    return Next::End;
                if (a == WAIT_OBJECT_0 + 1) {
                    Paused = true;
                    continue;
                }
                if (a != WAIT_OBJECT_0 + 2)
                    WaitFailed(a, false);
            }
        }

        // The period counts from the start of the pass, with a minimum gap after it.
        if (const DWORD period = Period.load()) {
            const DWORD elapsed = Clock.NowMs() - t0; // unsigned: wraps with the tick count
            const DWORD w = WaitFor({StopEvent, PauseEvent}, PassWait(period, elapsed));
            if (w == WAIT_OBJECT_0)
                return Next::End;
            if (w == WAIT_OBJECT_0 + 1) {
                Paused = true;
                continue;
            }
            if (w != WAIT_TIMEOUT)
                WaitFailed(w, false);
        }
        // A pass that began with the activity counter at -1 leaves the interval and its start tick
        // untouched. The subtraction is unsigned, so it stays right when the tick count wraps.
        if (activity != -1) {
            const std::uint32_t now = Clock.NowMs();
            PassInterval = static_cast<std::int32_t>(now - LastPassTick.load());
            LastPassTick = now;
        }
    }
}

// Runs on the worker while the channel is held. It initialises the controller if needed, reads the
// state word and then hands over to OnCommunicate. The caller passes message as 0, and it stays so
// when the controller is not initialised.
void TPlcCommThread::Exchange(UINT& message) {
    TPlcClass& plc = *Owner;
    Context.ClientTag = 16;
    Context.ChannelLocked = 1;
    Context.Status = 0;
    if (NeedsInit || !plc.Initialised) {
        // A request made while this initialisation runs (a program sent, the modules changed) is kept
        // for the next pass instead of being cleared by its end.
        const unsigned requests = InitRequests.load();
        if (ServerChanged) {
            ServerChanged = false;
            Post(commmsg::Connecting, 0, 0);
        }
        const bool usedBefore = plc.UsedByOtherConnection;
        if (OnInitialise) {
            Context.ClientTag = 17;
            OnInitialise(plc, Context);
        }
        // If InitRequests was 4 at the start and RequestInit raised it to 5 meanwhile, the flag
        // stays set even after a successful initialisation, and the next pass runs another.
        NeedsInit = !plc.Initialised || InitRequests.load() != requests;
        if (!plc.Initialised) {
            if (plc.UsedByOtherConnection)
                Post(commmsg::WaitingForAccess, 0, 0);
        } else {
            FailureCount = 0;
            // The first parameter is 1 when another connection was using the controller before
            // this initialisation and no longer is.
            Post(commmsg::Initialised, usedBefore && !plc.UsedByOtherConnection ? 1 : 0, 0);
        }
        if (OnConnectionChanged)
            OnConnectionChanged(plc.Initialised);
    }
    Context.ClientTag = 16;
    if (!plc.Initialised) {
        if (Context.GetErrorCode() == 61)
            Post(commmsg::Corrupted, 0, 0);
        return;
    }
    Context.Status = 0;
    std::uint16_t sw = 0;
    const bool valid = plc.getState(sw, Context) && Context.Status == 0;
    // The word is stored before its valid flag, so GetStateWord, which reads the flag first, does
    // not pair a fresh flag with the word from before it.
    if (valid)
        StateWord = sw;
    StateWordValid = valid;
    plc.PassStateWord = valid ? sw : -1;
    if (valid) {
        FailureCount = 0;
    } else {
        int n = FailureCount.load() + 1;
        // Error 61 skips the remaining tolerance. With a limit of 2, a first ordinary failure
        // gives 1 and is tolerated, while a first failure with this code gives 2 at once.
        if (n < FailureLimit && Context.GetErrorCode() == 61)
            n = FailureLimit;
        if (n >= FailureLimit) {
            NeedsInit = true;
            // Held one above the limit, the count can neither grow without bound nor equal the
            // limit again, so the equality test below reports the loss once per run of failures.
            if (n > FailureLimit)
                n = FailureLimit + 1;
        }
        FailureCount = n;
    }
    if (!valid && FailureCount.load() == FailureLimit) {
        plc.SetCommunicationLostFlg();
        message = commmsg::Lost;
    } else if (OnCommunicate) {
        Context.ClientTag = 18;
        OnCommunicate(plc, message, Context);
    }
}

void TPlcCommThread::StartReadThread() {
    Reader = std::thread([this] { ReadThreadProc(); });
    // The reader creates ReadRequestEvent and ReadStopEvent itself; until it reports, they are
    // still null and Loop could not signal a request.
    WaitForSingleObject(ReadThreadStartedEvent, INFINITE);
    CloseEvent(ReadThreadStartedEvent);
}

void TPlcCommThread::StopReadThread() {
    if (ReadStopEvent)
        SetEvent(ReadStopEvent);
    if (Reader.joinable())
        Reader.join();
}

void TPlcCommThread::ReadThreadProc() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ReadRequestEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ReadStopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    SetEvent(ReadThreadStartedEvent);
    for (;;) {
        // The stop handle comes first, so a request pending at the same time is dropped when the
        // thread is ending.
        HANDLE handles[2] = {ReadStopEvent, ReadRequestEvent};
        const DWORD r = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        if (r != WAIT_OBJECT_0 + 1)
            break;
        ResetEvent(ReadRequestEvent);
        // Held for the request, so a server change meanwhile cannot pull it away.
        platform::ComPtr<IConnectedPlc> hold(Context.Server);
        ResetEvent(ChannelAcquiredEvent);
        ResetEvent(ReadFailedEvent);
        SetEvent(ReadStartedEvent);
        // Without a server the request is not attempted and the pass ends through ReadFailedEvent.
        // The call can block, which is why it runs here while the worker keeps listening for stop
        // and pause.
        const bool ok = hold && Owner->RequestSemaphore(Context, -1) == 0;
        SetEvent(ok ? ChannelAcquiredEvent : ReadFailedEvent);
    }
    ResetEvent(ReadRequestEvent);
    ResetEvent(ReadStopEvent);
    CloseEvent(ReadRequestEvent);
    CloseEvent(ReadStopEvent);
    CoUninitialize();
}
