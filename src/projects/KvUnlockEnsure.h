// The scope in which a controller project is opened or closed: the communication loop is locked and
// switched off (its lock count raised) for the whole scope, so that no pass touches the controller
// object, the operand registry or the windows while the project's files are read or written. The
// scope ends also when an exception leaves it.
#pragma once

class KvUnlockEnsure {
public:
    // Locks the loop without time-out, raises the lock count and writes
    // "Communication loop shortcutted, LockCount = n" to the communication monitor.
    KvUnlockEnsure();
    // Lowers the count, unlocks when the lock was taken and writes
    // "Communication loop enabled, LockCount = n".
    ~KvUnlockEnsure();
    KvUnlockEnsure(const KvUnlockEnsure&) = delete;
    KvUnlockEnsure& operator=(const KvUnlockEnsure&) = delete;

    // Whether the lock was taken when the scope began.
    const bool Locked;
};
