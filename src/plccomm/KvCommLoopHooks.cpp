/*
 * Keeps the functions that plug-ins want run inside a communication pass and calls them.
 * Registration gives a function a handle, adding puts that handle in the hook list, and a pass
 * walks a copy of the list, giving each function still registered a transfer handle and fresh
 * flags. A running hook can send its own message through that transfer, which resolves to the
 * context of the current pass. A function must be registered before it can be added.
 */
#include "KvCommLoopHooks.h"

#include "CommMonitor.h"
#include "platform/com/HResult.h"
#include "platform/win/LiveHandleTable.h"
#include "TCommContext.h"
#include "TPlcClass.h"
#include "TPlcCommThread.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// The list grows as hooks are added; the bound only stops a runaway plug-in.
constexpr std::size_t kCapacity = 4096;

platform::LiveHandleTable<KvCommLoopFunc>& Functions() {
    static platform::LiveHandleTable<KvCommLoopFunc> table;
    return table;
}

// The transfer is always the one function below; its handle changes with every call of the hooks.
platform::LiveHandleTable<TCommContext*>& Transfers() {
    static platform::LiveHandleTable<TCommContext*> table;
    return table;
}

// Holds handles, not function pointers, so a hook whose function was unregistered is noticed at
// call time. The lock guards the pass fields too; passContext is null except while hooks run with
// a context.
struct HookList {
    std::recursive_mutex lock; // a hook may add or remove hooks during its call
    std::vector<DWORD> hooks;
    TCommContext* passContext = nullptr;
    DWORD passTransfer = 0;
};

HookList& Hooks() {
    static HookList list;
    return list;
}

std::mutex& ControllerLock() {
    static std::mutex m;
    return m;
}
TPlcClass* controller = nullptr;

// Handles already handed out by function, so the same function keeps its handle.
std::mutex& RegistrationLock() {
    static std::mutex m;
    return m;
}
std::vector<std::pair<KvCommLoopFunc, DWORD>>& Registered() {
    static std::vector<std::pair<KvCommLoopFunc, DWORD>> v;
    return v;
}

} // namespace

// With clearing set, plc is ignored and the pointer is dropped only if it still names that
// controller, so a late clear cannot remove a newer one.
void RegisterCommLoopController(TPlcClass* plc, TPlcClass* clearing) {
    std::lock_guard g(ControllerLock());
    if (!clearing)
        controller = plc;
    else if (controller == clearing)
        controller = nullptr;
}

TPlcClass* GetCommLoopController() {
    std::lock_guard g(ControllerLock());
    return controller;
}

// A handle of 0 from a refused Add is not remembered, so the same function can be tried again
// later.
DWORD RegisterCommLoopFunction(KvCommLoopFunc func) {
    if (!func)
        return 0;
    std::lock_guard g(RegistrationLock());
    for (const auto& [f, h] : Registered())
        if (f == func)
            return h;
    const DWORD h = Functions().Add(func);
    if (h)
        Registered().emplace_back(func, h);
    return h;
}

bool UnregisterCommLoopFunction(DWORD handle) {
    // The result is ignored because a registered function need not be in the loop.
    RemoveCommLoopFunction(handle);
    std::lock_guard g(RegistrationLock());
    if (!Functions().Remove(handle))
        return false;
    std::erase_if(Registered(), [handle](const auto& p) { return p.second == handle; });
    return true;
}

HRESULT AddCommLoopFunction(DWORD handle) {
    if (!handle || !Functions().Contains(handle))
        return E_INVALIDARG;
    HookList& list = Hooks();
    std::lock_guard g(list.lock);
    if (std::find(list.hooks.begin(), list.hooks.end(), handle) != list.hooks.end())
        return E_INVALIDARG;
    if (list.hooks.size() >= kCapacity)
        return E_FAIL;
    list.hooks.push_back(handle);
    return S_OK;
}

HRESULT RemoveCommLoopFunction(DWORD handle) {
    if (!handle)
        return E_INVALIDARG;
    HookList& list = Hooks();
    std::lock_guard g(list.lock);
    auto it = std::find(list.hooks.begin(), list.hooks.end(), handle);
    if (it == list.hooks.end())
        return E_INVALIDARG;
    list.hooks.erase(it);
    return S_OK;
}

int CommLoopFunctionCount() {
    HookList& list = Hooks();
    std::lock_guard g(list.lock);
    return static_cast<int>(list.hooks.size());
}

// The state word fills the low 16 bits. For example, a valid word 0x0012 from a controller not yet
// initialised gives 0x10000 + 0x20000 + 0x12 = 0x30012. The verified and CRC bits are reported
// only together with Initialised.
DWORD CommLoopFlags() {
    TPlcClass* plc = GetCommLoopController();
    TPlcCommThread* thread = plc ? plc->GetCommThread() : nullptr;
    if (!thread || !thread->HasServer())
        return 0;
    std::uint16_t sw = 0;
    const bool valid = thread->GetStateWord(sw);
    DWORD flags = sw | commloopflag::HasServer;
    if (valid)
        flags |= commloopflag::StateWordValid;
    if (!thread->NeedsInit.load() && plc->Initialised) {
        flags |= commloopflag::Initialised;
        if (plc->ProgramVerified)
            flags |= commloopflag::ProgramVerified;
        if (plc->GetNotepadCRCEquals())
            flags |= commloopflag::NotepadCrcEquals;
    }
    return flags;
}

// The list lock is held until the last hook returns, so other threads wait to add or remove hooks.
// A hook added during the call first runs in the next pass; one removed from the list still runs
// in this pass unless its function is unregistered.
void CallCommLoopHooks(TCommContext* ctx) {
    HookList& list = Hooks();
    {
        std::lock_guard g(list.lock);
        if (list.hooks.empty())
            return;
    }
    std::lock_guard g(list.lock);
    TPlcClass* plc = GetCommLoopController();
    const BYTE address = plc ? plc->ControllerAddress : 0;
    const LONG level = plc && plc->VersionA21OrB40 ? 5 : 1;
    list.passContext = ctx;
    list.passTransfer = ctx ? Transfers().Add(ctx) : 0;
    // A copy: a hook may change the list during its call.
    const std::vector<DWORD> hooks = list.hooks;
    char text[64];
    for (std::size_t i = 0; i < hooks.size(); ++i) {
        const std::optional<KvCommLoopFunc> func = Functions().Find(hooks[i]);
        if (!func || !*func)
            continue;
        // Taken again for each hook, since an earlier one may have changed the controller's state.
        const DWORD flags = CommLoopFlags();
        std::snprintf(text, sizeof text, "Communication in loop #%d enter.", static_cast<int>(i));
        MonitorLogText(address, false, text, 0);
        (*func)(list.passTransfer, list.passTransfer, level, flags);
        std::snprintf(text, sizeof text, "Communication in loop #%d exit.", static_cast<int>(i));
        MonitorLogText(address, false, text, 0);
    }
    if (list.passTransfer)
        Transfers().Remove(list.passTransfer);
    list.passTransfer = 0;
    list.passContext = nullptr;
}

// The recursive lock lets the hook's own thread in again, while another thread fails at once
// instead of waiting for the pass. Between passes the lock can be had, but passContext is null and
// the call still fails.
HRESULT CallCommLoopTransfer(DWORD transfer, BYTE service, int sendLen, const BYTE* send, int* recvLen,
                             BYTE* recv, DWORD timeoutMs, BYTE clientTag) {
    HookList& list = Hooks();
    // Only the hook being called (on the communication thread, which holds the list) may transfer.
    std::unique_lock g(list.lock, std::try_to_lock);
    if (!g.owns_lock() || !list.passContext)
        return E_FAIL;
    const std::optional<TCommContext*> ctx = Transfers().Find(transfer);
    if (!ctx || *ctx != list.passContext)
        return E_HANDLE;
    TPlcClass* plc = GetCommLoopController();
    if (!plc)
        return E_FAIL;
    if (sendLen < 0 || (sendLen > 0 && !send) || (recvLen && *recvLen > 0 && !recv))
        return E_INVALIDARG;
    TCommContext& c = **ctx;
    c.ClientTag = clientTag;
    // The context belongs to the running pass, so a result left by earlier traffic must not be
    // returned as this message's.
    c.Result = S_OK;
    plc->Communicate(plc->ControllerAddress, service, send, sendLen, recv, recvLen, c,
                     static_cast<int>(timeoutMs));
    return c.Result;
}
