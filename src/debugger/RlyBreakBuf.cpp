/*
 * Walks the records of a break buffer and decodes the values of the current one. An attach method
 * sets the iterator on borrowed memory, which must outlive its use; Next then moves from record to
 * record, and the GetCur methods read without moving. CopyFrom carries an iterator over to a block
 * of the caller's. Offsets count from behind the relay header, and reads outside the buffer give
 * rbbitEmpty or 0, so a cut buffer ends the walk early.
 */
#include "RlyBreakBuf.h"

#include "platform/win/KvByteOrder.h"

#include <algorithm>
#include <cstring>

std::atomic<unsigned> RlyBreakBuf::s_StrictOverruns{0};

namespace {

bool IsHeader(BYTE type) { return type & RlyBreakBuf::rbbitFmask; }
BYTE Kind(BYTE type) { return type & RlyBreakBuf::rbbitFOFAmask; }

} // namespace

void RlyBreakBuf::Detach()
{
    *this = RlyBreakBuf();
}

bool RlyBreakBuf::AttachBreak(const BYTE* buffer, std::size_t size, DWORD traceStart, DWORD codeBase)
{
    Detach();
    // Without the whole 4-byte header there is no length to trust.
    if (!buffer || size < RELAY_HEADER)
        return false;
    m_TraceStart = traceStart;
    m_CodeBase = codeBase;
    m_Buffer = buffer;
    m_Held = size;
    m_Length = KvLoadLE16(buffer + 2);
    // The stated length is capped by the bytes at hand: length 200 in a buffer of 104 bytes gives
    // a limit of 100.
    m_Limit = std::min<std::size_t>(m_Length, size - RELAY_HEADER);
    m_Cur = 0;
    m_CurType = ByteAt(0);
    return true;
}

RlyBreakBuf* RlyBreakBuf::AttachRelayBuffer(const BYTE* buffer, std::size_t size, DWORD traceStart,
                                            DWORD codeBase)
{
    return AttachBreak(buffer, size, traceStart, codeBase) ? this : nullptr;
}

RlyBreakBuf* RlyBreakBuf::AttachTraceBuffer(const BYTE* buffer, std::size_t size, DWORD traceStart,
                                            DWORD codeBase)
{
    if (!buffer || size < TRACE_HEADER ||
        !AttachBreak(buffer + TRACE_HEADER, size - TRACE_HEADER, traceStart, codeBase)) {
        Detach();
        return nullptr;
    }
    // These are set after AttachBreak, which resets the whole iterator.
    m_Trace = true;
    m_HeaderWord = KvLoadLE16(buffer);
    m_HeaderValue = KvLoadLE32(buffer + 2);
    return this;
}

std::size_t RlyBreakBuf::GetCopySize() const
{
    if (!m_Buffer)
        return 0;
    // The extra byte is the one just behind the records, which ByteAt reads when the walk stands
    // at the end: length 100 needs 105 bytes.
    return std::min<std::size_t>(std::size_t(m_Length) + RELAY_HEADER + 1, m_Held);
}

std::size_t RlyBreakBuf::GetBufferSize() const
{
    if (!m_Buffer)
        return 0;
    return GetCopySize() + (m_Trace ? TRACE_HEADER : 0);
}

RlyBreakBuf* RlyBreakBuf::CopyFrom(BYTE* block, std::size_t blockSize, const RlyBreakBuf* source)
{
    if (!block || !source || !source->HasValidBreak())
        return nullptr;
    const std::size_t n = source->GetCopySize();
    if (blockSize < n)
        return nullptr;
    // The state is saved before any byte moves, so source may be this iterator itself. The
    // position is kept, and the copy goes on at the source's current record.
    RlyBreakBuf state = *source;
    std::memmove(block, source->m_Buffer, n);
    *this = state;
    m_Buffer = block;
    m_Held = n;
    m_Limit = std::min<std::size_t>(m_Length, n - RELAY_HEADER);
    m_Cur = std::min<DWORD>(m_Cur, static_cast<DWORD>(m_Limit));
    m_CurType = ByteAt(m_Cur);
    m_MarkerArmed = false;
    return this;
}

void RlyBreakBuf::SetStartOffset(DWORD offset)
{
    if (!m_Buffer || offset > m_Limit)
        return;
    // Later rewinds return here too; an offset past the limit is ignored and the old start stays.
    m_StartOffset = offset;
    Rewind();
}

void RlyBreakBuf::Rewind()
{
    if (!m_Buffer)
        return;
    m_Cur = m_StartOffset;
    m_CurType = ByteAt(m_Cur);
    m_MarkerArmed = false;
}

BYTE RlyBreakBuf::ByteAt(std::size_t offset) const
{
    const std::size_t pos = RELAY_HEADER + offset;
    return m_Buffer && pos < m_Held ? m_Buffer[pos] : rbbitEmpty;
}

ULONGLONG RlyBreakBuf::ReadLE(std::size_t offset, std::size_t n) const
{
    if (!InRecords(offset, n))
        return 0;
    return KvLoadLE(m_Buffer + RELAY_HEADER + offset, static_cast<int>(n));
}

// The two widths come from separate bits: 0x90 gives 2 bytes for the first value and 1 for the
// second, a record of 4 with the type byte. Width 0 means that no bytes follow for that value.
RlyBreakBuf::Widths RlyBreakBuf::ValueWidths(BYTE type) const
{
    Widths w;
    switch (type & 0xC2) {
    case 0x40: w.First = 1; break;
    case 0x80: w.First = 2; break;
    case 0xC0: w.First = 4; break;
    case 0xC2: w.First = 8; break;
    default: break; // the value lives in the type byte
    }
    switch (type & 0x31) {
    case 0x10: w.Second = 1; break;
    case 0x20: w.Second = 2; break;
    case 0x30: w.Second = 4; break;
    case 0x31: w.Second = 8; break;
    default: break;
    }
    return w;
}

std::size_t RlyBreakBuf::RecordSize(BYTE type, std::size_t offset, bool& ok) const
{
    ok = true;
    if (!IsHeader(type)) {
        Widths w = ValueWidths(type);
        return 1 + w.First + w.Second;
    }
    switch (Kind(type)) {
    case KIND_CODE_POSITION: return 3;
    case KIND_CODE_ADDRESS: return 5;
    default:
        // Other headers carry a 16-bit length after the type byte: length 10 makes 3 + 10 = 13
        // bytes. Without those two bytes the record has no known end.
        if (!InRecords(offset + 1, 2)) {
            ok = false;
            return 0;
        }
        return 3 + static_cast<std::size_t>(ReadLE(offset + 1, 2));
    }
}

BYTE RlyBreakBuf::Overrun(bool strict)
{
    // The position stays on the record that does not fit, so a further Next ends the same way.
    m_CurType = rbbitEmpty;
    if (strict)
        ++s_StrictOverruns;
    return m_CurType;
}

BYTE RlyBreakBuf::Next(bool strict)
{
    if (!m_Buffer)
        return m_CurType;
    const std::size_t used = m_Cur;
    if (used > m_Limit)
        return Overrun(strict);
    const BYTE type = ByteAt(used);
    if (type != rbbitEmpty) {
        bool ok = false;
        const std::size_t size = RecordSize(type, used, ok);
        // A record must fit whole: at position 96 with limit 100, 4 bytes are taken and 5 are an
        // overrun.
        if (!ok || used + size > m_Limit)
            return Overrun(strict);
        m_Cur = static_cast<DWORD>(used + size);
    }
    m_CurType = ByteAt(m_Cur);
    return m_CurType;
}

ULONGLONG RlyBreakBuf::GetCurFirstValue() const
{
    ULONGLONG first = 0, second = 0;
    GetCurValues(first, second);
    return first;
}

ULONGLONG RlyBreakBuf::GetCurSecondValue() const
{
    ULONGLONG first = 0, second = 0;
    GetCurValues(first, second);
    return second;
}

BYTE RlyBreakBuf::GetCurValues(ULONGLONG& first, ULONGLONG& second) const
{
    first = second = 0;
    const BYTE type = m_CurType;
    if (type == rbbitEmpty || m_Cur >= m_Limit)
        return type;
    const std::size_t at = m_Cur;
    if (!IsHeader(type)) {
        Widths w = ValueWidths(type);
        // Without bytes of its own the value is one bit of the type byte, bit 1 for the first and
        // bit 0 for the second: 0x02 gives 1 and 0.
        if (w.First)
            first = ReadLE(at + 1, w.First);
        else if ((type & 0xC2) == 0x00 || (type & 0xC2) == 0x02)
            first = (type >> 1) & 1;
        if (w.Second)
            second = ReadLE(at + 1 + w.First, w.Second);
        else if ((type & 0x31) == 0x00 || (type & 0x31) == 0x01)
            second = type & 1;
        return type;
    }
    switch (Kind(type)) {
    case KIND_CODE_POSITION:
        if (InRecords(at + 1, 2)) {
            // Signed distance from the low word of the code base: position 0x1FF0 with base
            // 0x12000 gives -16, sign-extended to 64 bits.
            const LONG diff = static_cast<LONG>(ReadLE(at + 1, 2)) - static_cast<LONG>(m_CodeBase & 0xFFFF);
            first = static_cast<ULONGLONG>(static_cast<LONGLONG>(diff));
        }
        second = (type >> 2) & 1;
        break;
    case KIND_CODE_ADDRESS:
        // Here the difference wraps in 32 bits and is not sign-extended, so an address 16 below
        // the base gives 0xFFFFFFF0.
        if (InRecords(at + 1, 4))
            first = static_cast<DWORD>(static_cast<DWORD>(ReadLE(at + 1, 4)) - m_CodeBase);
        second = (type >> 2) & 1;
        break;
    default:
        first = ReadLE(at + 1, 2);
        break;
    }
    return type;
}

// A size of 0 does not rule out a value: it may sit in the type byte.
std::size_t RlyBreakBuf::GetCurFirstValueSize() const
{
    const BYTE type = m_CurType;
    if (type == rbbitEmpty || m_Cur >= m_Limit)
        return 0;
    if (!IsHeader(type))
        return ValueWidths(type).First;
    switch (Kind(type)) {
    case KIND_CODE_POSITION: return 2;
    case KIND_CODE_ADDRESS: return 4;
    default: return static_cast<std::size_t>(ReadLE(m_Cur + 1, 2));
    }
}

std::size_t RlyBreakBuf::GetCurSecondValueSize() const
{
    const BYTE type = m_CurType;
    if (type == rbbitEmpty || m_Cur >= m_Limit || IsHeader(type))
        return 0;
    return ValueWidths(type).Second;
}

const BYTE* RlyBreakBuf::GetCurBlockData() const
{
    const BYTE type = m_CurType;
    if (type == rbbitEmpty || !IsHeader(type) || Kind(type) == KIND_CODE_POSITION ||
        Kind(type) == KIND_CODE_ADDRESS || !InRecords(m_Cur + 1, 2))
        return nullptr;
    const std::size_t length = static_cast<std::size_t>(ReadLE(m_Cur + 1, 2));
    // The result points into the buffer itself, so it is given only when the whole block lies
    // within the records.
    if (!InRecords(m_Cur + 3, length))
        return nullptr;
    return m_Buffer + RELAY_HEADER + m_Cur + 3;
}

void RlyBreakBuf::ArmMarker(DWORD value)
{
    m_MarkerValue = value;
    m_MarkerArmed = true;
}

// True while the armed value is still awaited. Armed with 5, the values 3, 5, 3 give true, false,
// false; without arming the answer is false.
bool RlyBreakBuf::PassMarker(DWORD value)
{
    if (m_MarkerArmed && value == m_MarkerValue)
        m_MarkerArmed = false;
    return m_MarkerArmed;
}
