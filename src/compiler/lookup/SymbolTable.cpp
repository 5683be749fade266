/*
 * Adds and finds the symbols and absolute operands of one scope, whose lists hold indexes into
 * stores passed in by reference. An addition writes the record to its store, appends its position
 * to the scope's lists, and offers it to a hash table. Lookups by name or operand go through the
 * hash tables; the sorted indexes are put in order only when read in order or before a rebuild. A
 * hashed count that differs from its list's count makes the next such lookup or addition rebuild
 * that table first.
 */
#include "SymbolTable.h"

#include "AbsOpArray.h"
#include "AbsoluteOperand.h"
#include "SymbolArray.h"
#include "SymbolBuffer.h"
#include "XrefArray.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {
// Stored name against (name, len), unsigned bytes.
int CompareName(const char* stored, const char* name, size_t len)
{
    // A shorter stored text ends the walk at its zero byte, so nothing past it is read. This needs
    // a name with no zero byte among its len bytes.
    const unsigned char* a = reinterpret_cast<const unsigned char*>(stored);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(name);
    for (size_t i = 0; i < len; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1; // a[i] == 0 sorts first too
    }
    // Stored "ABC" against "AB" with len 2 matches twice, then finds 'C' and gives 1: a prefix is
    // no match.
    return a[len] ? 1 : 0;
}


// An operand's key: every field the operand index tells operands apart by, so equal keys are equal
// operands.
std::uint32_t OperandKey(const AbsOpItem& o)
{
    // Code 0x12, bit 255 and address 0x0080 give 0x0080FF12. The xref and scope stay out, so uses
    // from different places meet in one key.
    return o.code | std::uint32_t(o.bit) << 8 | std::uint32_t(o.address) << 16;
}

// Where a slot's search starts: a name's slot holds its hash, an operand's its key, mixed here.
size_t NameStart(std::uint32_t hash) { return hash; }
// Operands that differ only in address share the low 16 bits of their keys; unmixed, they would
// all start at the same slot in a table of up to 65536 slots.
size_t OperandStart(std::uint32_t key) { return static_cast<std::uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32); }

// Room for `count` entries in an open-addressed table kept at most seven eighths full (its slots
// hold the hashes, so a longer probe costs little against the memory a large table saves).
template <typename Slot, typename Start>
void MakeRoom(KvBlockVector<Slot>& slots, int count, Start start)
{
    // The count includes the entry about to be put. Eight slots take six entries; the seventh (56
    // < 56 fails) doubles them to 16. A free slot therefore remains, which is what ends every
    // probe.
    if (size_t(count) * 8 < slots.size() * 7)
        return;
    // Small to start: every macro call opens a scope that holds a few names.
    const size_t size = slots.empty() ? 8 : slots.size() * 2;
    KvBlockVector<Slot> grown;
    grown.resize(size);
    for (const Slot& s : slots) {
        if (!s.entry)
            continue;
        // The mask works because sizes are powers of two, 8 and its doublings. Entries here
        // already differ from each other, so they move by their stored hash without a comparison.
        size_t i = start(s.hash) & (size - 1);
        while (grown[i].entry)
            i = (i + 1) & (size - 1);
        grown[i] = s;
    }
    slots.swap(grown);
}

// Puts the position in unless an equal entry is there: the first of equal keys stays the one found.
template <typename Slot, typename Start, typename Equal>
void PutEntry(KvBlockVector<Slot>& slots, int count, const Slot& entry, Start start, Equal equal)
{
    // Room comes first, since growing changes the size the mask is taken from.
    MakeRoom(slots, count, start);
    const size_t mask = slots.size() - 1;
    for (size_t i = start(entry.hash) & mask;; i = (i + 1) & mask) {
        Slot& slot = slots[i];
        if (!slot.entry) {
            slot = entry;
            return;
        }
        // The hash is compared before the costlier equality test; entry - 1 turns the slot's value
        // back into a position.
        if (slot.hash == entry.hash && equal(slot.entry - 1))
            return;
    }
}

// A hash made again from a sorted list: put(position) for each entry in the list's order, the count
// of entries looked at kept in `hashed` as it goes.
template <typename Put>
void Rebuild(const LookupList<int>& index, int& hashed, Put put)
{
    // The counter is the table's own member, which put reads to size the slots, so it has to
    // advance with each entry. Entries that put skips are counted too, or the count would never
    // reach the list's and every lookup would rebuild.
    hashed = 0;
    for (int i = 0; i < index.GetCount(); ++i) {
        put(index[i]);
        ++hashed;
    }
}
} // namespace

// Compares addresses, not contents: a copy of a record gives -1.
int SymbolArray::IndexOf(const SymbolName* record) const
{
    for (int i = 0; i < GetCount(); ++i) {
        if (&(*this)[i] == record)
            return i;
    }
    return -1;
}

// Only references are kept, so the four stores must outlive the table.
SymbolTable::SymbolTable(SymbolArray& symbols, SymbolBuffer& texts, XrefArray& xrefs, AbsOpArray& absOps)
    : m_symbols(symbols), m_xrefs(xrefs), m_texts(texts), m_absOps(absOps)
{
}

SymbolTable::SymbolTable(SymbolArray& symbols, SymbolBuffer& texts, XrefArray& xrefs, AbsOpArray& absOps,
                         bool presizeSmall)
    : SymbolTable(symbols, texts, xrefs, absOps)
{
    int n = presizeSmall ? 512 : 0x4000;
    m_definitionOrder.SetSize(n, n);
    m_nameIndex.SetSize(n, n);
    m_operandList.SetSize(n, n);
    m_operandIndex.SetSize(n, n);
}

// The position is checked here, but not the store index found there; IsConsistent covers that for
// loaded lists.
SymbolName* SymbolTable::GetSymbolAt(int position) const
{
    if (position < 0 || position >= m_definitionOrder.GetCount())
        return nullptr;
    return const_cast<SymbolName*>(&m_symbols[m_definitionOrder[position]]);
}

AbsOpItem* SymbolTable::GetOperandAt(int position) const
{
    if (position < 0 || position >= m_operandList.GetCount())
        return nullptr;
    return const_cast<AbsOpItem*>(&m_absOps[m_operandList[position]]);
}

// Goes through two lists: the sorted index gives a position in order of first use, and that gives
// the store index. Sorting must come before the read, as new entries wait unsorted at the end.
AbsOpItem* SymbolTable::GetSortedOperandAt(int position) const
{
    if (position < 0 || position >= m_operandIndex.GetCount())
        return nullptr;
    SortOperandIndex();
    return GetOperandAt(m_operandIndex[position]);
}

// Texts go in first, so a failure there returns null before a chain, record or list entry has been
// made. A name already in the scope is added again, but lookups keep finding the first.
SymbolName* SymbolTable::Add(const char* name, size_t nameLen, const char* definition, const char* fileName,
                             int kind, int typeId, int fileNumber, int line, int scope)
{
    SymbolName rec;
    rec.name = m_texts.AddTexts(name, nameLen, definition, fileName, rec.file, rec.definition);
    if (rec.name < 0)
        return nullptr;
    rec.trackedEnd = rec.definition;
    rec.kind = static_cast<uint8_t>(kind & 7);
    // Type 5 gives 0x28, and 0x29 once the absolute bit is set; GetTypeId shifts that bit out
    // again.
    rec.flags = static_cast<uint8_t>((typeId & 31) << 3);
    if (definition && *definition && ParseAbsoluteOperand(definition, nullptr))
        rec.flags |= 1;
    rec.xref = m_xrefs.StartChain(fileNumber, line);
    rec.scope = scope;
    rec.memberScope = scope;
    rec.textStore = &m_texts;
    // Must run before the lists grow: the single put and increment below keep the hashed count
    // equal to the list's only if they were equal before.
    SyncNameHash();
    int index = m_symbols.Add(rec);
    m_definitionOrder.Add(index);
    const int position = m_definitionOrder.GetCount() - 1;
    m_nameIndex.Add(position);
    const char* stored = NameOf(position);
    // Hashes the stored copy up to its zero byte, just as a rebuild does, so both give the same
    // slot hash.
    PutName(position, NameHash(stored, std::strlen(stored)));
    ++m_nameHashed;
    return &m_symbols[index];
}

const char* SymbolTable::NameOf(int position) const
{
    return m_texts.TextAt(m_symbols[m_definitionOrder[position]].name);
}

// A name equal to an earlier one takes no slot, yet the caller still counts it, so the hashed
// count can exceed the occupied slots.
void SymbolTable::PutName(int position, std::uint32_t hash) const
{
    const char* name = NameOf(position);
    PutEntry(m_nameSlots, m_nameHashed + 1, Slot{hash, position + 1}, NameStart,
             [&](int other) { return std::strcmp(NameOf(other), name) == 0; });
    FilterName(hash);
}

// Runs after the slot is put, because the filter's size follows the slots: up to 32 slots use four
// words, 64 use eight.
void SymbolTable::FilterName(std::uint32_t hash) const
{
    // Eight bits a slot, and four words at least: a few names ask the most of a filter, the same
    // mnemonics being looked for on every line.
    const size_t words = std::max<size_t>(m_nameSlots.size() / 8, 4);
    if (m_nameFilter.size() != words) {
        // The slots have grown: the filter grows with them and takes their hashes again, the old
        // one let go first.
        std::vector<std::uint64_t>().swap(m_nameFilter);
        m_nameFilter.assign(words, 0);
        // The size now matches, so these inner calls only set bits and do not come back here.
        for (const Slot& slot : m_nameSlots)
            if (slot.entry)
                FilterName(slot.hash);
    }
    std::size_t word;
    const std::uint64_t marks = FilterMarks(hash, word);
    m_nameFilter[word] |= marks;
}

// Sorting first matters: among equal names the earliest added comes first in the list, and the
// first one put keeps the slot.
void SymbolTable::SyncNameHash() const
{
    if (m_nameHashed == m_nameIndex.GetCount())
        return;
    SortNameIndex();
    m_nameSlots.clear();
    m_nameFilter.clear();
    const int defs = m_definitionOrder.GetCount();
    Rebuild(m_nameIndex, m_nameHashed, [&](int position) {
        // A loaded list may hold positions outside its stores; these are passed over before NameOf
        // would index with them.
        if (position < 0 || position >= defs || m_definitionOrder[position] < 0 ||
            m_definitionOrder[position] >= m_symbols.GetCount())
            return;
        const char* stored = NameOf(position);
        PutName(position, NameHash(stored, std::strlen(stored)));
    });
}

// Slots hold positions in definition order, not places in this index, so reordering it leaves the
// hash valid.
void SymbolTable::SortNameIndex() const
{
    const int count = m_nameIndex.GetCount();
    if (m_nameSorted >= count)
        return;
    // Names are compared through their texts, held beside each entry for the sort.
    std::vector<std::pair<const char*, int>> entries(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        entries[size_t(i)] = {NameOf(m_nameIndex[i]), m_nameIndex[i]};
    auto less = [](const std::pair<const char*, int>& a, const std::pair<const char*, int>& b) {
        return std::strcmp(a.first, b.first) < 0; // unsigned bytes
    };
    // With 4 sorted entries of 6, only the last two are sorted and then merged in. Both steps are
    // stable, so equal names stay in the order they were added.
    const auto mid = entries.begin() + m_nameSorted;
    std::stable_sort(mid, entries.end(), less);
    std::inplace_merge(entries.begin(), mid, entries.end(), less);
    for (int i = 0; i < count; ++i)
        m_nameIndex[i] = entries[size_t(i)].second;
    m_nameSorted = count;
}

// Needs at least one slot, or the mask would wrap. FindName ensures it: with no slots the filter
// is empty and answers first.
SymbolName* SymbolTable::ProbeName(const char* name, size_t nameLen, std::uint32_t hash) const
{
    const size_t mask = m_nameSlots.size() - 1;
    for (size_t i = hash & mask; m_nameSlots[i].entry; i = (i + 1) & mask) {
        const Slot& slot = m_nameSlots[i];
        if (slot.hash == hash && CompareName(NameOf(slot.entry - 1), name, nameLen) == 0)
            return const_cast<SymbolName*>(&m_symbols[m_definitionOrder[slot.entry - 1]]);
    }
    return nullptr;
}

// Walks the scope in definition order and returns the earliest exact match; text must not be null.
SymbolName* SymbolTable::FindByDefinition(const char* text) const
{
    for (int i = 0; i < m_definitionOrder.GetCount(); ++i) {
        SymbolName* s = GetSymbolAt(i);
        if (std::strcmp(s->GetDefinition(), text) == 0)
            return s;
    }
    return nullptr;
}

// Compares what follows the definition's first word and its blanks: "AB  CD" is found by "CD". The
// rest must match exactly, trailing blanks included.
SymbolName* SymbolTable::FindStructuredVariable(const char* text) const
{
    for (int i = 0; i < m_definitionOrder.GetCount(); ++i) {
        SymbolName* s = GetSymbolAt(i);
        if (s->GetKind() != SYMKIND_STRUCTVAR)
            continue;
        const char* d = s->GetDefinition();
        while (*d && *d != ' ' && *d != '\t')
            ++d;
        while (*d == ' ' || *d == '\t')
            ++d;
        if (std::strcmp(d, text) == 0)
            return s;
    }
    return nullptr;
}

// Finds the store index by address, then the place in this scope's list. A record belonging to
// another scope is in the store but not in the list, and gives -1.
int SymbolTable::IndexOfSymbol(const SymbolName* record) const
{
    int index = m_symbols.IndexOf(record);
    if (index < 0)
        return -1;
    for (int i = 0; i < m_definitionOrder.GetCount(); ++i) {
        if (m_definitionOrder[i] == index)
            return i;
    }
    return -1;
}

void SymbolTable::SetDefinitionFile(SymbolName* record, const char* fileName)
{
    m_texts.SetFileName(*record, fileName);
}

// Takes only the scope's newest record, because AppendText can extend nothing but the last text in
// the store.
bool SymbolTable::AppendToDefinition(SymbolName* record, const char* text, bool tracked)
{
    int last = m_definitionOrder.GetCount() - 1;
    if (last < 0 || record != &m_symbols[m_definitionOrder[last]])
        return false;
    if (tracked) {
        // The tracked part must end where the texts end.
        uint32_t at = uint32_t(record->name + record->trackedEnd);
        // With 21 bytes used, the tracked end must be offset 20 and hold the closing zero. Right
        // after Add it points at the definition's start, so this holds only for an empty
        // definition.
        if (at >= m_texts.GetUsed() || m_texts.TextAt(static_cast<int32_t>(at))[0] != 0 ||
            at + 1 != m_texts.GetUsed())
            return false;
    }
    if (!m_texts.AppendText(text))
        return false;
    if (tracked) {
        // An empty text starts a new text of one zero byte, so the end moves by 1 to stay on the
        // last zero.
        size_t len = text ? std::strlen(text) : 0;
        record->trackedEnd += static_cast<int32_t>(len ? len : 1);
    }
    return true;
}

// Equal keys mean equal operands, so the equality test can simply say yes. The slot keeps the
// record's address, which spares a lookup the way through the list and store.
void SymbolTable::PutOperand(int position) const
{
    AbsOpItem& operand = const_cast<AbsOpItem&>(m_absOps[m_operandList[position]]);
    PutEntry(m_operandSlots, m_operandHashed + 1, OperandSlot{OperandKey(operand), position + 1, &operand},
             OperandStart, [](int) { return true; });
}

// Works as SyncNameHash does, without a filter: sorted order first, so the earliest of equal
// operands gets the slot.
void SymbolTable::SyncOperandHash() const
{
    if (m_operandHashed == m_operandIndex.GetCount())
        return;
    SortOperandIndex();
    m_operandSlots.clear();
    const int listed = m_operandList.GetCount();
    Rebuild(m_operandIndex, m_operandHashed, [&](int position) {
        if (position >= 0 && position < listed && m_operandList[position] >= 0 &&
            m_operandList[position] < m_absOps.GetCount())
            PutOperand(position);
    });
}

// Copies the operands beside their positions for the sort, then merges the unsorted tail stably,
// as for names.
void SymbolTable::SortOperandIndex() const
{
    const int count = m_operandIndex.GetCount();
    if (m_operandSorted >= count)
        return;
    std::vector<std::pair<AbsOpItem, int>> entries(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        entries[size_t(i)] = {m_absOps[m_operandList[m_operandIndex[i]]], m_operandIndex[i]};
    auto less = [](const std::pair<AbsOpItem, int>& a, const std::pair<AbsOpItem, int>& b) {
        return CompareAbsOpItems(a.first, b.first) < 0;
    };
    const auto mid = entries.begin() + m_operandSorted;
    std::stable_sort(mid, entries.end(), less);
    std::inplace_merge(entries.begin(), mid, entries.end(), less);
    for (int i = 0; i < count; ++i)
        m_operandIndex[i] = entries[size_t(i)].second;
    m_operandSorted = count;
}

// Call it once the lists are filled, since it takes their counts. A hashed count of -1 equals no
// list count, so even an empty list is synced at the next lookup.
void SymbolTable::ForgetIndexes()
{
    // A stored list is taken as sorted, as it was written.
    m_nameSorted = m_nameIndex.GetCount();
    m_operandSorted = m_operandIndex.GetCount();
    m_nameHashed = -1;
    m_operandHashed = -1;
}

[[gnu::always_inline]] inline AbsOpItem* SymbolTable::FindOperand(const AbsOpItem& operand) const
{
    if (m_operandHashed != m_operandIndex.GetCount())
        SyncOperandHash();
    if (m_operandSlots.empty())
        return nullptr;
    const std::uint32_t key = OperandKey(operand);
    const size_t mask = m_operandSlots.size() - 1;
    for (size_t i = OperandStart(key) & mask; m_operandSlots[i].entry; i = (i + 1) & mask) {
        const OperandSlot& slot = m_operandSlots[i];
        if (slot.hash == key)
            return slot.operand;
    }
    return nullptr;
}

AbsOpItem* SymbolTable::FindAbsOperand(const AbsOpItem& operand) const { return FindOperand(operand); }

// Does not look for an equal operand: a second one gets its own record and list entries, while
// lookups keep returning the first. The sync comes before the lists grow, for the same reason as
// in Add.
inline AbsOpItem* SymbolTable::InsertOperand(const AbsOpItem& operand)
{
    if (m_operandHashed != m_operandIndex.GetCount())
        SyncOperandHash();
    int index = m_absOps.Add(operand);
    m_operandList.Add(index);
    const int position = m_operandList.GetCount() - 1;
    m_operandIndex.Add(position);
    PutOperand(position);
    ++m_operandHashed;
    return &m_absOps[index];
}

AbsOpItem* SymbolTable::InsertAbsOperand(const AbsOpItem& operand) { return InsertOperand(operand); }

// A known operand keeps its record and scope and only gains a use on its chain. A new one starts a
// chain, replacing whatever xref and scope the caller's item carried.
AbsOpItem* SymbolTable::AddAbsOperandUse(const AbsOpItem& operand, int fileNumber, int line, int scope)
{
    if (AbsOpItem* found = FindOperand(operand)) {
        m_xrefs.AddUse(found->xref, fileNumber, line);
        return found;
    }
    AbsOpItem item = operand;
    item.xref = m_xrefs.StartChain(fileNumber, line);
    item.scope = scope;
    return InsertOperand(item);
}

// Counts are compared first because each loop reads two lists with one index. Order is not tested
// here, as ForgetIndexes takes stored lists as sorted.
bool SymbolTable::IsConsistent() const
{
    int defs = m_definitionOrder.GetCount();
    if (m_nameIndex.GetCount() != defs || m_operandIndex.GetCount() != m_operandList.GetCount())
        return false;
    for (int i = 0; i < defs; ++i) {
        if (m_definitionOrder[i] < 0 || m_definitionOrder[i] >= m_symbols.GetCount())
            return false;
        if (m_nameIndex[i] < 0 || m_nameIndex[i] >= defs)
            return false;
    }
    for (int i = 0; i < m_operandList.GetCount(); ++i) {
        if (m_operandList[i] < 0 || m_operandList[i] >= m_absOps.GetCount())
            return false;
        if (m_operandIndex[i] < 0 || m_operandIndex[i] >= m_operandList.GetCount())
            return false;
    }
    return true;
}
