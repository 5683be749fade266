/*
 * Moves compiler options between the compiler object, the options page's value struct and the
 * project group's settings section. LoadCompilerPageValues and StoreCompilerPageValues mirror each
 * other through one bit table, so a bit added there is both read and written. The library settings
 * are a single process-wide object, and their section is written and read by key name.
 */
#include "KvCompilerPageValues.h"

#include "compiler/Compiler380.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"

#include <algorithm>

namespace {

struct Bit {
    std::uint32_t mask;
    bool KvCompilerPageValues::*value;
};

// The bits the page edits as they read (bit 4 is stored inverted).
constexpr Bit kBits[] = {
    {Compiler380::optWarnings, &KvCompilerPageValues::warnings},
    {Compiler380::optListing, &KvCompilerPageValues::programList},
    {Compiler380::optMap, &KvCompilerPageValues::registerMap},
    {Compiler380::optPublic, &KvCompilerPageValues::publicList},
    {Compiler380::optRecompileRemZone, &KvCompilerPageValues::autoRecompile},
    {Compiler380::optWarnLongConversion, &KvCompilerPageValues::warnLong},
    {Compiler380::optXrefs, &KvCompilerPageValues::crossReferences},
};

} // namespace

KvCompilerPageValues LoadCompilerPageValues(const Compiler380& compiler, bool onlineChanges) {
    KvCompilerPageValues values;
    values.includeDirs = compiler.GetIncludeDirs();
    values.compatibleRemZone = (compiler.m_nOptions & Compiler380::optRemZoneFromOptions) == 0;
    // A mode outside 0 to 2 is pulled to the nearer end, so 5 shows as 2, and a later store writes
    // that 2 back.
    values.remZoneControl = std::clamp<int>(compiler.m_nRemZoneMode, 0, 2);
    for (const Bit& bit : kBits)
        values.*bit.value = (compiler.m_nOptions & bit.mask) != 0;
    // The forced value is an ordinary one afterwards: storing these values sets optMap in the
    // compiler.
    if (onlineChanges)
        values.registerMap = true;
    return values;
}

void StoreCompilerPageValues(const KvCompilerPageValues& values, Compiler380& compiler) {
    compiler.SetIncludeDirs(values.includeDirs.c_str());
    // Changes are made on a copy of the word, which is how bits outside the table survive.
    std::uint32_t options = compiler.m_nOptions;
    auto set = [&options](std::uint32_t mask, bool on) { options = on ? options | mask : options & ~mask; };
    set(Compiler380::optRemZoneFromOptions, !values.compatibleRemZone);
    for (const Bit& bit : kBits)
        set(bit.mask, values.*bit.value);
    compiler.m_nOptions = options;
    compiler.m_nRemZoneMode = values.remZoneControl;
}

KvLibrarySettings& GetLibrarySettings() {
    static KvLibrarySettings settings;
    return settings;
}

void WriteCompilerOptsSection(KvOFStream& out, const KvLibrarySettings& settings) {
    out.BeginSection(kCompilerOptsSection);
    out.BeginKey("libdir");
    out.WriteInt(settings.korvelLibDir ? 1 : 0);
    out << KvOFStream::EndLine;
    out.BeginKey("crypt");
    out.WriteInt(settings.crypted ? 1 : 0);
    out << KvOFStream::EndLine;
    out.EndSection();
}

void ReadCompilerOptsSection(SectionFileTokenizer& in, KvLibrarySettings& settings) {
    settings.korvelLibDir = true;
    const bool found = in.OpenSection(kCompilerOptsSection);
    in.ClearFail();
    if (!found)
        return;
    std::int32_t value = 0;
    // The folder choice changes only when the key is found, reads as a number and is 0; otherwise
    // the true set above stands.
    if (in.FindKey("libdir", true) && in.GetInt(value) && value == 0)
        settings.korvelLibDir = false;
    in.ClearFail();
    value = 0;
    settings.crypted = in.FindKey("crypt", true) && in.GetInt(value) && value != 0;
    in.ClearFail();
}

// Clamping precedes the division: 50 gives 10, 1239 gives 123 and 9999 gives 255.
int CpmTimeUnits(int milliseconds) { return std::clamp(milliseconds, kMinCpmTimeMs, kMaxCpmTimeMs) / 10; }
