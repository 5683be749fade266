// What the communication pass needs of the relay view (the debugger's ladder window) and the trap
// request that the main window's trap callbacks set. Without a relay view installed no view is open.
#pragma once

#include "debugger/RlyBreakBuf.h"
#include "TQl380l2.h"

#include <atomic>
#include <cstdint>

class TCommContext;

class IKvRelayView {
public:
    virtual ~IKvRelayView() = default;
    virtual bool IsAnyRelayViewOpen() = 0;
    virtual bool RelayViewBreakPointsChanged() = 0;
    // Up to max break points into out; the count.
    virtual int RelayViewGetBreakPoints(tsrbp* out, int max) = 0;
    virtual void RelayViewBreakPointsSent() = 0;
    // The break buffer of record 0, the readers of the further records following it, or none.
    virtual void RelayViewSetBreakBuffer(const RlyBreakBuf* buffer) = 0;
    // Reads (on) or clears (off) the trace the view shows, over the pass's context; false when reading
    // failed.
    virtual bool RelayViewUpdateTrace(bool on, TCommContext* ctx) = 0;
};

void SetRelayView(IKvRelayView* view);
IKvRelayView* GetRelayView();

// The trap of the older debugger paths (process-wide; written on the user-interface thread).
struct KvTrapRequest {
    std::atomic<std::int32_t> Address{-1};
    std::atomic<bool> Changed{false};
    std::atomic<std::int32_t> BreakSlot{-1}; // the relay-break record that carries the trap
    void Request(std::int32_t address) {
        Address = address;
        Changed = true;
    }
};
KvTrapRequest& TheTrapRequest();
