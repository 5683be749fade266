/*
 * Keeps at most one timer per number for a form, and supplies a runner that carries calls over to
 * the user-interface thread.
 */
#include "KvFormTimers.h"

#include "platform/vcl/QtWindowLayer.h"

KvFormTimers::~KvFormTimers() {
    for (const auto& [id, timer] : timers_)
        delete timer;
}

bool KvFormTimers::SetTimer(UINT id, UINT periodMs, std::function<void()> proc) {
    if (periodMs == 0)
        return false;
    // A timer already running under this number is replaced. A zero period has returned above and
    // leaves it running.
    KillTimer(id);
    auto* timer = new TTimer(owner_);
    timer->OnTimer = std::move(proc);
    timer->SetInterval(periodMs);
    timers_[id] = timer;
    return true;
}

void KvFormTimers::KillTimer(UINT id) {
    const auto it = timers_.find(id);
    if (it == timers_.end())
        return;
    TTimer* timer = it->second;
    // Erased before the timer is disposed of, so a procedure that kills its own timer can set the
    // same number again at once.
    timers_.erase(it);
    timer->SetEnabled(false);
    timer->deleteLater(); // it may be running its own procedure now
}

platform::LocalCallRunner UserInterfaceCallRunner() {
    return [](const std::function<void()>& call) {
        platform::RunOnUserInterfaceThread([&]() -> LRESULT {
            call();
            return 0;
        });
    };
}
