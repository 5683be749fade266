#pragma once

#include "LookupList.h"
#include "SymbolRecords.h"

#include <cstdint>
#include <vector>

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

private:
    // An index over the chains so a use does not walk its whole chain: each item's chain head, each
    // head's last and marked item, and a hash of (head, file, line) to the first such item after the
    // head (the head itself is compared directly, so a chain of one item costs no hash entry). It is
    // rebuilt from the items whenever the count changed behind its back (a load, a clear).
    // A chain made here whose positions came in ascending order (file, then line: the usual case) is
    // answered from its last item and put in the hash only when a position comes out of order.
    static constexpr int kUnknownMark = -2; // a chain whose marks are not exactly known: walk it
    int AddXrefWalking(int chainStart, int fileNumber, int line, bool mark);
    void RebuildIndex();
    bool IndexUsable(int chainStart);
    int FindInIndex(int head, int fileNumber, int line);
    void PutInIndex(int item);
    void HashChain(int head);
    inline void Append(int head, int item);

    int m_indexedCount = -1; // the count the index describes; -1: none
    bool m_damaged = false;  // chains merge or loop: every use walks
    struct Chain {
        std::int32_t head = -1;
        std::int32_t tail = -1;   // of a head: its last item
        std::int32_t marked = -1; // of a head: its marked item, -1 or kUnknownMark
    };
    KvBlockVector<Chain> m_chains;       // by item
    KvBlockVector<std::uint8_t> m_hashed; // by item, of a head: its items are in the hash, else ascending
    KvBlockVector<std::int32_t> m_slots; // item + 1, 0 free
    int m_used = 0;
};
