// The steps of one trace read from the controller, decoded from the trace record: a 16-byte header
// (flags, length, a 112-bit kind mask) followed by code-address and operand words.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TraceBuf {
public:
    static constexpr std::size_t HEADER = 16;
    static constexpr std::size_t MAX_WORDS = 112; // bits of the kind mask
    static constexpr DWORD DEFAULT_CAPACITY = 113;
    static constexpr BYTE TRACE_PRESENT = 0x08;

    struct Entry {
        WORD CodeAddress = 0;
        std::int16_t OperandOffset = 0; // relative to the register base the caller gave
        BYTE OperandValid = 0;
    };

    explicit TraceBuf(DWORD capacity = 0);
    // record holds size bytes as the controller object hands it over, words little-endian.
    TraceBuf(const BYTE* record, std::size_t size, WORD firstOperand, WORD base);
    ~TraceBuf();
    TraceBuf(const TraceBuf&) = delete;
    TraceBuf& operator=(const TraceBuf&) = delete;

    bool EnsureCapacity(DWORD n);
    bool Load(const BYTE* record, std::size_t size, WORD firstOperand, WORD base);

    bool IsValid() const { return m_Valid != 0; }
    WORD GetHeader() const { return m_Header; }
    // The base the entries were decoded against: the program's code base where the controller object
    // decoded them.
    WORD GetBase() const { return m_Base; }
    BYTE GetAccuBank() const { return m_Header & 0x07; }
    DWORD GetCapacity() const { return m_Capacity; }
    DWORD GetCount() const { return m_Count; }
    const Entry& operator[](DWORD i) const { return m_Entries[i]; }

private:
    DWORD m_Reserved1 = 0;
    BYTE m_Valid = 0;
    DWORD m_Reserved2 = 0;
    WORD m_Header = 0;
    WORD m_Base = 0;
    std::unique_ptr<Entry[]> m_Entries;
    DWORD m_Capacity = 0;
    DWORD m_Count = 0;
};

// One step of a decoded trace, code addresses relative to the code base. The start step holds the
// first value and where the trace begins (taken); each further step is one instruction: the value after
// it and, when execution went on elsewhere, where (taken). The decoder's code-address entries are not
// steps of their own: each tells where the instruction before it went on.
struct TraceStep {
    WORD Value = 0;
    WORD CodeAddress = 0;
    bool Taken = false;
    bool operator==(const TraceStep&) const = default;
};

// The steps of a trace decoded against codeBase; none when it holds no entry.
std::vector<TraceStep> TraceSteps(const TraceBuf& trace, WORD codeBase);
