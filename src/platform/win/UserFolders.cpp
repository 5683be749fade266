/*
 * Works out absolute folder paths from environment variables, the user's passwd entry,
 * user-dirs.dirs and the location of the running executable. GetUserFolder settles the home folder
 * first, then takes an absolute setting or appends a fixed tail to home. The machine-wide folder
 * takes another path: GetInstallPrefix, which derives from GetProgramFolder and that from
 * GetProgramFile. Nothing is cached or created here, and an empty string means the folder could
 * not be determined.
 */
#include "UserFolders.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string StripSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// A folder of $XDG_CONFIG_HOME/user-dirs.dirs: a line such as XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string UserDir(const std::string& key, const std::string& home) {
    std::string config = Env("XDG_CONFIG_HOME");
    // A relative setting counts as unset. When the file below is missing, the first getline fails
    // and the caller gets an empty string, its cue to use the default name.
    if (config.empty() || config[0] != '/')
        config = home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        // The "=" is part of the comparison, so a longer key with the same start does not match.
        // With home "/home/u", the value "$HOME/Documents" loses its quotes and becomes
        // "/home/u/Documents"; a value that is still not absolute is passed over and the search
        // goes on.
        if (line.compare(0, key.size() + 1, key + "=") != 0)
            continue;
        std::string v = line.substr(key.size() + 1);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        if (v.compare(0, 5, "$HOME") == 0)
            v = home + v.substr(5);
        if (!v.empty() && v[0] == '/')
            return StripSlash(v);
    }
    return {};
}

} // namespace

std::string GetUserFolder(UserFolder folder) {
    std::string home = Env("HOME");
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()))
            home = pw->pw_dir ? pw->pw_dir : "";
    }
    home = StripSlash(home);
    // An absolute setting works even without a home folder; the fallback needs one, else the
    // result stays empty instead of becoming a path at the root.
    auto xdg = [&](const char* name, const char* fallback) {
        std::string v = Env(name);
        // The base-directory rules ignore relative settings.
        if (!v.empty() && v[0] == '/')
            return StripSlash(v);
        return home.empty() ? std::string() : home + fallback;
    };
    switch (folder) {
    case UserFolder::Home:
        return home;
    case UserFolder::Documents: {
        std::string d = home.empty() ? std::string() : UserDir("XDG_DOCUMENTS_DIR", home);
        return !d.empty() ? d : (home.empty() ? std::string() : home + "/Documents");
    }
    case UserFolder::Desktop: {
        std::string d = home.empty() ? std::string() : UserDir("XDG_DESKTOP_DIR", home);
        return !d.empty() ? d : (home.empty() ? std::string() : home + "/Desktop");
    }
    case UserFolder::Programs: {
        std::string d = xdg("XDG_DATA_HOME", "/.local/share");
        return d.empty() ? d : d + "/applications";
    }
    case UserFolder::AppData:
        return xdg("XDG_CONFIG_HOME", "/.config");
    case UserFolder::LocalAppData:
        return xdg("XDG_DATA_HOME", "/.local/share");
    case UserFolder::Cache:
        return xdg("XDG_CACHE_HOME", "/.cache");
    case UserFolder::CommonAppData:
        return GetInstallPrefix() + "/share";
    case UserFolder::Temp: {
        std::string t = Env("TMPDIR");
        return !t.empty() && t[0] == '/' ? StripSlash(t) : std::string("/tmp");
    }
    }
    return {};
}

std::string GetProgramFile() {
    std::vector<char> buf(4096);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return {};
    // readlink writes no terminating zero, so the length must come from n.
    return std::string(buf.data(), static_cast<size_t>(n));
}

std::string GetProgramFolder() {
    std::string file = GetProgramFile();
    auto slash = file.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : file.substr(0, slash);
}

// A relative KORVEL_PREFIX is ignored. Otherwise the last part of the program's folder is dropped:
// "/opt/app/bin" gives "/opt/app".
std::string GetInstallPrefix() {
    std::string p = Env("KORVEL_PREFIX");
    if (!p.empty() && p[0] == '/')
        return StripSlash(p);
    std::string folder = GetProgramFolder();
    auto slash = folder.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return folder.substr(0, slash); // "" for a program in "/bin": the prefix is the root

}

} // namespace platform
