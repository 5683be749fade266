// The USI modules of the last compile: each module's companion library name and its number.
#pragma once

#include "kvutils/KvTPtrCollection.h"
#include "kvutils/StreamableObject.h"

#include <string>

struct TxUsiObject {
    std::string name;
    int number = -1;

    int Serialize(KvArchive& ar);
};

class TxUsiCollection : public KvTPtrCollection<TxUsiObject> {
public:
    static constexpr const char* kClassName = "TxUsiCollection";

    TxUsiCollection() : KvTPtrCollection(64, 64, true) {}
    const char* GetStoredClassName() const override { return kClassName; }

    // The path's extension becomes ".dll"; folder and name are kept.
    void AddModule(const std::string& path, int number);
    int Serialize(KvArchive& ar) override;
};

TxUsiCollection* GetTheUsiCollection();
