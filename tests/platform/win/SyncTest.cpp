/*
 * These tests cover events, semaphores, mutexes and the waits on them. A short timeout shows that
 * an object is not signalled, while the 5000 ms waits are only an upper limit for a signal that
 * Later sends from a second thread. Handle closes the objects when a test ends, except where
 * closing is itself being tested. The instance-counting test also starts a helper process that
 * ends while holding a semaphore unit.
 */
#include "Helper.h"
#include "platform/win/Sync.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace {

// Sets or releases an object from another thread after a delay.
template <class Fn> std::thread Later(int ms, Fn fn) {
    // The function object is copied into the thread, but the callers' lambdas refer to their local
    // handles. Callers therefore join the thread before those handles are closed; destroying an
    // unjoined std::thread would also end the program.
    return std::thread([ms, fn] {
        Sleep(static_cast<DWORD>(ms));
        fn();
    });
}

// Owns the handle and closes it at the end of the scope, doing nothing for null. It must not be
// copied, since both copies would close the same handle.
struct Handle {
    HANDLE h;
    explicit Handle(HANDLE x) : h(x) {}
    ~Handle() {
        if (h)
            CloseHandle(h);
    }
};

} // namespace

TEST(Sync, AutoResetEventTimesOutThenWakesAWaiterOnce) {
    Handle e(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    ASSERT_TRUE(e.h);
    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(WaitForSingleObject(e.h, 60), WAIT_TIMEOUT);
    // The limit is 5 ms below the requested 60 to allow for the coarse steps of the tick counter.
    EXPECT_GE(GetTickCount64() - start, 55u);

    auto t = Later(30, [&] { SetEvent(e.h); });
    EXPECT_EQ(WaitForSingleObject(e.h, 5000), WAIT_OBJECT_0);
    t.join();
    EXPECT_EQ(WaitForSingleObject(e.h, 0), WAIT_TIMEOUT); // reset by the wait
}

TEST(Sync, ManualResetEventStaysSetUntilReset) {
    // The two flags make it a manual-reset event that starts out set, so neither of the next two
    // waits uses up the signal.
    Handle e(CreateEvent(nullptr, TRUE, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(e.h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e.h, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(e.h));
    EXPECT_EQ(WaitForSingleObject(e.h, 0), WAIT_TIMEOUT);
}

TEST(Sync, SemaphoreCountsTimesOutAndIsReleasedFromAnotherThread) {
    Handle s(CreateSemaphore(nullptr, 1, 2, nullptr));
    ASSERT_TRUE(s.h);
    EXPECT_EQ(WaitForSingleObject(s.h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s.h, 40), WAIT_TIMEOUT);
    auto t = Later(30, [&] { ReleaseSemaphore(s.h, 1, nullptr); });
    EXPECT_EQ(WaitForSingleObject(s.h, 5000), WAIT_OBJECT_0);
    t.join();
    LONG previous = -1;
    // The wait above took the only unit, so the count goes from 0 to the maximum of 2. One more
    // release would make 3; it fails and adds nothing.
    ASSERT_TRUE(ReleaseSemaphore(s.h, 2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(s.h, 1, &previous)); // past the maximum
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TOO_MANY_POSTS));
    // An initial count above the maximum is refused at creation.
    EXPECT_FALSE(CreateSemaphore(nullptr, 3, 2, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(Sync, WaitOnSeveralObjects) {
    Handle sem(CreateSemaphore(nullptr, 0, 1, nullptr));
    Handle cancel(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    HANDLE both[2] = {sem.h, cancel.h};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 30), WAIT_TIMEOUT);
    auto t = Later(20, [&] { SetEvent(cancel.h); });
    // The result carries the index of the signalled object, here 1 for the cancel event.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5000), WAIT_OBJECT_0 + 1);
    t.join();
    // Waiting for all takes nothing until all are signalled.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), WAIT_TIMEOUT);
    // The event is of the manual kind, so it stays set and the next wait for both lacks only the
    // semaphore.
    EXPECT_EQ(WaitForSingleObject(cancel.h, 0), WAIT_OBJECT_0);
    auto t2 = Later(20, [&] { ReleaseSemaphore(sem.h, 1, nullptr); });
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 5000), WAIT_OBJECT_0);
    t2.join();
    EXPECT_EQ(WaitForSingleObject(sem.h, 0), WAIT_TIMEOUT); // the unit was taken
    // The same object may not appear twice when waiting for all.
    HANDLE twice[2] = {sem.h, sem.h};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
}

TEST(Sync, MutexIsReentrantForItsOwnerOnly) {
    // The creating thread owns the mutex from the start, and the wait below adds a second level.
    // It therefore takes two releases before another thread can get it.
    Handle m(CreateMutex(nullptr, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(m.h, 0), WAIT_OBJECT_0);
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(m.h, 10), WAIT_TIMEOUT);
        EXPECT_FALSE(ReleaseMutex(m.h));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));
    }).join();
    EXPECT_TRUE(ReleaseMutex(m.h));
    EXPECT_TRUE(ReleaseMutex(m.h));
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(m.h, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(m.h));
    }).join();
}

TEST(Sync, NamedLocalObjectsAreShared) {
    Handle a(CreateEvent(nullptr, TRUE, FALSE, "korvel-test-event"));
    // Creating an existing name succeeds and gives a second handle to the same object. Only the
    // last error tells the cases apart, so it has to be read before any other call.
    Handle b(CreateEvent(nullptr, TRUE, FALSE, "korvel-test-event"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    SetEvent(a.h);
    EXPECT_EQ(WaitForSingleObject(b.h, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(CreateMutex(nullptr, FALSE, "korvel-test-event")); // another kind has the name
}

TEST(Sync, StaleAndForgedHandlesFailCleanly) {
    // A bare HANDLE is used because the test closes it by hand, and Handle would close it once
    // more.
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    EXPECT_TRUE(CloseHandle(e));
    EXPECT_FALSE(CloseHandle(e));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(e));
    EXPECT_FALSE(SetEvent(reinterpret_cast<HANDLE>(std::uintptr_t{0xdead})));
    EXPECT_FALSE(ReleaseSemaphore(nullptr, 1, nullptr));
    EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
}

// The single-instance check: a named counting semaphore of 1000 units; a unit taken by a process that
// dies is given back.
TEST(Sync, NamedSemaphoreCountsInstancesAcrossProcesses) {
    // The process id keeps test runs going on at the same time from sharing one semaphore.
    std::string name = "korvel-test-instance-" + std::to_string(::getpid());
    Handle s(CreateSemaphore(nullptr, 1000, 1000, name.c_str()));
    ASSERT_TRUE(s.h) << GetLastError();
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    {
        Handle again(CreateSemaphore(nullptr, 1000, 1000, name.c_str()));
        EXPECT_TRUE(again.h);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    }
    ASSERT_EQ(WaitForSingleObject(s.h, INFINITE), WAIT_OBJECT_0);
    LONG previous = 0;
    ASSERT_TRUE(ReleaseSemaphore(s.h, 1, &previous));
    // One unit of 1000 was taken, so the count before the release was 999. A second running
    // instance would have made it 998.
    EXPECT_EQ(previous, 999); // no other instance
    ASSERT_EQ(WaitForSingleObject(s.h, INFINITE), WAIT_OBJECT_0);

    DWORD code = 0;
    // The helper takes a unit and ends with code 9 without releasing it. If that unit were lost,
    // the next release would report 998.
    std::string out = wintest::RunHelper({"semtake", name}, &code);
    EXPECT_EQ(out, "taken\n");
    EXPECT_EQ(code, 9u);
    // The helper died holding a unit; the kernel gave it back.
    ASSERT_TRUE(ReleaseSemaphore(s.h, 1, &previous));
    EXPECT_EQ(previous, 999);
    EXPECT_FALSE(ReleaseSemaphore(s.h, 1, &previous));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TOO_MANY_POSTS));
    // The name goes away although this process still has the semaphore open, so opening it by name
    // fails afterwards.
    EXPECT_TRUE(platform::DestroyNamedSemaphore(name.c_str()));
    EXPECT_FALSE(OpenSemaphore(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str()));
}

TEST(Sync, TickCountAdvances) {
    DWORD a = GetTickCount();
    Sleep(20);
    // The unsigned subtraction stays correct even if the 32-bit counter wraps between the two
    // readings.
    EXPECT_GE(GetTickCount() - a, 15u);
}
