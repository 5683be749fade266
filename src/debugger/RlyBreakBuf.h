// Reader of one break buffer of the controller: a small iterator over a buffer that someone else owns.
// Every read is bounded by the bytes the owner says it holds, so a damaged buffer ends the walk.
#pragma once

#include "platform/win/WinTypes.h"

#include <atomic>
#include <cstddef>

class RlyBreakBuf {
public:
    static constexpr BYTE rbbitEmpty = 255;    // end marker, no record
    static constexpr BYTE rbbitFmask = 0x08;   // header record
    static constexpr BYTE rbbitFOFAmask = 0xF0; // kind of a header record
    static constexpr BYTE rbbitFOFAstack = 0x40; // call-stack block
    static constexpr BYTE KIND_CODE_POSITION = 0x00;
    static constexpr BYTE KIND_CODE_ADDRESS = 0x60;

    static constexpr std::size_t RELAY_HEADER = 4; // slot byte, flag byte, u16 length
    static constexpr std::size_t TRACE_HEADER = 6; // u16 word, u32 value

    RlyBreakBuf() = default;

    // buffer points at the slot byte; size is how many bytes the owner holds from there.
    RlyBreakBuf* AttachRelayBuffer(const BYTE* buffer, std::size_t size, DWORD traceStart, DWORD codeBase);
    // buffer points at the 6-byte trace header that precedes the break buffer.
    RlyBreakBuf* AttachTraceBuffer(const BYTE* buffer, std::size_t size, DWORD traceStart, DWORD codeBase);
    // Copies the source's break buffer into block and takes over its state. None (and this untouched)
    // when no block is given, the source holds no valid break or the block is too small.
    RlyBreakBuf* CopyFrom(BYTE* block, std::size_t blockSize, const RlyBreakBuf* source);

    // length + 5, or length + 11 with a trace header; never more than the bytes the owner holds.
    std::size_t GetBufferSize() const;
    // Bytes of the break buffer proper that CopyFrom copies.
    std::size_t GetCopySize() const;

    void SetStartOffset(DWORD offset);
    void Rewind();
    BYTE getCurRecordType() const { return m_CurType; }
    BYTE Next(bool strict);

    ULONGLONG GetCurFirstValue() const;
    ULONGLONG GetCurSecondValue() const;
    BYTE GetCurValues(ULONGLONG& first, ULONGLONG& second) const;
    std::size_t GetCurFirstValueSize() const;
    std::size_t GetCurSecondValueSize() const;
    const BYTE* GetCurBlockData() const;

    void ArmMarker(DWORD value);
    bool PassMarker(DWORD value);

    const BYTE* GetBuffer() const { return m_Buffer; }
    bool HasValidBreak() const { return m_Buffer && (m_Buffer[0] & rbbitFmask); }
    BYTE GetSlotByte() const { return m_Buffer ? m_Buffer[0] : 0; }
    WORD GetLength() const { return m_Length; } // the length field as the buffer gives it
    DWORD GetTraceStart() const { return m_TraceStart; }
    DWORD GetCodeBase() const { return m_CodeBase; }
    DWORD GetStartOffset() const { return m_StartOffset; }
    DWORD GetCurOffset() const { return m_Cur; } // of the current record, from the first record
    bool IsTrace() const { return m_Trace; }
    WORD GetTraceHeaderWord() const { return m_HeaderWord; }
    DWORD GetTraceHeaderValue() const { return m_HeaderValue; }
    bool IsMarkerArmed() const { return m_MarkerArmed; }

    // Strict walks that ran into a damaged buffer, for the debugger's diagnostics.
    static unsigned GetStrictOverrunCount() { return s_StrictOverruns.load(); }

private:
    struct Widths {
        std::size_t First = 0;
        std::size_t Second = 0;
    };

    void Detach();
    bool AttachBreak(const BYTE* buffer, std::size_t size, DWORD traceStart, DWORD codeBase);
    BYTE ByteAt(std::size_t offset) const; // from the first record; 255 outside the held bytes
    bool InRecords(std::size_t offset, std::size_t n) const { return offset + n <= m_Limit; }
    ULONGLONG ReadLE(std::size_t offset, std::size_t n) const;
    Widths ValueWidths(BYTE type) const;
    std::size_t RecordSize(BYTE type, std::size_t offset, bool& ok) const;
    BYTE Overrun(bool strict);

    DWORD m_TraceStart = 0;
    DWORD m_CodeBase = 0;
    const BYTE* m_Buffer = nullptr; // the slot byte
    std::size_t m_Held = 0;         // bytes held from the slot byte
    WORD m_Length = 0;              // records length as the buffer says
    std::size_t m_Limit = 0;        // records length limited to the bytes held
    DWORD m_Cur = 0;                // current record, offset from the first
    BYTE m_CurType = rbbitEmpty;
    bool m_MarkerArmed = false;
    DWORD m_MarkerValue = 0;
    DWORD m_StartOffset = 0;
    bool m_Trace = false;
    WORD m_HeaderWord = 0;
    DWORD m_HeaderValue = 0;

    static std::atomic<unsigned> s_StrictOverruns;
};
