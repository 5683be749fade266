#include "TTimer.h"

TTimer::TTimer(QObject* owner) : QObject(owner) {
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (OnTimer)
            OnTimer();
    });
    Update();
}

void TTimer::SetInterval(UINT ms) {
    if (ms == interval_)
        return;
    interval_ = ms;
    Update();
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    Update();
}

// A change of interval or a re-enable starts the period afresh, as the platform's timer does.
void TTimer::Update() {
    timer_.stop();
    if (enabled_ && interval_ > 0)
        timer_.start(static_cast<int>(std::min<UINT>(interval_, 0x7FFFFFFF)));
}
