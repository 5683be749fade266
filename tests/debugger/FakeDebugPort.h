// A controller behind the debug port: lays and clears slots, refuses requests without the enabled
// flag, drops one-shot trap requests when their break is read, and logs every call in order.
#pragma once

#include "debugger/IKvDebugPort.h"
#include "debugger/KvDebugContext.h"

#include "support/HexBytes.h"

#include <cstdio>
#include <string>
#include <vector>

// Slots are numbered as bits of a DWORD mask. Slots 8 to 23 have relay buffers, held here at index
// slot - 8; the trap break has one buffer for all other slots.
class FakeDebugPort : public IKvDebugPort {
public:
    bool DebugContext = true;
    bool OldRelayBreaks = false;
    DWORD Laid = 0;
    WORD CommandWord = 0;
    bool FailClear = false;
    bool FailReads = false;
    DWORD RefuseSlots = 0; // SetRelayBreak fails for these
    // Indexed by slot number. An entry stays after its slot is cleared, so Laid tells whether it
    // is still in force.
    tbrkcfg Laidcfg[KvDebugContext::SLOT_COUNT];
    std::vector<std::string> Log;

    // Break buffers the controller holds for the next read.
    Bytes RelayArea[16];
    // Empty means no break is waiting. Reading does not empty it, so a test that reads twice gets
    // the same break again.
    Bytes TrapArea;

    bool SupportsDebugContext() override { return DebugContext; }
    DWORD GetLaidSlotMask() override { return Laid; }
    bool HasOldRelayBreaks() override { return OldRelayBreaks; }

    // Entry i is slot i + 8. An empty area or a failed read attaches a null buffer of size 0, so
    // no break from an earlier read stays visible.
    bool ReadRelayBreakBuff() override
    {
        Log.push_back("readRelay");
        for (int i = 0; i < 16; ++i) {
            const Bytes& b = RelayArea[i];
            if (b.empty() || FailReads)
                m_Relay[i].AttachRelayBuffer(nullptr, 0, 0, 0);
            else
                m_Relay[i].AttachRelayBuffer(b.data(), b.size(), 0, 0);
        }
        return !FailReads;
    }
    bool GetSW(WORD& sw) override
    {
        Log.push_back("GetSW");
        sw = 0x0011;
        return true;
    }
    bool ReadTraceBreakBuff() override
    {
        Log.push_back("readTrace");
        // Reset before the early return, so a failed or empty read does not hand out the previous
        // break.
        m_HasTrap = false;
        if (FailReads || TrapArea.empty())
            return false;
        m_Trap.AttachTraceBuffer(TrapArea.data(), TrapArea.size(), 0, 0);
        // The break names its slot in three bits only, and 0 stands for slot 24, as 24 & 7 is 0. A
        // slot byte of 0x0B gives slot 3, and 0x08 gives slot 24.
        int slot = m_Trap.GetSlotByte() & 7;
        slot = slot ? slot : 24;
        m_HasTrap = m_Trap.HasValidBreak();
        // A request without STAYS_LAID leaves the mask by being read, with no "clear" entry in the
        // log.
        if (m_HasTrap && !(Laidcfg[slot].Flags & tbrkcfg::STAYS_LAID))
            Laid &= ~(DWORD(1) << slot);
        return true;
    }
    // Only slots 8 to 23 are valid here; the index is not checked.
    const RlyBreakBuf* GetRelayBreakBuff(int slot) override { return &m_Relay[slot - 8]; }
    const RlyBreakBuf* GetTraceBreakBuff() override { return m_HasTrap ? &m_Trap : nullptr; }

    // Keeps the bits of andMask, then sets those of orValue: 0x00FF with 0xFFF0 and 0x0003 becomes
    // 0x00F3. The stop flag shows only in the log.
    bool MaskCW(WORD andMask, WORD orValue, bool stop) override
    {
        CommandWord = static_cast<WORD>((CommandWord & andMask) | orValue);
        Log.push_back(Format("MaskCW %04X %04X%s", andMask, orValue, stop ? " stop" : ""));
        return true;
    }
    bool ClearRelayBreak(DWORD mask) override
    {
        // Logged before the failure check, so a refused attempt is visible too.
        Log.push_back(Format("clear %08X", mask));
        if (FailClear)
            return false;
        Laid &= ~mask;
        return true;
    }
    bool SetRelayBreak(int slot, const tbrkcfg& request) override
    {
        Log.push_back(Format("set %d", slot));
        // A refusal leaves Laid and the stored request as they were, though the attempt is already
        // in the log.
        if (!(request.Flags & tbrkcfg::ENABLED) || (RefuseSlots & (DWORD(1) << slot)))
            return false;
        Laidcfg[slot] = request;
        Laid |= DWORD(1) << slot;
        return true;
    }

    // Swapping empties the log, so each call returns just the entries since the one before.
    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> log;
        log.swap(Log);
        return log;
    }

private:
    template <class... A>
    static std::string Format(const char* f, A... a)
    {
        // Longer texts are cut off; the longest used here, a MaskCW entry with " stop", has 21
        // characters.
        char text[64];
        std::snprintf(text, sizeof text, f, a...);
        return text;
    }

    RlyBreakBuf m_Relay[16];
    RlyBreakBuf m_Trap;
    bool m_HasTrap = false;
};
