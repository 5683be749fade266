// The controller object: construction, control of the server, channels, connection and password.
#include "TPlcClass.h"

#include "KvCommCollection.h"
#include "TPlcCommThread.h"

#include "CommMonitor.h"
#include "platform/com/GlobalInterfaceTable.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvWipe.h"
#include "platform/win/Registry.h"
#include "platform/win/KvByteOrder.h"
#include "platform/win/UserFolders.h"
#include "platform/vcl/WindowLayer.h"

#include <atomic>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Atomic because SetServerShutdownNotice may replace the function while ClosePort is reading it;
// null means there is nobody to tell.
std::atomic<void (*)()> serverShutdownNotice{nullptr};

// Kept inside a function so the list exists at the first registration, even one made while another
// source file's static objects are being constructed.
std::vector<TSuspendThreadFuncStr>& SuspendRegistry()
{
    static std::vector<TSuspendThreadFuncStr> registry;
    return registry;
}

// Raised by Ask while a box with a choice is open and read through GetPlcQuestionGuard; a box with
// a lone OK button leaves it alone.
std::atomic<bool> questionGuard{false};

// Returns null when the table cannot be created, so callers test the pointer before using it.
platform::ComPtr<IGlobalInterfaceTable> CreateGit()
{
    platform::ComPtr<IGlobalInterfaceTable> git;
    CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                     git.GetVoidAddressOf());
    return git;
}

// A cookie of 0 means nothing is registered. The cookie is cleared even when the table cannot be
// reached, so a second call does nothing.
void RevokeGit(DWORD& cookie)
{
    if (cookie == 0)
        return;
    if (auto git = CreateGit())
        git->RevokeInterfaceFromGlobal(cookie);
    cookie = 0;
}

std::string MsgText(int id, const char* fallback)
{
    std::string s = GetMsgStr(id);
    return s.empty() ? fallback : s;
}

// The password question is asked at most this often in one check.
constexpr int kPasswordAsks = 3;

} // namespace

bool GetPlcQuestionGuard() { return questionGuard.load(); }

// ---- control of the server ----

KvPlcControlCommitment::KvPlcControlCommitment(TCommContext& ctx, DWORD gitCookie)
{
    // The tests run in order and each leaves its outcome in hr_: no server, no control interface,
    // nobody controlling, lock obtained here, or lock held elsewhere. In the last case the holder
    // is fetched from the global interface table by its cookie and commits its control to this
    // context's interface; without a cookie there is no way to reach the holder and the operation
    // fails.
    if (!ctx.Server) {
        hr_ = E_NOINTERFACE;
    } else if (FAILED(hr_ = platform::ComPtr<IConnectedPlc>(ctx.Server).As(control_))) {
        control_.Reset();
    } else if (control_->CanControl() != S_OK) {
        hr_ = S_OK; // nobody controls it: used without locking
    } else if (SUCCEEDED(hr_ = control_->LockControl(VARIANT_TRUE))) {
        hr_ = S_OK;
        locked_ = true;
    } else if (gitCookie == 0) {
        hr_ = E_NOINTERFACE;
    } else {
        auto git = CreateGit();
        hr_ = git ? git->GetInterfaceFromGlobal(gitCookie, IID_IConnectedPlcControl, master_.GetVoidAddressOf())
                  : E_NOINTERFACE;
        if (SUCCEEDED(hr_))
            hr_ = master_->CommitControl(control_.Get());
    }
    // The outcome also goes into the context, so a caller that merely returns when Ok() is false
    // still leaves the reason there.
    ctx.SetHResult(hr_);
    if (hr_ >= 0)
        ctx.Result = hr_;
}

KvPlcControlCommitment::~KvPlcControlCommitment()
{
    // Undoes what the constructor did. Control that was lent goes back to its holder before that
    // pointer is released, and a lock is opened if this object closed it. The two cases exclude
    // each other, since master_ is fetched after a failed lock.
    if (hr_ >= 0 && master_ && control_)
        control_->CommitControl(master_.Get());
    master_.Reset();
    if (locked_ && control_)
        control_->LockControl(VARIANT_FALSE);
}

// ---- construction ----

TPlcClass::TPlcClass()
{
    TrapAddress = -1;
    // The thread takes CommClock here, so a test has to set the clock before it creates the
    // object. Both handlers are in place before Start, so the thread cannot run with an empty one.
    ConnectStage.CommThread = std::make_unique<TPlcCommThread>(this, CommClock);
    ConnectStage.CommThread->OnInitialise = [](TPlcClass& plc, TCommContext& ctx) { plc.OnInit(ctx); };
    ConnectStage.CommThread->OnCommunicate = [](TPlcClass& plc, UINT& message, TCommContext& ctx) {
        plc.OnCommunication(message, ctx);
    };
    ConnectStage.CommThread->Start();
    RegisterCommLoopController(this);
}

void TPlcClass::OnCommunication(UINT& message, TCommContext& ctx)
{
    // The pending program pointer goes out before the registry's pass, so the data read in this
    // pass belongs to the new position.
    SendPendingProgramPointer(ctx);
    message = 0;
    if (KvCommCollection* registry = GetCommCollection())
        message = registry->Pass(ctx);
}

TPlcClass::~TPlcClass()
{
    RegisterCommLoopController(nullptr, this);
    // The thread stops communicating first, so closing the port never races a pass.
    if (ConnectStage.CommThread)
        ConnectStage.CommThread->PauseComm();
    // The port is closed under the channel lock. If the lock does not come within five seconds the
    // closing is skipped, but the thread is still ended and the registrations are still dropped
    // below.
    if (ServerHeld) {
        TCommContext ctx;
        AttachServer(ctx);
        if (RequestSemaphore(ctx, 5000) == 0) {
            ClosePort(ctx);
            ReleaseSemaphore(ctx);
        }
        ctx.ReleaseServer();
    }
    ServerHeld = false;
    // Always stopped, connected or not: a thread left running would call into a destroyed object.
    if (ConnectStage.CommThread) {
        ConnectStage.CommThread->Stop();
        ConnectStage.CommThread->WaitForEnd();
        ConnectStage.CommThread.reset();
    }
    // Done after the thread has ended, because its handlers use GitCookie to obtain control of the
    // server.
    RevokeGit(GitCookie);
    ConnectStage.HeldClassObject.Reset();
}

int TPlcClass::RegisterSuspendThreadFunc(const TSuspendThreadFuncStr& record)
{
    auto& r = SuspendRegistry();
    r.push_back(record);
    // The index is the record's position at this moment. Removing an earlier record shifts it,
    // which is why the unregister functions search by function and data instead.
    return static_cast<int>(r.size()) - 1;
}

void TPlcClass::UnregisterSuspendThreadFunc(void (*func)(bool, void*))
{
    auto& r = SuspendRegistry();
    for (auto it = r.begin(); it != r.end(); ++it)
        if (it->Func == func) {
            // Erasing invalidates the iterator, so the loop has to end here. One call removes one
            // record, and a function registered twice needs two calls.
            r.erase(it);
            return;
        }
}

void TPlcClass::UnregisterSuspendThreadFunc(void (*func)(bool, void*), void* data)
{
    auto& r = SuspendRegistry();
    for (auto it = r.begin(); it != r.end(); ++it)
        if (it->Func == func && it->Data == data) {
            r.erase(it);
            return;
        }
}

void TPlcClass::Suspend()
{
    // A copy: a callback may wait dispatching, and a handler may register or unregister meanwhile.
    const std::vector<TSuspendThreadFuncStr> records = SuspendRegistry();
    for (const auto& rec : records)
        if (rec.Func)
            rec.Func(true, rec.Data);
}

void TPlcClass::Resume()
{
    // This copy is taken anew, so a record registered after Suspend receives a resume without an
    // earlier suspend, and one removed in between receives none.
    const std::vector<TSuspendThreadFuncStr> records = SuspendRegistry();
    for (const auto& rec : records)
        if (rec.Func)
            rec.Func(false, rec.Data);
}

void TPlcClass::Log(const char* text, bool error, std::uint8_t tag) { MonitorLogText(ControllerAddress, error, text, tag); }

int TPlcClass::Ask(HWND owner, const std::string& text, UINT type, const std::string& caption)
{
    // A box with a choice blocks the readiness checks until it is answered; a plain notice does
    // not, so operations can go on behind it.
    const bool guard = (type & MB_TYPEMASK) != MB_OK;
    if (guard)
        questionGuard = true;
    // The counter is parked at -1 while the box is open and gets its former value back afterwards,
    // so the time the user takes does not change it.
    const std::int32_t previous = ActivityCounter.exchange(-1);
    // The window layer shows it on the user-interface thread, whichever thread asks.
    const int answer = platform::GetWindowLayer().MessageBox(owner, text, caption, type);
    ActivityCounter.store(previous);
    if (guard)
        questionGuard = false;
    return answer;
}

const char* TPlcClass::ChannelText(int channel)
{
    // Values other than -1, 1, 2 and 3 count as a serial line, the same choice OpenPort makes when
    // it picks the server class.
    switch (channel) {
    case -1: return "PLC disconnected.";
    case 1: return "USB PLC connected.";
    case 2: return "Ethernet PLC connected.";
    case 3: return "Simulated PLC connected.";
    default: return "Serial line PLC connected.";
    }
}

char TPlcClass::CpuLetter(int type)
{
    // The type is the index: 0 gives A, 3 gives E, 7 gives G. Numbers outside 0 to 7 fall back to
    // D, so the table is not read out of bounds.
    static const char letters[] = "ASMEDBCG";
    return type >= 0 && type < 8 ? letters[type] : 'D';
}

bool TPlcClass::AttachServer(TCommContext& ctx) const
{
    // A server already in the context is kept; otherwise one is created from the class last set
    // with SetCommServerClass. The caller releases it with ReleaseServer.
    if (!ServerHeld)
        return false;
    if (!ctx.Server)
        ctx.CreateServer();
    return ctx.Server != nullptr;
}

void SetServerShutdownNotice(void (*notice)()) { serverShutdownNotice.store(notice); }

// ---- channel locks ----

int TPlcClass::RequestSemaphore(TCommContext& ctx, int timeout)
{
    // Two locks are taken in a fixed order: the request semaphore first, then the channel itself.
    // Zero means both are held. A result of -1 is passed on without touching the status, while
    // other failures are turned into a communication error in the context.
    int r = ctx.WaitRequestSemaphore(static_cast<DWORD>(timeout));
    if (r == 0)
        r = TQl380l1::RequestSemaphore(ctx, timeout);
    ctx.ChannelNotHeld = r != 0;
    if (r != 0 && r != -1) {
        ctx.Status = commcode::ComError;
        ctx.Result = CommServerError(r);
    }
    return r;
}

bool TPlcClass::ReleaseSemaphore(TCommContext& ctx)
{
    // Released in the reverse order of RequestSemaphore. ChannelNotHeld is set even if the release
    // reports failure, so Disconnect and ConnectServer do not release a second time.
    const bool ok = TQl380l1::ReleaseSemaphore(ctx);
    ctx.ReleaseRequestSemaphore();
    ctx.ChannelNotHeld = true;
    return ok;
}

bool TPlcClass::CancelRequestSemaphore(TCommContext& ctx)
{
    // With a server outside this process the waiter may still be queued at the request semaphore,
    // so that wait is cancelled first. If this cancels nothing, the channel's own wait is tried,
    // and the request semaphore taken on the way there is given back. An in-process server goes
    // straight to the second step.
    bool result = IsCommServerInProcess() ? false : ctx.CancelWait();
    if (!result) {
        result = TQl380l1::CancelRequestSemaphore(ctx);
        if (result && !IsCommServerInProcess())
            ctx.ReleaseRequestSemaphore();
    }
    ctx.ChannelNotHeld = result;
    return result;
}

// ---- connecting ----

std::int32_t TPlcClass::ConnectPort(int address, int channel, int serverKind, int cpuType)
{
    ProgramVerified = false;
    // Going offline with no server held needs no locking or closing. The old channel is remembered
    // only if there was one, so a repeated request does not overwrite it with -1.
    if (!ServerHeld && channel == -1) {
        if (Channel != -1) {
            ChannelBeforeDumb = Channel;
            Channel = -1;
        }
        if (OnChannelChanged)
            OnChannelChanged(-1);
        return 0;
    }
    // Paired with Resume at the end. There must be no return in between, or the registered
    // functions would stay suspended.
    Suspend();
    TCommContext ctx;
    bool proceed = true;
    // An existing server must be locked before anything is changed. If the lock fails, the channel
    // and address stay as they were and the error code is returned.
    if (ServerHeld) {
        AttachServer(ctx);
        proceed = RequestSemaphore(ctx, 5000) == 0;
        if (proceed && channel == -1)
            setMode(5, 2, ctx);
    }
    if (proceed) {
        ClosePort(ctx);
        if (address != -1)
            ControllerAddress = static_cast<std::uint8_t>(address);
        // Runs at most twice. The second round comes after a refused connection and has channel
        // set to -1, for which OpenPort succeeds and the loop ends.
        for (;;) {
            ChannelBeforeDumb = Channel;
            if (serverKind != 0)
                ServerKind = serverKind;
            Channel = channel;
            bool closeChannel = false;
            const bool opened = OpenPort(ctx, cpuType, closeChannel);
            if (opened && Channel == -1) {
                // The mark is saved before the slot runs and put back afterwards if the last call
                // succeeded with a valid map or a compiled image exists.
                const bool shown = ConnectStage.ProgramsMatchShown;
                if (OnStateFlagsChanged)
                    OnStateFlagsChanged(0x0001, false);
                if ((LastCallOk && ProgramMapValid) || CompiledImage())
                    ConnectStage.ProgramsMatchShown = shown;
                break;
            }
            if (opened) {
                ChannelBeforeDumb = -1;
                OnInit(ctx);
                // Status 36 is what CheckPlcPassword leaves when the user gives up. Channel gets
                // the wanted value before the next round so that ChannelBeforeDumb picks it up
                // there. Asking for channel 2 and cancelling the password ends with Channel -1 and
                // ChannelBeforeDumb 2, and SetDumbPlc(false) can try channel 2 again.
                if (ctx.Status == 36 && channel != -1) {
                    Channel = channel;
                    channel = -1;
                    continue;
                }
                if (OnStateFlagsChanged)
                    OnStateFlagsChanged(0x0001, true);
                break;
            }
            // ConnectTheServer asks for this on certain server codes. The wanted channel is
            // remembered in the same way as after a refused password.
            if (closeChannel && Channel != -1) {
                Channel = channel;
                channel = -1;
                continue;
            }
            break;
        }
        if (OnChannelChanged)
            OnChannelChanged(Channel);
        // After a round that ended in Disconnect the lock is already released and ServerHeld is
        // false, so it is tested again here.
        if (ServerHeld)
            ReleaseSemaphore(ctx);
    }
    // ComError is a general status whose detail lies in Result, hence the second lookup. Zero
    // means success.
    const std::int32_t code = ctx.Status == commcode::ComError ? ctx.GetErrorCode() : ctx.Status;
    ctx.ReleaseServer();
    Resume();
    return code;
}

bool TPlcClass::OpenPort(TCommContext& ctx, int cpuType, bool& closeChannel)
{
    CommunicationLost = false;
    closeChannel = false;
    if (Channel == -1) {
        // Without a server there is nothing to take down; otherwise Disconnect also resumes the
        // thread paused here.
        if (!ServerHeld)
            return true;
        ConnectStage.CommThread->PauseComm();
        Disconnect(ctx);
        return true;
    }
    if (Channel == 3) {
        if (!ConnectServer(ctx, CLSID_OrdanixSimulatorServer)) {
            Channel = -1;
            Disconnect(ctx);
            return false;
        }
        // A type of -1 means the project's own type. If the project cannot tell it, the type
        // becomes -2 and no simulated controller is created; a caller passing -2 gets the same
        // refusal.
        int type = cpuType;
        if (type == -1 && !(OnGetProjectCpu && OnGetProjectCpu(type)))
            type = -2;
        if (type == -2) {
            Ask(0, MsgText(5624, "Cannot create new simulated PLC!"), MB_OK | MB_ICONERROR);
            Log("Simulated PLC not connected, disconnecting...", true);
            Channel = -1;
            Disconnect(ctx);
            return false;
        }
        {
            // The inner block gives control back before ConnectTheServer takes it for itself.
            KvPlcControlCommitment control(ctx, GitCookie);
            if (control.Ok()) {
                ResetCommRequests();
                platform::ComPtr<IOrdanixPlcSimulControl> sim;
                if (SUCCEEDED(platform::ComPtr<IConnectedPlc>(ctx.Server).As(sim)))
                    sim->Create(ControllerAddress, CpuLetter(type), SystemType, ConnectStage.DataboxSize);
                ForceNotInitialised();
                ProgramVerified = false;
            }
        }
        Log("Simulated PLC connected.");
        ConnectStage.CommThread->ResumeComm();
        return ConnectTheServer(ctx, closeChannel);
    }
    const CLSID& clsid = Channel == 1   ? CLSID_OrdanixUsbServer
                         : Channel == 2 ? CLSID_OrdanixEthernetServer
                                        : CLSID_OrdanixSerialLineServer;
    // ConnectServer leaves the communication thread paused when it fails. Disconnect resumes it,
    // so this path must not return without that call.
    if (!ConnectServer(ctx, clsid)) {
        Channel = -1;
        Disconnect(ctx);
        return false;
    }
    // Refused parameters are reported but do not stop the connection; ConnectTheServer below
    // decides whether the channel opens.
    if (OnSetChannelParams) {
        const HRESULT hr = OnSetChannelParams(ctx, Channel);
        if (FAILED(hr)) {
            // A server's own code has its text in the table; anything else is shown as the number.
            const int code = CommServerCode(hr);
            std::string text = code ? GetMsgStr(5700 + code) : std::string();
            if (text.empty()) {
                char number[64];
                std::snprintf(number, sizeof number, "Error 0x%08X", static_cast<unsigned>(hr));
                text = number;
            }
            Ask(0, text, MB_OK | MB_ICONERROR, "Komunikace s PLC");
        }
    }
    ForceNotInitialised();
    ProgramVerified = false;
    Log(ChannelText(Channel));
    ConnectStage.CommThread->ResumeComm();
    return ConnectTheServer(ctx, closeChannel);
}

bool TPlcClass::ConnectTheServer(TCommContext& ctx, bool& closeChannel)
{
    HRESULT hr;
    VARIANT_BOOL connected = VARIANT_FALSE;
    {
        KvPlcControlCommitment control(ctx, GitCookie);
        hr = control.Result();
        if (hr >= 0) {
            platform::ComPtr<IConnectedPlcControl> c;
            hr = platform::ComPtr<IConnectedPlc>(ctx.Server).As(c);
            if (SUCCEEDED(hr))
                hr = c->SetConnected(VARIANT_TRUE);
            if (SUCCEEDED(hr) && FAILED(c->GetConnected(&connected)))
                connected = VARIANT_FALSE;
        }
    }
    // A server that accepts the request but reports that it is not connected gives false with no
    // message. closeChannel then stays false and ConnectPort leaves Channel as it is.
    if (SUCCEEDED(hr))
        return connected != VARIANT_FALSE;
    // For the codes listed here ConnectPort is told to go offline. The message text is looked up
    // at 5700 plus the code, so code 46 uses text 5746; a code with no text is shown as the raw
    // number.
    const int code = CommServerCode(hr);
    if (code == 46 || code == 59 || code == 60 || code == 62 || code == 70)
        closeChannel = true;
    std::string text = GetMsgStr(code ? 5700 + code : 0);
    if (text.empty()) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "Error 0x%08X", static_cast<unsigned>(hr));
        text = buf;
    }
    Ask(0, text, MB_OK | MB_ICONERROR, MsgText(5631, "Communication to PLC"));
    ctx.SetHResult(hr);
    return false;
}

bool TPlcClass::ConnectServer(TCommContext& ctx, const CLSID& clsid)
{
    // Paused on every path; the open that follows (or the disconnect of a failure) resumes it.
    ConnectStage.CommThread->PauseComm();
    CLSCTX context;
    // Kind 0 repeats the context of the last connection. An unknown kind gives up before anything
    // is changed, apart from the paused thread.
    switch (ServerKind) {
    case 0: context = ConnectStage.LastContext; break;
    case 1: context = CLSCTX_INPROC_SERVER; break;
    case 2: context = CLSCTX_LOCAL_SERVER; break;
    case 3: context = CLSCTX_REMOTE_SERVER; break;
    default: return false;
    }
    bool reuse = false;
    if (ServerHeld) {
        ctx.Status = 0;
        ctx.Result = 0;
        if (!ctx.Server)
            ctx.CreateServer();
        reuse = context == ConnectStage.LastContext && clsid == ConnectStage.CurrentClass && ctx.Server;
    }
    Log("Connecting PLC...");
    // The same class in the same context is kept and merely set to disconnected, so new channel
    // parameters can be applied before ConnectTheServer connects it again.
    if (reuse) {
        KvPlcControlCommitment control(ctx, GitCookie);
        if (!control.Ok())
            return false;
        platform::ComPtr<IConnectedPlcControl> c;
        return SUCCEEDED(platform::ComPtr<IConnectedPlc>(ctx.Server).As(c)) &&
               SUCCEEDED(c->SetConnected(VARIANT_FALSE));
    }
    ResetCommRequests();
    // The old server goes in order: the channel lock while the server still exists, then the
    // class, then the thread's server. The global table holds a reference of its own, so the old
    // server would live on if the cookie were not revoked.
    if (ServerHeld) {
        if (!ctx.ChannelNotHeld)
            ReleaseSemaphore(ctx);
        ConnectStage.CurrentClass = GUID_NULL;
        ConnectStage.HeldClassObject.Reset();
        ServerHeld = false;
        // The thread lets its server go and stays paused for the next one.
        SetCommServerClass(GUID_NULL, ConnectStage.LastContext);
        ConnectStage.CommThread->SetServer(true);
        RevokeGit(GitCookie);
        ctx.ReleaseServer();
        Log("Previous PLC disconnected.");
    }
    // Stored after the old server is gone, because the teardown above still needs the previous
    // context.
    ConnectStage.LastContext = context;
    SetCommServerClass(clsid, context);
    const HRESULT hr = ctx.CreateServer();
    if (FAILED(hr)) {
        char text[64];
        std::snprintf(text, sizeof text, "Error 0x%08X", static_cast<unsigned>(hr));
        Ask(0, text, MB_OK | MB_ICONERROR, "PlcClass::ConnectServer - Cannot CreateServer");
        SetCommServerClass(GUID_NULL, context);
        ctx.SetHResult(hr);
        return false;
    }
    // The request semaphore orders callers of a server outside this process; an in-process server
    // does without it.
    if (context != CLSCTX_INPROC_SERVER && !CreateRequestSemaphore()) {
        Ask(0, MsgText(5625, "Cannot create semaphore."), MB_OK | MB_ICONERROR, "PlcClass::ConnectServer");
        return false;
    }
    // The lock is tried on the new server at once and kept. Whether it succeeded decides below if
    // this interface is registered as the holder of control.
    bool lockedFirst = false;
    {
        platform::ComPtr<IConnectedPlcControl> c;
        if (SUCCEEDED(platform::ComPtr<IConnectedPlc>(ctx.Server).As(c)))
            lockedFirst = c->LockControl(VARIANT_TRUE) == S_OK;
    }
    ctx.Server->SetClientName(u"TPlcClass:Mother");
    const int r = RequestSemaphore(ctx, 5000);
    if (r != 0) {
        Ask(0, MsgText(5700 + r, "Cannot lock the channel."), MB_OK | MB_ICONERROR,
            "PlcClass::OpenPort - Cannot LockChannel");
        return false;
    }
    CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                     ConnectStage.HeldClassObject.GetVoidAddressOf());
    // ServerHeld is raised after the server is created and locked, because AttachServer and
    // ClosePort rely on it. An earlier failure leaves it false.
    ConnectStage.CurrentClass = clsid;
    ServerHeld = true;
    // Registration keeps the locked interface alive after ConnectPort releases its context.
    // KvPlcControlCommitment objects in other contexts, whose own lock attempt fails, reach it
    // through GitCookie and borrow control from it.
    if (lockedFirst) {
        if (auto git = CreateGit())
            git->RegisterInterfaceInGlobal(ctx.Server, IID_IConnectedPlc, &GitCookie);
    }
    ConnectStage.CommThread->SetServer(context != CLSCTX_INPROC_SERVER);
    return true;
}

void TPlcClass::Disconnect(TCommContext& ctx)
{
    Log("Disconnecting PLC...");
    // Skipped if the lock is already released, so this may be called from any failure path of
    // OpenPort. Channel is not changed here; the callers set it to -1 first.
    if (!ctx.ChannelNotHeld)
        ReleaseSemaphore(ctx);
    ConnectStage.CurrentClass = GUID_NULL;
    ConnectStage.HeldClassObject.Reset();
    ServerHeld = false;
    SetCommServerClass(GUID_NULL, ConnectStage.LastContext);
    ConnectStage.CommThread->SetServer(false);
    RevokeGit(GitCookie);
    ctx.ReleaseServer();
    ForceNotInitialised();
    ResetCommRequests();
    ProgramVerified = false;
    Log("PLC disconnected.");
    // Ends the pause begun by ConnectServer or by the offline branch of OpenPort.
    ConnectStage.CommThread->ResumeComm();
}

void TPlcClass::ClosePort(TCommContext& ctx)
{
    if (!ServerHeld)
        return;
    // The trap and the password are cleared first, while the controller can still be reached. The
    // Password member keeps its text, so the next connection can send it again without asking.
    if (Mode == 4)
        trapEnd(2, ctx);
    if (!Password.empty())
        ClearPlcPassword(ctx);
    if (void (*notice)() = serverShutdownNotice.load())
        notice();
    KvPlcControlCommitment control(ctx, GitCookie);
    if (!control.Ok())
        return;
    // Only a server offering the simulator interface is closed this way. Afterwards the server is
    // set to disconnected but still held; Disconnect or the next ConnectServer lets it go.
    platform::ComPtr<IOrdanixPlcSimulControl> sim;
    if (SUCCEEDED(platform::ComPtr<IConnectedPlc>(ctx.Server).As(sim)) && FAILED(sim->Close()))
        Ask(0, MsgText(5626, "Cannot close original simulated PLC!\nKorvel IDE may be unstable now."),
            MB_OK | MB_ICONERROR);
    platform::ComPtr<IConnectedPlcControl> c;
    if (SUCCEEDED(platform::ComPtr<IConnectedPlc>(ctx.Server).As(c)))
        c->SetConnected(VARIANT_FALSE);
}

void TPlcClass::OnInit(TCommContext& ctx)
{
    {
        KvPlcControlCommitment control(ctx, GitCookie);
        if (control.Ok()) {
            // Only channel 2 repeats, and only after a timeout: with InitAttempts at 3 it tries at
            // most three times. Status and Result are cleared before each try, so what remains
            // describes the last one.
            const int attempts = Channel == 2 ? ConnectStage.InitAttempts : 1;
            for (int i = 0; i < attempts; ++i) {
                ctx.Status = 0;
                ctx.Result = 0;
                if (TQl380l2::Init(ctx, true))
                    break;
                const int code = ctx.Status == commcode::ComError ? ctx.GetErrorCode() : ctx.Status;
                if (code != commcode::Timeout)
                    break;
            }
        }
    }
    // A cancelled initialisation is reported as a timeout, whether the code is in Status or inside
    // Result. In Result just the low 16 bits are replaced, keeping the severity and facility of
    // the HRESULT.
    if (ctx.Status == commcode::Cancelled) {
        ctx.Status = commcode::Timeout;
    } else if (ctx.Status == commcode::ComError && ctx.GetErrorCode() == commcode::Cancelled) {
        ctx.Result = static_cast<HRESULT>((static_cast<std::uint32_t>(ctx.Result) & 0xFFFF0000u) |
                                          (5700 + commcode::Timeout));
    }
    // An initialised controller counts as connected even if a status was left over: it goes to the
    // state flag and is then cleared. ConnectPort therefore sees status 36 only when
    // initialisation was not reached.
    if (Initialised) {
        UpdatingProgram = false;
        compareProgs();
        if (OnStateFlagsChanged)
            OnStateFlagsChanged(0x0001, ctx.Status == 0);
        ctx.Status = 0;
    }
}

void TPlcClass::SetDumbPlc(bool offline)
{
    if (offline == GetDumbPlc())
        return;
    // ConnectPort remembers the present channel, which the other branch uses to return. Server
    // kind 0 keeps the kind in use. With no remembered channel the controller stays offline.
    if (offline)
        ConnectPort(-1, -1, 0, -1);
    else if (ChannelBeforeDumb != -1)
        ConnectPort(ControllerAddress, ChannelBeforeDumb, 0, -1);
}

bool TPlcClass::ChangeModemState(bool& offHook)
{
    // The modem belongs to the serial line, which the controller object must not hold meanwhile.
    SetDumbPlc(true);
    // A remaining cookie means a server is still registered as holding control, so the line is not
    // free. This case returns without a message.
    if (GitCookie != 0)
        return false;
    const auto failed = [this] {
        Ask(0, MsgText(5627, "Cannot hang up modem."), MB_OK | MB_ICONERROR);
        return false;
    };
    platform::ComPtr<IConnectedPlcControl> control;
    if (FAILED(CoCreateInstance(CLSID_OrdanixSerialLineServer, nullptr, ConnectStage.LastContext,
                                IID_IConnectedPlcControl, control.GetVoidAddressOf())) ||
        !control)
        return failed();
    if (control->LockControl(VARIANT_TRUE) != S_OK)
        return failed();
    platform::ComPtr<ISerialLineSettings> modem;
    // A server without modem settings is simply unlocked again; the result is true and offHook is
    // unchanged.
    if (SUCCEEDED(control.As(modem)) && modem) {
        BOOL wasOffHook = FALSE;
        modem->GetModemState(&wasOffHook);
        const bool dial = !wasOffHook;
        if (OnModemDialing)
            OnModemDialing(dial);
        HRESULT hr = E_FAIL;
        if (dial)
            hr = OnDialModem ? OnDialModem(modem.Get()) : E_FAIL;
        else
            hr = modem->SetModemState(0, "", "", 0);
        // After a failure the old state is reported: a failed dial gives on hook, a failed hang-up
        // gives off hook. The caller's offHook changes only on success.
        const bool now = SUCCEEDED(hr) ? dial : wasOffHook != FALSE;
        if (OnModemStateChanged)
            OnModemStateChanged(now);
        if (SUCCEEDED(hr))
            offHook = now;
    }
    if (control->LockControl(VARIANT_FALSE) != S_OK)
        return failed();
    return true;
}

void TPlcClass::SetPlcSelectionBeforeDumb(int channel)
{
    if (!GetDumbPlc())
        return;
    // Changes just the channel to return to. The slot is told the chosen channel while Channel
    // itself stays -1.
    ChannelBeforeDumb = channel;
    if (OnChannelChanged)
        OnChannelChanged(channel);
}

void TPlcClass::SetCommunicationLostFlg()
{
    ProgramVerified = false;
    SetCommunicationLostFlgToSet();
}

// ---- password ----

bool TPlcClass::ValidateSystemConnection(const std::string& systemName, TCommContext& ctx)
{
    // A system name beginning with 0 to 3 requires the password check; other names, including an
    // empty one, pass without it. An empty stored password leads straight to the question.
    if (!systemName.empty() && systemName[0] >= '0' && systemName[0] <= '3')
        return CheckPlcPassword(Password, ctx);
    return true;
}

bool TPlcClass::CheckPlcPassword(const std::string& password, TCommContext& ctx)
{
    return CheckPlcPassword(password, ctx, kPasswordAsks);
}

bool TPlcClass::CheckPlcPassword(const std::string& p, TCommContext& ctx, int asksLeft)
{
    // Each recursion passes one question fewer. With three allowed, a stored password and three
    // typed ones make at most four attempts before status 36 is set.
    if (!p.empty()) {
        // A copy is needed because p may be the Password member itself, which is assigned below.
        std::string text = p.substr(0, 8);
        ctx.Status = 0;
        ctx.Result = 0;
        std::uint8_t block[9];
        // The text is right-aligned in eight characters and followed by a zero byte, so "abc"
        // becomes five spaces and then abc.
        std::memset(block, ' ', 8);
        std::memcpy(block + 8 - text.size(), text.data(), text.size());
        block[8] = 0;
        int done = 0;
        // Set to the nine bytes of this block for this one write and reset at once, so later
        // writes through the same context are not affected.
        ctx.MonitorSecretTail = 9;
        const bool written = WriteBlock(MMap.StatusBlock().Address + 95, 9, done, block, ctx) && done == 9;
        ctx.MonitorSecretTail = 0;
        WipeSecret(block, sizeof block);
        if (written) {
            tlstat status;
            // A completed write does not show that the password was right. The proof is that the
            // controller's status can be read afterwards, and only then is the text stored.
            if (GetLStat(status, ctx)) {
                Password = text;
                WipeSecret(text);
                return true;
            }
            WipeSecret(text);
            if (Ask(ctx.OwnerWindow, MsgText(5628, "Password is not valid.\nEnter new password?"),
                    MB_YESNO | MB_ICONWARNING) != IDYES) {
                ctx.Status = 36;
                return false;
            }
        }
        WipeSecret(text);
    }
    // Bounded: a controller that keeps refusing cannot keep the user in the question for ever.
    std::string next;
    if (asksLeft > 0 && OnAskPassword && OnAskPassword(next)) {
        const bool ok = CheckPlcPassword(next, ctx, asksLeft - 1);
        WipeSecret(next);
        return ok;
    }
    WipeSecret(next);
    ctx.Status = 36;
    return false;
}

bool TPlcClass::ClearPlcPassword(TCommContext& ctx)
{
    const std::uint8_t zero[9] = {};
    const int written = putBlock(MMap.StatusBlock().Address + 95, 9, zero, ctx);
    // The opposite test of CheckPlcPassword: the password counts as cleared when the status can no
    // longer be read.
    tlstat status;
    return written == 9 && !GetLStat(status, ctx);
}

std::uint32_t TPlcClass::MachinePasswordKey(const char* machineIdFile)
{
    std::FILE* f = std::fopen(machineIdFile, "rb");
    if (!f)
        return kSharedPasswordKey;
    char id[64] = {};
    const std::size_t n = std::fread(id, 1, sizeof id - 1, f);
    std::fclose(f);
    // The identifier's hexadecimal digits, without the line end; an empty or unreadable one is no key.
    std::uint32_t h = 2166136261u; // FNV-1a
    std::size_t digits = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(id[i]);
        if (!std::isxdigit(c))
            continue;
        // Letters are lowered first, so an identifier written as AB or ab gives the same key.
        h = (h ^ static_cast<std::uint32_t>(std::tolower(c))) * 16777619u;
        ++digits;
    }
    return digits == 0 || h == kSharedPasswordKey ? kSharedPasswordKey : h;
}

std::uint32_t TPlcClass::MachinePasswordKey()
{
    // Computed once per process. The shared key as a result means that the first file held no
    // usable identifier, and the second is tried.
    static const std::uint32_t key = [] {
        const std::uint32_t k = MachinePasswordKey("/etc/machine-id");
        return k != kSharedPasswordKey ? k : MachinePasswordKey("/var/lib/dbus/machine-id");
    }();
    return key;
}

namespace {

// Eight hexadecimal digits of a key file this user alone can read; false for anything else.
bool ReadUserKey(int fd, std::uint32_t& key)
{
    // The checks are made on the open descriptor, so the file examined is the file read. Any
    // permission for group or others refuses it: mode 0640 leaves 040 after the mask.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return false;
    char text[9] = {};
    if (::pread(fd, text, 8, 0) != 8)
        return false;
    key = 0;
    for (const char c : std::string_view(text, 8)) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        // Each digit shifts the earlier ones up by four bits, so the text 0000001F gives 31.
        key = key << 4 | static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                               : std::tolower(c) - 'a' + 10);
    }
    return true;
}

std::uint32_t RandomKey()
{
    std::uint32_t key = 0;
    // Zero would make the mixing with the key do nothing, and the shared key stands for having
    // none, so both are drawn again. A failed or short read is set to zero and repeats as well.
    while (key == 0 || key == TPlcClass::kSharedPasswordKey)
        if (::getrandom(&key, sizeof key, 0) != static_cast<ssize_t>(sizeof key))
            key = 0;
    return key;
}

} // namespace

bool TPlcClass::UserPasswordKey(const std::string& keyFile, std::uint32_t& key)
{
    // Two rounds: the first may find no file and make one, the second reads whatever is there
    // then. A symbolic link as the last part of the path fails with an error other than ENOENT, so
    // no file is made for it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(keyFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd != -1) {
            const bool ok = ReadUserKey(fd, key);
            ::close(fd);
            return ok;
        }
        if (errno != ENOENT)
            return false;
        // Made whole under another name and linked in: a reader sees the whole key or none, and of two
        // processes making it at once the first one's stays.
        const std::size_t slash = keyFile.rfind('/');
        // The result is ignored because the folder usually exists; if it could not be made,
        // creating the temporary file fails next. Only the last folder of the path is made.
        if (slash != std::string::npos && slash > 0)
            ::mkdir(keyFile.substr(0, slash).c_str(), 0700);
        std::string temp = keyFile + ".tmpXXXXXX";
        // The X characters are replaced in place, so temp afterwards holds the real name that link
        // and unlink need. It lies beside the key file because a hard link cannot cross file
        // systems.
        const int out = ::mkostemp(temp.data(), O_CLOEXEC);
        if (out == -1)
            return false;
        char text[10];
        std::snprintf(text, sizeof text, "%08X\n", RandomKey());
        const bool written = ::fchmod(out, 0600) == 0 && ::write(out, text, 9) == 9 && ::fsync(out) == 0;
        ::close(out);
        const bool linked = written && ::link(temp.c_str(), keyFile.c_str()) == 0;
        // Saved before unlink, which may overwrite errno.
        const int error = errno;
        ::unlink(temp.c_str());
        // EEXIST means another process linked its key first. That is no failure: the next round
        // reads that key, so both use the same one.
        if (!linked && (!written || error != EEXIST))
            return false;
    }
    return false;
}

std::string TPlcClass::UserPasswordKeyFile()
{
    // The environment variable takes precedence over the user's folder. An empty result makes
    // PasswordKey fall back to a random key.
    if (const char* dir = std::getenv("KORVEL_REGISTRY_DIR"); dir && *dir)
        return std::string(dir) + "/password.key";
    const std::string base = platform::GetUserFolder(platform::UserFolder::AppData);
    return base.empty() ? std::string() : base + "/korvel/password.key";
}

std::uint32_t TPlcClass::PasswordKey()
{
    // Without a key file of its own the process keeps a key nobody else knows: what it stores is asked
    // again next time, never readable by others.
    static const std::uint32_t key = [] {
        std::uint32_t k = 0;
        const std::string file = UserPasswordKeyFile();
        return !file.empty() && UserPasswordKey(file, k) ? k : RandomKey();
    }();
    return key;
}

std::string TPlcClass::CodePassword() const { return CodePassword(Password, PasswordKey()); }

std::string TPlcClass::CodePassword(const std::string& password, std::uint32_t keyValue)
{
    // The result is the coded characters followed by a two-byte check sum, all as hexadecimal
    // digits: 2n + 4 characters, at most 20. With key 1, "AB" has the sum 0x83; 41 xor 83 xor 01
    // gives C3, the mask turns to 0x106, 42 xor 06 gives 44, and the text is C3448300.
    const std::size_t n = std::min<std::size_t>(password.size(), 8);
    std::uint8_t b[10];
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(password[i]);
        // Bytes are added as signed values, so characters above 0x7F lower the sum. DecodePassword
        // must add them the same way or the sums differ.
        sum = static_cast<std::uint16_t>(sum + static_cast<std::int8_t>(b[i]));
    }
    // The four key bytes, lowest first, are used twice to cover eight characters.
    std::uint8_t key[8];
    for (int i = 0; i < 8; ++i)
        key[i] = static_cast<std::uint8_t>(keyValue >> (8 * (i % 4)));
    std::uint16_t w = sum;
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(b[i] ^ (w & 0xFF) ^ key[i]);
        w = static_cast<std::uint16_t>(w << 1 | w >> 15);
    }
    // The sum is stored without the key, because decoding starts its mask from it.
    KvStoreLE16(b + n, sum);
    std::string out;
    char pair[3];
    for (std::size_t i = 0; i < n + 2; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", b[i]);
        out += pair;
    }
    return out;
}

std::string TPlcClass::DecodePassword(const std::string& text)
{
    // This user's form first, then the older forms: bound to the machine, and shared by every installation.
    std::string password = DecodePassword(text, PasswordKey());
    // The machine key is skipped when it equals the shared one, which is tried next anyway.
    if (password.empty() && MachinePasswordKey() != kSharedPasswordKey)
        password = DecodePassword(text, MachinePasswordKey());
    if (password.empty())
        password = DecodePassword(text, kSharedPasswordKey);
    return password;
}

std::string TPlcClass::DecodePassword(const std::string& text, std::uint32_t keyValue)
{
    // Two digits make a byte and an odd last digit is ignored. The upper limit of 10 is eight
    // characters plus the check sum, the size of the buffer below.
    const std::size_t count = text.size() / 2;
    if (count < 2 || count > 10) // shorter than the check sum: nothing to decode
        return {};
    std::uint8_t b[10];
    for (std::size_t i = 0; i < count; ++i) {
        unsigned v = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = text[2 * i + k];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0)
                return {};
            v = v * 16 + static_cast<unsigned>(d);
        }
        b[i] = static_cast<std::uint8_t>(v);
    }
    const std::size_t n = count - 2;
    const std::uint16_t s = KvLoadLE16(b + n);
    std::uint8_t key[8];
    for (int i = 0; i < 8; ++i)
        key[i] = static_cast<std::uint8_t>(keyValue >> (8 * (i % 4)));
    // The mask starts from the stored sum and rotates as in CodePassword. For C3448300 with key 1,
    // s is 0x83; C3 xor 01 xor 83 gives 41, 44 xor 06 gives 42, and 41 + 42 is 83 again, so "AB"
    // is accepted.
    std::uint16_t w = s, sum = 0;
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = static_cast<std::uint8_t>(b[i] ^ key[i] ^ (w & 0xFF));
        w = static_cast<std::uint16_t>(w << 1 | w >> 15);
        sum = static_cast<std::uint16_t>(sum + static_cast<std::int8_t>(c));
        out.push_back(static_cast<char>(c));
    }
    // A differing sum means a wrong key or a damaged text and gives an empty string.
    // DecodePassword with one argument takes that as the sign to try the next key.
    return sum == s ? out.substr(0, 8) : std::string{};
}
