// The program the POU inspector's tests and pictures show: FB1 (instance INST, with a local array w)
// counts n up on every call and calls FB2 four times (INNER, OTHER on one line, THIRD with FOURTH named
// only in a comment on the next); FB2 counts its k. The translator's source "main.st" and the units'
// declarations go with it.
#pragma once

#include "compiler/CompileResults.h"
#include "compiler/KvPouNodeCollection.h"
#include "compiler/TraceClass.h"
#include "compiler/TraceReference.h"
#include "debugger/RlyBreakBuf.h"
#include "support/HexBytes.h"
#include "symbmngr/KvSymbolTables.h"
#include "symbmngr/SymbMngrResults.h"

#include <cstdint>
#include <string>
#include <vector>

// Keeps one small program in three forms that have to agree: instructions for the translator, the
// text of the source file its #srcline numbers point into, and declarations for the symbol
// manager. The fixture compiles the instructions first, then declares the units, then writes the
// text out as main.st. A variable added to a #DEFPOU line needs its match in
// DeclareInspectorUnits, and a changed #srcline needs its match in InspectorSourceText.
// MakeInspectorBreak looks its unit up in the call tree and trace, so it needs a finished compile
// before it.
inline const char* const kInspectorSource = "#PROGRAM T\n"
                                            "#srcfile 'main.st'\n"
                                            "#DEFPOU FB1 BYTE step, BYTE n, BYTE[3] w, BYTE out\n"
                                            "#DEFPOU FB2 BYTE k\n"
                                            "#REG FB1 INST\n"
                                            "#REG FB2 INNER\n"
                                            "#REG FB2 OTHER\n"
                                            "#REG FB2 THIRD\n"
                                            "#REG FB2 FOURTH\n"
                                            "P 0\n"
                                            "  LEA INST\n"
                                            "  CAL FB1_L0\n"
                                            "  JMP SKIP\n"
                                            "#POU FB1\n"
                                            "#srcline 20\n"
                                            "FB1_L0:\n"
                                            "#srcline 21\n"
                                            "  LD n\n"
                                            "  ADD 1\n"
                                            "  WR n\n"
                                            "#DEBUG BYTE n\n"
                                            "#srcline 22\n"
                                            "  LEA INNER\n"
                                            "  CAL FB2_L0\n"
                                            "  LEA OTHER\n"
                                            "  CAL FB2_L0\n"
                                            "#srcline 23\n"
                                            "  LEA THIRD\n"
                                            "  CAL FB2_L0\n"
                                            "  LEA FOURTH\n"
                                            "  CAL FB2_L0\n"
                                            "#srcline 24\n"
                                            "  LD n\n"
                                            "  WR out\n"
                                            "#DEBUG BYTE out\n"
                                            "  RET\n"
                                            "#ENDPOU\n"
                                            "#POU FB2\n"
                                            "#srcline 40\n"
                                            "FB2_L0:\n"
                                            "#srcline 41\n"
                                            "  LD k\n"
                                            "  ADD 1\n"
                                            "  WR k\n"
                                            "#DEBUG BYTE k\n"
                                            "  RET\n"
                                            "#ENDPOU\n"
                                            "SKIP:\n"
                                            "E\n";

// The source lines the translator numbered.
inline std::string InspectorSourceText() {
    std::string text;
    for (int line = 1; line <= 45; ++line) {
        switch (line) {
        case 20: text += "FUNCTION_BLOCK FB1"; break;
        case 21: text += "  n := n + 1;"; break;
        case 22: text += "  INNER(); OTHER();"; break;
        // The instructions under "#srcline 23" call both THIRD and FOURTH, while this text calls
        // only THIRD, so the two calls share a line on which one instance has no statement.
        case 23: text += "  THIRD(); (* FOURTH *)"; break;
        case 24: text += "  out := n;"; break;
        case 40: text += "FUNCTION_BLOCK FB2"; break;
        case 41: text += "  k := k + 1;"; break;
        default: text += "(* " + std::to_string(line) + " *)"; break;
        }
        text += "\n";
    }
    return text;
}

// FB1, FB2 and the instances in the symbol manager; false when one is refused.
inline bool DeclareInspectorUnits(KvSymbolTables& sm) {
    struct Member {
        const char* name;
        int flags;
        int elements = 0; // an array of that many bytes
    };
    // Members are added between DeclareFunctionBlock and EndOrgUnit, which gets the number the
    // first one returned. A number of zero or less ends the unit before any member is added.
    auto unit = [&sm](const char* name, const std::vector<Member>& members) {
        const int fb = sm.DeclareFunctionBlock(name, nullptr, "main.st", 1);
        if (fb <= 0)
            return false;
        for (const Member& m : members) {
            // Bounds are inclusive: the three elements of w give 0 to 2, which the grids show as
            // "w [0..2]". With elements left at 0 the range is not used and the member becomes a
            // plain BYTE.
            const std::int32_t range[2] = {0, m.elements - 1};
            if (m.elements > 0)
                sm.AddArray(false, skInstance, 1, "main.st", nullptr, nullptr, range, 1, nullptr, "BYTE", m.name, 0,
                            m.flags);
            else
                sm.AddSimpleType(false, skInstance, 1, "main.st", nullptr, nullptr, nullptr, "BYTE", m.name, 0, m.flags);
        }
        sm.EndOrgUnit(fb);
        return true;
    };
    // The blocks come before the instances, which name FB1 and FB2 as their types. If FB1 is
    // refused, FB2 is not tried and no instance is added.
    if (!unit("FB1", {{"step", 0x4}, {"n", 0}, {"w", 0, 3}, {"out", 0x8}}) || !unit("FB2", {{"k", 0}}))
        return false;
    sm.AddSimpleType(true, skInstance, 1, "main.st", nullptr, nullptr, nullptr, "FB1", "INST", 0, 0);
    for (const char* name : {"INNER", "OTHER", "THIRD", "FOURTH"})
        sm.AddSimpleType(true, skInstance, 1, "main.st", nullptr, nullptr, nullptr, "FB2", name, 0, 0);
    return true;
}

// A break buffer (slot 1) stopped at a unit's first body instruction under the call stack (return
// addresses from the code start), with one-byte value records; code at 0x1000.
inline bool MakeInspectorBreak(RlyBreakBuf& buffer, Bytes& bytes, const std::vector<std::uint32_t>& stack, int unit,
                               const std::vector<std::uint32_t>& values) {
    // Added to the return addresses and to the unit's start alike, so a stack entry of 0x20 is
    // recorded as 0x1020.
    constexpr std::uint32_t kBase = 0x1000;
    Bytes records;
    for (std::uint32_t address : stack)
        records = Concat({records, Le32(kBase + address)});
    // The length is taken while records holds only the return addresses: two of four bytes each
    // give 8. An empty stack still gets this header, with length 0. The value records follow it
    // and are not counted.
    records = Concat({{0x48}, Le16(static_cast<std::uint16_t>(records.size())), records});
    // Only the low byte of a value is kept, so 300 is recorded as 44.
    for (std::uint32_t v : values)
        records = Concat({records, Bytes{0x50, 0, static_cast<std::uint8_t>(v)}});
    // Built in the caller's storage rather than a local, so the pointer handed to the buffer below
    // does not dangle on return. It is overwritten even when the result is false.
    bytes = BreakBuffer(0x09, records);
    const KvPouNodeObject* node = GetThePouCallTree() ? GetThePouCallTree()->At(unit) : nullptr;
    // The node's code start is turned into a trace index first, and the entry found there supplies
    // the stop address. Without a call tree or a node, start stays null and the buffer is never
    // attached.
    const TraceInfo* start = node ? GetTheTraceClass()->At(LinkedTraceIndex(node->m_ptiCodeStart)) : nullptr;
    return start && buffer.AttachRelayBuffer(bytes.data(), bytes.size(), kBase + start->address, kBase);
}
