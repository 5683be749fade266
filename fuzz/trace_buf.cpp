// The trace record a controller sends: decoded with the operand base and register base the input
// gives, into a fresh buffer and into one that already holds a trace.
#include "FuzzSupport.h"

#include "debugger/TraceBuf.h"

#include <vector>

KORVEL_FUZZ_TARGET
{
    korvel_fuzz::Input in(data, size);
    const WORD firstOperand = in.Word();
    const WORD base = in.Word();
    const std::vector<BYTE> record(in.Rest(), in.Rest() + in.RestSize());

    TraceBuf trace(static_cast<DWORD>(firstOperand & 0x7F));
    if (trace.Load(record.data(), record.size(), firstOperand, base)) {
        KORVEL_FUZZ_CHECK(trace.GetCount() <= TraceBuf::MAX_WORDS);
        KORVEL_FUZZ_CHECK(trace.GetCount() <= trace.GetCapacity());
        for (DWORD i = 0; i < trace.GetCount(); ++i)
            (void)trace[i].CodeAddress;
    } else {
        KORVEL_FUZZ_CHECK(trace.GetCount() == 0);
    }
    // Again over the same object, with the record cut short.
    trace.Load(record.data(), record.size() / 2, base, firstOperand);
    KORVEL_FUZZ_CHECK(trace.GetCount() <= trace.GetCapacity());

    TraceBuf fresh(record.data(), record.size(), firstOperand, base);
    KORVEL_FUZZ_CHECK(fresh.GetCount() <= TraceBuf::MAX_WORDS);
    return 0;
}
