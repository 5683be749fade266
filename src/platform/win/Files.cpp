#include "Files.h"

#include "SpecialFolders.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef KORVEL_VERSION_TEXT
#define KORVEL_VERSION_TEXT "0.0.0.0"
#endif

namespace platform {

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool Exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// The entry of dir that matches name without regard to case; empty when none or several.
std::string MatchInFolder(const std::string& dir, const std::string& name) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return {};
    std::string want = Lower(name), found;
    int count = 0;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        if (Lower(n) == want) {
            found = n;
            ++count;
        }
    }
    ::closedir(d);
    return count == 1 ? found : std::string();
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty())
        return name;
    if (dir == "/")
        return "/" + name;
    return dir + "/" + name;
}

// Resolves the components; with lastMayBeMissing the last one is kept as given when nothing matches.
std::string Resolve(const std::string& path, bool lastMayBeMissing) {
    if (path.empty())
        return {};
    if (Exists(path))
        return path;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    std::string cur = path[0] == '/' ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part.empty())
            continue;
        bool last = i + 1 == parts.size();
        std::string exact = Join(cur, part);
        if (part == "." || part == ".." || Exists(exact)) {
            cur = exact;
            continue;
        }
        std::string match = MatchInFolder(cur, part);
        if (!match.empty()) {
            cur = Join(cur, match);
            continue;
        }
        if (last && lastMayBeMissing) {
            cur = exact;
            continue;
        }
        return {};
    }
    if (!path.empty() && path.back() == '/' && cur.back() != '/')
        cur += '/';
    return cur;
}

std::mutex g_versionMutex;
std::map<std::string, std::map<std::string, std::string>> g_versions;

std::string ValueNameOf(const std::string& v) {
    auto slash = v.find_last_of('\\');
    return Lower(slash == std::string::npos ? v : v.substr(slash + 1));
}

} // namespace

std::string ConvertStoredPath(const std::string& stored) {
    std::string p = stored;
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')))
        p.erase(0, 2);
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return p;
}

std::string ResolveExistingPath(const std::string& path) { return Resolve(path, false); }

std::string ResolvePathForWrite(const std::string& path) { return Resolve(path, true); }

int OpenFile(const std::string& path, int flags, int mode) {
    std::string real = (flags & O_CREAT) ? ResolvePathForWrite(path) : ResolveExistingPath(path);
    if (real.empty()) {
        errno = ENOENT;
        return -1;
    }
    return ::open(real.c_str(), flags | O_CLOEXEC, mode);
}

bool OpenInput(std::ifstream& in, const std::string& path, std::ios::openmode mode) {
    std::string real = ResolveExistingPath(path);
    if (real.empty())
        return false;
    in.open(real, mode | std::ios::in);
    return in.is_open();
}

bool OpenOutput(std::ofstream& out, const std::string& path, std::ios::openmode mode) {
    std::string real = ResolvePathForWrite(path);
    if (real.empty())
        return false;
    out.open(real, mode | std::ios::out);
    return out.is_open();
}

bool FileExists(const std::string& path) {
    std::string real = ResolveExistingPath(path);
    struct stat st;
    return !real.empty() && ::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    std::string real = ResolveExistingPath(path);
    struct stat st;
    return !real.empty() && ::stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FILETIME UnixTimeToFileTime(long long seconds, long nanoseconds) {
    // 11644473600 s lie between 1601-01-01 and 1970-01-01.
    unsigned long long t = static_cast<unsigned long long>(seconds + 11644473600LL) * 10000000ULL +
                           static_cast<unsigned long long>(nanoseconds / 100);
    return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

bool GetFileTimes(const std::string& path, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
    std::string real = ResolveExistingPath(path);
    struct stat st;
    if (real.empty() || ::stat(real.c_str(), &st) != 0)
        return false;
    if (creation)
        *creation = UnixTimeToFileTime(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    if (lastAccess)
        *lastAccess = UnixTimeToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    if (lastWrite)
        *lastWrite = UnixTimeToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return true;
}

int FileAge(const std::string& path) {
    std::string real = ResolveExistingPath(path);
    struct stat st;
    if (real.empty() || ::stat(real.c_str(), &st) != 0)
        return -1;
    tm local{};
    time_t t = st.st_mtim.tv_sec;
    ::localtime_r(&t, &local);
    unsigned date = static_cast<unsigned>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    unsigned time = static_cast<unsigned>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return static_cast<int>((date << 16) | time);
}

std::string GetFileVersionValue(const std::string& path, const std::string& valueName) {
    std::string name = ValueNameOf(valueName);
    std::string real = ResolveExistingPath(path);
    if (real.empty())
        return {};
    char* canon = ::realpath(real.c_str(), nullptr);
    std::string key = canon ? canon : real;
    std::free(canon);
    {
        std::lock_guard<std::mutex> g(g_versionMutex);
        auto it = g_versions.find(key);
        if (it != g_versions.end()) {
            auto v = it->second.find(name);
            if (v != it->second.end())
                return v->second;
        }
    }
    if (key == GetProgramFile() && (name == "fileversion" || name == "productversion"))
        return KORVEL_VERSION_TEXT;
    return {};
}

void RegisterFileVersion(const std::string& path, const std::string& valueName, const std::string& value) {
    char* canon = ::realpath(path.c_str(), nullptr);
    std::string key = canon ? canon : path;
    std::free(canon);
    std::lock_guard<std::mutex> g(g_versionMutex);
    g_versions[key][ValueNameOf(valueName)] = value;
}

} // namespace platform
