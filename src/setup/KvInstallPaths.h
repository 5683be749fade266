// Paths of the install script on Linux: script values read by the one stored-path rule, the macros,
// program names, and the physical form of a path that the confinement of every step is checked on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace setup {

// The language code of "_KORVEL_LANGUAGE_": "CZE", "ENG", "GER", "POL" for the abbreviations CSY, ENU,
// DEU, PLK; any other abbreviation unchanged.
std::string LanguageCode(std::uint32_t languageId);
// The first "_KORVEL_LANGUAGE_" (letter case as written) replaced by the language code.
std::string ExpandLanguageMacro(const std::string& path, std::uint32_t languageId);
// The rest of a value beginning with "_KORVEL_DATA_" (without regard to case); false otherwise.
bool SplitDataMacro(const std::string& value, std::string& rest);

// A script value as a path: "\" read as "/", a drive letter dropped (platform::ConvertStoredPath).
std::string ScriptPath(const std::string& value);
// Folder and name joined with one "/" between them; an empty name gives the folder.
std::string JoinPath(const std::string& folder, const std::string& name);
std::string WithoutTrailingSlash(std::string path);
// The last component of a path.
std::string FileNameOf(const std::string& path);
// A program's name on Linux: a ".exe" ending (any letter case) dropped.
std::string ProgramName(const std::string& name);

// The path as the file system reaches it: absolute, every symbolic link and "." and ".." of an
// existing part resolved, the missing rest taken as written with "." and ".." applied. Empty for a
// relative path, a loop of links or a link that leads nowhere.
std::string ResolvePhysicalPath(const std::string& path);
// The resolved path is the resolved folder or lies below it.
bool IsInsideFolder(const std::string& resolvedPath, const std::string& resolvedFolder);

} // namespace setup
