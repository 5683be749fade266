/*
 * Holds the single registered host in an atomic pointer, without taking ownership of it.
 */
#include "KvCompileServicesHost.h"

#include <atomic>

namespace {
std::atomic<KvCompileServicesHost*> g_pHost{nullptr};
}

KvCompileServicesHost* GetCompileServicesHost() {
    return g_pHost.load();
}

void SetCompileServicesHost(KvCompileServicesHost* host) {
    g_pHost.store(host);
}
