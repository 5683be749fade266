// The project's file list: by-value KvPrjObject records.
#pragma once

#include "KvPrjObject.h"
#include "kvutils/KvTCollection.h"

class KvProjectCollection : public KvTCollection<KvPrjObject, KvPrjObject&> {
public:
    static constexpr const char* kClassName = "KvProjectCollection";
    using KvTCollection::KvTCollection;
    // Returns the same constant that callers can read without an instance, so both routes give one
    // name.
    const char* GetStoredClassName() const override { return kClassName; }
};
