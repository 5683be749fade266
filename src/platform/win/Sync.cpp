/*
 * Provides Win32-style events, semaphores, mutexes, waits and process handles on top of POSIX. A
 * handle is a number in one process-wide table, guarded by a single mutex, and several handles may
 * share an object. Waits turn handles into shared pointers and then loop in Wait, which tests
 * objects with Ready and claims them with Take. Events, mutexes and unnamed semaphores wake
 * waiters through one condition variable. Named semaphores are System V sets shared between
 * processes, and child processes are watched with waitpid; since neither signals that variable,
 * Wait polls them. Errors go to a per-thread last error.
 */
#include "Sync.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Each thread sees only its own errors. Several calls, SetEvent among them, leave the value alone
// on success, so it means something only after a failure or where a call sets it on purpose.
thread_local DWORD t_lastError = 0;

enum class Kind { Event, Semaphore, Mutex, Process, NamedSemaphore };

// One struct serves all kinds, and only the fields of its own kind have a meaning. The changing
// fields are used under State::mutex; semid is set before the object is shared and then stays, so
// it may be read without the lock.
struct Object {
    Kind kind;
    std::string name;
    // Event
    bool manualReset = false;
    bool signaled = false;
    // Semaphore
    LONG count = 0;
    LONG maximum = 0;
    // Mutex
    std::thread::id owner;
    // Zero means the mutex is free, and owner counts only above zero.
    unsigned recursion = 0;
    // Process
    int pid = -1;
    bool exited = false;
    DWORD exitCode = 0;
    bool hasTerminationCode = false;
    DWORD terminationCode = 0;
    // Named semaphore (System V set: 0 the count, 1 a lock for release, 2 the maximum)
    int semid = -1;
};

using ObjectPtr = std::shared_ptr<Object>;

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::uintptr_t, ObjectPtr> handles;
    // Weak, so that a name does not keep its object alive: when the last handle and the last wait
    // are gone, the entry has expired. Named semaphores are entered here too, which lets one
    // process share a single Object per name.
    std::map<std::string, std::weak_ptr<Object>> names; // process-local named objects
    // Starts above zero so that no valid handle equals nullptr, which stands for failure.
    std::uintptr_t nextId = 0x100;
};

State& S() {
    // Built on first use, so it works even when called from another static object's constructor.
    static State state;
    return state;
}

// The caller must hold S().mutex. Each call gives a new number, even for an object that already
// has handles, so each handle is closed on its own.
HANDLE AddHandle(const ObjectPtr& obj) {
    State& s = S();
    std::uintptr_t id = s.nextId;
    s.nextId += 4;
    s.handles[id] = obj;
    return reinterpret_cast<HANDLE>(id);
}

// The caller must hold S().mutex. The returned pointer keeps the object alive even if another
// thread closes the handle right after.
ObjectPtr Find(HANDLE h) {
    auto it = S().handles.find(reinterpret_cast<std::uintptr_t>(h));
    return it == S().handles.end() ? nullptr : it->second;
}

// --- System V named semaphores ---

union SemUn {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
};

key_t KeyForName(const std::string& name) {
    // Per user, as the names of a desktop session are.
    std::string full = "korvel-semaphore:" + std::to_string(::getuid()) + ":" + name;
    std::uint32_t h = 2166136261u;
    // Processes of one user must get the same key from the same name, so a change to the text or
    // to the hash cuts a program off from sets that others have already made.
    for (unsigned char c : full) {
        h ^= c;
        h *= 16777619u;
    }
    key_t key = static_cast<key_t>(h & 0x7FFFFFFF);
    // The mask above keeps the key non-negative. IPC_PRIVATE would make semget create a new
    // unshared set on each call, so that one result is replaced.
    return key == IPC_PRIVATE ? 1 : key;
}

int SemOp(int semid, unsigned short num, short op, bool wait, const timespec* timeout = nullptr) {
    // SEM_UNDO makes the kernel take back this process's changes when it ends, so a count or lock
    // held by a crashed process is returned. Without wait, an operation that would block fails
    // with EAGAIN.
    sembuf b{num, op, static_cast<short>(SEM_UNDO | (wait ? 0 : IPC_NOWAIT))};
    for (;;) {
        int r = timeout ? ::semtimedop(semid, &b, 1, timeout) : ::semop(semid, &b, 1);
        // A signal handler that interrupts the call does not end the wait; other errors go to the
        // caller in errno.
        if (r == 0 || errno != EINTR)
            return r;
    }
}

// Another program may be using the same key, so the set is accepted only if it belongs to this
// user and has the three semaphores expected here.
bool SemOwnedByUs(int semid) {
    semid_ds ds{};
    SemUn arg;
    arg.buf = &ds;
    if (::semctl(semid, 0, IPC_STAT, arg) != 0)
        return false;
    return ds.sem_perm.uid == ::getuid() && ds.sem_nsems == 3;
}

// Waits until the creator has set the initial values (it makes one semop after SETALL).
bool SemWaitInitialised(int semid) {
    for (int i = 0; i < 2000; ++i) {
        semid_ds ds{};
        SemUn arg;
        arg.buf = &ds;
        if (::semctl(semid, 0, IPC_STAT, arg) != 0)
            return false;
        // sem_otime stays zero until the first semop on the set. With 2000 looks 500 microseconds
        // apart, the wait gives up after about a second.
        if (ds.sem_otime != 0)
            return true;
        ::usleep(500);
    }
    return false;
}

ObjectPtr OpenNamedSemaphore(const std::string& name, bool create, LONG initial, LONG maximum, DWORD& error,
                             bool& existed) {
    key_t key = KeyForName(name);
    existed = false;
    int semid = -1;
    if (create) {
        // IPC_EXCL lets exactly one process create the set and fill it. The others get EEXIST and
        // go on to open it below.
        semid = ::semget(key, 3, IPC_CREAT | IPC_EXCL | 0600);
        if (semid >= 0) {
            unsigned short values[3] = {static_cast<unsigned short>(initial), 1,
                                        static_cast<unsigned short>(maximum)};
            SemUn arg;
            arg.array = values;
            // Taking and returning the lock leaves the values as they were, but it sets sem_otime,
            // for which SemWaitInitialised waits in other processes.
            if (::semctl(semid, 0, SETALL, arg) != 0 || SemOp(semid, 1, -1, true) != 0 ||
                SemOp(semid, 1, 1, true) != 0) {
                error = ERROR_INVALID_HANDLE;
                ::semctl(semid, 0, IPC_RMID);
                return nullptr;
            }
        } else if (errno != EEXIST) {
            error = errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_NOT_ENOUGH_MEMORY;
            return nullptr;
        }
    }
    if (semid < 0) {
        // A count and flags of zero open an existing set of any size without creating one;
        // SemOwnedByUs checks the size afterwards.
        semid = ::semget(key, 0, 0);
        if (semid < 0) {
            error = errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
            return nullptr;
        }
        if (!SemOwnedByUs(semid)) {
            error = ERROR_ACCESS_DENIED;
            return nullptr;
        }
        if (!SemWaitInitialised(semid)) {
            error = ERROR_TIMEOUT;
            return nullptr;
        }
        existed = true;
    }
    auto obj = std::make_shared<Object>();
    obj->kind = Kind::NamedSemaphore;
    obj->name = name;
    obj->semid = semid;
    // Read from the set, because the creator's maximum holds and not the one passed by a later
    // opener.
    obj->maximum = ::semctl(semid, 2, GETVAL);
    return obj;
}

// Semaphore 1 serves as a lock between releasing processes, so that two of them cannot both pass
// the maximum check and then exceed it together. Waiters do not take this lock, but they only
// lower the count, so the check stays true.
bool ReleaseNamed(Object& o, LONG n, LONG* previous, DWORD& error) {
    if (SemOp(o.semid, 1, -1, true) != 0) {
        error = ERROR_INVALID_HANDLE;
        return false;
    }
    int value = ::semctl(o.semid, 0, GETVAL);
    int maximum = ::semctl(o.semid, 2, GETVAL);
    bool ok = value >= 0 && maximum >= 0;
    if (!ok)
        error = ERROR_INVALID_HANDLE;
    else if (static_cast<long>(value) + n > maximum) {
        ok = false;
        error = ERROR_TOO_MANY_POSTS;
    } else if (SemOp(o.semid, 0, static_cast<short>(n), true) != 0) {
        ok = false;
        error = ERROR_INVALID_HANDLE;
    }
    // Reached on the failure paths as well, or the next release would block on the lock.
    SemOp(o.semid, 1, 1, true);
    if (ok && previous)
        *previous = value;
    return ok;
}

// --- waiting ---

void PollProcess(Object& o) {
    // A child can be reaped only once, so the first result is kept. Asking again would fail and
    // overwrite the real exit code.
    if (o.exited)
        return;
    int status = 0;
    pid_t r = ::waitpid(o.pid, &status, WNOHANG);
    if (r == 0)
        return;
    // Set for a failed waitpid too; otherwise a wait on that process would never end. A child
    // killed by signal 9 reports 128 + 9 = 137 unless a termination code was stored.
    o.exited = true;
    if (r < 0)
        o.exitCode = 0xFFFFFFFF; // reaped elsewhere: the code is lost
    else if (WIFEXITED(status))
        o.exitCode = static_cast<DWORD>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        o.exitCode = o.hasTerminationCode ? o.terminationCode : 128u + static_cast<DWORD>(WTERMSIG(status));
}

// Whether a wait on the object would succeed now, without taking it.
bool Ready(Object& o) {
    switch (o.kind) {
    case Kind::Event:
        return o.signaled;
    case Kind::Semaphore:
        return o.count > 0;
    case Kind::Mutex:
        // A mutex already held by this thread is ready for it again, so nested waits do not block.
        return o.recursion == 0 || o.owner == std::this_thread::get_id();
    case Kind::Process:
        PollProcess(o);
        return o.exited;
    case Kind::NamedSemaphore:
        // Only a snapshot: another process can take the count before Take does.
        return ::semctl(o.semid, 0, GETVAL) > 0;
    }
    return false;
}

// Takes what a successful wait takes. Named semaphores may fail here (another process was quicker).
bool Take(Object& o) {
    switch (o.kind) {
    case Kind::Event:
        // An auto-reset event lets one wait through and is cleared by it; a manual one stays set
        // until ResetEvent.
        if (!o.manualReset)
            o.signaled = false;
        return true;
    case Kind::Semaphore:
        --o.count;
        return true;
    case Kind::Mutex:
        o.owner = std::this_thread::get_id();
        ++o.recursion;
        return true;
    case Kind::Process:
        // An ended process stays signaled, so there is nothing to take and any number of waits
        // succeed.
        return true;
    case Kind::NamedSemaphore:
        // Must not block, because Wait calls this while holding S().mutex.
        return SemOp(o.semid, 0, -1, false) == 0;
    }
    return false;
}

// These kinds change through other processes, and nothing notifies S().changed then.
bool Polled(const Object& o) { return o.kind == Kind::Process || o.kind == Kind::NamedSemaphore; }

// Objects are tested before the deadline is, so a timeout of 0 still takes what is ready now. For
// INFINITE the deadline is computed but not used.
DWORD Wait(const std::vector<ObjectPtr>& objs, bool all, DWORD ms) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(ms == INFINITE ? 0 : ms);
    bool polled = false;
    for (const auto& o : objs)
        polled = polled || Polled(*o);

    // A lone named semaphore waits in the kernel.
    if (objs.size() == 1 && objs[0]->kind == Kind::NamedSemaphore) {
        // 1500 ms becomes 1 s and 500000000 ns. This branch sleeps without S().mutex, so other
        // threads can go on using their handles.
        timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        if (SemOp(objs[0]->semid, 0, -1, true, ms == INFINITE ? nullptr : &ts) == 0)
            return WAIT_OBJECT_0;
        if (errno == EAGAIN)
            return WAIT_TIMEOUT;
        t_lastError = ERROR_INVALID_HANDLE;
        return WAIT_FAILED;
    }

    std::unique_lock<std::mutex> lock(S().mutex);
    for (;;) {
        if (!all) {
            // The lowest ready index wins. If Take loses a named semaphore to another process, the
            // search goes on with the next object.
            for (size_t i = 0; i < objs.size(); ++i)
                if (Ready(*objs[i]) && Take(*objs[i]))
                    return WAIT_OBJECT_0 + static_cast<DWORD>(i);
        } else {
            // Nothing is taken until all objects are ready in the same pass, so a waiting thread
            // does not hold some of them while it waits for the rest. The lock keeps the local
            // objects unchanged between this test and Take.
            bool ready = true;
            for (const auto& o : objs)
                ready = ready && Ready(*o);
            if (ready) {
                // Named semaphores first: they alone can fail, and are given back when one does.
                std::vector<Object*> taken;
                bool ok = true;
                for (const auto& o : objs) {
                    if (o->kind != Kind::NamedSemaphore)
                        continue;
                    if (!Take(*o)) {
                        ok = false;
                        break;
                    }
                    taken.push_back(o.get());
                }
                if (ok) {
                    for (const auto& o : objs)
                        if (o->kind != Kind::NamedSemaphore)
                            Take(*o);
                    return WAIT_OBJECT_0;
                }
                for (Object* o : taken)
                    SemOp(o->semid, 0, 1, true);
            }
        }
        auto now = Clock::now();
        if (ms != INFINITE && now >= deadline)
            return WAIT_TIMEOUT;
        // An endless wait sleeps in slices of an hour and simply loops again.
        auto until = ms == INFINITE ? now + std::chrono::hours(1) : deadline;
        // With a process or named semaphore among the objects, the thread looks again after at
        // most 2 ms.
        if (polled)
            until = std::min(until, now + std::chrono::milliseconds(2));
        // Gives up the lock while asleep, so that other threads can signal. A wakeup without cause
        // does no harm, since the loop tests everything again.
        S().changed.wait_until(lock, until);
    }
}

// The caller must hold S().mutex. An entry whose object is gone is removed on the way and reported
// as not found.
ObjectPtr FindNamed(const std::string& name) {
    auto it = S().names.find(name);
    if (it == S().names.end())
        return nullptr;
    ObjectPtr o = it->second.lock();
    if (!o)
        S().names.erase(it);
    return o;
}

// For an existing name of the same kind this adds another handle and does not run init, so the
// caller's initial state is ignored. A name used by another kind is an error.
HANDLE CreateLocal(LPCSTR lpName, Kind kind, const std::function<void(Object&)>& init) {
    std::lock_guard<std::mutex> g(S().mutex);
    if (lpName && *lpName) {
        if (ObjectPtr o = FindNamed(lpName)) {
            if (o->kind != kind) {
                t_lastError = ERROR_INVALID_HANDLE;
                return nullptr;
            }
            t_lastError = ERROR_ALREADY_EXISTS;
            return AddHandle(o);
        }
    }
    auto o = std::make_shared<Object>();
    o->kind = kind;
    init(*o);
    if (lpName && *lpName) {
        o->name = lpName;
        S().names[lpName] = o;
    }
    // Callers tell a new object from an existing one by the last error, so an old value must not
    // remain.
    t_lastError = ERROR_SUCCESS;
    return AddHandle(o);
}

} // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
    return CreateLocal(lpName, Kind::Event, [&](Object& o) {
        o.manualReset = bManualReset != FALSE;
        o.signaled = bInitialState != FALSE;
    });
}

// Finds only events created in this process and leaves the last error alone on success.
HANDLE OpenEvent(DWORD, BOOL, LPCSTR lpName) {
    std::lock_guard<std::mutex> g(S().mutex);
    ObjectPtr o = lpName ? FindNamed(lpName) : nullptr;
    if (!o || o->kind != Kind::Event) {
        t_lastError = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    return AddHandle(o);
}

namespace {
BOOL SetEventState(HANDLE h, bool state) {
    std::lock_guard<std::mutex> g(S().mutex);
    ObjectPtr o = Find(h);
    if (!o || o->kind != Kind::Event) {
        t_lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    o->signaled = state;
    // Wakes all waiters, which test again one after another under the lock. For an auto-reset
    // event the first to get through clears it, and the rest go back to sleep.
    if (state)
        S().changed.notify_all();
    return TRUE;
}
} // namespace

BOOL SetEvent(HANDLE hEvent) { return SetEventState(hEvent, true); }
BOOL ResetEvent(HANDLE hEvent) { return SetEventState(hEvent, false); }

// Unnamed semaphores live in this process only; named ones are System V sets that other processes
// can open.
HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCSTR lpName) {
    if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
        t_lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    if (!lpName || !*lpName) {
        return CreateLocal(nullptr, Kind::Semaphore, [&](Object& o) {
            o.count = lInitialCount;
            o.maximum = lMaximumCount;
        });
    }
    if (lMaximumCount > 32767) { // the kernel's limit for a System V semaphore
        t_lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    std::lock_guard<std::mutex> g(S().mutex);
    // A name already open in this process reuses its Object and only gets a new handle, without a
    // call to the kernel.
    if (ObjectPtr o = FindNamed(lpName)) {
        if (o->kind != Kind::NamedSemaphore) {
            t_lastError = ERROR_INVALID_HANDLE;
            return nullptr;
        }
        t_lastError = ERROR_ALREADY_EXISTS;
        return AddHandle(o);
    }
    DWORD error = 0;
    bool existed = false;
    ObjectPtr o = OpenNamedSemaphore(lpName, true, lInitialCount, lMaximumCount, error, existed);
    if (!o) {
        t_lastError = error;
        return nullptr;
    }
    S().names[lpName] = o;
    t_lastError = existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
    return AddHandle(o);
}

HANDLE OpenSemaphore(DWORD, BOOL, LPCSTR lpName) {
    if (!lpName || !*lpName) {
        t_lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    std::lock_guard<std::mutex> g(S().mutex);
    if (ObjectPtr o = FindNamed(lpName)) {
        if (o->kind != Kind::NamedSemaphore) {
            t_lastError = ERROR_INVALID_HANDLE;
            return nullptr;
        }
        return AddHandle(o);
    }
    DWORD error = 0;
    bool existed = false;
    ObjectPtr o = OpenNamedSemaphore(lpName, false, 0, 0, error, existed);
    if (!o) {
        t_lastError = error;
        return nullptr;
    }
    S().names[lpName] = o;
    return AddHandle(o);
}

BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
    ObjectPtr o;
    {
        // The lock is dropped before ReleaseNamed, which can block on the set's own lock. The
        // shared pointer keeps the object alive until then.
        std::lock_guard<std::mutex> g(S().mutex);
        o = Find(hSemaphore);
        if (!o || (o->kind != Kind::Semaphore && o->kind != Kind::NamedSemaphore)) {
            t_lastError = ERROR_INVALID_HANDLE;
            return FALSE;
        }
        if (lReleaseCount <= 0) {
            t_lastError = ERROR_INVALID_PARAMETER;
            return FALSE;
        }
        if (o->kind == Kind::Semaphore) {
            // Written as a subtraction because count plus release could overflow. With a maximum
            // of 5, a count of 4 and a release of 2, 4 > 3 refuses the call.
            if (o->count > o->maximum - lReleaseCount) {
                t_lastError = ERROR_TOO_MANY_POSTS;
                return FALSE;
            }
            if (lpPreviousCount)
                *lpPreviousCount = o->count;
            o->count += lReleaseCount;
            S().changed.notify_all();
            return TRUE;
        }
    }
    DWORD error = 0;
    if (!ReleaseNamed(*o, lReleaseCount, lpPreviousCount, error)) {
        t_lastError = error;
        return FALSE;
    }
    return TRUE;
}

// bInitialOwner matters only for a new mutex: on an existing name the caller gets a handle but not
// ownership, and has to wait for it.
HANDLE CreateMutex(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
    return CreateLocal(lpName, Kind::Mutex, [&](Object& o) {
        if (bInitialOwner) {
            o.owner = std::this_thread::get_id();
            o.recursion = 1;
        }
    });
}

BOOL ReleaseMutex(HANDLE hMutex) {
    std::lock_guard<std::mutex> g(S().mutex);
    ObjectPtr o = Find(hMutex);
    if (!o || o->kind != Kind::Mutex) {
        t_lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    if (o->recursion == 0 || o->owner != std::this_thread::get_id()) {
        t_lastError = ERROR_NOT_OWNER;
        return FALSE;
    }
    // A thread must release as often as it has taken the mutex; waiters are woken only when the
    // count reaches zero.
    if (--o->recursion == 0) {
        o->owner = std::thread::id();
        S().changed.notify_all();
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
        t_lastError = ERROR_INVALID_PARAMETER;
        return WAIT_FAILED;
    }
    std::vector<ObjectPtr> objs;
    {
        // The lock ends with this block, since Wait takes it again and a std::mutex must not be
        // locked twice by one thread. The collected pointers keep the objects valid if a handle is
        // closed during the wait.
        std::lock_guard<std::mutex> g(S().mutex);
        std::set<Object*> seen;
        for (DWORD i = 0; i < nCount; ++i) {
            ObjectPtr o = Find(lpHandles[i]);
            if (!o) {
                t_lastError = ERROR_INVALID_HANDLE;
                return WAIT_FAILED;
            }
            if (bWaitAll && !seen.insert(o.get()).second) {
                t_lastError = ERROR_INVALID_PARAMETER; // the same object twice cannot all be taken
                return WAIT_FAILED;
            }
            objs.push_back(std::move(o));
        }
    }
    return Wait(objs, bWaitAll != FALSE, dwMilliseconds);
}

BOOL CloseHandle(HANDLE hObject) {
    std::lock_guard<std::mutex> g(S().mutex);
    auto it = S().handles.find(reinterpret_cast<std::uintptr_t>(hObject));
    if (it == S().handles.end()) {
        t_lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    ObjectPtr o = it->second;
    S().handles.erase(it);
    // The table's reference is already gone, so a count of 1 means that no other handle and no
    // running wait uses the process.
    if (o->kind == Kind::Process && o.use_count() == 1)
        PollProcess(*o); // reap a child that has ended, so no zombie is left behind
    return TRUE;
}

// Keeps the low 32 bits, so the count returns to 0 after 2^32 ms, about 49.7 days. Differences are
// best taken in unsigned arithmetic.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

ULONGLONG GetTickCount64() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // 2 s and 500000000 ns give 2000 + 500 = 2500 ms. The monotonic clock is not moved by changes
    // to the system time.
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec / 1000000);
}

void Sleep(DWORD dwMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds)); }

namespace platform {

// The pid should be a child of this process: waitpid fails for others, and PollProcess would then
// report them as ended with code 0xFFFFFFFF.
HANDLE RegisterProcessHandle(int pid) {
    std::lock_guard<std::mutex> g(S().mutex);
    auto o = std::make_shared<Object>();
    o->kind = Kind::Process;
    o->pid = pid;
    return AddHandle(o);
}

int ProcessIdOfHandle(HANDLE h) {
    std::lock_guard<std::mutex> g(S().mutex);
    ObjectPtr o = Find(h);
    return o && o->kind == Kind::Process ? o->pid : -1;
}

bool ProcessExitCodeOfHandle(HANDLE h, DWORD& exitCode, bool& running) {
    std::lock_guard<std::mutex> g(S().mutex);
    ObjectPtr o = Find(h);
    if (!o || o->kind != Kind::Process)
        return false;
    PollProcess(*o);
    // While the process runs, exitCode is still 0, so a caller must look at running first.
    running = !o->exited;
    exitCode = o->exitCode;
    return true;
}

bool DestroyNamedSemaphore(const char* name) {
    if (!name || !*name)
        return false;
    std::lock_guard<std::mutex> g(S().mutex);
    // Forgets the name so that the next create makes a new set. Handles that are already open keep
    // the removed set's id, and their operations then fail.
    S().names.erase(name);
    int semid = ::semget(KeyForName(name), 0, 0);
    return semid >= 0 && SemOwnedByUs(semid) && ::semctl(semid, 0, IPC_RMID) == 0;
}

// Only records the code and does not end the process. PollProcess uses it if the child dies by a
// signal; a normal exit keeps its own code, and after the end has been noticed the call changes
// nothing.
bool SetProcessTerminationCode(HANDLE h, DWORD exitCode) {
    std::lock_guard<std::mutex> g(S().mutex);
    ObjectPtr o = Find(h);
    if (!o || o->kind != Kind::Process)
        return false;
    if (!o->exited) {
        o->hasTerminationCode = true;
        o->terminationCode = exitCode;
    }
    return true;
}

} // namespace platform
