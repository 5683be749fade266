#include "Beep.h"

#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace {
std::mutex g_beepMutex;
std::string g_lastBeep;
} // namespace

BOOL Beep(DWORD dwFreq, DWORD dwDuration) {
    std::string text = "beep " + std::to_string(dwFreq) + " Hz " + std::to_string(dwDuration) + " ms";
    {
        std::lock_guard<std::mutex> g(g_beepMutex);
        g_lastBeep = text;
    }
    // The bell rings for its own length; nothing here waits for the duration.
    if (::isatty(STDERR_FILENO))
        (void)!::write(STDERR_FILENO, "\a", 1);
    else
        std::fprintf(stderr, "korvel: %s\n", text.c_str());
    return TRUE;
}

namespace platform {
std::string LastBeep() {
    std::lock_guard<std::mutex> g(g_beepMutex);
    return g_lastBeep;
}
} // namespace platform
