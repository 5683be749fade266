// The source file names of the symbol manager's records; records keep an index into it.
#pragma once

#include "kvutils/KvTPtrCollection.h"

class KvFileNamesCollection : public KvTPtrCollection<char> {
public:
    static constexpr const char* kStoredClassName = "KvFileNamesCollection";

    KvFileNamesCollection() : KvTPtrCollection(128, 128, true) {}

    const char* GetStoredClassName() const override { return kStoredClassName; }
    int Serialize(KvArchive& ar) override;

    // -1 for a null or empty name; else the index of the name (compared without regard to case),
    // a copy being appended when it is new.
    int GetFileIndex(const char* name);
    // The name, or "" for an index out of range.
    const char* GetFileName(int index) const;
};
