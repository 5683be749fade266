/*
 * Asks the controller object for a trace of a code range and turns its decoded steps into the
 * records a circuit spreads over its elements.
 */
#include "KvRelayPlcTracePort.h"

#include "debugger/TraceBuf.h"
#include "plccomm/TPlcClass.h"

std::vector<RelayTraceRecord> RelayTraceRecords(const TraceBuf& trace, WORD codeBase) {
    std::vector<RelayTraceRecord> records;
    for (const TraceStep& step : TraceSteps(trace, codeBase))
        records.push_back({step.Value, step.CodeAddress, step.Taken});
    // The view reads no value from the start record.
    if (!records.empty())
        records.front().First = 0;
    return records;
}

bool KvRelayPlcTracePort::ReadTrace(int address, int count, TCommContext* ctx, std::vector<RelayTraceRecord>& records) {
    if (!ctx || address < 0 || count <= 0)
        return false;
    TraceBuf trace;
    if (!m_Plc.getTrace(address, static_cast<std::uint32_t>(count), *ctx, trace))
        return false;
    tpmap map;
    m_Plc.GetPM(map);
    records = RelayTraceRecords(trace, static_cast<WORD>(map.CodeOffset()));
    // A trace without steps counts as a failed read, so the monitor's rule for failures applies to
    // it too.
    return !records.empty();
}
