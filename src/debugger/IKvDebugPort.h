// What the communication pass's debugger exchange needs of the controller object. The controller
// object implements it over its protocol layers, holding the pass's request context; the calls are
// made on the communication thread without the debug context's lock.
#pragma once

#include "RlyBreakBuf.h"
#include "platform/commservers/tbrkcfg.h"

class IKvDebugPort {
public:
    virtual ~IKvDebugPort() = default;

    // The controller takes the 25 debug-request slots.
    virtual bool SupportsDebugContext() = 0;
    // Slots laid in the controller by SetRelayBreak and not yet cleared or dropped.
    virtual DWORD GetLaidSlotMask() = 0;
    // Relay breakpoints of the older kind are set (controllers without debug-context support).
    virtual bool HasOldRelayBreaks() = 0;

    virtual bool ReadRelayBreakBuff() = 0;
    virtual bool GetSW(WORD& stateWord) = 0;
    virtual bool ReadTraceBreakBuff() = 0;
    // The iterator of slot 8, followed by those of slots 9 to 23; none without a relay buffer.
    virtual const RlyBreakBuf* GetRelayBreakBuff(int slot) = 0;
    // The iterator of the slot whose trap break buffer holds a valid break, or none.
    virtual const RlyBreakBuf* GetTraceBreakBuff() = 0;

    // Applies and-mask and or-value to the controller's command word. stopAtProgramPointer asks the
    // layer to stop at the program pointer while it changes the word.
    virtual bool MaskCW(WORD andMask, WORD orValue, bool stopAtProgramPointer) = 0;
    virtual bool ClearRelayBreak(DWORD mask) = 0;
    virtual bool SetRelayBreak(int slot, const tbrkcfg& request) = 0;
};
