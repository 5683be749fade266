// The debugger's part of one communication pass: lays and clears the changed requests of the debug
// context in the controller and stores the break buffers the controller filled. Runs on the
// communication thread; takes the context's lock only for its bookkeeping, never around a port call.
#pragma once

#include "IKvDebugPort.h"
#include "KvDebugContext.h"

#include <functional>
#include <string>

class KvDebugPass {
public:
    static constexpr WORD CW_BREAKPOINTS = 0x0004;
    static constexpr DWORD CLEAR_EVERYTHING = 0xFFFFFFFF;

    // Called on the communication thread, at most once per run of inconsistent passes, with the sent
    // mask. The owner must hand it to the user-interface thread (ShowDebugContextError there).
    using ErrorReport = std::function<void(DWORD sentMask)>;

    struct Result {
        bool RelayRead = false; // relay break buffers were to be read
        bool TrapRead = false;  // the trap break buffer was to be read
        bool StateWordValid = false;
        WORD StateWord = 0;
    };

    explicit KvDebugPass(ErrorReport report = {}) : m_Report(std::move(report)) {}

    Result Run(KvDebugContext& context, IKvDebugPort& port);

    int GetErrorCounter() const { return m_ErrorCounter; }

    static std::string DebugContextErrorCaption();
    static std::string DebugContextErrorText(DWORD sentMask);

private:
    void ClearBreakpointBit(IKvDebugPort& port, bool& cleared);

    ErrorReport m_Report;
    int m_ErrorCounter = 0;
    tbrkcfg m_Requests[KvDebugContext::SLOT_COUNT]; // the pass's own copy
};
