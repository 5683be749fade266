/*
 * Carries one controller request from waiting for its turn to letting go of its server. Servers
 * outside the process share one semaphore of count 1: a caller waits for it, works through Server
 * and then gives it back, while with an in-process server the wait succeeds at once.
 * CreateRequestSemaphore must have run before a wait for an outside server, which otherwise ends
 * in SemaphoreFailure. A grant and a cancel from another thread are settled by atomic exchanges of
 * WaitState. Outcomes are left in Status and Result.
 */
#include "TCommContext.h"

#include "platform/win/Beep.h"
#include "platform/win/Sync.h"
#include "platform/vcl/WindowLayer.h"

#include <mutex>

namespace {

struct ServerClass {
    std::mutex mutex;
    CLSID clsid = GUID_NULL;
    CLSCTX context = CLSCTX_INPROC_SERVER;
};

ServerClass& TheServerClass()
{
    static ServerClass s;
    return s;
}

std::atomic<HANDLE> requestSemaphore{nullptr};
std::atomic<std::int32_t> communicationOn{0};

} // namespace

void SetCommServerClass(const CLSID& clsid, CLSCTX context)
{
    auto& s = TheServerClass();
    std::lock_guard lock(s.mutex);
    s.clsid = clsid;
    s.context = context;
}

CLSID GetCommServerClass()
{
    auto& s = TheServerClass();
    std::lock_guard lock(s.mutex);
    return s.clsid;
}

CLSCTX GetCommServerContext()
{
    auto& s = TheServerClass();
    std::lock_guard lock(s.mutex);
    return s.context;
}

// CLSCTX_INPROC is a mask of the in-process server and handler bits, so either one of them counts.
bool IsCommServerInProcess() { return (GetCommServerContext() & CLSCTX_INPROC) != 0; }

bool CreateRequestSemaphore()
{
    // Without this lock two threads could both find no semaphore and create one each, and their
    // requests would no longer exclude each other.
    static std::mutex creating;
    std::lock_guard lock(creating);
    if (requestSemaphore.load())
        return true;
    HANDLE h = CreateSemaphore(nullptr, 1, 1, nullptr);
    // A failed creation stores null, so a later call tries again.
    requestSemaphore.store(h);
    return h != nullptr;
}

HANDLE GetRequestSemaphore() { return requestSemaphore.load(); }

void SetCommunicationOn(bool on) { communicationOn.exchange(on ? 1 : 0); }
bool IsCommunicationOn() { return communicationOn.load() != 0; }

TCommContext::TCommContext(HWND ownerWindow) : OwnerWindow(ownerWindow) {}

TCommContext::~TCommContext()
{
    // The server goes first, because letting it go may still unlock the channel and give back the
    // semaphore; the flag then tells whether anything is left to release.
    ReleaseServer();
    // A context that dies holding the semaphore would block every later request for good.
    if (HoldsRequestSemaphore)
        ReleaseRequestSemaphore();
    if (CancelEvent)
        CloseHandle(CancelEvent);
}

HRESULT TCommContext::CreateServer()
{
    ReleaseServer();
    const CLSID clsid = GetCommServerClass();
    HRESULT hr;
    if (clsid == GUID_NULL) {
        hr = CommServerError(commcode::NotConnected);
    } else {
        void* p = nullptr;
        hr = CoCreateInstance(clsid, nullptr, GetCommServerContext(), IID_IConnectedPlc, &p);
        // Success without an object is turned into a failure, so a successful return guarantees
        // that Server is set.
        if (SUCCEEDED(hr) && !p)
            hr = E_UNEXPECTED;
        if (SUCCEEDED(hr))
            Server = static_cast<IConnectedPlc*>(p);
    }
    SetHResult(hr);
    return hr;
}

void TCommContext::AttachServer(IConnectedPlc* server)
{
    ReleaseServer();
    if (server) {
        server->AddRef();
        Server = server;
    }
}

void TCommContext::ReleaseServer()
{
    if (!Server)
        return;
    if (ChannelLocked) {
        // Release returns the count that remains, so this pair reads it without changing it. A
        // result of 1 means this context has the last reference, and the channel must be unlocked
        // while the server can still be called. With other holders left, the lock stays.
        Server->AddRef();
        if (Server->Release() == 1) {
            Server->LockChannel(VARIANT_FALSE, 0);
            ChannelLocked = 0;
            if (HoldsRequestSemaphore)
                ReleaseRequestSemaphore();
        }
    }
    Server->Release();
    Server = nullptr;
}

int TCommContext::WaitRequestSemaphore(DWORD timeoutMs)
{
    if (IsCommServerInProcess()) {
        Status = 0;
        Result = 0;
        return 0;
    }
    // The event is cleared before the wait is open to a cancel: a cancel that lands between the two
    // would otherwise be wiped, and with the state still "cancelled" every later cancel refused.
    if (CancelEvent)
        ResetEvent(CancelEvent);
    WaitState.exchange(0);
    // A context that already has the semaphore succeeds without a second wait; with a count of 1
    // it would otherwise wait for itself.
    if (HoldsRequestSemaphore) {
        Status = 0;
        Result = 0;
        return 0;
    }
    HANDLE semaphore = GetRequestSemaphore();
    int r;
    if (!semaphore) {
        r = commcode::SemaphoreFailure;
    } else {
        enum { None, Granted, CancelSignalled, Failed } got = None;
        auto& layer = platform::GetWindowLayer();
        if (layer.IsUserInterfaceThread()) {
            // The user interface and COM calls stay alive while the request waits.
            const auto result = layer.WaitDispatching(
                [&] {
                    // A wait of 0 ms is a poll, but it does take the semaphore when it is free.
                    const DWORD w = WaitForSingleObject(semaphore, 0);
                    if (w == WAIT_OBJECT_0) {
                        got = Granted;
                        return true;
                    }
                    if (w == WAIT_FAILED) {
                        got = Failed;
                        return true;
                    }
                    if (CancelEvent && WaitForSingleObject(CancelEvent, 0) == WAIT_OBJECT_0) {
                        got = CancelSignalled;
                        return true;
                    }
                    return false;
                },
                timeoutMs);
            if (result != platform::WaitResult::Done)
                got = None;
        } else {
            // The semaphore comes first because the lowest signalled index is reported: when both
            // are signalled the grant wins here, and the WaitState exchange below still honours
            // the cancel.
            HANDLE handles[2] = {semaphore, CancelEvent};
            const DWORD count = CancelEvent ? 2 : 1;
            const ULONGLONG start = GetTickCount64();
            for (;;) {
                DWORD wait = timeoutMs;
                if (timeoutMs != INFINITE) {
                    // Each round waits only for what is left of the timeout: with 5000 ms asked
                    // and 1200 spent, 3800. INFINITE is passed on unchanged.
                    const ULONGLONG spent = GetTickCount64() - start;
                    wait = spent >= timeoutMs ? 0 : static_cast<DWORD>(timeoutMs - spent);
                }
                const DWORD w = WaitForMultipleObjects(count, handles, FALSE, wait);
                if (w == WAIT_OBJECT_0)
                    got = Granted;
                else if (w == WAIT_OBJECT_0 + 1)
                    got = CancelSignalled;
                else if (w == WAIT_FAILED)
                    got = Failed;
                else if (w >= WAIT_ABANDONED_0 && w < WAIT_ABANDONED_0 + count && wait != 0)
                    continue; // an abandoned object is no event
                break;
            }
        }
        switch (got) {
        case Granted:
            // A previous value of 0 means no cancel has come, and from here on CancelWait is
            // refused; 2 means one came first.
            if (WaitState.exchange(1) != 0) {
                // A cancel came between the grant and now: the semaphore goes back at once.
                if (!::ReleaseSemaphore(semaphore, 1, nullptr)) {
                    Beep(150, 500);
                    r = commcode::SemaphoreFailure;
                } else {
                    r = commcode::Cancelled;
                }
            } else {
                HoldsRequestSemaphore = true;
                r = 0;
            }
            break;
        case CancelSignalled:
            ResetEvent(CancelEvent);
            r = commcode::Cancelled;
            break;
        case Failed:
            r = commcode::SemaphoreFailure;
            break;
        // Neither a grant, a cancel nor a failure was seen within the time allowed.
        default:
            r = commcode::Timeout;
            break;
        }
    }
    SetCodeResult(r);
    return r;
}

bool TCommContext::CancelWait()
{
    if (IsCommServerInProcess())
        return false;
    // Only the first cancel of a wait still at 0 goes on. After a grant it finds 1, after an
    // earlier cancel 2, and is refused until the next wait sets the state back to 0.
    if (WaitState.exchange(2) != 0)
        return false;
    if (!CancelEvent)
        return false;
    return SetEvent(CancelEvent) != 0;
}

bool TCommContext::ReleaseRequestSemaphore()
{
    if (IsCommServerInProcess()) {
        HoldsRequestSemaphore = false;
        return true;
    }
    if (!HoldsRequestSemaphore)
        return false;
    // Cleared before the release is tried, so a failed release is not repeated by the destructor.
    HoldsRequestSemaphore = false;
    HANDLE semaphore = GetRequestSemaphore();
    if (!semaphore || !::ReleaseSemaphore(semaphore, 1, nullptr)) {
        Beep(300, 500);
        return false;
    }
    return true;
}

int TCommContext::GetErrorCode() const
{
    if (Status != commcode::ComError)
        return 0;
    // The low 16 bits carry the code plus 5700: 0x80041647 has 0x1647, which is 5703, and gives 3.
    // A failure from another source goes through the same subtraction, so its number need not be
    // one of commcode.
    return static_cast<int>(HRESULT_CODE(Result)) - 5700;
}

void TCommContext::SetCodeResult(int code)
{
    if (code == 0) {
        Status = 0;
        Result = 0;
    } else {
        Status = commcode::ComError;
        Result = CommServerError(code);
    }
}

void TCommContext::SetHResult(HRESULT hr)
{
    // Success values other than 0 also give Status 0, but stay readable in Result.
    Status = FAILED(hr) ? commcode::ComError : 0;
    Result = hr;
}
