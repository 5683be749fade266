#include "TraceBuf.h"

#include "platform/win/KvByteOrder.h"

#include <algorithm>
#include <new>

TraceBuf::TraceBuf(DWORD capacity)
{
    if (capacity) {
        m_Entries.reset(new (std::nothrow) Entry[capacity]);
        if (m_Entries)
            m_Capacity = capacity;
    }
}

TraceBuf::TraceBuf(const BYTE* record, std::size_t size, WORD firstOperand, WORD base)
{
    Load(record, size, firstOperand, base);
}

TraceBuf::~TraceBuf()
{
    m_Entries.reset();
    m_Count = m_Capacity = 0;
}

bool TraceBuf::EnsureCapacity(DWORD n)
{
    if (n == 0)
        n = DEFAULT_CAPACITY;
    std::unique_ptr<Entry[]> entries(new (std::nothrow) Entry[n]);
    if (!entries)
        return false;
    m_Entries = std::move(entries);
    m_Capacity = n;
    m_Count = 0; // the old entries are gone
    return true;
}

bool TraceBuf::Load(const BYTE* record, std::size_t size, WORD firstOperand, WORD base)
{
    m_Count = 0;
    m_Valid = 0;
    m_Reserved1 = m_Reserved2 = 0;
    m_Header = record && size >= 2 ? KvLoadLE16(record) : 0;
    m_Base = base;
    if (!record || size < 2)
        return false;
    if (!(record[0] & TRACE_PRESENT))
        return true;

    // A length below the header or beyond the record is damage: decode only the words that exist
    // and that the 112-bit kind mask can describe.
    const std::size_t length = record[1];
    if (length < HEADER || size < HEADER)
        return false;
    const std::size_t present = (std::min(length, size) - HEADER) / 2;
    const DWORD n = static_cast<DWORD>(std::min(present, MAX_WORDS));
    if (!EnsureCapacity(n))
        return false;
    m_Count = n;

    const BYTE* mask = record + 2;
    const BYTE* words = record + HEADER;
    auto isOperand = [&](DWORD k) { return (mask[k / 8] >> (k % 8)) & 1; };
    auto word = [&](DWORD k) { return KvLoadLE16(words + 2 * k); };
    auto offset = [&](WORD v) { return static_cast<std::int16_t>(static_cast<WORD>(v - base)); };

    m_Entries[0] = {n ? word(0) : WORD(0), offset(firstOperand), 1};
    DWORD address = 0;
    for (DWORD i = 1; i < m_Count; ++i) {
        if (isOperand(i)) {
            m_Entries[i] = {word(address), offset(word(i)), 1};
        } else {
            // The next code-address word after the cursor; word i itself at the latest.
            do
                ++address;
            while (address < i && isOperand(address));
            m_Entries[i] = {word(address), 0, 0};
        }
    }
    m_Valid = 1;
    return true;
}

std::vector<TraceStep> TraceSteps(const TraceBuf& trace, WORD codeBase)
{
    std::vector<TraceStep> steps;
    if (!trace.IsValid() || trace.GetCount() == 0)
        return steps;
    steps.reserve(trace.GetCount());
    // Operand values were decoded relative to the base: the base added back gives the words as sent.
    auto value = [&](const TraceBuf::Entry& e) {
        return static_cast<WORD>(static_cast<WORD>(e.OperandOffset) + codeBase);
    };
    steps.push_back({value(trace[0]), static_cast<WORD>(trace[0].CodeAddress - codeBase), true});
    for (DWORD i = 1; i < trace.GetCount(); ++i) {
        const TraceBuf::Entry& e = trace[i];
        if (e.OperandValid) {
            steps.push_back({value(e), 0, false});
        } else {
            steps.back().CodeAddress = static_cast<WORD>(e.CodeAddress - codeBase);
            steps.back().Taken = true;
        }
    }
    return steps;
}
