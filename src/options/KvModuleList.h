// The modules of the installed environment as the program modules page lists them: the program, its
// own libraries, the communication servers, the plug-ins and the translators' support libraries,
// with their versions and, for a plug-in that was not loaded, why.
#pragma once

#include "platform/com/Guid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct KvModuleInfo {
    std::string Description;
    std::string FileVersion;
    std::string ProductVersion; // shown as "Interface"
    std::string FileName;
    std::int32_t Kind = 2; // 0 plug-in loaded, 1 plug-in not loaded (ejected), 2 other module
    std::string Reason;
};
using TKvModuleInfoCollection = std::vector<KvModuleInfo>;

// The module file's version values; none when it has none (also when it is not there).
std::optional<KvModuleInfo> GetModuleFileInfo(const std::string& path);
// The module registered for the class under "CLSID\{…}\<subkey>" of the classes root. A plug-in's
// module is listed also without version values (its version "?").
std::optional<KvModuleInfo> GetClassModuleInfo(const std::string& subkey, const CLSID& clsid);

// Appends every module found, in the page's order. Throws EOleSysError when the component category
// manager or its enumeration fails; what was found before stays in the list.
void BuildModuleList(TKvModuleInfoCollection& list);

// One "Description|FileVersion|Kind|FileName|Reason" line per entry, each ended by a line break.
std::string ModuleListClipboardText(const TKvModuleInfoCollection& list);
