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
    // AddXref(chainStart, fileNumber, line, false); the usual use answered here.
    int AddUse(int chainStart, int fileNumber, int line)
    {
        const int added = AppendAscending(chainStart, fileNumber, line);
        return added >= 0 ? added : AddToChain(chainStart, fileNumber, line, false);
    }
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
    // AddXref past the ascending case: the chain's index, or its walk.
    int AddToChain(int chainStart, int fileNumber, int line, bool mark);
    int AddXrefWalking(int chainStart, int fileNumber, int line, bool mark);
    void RebuildIndex();
    bool IndexUsable(int chainStart);
    int FindInIndex(int head, int fileNumber, int line);
    void PutInIndex(int item);
    void HashChain(int head);
    // A position past the last of an ascending chain the index knows, linked on at the chain's end
    // (the unmarked use of most lines): the new item, or -1 when the chain or position is not such.
    int AppendAscending(int chainStart, int fileNumber, int line)
    {
        if (chainStart < 0 || chainStart >= GetCount() || m_indexedCount != GetCount() || m_damaged)
            return -1;
        const Chain& chain = m_chains[size_t(chainStart)];
        if (chain.head != chainStart || m_hashed[size_t(chainStart)])
            return -1;
        const int tail = chain.tail;
        const XrefItem& last = (*this)[tail];
        if (fileNumber < last.fileNumber || (fileNumber == last.fileNumber && line <= last.line))
            return -1;
        XrefItem item;
        item.fileNumber = fileNumber;
        item.line = line;
        const int added = Add(item);
        (*this)[tail].next = added;
        Append(chainStart, added);
        return added;
    }
    // The index's entries of a new item of the chain.
    void Append(int head, int item)
    {
        m_chains.push_back({head, -1, -1});
        m_hashed.push_back(1);
        m_chains[size_t(head)].tail = item;
        if (head != item && m_hashed[size_t(head)])
            PutInIndex(item); // a chain's first item is looked at directly; an ascending chain by its last
        m_indexedCount = GetCount();
    }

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
