// The REGEDIT4 text form of one hive: parsing and writing, without any file access.
#pragma once

#include "WinTypes.h"

#include <map>
#include <string>
#include <vector>

namespace platform::regfile {

struct ValueData {
    std::string name; // "" is the default value
    DWORD type = 0;
    std::vector<BYTE> data;
};

struct KeyData {
    std::string name; // the path below the hive's root as first written, "" for the root
    std::vector<ValueData> values; // in the order they were first set
};

// Keys by their lower-case path ("software\\vask"); the root is "".
struct HiveData {
    std::map<std::string, KeyData> keys;
};

// rootName is "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE"; in the machine hive "HKEY_CLASSES_ROOT\..."
// headers are read as "HKEY_LOCAL_MACHINE\Software\Classes\...". On failure, reason tells the line and
// what is wrong, and out is left alone.
bool Parse(const std::string& text, const std::string& rootName, HiveData& out, std::string& reason);
std::string Format(const HiveData& hive, const std::string& rootName);

} // namespace platform::regfile
