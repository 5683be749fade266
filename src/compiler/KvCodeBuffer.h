// The growable code buffer of one process, with its trace table.
#pragma once

#include <cstdint>

class TraceClass;
struct TraceInfo;

class KvCodeBuffer {
public:
    // Owned bytes, zeroed, and an own trace table sized for the shortest instruction of the
    // compiled type (3 bytes on types 6 and 7, else 2).
    KvCodeBuffer(std::uint32_t size, std::uint32_t growStep);
    // Bytes and a trace table owned elsewhere; fixed size.
    KvCodeBuffer(std::uint8_t* bytes, std::uint32_t size, TraceClass* trace);
    ~KvCodeBuffer();

    KvCodeBuffer(const KvCodeBuffer&) = delete;
    KvCodeBuffer& operator=(const KvCodeBuffer&) = delete;

    // Every instruction appends a few bytes: those that fit are copied here, the rest grow the buffer.
    bool Append(const void* bytes, std::uint32_t length)
    {
        if (std::uint64_t(m_nCount) + length > m_nSize)
            return AppendGrowing(bytes, length);
        const auto* from = static_cast<const std::uint8_t*>(bytes);
        std::uint8_t* to = m_pData + m_nCount; // locals: a byte store may alias the members
        for (std::uint32_t i = 0; i < length; ++i)
            to[i] = from[i];
        m_nLastLength = length;
        m_nCount += length;
        return true;
    }
    // Index of the new item, or -2040 when a shared table is full.
    int AddTrace(const TraceInfo& item);
    // Takes back the last appended piece.
    void RemoveLastPiece();

    bool IsOwned() const { return m_nInitialSize != 0; }

    std::uint8_t* m_pData = nullptr;
    std::uint32_t m_nCount = 0;
    std::uint32_t m_nSize = 0;
    std::uint32_t m_nInitialSize = 0;
    std::uint32_t m_nGrowBy = 0;
    std::uint32_t m_nLastLength = 0;
    TraceClass* m_pTrace = nullptr;

private:
    bool AppendGrowing(const void* bytes, std::uint32_t length);
};
