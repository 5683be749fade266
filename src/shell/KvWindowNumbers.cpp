/*
 * Keeps a table of nine slots, slot n-1 holding the window with number n, and rewrites captions as
 * numbers move. Giving a number first frees the window's old one, then takes the wanted one from
 * its holder, and only then fills the slot, so neither a window nor a number appears twice. The
 * table stores plain pointers, so a window must be passed to Forget before it is destroyed.
 */
#include "KvWindowNumbers.h"

std::string AddWindowNumberPrefix(const std::string& caption, int number) {
    const char digit = static_cast<char>('0' + number);
    if (!caption.empty() && caption[0] == '*')
        return digit + caption;
    return std::string(1, digit) + ": " + caption;
}

std::string RemoveWindowNumberPrefix(const std::string& caption, int number) {
    // "3: Messages 1" with number 3 gives "Messages 1", and "3*x" gives "*x", the star being part
    // of the caption itself. A bare "3" is too short to hold a prefix and stays.
    if (caption.size() < 2 || caption[0] != static_cast<char>('0' + number))
        return caption;
    std::size_t from;
    if (caption[1] == ':')
        from = 2;
    else if (caption[1] == '*')
        from = 1;
    else
        return caption;
    while (from < caption.size() && caption[from] == ' ')
        ++from;
    return caption.substr(from);
}

int KvWindowNumbers::GetNumberOfWindow(const IKvNumberedWindow* window) const {
    if (window == nullptr)
        return 0;
    for (int i = 0; i < kCount; ++i)
        if (m_Windows[i] == window)
            return i + 1;
    return 0;
}

IKvNumberedWindow* KvWindowNumbers::GetWindowWithNumber(int number) const {
    return number >= 1 && number <= kCount ? m_Windows[number - 1] : nullptr;
}

std::uint32_t KvWindowNumbers::GetMaskOfNumberedWindows() const {
    std::uint32_t mask = 0;
    for (int i = 0; i < kCount; ++i)
        if (m_Windows[i] != nullptr)
            mask |= 1u << i;
    return mask;
}

int KvWindowNumbers::TakeAway(IKvNumberedWindow* window, bool restoreCaption) {
    const int number = GetNumberOfWindow(window);
    if (number == 0)
        return 0;
    m_Windows[number - 1] = nullptr;
    if (restoreCaption && window->HasDockSupport())
        window->SetNumberedCaption(RemoveWindowNumberPrefix(window->GetNumberedCaption(), number));
    return number;
}

int KvWindowNumbers::AssignWindowNumber(IKvNumberedWindow* window, int number) {
    if (window == nullptr)
        return -1;
    if (number == 0)
        return TakeAway(window, true) != 0 ? 0 : -1;
    if (number == -1) {
        // The window's present number counts as taken, so a holder of 1 moves to 2 when that is
        // free.
        for (int i = 0; i < kCount && number == -1; ++i)
            if (m_Windows[i] == nullptr)
                number = i + 1;
        if (number == -1)
            return -1;
    }
    if (number < 1 || number > kCount)
        return -1;
    if (window->HasDockSupport()) {
        SetWindowNumber(window, number, true);
        return number;
    }
    TakeAway(window, false);
    if (IKvNumberedWindow* holder = m_Windows[number - 1])
        TakeAway(holder, true);
    m_Windows[number - 1] = window;
    return number;
}

bool KvWindowNumbers::SetWindowNumber(IKvNumberedWindow* window, int number, bool changeCaption) {
    if (window == nullptr || number < 0 || number > kCount)
        return false;
    // Restoring the caption first keeps prefixes from piling up: "2: Log" given number 5 becomes
    // "5: Log", not "5: 2: Log".
    TakeAway(window, true);
    if (number == 0)
        return true;
    if (IKvNumberedWindow* holder = m_Windows[number - 1])
        TakeAway(holder, true);
    m_Windows[number - 1] = window;
    if (changeCaption)
        window->SetNumberedCaption(AddWindowNumberPrefix(window->GetNumberedCaption(), number));
    return true;
}

void KvWindowNumbers::Forget(IKvNumberedWindow* window) {
    TakeAway(window, true);
}

KvWindowNumbers& WindowNumbers() {
    static KvWindowNumbers numbers;
    return numbers;
}
