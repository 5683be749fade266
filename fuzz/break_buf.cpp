// The break buffers a controller sends: a relay or trap buffer walked record by record, strict and
// lenient, its values and blocks read, a marker armed and passed, a copy taken and walked again.
// The first input byte picks the kind and the walk, the rest is the buffer as received.
#include "FuzzSupport.h"

#include "debugger/RlyBreakBuf.h"

#include <cstring>
#include <vector>

namespace {

void Walk(RlyBreakBuf& it, bool strict, const BYTE* held, std::size_t heldSize)
{
    KORVEL_FUZZ_CHECK(it.GetCopySize() <= heldSize);
    for (int step = 0; step < 4096; ++step) {
        ULONGLONG first = 0, second = 0;
        const BYTE type = it.GetCurValues(first, second);
        KORVEL_FUZZ_CHECK(type == it.getCurRecordType());
        it.GetCurFirstValue();
        it.GetCurSecondValue();
        KORVEL_FUZZ_CHECK(it.GetCurFirstValueSize() <= 8 || (type & RlyBreakBuf::rbbitFmask));
        it.GetCurSecondValueSize();
        if (const BYTE* block = it.GetCurBlockData()) {
            KORVEL_FUZZ_CHECK(block >= held && block <= held + heldSize);
            const std::size_t n = it.GetCurFirstValueSize();
            KORVEL_FUZZ_CHECK(static_cast<std::size_t>(block - held) + n <= heldSize);
            volatile BYTE sink = 0;
            for (std::size_t i = 0; i < n; ++i)
                sink = sink ^ block[i];
        }
        it.PassMarker(it.GetCurOffset());
        if (type == RlyBreakBuf::rbbitEmpty)
            break;
        if (it.Next(strict) == RlyBreakBuf::rbbitEmpty)
            break;
    }
}

} // namespace

KORVEL_FUZZ_TARGET
{
    korvel_fuzz::Input in(data, size);
    const std::uint8_t mode = in.Byte();
    const DWORD traceStart = in.Word();
    const DWORD codeBase = in.Dword();
    // The buffer in a block of its own, so a read past the bytes held is a finding.
    const std::vector<BYTE> held(in.Rest(), in.Rest() + in.RestSize());
    const bool trace = (mode & 1) != 0;
    const bool strict = (mode & 2) != 0;

    RlyBreakBuf it;
    RlyBreakBuf* attached = trace ? it.AttachTraceBuffer(held.data(), held.size(), traceStart, codeBase)
                                  : it.AttachRelayBuffer(held.data(), held.size(), traceStart, codeBase);
    if (!attached)
        return 0;
    if (mode & 4)
        it.ArmMarker(mode >> 4);
    KORVEL_FUZZ_CHECK(it.GetBufferSize() <= held.size());
    const BYTE* records = held.data() + (trace ? RlyBreakBuf::TRACE_HEADER : 0);
    const std::size_t recordsSize = held.size() - (trace ? RlyBreakBuf::TRACE_HEADER : 0);
    Walk(it, strict, records, recordsSize);
    it.Rewind();
    it.SetStartOffset(traceStart & 0xFF);
    Walk(it, !strict, records, recordsSize);

    // A copy into a block of the owner's, too small or big enough.
    const std::size_t blockSize = (mode & 8) ? it.GetCopySize() : it.GetCopySize() / 2;
    std::vector<BYTE> block(blockSize);
    RlyBreakBuf copy;
    if (copy.CopyFrom(block.data(), block.size(), &it)) {
        // The copy keeps the trace header's values but not its six bytes, and still reports the
        // size the buffer had as received.
        KORVEL_FUZZ_CHECK(copy.GetCopySize() <= block.size());
        KORVEL_FUZZ_CHECK(copy.GetBufferSize() <= block.size() + (copy.IsTrace() ? RlyBreakBuf::TRACE_HEADER : 0));
        copy.Rewind();
        Walk(copy, strict, block.data(), block.size());
    }
    return 0;
}
