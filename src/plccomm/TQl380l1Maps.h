// The controller's records as layer 1 keeps them: the bytes as they came over the wire (big-endian),
// read through accessors that decode the named fields. Nothing is reinterpreted in place, so a field the
// layer does not name stays exactly as received.
#pragma once

#include "platform/win/KvByteOrder.h"
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// An address and a length as the maps carry them: 32-bit address, 16-bit length.
struct TAddrLen {
    std::uint32_t Address = 0;
    std::uint16_t Length = 0;
    friend bool operator==(const TAddrLen&, const TAddrLen&) = default;
};

template <std::size_t N> struct TWireRecord {
    static constexpr std::size_t Size = N;
    std::array<std::uint8_t, N> Bytes{};

    void Clear() { Bytes.fill(0); }
    // Fields outside the record read as 0.
    std::uint16_t U16(std::size_t offset) const { return offset + 2 <= N ? KvLoadBE16(Bytes.data() + offset) : 0; }
    std::uint32_t U32(std::size_t offset) const { return offset + 4 <= N ? KvLoadBE32(Bytes.data() + offset) : 0; }
    TAddrLen Pair(std::size_t offset) const { return {U32(offset), U16(offset + 4)}; }
};

// Memory map (service 0x01).
struct tmmap : TWireRecord<68> {
    std::uint8_t RecordLength() const { return Bytes[0]; }
    std::string SystemName() const;
    TAddrLen ProgramMap() const { return Pair(18); }
    TAddrLen NotepadMap() const { return Pair(24); }
    TAddrLen IoMap() const { return Pair(30); }
    TAddrLen DebugMap() const { return Pair(36); }
    TAddrLen ReadSelection() const { return Pair(42); }
    TAddrLen WriteSelection() const { return Pair(48); }
    TAddrLen StatusBlock() const { return Pair(54); }
    TAddrLen MemoTables() const { return Pair(60); }
};

// Program map, at the program-map address. Word w is the 16-bit value at offset w.
struct tpmap : TWireRecord<42> {
    std::uint16_t Word(std::size_t offset) const { return U16(offset); }
    std::uint16_t HeadOffset() const { return U16(2); }
    std::uint16_t HeadLength() const { return U16(4); }
    std::uint16_t CodeOffset() const { return U16(6); }
    std::uint16_t CodeLength() const { return U16(8); }
    std::uint16_t GValueOffset() const { return U16(10); }
    std::uint16_t TableOffset() const { return U16(26); }
    std::uint16_t TableLength() const { return U16(28); }
};

// Notepad map.
struct tnmap : TWireRecord<58> {
    std::uint32_t NotepadBase() const { return U32(0); }
};

// I/O map: module count, then the descriptors of modules 0 to 15.
struct tiomap : TWireRecord<98> {
    static constexpr int MaxModules = 16;
    std::uint16_t ModuleCount() const { return U16(0); }
    TAddrLen Module(int i) const { return i >= 0 && i < MaxModules ? Pair(2 + 6 * static_cast<std::size_t>(i)) : TAddrLen{}; }
};

// Debug map: relay breakpoint map, debug selection table, break buffer, trace buffer, debug control.
struct tdmap : TWireRecord<30> {
    TAddrLen RelayBreakpointMap() const { return Pair(0); }
    TAddrLen DebugSelection() const { return Pair(6); }
    TAddrLen BreakBuffer() const { return Pair(12); }
    TAddrLen TraceBuffer() const { return Pair(18); }
    TAddrLen DebugControl() const { return Pair(24); }
};

// Relay breakpoint map.
struct trbp : TWireRecord<106> {
    std::uint16_t RelayBreakBufferSize() const { return U16(2); }
    TAddrLen Entry(int i) const { return i >= 0 && i < 16 ? Pair(4 + 6 * static_cast<std::size_t>(i)) : TAddrLen{}; }
};

// Program head: raw bytes of the program image; the compiler's image gives them meaning.
struct thead : TWireRecord<58> {};

// Program information, from the cached program map.
struct tpinfo {
    std::uint16_t CodeLength = 0;
    std::uint16_t Word20 = 0;
    std::uint16_t Word24 = 0;
    std::uint16_t TableEntries = 0;
    std::uint16_t SecondTableEntries = 0;
};

// Device descriptor of a module; read in two messages of 230 and 42 bytes.
struct tdd : TWireRecord<272> {
    static constexpr std::uint16_t NotepadKind = 127;
    std::uint16_t Kind() const { return U16(18); }
    // Kind 127: the two areas at 20 and 24 relative to the notepad base (0 stays 0).
    std::uint32_t NotepadRelative20 = 0;
    std::uint32_t NotepadRelative24 = 0;
    std::uint32_t Array96(int i) const { return i >= 0 && i < 16 ? U32(96 + 4 * static_cast<std::size_t>(i)) : 0; }
    std::uint32_t Array176(int i) const { return i >= 0 && i < 16 ? U32(176 + 4 * static_cast<std::size_t>(i)) : 0; }
};

// Short status: the first 12 bytes of the status block.
struct tsstat : TWireRecord<12> {
    std::uint16_t CommandWord() const { return U16(0); }
    std::uint16_t StateBits() const { return U16(2); }
    // Left in wire order by the layer: the two bytes as a little-endian value.
    std::uint16_t Progress() const { return KvLoadLE16(Bytes.data() + 4); }
};

// Long status: the whole status block.
struct tlstat : TWireRecord<118> {};

// Online-changes map (sub-service 1 of service 0x27).
struct TKvOnLineMap : TWireRecord<22> {
    std::uint16_t Length() const { return U16(0); }
    std::uint32_t CodeAddress() const { return U32(4); }
    std::uint32_t LargestCode() const { return U32(8); }
    std::uint32_t ChangeBufferAddress() const { return U32(12); }
    std::uint32_t ChangeBufferSize() const { return U32(16); }
};

// Online-changes status (sub-service 2 of service 0x27).
struct TKvOnLineStatus : TWireRecord<10> {
    std::uint32_t Value() const { return U32(6); }
};

inline std::string tmmap::SystemName() const
{
    std::string s;
    for (std::size_t i = 1; i < 18 && Bytes[i]; ++i)
        s.push_back(static_cast<char>(Bytes[i]));
    return s;
}
