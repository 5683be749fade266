// The project's library list: by-value KvLibObject records.
#pragma once

#include "KvLibObject.h"
#include "kvutils/KvTCollection.h"

// Gives the by-value template its stored class name; the constructors and the list handling come
// from KvTCollection unchanged.
class KvLibCollection : public KvTCollection<KvLibObject, KvLibObject&> {
public:
    static constexpr const char* kClassName = "KvLibCollection";
    using KvTCollection::KvTCollection;
    const char* GetStoredClassName() const override { return kClassName; }
};
