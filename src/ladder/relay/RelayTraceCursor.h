// The walk of one controller trace over the relay elements: the records of the visible code, the
// current record, a mode (0 walking, 1 a call was made, 2 a return, 3 back in the caller after the
// call) and whether the walk skips to a code address. The first record is the start record: its
// second word is where the trace begins, so a new cursor skips.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <vector>

struct RelayTraceRecord {
    WORD First = 0;  // value after the instruction
    WORD Second = 0; // operand value, or where a taken transfer went on
    bool Taken = false;
    bool operator==(const RelayTraceRecord&) const = default;
};

struct RelayTraceCursor {
    std::vector<RelayTraceRecord> Records;
    std::size_t Index = 0;
    int Mode = 0;
    bool Skipping = true;

    bool AtEnd() const { return Index >= Records.size(); }
    void End() { Index = Records.size(); }
    const RelayTraceRecord& Current() const { return Records[Index]; }
};
