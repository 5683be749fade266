/*
 * Counts running instances by the units missing from a shared semaphore. The handle from
 * OpenInstanceSemaphore goes to CheckSingleInstance at start and to ReleaseInstanceUnit at
 * shutdown. Both learn the count from the previous value that ReleaseSemaphore reports.
 */
#include "KvSingleInstance.h"

#include "kvutils/KvMsgTable.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/Sync.h"

#include <cstdlib>

namespace {

constexpr LONG kUnits = 1000;
// The count while exactly one instance holds its unit.
constexpr LONG kOneInstance = kUnits - 1;
constexpr int kMsgAlreadyRunningFirst = 3000;
constexpr int kMsgAlreadyRunningLast = 3006;

bool Take(HANDLE semaphore) { return WaitForSingleObject(semaphore, INFINITE) == WAIT_OBJECT_0; }

// Gives one unit back and takes it again, reading the count as it was before.
bool ReadCount(HANDLE semaphore, LONG& count) {
    // The caller must already hold its unit: alone it reads 999, with one other instance 998.
    return ReleaseSemaphore(semaphore, 1, &count) && Take(semaphore);
}

std::string AlreadyRunningText() {
    std::string text;
    // The pieces are joined with nothing between them.
    for (int id = kMsgAlreadyRunningFirst; id <= kMsgAlreadyRunningLast; ++id)
        text += GetMsgStr(id);
    return text;
}

} // namespace

std::string InstanceSemaphoreName() {
    std::string name = "$$$Xziayn$$$Knedkwf$$$Ioxcptj$$$Jalncoswa$$$";
    if (const char* dir = std::getenv("KORVEL_REGISTRY_DIR"); dir && *dir)
        name += dir;
    return name;
}

HANDLE OpenInstanceSemaphore() {
    const std::string name = InstanceSemaphoreName();
    HANDLE semaphore = CreateSemaphore(nullptr, kUnits, kUnits, name.c_str());
    if (!semaphore && GetLastError() == ERROR_ALREADY_EXISTS)
        semaphore = OpenSemaphore(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str());
    return semaphore;
}

KvStartAnswer CheckSingleInstance(HANDLE semaphore) {
    LONG count = 0;
    // Take waits without limit, so with all 1000 units out the start blocks here.
    if (!semaphore || !Take(semaphore) || !ReadCount(semaphore, count) || count >= kOneInstance)
        return KvStartAnswer::GoOn();
    const int answer = platform::GetWindowLayer().MessageBox(
        0, AlreadyRunningText(), "Korvel", MB_ABORTRETRYIGNORE | MB_ICONWARNING | MB_TASKMODAL);
    if (answer == IDABORT)
        return KvStartAnswer::End(0);
    // Read again, as instances may have ended while the question was open. A count of 997 gets 2
    // units back; at 999 nothing is released.
    if (answer == IDRETRY && ReadCount(semaphore, count) && kOneInstance - count >= 1)
        ReleaseSemaphore(semaphore, kOneInstance - count, nullptr);
    return KvStartAnswer::GoOn();
}

void ReleaseInstanceUnit(HANDLE& semaphore) {
    LONG previous = 0;
    // The previous count still lacks this instance's unit, so 999 means no other is out.
    if (semaphore && ReleaseSemaphore(semaphore, 1, &previous) && previous >= kOneInstance) {
        CloseHandle(semaphore);
        semaphore = nullptr;
    }
}
