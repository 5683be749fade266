#include "Files.h"

#include "AsciiText.h"
#include "UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#ifndef KORVEL_VERSION_TEXT
#define KORVEL_VERSION_TEXT "0.0.0.0"
#endif

namespace platform {

namespace {

bool Exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty())
        return name;
    if (dir == "/")
        return "/" + name;
    return dir + "/" + name;
}

long long Nanoseconds(const timespec& t) { return t.tv_sec * 1000000000LL + t.tv_nsec; }

// A folder's names by their lower-case form, with the folder's identity and times when it was read.
struct Listing {
    dev_t dev = 0;
    ino_t ino = 0;
    long long mtime = 0, ctime = 0;
    long long readAt = 0; // coarse clock, taken before the folder was examined
    size_t names = 0;
    unsigned long long used = 0;
    std::unordered_map<std::string, std::vector<std::string>> byLower;
};

constexpr size_t kMaxFolders = 256;
constexpr size_t kMaxNames = 256 * 1024;

std::mutex g_listingMutex;
std::unordered_map<std::string, std::shared_ptr<Listing>> g_listings;
size_t g_cachedNames = 0;
unsigned long long g_listingUse = 0;

bool SameFolderState(const Listing& l, const struct stat& st) {
    return l.dev == st.st_dev && l.ino == st.st_ino && l.mtime == Nanoseconds(st.st_mtim) &&
           l.ctime == Nanoseconds(st.st_ctim);
}

// A change after the read could still carry the cached time stamp while the stamp is within one
// time-stamp granule of the read (whole seconds when the file system keeps no nanoseconds).
bool Settled(const Listing& l) {
    long long granule = (l.mtime % 1000000000LL == 0 && l.ctime % 1000000000LL == 0) ? 2000000000LL : 10000000LL;
    return std::max(l.mtime, l.ctime) + granule < l.readAt;
}

std::shared_ptr<Listing> ReadListing(const std::string& dir) {
    auto l = std::make_shared<Listing>();
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    l->readAt = Nanoseconds(now);
    const char* path = dir.empty() ? "." : dir.c_str();
    struct stat st;
    if (::stat(path, &st) != 0)
        return nullptr;
    DIR* d = ::opendir(path);
    if (!d)
        return nullptr;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        l->byLower[LowerAscii(n)].push_back(std::move(n));
        ++l->names;
    }
    ::closedir(d);
    l->dev = st.st_dev;
    l->ino = st.st_ino;
    l->mtime = Nanoseconds(st.st_mtim);
    l->ctime = Nanoseconds(st.st_ctim);
    return l;
}

void StoreListing(const std::string& dir, std::shared_ptr<Listing> l) {
    std::lock_guard<std::mutex> g(g_listingMutex);
    if (auto old = g_listings.find(dir); old != g_listings.end()) {
        g_cachedNames -= old->second->names;
        g_listings.erase(old);
    }
    if (l->names > kMaxNames)
        return;
    while (!g_listings.empty() && (g_listings.size() >= kMaxFolders || g_cachedNames + l->names > kMaxNames)) {
        auto oldest = g_listings.begin();
        for (auto it = g_listings.begin(); it != g_listings.end(); ++it)
            if (it->second->used < oldest->second->used)
                oldest = it;
        g_cachedNames -= oldest->second->names;
        g_listings.erase(oldest);
    }
    l->used = ++g_listingUse;
    g_cachedNames += l->names;
    g_listings.emplace(dir, std::move(l));
}

std::shared_ptr<Listing> CachedListing(const std::string& dir) {
    std::lock_guard<std::mutex> g(g_listingMutex);
    auto it = g_listings.find(dir);
    if (it == g_listings.end())
        return nullptr;
    it->second->used = ++g_listingUse;
    return it->second;
}

// The one name of the listing that matches; empty when none or several.
std::string MatchIn(const Listing& l, const std::string& want) {
    auto it = l.byLower.find(want);
    return it != l.byLower.end() && it->second.size() == 1 ? it->second.front() : std::string();
}

// The listings a FolderListingScope keeps on this thread, by folder, and the paths found there; null
// outside every scope.
struct ScopedListings {
    int depth = 0;
    std::unordered_map<std::string, std::shared_ptr<Listing>> byFolder;
    std::unordered_set<std::string> found;
};
thread_local ScopedListings* t_scoped = nullptr;

// Whether the path exists; inside a scope a path found once is not examined again.
bool ExistsHere(const std::string& p) {
    if (t_scoped && t_scoped->found.count(p))
        return true;
    if (!Exists(p))
        return false;
    if (t_scoped)
        t_scoped->found.insert(p);
    return true;
}

// The entry of dir that matches name without regard to case; empty when none or several. The listing is
// cached; it is trusted only while the folder is unchanged and no change can hide behind its time stamps,
// and a miss or a match that has vanished reads the folder again. Inside a scope the listing used is kept
// and answers while the folder is unchanged, a miss too once no change can hide behind its time stamps.
std::string MatchInFolder(const std::string& dir, const std::string& name) {
    const std::string want = LowerAscii(name);
    struct stat st;
    if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    if (t_scoped) {
        if (auto kept = t_scoped->byFolder.find(dir); kept != t_scoped->byFolder.end()) {
            if (SameFolderState(*kept->second, st)) {
                auto it = kept->second->byLower.find(want);
                if (it != kept->second->byLower.end())
                    return it->second.size() == 1 ? it->second.front() : std::string();
                if (Settled(*kept->second))
                    return {};
            }
            t_scoped->byFolder.erase(kept);
        }
    }
    if (auto cached = CachedListing(dir); cached && SameFolderState(*cached, st) && Settled(*cached)) {
        auto it = cached->byLower.find(want);
        if (it != cached->byLower.end()) {
            if (it->second.size() > 1)
                return {};
            struct stat entry;
            if (::lstat(Join(dir, it->second.front()).c_str(), &entry) == 0) {
                if (t_scoped)
                    t_scoped->byFolder.emplace(dir, cached);
                return it->second.front();
            }
        }
    }
    auto fresh = ReadListing(dir);
    if (!fresh)
        return {};
    std::string found = MatchIn(*fresh, want);
    if (t_scoped)
        t_scoped->byFolder.emplace(dir, fresh);
    StoreListing(dir, std::move(fresh));
    return found;
}

std::string Resolve(const std::string& path, bool lastMayBeMissing, bool listed = true);

// The listing of a folder a scope keeps from its first look-up there to its end; null when the folder
// cannot be listed.
const Listing* ScopeListing(const std::string& dir) {
    auto kept = t_scoped->byFolder.find(dir);
    if (kept == t_scoped->byFolder.end())
        kept = t_scoped->byFolder.emplace(dir, ReadListing(dir)).first;
    return kept->second.get();
}

// Inside a scope, a file in a folder already resolved: a name its listing holds as written is there; one
// it lacks is looked for as written (it may have been made since), then matched without regard to case
// in the listing. So a run of look-ups in one folder costs no more than a look-up of each name as
// written. False when the general rule must answer (no name, or a folder that cannot be listed).
bool ResolveInListedFolder(const std::string& path, std::string& result) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return false;
    std::string folder;
    if (slash != std::string::npos) {
        folder = slash == 0 ? "/" : Resolve(path.substr(0, slash), false, false); // its own folders as written
        if (folder.empty())
            return false;
    }
    const Listing* l = ScopeListing(folder);
    if (!l)
        return false;
    auto it = l->byLower.find(LowerAscii(name));
    const bool listed = it != l->byLower.end() &&
                        std::find(it->second.begin(), it->second.end(), name) != it->second.end();
    result = Join(folder, name);
    if (!listed && !Exists(result))
        result = it != l->byLower.end() && it->second.size() == 1 ? Join(folder, it->second.front()) : std::string();
    if (!result.empty())
        t_scoped->found.insert(result);
    return true;
}

// Resolves the components; with lastMayBeMissing the last one is kept as given when nothing matches.
std::string Resolve(const std::string& path, bool lastMayBeMissing, bool listed) {
    if (path.empty())
        return {};
    if (t_scoped && t_scoped->found.count(path))
        return path;
    if (std::string result; listed && t_scoped && !lastMayBeMissing && ResolveInListedFolder(path, result))
        return result;
    if (ExistsHere(path))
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
        // The whole path was found missing above: its last component need not be examined again.
        if (part == "." || part == ".." || (!(last && exact == path) && ExistsHere(exact))) {
            cur = exact;
            continue;
        }
        std::string match = MatchInFolder(cur, part);
        if (!match.empty()) {
            cur = Join(cur, match);
            if (t_scoped)
                t_scoped->found.insert(cur);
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
    return LowerAscii(slash == std::string::npos ? v : v.substr(slash + 1));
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

std::string ResolvePathForWrite(const std::string& path) {
    // Writes in a scope are few: all its folders are examined again, and the listings read to resolve
    // this path (before the file is made) are not kept either.
    auto forget = [] {
        if (t_scoped) {
            t_scoped->byFolder.clear();
            t_scoped->found.clear();
        }
    };
    forget();
    std::string resolved = Resolve(path, true);
    forget();
    return resolved;
}

FolderListingScope::FolderListingScope() {
    if (!t_scoped)
        t_scoped = new ScopedListings;
    ++t_scoped->depth;
}

FolderListingScope::~FolderListingScope() {
    if (--t_scoped->depth == 0) {
        delete t_scoped;
        t_scoped = nullptr;
    }
}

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

int WriteAll(int fd, const void* bytes, std::size_t count) {
    auto p = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t n = ::write(fd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return 0;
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

bool GetLastWriteTime(const std::string& path, std::uint64_t& time) {
    FILETIME written{};
    if (!GetFileTimes(path, nullptr, nullptr, &written))
        return false;
    time = (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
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

bool IsTrustedPathChain(const std::vector<PathEntryStat>& chain, unsigned user) {
    if (chain.empty())
        return false;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const PathEntryStat& e = chain[i];
        if (e.owner != 0 && e.owner != user)
            return false;
        const bool folder = i > 0;
        if (folder && e.owner == 0 && (e.mode & S_ISVTX))
            continue;
        if (e.mode & (S_IWGRP | S_IWOTH))
            return false;
    }
    return true;
}

PathTrust CheckTrustedFile(const std::string& path, std::string& realPath) {
    realPath.clear();
    if (path.empty() || path[0] != '/')
        return PathTrust::Missing;
    char* canon = ::realpath(path.c_str(), nullptr);
    if (!canon)
        return PathTrust::Missing;
    realPath = canon;
    std::free(canon);
    struct stat st {};
    if (::stat(realPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return PathTrust::Missing;
    std::vector<PathEntryStat> chain{{static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode)}};
    // The resolved path has no links, "." or ".." left: its folders are its prefixes.
    for (std::string dir = realPath;;) {
        const std::size_t slash = dir.find_last_of('/');
        dir = slash == 0 ? "/" : dir.substr(0, slash);
        if (::stat(dir.c_str(), &st) != 0)
            return PathTrust::Missing;
        chain.push_back({static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode)});
        if (dir == "/")
            break;
    }
    return IsTrustedPathChain(chain, static_cast<unsigned>(::geteuid())) ? PathTrust::Trusted
                                                                         : PathTrust::Untrusted;
}

} // namespace platform
