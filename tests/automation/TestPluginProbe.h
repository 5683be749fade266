// What the test plug-ins tell the tests: a shared library of its own, linked by both, so the process
// holds one journal.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <vector>

namespace pluginprobe {

// "create A", "version A", "install A", "describe A", "uninstall A", "release A", in call order.
void Record(const std::string& event);
std::vector<std::string> Events();
void Clear();

// What the last plug-in installed with a form or a communication-loop function handed out.
struct Installed {
    const void* application = nullptr; // the identity of the object InstallPlugin got
    DWORD appHandle = 0;
    HWND form = 0;
    DWORD commLoopHandle = 0;
};
void SetInstalled(const Installed& installed);
Installed LastInstalled();

} // namespace pluginprobe
