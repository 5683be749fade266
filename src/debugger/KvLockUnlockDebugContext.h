// Holds the debug context's lock for a scope.
#pragma once

#include "KvDebugContext.h"

// Locks in the constructor and unlocks in the destructor, so an early return also gives the lock
// back; without an argument, TheDebugContext must already be set.
class KvLockUnlockDebugContext {
public:
    explicit KvLockUnlockDebugContext(KvDebugContext& context = *TheDebugContext) : m_Context(context)
    {
        m_Context.Lock();
    }
    ~KvLockUnlockDebugContext() { m_Context.Unlock(); }
    KvLockUnlockDebugContext(const KvLockUnlockDebugContext&) = delete;
    KvLockUnlockDebugContext& operator=(const KvLockUnlockDebugContext&) = delete;

private:
    KvDebugContext& m_Context;
};
