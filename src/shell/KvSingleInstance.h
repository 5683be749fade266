// One environment at a time, unless the user wants more: every instance holds one unit of a named
// semaphore of 1000 units, so a count below 999 after taking one means another instance runs. The
// semaphore is system-wide for the user and the kernel gives a unit back when its process ends.
#pragma once

#include "KvStartAnswer.h"
#include "platform/win/WinTypes.h"

#include <string>

// The semaphore's name; with KORVEL_REGISTRY_DIR set that folder is appended, so environments running
// against registries of their own (tests side by side) never see each other.
std::string InstanceSemaphoreName();

// Creates or opens the semaphore; null when neither gives a handle (the check is then skipped).
HANDLE OpenInstanceSemaphore();

// Takes this instance's unit. When another instance holds one, asks Abort (end with 0, the unit kept
// until the process ends), Retry (the count set back to that of a single instance) or Ignore (go on).
// A null semaphore, or one whose units cannot be counted, goes on without asking.
KvStartAnswer CheckSingleInstance(HANDLE semaphore);

// At shutdown: gives the unit back and closes the handle (then null) when no other instance holds one.
void ReleaseInstanceUnit(HANDLE& semaphore);
