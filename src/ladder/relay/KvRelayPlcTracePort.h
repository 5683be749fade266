// The relay monitor's trace reads from the controller object: its trace of the visible code, the
// decoded words turned into the relay view's records.
#pragma once

#include "KvRelayMonitor.h"

class TPlcClass;
class TraceBuf;

class KvRelayPlcTracePort : public IKvRelayTracePort {
public:
    explicit KvRelayPlcTracePort(TPlcClass& plc) : m_Plc(plc) {}
    // Reads over the pass's context; false without one, when the read fails or it holds no step.
    bool ReadTrace(int address, int count, TCommContext* ctx, std::vector<RelayTraceRecord>& records) override;

private:
    TPlcClass& m_Plc;
};

// The records of a decoded trace, code addresses relative to the code base: the start record (where
// the trace begins, taken) from the first word; a value word is the value after its instruction; an
// address word tells where the code went on after the instruction before it, which makes that
// record a taken one.
std::vector<RelayTraceRecord> RelayTraceRecords(const TraceBuf& trace, WORD codeBase);
