// The stacking of floating windows that stay on top: turning it off for one window must not drop the
// others below it. Only the stacking order changes, never a position or size.
#pragma once

#include <vector>

class IKvStackedWindow {
public:
    virtual bool IsFloatingWindow() const = 0;
    virtual bool GetStayOnTopFlag() const = 0;
    virtual void SetTopmost(bool on) = 0;
    // To the top of the windows that are not topmost.
    virtual void RaiseAmongNormal() = 0;

protected:
    ~IKvStackedWindow() = default;
};

// Applies a window's new stay-on-top flag (already stored) to the stacking; others: every dockable
// window. A docked window waits until it floats.
void ApplyStayOnTop(IKvStackedWindow& window, bool on, const std::vector<IKvStackedWindow*>& others);
