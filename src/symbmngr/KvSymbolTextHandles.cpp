/*
 * Turns a record and a part of it into a 32-bit handle and back into the text or range pair. Issue
 * stores the address that Locate finds, and both resolvers go through IsGood, which locates the
 * part again and compares. A handle therefore fails as soon as the record, its text or the owning
 * symbol manager has changed.
 */
#include "KvSymbolTextHandles.h"

#include "KvSymbolTables.h"

namespace {

constexpr int kRangeSlots = 3;

// The part takes the low 8 bits and the record id those above: record 5 with part 8 gives 5 * 256
// + 8 = 1288.
std::uint64_t KeyOf(int recordId, int part) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(recordId)) << 8 | static_cast<std::uint32_t>(part);
}

} // namespace

// The entry has no owner or address and would fail IsGood, so ResolveText answers tpEmpty before
// that test. m_Table is declared ahead of m_hEmpty and thus exists when Add runs.
KvSymbolTextHandles::KvSymbolTextHandles() : m_hEmpty(m_Table.Add(Entry{nullptr, -1, tpEmpty, nullptr})) {}

const void* KvSymbolTextHandles::Locate(const KvSymbolTables& sm, int recordId, int part) {
    if (recordId < 0 || recordId >= sm.GetRecordCount())
        return nullptr;
    const KvSymbolRecord& record = sm.SymbolRecordAtAbs(recordId);
    switch (part) {
    case tpName:
        return record.GetName();
    case tpTypeName:
        return record.GetTypeName();
    case tpAbsAddress:
        return record.GetAbsAddress();
    case tpInitValue:
        return record.GetInitValue();
    case tpComment:
        return record.GetComment();
    case tpFileName: {
        if (record.m_nFileIndex < 0 || record.m_nFileIndex >= sm.GetFileCount())
            return nullptr;
        const char* name = sm.GetFileName(record.m_nFileIndex);
        return name && *name ? name : nullptr;
    }
    case tpAsmName:
        return record.GetAsmName();
    default:
        // A range slot counts only if the record has that many ranges: with two ranges, parts 8
        // and 9 are found and part 10 gives null.
        if (part >= tpRange0 && part < tpRange0 + kRangeSlots && part - tpRange0 < record.m_nRangeCount)
            return record.GetRange(part - tpRange0);
        return nullptr;
    }
}

bool KvSymbolTextHandles::IsGood(const KvSymbolTables& sm, const Entry& entry) const {
    return entry.owner == &sm && entry.address != nullptr && Locate(sm, entry.recordId, entry.part) == entry.address;
}

ULONG KvSymbolTextHandles::Issue(const KvSymbolTables& sm, int recordId, int part) {
    const void* address = Locate(sm, recordId, part);
    if (address == nullptr)
        return 0;
    // The lock spans the lookup and the insertion, so two threads asking for the same part get one
    // handle.
    std::lock_guard lock(m_Mutex);
    const std::uint64_t key = KeyOf(recordId, part);
    auto it = m_Issued.find(key);
    if (it != m_Issued.end()) {
        if (auto entry = m_Table.Find(it->second); entry && IsGood(sm, *entry))
            return it->second;
        // The declaration behind it is gone: its handle goes with it.
        m_Table.Remove(it->second);
        m_Issued.erase(it);
    }
    const ULONG handle = m_Table.Add(Entry{&sm, recordId, part, address});
    // A failed Add is not remembered, so a later call tries again.
    if (handle != 0)
        m_Issued.emplace(key, handle);
    return handle;
}

const char* KvSymbolTextHandles::ResolveText(const KvSymbolTables& sm, ULONG handle) const {
    const auto entry = m_Table.Find(handle);
    if (!entry)
        return nullptr;
    if (entry->part == tpEmpty)
        return "";
    if (entry->part >= tpRange0 || !IsGood(sm, *entry))
        return nullptr;
    return static_cast<const char*>(Locate(sm, entry->recordId, entry->part));
}

bool KvSymbolTextHandles::ResolveRange(const KvSymbolTables& sm, ULONG handle, std::int32_t& low,
                                       std::int32_t& high) const {
    const auto entry = m_Table.Find(handle);
    // The upper bound also keeps out tpEmpty, whose value 15 lies above the range parts 8 to 10.
    if (!entry || entry->part < tpRange0 || entry->part >= tpRange0 + kRangeSlots || !IsGood(sm, *entry))
        return false;
    return sm.SymbolRecordAtAbs(entry->recordId).GetBounds(entry->part - tpRange0, low, high) == 0;
}

KvSymbolTextHandles& GetSymbolTextHandles() {
    // Never destroyed: plug-ins may still ask while the process ends.
    static KvSymbolTextHandles* handles = new KvSymbolTextHandles;
    return *handles;
}
