// Timers of a form by number, as the main window's quit timer needs them, and the runner that brings
// every call of another process to the user-interface thread.
#pragma once

#include "platform/com/LocalServer.h"
#include "platform/vcl/TTimer.h"

#include <functional>
#include <map>
#include <memory>

class KvFormTimers {
public:
    explicit KvFormTimers(QObject* owner) : owner_(owner) {}
    ~KvFormTimers();

    // Starts (or restarts) the timer of that number; its procedure may kill it.
    bool SetTimer(UINT id, UINT periodMs, std::function<void()> proc);
    void KillTimer(UINT id);
    bool IsRunning(UINT id) const { return timers_.count(id) > 0; }

private:
    QObject* owner_;
    std::map<UINT, TTimer*> timers_;
};

// Runs a call on the user-interface thread through the window layer, waiting for it: so calls of
// other processes also run inside dispatching waits and modal loops.
platform::LocalCallRunner UserInterfaceCallRunner();
