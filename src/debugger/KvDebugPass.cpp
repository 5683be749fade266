/*
 * Runs one exchange between the slot table and the controller. Break buffers are read and stored
 * first, then a pending clear-all is carried out, then the requests are copied out under the lock,
 * withdrawn ones cleared and changed ones laid. Slots that fail to clear or lay are marked changed
 * again, so a later pass repeats them. The breakpoint bit of the command word is taken away before
 * breakpoint slots change and put back at the end if any are still sent.
 */
#include "KvDebugPass.h"

#include "KvLockUnlockDebugContext.h"

#include <cstdio>

std::string KvDebugPass::DebugContextErrorCaption()
{
    return "Debug context error";
}

std::string KvDebugPass::DebugContextErrorText(DWORD sentMask)
{
    // The fixed text takes 82 characters and the mask 8, so with the terminator 91 of the 96 bytes
    // are used.
    char text[96];
    std::snprintf(text, sizeof text,
                  "CommObjReg: KvDebugContext::GetLastSetDebugRequest(KvDebugContext::WHOLE_MASK) == %08X",
                  static_cast<unsigned>(sentMask));
    return text;
}

void KvDebugPass::ClearBreakpointBit(IKvDebugPort& port, bool& cleared)
{
    port.MaskCW(static_cast<WORD>(~CW_BREAKPOINTS), 0, false);
    cleared = true;
}

KvDebugPass::Result KvDebugPass::Run(KvDebugContext& context, IKvDebugPort& port)
{
    Result result;
    if (context.GetPause())
        return result;

    const bool debugContext = port.SupportsDebugContext();
    auto relaySlotsLaid = [&] {
        return debugContext ? (port.GetLaidSlotMask() & KvDebugContext::TRACE_MASK) != 0
                            : port.HasOldRelayBreaks();
    };
    result.RelayRead = relaySlotsLaid();
    result.TrapRead = debugContext && (port.GetLaidSlotMask() & KvDebugContext::TRAP_KINDS_MASK) != 0;
    bool relayOk = false;
    bool trapOk = false;
    if (result.RelayRead)
        relayOk = port.ReadRelayBreakBuff();
    if (result.TrapRead) {
        result.StateWordValid = port.GetSW(result.StateWord);
        trapOk = port.ReadTraceBreakBuff();
    }

    if (const DWORD sent = context.GetLastSetDebugRequest(KvDebugContext::WHOLE_MASK)) {
        if (result.RelayRead || result.TrapRead) {
            // A failed read passes none on; storing that still clears the group's received bits,
            // so an older break is not taken for a new one.
            const RlyBreakBuf* relay = result.RelayRead && relayOk ? port.GetRelayBreakBuff(8) : nullptr;
            const RlyBreakBuf* trap = result.TrapRead && trapOk ? port.GetTraceBreakBuff() : nullptr;
            KvLockUnlockDebugContext lock(context);
            if (result.RelayRead)
                context.StoreRelayBreakBuffers(relay);
            if (result.TrapRead)
                context.StoreTraceBreakBuffer(trap);
            m_ErrorCounter = 0;
        } else if (sent == KvDebugContext::PLAIN_TRAP_MASK) {
            // Slot 0 belongs to neither group of buffers, so it may be sent alone with nothing to
            // read.
            m_ErrorCounter = 0;
        } else if (++m_ErrorCounter == 2) {
            // Never a box here: it would block the pass, and windows belong to the UI thread.
            if (m_Report)
                m_Report(sent);
            else
                std::fprintf(stderr, "%s: %s\n", DebugContextErrorCaption().c_str(),
                             DebugContextErrorText(sent).c_str());
        }
    }

    if (context.GetClearAll()) {
        port.MaskCW(static_cast<WORD>(~CW_BREAKPOINTS), 0, true);
        port.ClearRelayBreak(CLEAR_EVERYTHING);
        KvLockUnlockDebugContext lock(context);
        context.SetClearAll(false);
    }

    if (context.GetChangedMask() == 0) {
        // Relay slots still laid although nothing is sent are leftovers, and are cleared without
        // any change being pending.
        if (context.GetLastSetDebugRequest(KvDebugContext::WHOLE_MASK) == 0 && relaySlotsLaid()) {
            port.MaskCW(static_cast<WORD>(~CW_BREAKPOINTS), 0, false);
            port.ClearRelayBreak(CLEAR_EVERYTHING);
        }
        return result;
    }

    DWORD changed = 0;
    DWORD set = 0;
    DWORD removed = 0;
    {
        KvLockUnlockDebugContext lock(context);
        changed = context.GetChangedMask();
        set = context.TakeDebugRequests(m_Requests);
        // With changed 0x0E and set 0x06, slot 3 is removed and slots 1 and 2 are laid below. The
        // changed mask has to be read before TakeDebugRequests, which clears the bits of set
        // slots.
        removed = changed & ~set;
        context.ClearChanged(removed);
    }

    bool cwCleared = false;
    if (removed) {
        if (removed & KvDebugContext::BREAKPOINT_MASK)
            ClearBreakpointBit(port, cwCleared);
        if (!port.ClearRelayBreak(removed)) {
            KvLockUnlockDebugContext lock(context);
            context.SetChanged(removed);
        }
    }

    if (const DWORD toSet = set & changed) {
        if (toSet & KvDebugContext::BREAKPOINT_MASK)
            ClearBreakpointBit(port, cwCleared);
        DWORD failed = 0;
        for (int slot = 0; slot < KvDebugContext::SLOT_COUNT; ++slot)
            if ((toSet & (DWORD(1) << slot)) && !port.SetRelayBreak(slot, m_Requests[slot]))
                failed |= DWORD(1) << slot;
        if (failed) {
            KvLockUnlockDebugContext lock(context);
            context.RetryDebugRequests(failed);
        }
    }

    // Slots that failed to be laid no longer count as sent here, so the bit stays off when no
    // breakpoint slot is left; 0xFFFF keeps the other bits.
    if (cwCleared && context.GetLastSetDebugRequest(KvDebugContext::BREAKPOINT_MASK) != 0)
        port.MaskCW(0xFFFF, CW_BREAKPOINTS, true);
    return result;
}
