// The nine window numbers with which the user reaches a window by Alt and a digit. A window holds at
// most one number, a number belongs to at most one window; a dockable window shows its number in
// front of its caption.
#pragma once

#include <cstdint>
#include <string>

// What the numbers need of a window.
class IKvNumberedWindow {
public:
    virtual std::string GetNumberedCaption() const = 0;
    virtual void SetNumberedCaption(const std::string& caption) = 0;
    // Windows with docking support change their caption with their number.
    virtual bool HasDockSupport() const = 0;

protected:
    ~IKvNumberedWindow() = default;
};

// The caption with the number in front: "3: Messages 1", or "3*x" for a caption "*x".
std::string AddWindowNumberPrefix(const std::string& caption, int number);
// The caption without the prefix of number n; unchanged when it does not begin with the digit.
std::string RemoveWindowNumberPrefix(const std::string& caption, int number);

class KvWindowNumbers {
public:
    static constexpr int kCount = 9;

    // 1 to 9, or 0 without a number.
    int GetNumberOfWindow(const IKvNumberedWindow* window) const;
    // Null for numbers outside 1 to 9.
    IKvNumberedWindow* GetWindowWithNumber(int number) const;
    // Bit n-1 for every taken number n.
    std::uint32_t GetMaskOfNumberedWindows() const;

    // 0 takes the number away; 1 to 9 gives it (from whichever window held it); -1 gives the lowest
    // free one. The number, 0 for a number taken away, -1 when none was held, all are taken or the
    // number is out of range.
    int AssignWindowNumber(IKvNumberedWindow* window, int number);
    // A dockable window's own call: false for n outside 0 to 9 (so 11, "no change", changes nothing).
    bool SetWindowNumber(IKvNumberedWindow* window, int number, bool changeCaption);
    // The window goes away: its number becomes free, its caption is restored.
    void Forget(IKvNumberedWindow* window);

private:
    // Takes the window's number away; returns it (0 when it held none).
    int TakeAway(IKvNumberedWindow* window, bool restoreCaption);

    IKvNumberedWindow* m_Windows[kCount] = {};
};

// The environment's one table.
KvWindowNumbers& WindowNumbers();
