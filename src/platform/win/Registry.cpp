/*
 * Win32-style registry calls are carried out on two text files, the user hive and the machine
 * hive. Each call takes one process-wide mutex where it touches shared state and turns the handle
 * into a hive plus a lower-case key path. Readers go through Refresh, which parses the file again
 * when its identity has changed, and then look the key up in memory. Writers go through Modify,
 * which holds a lock file, re-reads the hive, edits a copy and replaces the file before memory is
 * updated. Handles store a path, not a pointer, so they outlast reloads and are looked up again on
 * each use.
 */
#include "Registry.h"

#include "AsciiText.h"
#include "KvAtomicFile.h"
#include "RegistryFile.h"
#include "UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

using platform::regfile::HiveData;
using platform::regfile::KeyData;
using platform::regfile::ValueData;

namespace {

// The values double as indexes into State::hives, so they must stay 0 and 1.
enum HiveId { UserHive = 0, MachineHive = 1 };

// The first form is the lookup key, the second the spelling stored when the key has to be created.
// They must stay equal once lower-cased, or EnsureKey would create a different key from the one
// ResolveHandle points at.
const char* const kClassesPath = "software\\classes";
const char* const kClassesDisplay = "Software\\Classes";

// Identity of a hive file as last read or written. Refresh compares it with the file on disk to
// decide whether the parsed copy still holds, so a replaced file is noticed through its inode,
// size or time.
struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const FileId&) const = default;
};

FileId IdOf(const struct stat& st) {
    FileId id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    // Seconds and nanoseconds are folded into one number, so two writes within the same second can
    // still differ: 5 s and 7 ns become 5000000007.
    id.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return id;
}

// A path that cannot be examined gives the default id with exists false, so two looks at a missing
// file compare equal and cause no reload.
FileId IdOfPath(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return IdOf(st);
}

// One hive in memory. The id belongs to the data: whoever sets one must set the other, or Refresh
// will keep serving stale content.
struct Hive {
    std::string path;
    // False makes the next Refresh load again even if the file's id has not changed.
    bool loaded = false;
    bool damaged = false; // the file is damaged and could not be put aside: refuse everything
    FileId id;
    HiveData data;
};

// What a handle number stands for. The key itself may be deleted while the record lives on; calls
// then give ERROR_KEY_DELETED until a key exists at that path again.
struct OpenKeyRec {
    HiveId hive;
    std::string path; // lower case, "" for the hive's root
    // Rights asked for at opening; later calls test their own needs against these bits.
    REGSAM access;
};

// Everything the calls share. The mutex is not recursive, so code holding it must use the helpers
// here and not call a public Reg function that locks it again.
struct State {
    std::mutex mutex;
    Hive hives[2];
    std::unordered_map<std::uintptr_t, OpenKeyRec> handles;
    std::uintptr_t nextId = 0x10;
    std::string damageReport;
};

// A function-local static is built on first use, so registry calls made while other globals are
// being constructed find it ready.
State& S() {
    static State state;
    return state;
}

// The hive's root is the empty path, so joining it with "software" gives "software" without a
// leading backslash. The stored keys rely on that form.
std::string JoinPath(const std::string& a, const std::string& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return a + "\\" + b;
}

// Worked out afresh at each call: the environment variable wins if it is set and not empty,
// otherwise each hive has its own default folder. ResetIfMoved compares the result with the path
// in use, so a changed variable takes effect while the process runs.
std::string HivePathFor(HiveId id) {
    const char* dir = std::getenv("KORVEL_REGISTRY_DIR");
    const char* file = id == UserHive ? "user.reg" : "machine.reg";
    if (dir && *dir)
        return std::string(dir) + "/" + file;
    if (id == UserHive) {
        std::string base = platform::GetUserFolder(platform::UserFolder::AppData);
        return base + "/korvel/" + file;
    }
    return platform::GetInstallPrefix() + "/etc/korvel/" + file;
}

const char* RootName(HiveId id) { return id == UserHive ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE"; }

// Works upwards until it meets a folder that exists, then creates the missing ones on the way
// back. For "/a/b/c" with only "/a" present it makes "/a/b" and then "/a/b/c".
bool MakeDirs(const std::string& dir, mode_t mode) {
    if (dir.empty())
        return true;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    auto slash = dir.find_last_of('/');
    // A slash at position 0 is the file system's root, which needs no creating.
    if (slash != std::string::npos && slash > 0 && !MakeDirs(dir.substr(0, slash), mode))
        return false;
    // EEXIST counts as success because another process may create the same folder between the stat
    // and the mkdir.
    return ::mkdir(dir.c_str(), mode) == 0 || errno == EEXIST;
}

// A bare file name lies in ".", while "/user.reg" gives an empty text, which MakeDirs accepts as
// already there.
std::string DirOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Used on the path that changes a hive, which is why an errno without a closer match becomes a
// write error.
LONG ErrnoToError(int e) {
    switch (e) {
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOENT:
        return ERROR_PATH_NOT_FOUND;
    default:
        return ERROR_CANTWRITE;
    }
}

// An flock on "<hive>.lock": the hive itself is replaced by rename, so it cannot carry the lock.
class HiveLock {
public:
    // Waits until the lock is granted. Check ok() before relying on it: a failed open or flock
    // leaves no descriptor, only the errno in error().
    HiveLock(const std::string& hivePath, HiveId id, int how) {
        mode_t mode = id == UserHive ? 0600 : 0644;
        // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor, which would
        // hold the lock beyond this object's life. The lock file is left in place afterwards, so
        // all processes lock the same inode.
        fd_ = ::open((hivePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        while (::flock(fd_, how) != 0) {
            // A signal can interrupt the wait; only other errors end it.
            if (errno != EINTR) {
                error_ = errno;
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~HiveLock() {
        if (fd_ >= 0)
            ::close(fd_); // closing drops the flock
    }
    // A copy would close the same descriptor twice and drop the lock early.
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;
    bool ok() const { return fd_ >= 0; }
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

// Reads the file to its end. On failure err holds the errno and text may hold a part, so callers
// use text and id only when the result is true.
bool ReadWhole(const std::string& path, std::string& text, FileId& id, int& err) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        err = errno;
        ::close(fd);
        return false;
    }
    // Taken from the open descriptor, not the path, so the id describes the very file being read
    // even if a writer renames a new one into place meanwhile.
    id = IdOf(st);
    text.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// The root key "" is an ordinary entry of the map and must exist, since lookups on a root handle
// search for it.
HiveData EmptyHive() {
    HiveData d;
    d.keys[""] = KeyData{};
    return d;
}

// Puts a damaged hive aside as "<file>.damaged" (or ".damaged.N" when taken) and records the report.
// Called with the hive's exclusive lock held.
LONG HandleDamage(Hive& h, HiveId id, const std::string& reason) {
    std::string aside;
    for (int n = 0; n < 1000; ++n) {
        std::string candidate = h.path + ".damaged" + (n ? "." + std::to_string(n) : std::string());
        struct stat st;
        // lstat does not follow links, so a dangling symbolic link also counts as a taken name. If
        // all 1000 names are taken, aside stays empty and the hive is refused below.
        if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) {
            aside = candidate;
            break;
        }
    }
    std::string report = std::string("registry hive ") + h.path + " (" + RootName(id) + ") is damaged: " + reason;
    if (!aside.empty() && ::rename(h.path.c_str(), aside.c_str()) == 0) {
        report += "; kept as " + aside + ", starting with an empty hive";
        h.data = EmptyHive();
        // The path is looked at again after the rename. With the file gone the id says missing, so
        // the next Refresh finds the empty hive current. The present call still reports the
        // corruption; later ones succeed.
        h.id = IdOfPath(h.path);
        h.loaded = true;
        h.damaged = false;
    } else {
        report += "; it could not be put aside, so the hive is left untouched and refuses changes";
        // Remembering the id of the damaged file lets Refresh go on refusing without parsing
        // again, until somebody replaces or repairs the file.
        h.id = IdOfPath(h.path);
        h.loaded = false;
        h.damaged = true;
    }
    S().damageReport = report;
    std::fprintf(stderr, "korvel: %s\n", report.c_str());
    return ERROR_REGISTRY_CORRUPT;
}

// Dropping the whole record also forgets the id and the damaged flag, neither of which says
// anything about a file at another path.
void ResetIfMoved(Hive& h, HiveId id) {
    std::string path = HivePathFor(id);
    if (path != h.path) {
        h = Hive{};
        h.path = path;
    }
}

// Brings the in-memory hive up to the file. Reads need no lock: a hive file is only ever replaced whole.
LONG Refresh(Hive& h, HiveId id, bool lockedExclusive) {
    ResetIfMoved(h, id);
    FileId now = IdOfPath(h.path);
    if (h.damaged) {
        // Same damaged file as before, so the refusal stands. Any other id means the file has
        // changed and deserves a new parse.
        if (now == h.id)
            return ERROR_REGISTRY_CORRUPT;
        h.damaged = false;
        h.loaded = false;
    }
    if (h.loaded && now == h.id)
        return ERROR_SUCCESS;
    // A hive without a file is simply empty; the file appears with the first change written.
    if (!now.exists) {
        h.data = EmptyHive();
        h.id = now;
        h.loaded = true;
        return ERROR_SUCCESS;
    }
    std::string text;
    FileId readId;
    int err = 0;
    if (!ReadWhole(h.path, text, readId, err)) {
        // The file was there for the stat but had gone by the open.
        if (err == ENOENT) {
            h.data = EmptyHive();
            h.id = {};
            h.loaded = true;
            return ERROR_SUCCESS;
        }
        // The old data and id are left alone, so the next call tries to read again.
        return err == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTREAD;
    }
    // Parsing goes into a separate object, so a failed parse does not spoil the data already held.
    HiveData parsed;
    std::string reason;
    if (platform::regfile::Parse(text, RootName(id), parsed, reason)) {
        h.data = std::move(parsed);
        h.id = readId;
        h.loaded = true;
        return ERROR_SUCCESS;
    }
    if (lockedExclusive)
        return HandleDamage(h, id, reason);
    // Take the lock and look again: a writer may have replaced the file meanwhile.
    MakeDirs(DirOf(h.path), id == UserHive ? 0700 : 0755);
    HiveLock lock(h.path, id, LOCK_EX);
    if (!lock.ok()) {
        // No lock, so the file is left where it is; report it all the same.
        h.damaged = true;
        h.id = readId;
        S().damageReport = std::string("registry hive ") + h.path + " is damaged: " + reason;
        std::fprintf(stderr, "korvel: %s\n", S().damageReport.c_str());
        return ERROR_REGISTRY_CORRUPT;
    }
    // Forces the second pass to look at the file under the lock. If it parses now, the call
    // succeeds; if not, HandleDamage may move it. The recursion ends there because lockedExclusive
    // is true.
    h.loaded = false;
    return Refresh(h, id, true);
}

bool WriteHiveFile(const Hive& h, HiveId id, const HiveData& data, LONG& error) {
    // The path is the registry's own, taken as it is; the user hive stays private.
    KvAtomicFile file(h.path, KvAtomicFile::ExactName);
    // The steps stop at the first failure, so Commit is reached only after the whole text was
    // written.
    bool ok = file.Open(id == UserHive ? 0600 : 0644) != -1 &&
              file.Write(platform::regfile::Format(data, RootName(id))) && file.Commit();
    if (!ok)
        error = ErrnoToError(file.GetError());
    return ok;
}

// Runs a change on the hive: lock, re-read, apply to a copy, write a temp file, rename. A change that
// cannot be written leaves memory and file as they were.
template <class Fn> LONG Modify(HiveId id, Fn&& fn) {
    // The caller must hold the state's mutex. fn gets a copy of freshly read data, sets changed
    // when it alters something, and returns an error to abandon the edit. Checks on whether a key
    // exists belong inside fn, because another process may have changed the hive since the caller
    // last looked.
    Hive& h = S().hives[id];
    ResetIfMoved(h, id);
    if (!MakeDirs(DirOf(h.path), id == UserHive ? 0700 : 0755))
        return ErrnoToError(errno);
    HiveLock lock(h.path, id, LOCK_EX);
    if (!lock.ok())
        return ErrnoToError(lock.error());
    // Re-reading under the lock keeps changes made by other processes; editing the older copy
    // would write them away.
    LONG r = Refresh(h, id, true);
    if (r != ERROR_SUCCESS)
        return r;
    HiveData copy = h.data;
    bool changed = false;
    r = fn(copy, changed);
    // A change that alters nothing ends here and leaves the file untouched.
    if (r != ERROR_SUCCESS || !changed)
        return r;
    if (!WriteHiveFile(h, id, copy, r))
        return r;
    h.data = std::move(copy);
    // Still under the lock, so this is the id of the file just written and the next Refresh need
    // not parse it.
    h.id = IdOfPath(h.path);
    return ERROR_SUCCESS;
}

// A handle resolved to its place in a hive. It holds copies, so it stays valid when the handle
// table or the hive changes.
struct Base {
    HiveId hive;
    std::string path; // lower case
    // Marks the three root handles, whose key may be absent from the hive without that being an
    // error.
    bool predefined;
    REGSAM access;
};

// Gives nothing for a number that is neither a root nor in the handle table. The caller must hold
// the state's mutex.
std::optional<Base> ResolveHandle(HKEY key) {
    if (key == HKEY_CURRENT_USER)
        return Base{UserHive, "", true, KEY_ALL_ACCESS};
    if (key == HKEY_LOCAL_MACHINE)
        return Base{MachineHive, "", true, KEY_ALL_ACCESS};
    if (key == HKEY_CLASSES_ROOT)
        return Base{MachineHive, kClassesPath, true, KEY_ALL_ACCESS};
    auto it = S().handles.find(reinterpret_cast<std::uintptr_t>(key));
    if (it == S().handles.end())
        return std::nullopt;
    return Base{it->second.hive, it->second.path, false, it->second.access};
}

// Splits a subkey into its names; a leading or trailing "\" and empty names are ignored.
LONG SplitSubKey(LPCSTR sub, std::vector<std::string>& names) {
    names.clear();
    if (!sub)
        return ERROR_SUCCESS;
    std::string s(sub);
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find('\\', start);
        if (end == std::string::npos)
            end = s.size();
        std::string part = s.substr(start, end - start);
        if (!part.empty()) {
            if (part.size() > 255 || part.find_first_of("\r\n") != std::string::npos)
                return ERROR_INVALID_PARAMETER;
            names.push_back(part);
        }
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

// Builds the form used for lookup, while the names keep the caller's spelling for EnsureKey to
// store.
std::string LowerJoin(const std::string& base, const std::vector<std::string>& names) {
    std::string p = base;
    for (const auto& n : names)
        p = JoinPath(p, platform::LowerAscii(n));
    return p;
}

// The caller must have refreshed the hive, since only the data in memory is consulted.
bool KeyPresent(const HiveData& d, const Base& b, const std::string& path) {
    if (d.keys.count(path))
        return true;
    // The classes root is there even before anything was registered.
    return b.predefined && path == b.path;
}

// Creates the key and its missing parents, keeping the case of names already there.
void EnsureKey(HiveData& d, const std::string& basePath, const std::vector<std::string>& names, bool& changed) {
    std::vector<std::string> all;
    std::string display;
    if (!basePath.empty()) {
        // Recreate the base's own chain when it is the implicit classes root.
        if (!d.keys.count(basePath)) {
            std::vector<std::string> baseNames;
            SplitSubKey(basePath == kClassesPath ? kClassesDisplay : basePath.c_str(), baseNames);
            // Starts from the root with an empty base, so the recursion goes one level deep.
            EnsureKey(d, "", baseNames, changed);
        }
        display = d.keys[basePath].name;
    }
    std::string lower = basePath;
    for (const auto& n : names) {
        lower = JoinPath(lower, platform::LowerAscii(n));
        display = JoinPath(display, n);
        auto it = d.keys.find(lower);
        if (it == d.keys.end()) {
            KeyData k;
            k.name = display;
            d.keys.emplace(lower, std::move(k));
            changed = true;
        } else {
            // Takes over the stored spelling so that children continue it.
            display = it->second.name;
        }
    }
}

// Lists direct subkeys in the order of the sorted map. For "software", the key "software\a" is
// listed and "software\a\b" is skipped. The last part of the stored name is returned, so callers
// see the original case.
std::vector<std::string> ChildNames(const HiveData& d, const std::string& path) {
    std::vector<std::string> out;
    std::string prefix = path.empty() ? std::string() : path + "\\";
    for (auto it = d.keys.lower_bound(prefix); it != d.keys.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0)
            break;
        std::string rest = it->first.substr(prefix.size());
        // An empty rest is the root entry itself, met when listing the root; a backslash marks a
        // deeper level.
        if (rest.empty() || rest.find('\\') != std::string::npos)
            continue;
        const std::string& shown = it->second.name;
        auto slash = shown.find_last_of('\\');
        out.push_back(slash == std::string::npos ? shown : shown.substr(slash + 1));
    }
    return out;
}

// For the hive's root, everything goes and a new root entry is put in, whatever keepSelf says.
void EraseTree(HiveData& d, const std::string& path, bool keepSelf) {
    if (path.empty()) {
        d = EmptyHive();
        return;
    }
    // The closing backslash limits the match to descendants: erasing "soft" must not take
    // "software" with it.
    std::string prefix = path + "\\";
    auto it = d.keys.lower_bound(prefix);
    while (it != d.keys.end() && it->first.compare(0, prefix.size(), prefix) == 0)
        it = d.keys.erase(it);
    if (keepSelf) {
        auto self = d.keys.find(path);
        if (self != d.keys.end())
            self->second.values.clear();
    } else {
        d.keys.erase(path);
    }
}

// Names are compared in lower case and the first match wins. The pointer leads into the key, so it
// lasts only until the hive is reloaded or changed.
const ValueData* FindValue(const KeyData& k, const std::string& name) {
    std::string l = platform::LowerAscii(name);
    for (const auto& v : k.values)
        if (platform::LowerAscii(v.name) == l)
            return &v;
    return nullptr;
}

HKEY NewHandle(HiveId hive, const std::string& path, REGSAM access) {
    State& s = S();
    std::uintptr_t id = s.nextId++;
    // The range of the root handles is skipped, or an opened key could be mistaken for a root: a
    // counter at 0x80000000 yields 0x80000010 and goes on at 0x80000011.
    if (id >= 0x80000000u && id <= 0x8000000Fu) {
        id = 0x80000010u;
        s.nextId = id + 1;
    }
    s.handles[id] = OpenKeyRec{hive, path, access};
    return reinterpret_cast<HKEY>(id);
}

// Common prologue of a call that reads: resolve the handle, bring the hive up to date, find the key.
LONG ForRead(HKEY hKey, REGSAM need, Base& base, const KeyData*& key) {
    auto b = ResolveHandle(hKey);
    if (!b)
        return ERROR_INVALID_HANDLE;
    base = *b;
    // All wanted bits within the low 16 must be present. A handle opened with KEY_WRITE has 0x0006
    // there, so a query needing 0x0001 is refused.
    if (need && (base.access & need & 0xFFFF) != (need & 0xFFFF))
        return ERROR_ACCESS_DENIED;
    LONG r = Refresh(S().hives[base.hive], base.hive, false);
    if (r != ERROR_SUCCESS)
        return r;
    const HiveData& d = S().hives[base.hive].data;
    auto it = d.keys.find(base.path);
    if (it == d.keys.end()) {
        // A root key not yet in the hive reads as a key without values instead of a deleted one.
        static const KeyData empty;
        if (!base.predefined)
            return ERROR_KEY_DELETED;
        key = &empty;
        return ERROR_SUCCESS;
    }
    key = &it->second;
    return ERROR_SUCCESS;
}

// Hives are text, and a line break inside a name would split its entry.
bool NameOk(const char* name) { return !name || std::strpbrk(name, "\r\n") == nullptr; }

// The open key behind hKey, the names of its sub-key and their stored (lower-case) path; the caller holds
// the lock.
LONG ResolveSubKey(HKEY hKey, LPCSTR subKey, Base& base, std::vector<std::string>& names, std::string& path) {
    // The key is not needed here; the call serves to check the handle and refresh the hive before
    // the path is used.
    const KeyData* key = nullptr;
    LONG r = ForRead(hKey, 0, base, key);
    if (r != ERROR_SUCCESS)
        return r;
    if ((r = SplitSubKey(subKey, names)) != ERROR_SUCCESS)
        return r;
    path = LowerJoin(base.path, names);
    return ERROR_SUCCESS;
}

} // namespace

LONG RegOpenKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::lock_guard<std::mutex> g(S().mutex);
    Base base;
    std::vector<std::string> names;
    std::string path;
    LONG r = ResolveSubKey(hKey, lpSubKey, base, names, path);
    if (r != ERROR_SUCCESS)
        return r;
    // Looks only and does not create. Opening the classes root with an empty subkey succeeds even
    // when the hive has no such key.
    if (!KeyPresent(S().hives[base.hive].data, base, path))
        return ERROR_FILE_NOT_FOUND;
    *phkResult = NewHandle(base.hive, path, samDesired);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired, LPSECURITY_ATTRIBUTES,
                    PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::lock_guard<std::mutex> g(S().mutex);
    Base base;
    std::vector<std::string> names;
    std::string path;
    LONG r = ResolveSubKey(hKey, lpSubKey, base, names, path);
    if (r != ERROR_SUCCESS)
        return r;
    bool created = false;
    // An existing key is opened without taking the file lock or needing the right to create
    // subkeys.
    if (!S().hives[base.hive].data.keys.count(path)) {
        if (!(base.access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        r = Modify(base.hive, [&](HiveData& d, bool& changed) -> LONG {
            if (!base.predefined && !d.keys.count(base.path))
                return ERROR_KEY_DELETED;
            EnsureKey(d, base.path, names, changed);
            // Decided on the data re-read under the lock. If another process made the key in
            // between, nothing changes here and the caller is told it was already there.
            created = changed;
            return ERROR_SUCCESS;
        });
        if (r != ERROR_SUCCESS)
            return r;
    }
    if (lpdwDisposition)
        *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *phkResult = NewHandle(base.hive, path, samDesired);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
    // Root handles are not in the table, so closing one does nothing and succeeds.
    if (hKey == HKEY_CURRENT_USER || hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CLASSES_ROOT)
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> g(S().mutex);
    return S().handles.erase(reinterpret_cast<std::uintptr_t>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegFlushKey(HKEY hKey) {
    std::lock_guard<std::mutex> g(S().mutex);
    return ResolveHandle(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE; // every change is on disk already
}

// With no data buffer the call just reports type and size. For a 10-byte value and a 4-byte buffer
// it sets the size to 10, copies nothing and returns ERROR_MORE_DATA; the type has been filled in
// by then.
LONG RegQueryValueEx(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (lpData && !lpcbData)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(S().mutex);
    Base base;
    const KeyData* key = nullptr;
    LONG r = ForRead(hKey, KEY_QUERY_VALUE, base, key);
    if (r != ERROR_SUCCESS)
        return r;
    const ValueData* v = FindValue(*key, lpValueName ? lpValueName : "");
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    if (lpType)
        *lpType = v->type;
    DWORD size = static_cast<DWORD>(v->data.size());
    if (lpData) {
        if (*lpcbData < size) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        std::copy(v->data.begin(), v->data.end(), lpData);
    }
    if (lpcbData)
        *lpcbData = size;
    return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    if ((!lpData && cbData) || !NameOk(lpValueName))
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(S().mutex);
    auto b = ResolveHandle(hKey);
    if (!b)
        return ERROR_INVALID_HANDLE;
    if (!(b->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    std::string name = lpValueName ? lpValueName : "";
    return Modify(b->hive, [&](HiveData& d, bool& changed) -> LONG {
        if (!d.keys.count(b->path)) {
            if (!b->predefined)
                return ERROR_KEY_DELETED;
            // With no names given, this only creates the chain of the implicit classes root.
            EnsureKey(d, b->path, {}, changed);
        }
        KeyData& k = d.keys[b->path];
        ValueData nv{name, dwType, std::vector<BYTE>(lpData, lpData + cbData)};
        std::string l = platform::LowerAscii(name);
        for (auto& v : k.values) {
            if (platform::LowerAscii(v.name) == l) {
                // Compared before the assignment, so writing an equal value again does not rewrite
                // the file. An earlier true must survive, as the key itself may just have been
                // created. The value keeps its place and the spelling of its name.
                changed = changed || v.type != nv.type || v.data != nv.data;
                v.type = nv.type;
                v.data = std::move(nv.data);
                return ERROR_SUCCESS;
            }
        }
        k.values.push_back(std::move(nv));
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR lpClass,
                  LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
    if (!lpName || !lpcchName)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(S().mutex);
    Base base;
    const KeyData* key = nullptr;
    LONG r = ForRead(hKey, KEY_ENUMERATE_SUB_KEYS, base, key);
    if (r != ERROR_SUCCESS)
        return r;
    // The list is built anew for each call, so adding or deleting subkeys between calls shifts the
    // indexes.
    auto names = ChildNames(S().hives[base.hive].data, base.path);
    if (dwIndex >= names.size())
        return ERROR_NO_MORE_ITEMS;
    const std::string& n = names[dwIndex];
    // The buffer must also hold the terminator. For "Abc" a size of 3 fails and returns 4; a size
    // of 4 succeeds and returns 3.
    if (*lpcchName <= n.size()) {
        *lpcchName = static_cast<DWORD>(n.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::memcpy(lpName, n.c_str(), n.size() + 1);
    *lpcchName = static_cast<DWORD>(n.size());
    if (lpClass && lpcchClass && *lpcchClass) {
        lpClass[0] = '\0';
        *lpcchClass = 0;
    }
    if (lpftLastWriteTime)
        *lpftLastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LONG RegEnumValue(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD, LPDWORD lpType,
                  LPBYTE lpData, LPDWORD lpcbData) {
    if (!lpValueName || !lpcchValueName || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(S().mutex);
    Base base;
    const KeyData* key = nullptr;
    LONG r = ForRead(hKey, KEY_QUERY_VALUE, base, key);
    if (r != ERROR_SUCCESS)
        return r;
    if (dwIndex >= key->values.size())
        return ERROR_NO_MORE_ITEMS;
    const ValueData& v = key->values[dwIndex];
    // Both buffers are checked before either is written, so a short data buffer does not leave the
    // caller with a name and no data.
    if (*lpcchValueName <= v.name.size()) {
        *lpcchValueName = static_cast<DWORD>(v.name.size() + 1);
        return ERROR_MORE_DATA;
    }
    DWORD size = static_cast<DWORD>(v.data.size());
    if (lpData && *lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    std::memcpy(lpValueName, v.name.c_str(), v.name.size() + 1);
    *lpcchValueName = static_cast<DWORD>(v.name.size());
    if (lpType)
        *lpType = v.type;
    if (lpData)
        std::copy(v.data.begin(), v.data.end(), lpData);
    if (lpcbData)
        *lpcbData = size;
    return ERROR_SUCCESS;
}

LONG RegQueryInfoKey(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                     LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                     LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                     FILETIME* lpftLastWriteTime) {
    std::lock_guard<std::mutex> g(S().mutex);
    Base base;
    const KeyData* key = nullptr;
    LONG r = ForRead(hKey, KEY_QUERY_VALUE, base, key);
    if (r != ERROR_SUCCESS)
        return r;
    auto names = ChildNames(S().hives[base.hive].data, base.path);
    // Lengths are counted without a terminator. If the longest subkey is "Abcde", the answer is 5
    // and a buffer for RegEnumKeyEx needs 6.
    DWORD maxKey = 0, maxName = 0, maxData = 0;
    for (const auto& n : names)
        maxKey = std::max<DWORD>(maxKey, static_cast<DWORD>(n.size()));
    for (const auto& v : key->values) {
        maxName = std::max<DWORD>(maxName, static_cast<DWORD>(v.name.size()));
        maxData = std::max<DWORD>(maxData, static_cast<DWORD>(v.data.size()));
    }
    if (lpClass && lpcchClass && *lpcchClass)
        lpClass[0] = '\0';
    if (lpcchClass)
        *lpcchClass = 0;
    if (lpcSubKeys)
        *lpcSubKeys = static_cast<DWORD>(names.size());
    if (lpcbMaxSubKeyLen)
        *lpcbMaxSubKeyLen = maxKey;
    if (lpcbMaxClassLen)
        *lpcbMaxClassLen = 0;
    if (lpcValues)
        *lpcValues = static_cast<DWORD>(key->values.size());
    if (lpcbMaxValueNameLen)
        *lpcbMaxValueNameLen = maxName;
    if (lpcbMaxValueLen)
        *lpcbMaxValueLen = maxData;
    if (lpcbSecurityDescriptor)
        *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime)
        *lpftLastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LONG RegDeleteValue(HKEY hKey, LPCSTR lpValueName) {
    std::lock_guard<std::mutex> g(S().mutex);
    auto b = ResolveHandle(hKey);
    if (!b)
        return ERROR_INVALID_HANDLE;
    if (!(b->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    std::string l = platform::LowerAscii(lpValueName ? lpValueName : "");
    return Modify(b->hive, [&](HiveData& d, bool& changed) -> LONG {
        auto it = d.keys.find(b->path);
        // An absent root key merely has no such value, while behind an opened handle it means the
        // key was deleted.
        if (it == d.keys.end())
            return b->predefined ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        auto& vals = it->second.values;
        auto v = std::find_if(vals.begin(), vals.end(), [&](const ValueData& x) { return platform::LowerAscii(x.name) == l; });
        if (v == vals.end())
            return ERROR_FILE_NOT_FOUND;
        // Later values move down by one index, so a caller that enumerates and deletes must not
        // advance after a deletion.
        vals.erase(v);
        changed = true;
        return ERROR_SUCCESS;
    });
}

namespace {

// Serves both deletions: tree removes everything below, otherwise a key with subkeys is refused.
// Handles open on deleted keys stay in the table and must still be closed.
LONG DeleteKeyImpl(HKEY hKey, LPCSTR lpSubKey, bool tree) {
    std::lock_guard<std::mutex> g(S().mutex);
    auto b = ResolveHandle(hKey);
    if (!b)
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> names;
    LONG r = SplitSubKey(lpSubKey, names);
    if (r != ERROR_SUCCESS)
        return r;
    std::string path = LowerJoin(b->path, names);
    bool self = names.empty();
    if (!tree && self && b->predefined)
        return ERROR_ACCESS_DENIED; // a root key is never deleted
    return Modify(b->hive, [&](HiveData& d, bool& changed) -> LONG {
        if (!b->predefined && !d.keys.count(b->path))
            return ERROR_KEY_DELETED;
        // Emptying a root key that is not in the hive has nothing to do and succeeds; any other
        // absent target is an error.
        if (!d.keys.count(path))
            return self && b->predefined ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        if (tree) {
            // With no subkey the key itself stays and loses its values and subkeys.
            EraseTree(d, path, self || path.empty());
        } else {
            if (!ChildNames(d, path).empty())
                return ERROR_ACCESS_DENIED;
            d.keys.erase(path);
        }
        changed = true;
        return ERROR_SUCCESS;
    });
}

} // namespace

LONG RegDeleteKey(HKEY hKey, LPCSTR lpSubKey) {
    // Null is refused here but accepted by RegDeleteTree. An empty text does pass, and on an
    // opened handle it names that key itself.
    if (!lpSubKey)
        return ERROR_INVALID_PARAMETER;
    return DeleteKeyImpl(hKey, lpSubKey, false);
}

LONG RegDeleteTree(HKEY hKey, LPCSTR lpSubKey) { return DeleteKeyImpl(hKey, lpSubKey, true); }

namespace platform {

// Root handles are answered without the mutex, since only the path is worked out. Other handles
// need the table, and an unknown one gives an empty text.
std::string RegistryHivePath(HKEY root) {
    if (root == HKEY_CURRENT_USER)
        return HivePathFor(UserHive);
    if (root == HKEY_LOCAL_MACHINE || root == HKEY_CLASSES_ROOT)
        return HivePathFor(MachineHive);
    std::lock_guard<std::mutex> g(S().mutex);
    auto b = ResolveHandle(root);
    return b ? HivePathFor(b->hive) : std::string();
}

// Returns a copy made under the mutex. Later successful calls do not clear the report.
std::string RegistryDamageReport() {
    std::lock_guard<std::mutex> g(S().mutex);
    return S().damageReport;
}

} // namespace platform
