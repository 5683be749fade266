// The communication pass's side of the relay views without windows: a list of circuits whose first
// is monitored. The hooks run on the communication thread and never touch an element: they copy what
// they read into a pending slot under the monitor's own lock, and SpreadPending, on the
// user-interface thread, spreads it over the circuit.
#pragma once

#include "RelayCircuit.h"
#include "RelayTraceCursor.h"
#include "plccomm/KvRelayViewLink.h"

#include <mutex>
#include <vector>

// How the monitor reads a trace from the controller (the controller object's getTrace; a fake in
// tests). False when reading failed.
class IKvRelayTracePort {
public:
    virtual ~IKvRelayTracePort() = default;
    virtual bool ReadTrace(int address, int count, std::vector<RelayTraceRecord>& records) = 0;
};

class KvRelayMonitor : public IKvRelayView {
public:
    explicit KvRelayMonitor(IKvRelayTracePort* port) : m_Port(port) {}

    // The viewer's calls, on the user-interface thread.
    void Add(RelayCircuit* circuit);
    void Remove(RelayCircuit* circuit);
    void SetMonitored(RelayCircuit* circuit);
    // The lines shown, online or not, relay-break mode or not: the circuit prepares its watches or
    // segments and the hooks see the new range.
    void SetVisible(RelayCircuit* circuit, int firstLine, int lastLine, bool online, bool relayBreak);
    // Spreads what the last hook left; true when something was spread or cleared.
    bool SpreadPending();
    RelayCircuit* Monitored() const;

    // IKvRelayView, on the communication thread.
    bool IsAnyRelayViewOpen() override;
    bool RelayViewBreakPointsChanged() override;
    int RelayViewGetBreakPoints(tsrbp* out, int max) override;
    void RelayViewBreakPointsSent() override;
    void RelayViewSetBreakBuffer(const RlyBreakBuf* buffer) override;
    bool RelayViewUpdateTrace(bool on) override;

private:
    // What the hooks may know of the monitored circuit, copied on the user-interface thread.
    struct Snapshot {
        RelayCircuit* Circuit = nullptr;
        bool Online = false;
        bool HasOnlineItems = false;
        int TraceAddress = -1;
        int TraceCount = 0;
        std::vector<tsrbp> BreakPoints;
    };
    enum class PendingKind { None, Trace, Clear };
    struct Pending {
        PendingKind Kind = PendingKind::None;
        RelayCircuit* Circuit = nullptr;
        std::vector<RelayTraceRecord> Records;
    };
    // Takes the monitored circuit's state for the hooks (user-interface thread).
    void TakeSnapshot();
    void SetPending(PendingKind kind, RelayCircuit* circuit, std::vector<RelayTraceRecord> records = {});

    IKvRelayTracePort* m_Port;
    std::vector<RelayCircuit*> m_Circuits; // user-interface thread only
    struct VisibleState {
        bool Online = false;
    };
    std::vector<VisibleState> m_States;

    std::mutex m_Lock; // guards what follows
    Snapshot m_Snapshot;
    Pending m_Pending;
    RelayCircuit* m_LastSent = nullptr;
    bool m_BreakPointsChanged = false;
    bool m_FailedOnce = false;
};
