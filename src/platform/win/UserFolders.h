// User folders, taken from the XDG base-directory settings, and the program's own folder.
#pragma once

#include <string>

namespace platform {

enum class UserFolder {
    Documents,       // XDG_DOCUMENTS_DIR (user-dirs.dirs), else ~/Documents
    AppData,         // per-user settings: $XDG_CONFIG_HOME, else ~/.config
    LocalAppData,    // per-user data: $XDG_DATA_HOME, else ~/.local/share
    Cache,           // per-user non-essential files: $XDG_CACHE_HOME, else ~/.cache
    CommonAppData,   // machine-wide data: <install prefix>/share
    Temp,            // $TMPDIR, else /tmp
    Home,
    Desktop,         // XDG_DESKTOP_DIR (user-dirs.dirs), else ~/Desktop
    Programs,        // the menu's applications: $XDG_DATA_HOME/applications
};

// The folder without a trailing "/"; empty when it cannot be determined.
std::string GetUserFolder(UserFolder folder);

// The running program's file and folder (from /proc/self/exe).
std::string GetProgramFile();
std::string GetProgramFolder();
// The install prefix: $KORVEL_PREFIX when set, else the parent of the program's folder.
std::string GetInstallPrefix();

} // namespace platform
