#include "KvRelayPlcTracePort.h"

#include "debugger/TraceBuf.h"
#include "plccomm/TPlcClass.h"

std::vector<RelayTraceRecord> RelayTraceRecords(const TraceBuf& trace, WORD codeBase) {
    std::vector<RelayTraceRecord> records;
    if (!trace.IsValid() || trace.GetCount() == 0)
        return records;
    records.reserve(trace.GetCount());
    records.push_back({0, static_cast<WORD>(trace[0].CodeAddress - codeBase), true});
    for (DWORD i = 1; i < trace.GetCount(); ++i) {
        const TraceBuf::Entry& e = trace[i];
        if (e.OperandValid) {
            // The decoder keeps values relative to the base it was given.
            records.push_back({static_cast<WORD>(static_cast<WORD>(e.OperandOffset) + codeBase), 0, false});
        } else {
            records.back().Second = static_cast<WORD>(e.CodeAddress - codeBase);
            records.back().Taken = true;
        }
    }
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
    return !records.empty();
}
