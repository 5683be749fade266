/*
 * Finds or adds a source position in a linked chain of items, using an index so that a lookup
 * rarely has to follow the links. AddToChain first asks IndexUsable, which rebuilds the index when
 * the item count no longer matches it. FindInIndex then searches, and a position it misses is
 * stored by Add and entered by Append. Chains the index cannot describe go through AddXrefWalking,
 * which changes items without updating the index. m_chains and m_hashed run parallel to the items,
 * so each stored item needs its entry in both before the index counts as current.
 */
#include "XrefArray.h"

#include <algorithm>
#include <vector>

namespace {
std::uint64_t HashOf(int head, int fileNumber, int line)
{
    // The casts through uint32 keep a negative number from spreading its sign over the upper half.
    // The file number sits in the upper 32 bits, and multiplication carries nothing downwards, so
    // the final shift is what brings it into the low bits that select a slot.
    std::uint64_t h = std::uint64_t(std::uint32_t(head)) * 0x9E3779B97F4A7C15ull;
    h ^= (std::uint64_t(std::uint32_t(fileNumber)) << 32 | std::uint32_t(line)) * 0xC2B2AE3D27D4EB4Full;
    return h ^ (h >> 29);
}
} // namespace

// The plain walk: the reference behaviour, kept for chains the index cannot describe.
int XrefArray::AddXrefWalking(int chainStart, int fileNumber, int line, bool mark)
{
    XrefItem item;
    item.fileNumber = fileNumber;
    item.line = line;
    item.mark = mark ? 1 : 0;
    item.next = 0;
    if (chainStart == -1)
        return Add(item);
    int found = -1;
    int last = chainStart;
    // A chain never holds more items than the store; the bound keeps a damaged chain finite.
    for (int i = chainStart, steps = 0; steps < GetCount(); ++steps) {
        XrefItem& x = (*this)[i];
        // Cleared before the comparison below, so a match gets its mark back. A marking call goes
        // on to the chain's end even after a match, because a later item may hold the old mark.
        if (mark)
            x.mark = 0;
        if (found < 0 && x.fileNumber == fileNumber && x.line == line) {
            found = i;
            if (!mark)
                return found;
            x.mark = 1;
        }
        last = i;
        // Link 0 ends a chain, so item 0 can start a chain but never follow another item.
        if (x.next <= 0 || x.next >= GetCount())
            break;
        i = x.next;
    }
    if (found >= 0)
        return found;
    int added = Add(item);
    (*this)[last].next = added;
    return added;
}

int XrefArray::AddXref(int chainStart, int fileNumber, int line, bool mark)
{
    return mark ? AddToChain(chainStart, fileNumber, line, true) : AddUse(chainStart, fileNumber, line);
}

int XrefArray::AddToChain(int chainStart, int fileNumber, int line, bool mark)
{
    if (chainStart != -1 && (chainStart < 0 || chainStart >= GetCount()))
        return -1;
    if (!IndexUsable(chainStart)) {
        const int result = AddXrefWalking(chainStart, fileNumber, line, mark);
        // The walk may have changed marks and links, so -1 forces a rebuild on the next call. For
        // a damaged store the current count is recorded instead, which saves a rebuild per call
        // that would find the same damage.
        m_indexedCount = m_damaged ? GetCount() : -1; // a damaged store stays on the walk
        return result;
    }
    XrefItem item;
    item.fileNumber = fileNumber;
    item.line = line;
    item.mark = mark ? 1 : 0;
    item.next = 0;
    if (chainStart == -1) {
        const int added = Add(item);
        // Append enters the chain as hashed. A single item is trivially ascending, so the flag is
        // reset afterwards and later uses can be answered from the tail.
        Append(added, added);
        m_chains[size_t(added)].marked = mark ? added : -1;
        m_hashed[size_t(added)] = 0;
        return added;
    }
    const int head = chainStart;
    std::int32_t& marked = m_chains[size_t(head)].marked;
    // More than one item was marked when the index was built. One pass clears them all, and from
    // then on a single remembered item is enough.
    if (mark && marked == kUnknownMark) {
        for (int i = head, steps = 0; steps < GetCount(); ++steps) {
            (*this)[i].mark = 0;
            if ((*this)[i].next <= 0 || (*this)[i].next >= GetCount())
                break;
            i = (*this)[i].next;
        }
        marked = -1;
    }
    const int found = FindInIndex(head, fileNumber, line);
    // The old mark goes before the new one is set, so marking the already marked item again leaves
    // it marked.
    if (mark && marked >= 0)
        (*this)[marked].mark = 0;
    if (found >= 0) {
        if (mark) {
            (*this)[found].mark = 1;
            marked = found;
        }
        return found;
    }
    const int added = Add(item);
    (*this)[m_chains[size_t(head)].tail].next = added;
    Append(head, added);
    // Looked up again rather than through the reference above, since Append has pushed onto
    // m_chains and may have moved its entries.
    if (mark)
        m_chains[size_t(head)].marked = added;
    return added;
}

bool XrefArray::IndexUsable(int chainStart)
{
    if (m_indexedCount != GetCount())
        RebuildIndex();
    if (m_damaged)
        return false;
    // A start in the middle of a chain has a different head. It is walked from there, because the
    // index would also answer with items before it.
    return chainStart == -1 || m_chains[size_t(chainStart)].head == chainStart;
}

int XrefArray::FindInIndex(int head, int fileNumber, int line)
{
    const XrefItem& first = (*this)[head];
    if (first.fileNumber == fileNumber && first.line == line)
        return head;
    // With a chain (1,5), (1,9), position (1,12) is new and (1,9) is the tail, but (1,7) may or
    // may not exist, so the whole chain is hashed and stays hashed.
    if (!m_hashed[size_t(head)]) {
        // Ascending positions: one past the last is new, the last is itself, an earlier one is looked up.
        const int tail = m_chains[size_t(head)].tail;
        const XrefItem& last = (*this)[tail];
        if (fileNumber > last.fileNumber || (fileNumber == last.fileNumber && line > last.line))
            return -1;
        if (fileNumber == last.fileNumber && line == last.line)
            return tail;
        HashChain(head);
    }
    if (m_slots.empty())
        return -1;
    const size_t mask = m_slots.size() - 1;
    // Linear probing ends because PutInIndex keeps at least half the slots free. The mask works
    // because the table starts at 1024 and doubles.
    for (size_t s = HashOf(head, fileNumber, line) & mask;; s = (s + 1) & mask) {
        const int item = m_slots[s] - 1;
        if (item < 0)
            return -1;
        const XrefItem& x = (*this)[item];
        if (m_chains[size_t(item)].head == head && x.fileNumber == fileNumber && x.line == line)
            return item;
    }
}

void XrefArray::HashChain(int head)
{
    // Set first, as PutInIndex ignores items whose head is not flagged.
    m_hashed[size_t(head)] = 1;
    const int tail = m_chains[size_t(head)].tail;
    for (int i = head; i != tail;) {
        i = (*this)[i].next;
        PutInIndex(i);
    }
}

void XrefArray::PutInIndex(int item)
{
    const int head = m_chains[size_t(item)].head;
    if (head == item || !m_hashed[size_t(head)])
        return; // a chain's first item is looked at directly; an ascending chain by its last
    // At 1024 slots the 513th entry gives 1026 and doubles the table. Entries are inserted anew
    // because the mask changes; the nested calls cannot grow it again.
    if (size_t(m_used + 1) * 2 > m_slots.size()) {
        KvBlockVector<std::int32_t> old;
        old.swap(m_slots);
        m_slots.assign(old.empty() ? 1024 : old.size() * 2, 0);
        m_used = 0;
        for (std::int32_t s : old)
            if (s)
                PutInIndex(s - 1);
    }
    const XrefItem& x = (*this)[item];
    const size_t mask = m_slots.size() - 1;
    for (size_t s = HashOf(head, x.fileNumber, x.line) & mask;; s = (s + 1) & mask) {
        const int other = m_slots[s] - 1;
        if (other < 0) {
            m_slots[s] = item + 1;
            ++m_used;
            return;
        }
        const XrefItem& o = (*this)[other];
        if (m_chains[size_t(other)].head == head && o.fileNumber == x.fileNumber && o.line == x.line)
            return; // the first of a chain's equal positions answers
    }
}

void XrefArray::RebuildIndex()
{
    const int count = GetCount();
    m_chains.assign(size_t(count), Chain{});
    // Rebuilt chains count as hashed, since their order is not examined here.
    m_hashed.assign(size_t(count), 1);
    // The table keeps its size from one compile to the next: growing it again would fill new pages.
    std::fill(m_slots.begin(), m_slots.end(), 0);
    m_used = 0;
    m_damaged = false;
    std::vector<char> linked(size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        const int next = (*this)[i].next;
        if (next > 0 && next < count) {
            if (linked[size_t(next)] || next == i)
                m_damaged = true; // two items lead to one, or an item to itself
            linked[size_t(next)] = 1;
        }
    }
    for (int h = 0; h < count && !m_damaged; ++h) {
        // Something links to this item, so it is no head and is reached through its chain.
        if (linked[size_t(h)])
            continue;
        int marks = 0, i = h;
        for (;;) {
            if (m_chains[size_t(i)].head >= 0) {
                m_damaged = true;
                break;
            }
            m_chains[size_t(i)].head = h;
            PutInIndex(i);
            if ((*this)[i].mark) {
                ++marks;
                m_chains[size_t(h)].marked = i;
            }
            const int next = (*this)[i].next;
            if (next <= 0 || next >= count)
                break;
            i = next;
        }
        m_chains[size_t(h)].tail = i;
        if (marks > 1)
            m_chains[size_t(h)].marked = kUnknownMark;
    }
    m_indexedCount = count; // items on a loop without a head keep head -1 and are walked
}

int XrefArray::FindMarked(int chainStart) const
{
    if (chainStart < 0 || chainStart >= GetCount())
        return -1;
    // Being const, this cannot rebuild, so it trusts the index only while the counts agree and
    // walks otherwise.
    if (m_indexedCount == GetCount() && !m_damaged && m_chains[size_t(chainStart)].head == chainStart &&
        m_chains[size_t(chainStart)].marked != kUnknownMark)
        return m_chains[size_t(chainStart)].marked;
    for (int i = chainStart, steps = 0; steps < GetCount(); ++steps) {
        const XrefItem& x = (*this)[i];
        if (x.mark)
            return i;
        if (x.next <= 0 || x.next >= GetCount())
            break;
        i = x.next;
    }
    return -1;
}

bool XrefArray::IsConsistent() const
{
    for (int i = 0; i < GetCount(); ++i) {
        int next = (*this)[i].next;
        // Item 0 with link 0 is a valid end, not a self-link, hence the extra test. Longer loops
        // are not looked for; the step bounds of the walks limit those.
        if (next < 0 || next >= GetCount() || (next != 0 && next == i))
            return false;
    }
    return true;
}
