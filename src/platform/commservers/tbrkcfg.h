// The debug request record that the environment lays into a controller debug slot: 156 bytes,
// little-endian in memory. The protocol layer sends the same fields big-endian behind the slot byte.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>

struct tbrkcfg {
    static constexpr std::size_t SIZE = 156;
    static constexpr int CONTEXT_MAX = 24;

    // Flags at offset 0.
    static constexpr WORD ENABLED = 0x0001;
    static constexpr WORD STAYS_LAID = 0x0002; // without it the request is one-shot
    static constexpr WORD CONDITION = 0x0010;
    static constexpr WORD USE_CONTEXT = 0x0020;
    static constexpr WORD TRACE_SUBROUTINES = 0x0100;
    static constexpr WORD UNTIL_RETURN = 0x0200;
    static constexpr WORD DETAILED_TRACE = 0x0400;
    static constexpr WORD DATA_RANGES = 0x0800;
    static constexpr WORD SOURCE_LINE = 0x1000;
    static constexpr WORD TRACE_INPUTS = 0x2000;

    struct Range {
        WORD Start = 0;
        WORD Length = 0;
        bool operator==(const Range&) const = default;
    };
    struct Value {
        BYTE Type = 0;
        BYTE Area = 0;
        DWORD Low = 0;
        DWORD High = 0;
        bool operator==(const Value&) const = default;
    };

    WORD Flags = 0;         // 0
    WORD Action = 0;        // 2: 1 trace and run, 2 step, 3 trace and step
    DWORD CodeAddress = 0;  // 4, relative to the code base
    DWORD TraceAddress = 0; // 8, first traced address, relative; 0 when unused
    WORD BufferLength = 0;  // 12
    WORD RecordCount = 0;   // 14
    Range Ranges[3];        // 16, 20, 24
    WORD PassCount = 0;     // 28
    BYTE VarType = 0;       // 30: condition variable type code
    BYTE VarArea = 0;       // 31: condition variable area code
    DWORD VarAddress = 0;   // 32
    Value Values[2];        // 36, 46
    BYTE Operator = 0;      // 56
    BYTE Join = 0;          // 57: bit 7 OR, low bits the second relation
    BYTE ContextDepth = 0;  // 58
    BYTE Reserved = 0;      // 59
    DWORD Context[CONTEXT_MAX] = {}; // 60: return addresses of the call path, relative

    bool operator==(const tbrkcfg&) const = default;

    enum class ByteOrder { Little, Big };

    // Writes the 156 bytes field by field.
    void Store(BYTE* out, ByteOrder order = ByteOrder::Little) const;
    // Reads 156 bytes field by field.
    static tbrkcfg Load(const BYTE* in, ByteOrder order = ByteOrder::Little);
};
