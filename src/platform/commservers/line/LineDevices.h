// Which device a line channel opens (docs/link-frames.md, "Devices"). The serial port index 0-7 (COM1 to
// COM8) names /dev/ttyS0 to /dev/ttyS7 unless the user's value "COM<n>" under kLineDevicesKey names
// another device; the USB channel opens the value "USB", else the first /dev/ttyACM<n> in number order.
#pragma once

#include <string>
#include <vector>

namespace platform::commservers {

inline constexpr const char* kLineDevicesKey = "Software\\Vask\\Korvel\\1.0\\Devices";

// Empty for a port index outside 0-7.
std::string SerialDeviceForPort(int port);
// The first "ttyACM<n>" of the names by n; empty when none.
std::string FirstUsbSerialDevice(const std::vector<std::string>& names);
// The USB device by the rule; empty when none is found.
std::string UsbSerialDevice();

} // namespace platform::commservers
