// One scope of the symbol manager: the ids of its records in definition order and their positions
// sorted by name without regard to case. The records and texts themselves are shared by all tables.
#pragma once

#include "kvutils/KvTCollection.h"
#include "platform/win/WinTypes.h"

#include <cstdint>

class KvDataStoreBufferCollection;
class KvSymbolRecordCollection;
struct KvSymbolRecord;

class KvSymbolTable : public StreamableObject {
public:
    static constexpr const char* kStoredClassName = "KvSymbolTable";
    static constexpr int kRootListSize = 16000;
    static constexpr int kMemberListSize = 512;

    KvSymbolTable(int listSize, int listStep, int ownIndex, int parentIndex, int ownerRecord,
                  KvSymbolRecordCollection* records, KvDataStoreBufferCollection* textStore);
    // For loading: the stored image gives the rest.
    KvSymbolTable(int ownIndex, KvSymbolRecordCollection* records, KvDataStoreBufferCollection* textStore);

    const char* GetStoredClassName() const override { return kStoredClassName; }
    int Serialize(KvArchive& ar) override;

    // Appends the record to the shared records and enters it here; returns its id.
    int AddRecord(const KvSymbolRecord& record);
    // The id of the record of that name visible in the table (its own names, then the values of
    // the enumerations declared in it), or SM_E_NAME_NOT_FOUND.
    HRESULT Find(const char* name) const;

    int GetCount() const { return m_Entries.GetCount(); }
    // The id of entry i (definition order); the caller keeps i below GetCount.
    int GetEntry(int i) const { return m_Entries[i]; }
    int GetNameIndex(int i) const { return m_NameIndex[i]; }
    const KvTCollection<int, int>& GetEntries() const { return m_Entries; }
    const KvTCollection<int, int>& GetNameIndexList() const { return m_NameIndex; }
    int GetOwnIndex() const { return m_nOwnIndex; }
    int GetParentIndex() const { return m_nParentIndex; }
    int GetOwnerRecord() const { return m_nOwnerRecord; }
    KvDataStoreBufferCollection* GetTextStore() const { return m_pTextStore; }

    // Both lists emptied, storage kept.
    void Empty();
    void FreeExtra();

private:
    // Binary search over the name index from position first; true with the hit's position in
    // the index, else false with the place where the name belongs.
    bool Search(const char* name, int first, int& at) const;
    const char* NameOfPosition(int position) const;

    KvSymbolRecordCollection* m_pRecords;
    KvDataStoreBufferCollection* m_pTextStore;
    KvTCollection<int, int> m_Entries;
    KvTCollection<int, int> m_NameIndex;
    int m_nOwnIndex;
    int m_nParentIndex;
    int m_nOwnerRecord;
};
