#include "KvRelayMonitor.h"

#include <algorithm>

void KvRelayMonitor::Add(RelayCircuit* circuit) {
    if (!circuit || std::find(m_Circuits.begin(), m_Circuits.end(), circuit) != m_Circuits.end())
        return;
    m_Circuits.push_back(circuit);
    m_States.push_back({});
    TakeSnapshot();
}

void KvRelayMonitor::Remove(RelayCircuit* circuit) {
    auto at = std::find(m_Circuits.begin(), m_Circuits.end(), circuit);
    if (at == m_Circuits.end())
        return;
    m_States.erase(m_States.begin() + (at - m_Circuits.begin()));
    m_Circuits.erase(at);
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // A copy a pass left for this circuit has nowhere to go.
        if (m_Pending.Circuit == circuit)
            m_Pending = Pending{};
        if (m_LastSent == circuit)
            m_LastSent = nullptr;
        m_BreakPointsChanged = true;
    }
    TakeSnapshot();
}

void KvRelayMonitor::SetMonitored(RelayCircuit* circuit) {
    auto at = std::find(m_Circuits.begin(), m_Circuits.end(), circuit);
    if (at == m_Circuits.end() || at == m_Circuits.begin())
        return;
    const auto index = at - m_Circuits.begin();
    std::rotate(m_Circuits.begin(), at, at + 1);
    std::rotate(m_States.begin(), m_States.begin() + index, m_States.begin() + index + 1);
    TakeSnapshot();
}

void KvRelayMonitor::SetVisible(RelayCircuit* circuit, int firstLine, int lastLine, bool online, bool relayBreak) {
    auto at = std::find(m_Circuits.begin(), m_Circuits.end(), circuit);
    if (at == m_Circuits.end())
        return;
    const bool monitored = at == m_Circuits.begin();
    m_States[static_cast<std::size_t>(at - m_Circuits.begin())].Online = online;
    // Only the monitored circuit keeps watches or segments.
    circuit->SelectVisible(firstLine, lastLine, online && monitored, relayBreak);
    if (monitored && circuit->BreakPointsChanged()) {
        circuit->SetBreakPointsChanged(false);
        std::lock_guard<std::mutex> lock(m_Lock);
        m_BreakPointsChanged = true;
    }
    if (monitored)
        TakeSnapshot();
}

RelayCircuit* KvRelayMonitor::Monitored() const {
    return m_Circuits.empty() ? nullptr : m_Circuits.front();
}

void KvRelayMonitor::TakeSnapshot() {
    Snapshot next;
    if (!m_Circuits.empty()) {
        RelayCircuit* circuit = m_Circuits.front();
        next.Circuit = circuit;
        next.Online = m_States.front().Online;
        next.HasOnlineItems = circuit->HasOnlineItems();
        circuit->TraceRange(next.TraceAddress, next.TraceCount);
        next.BreakPoints.resize(16);
        next.BreakPoints.resize(static_cast<std::size_t>(circuit->GetBreakPoints(next.BreakPoints.data(), 16, false)));
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Snapshot = std::move(next);
}

void KvRelayMonitor::SetPending(PendingKind kind, RelayCircuit* circuit, std::vector<RelayTraceRecord> records) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Pending.Kind = kind;
    m_Pending.Circuit = circuit;
    m_Pending.Records = std::move(records);
}

bool KvRelayMonitor::SpreadPending() {
    Pending taken;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        std::swap(taken, m_Pending);
    }
    // The circuit may have gone or lost its place since the pass copied the data.
    if (taken.Kind == PendingKind::None || !taken.Circuit ||
        std::find(m_Circuits.begin(), m_Circuits.end(), taken.Circuit) == m_Circuits.end())
        return false;
    if (taken.Kind == PendingKind::Trace)
        taken.Circuit->TraceStep(std::move(taken.Records));
    else
        taken.Circuit->ClearValues();
    return true;
}

bool KvRelayMonitor::IsAnyRelayViewOpen() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Snapshot.Circuit != nullptr;
}

bool KvRelayMonitor::RelayViewBreakPointsChanged() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_BreakPointsChanged || m_Snapshot.Circuit != m_LastSent;
}

int KvRelayMonitor::RelayViewGetBreakPoints(tsrbp* out, int max) {
    std::lock_guard<std::mutex> lock(m_Lock);
    const int n = std::min(static_cast<int>(m_Snapshot.BreakPoints.size()), std::clamp(max, 0, 16));
    if (out)
        std::copy_n(m_Snapshot.BreakPoints.begin(), n, out);
    return out ? n : 0;
}

void KvRelayMonitor::RelayViewBreakPointsSent() {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_LastSent = m_Snapshot.Circuit;
    m_BreakPointsChanged = false;
}

void KvRelayMonitor::RelayViewSetBreakBuffer(const RlyBreakBuf* buffer) {
    RelayCircuit* circuit = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        circuit = m_Snapshot.Circuit;
    }
    // Spreading break buffers over the elements is not built yet: the values are cleared.
    (void)buffer;
    if (circuit)
        SetPending(PendingKind::Clear, circuit);
}

bool KvRelayMonitor::RelayViewUpdateTrace(bool on) {
    Snapshot s;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        s.Circuit = m_Snapshot.Circuit;
        s.Online = m_Snapshot.Online;
        s.HasOnlineItems = m_Snapshot.HasOnlineItems;
        s.TraceAddress = m_Snapshot.TraceAddress;
        s.TraceCount = m_Snapshot.TraceCount;
        if (!on)
            m_FailedOnce = false;
    }
    if (!s.Circuit)
        return false;
    if (!on) {
        SetPending(PendingKind::Clear, s.Circuit);
        return false;
    }
    if (!s.Online || !s.HasOnlineItems || s.TraceAddress < 0 || s.TraceCount <= 0 || !m_Port)
        return false;
    std::vector<RelayTraceRecord> records;
    if (m_Port->ReadTrace(s.TraceAddress, s.TraceCount, records)) {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_FailedOnce = false;
        }
        SetPending(PendingKind::Trace, s.Circuit, std::move(records));
        return true;
    }
    bool clear;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // One failed read keeps the values; the second in a row clears them.
        clear = m_FailedOnce;
        m_FailedOnce = true;
    }
    if (clear)
        SetPending(PendingKind::Clear, s.Circuit);
    return false;
}
