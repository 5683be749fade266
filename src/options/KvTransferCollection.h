// The transfers in the order they were added or loaded; the collection owns them.
#pragma once

#include "KvTransferObject.h"
#include "kvutils/KvTPtrCollection.h"

class KvTransferCollection : public KvTPtrCollection<KvTransferObject> {
public:
    static constexpr const char* kStoredClassName = "KvTransferCollection";

    KvTransferCollection() : KvTPtrCollection(16, 16, true) {}
    const char* GetStoredClassName() const override { return kStoredClassName; }
};
