/*
 * Keeps the list of scopes, with the shared records, texts and file names they draw on, and moves
 * it all to and from an archive. A table's place in the list is its own index, which parents and
 * records use to refer to it, so tables are appended as they are made and slot 0 holds the root.
 * Loading clears everything, reads the parts in the order they were stored, checks each index and
 * offset, and only then turns the records' table indexes into pointers. A failure on the way ends
 * in a cleared manager holding just the root.
 */
#include "KvSymbolTables.h"

#include "EKvSymbolTable.h"
#include "kvutils/KvArchive.h"
#include "SymbMngrIo.h"
#include "SymbMngrResults.h"

#include <atomic>

namespace {
// The atomic covers the pointer alone; work on the manager behind it gets no locking from it.
std::atomic<KvSymbolTables*> g_pSymbolTables{nullptr};
} // namespace

KvSymbolTables* GetSymbolTables() {
    return g_pSymbolTables.load();
}

void SetSymbolTables(KvSymbolTables* symbolTables) {
    g_pSymbolTables.store(symbolTables);
}

// The root table comes first because the root record is entered into it and points to it. That
// record takes id 0, which is why 0 can stand for the root wherever a unit id is returned.
KvSymbolTables::KvSymbolTables(int nSize, int nGrowBy) : KvTPtrCollection(nSize, nGrowBy, true) {
    Add(NewRootTable());
    CreateRootRecord();
}

// The registration is withdrawn only if it still names this manager; one made since for another
// manager stays.
KvSymbolTables::~KvSymbolTables() {
    KvSymbolTables* self = this;
    g_pSymbolTables.compare_exchange_strong(self, nullptr);
}

KvSymbolTable* KvSymbolTables::NewRootTable() {
    return new KvSymbolTable(KvSymbolTable::kRootListSize, KvSymbolTable::kRootListSize, 0, -1, 0, &m_Records,
                             &m_TextStore);
}

// The stored owner index is -1 while the pointer names table 0. OwnerTableOf and LinkRecords apply
// the same reading of a negative index.
void KvSymbolTables::CreateRootRecord() {
    KvSymbolRecord root{};
    root.Init(-1, m_pData[0]);
    m_pData[0]->AddRecord(root);
}

void KvSymbolTables::Clear() {
    while (m_nCount > 1)
        DeleteAt(1);
    // A fresh root: a load that failed part way may have left it with a stored grow step of 0 or
    // links that no longer hold.
    delete m_pData[0];
    // The new root goes into the same slot and points to the record and text collections, which
    // are members and so stay at the same address while they are emptied below.
    m_pData[0] = NewRootTable();
    m_TextStore.Empty();
    m_Records.Empty();
    m_FileNames.DeleteAll();
    m_nCurrentTable = 0;
    // This must come after the records are emptied, or the root record would not get id 0.
    CreateRootRecord();
}

KvSymbolTable* KvSymbolTables::GetSymbolTable(int index) const {
    if (index < 0 || index >= m_nCount)
        throw EKvSymbolTable("KvSymbolTables::GetSymbolTable: invalid item index.");
    return m_pData[index];
}

KvSymbolRecord& KvSymbolTables::SymbolRecordAtAbs(int index) {
    if (index < 0 || index >= m_Records.GetCount())
        throw EKvSymbolTable("KvSymbolTables::SymbolRecordAtAbs: invalid item index.");
    return m_Records[index];
}

const KvSymbolRecord& KvSymbolTables::SymbolRecordAtAbs(int index) const {
    return const_cast<KvSymbolTables*>(this)->SymbolRecordAtAbs(index);
}

KvSymbolTable* KvSymbolTables::CreateMemberTable(int recordIndex) {
    // Record 0 is refused along with the out-of-range ids: its scope is the root table, which
    // already exists.
    if (recordIndex <= 0 || recordIndex >= m_Records.GetCount())
        throw EKvSymbolTable("KvSymbolTables: invalid parent index.");
    // The current count becomes the own index, so the table has to be added before another is
    // made. With three tables present, a record owned by table 0 gets table 3 with parent 0.
    auto* table = new KvSymbolTable(KvSymbolTable::kMemberListSize, KvSymbolTable::kMemberListSize, m_nCount,
                                    m_Records[recordIndex].m_nOwnerTableIndex, recordIndex, &m_Records,
                                    &m_TextStore);
    Add(table);
    return table;
}

KvSymbolTable* KvSymbolTables::OwnerTableOf(const KvSymbolRecord& record) const {
    return record.m_nOwnerTableIndex < 0 ? m_pData[0] : GetSymbolTable(record.m_nOwnerTableIndex);
}

// --- The stored block ---

namespace {
// A stored table needs at least its frame, two list images and three integers.
constexpr std::uint64_t kMinStoredTable = 15 + 2 * (24 + 12) + 12;
} // namespace

int KvSymbolTables::Serialize(KvArchive& ar) {
    if (ar.IsStoring()) {
        if (int result = StreamableObject::Serialize(ar))
            return result;
        if (int result = m_FileNames.Serialize(ar))
            return result;
        if (int result = m_TextStore.Serialize(ar))
            return result;
        symbmngr_io::WriteInt32(ar, m_nCount);
        for (int i = 0; i < m_nCount; ++i)
            if (int result = m_pData[i]->Serialize(ar))
                return result;
        return m_Records.Serialize(ar);
    }

    // Even a bad frame leaves the manager cleared, as every other failed load does.
    Clear();
    // The read order from here on has to match the storing branch: frame, file names, texts, table
    // count, tables, records.
    if (int result = StreamableObject::Serialize(ar))
        return result;
    int result = m_FileNames.Serialize(ar);
    if (result == 0)
        result = m_TextStore.Serialize(ar);
    if (result == 0) {
        // The count is tested against the bytes left before anything is allocated for it. A table
        // takes at least 15 + 72 + 12 = 99 bytes, so a count of 10 needs 990 bytes; the 64-bit
        // product cannot overflow.
        std::int32_t count = 0;
        if (!ar.ReadInt32(count) || count < 1 ||
            static_cast<std::uint64_t>(count) * kMinStoredTable > ar.RemainingBytes())
            result = kStreamErrorDamaged;
        if (result == 0 && count >= m_nSize)
            SetSize(count);
        for (int i = 0; result == 0 && i < count; ++i) {
            // Clear has left table 0 in place, so it is read into; the others are created and
            // belong to this loop until Add takes them, hence the delete on failure.
            const bool exists = i < m_nCount;
            KvSymbolTable* table = exists ? m_pData[i] : new KvSymbolTable(i, &m_Records, &m_TextStore);
            result = table->Serialize(ar);
            // An own index that differs from the position would send parent links and records to
            // the wrong table.
            if (result == 0 && table->GetOwnIndex() != i)
                result = kStreamErrorDamaged;
            if (!exists) {
                if (result == 0)
                    Add(table);
                else
                    delete table;
            }
        }
    }
    if (result == 0)
        result = m_Records.Serialize(ar);
    // Validation has to precede linking, because LinkRecords uses the stored indexes without
    // testing them.
    if (result == 0)
        result = Validate();
    if (result == 0)
        LinkRecords();
    else
        Clear();
    return result;
}

// The format carries no check of its own; what the lookups and the texts would follow out of bounds
// is refused here.
int KvSymbolTables::Validate() const {
    const int records = m_Records.GetCount();
    const int tables = m_nCount;
    if (records < 1 || m_pData[0]->GetCount() < 1)
        return kStreamErrorDamaged;
    for (int t = 0; t < tables; ++t) {
        const KvSymbolTable& table = *m_pData[t];
        const int count = table.GetCount();
        // The name index holds positions in the entry list, so the two lists must be equally long.
        if (table.GetNameIndexList().GetCount() != count || table.GetEntries().GetGrowBy() < 1 ||
            table.GetNameIndexList().GetGrowBy() < 1)
            return kStreamErrorDamaged;
        for (int i = 0; i < count; ++i) {
            const int id = table.GetEntry(i);
            const int position = table.GetNameIndex(i);
            if (id < 0 || id >= records || position < 0 || position >= count)
                return kStreamErrorDamaged;
        }
        if (table.GetOwnerRecord() < -1 || table.GetOwnerRecord() >= records)
            return kStreamErrorDamaged;
        // The parents must lead to the root: a loop would never end a lookup with parents.
        int parent = table.GetParentIndex();
        // A sound chain visits a table at most once. With three tables, 2 to 1 to 0 ends after two
        // steps, while a loop between 1 and 2 is still running at step 3 and is refused.
        for (int steps = 0; parent != -1; ++steps) {
            if (parent < 0 || parent >= tables || steps >= tables)
                return kStreamErrorDamaged;
            parent = m_pData[parent]->GetParentIndex();
        }
    }
    for (int r = 0; r < records; ++r) {
        const KvSymbolRecord& record = m_Records.GetData()[r];
        if (record.m_nOwnerTableIndex < -1 || record.m_nOwnerTableIndex >= tables ||
            record.m_nMemberTableIndex < -1 || record.m_nMemberTableIndex >= tables || record.m_nRangeCount < 0)
            return kStreamErrorDamaged;
        const std::int32_t textOffsets[] = {record.m_nTypeNameOffset, record.m_nAbsAddressOffset,
                                            record.m_nInitValueOffset, record.m_nCommentOffset,
                                            record.m_nAsmNameOffset};
        const KvDataStoreBuffer* buffer = m_TextStore.GetBuffer(record.m_nBufferIndex);
        // A record without a text block may have neither text offsets nor ranges, since those
        // count from the block.
        if (record.m_nBufferIndex == -1 && record.m_nBlockOffset == -1) {
            for (std::int32_t offset : textOffsets)
                if (offset != 0)
                    return kStreamErrorDamaged;
            if (record.m_nRangeCount != 0)
                return kStreamErrorDamaged;
            continue;
        }
        if (buffer == nullptr || record.m_nBlockOffset < 0 || record.m_nBlockOffset >= buffer->GetUsed())
            return kStreamErrorDamaged;
        const char* data = buffer->At(0);
        const std::int64_t used = buffer->GetUsed();
        const std::int64_t block = record.m_nBlockOffset;
        // A text must start inside the used bytes and have its zero byte there too, or reading it
        // would run past them.
        auto terminated = [&](std::int64_t at) {
            if (at < 0 || at >= used)
                return false;
            for (std::int64_t i = at; i < used; ++i)
                if (data[i] == '\0')
                    return true;
            return false;
        };
        if (!terminated(block))
            return kStreamErrorDamaged;
        // Offset 0 means the text is absent; the others are relative to the block.
        for (std::int32_t offset : textOffsets)
            if (offset != 0 && (offset < 0 || !terminated(block + offset)))
                return kStreamErrorDamaged;
        // A range takes 8 bytes, two 32-bit bounds. Block 100, offset 20 and two ranges end at
        // 136, which must not exceed the used size.
        if (record.m_nRangeCount > 0 &&
            (record.m_nRangesOffset < 0 || block + record.m_nRangesOffset + 8 * std::int64_t(record.m_nRangeCount) > used))
            return kStreamErrorDamaged;
    }
    return 0;
}

// The pointers are rebuilt from the indexes after each load; a record without members gets null.
void KvSymbolTables::LinkRecords() {
    for (int r = 0; r < m_Records.GetCount(); ++r) {
        KvSymbolRecord& record = m_Records[r];
        record.m_pOwnerTable = record.m_nOwnerTableIndex < 0 ? m_pData[0] : m_pData[record.m_nOwnerTableIndex];
        record.m_pMemberTable = record.m_nMemberTableIndex < 0 ? nullptr : m_pData[record.m_nMemberTableIndex];
    }
}
