// The trap at a code address and the controller object's three trap callbacks: the trap address that
// the communication pass lays, and the debug-request slot 0 that follows the program pointer.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>

class KvDebugContext;
class TCommContext;
class TPlcClass;

// What the main window does for the trap logic; tests fake it.
class IKvTrapHost {
public:
    virtual ~IKvTrapHost() = default;
    // The editors' trap mark goes.
    virtual void RemoveTrapMark() = 0;
    // The next program-pointer synchronisation runs whether the pointer moved or not.
    virtual void ForceProgramPointerSync() = 0;
    // Debug_Trap_Action checked or unchecked.
    virtual void CheckTrapAction(bool checked) = 0;
    // Posts 0x845D (wParam the address) to the main window; any thread.
    virtual void PostProgramPointerChanged(std::uint32_t address) = 0;
};

class KvTrapControl {
public:
    static constexpr UINT kMsgProgramPointerChanged = 0x845D;
    static constexpr UINT kMsgTrapSet = 0x84C2;
    static constexpr int kChannelTimeoutMs = 5000;
    static constexpr int kEndTrapTimeoutMs = 2000;

    // debug null: the process-wide debug context at the time of each call.
    KvTrapControl(TPlcClass* plc, KvDebugContext* debug, IKvTrapHost* host);
    ~KvTrapControl();
    KvTrapControl(const KvTrapControl&) = delete;
    KvTrapControl& operator=(const KvTrapControl&) = delete;

    // Fills the controller object's OnTrapStarted, OnTrapEnded and OnProgramPointerSet; the destructor
    // empties them again.
    void InstallHandlers();

    // Stops the running program at the relative code address: asks for RUN when the controller is not
    // running, takes the channel, sets the trap mode and RUN. False when refused or failed.
    bool SetTrapAtAddress(std::int32_t address, HWND owner = 0);
    // Ends the trap of a controller without debug-context support. When the channel cannot be had in
    // time, or the controller refuses, the trap and the command's check stay as they were: false.
    bool EndTrap(HWND owner = 0);

    // The callbacks; ok is left as the controller object reports it.
    void TrapInitialised(std::int32_t address, bool& ok);
    void TrapEnded(bool& ok);
    void ProgPtrChanged(TCommContext& ctx, std::uint32_t address, bool& ok);

private:
    TPlcClass* m_Plc;
    KvDebugContext* m_Debug;
    IKvTrapHost* m_Host;
    bool m_Installed = false;
};
