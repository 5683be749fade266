/*
 * Stores a source file entry in a fixed-size name buffer and a flag word, and moves it to and from
 * an "include" line. Reading tolerates a line without flags.
 */
#include "KvPrjObject.h"

#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"

#include <cstring>

namespace {
// The target needs max + 1 bytes for the terminator. A name of 300 characters is cut to its first
// 259 with kMaxName, and a null name becomes an empty one.
void CopyName(char* target, const char* name, int max) {
    std::size_t n = name != nullptr ? std::strlen(name) : 0;
    if (n > static_cast<std::size_t>(max))
        n = static_cast<std::size_t>(max);
    if (n > 0)
        std::memcpy(target, name, n);
    target[n] = '\0';
}
} // namespace

KvPrjObject::KvPrjObject() { FName[0] = '\0'; }

KvPrjObject::KvPrjObject(const char* name, bool includeToLib, bool machineGenerated) {
    CopyName(FName, name, kMaxName);
    SetIncludeToLib(includeToLib);
    SetMachineGenerated(machineGenerated);
}

void KvPrjObject::SetName(const char* name) { CopyName(FName, name, kMaxName); }

void KvPrjObject::SetIncludeToLib(bool on) {
    FFlags = on ? (FFlags | flagIncludeToLib) : (FFlags & ~std::uint32_t(flagIncludeToLib));
}

void KvPrjObject::SetMachineGenerated(bool on) {
    FFlags = on ? (FFlags | flagMachineGenerated) : (FFlags & ~std::uint32_t(flagMachineGenerated));
}

void KvPrjObject::WriteObj(KvOFStream& out) const {
    if (FName[0] == '\0')
        return;
    out.BeginKey("include");
    out.WriteString(FName);
    // Both flags share one number: a machine-generated file that also goes into the library is
    // written as 3.
    out.WriteULong(FFlags);
    out << KvOFStream::EndLine;
}

// True means only that a key was found. The name may still be empty, so the caller has to test it.
bool KvPrjObject::ReadObj(SectionFileTokenizer& in) {
    if (!in.FindKey("include", false))
        return false;
    char name[kMaxName + 1] = {};
    if (in.GetString(name, sizeof name) == nullptr)
        name[0] = '\0';
    // Names keep the case they were written in; the model compares them without regard to case.
    SetName(name);
    std::uint32_t flags = 0;
    if (in.GetULong(flags)) {
        FFlags = flags;
    } else {
        // The flags are reset because the same object may be reused for several lines, and the
        // failed read must not spoil the next search.
        FFlags = 0;
        in.ClearFail();
    }
    return true;
}
