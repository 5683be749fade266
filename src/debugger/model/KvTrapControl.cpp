/*
 * Sets and ends a trap on the controller and keeps the trap request and a debug-request slot in
 * step with it. The two commands take the communication channel, change the mode, release the
 * channel and tell the host when they succeed. The three callbacks run when the controller object
 * reports a trap started, a trap ended or a new program pointer; they update the request shared
 * through TheTrapRequest and the slot in the debug context. They are connected only once
 * InstallHandlers has run.
 */
#include "KvTrapControl.h"

#include "debugger/KvDebugContext.h"
#include "debugger/KvLockUnlockDebugContext.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "plccomm/KvRelayViewLink.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TPlcClass.h"

namespace {

constexpr int kModeRun = 2, kModeTrap = 4, kModeEndTrap = 5;
constexpr int kMsgSetRun = 3323, kMsgStatusBase = 5700;

} // namespace

KvTrapControl::KvTrapControl(TPlcClass* plc, KvDebugContext* debug, IKvTrapHost* host)
    : m_Plc(plc), m_Debug(debug), m_Host(host)
{
}

KvTrapControl::~KvTrapControl()
{
    // The handlers capture this object, so they must be gone before it is.
    if (!m_Installed || !m_Plc)
        return;
    m_Plc->OnTrapStarted = nullptr;
    m_Plc->OnTrapEnded = nullptr;
    m_Plc->OnProgramPointerSet = nullptr;
}

void KvTrapControl::InstallHandlers()
{
    m_Plc->OnTrapStarted = [this](std::int32_t address, bool& ok) { TrapInitialised(address, ok); };
    m_Plc->OnTrapEnded = [this](bool& ok) { TrapEnded(ok); };
    m_Plc->OnProgramPointerSet = [this](TCommContext& ctx, std::uint32_t address, bool& ok) {
        ProgPtrChanged(ctx, address, ok);
    };
    m_Installed = true;
}

bool KvTrapControl::SetTrapAtAddress(std::int32_t address, HWND owner)
{
    if (m_Plc->OnBeforeStep) {
        bool proceed = true;
        m_Plc->OnBeforeStep(proceed);
        if (!proceed)
            return false;
    }
    // Read before the trap mode is set, as it decides later whether RUN still has to be requested.
    const bool wasRunning = m_Plc->Mode == kModeRun;
    if (!wasRunning && ShowMessageBoxId(owner, kMsgSetRun, MB_ICONQUESTION | MB_YESNO) != IDYES)
        return false;
    TCommContext ctx;
    ctx.OwnerWindow = owner;
    m_Plc->AttachServer(ctx);
    if (m_Plc->RequestSemaphore(ctx, kChannelTimeoutMs) != 0)
        return false;
    // The trap goes in before RUN, so that a stopped program does not start without it.
    if (!m_Plc->setMode(kModeTrap, address, ctx)) {
        // The channel is given back before the message box, which waits for the user.
        m_Plc->ReleaseSemaphore(ctx);
        ShowMessageBoxId(owner, kMsgStatusBase + ctx.Status, MB_ICONERROR | MB_RETRYCANCEL);
        return false;
    }
    if (wasRunning || m_Plc->setMode(kModeRun, 0, ctx)) {
        SendMessageToAllForms(0, kMsgTrapSet, 0, 0);
        m_Plc->ReleaseSemaphore(ctx);
        if (m_Host)
            m_Host->CheckTrapAction(true);
        return true;
    }
    // RUN refused: the program must not stay armed for a trap nobody waits for.
    ctx.Status = 0;
    if (m_Plc->Mode == kModeTrap)
        m_Plc->setMode(kModeEndTrap, kModeRun, ctx);
    else // the failed RUN already left the trap mode, so ending it by mode would be refused
        m_Plc->trapEnd(m_Plc->Mode, ctx);
    m_Plc->ReleaseSemaphore(ctx);
    return false;
}

bool KvTrapControl::EndTrap(HWND owner)
{
    TCommContext ctx;
    ctx.OwnerWindow = owner;
    m_Plc->AttachServer(ctx);
    if (m_Plc->RequestSemaphore(ctx, kEndTrapTimeoutMs) != 0)
        return false;
    // With a trap address requested, the controller object's end-of-trap callback removes the mark.
    const bool requested = TheTrapRequest().Address.load() != -1;
    // The request has to be read before this call, because TrapEnded sets its address back to -1.
    const bool ended = m_Plc->setMode(kModeEndTrap, kModeRun, ctx);
    m_Plc->ReleaseSemaphore(ctx);
    if (ended && m_Host) {
        m_Host->CheckTrapAction(false);
        if (!requested)
            m_Host->RemoveTrapMark();
    }
    return ended;
}

void KvTrapControl::TrapInitialised(std::int32_t address, bool&)
{
    KvTrapRequest& trap = TheTrapRequest();
    if (trap.Address.load() != address)
        trap.Request(address);
}

void KvTrapControl::TrapEnded(bool&)
{
    KvTrapRequest& trap = TheTrapRequest();
    // An address of -1 means no trap is requested, so a second report changes nothing.
    if (trap.Address.load() == -1)
        return;
    trap.Request(-1);
    if (m_Host) {
        m_Host->RemoveTrapMark();
        m_Host->ForceProgramPointerSync();
    }
}

void KvTrapControl::ProgPtrChanged(TCommContext&, std::uint32_t address, bool&)
{
    KvDebugContext* debug = m_Debug ? m_Debug : TheDebugContext;
    if (!m_Plc->AdvancedBreaks || !debug)
        return;
    {
        KvLockUnlockDebugContext lock(*debug);
        const DWORD slot = KvDebugContext::PLAIN_TRAP_MASK;
        const bool allocated = (debug->GetAllocatedMask() & slot) != 0;
        if (address != 0) {
            // A slot already held is reused with the new address; when it cannot be allocated, the
            // request is skipped but the host is still told.
            if (allocated || debug->AllocDebugRequest(slot) == slot) {
                tbrkcfg request;
                request.Flags = tbrkcfg::ENABLED | tbrkcfg::STAYS_LAID;
                request.Action = 0;
                const std::uint32_t base = m_Plc->ProgramMapValid ? m_Plc->PMap.CodeOffset() : 0u;
                // The request takes an address relative to the code offset: 0x8120 with offset
                // 0x8000 gives 0x120. Without a valid map the address is used as it is.
                request.CodeAddress = address - base;
                debug->SetDebugRequest(slot, &request);
            }
        } else if (allocated) {
            debug->FreeDebugRequest(slot);
        }
    }
    // Comes after the lock's scope has closed, so the debug context is not held while the host is
    // called.
    if (m_Host)
        m_Host->PostProgramPointerChanged(address);
}
