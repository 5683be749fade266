/*
 * Keeps a list of circuits and a parallel list of view states, the front of both being the
 * monitored one, and passes values between two threads. The viewer's calls end in TakeSnapshot,
 * which publishes a copy under m_Lock; the hooks work from that copy and leave their result in one
 * pending slot. SpreadPending empties the slot into the circuit if circuit and generation still
 * match. The lists and m_Generation are used without the lock, so they belong to the
 * user-interface thread.
 */
#include "KvRelayMonitor.h"

#include "debugger/KvDebugContext.h"
#include "debugger/KvLockUnlockDebugContext.h"

#include <algorithm>

// Null and duplicates are ignored, so both lists keep equal length. The first circuit added is
// monitored at once, but offline until SetVisible stores a state for it.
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
    const bool wasFirst = at == m_Circuits.begin();
    // Its watches leave the loop and its slots the debug context.
    circuit->GoOffline();
    circuit->ClearValues();
    // The state goes first because its index is computed from the iterator, which the erase in
    // m_Circuits invalidates.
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
    // A new front circuit has to make online items from its own stored state. Otherwise the front
    // is unchanged, or the list is empty and an empty snapshot is published.
    if (wasFirst && !m_Circuits.empty())
        Prepare();
    else
        TakeSnapshot();
}

void KvRelayMonitor::SetMonitored(RelayCircuit* circuit) {
    auto at = std::find(m_Circuits.begin(), m_Circuits.end(), circuit);
    if (at == m_Circuits.end() || at == m_Circuits.begin())
        return;
    RelayCircuit* previous = m_Circuits.front();
    previous->GoOffline();
    previous->ClearValues();
    const auto index = at - m_Circuits.begin();
    // Moves the chosen entry to the front and shifts those before it back by one: A B C D with C
    // chosen becomes C A B D. Both lists need the same rotation, or states would belong to the
    // wrong circuits.
    std::rotate(m_Circuits.begin(), at, at + 1);
    std::rotate(m_States.begin(), m_States.begin() + index, m_States.begin() + index + 1);
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_BreakPointsChanged = true;
    }
    Prepare();
}

void KvRelayMonitor::SetVisible(RelayCircuit* circuit, int firstLine, int lastLine, bool online,
                                KvRelayOnlineMode mode) {
    auto at = std::find(m_Circuits.begin(), m_Circuits.end(), circuit);
    if (at == m_Circuits.end())
        return;
    // Stored for circuits behind the front too, since Prepare reads it when one of them becomes
    // monitored.
    m_States[static_cast<std::size_t>(at - m_Circuits.begin())] = {firstLine, lastLine, online, mode};
    if (at == m_Circuits.begin()) {
        Prepare();
        return;
    }
    // Only the monitored circuit keeps watches or segments.
    circuit->SelectVisible(firstLine, lastLine, false, mode != KvRelayOnlineMode::Trace);
    if (!online)
        circuit->ClearValues();
}

// Needs a non-empty list. The new generation must be set before the snapshot is taken, so that
// copies made for the former items are refused in SpreadPending.
void KvRelayMonitor::Prepare() {
    RelayCircuit* circuit = m_Circuits.front();
    const VisibleState& state = m_States.front();
    circuit->SelectVisible(state.FirstLine, state.LastLine, state.Online, state.Mode != KvRelayOnlineMode::Trace);
    ++m_Generation;
    m_Dropped = 0;
    if (state.Online && state.Mode == KvRelayOnlineMode::DebugContext && TheDebugContext) {
        KvLockUnlockDebugContext hold(*TheDebugContext);
        m_Dropped = circuit->RegisterSegments(*TheDebugContext);
    }
    if (!state.Online)
        circuit->ClearValues();
    // Moves the circuit's own flag, raised by BuildSegments, into the one the hooks read under the
    // lock.
    if (circuit->BreakPointsChanged()) {
        circuit->SetBreakPointsChanged(false);
        std::lock_guard<std::mutex> lock(m_Lock);
        m_BreakPointsChanged = true;
    }
    TakeSnapshot();
}

RelayCircuit* KvRelayMonitor::Monitored() const {
    return m_Circuits.empty() ? nullptr : m_Circuits.front();
}

// The copy is filled before locking, so a hook waits for no more than the move.
void KvRelayMonitor::TakeSnapshot() {
    Snapshot next;
    if (!m_Circuits.empty()) {
        RelayCircuit* circuit = m_Circuits.front();
        next.Circuit = circuit;
        next.Online = m_States.front().Online;
        next.HasOnlineItems = circuit->HasOnlineItems();
        next.Generation = m_Generation;
        // The result can be ignored: without a usable element the address is -1 and the count 0,
        // which Ready refuses.
        circuit->TraceRange(next.TraceAddress, next.TraceCount);
        // Numbering the records for the table would undo the slots' numbers in debug-context mode.
        if (m_States.front().Mode == KvRelayOnlineMode::RelayBreak) {
            // Room for sixteen records, then cut to the number filled. The call also numbers the
            // segments in record order, which is how break buffers find their way back.
            next.BreakPoints.resize(16);
            next.BreakPoints.resize(
                static_cast<std::size_t>(circuit->GetBreakPoints(next.BreakPoints.data(), 16, false)));
        }
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Snapshot = std::move(next);
}

KvRelayMonitor::Snapshot KvRelayMonitor::CopySnapshot() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Snapshot;
}

// There is a single slot, so a newer copy replaces one not yet spread.
void KvRelayMonitor::SetPending(Pending pending) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Pending = std::move(pending);
}

// Swapping empties the slot under the lock; the spreading runs without it, and a hook may fill the
// slot again meanwhile.
bool KvRelayMonitor::SpreadPending() {
    Pending taken;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        std::swap(taken, m_Pending);
    }
    RelayCircuit* monitored = Monitored();
    bool done = false;
    // What a pass copied for another circuit, or for online items made since, has nowhere to go.
    if (taken.Kind != PendingKind::None && taken.Circuit && taken.Circuit == monitored &&
        taken.Generation == m_Generation) {
        switch (taken.Kind) {
        case PendingKind::Trace: monitored->TraceStep(std::move(taken.Records)); break;
        case PendingKind::Breaks: {
            // The position is the segment's number, so an entry without a buffer stays in place as
            // null instead of moving the later ones up.
            std::vector<RlyBreakBuf*> buffers;
            for (RelayBreakCopy& copy : taken.Breaks)
                buffers.push_back(copy.Iterator.GetBuffer() ? &copy.Iterator : nullptr);
            monitored->TakeBreakBuffers(buffers);
            break;
        }
        default: monitored->ClearValues(); break;
        }
        done = true;
    }
    const VisibleState* state = m_States.empty() ? nullptr : &m_States.front();
    if (state && state->Mode == KvRelayOnlineMode::DebugContext && state->Online && monitored->HasOnlineItems() &&
        TheDebugContext) {
        bool all;
        {
            // The context is held just for copying; the spreading below uses the circuit's own
            // copies.
            KvLockUnlockDebugContext hold(*TheDebugContext);
            all = monitored->CollectSegmentBuffers(*TheDebugContext);
        }
        // Until each registered slot has delivered once, the whole circuit is cleared rather than
        // partly filled.
        if (all)
            monitored->TakeSegmentBuffers();
        else
            monitored->ClearValues();
        done = true;
    }
    return done;
}

bool KvRelayMonitor::IsAnyRelayViewOpen() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Snapshot.Circuit != nullptr;
}

bool KvRelayMonitor::RelayViewBreakPointsChanged() {
    std::lock_guard<std::mutex> lock(m_Lock);
    // A different monitored circuit counts as a change even when the flag is down.
    return m_BreakPointsChanged || m_Snapshot.Circuit != m_LastSent;
}

// With 5 records, a max of 20 gives 5, 3 gives 3 and a negative one gives 0.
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

// A null buffer asks for clearing. Otherwise it must hold as many entries as the snapshot has
// records, since it is indexed by record.
void KvRelayMonitor::RelayViewSetBreakBuffer(const RlyBreakBuf* buffer) {
    const Snapshot s = CopySnapshot();
    if (!s.Circuit)
        return;
    Pending pending;
    pending.Circuit = s.Circuit;
    pending.Generation = s.Generation;
    if (!buffer) {
        pending.Kind = PendingKind::Clear;
    } else if (s.Ready()) {
        // The buffers of the records sent follow one another; each is copied whole, within what its
        // reader holds.
        pending.Kind = PendingKind::Breaks;
        pending.Breaks.resize(s.BreakPoints.size());
        for (std::size_t i = 0; i < s.BreakPoints.size(); ++i)
            pending.Breaks[i].Take(buffer[i]);
    } else {
        return;
    }
    SetPending(std::move(pending));
}

bool KvRelayMonitor::RelayViewUpdateTrace(bool on, TCommContext* ctx) {
    // Copied field by field without the breakpoint records, which a trace read does not use.
    Snapshot s;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        s.Circuit = m_Snapshot.Circuit;
        s.Online = m_Snapshot.Online;
        s.HasOnlineItems = m_Snapshot.HasOnlineItems;
        s.TraceAddress = m_Snapshot.TraceAddress;
        s.TraceCount = m_Snapshot.TraceCount;
        s.Generation = m_Snapshot.Generation;
        // Switching off ends a run of failures, so the next session again tolerates one failed
        // read.
        if (!on)
            m_FailedOnce = false;
    }
    if (!s.Circuit)
        return false;
    Pending pending;
    pending.Circuit = s.Circuit;
    pending.Generation = s.Generation;
    pending.Kind = PendingKind::Clear;
    if (!on) {
        SetPending(std::move(pending));
        return false;
    }
    // Not being ready is no failed read: neither the values nor m_FailedOnce change.
    if (!s.Ready() || !m_Port)
        return false;
    // The read runs without the lock. If the online items are remade meanwhile, the generation
    // noted above makes SpreadPending drop the result.
    std::vector<RelayTraceRecord> records;
    if (m_Port->ReadTrace(s.TraceAddress, s.TraceCount, ctx, records)) {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_FailedOnce = false;
        }
        pending.Kind = PendingKind::Trace;
        pending.Records = std::move(records);
        SetPending(std::move(pending));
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
        SetPending(std::move(pending));
    return false;
}
