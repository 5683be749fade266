#pragma once

#include "LookupList.h"
#include "SymbolRecords.h"

class KvArchive;

// All cross-reference items. A chain starts with its first item and is linked by "next"; exactly one
// item of a chain is marked.
class XrefArray : public LookupList<XrefItem> {
public:
    static constexpr const char* kClassName = "XrefArray";

    XrefArray(int capacity, int growBy) : LookupList<XrefItem>(capacity, growBy) {}

    // Adds (fileNumber, line) to the chain starting at chainStart, or starts a new chain when
    // chainStart is -1. Returns the item of that position, or -1.
    int AddXref(int chainStart, int fileNumber, int line, bool mark);
    int StartChain(int fileNumber, int line) { return AddXref(-1, fileNumber, line, true); }
    // The marked item of the chain, or -1.
    int FindMarked(int chainStart) const;

    int Serialize(KvArchive& ar);
    // After loading: every link stays inside the store.
    bool IsConsistent() const;
};
