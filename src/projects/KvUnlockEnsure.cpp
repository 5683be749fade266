/*
 * Ties the communication loop's lock, and a count on the collection, to an object's lifetime, and
 * logs both ends of it.
 */
#include "KvUnlockEnsure.h"

#include "plccomm/CommMonitor.h"
#include "plccomm/KvCommCollection.h"
#include "platform/vcl/WindowLayer.h"

#include <cstdio>

namespace {

constexpr BYTE kMonitorAddress = 255;

void LogCount(const char* format, long count) {
    char text[80];
    std::snprintf(text, sizeof text, format, count);
    MonitorLogText(kMonitorAddress, false, text, 0);
}

bool LockLoopWithoutTimeout() { return LockCommLoop(platform::kWaitInfinite); }

} // namespace

// Without a registry there is no loop to switch off: nothing is locked and the count stays 0.
KvUnlockEnsure::KvUnlockEnsure() : Locked(LockLoopWithoutTimeout()) {
    KvCommCollection* registry = GetCommCollection();
    const long count = registry ? ++registry->LockCount : 0;
    LogCount("Communication loop shortcutted, LockCount = %ld", count);
}

KvUnlockEnsure::~KvUnlockEnsure() {
    KvCommCollection* registry = GetCommCollection();
    // Lowered while the lock is still held, so whoever takes the lock next finds the new count.
    // The count goes down even if the lock was not taken; only the unlocking depends on Locked.
    const long count = registry ? --registry->LockCount : 0;
    if (Locked)
        UnlockCommLoop();
    LogCount("Communication loop enabled, LockCount = %ld", count);
}
