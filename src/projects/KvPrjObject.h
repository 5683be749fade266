// One source file of a controller project: its name (relative to the project folder in the
// project's list), the declaration range its last compilation added and two flags.
#pragma once

#include "kvutils/KvElementTraits.h"

#include <cstdint>

class KvOFStream;
class SectionFileTokenizer;

class KvPrjObject {
public:
    static constexpr int kMaxName = 259;
    enum : std::uint32_t {
        flagIncludeToLib = 0x01,   // goes into the library when the project is saved as one
        flagMachineGenerated = 0x02 // produced by a tool
    };

    KvPrjObject();
    KvPrjObject(const char* name, bool includeToLib, bool machineGenerated);
    KvPrjObject(const KvPrjObject&) = default;
    KvPrjObject& operator=(const KvPrjObject&) = default;

    const char* GetName() const { return FName; }
    void SetName(const char* name);
    bool IsIncludeToLib() const { return (FFlags & flagIncludeToLib) != 0; }
    bool IsMachineGenerated() const { return (FFlags & flagMachineGenerated) != 0; }
    void SetIncludeToLib(bool on);
    void SetMachineGenerated(bool on);
    std::uint32_t GetFlags() const { return FFlags; }
    void SetFlags(std::uint32_t flags) { FFlags = flags; }

    // One "include" line of section "files"; nothing for an empty name.
    void WriteObj(KvOFStream& out) const;
    // The next "include" key of the current section, without wrapping; false when there is none.
    bool ReadObj(SectionFileTokenizer& in);

    char FName[kMaxName + 1];
    std::int32_t FFirstDecl = -1;  // table-0 entry count when its compilation began
    std::int32_t FDeclCount = 0;   // entries its compilation added
    std::uint32_t FFlags = 0;
};

template <> struct KvTypeName<KvPrjObject> { static constexpr const char* value = "KvPrjObject"; };
