// The communication pass's side of the relay views without windows: a list of circuits whose first
// is monitored. The hooks run on the communication thread and never touch an element: they copy what
// they read into a pending slot under the monitor's own lock, and SpreadPending, on the
// user-interface thread, spreads it over the circuit. In debug-context mode the values come from the
// debug context's slots instead, collected and spread by SpreadPending as well.
#pragma once

#include "RelayCircuit.h"
#include "RelayTraceCursor.h"
#include "plccomm/KvRelayViewLink.h"

#include <mutex>
#include <vector>

class TCommContext;

// How the monitor reads a trace from the controller (the controller object's getTrace; a fake in
// tests). False when reading failed.
class IKvRelayTracePort {
public:
    virtual ~IKvRelayTracePort() = default;
    virtual bool ReadTrace(int address, int count, TCommContext* ctx, std::vector<RelayTraceRecord>& records) = 0;
};

// Where the online values come from: cyclic watches merged into traces, the relay break buffers of
// the breakpoint table, or the debug context's slots.
enum class KvRelayOnlineMode { Trace, RelayBreak, DebugContext };

class KvRelayMonitor : public IKvRelayView {
public:
    explicit KvRelayMonitor(IKvRelayTracePort* port) : m_Port(port) {}

    // The viewer's calls, on the user-interface thread.
    void Add(RelayCircuit* circuit);
    void Remove(RelayCircuit* circuit);
    void SetMonitored(RelayCircuit* circuit);
    // The lines shown, online or not, and the mode: the monitored circuit prepares its watches or
    // segments (in debug-context mode registered in the context) and the hooks see the new range.
    void SetVisible(RelayCircuit* circuit, int firstLine, int lastLine, bool online, KvRelayOnlineMode mode);
    // Spreads what the last hook left, or in debug-context mode the buffers received for the slots;
    // true when something was spread or cleared.
    bool SpreadPending();
    RelayCircuit* Monitored() const;
    // Segments of the last registration that found no free slot.
    int DroppedSegments() const { return m_Dropped; }

    // IKvRelayView, on the communication thread.
    bool IsAnyRelayViewOpen() override;
    bool RelayViewBreakPointsChanged() override;
    int RelayViewGetBreakPoints(tsrbp* out, int max) override;
    void RelayViewBreakPointsSent() override;
    void RelayViewSetBreakBuffer(const RlyBreakBuf* buffer) override;
    bool RelayViewUpdateTrace(bool on, TCommContext* ctx) override;

private:
    struct VisibleState {
        int FirstLine = 0;
        int LastLine = -1;
        bool Online = false;
        KvRelayOnlineMode Mode = KvRelayOnlineMode::Trace;
    };
    // What the hooks may know of the monitored circuit, copied on the user-interface thread.
    struct Snapshot {
        RelayCircuit* Circuit = nullptr;
        bool Online = false;
        bool HasOnlineItems = false;
        int TraceAddress = -1;
        int TraceCount = 0;
        std::vector<tsrbp> BreakPoints;
        unsigned Generation = 0; // of the circuit's online items
        // Usable: an online circuit with online items and a known range.
        bool Ready() const { return Circuit && Online && HasOnlineItems && TraceAddress >= 0 && TraceCount > 0; }
    };
    enum class PendingKind { None, Trace, Breaks, Clear };
    struct Pending {
        PendingKind Kind = PendingKind::None;
        RelayCircuit* Circuit = nullptr;
        unsigned Generation = 0;
        std::vector<RelayTraceRecord> Records;
        std::vector<RelayBreakCopy> Breaks; // one per sent segment, in their numbers' order
    };
    // Takes the monitored circuit's state for the hooks (user-interface thread).
    void TakeSnapshot();
    void SetPending(Pending pending);
    Snapshot CopySnapshot();
    // The monitored circuit selects its lines and makes its online items.
    void Prepare();

    IKvRelayTracePort* m_Port;
    std::vector<RelayCircuit*> m_Circuits; // user-interface thread only
    std::vector<VisibleState> m_States;
    int m_Dropped = 0;
    unsigned m_Generation = 0; // bumped whenever online items are remade

    std::mutex m_Lock; // guards what follows
    Snapshot m_Snapshot;
    Pending m_Pending;
    RelayCircuit* m_LastSent = nullptr;
    bool m_BreakPointsChanged = false;
    bool m_FailedOnce = false;
};
