// A timer of the user-interface thread: fires OnTimer every Interval ms while Enabled.
#pragma once

#include "platform/win/WinTypes.h"

#include <QObject>
#include <QTimer>

#include <functional>

class TTimer : public QObject {
    Q_OBJECT

public:
    explicit TTimer(QObject* owner = nullptr);

    // Enabled by default with 1000 ms; an interval of 0 stops it.
    UINT Interval() const { return interval_; }
    void SetInterval(UINT ms);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    std::function<void()> OnTimer;

private:
    void Update();

    QTimer timer_;
    UINT interval_ = 1000;
    bool enabled_ = true;
};
