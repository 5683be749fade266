// One library of a controller project: its absolute path and its 'lib' qualifier.
#pragma once

#include "kvutils/KvElementTraits.h"

#include <cstdint>

class KvLibObject {
public:
    static constexpr int kMaxName = 259;

    KvLibObject();
    KvLibObject(const char* name, bool lib);
    KvLibObject(const KvLibObject&) = default;
    KvLibObject& operator=(const KvLibObject&) = default;

    const char* GetName() const { return FName; }
    void SetName(const char* name);
    bool IsLib() const { return FLib != 0; }
    void SetLib(bool lib) { FLib = lib ? 1 : 0; }

    char FName[kMaxName + 1];
    std::uint8_t FLib = 0;
};

template <> struct KvTypeName<KvLibObject> { static constexpr const char* value = "KvLibObject"; };
