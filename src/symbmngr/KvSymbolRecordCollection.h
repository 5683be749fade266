// All records of the symbol manager by value; a record's index here is its id. Stored as its frame,
// the count and the 72-byte images (no capacity or grow step, unlike the plain collection image).
#pragma once

#include "KvSymbolRecord.h"
#include "kvutils/KvTCollection.h"

class KvSymbolRecordCollection : public KvTCollection<KvSymbolRecord, KvSymbolRecord&> {
public:
    static constexpr const char* kStoredClassName = "KvSymbolRecordCollection";
    static constexpr int kShortImage = 1; // the image is shorter than its count says

    KvSymbolRecordCollection() : KvTCollection(0x8000, 0x8000) {}

    const char* GetStoredClassName() const override { return kStoredClassName; }
    int Serialize(KvArchive& ar) override;

    // Count 0, storage kept.
    void Empty() { m_nCount = 0; }
};
