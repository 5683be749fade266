// The runtime's access to its keys under HKEY_CLASSES_ROOT (internal to the COM stand-in).
#pragma once

#include "platform/win/Registry.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::comreg {

// The default value (name empty) or a named string value of a key; nothing when key or value is missing
// or the value is not a string.
std::optional<std::string> ReadString(const std::string& keyPath, const std::string& valueName = {});
bool KeyExists(const std::string& keyPath);
// The result of opening the key for reading (ERROR_FILE_NOT_FOUND when it is missing).
LONG OpenResult(const std::string& keyPath);
// Creates the key as needed. Results are system error codes.
LONG WriteString(const std::string& keyPath, const std::string& valueName, const std::string& value);
LONG CreateKey(const std::string& keyPath);
LONG DeleteValue(const std::string& keyPath, const std::string& valueName);
// ERROR_SUCCESS also when the key was not there.
LONG DeleteTree(const std::string& keyPath);
std::vector<std::string> SubKeys(const std::string& keyPath);
std::vector<std::string> ValueNames(const std::string& keyPath);

} // namespace platform::comreg
