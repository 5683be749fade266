/*
 * Manages one scope of symbols over a record collection and text store shared through pointers.
 * m_Entries lists record ids in order of declaration, and m_NameIndex lists positions in m_Entries
 * sorted by name without regard to case. Search runs a binary search over the second list, which
 * AddRecord keeps sorted and Find relies on. Positions and record ids are both plain ints and must
 * not be mixed up.
 */
#include "KvSymbolTable.h"

#include "EKvSymbolTable.h"
#include "kvutils/KvArchive.h"
#include "KvSymbolRecordCollection.h"
#include "kvutils/KvTemplateHeaders.h"
#include "SymbMngrIo.h"
#include "SymbMngrResults.h"

#include <strings.h>

namespace {
constexpr const char kSymbRecSource[] = "SymbRec";
}

KvSymbolTable::KvSymbolTable(int listSize, int listStep, int ownIndex, int parentIndex, int ownerRecord,
                             KvSymbolRecordCollection* records, KvDataStoreBufferCollection* textStore)
    : m_pRecords(records), m_pTextStore(textStore), m_Entries(listSize, listStep), m_NameIndex(listSize, listStep),
      m_nOwnIndex(ownIndex), m_nParentIndex(parentIndex), m_nOwnerRecord(ownerRecord) {}

// Starts with empty lists and no parent or owner record; loading through Serialize replaces all
// three indexes.
KvSymbolTable::KvSymbolTable(int ownIndex, KvSymbolRecordCollection* records, KvDataStoreBufferCollection* textStore)
    : KvSymbolTable(0, 0, ownIndex, -1, -1, records, textStore) {}

const char* KvSymbolTable::NameOfPosition(int position) const {
    if (position < 0 || position >= m_Entries.GetCount())
        throw EKvSymbolTable("SymbolTable: big item index.");
    const int id = m_Entries[position];
    if (id < 0 || id >= m_pRecords->GetCount())
        throw EKvSymbolTable("KvSymbolTables::SymbolRecordAtAbs: invalid item index.");
    // A record without a text block counts as having an empty name, so strcasecmp never gets null.
    const char* name = (*m_pRecords)[id].GetName();
    return name ? name : "";
}

// On a miss, at is the place where the name must be inserted. With A, C, E and the name D, the
// search compares C, then E, and ends with at = 2, just before E.
bool KvSymbolTable::Search(const char* name, int first, int& at) const {
    int low = first, count = m_NameIndex.GetCount() - first;
    while (count > 0) {
        const int half = count / 2;
        const int middle = low + half;
        const int compare = ::strcasecmp(name, NameOfPosition(m_NameIndex[middle]));
        if (compare == 0) {
            at = middle;
            return true;
        }
        if (compare < 0) {
            count = half;
        } else {
            low = middle + 1;
            count -= half + 1;
        }
    }
    at = low;
    return false;
}

int KvSymbolTable::AddRecord(const KvSymbolRecord& record) {
    int at = 0;
    const char* name = record.GetName();
    // Every definer checks the name first: an equal one here is our own fault.
    const bool exists = Search(name ? name : "", 0, at);
    const int j = !exists;
    KV_ASSERT(j, kSymbRecSource);
    // The record goes in first because its id is the entry, and the entry's position is in turn
    // what the name index stores. The record's name must already be in the text store, as the
    // sorting reads it.
    const int id = m_pRecords->Add(record);
    const int position = m_Entries.Add(id);
    m_NameIndex.InsertAt(at, position);
    return id;
}

// Returns the record id on success, so a hit is zero or more. The table's own names win over
// enumeration values.
HRESULT KvSymbolTable::Find(const char* name) const {
    if (name == nullptr)
        return SM_E_NAME_NOT_FOUND;
    const int first = m_nOwnIndex == 0 ? 1 : 0; // the root record's empty name is never found
    int at = 0;
    if (Search(name, std::min(first, m_NameIndex.GetCount()), at))
        return m_Entries[m_NameIndex[at]];
    // Values of enumerations declared in this table are found without naming their type.
    // Enumerations are tried in order of declaration, the first match wins, and only their direct
    // members are searched.
    for (int i = first; i < m_Entries.GetCount(); ++i) {
        const int id = m_Entries[i];
        if (id < 0 || id >= m_pRecords->GetCount())
            throw EKvSymbolTable("KvSymbolTables::SymbolRecordAtAbs: invalid item index.");
        const KvSymbolRecord& record = (*m_pRecords)[id];
        if (record.m_nClass != scEnumeration || record.m_pMemberTable == nullptr)
            continue;
        const KvSymbolTable* values = record.m_pMemberTable;
        if (values->Search(name, 0, at))
            return values->m_Entries[values->m_NameIndex[at]];
    }
    return SM_E_NAME_NOT_FOUND;
}

// Clears just this table's two lists; the records and their texts stay in the shared collections.
void KvSymbolTable::Empty() {
    while (m_Entries.GetCount() > 0)
        m_Entries.RemoveAt(m_Entries.GetCount() - 1);
    while (m_NameIndex.GetCount() > 0)
        m_NameIndex.RemoveAt(m_NameIndex.GetCount() - 1);
}

void KvSymbolTable::FreeExtra() {
    m_Entries.FreeExtra();
    m_NameIndex.FreeExtra();
}

int KvSymbolTable::Serialize(KvArchive& ar) {
    if (int result = StreamableObject::Serialize(ar))
        return result;
    if (ar.IsStoring()) {
        if (int result = m_Entries.Serialize(ar))
            return result;
        if (int result = m_NameIndex.Serialize(ar))
            return result;
        symbmngr_io::WriteInt32(ar, m_nOwnIndex);
        symbmngr_io::WriteInt32(ar, m_nParentIndex);
        symbmngr_io::WriteInt32(ar, m_nOwnerRecord);
        return 0;
    }
    if (int result = m_Entries.Serialize(ar))
        return result;
    if (int result = m_NameIndex.Serialize(ar))
        return result;
    // Read into locals first, so that a short archive leaves the three indexes as they were.
    std::int32_t own = 0, parent = 0, owner = 0;
    if (!ar.ReadInt32(own) || !ar.ReadInt32(parent) ||
        !ar.ReadInt32(owner))
        return kStreamErrorDamaged;
    m_nOwnIndex = own;
    m_nParentIndex = parent;
    m_nOwnerRecord = owner;
    return 0;
}
