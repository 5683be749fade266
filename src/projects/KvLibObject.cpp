/*
 * Keeps the fixed name buffer zero-terminated, whether filled by a constructor or by SetName.
 */
#include "KvLibObject.h"

#include <cstring>

KvLibObject::KvLibObject() { FName[0] = '\0'; }

KvLibObject::KvLibObject(const char* name, bool lib) {
    SetName(name);
    SetLib(lib);
}

void KvLibObject::SetName(const char* name) {
    std::size_t n = name != nullptr ? std::strlen(name) : 0;
    // A path of 300 bytes is cut to 259, which leaves room for the zero.
    if (n > static_cast<std::size_t>(kMaxName))
        n = static_cast<std::size_t>(kMaxName);
    if (n > 0)
        std::memcpy(FName, name, n);
    FName[n] = '\0';
}
