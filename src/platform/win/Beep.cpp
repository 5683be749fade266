#include "Beep.h"

#include <mutex>
#include <utility>

namespace {
std::mutex g_beepMutex;
std::string g_lastBeep;
std::function<void()> g_beepSound;
} // namespace

BOOL Beep(DWORD dwFreq, DWORD dwDuration) {
    std::function<void()> sound;
    {
        std::lock_guard<std::mutex> g(g_beepMutex);
        g_lastBeep = "beep " + std::to_string(dwFreq) + " Hz " + std::to_string(dwDuration) + " ms";
        sound = g_beepSound;
    }
    // The platform's sound rings for its own length; nothing here waits for the duration.
    if (sound)
        sound();
    return TRUE;
}

namespace platform {
std::string LastBeep() {
    std::lock_guard<std::mutex> g(g_beepMutex);
    return g_lastBeep;
}

std::function<void()> SetBeepSound(std::function<void()> sound) {
    std::lock_guard<std::mutex> g(g_beepMutex);
    return std::exchange(g_beepSound, std::move(sound));
}
} // namespace platform
