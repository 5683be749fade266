/*
 * Turns the port number or the USB choice into a device path, with a value from the user's
 * registry key going before the built-in rule. The registry is read on each call, so a changed
 * value counts the next time a device is looked up.
 */
#include "LineDevices.h"

#include "platform/win/Registry.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace platform::commservers {

namespace {

std::string UserDeviceSetting(const std::string& name)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kLineDevicesKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    char text[256] = {};
    // One byte is held back so the zeroed buffer stays terminated; a longer value fails the query
    // and reads as no setting.
    DWORD type = 0, size = sizeof text - 1;
    const LONG r = RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || type != REG_SZ)
        return {};
    return std::string(text, strnlen(text, size));
}

} // namespace

std::string SerialDeviceForPort(int port)
{
    if (port < 0 || port > 7)
        return {};
    const std::string set = UserDeviceSetting("COM" + std::to_string(port + 1));
    return set.empty() ? "/dev/ttyS" + std::to_string(port) : set;
}

std::string FirstUsbSerialDevice(const std::vector<std::string>& names)
{
    long best = -1;
    for (const std::string& n : names) {
        // One to six digits must follow the prefix, which keeps stol from throwing. Comparing
        // numbers puts ttyACM2 before ttyACM10, where text order would not.
        if (n.size() <= 6 || n.compare(0, 6, "ttyACM") != 0 || n.size() > 12 ||
            n.find_first_not_of("0123456789", 6) != std::string::npos)
            continue;
        const long k = std::stol(n.substr(6));
        if (best < 0 || k < best)
            best = k;
    }
    return best < 0 ? std::string() : "ttyACM" + std::to_string(best);
}

std::string UsbSerialDevice()
{
    if (std::string set = UserDeviceSetting("USB"); !set.empty())
        return set;
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/dev", ec))
        names.push_back(e.path().filename().string());
    const std::string first = FirstUsbSerialDevice(names);
    return first.empty() ? first : "/dev/" + first;
}

} // namespace platform::commservers
