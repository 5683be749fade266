#pragma once

#include "LookupList.h"
#include "SymbolRecords.h"

class KvArchive;

// All symbol records of all scopes. Records never move, so the addresses the table hands out stay
// valid until it is cleared.
class SymbolArray : public LookupList<SymbolName, std::deque<SymbolName>> {
public:
    static constexpr const char* kClassName = "SymbolArray";
    static constexpr const char* kTag = "<SymbolTable0>";

    SymbolArray(int capacity, int growBy) : LookupList<SymbolName, std::deque<SymbolName>>(capacity, growBy) {}

    // Index of a record of this store, or -1.
    int IndexOf(const SymbolName* record) const;

    // Stores the tagged layout; loads it or the older untagged one. Returns 0 or a frame error.
    int Serialize(KvArchive& ar);
};
