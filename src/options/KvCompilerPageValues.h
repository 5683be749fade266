// What the compiler options page shows of the compiler object and of the group's library settings,
// Qt-free: the include path, the option bits the page edits, the remanent-zone handling, and the
// group section "compileropts" ("libdir", "crypt").
#pragma once

#include <cstdint>
#include <string>

class Compiler380;
class KvOFStream;
class SectionFileTokenizer;

struct KvCompilerPageValues {
    std::string includeDirs;
    bool compatibleRemZone = false; // bit 4 (0x10) clear
    int remZoneControl = 1;         // 0 manual, 1 increase only, 2 always minimal size
    bool autoRecompile = false;     // bit 5
    bool warnings = false;          // bit 0
    bool warnLong = false;          // bit 6
    bool programList = false;       // bit 1
    bool registerMap = false;       // bit 2
    bool publicList = false;        // bit 3
    bool crossReferences = false;   // bit 8

    bool operator==(const KvCompilerPageValues&) const = default;
};

// The values of the compiler; with online changes requested the register map is on (the comparison
// of maps needs it).
KvCompilerPageValues LoadCompilerPageValues(const Compiler380& compiler, bool onlineChanges);
// Writes the values into the compiler; the option bits the page does not edit stay as they are.
void StoreCompilerPageValues(const KvCompilerPageValues& values, Compiler380& compiler);

// The library settings of the project group: where a library built from a project goes (the
// product's library folder, or the group's folder) and whether its text is stored masked.
struct KvLibrarySettings {
    bool korvelLibDir = true;
    bool crypted = false;
};

// The one set of the running environment.
KvLibrarySettings& GetLibrarySettings();

inline constexpr const char* kCompilerOptsSection = "compileropts";

// Section "compileropts" with "libdir" 1 or 0 and "crypt" 1 or 0.
void WriteCompilerOptsSection(KvOFStream& out, const KvLibrarySettings& settings);
// The product's folder first; without the section nothing more is read (the masking stays as it
// was); "libdir" 0 chooses the group's folder; "crypt" missing clears the masking.
void ReadCompilerOptsSection(SectionFileTokenizer& in, KvLibrarySettings& settings);

// The first-alarm and maximum-cycle times in ms as the compiler takes them (100 to 2550), and the
// record's units of 10 ms for a time typed: clamped to that range, the remainder dropped.
inline constexpr int kMinCpmTimeMs = 100;
inline constexpr int kMaxCpmTimeMs = 2550;
int CpmTimeUnits(int milliseconds);
