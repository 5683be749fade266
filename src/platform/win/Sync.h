// Kernel synchronisation objects: events, semaphores, mutexes, waits on one or several objects, the tick
// count. Handles come from the stand-in's own table; closing one twice or using a forged one fails with
// ERROR_INVALID_HANDLE, never a crash.
//
// Unnamed objects and named events and mutexes live inside the process (a second create by the same name
// gives the same object and ERROR_ALREADY_EXISTS). Named semaphores are system-wide for the user: a System V
// semaphore set whose changes are undone when a process ends, so a crashed process gives its units back.
#pragma once

#include "WinTypes.h"

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED_0 = 0x00000080;
constexpr DWORD WAIT_ABANDONED = WAIT_ABANDONED_0;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD SEMAPHORE_MODIFY_STATE = 0x0002;
constexpr DWORD SEMAPHORE_ALL_ACCESS = 0x1F0003;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD EVENT_ALL_ACCESS = 0x1F0003;
constexpr DWORD MUTEX_ALL_ACCESS = 0x1F0001;

DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                   LPCSTR lpName);
HANDLE OpenEvent(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount, LONG lMaximumCount,
                       LPCSTR lpName);
HANDLE OpenSemaphore(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// Fails with ERROR_TOO_MANY_POSTS (count unchanged) when the count would pass the maximum.
BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);

// A mutex is owned by a thread and may be taken again by its owner; only the owner releases it.
HANDLE CreateMutex(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
BOOL ReleaseMutex(HANDLE hMutex);

// Waits on events, semaphores, mutexes and processes (signalled once they have ended).
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);
BOOL CloseHandle(HANDLE hObject);

DWORD GetTickCount();
ULONGLONG GetTickCount64();
void Sleep(DWORD dwMilliseconds);

namespace platform {

// Adds a process object to the handle table (used by the process layer); the handle is signalled once
// the child has ended and been reaped, its exit code then kept for GetExitCodeProcess.
HANDLE RegisterProcessHandle(int pid);
// The pid behind a process handle, -1 for anything else.
int ProcessIdOfHandle(HANDLE h);
// False for a bad handle; else running tells whether the process still runs, and exitCode its code once
// it has ended (a code set by TerminateProcess, else the exit status, or 128 + the signal that ended it).
bool ProcessExitCodeOfHandle(HANDLE h, DWORD& exitCode, bool& running);
// Removes a named semaphore from the system (tests and uninstall); false when there is none.
bool DestroyNamedSemaphore(const char* name);
// The code a process handle reports once the process ends by a signal sent through TerminateProcess.
bool SetProcessTerminationCode(HANDLE h, DWORD exitCode);

} // namespace platform
