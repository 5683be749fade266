/*
 * Keeps the journal of plug-in events and the last installation record behind one mutex. Readers
 * get copies made under the lock, so a test can inspect them while plug-ins write; Clear resets
 * both together.
 */
#include "TestPluginProbe.h"

#include <mutex>

namespace pluginprobe {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_events;
Installed g_installed;

} // namespace

void Record(const std::string& event) {
    std::lock_guard lock(g_mutex);
    g_events.push_back(event);
}

std::vector<std::string> Events() {
    std::lock_guard lock(g_mutex);
    return g_events;
}

void Clear() {
    std::lock_guard lock(g_mutex);
    g_events.clear();
    g_installed = {};
}

void SetInstalled(const Installed& installed) {
    std::lock_guard lock(g_mutex);
    g_installed = installed;
}

Installed LastInstalled() {
    std::lock_guard lock(g_mutex);
    return g_installed;
}

} // namespace pluginprobe
