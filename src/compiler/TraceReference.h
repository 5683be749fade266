// A trace reference names an instruction's trace item. While processes are compiled apart it is the
// process number with bit 7 set (bits 24-31) and the item's index in that process's code buffer
// (bits 0-23). Once the linker has merged the processes it names the item of the program's trace
// table instead: the item's index + 1, so that 0 keeps meaning "none" and bit 31 stays clear.
#pragma once

#include <cstdint>

inline int TraceReferenceProcess(std::uint32_t reference) {
    return static_cast<int>((reference >> 24) & 0x7F);
}
inline int TraceReferenceIndex(std::uint32_t reference) {
    return static_cast<int>(reference & 0xFFFFFF);
}
// True for the per-process form (not yet linked).
inline bool IsProcessTraceReference(std::uint32_t reference) {
    return (reference & 0x80000000u) != 0;
}
inline std::uint32_t MakeProcessTraceReference(int process, int index) {
    return (std::uint32_t(process | 0x80) << 24) | (std::uint32_t(index) & 0xFFFFFF);
}
// The linked form of a trace-table index; -1 gives 0 (none).
inline std::uint32_t MakeLinkedTraceReference(int index) {
    return index < 0 ? 0 : std::uint32_t(index) + 1;
}
// The trace-table index of a linked reference, -1 for none or one that was never linked.
inline int LinkedTraceIndex(std::uint32_t reference) {
    return reference == 0 || IsProcessTraceReference(reference) ? -1 : static_cast<int>(reference - 1);
}
