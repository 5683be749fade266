/*
 * Looks up, stores, checks and creates two per-user folders, each described by a FolderValue that
 * the public functions hand to shared helpers. A lookup falls through from the current user's
 * registry value to the machine's, then to a folder under home, and writes what a fallback gave
 * back for the user. Checking and creating expand macros first, whereas storing keeps the text as
 * given.
 */
#include "KvUserFolders.h"

#include "KvMsgTable.h"
#include "KvPathMacros.h"
#include "KvPaths.h"
#include "platform/win/Files.h"
#include "platform/win/Registry.h"
#include "platform/win/UserFolders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kProjectsRecordError = 19940;
constexpr int kArchivesRecordError = 19941;

struct FolderValue {
    const char* name;
    const char* builtIn; // below the home folder
    int errorId;
};

constexpr FolderValue kProjects{"Projects", "VaskApp", kProjectsRecordError};
constexpr FolderValue kArchives{"Archives", "VaskArchive", kArchivesRecordError};

// A value of another kind reads as none.
std::string ReadValue(HKEY root, const char* name, bool& opened) {
    opened = false;
    try {
        platform::Registry registry(root, KEY_READ);
        if (!registry.OpenKeyReadOnly(kKvProductRegistryKey))
            return {};
        // Set before the read, so a key that opens but whose value cannot be read still counts as
        // opened.
        opened = true;
        return registry.ReadString(name);
    } catch (const platform::ERegistryException&) {
        return {};
    }
}

void Store(const FolderValue& value, const std::string& folder) {
    try {
        platform::Registry registry(HKEY_CURRENT_USER);
        if (registry.OpenKey(kKvProductRegistryKey, true)) {
            registry.WriteString(value.name, folder);
            return;
        }
    } catch (const platform::ERegistryException&) {
    }
    // Reached both when the key does not open and when the registry throws; only a completed write
    // returns earlier.
    throw EKvUserFolder(GetMsgStr(value.errorId));
}

std::string UserDir(const FolderValue& value) {
    bool opened = false;
    std::string folder = ReadValue(HKEY_CURRENT_USER, value.name, opened);
    if (!folder.empty())
        return folder;
    folder = ReadValue(HKEY_LOCAL_MACHINE, value.name, opened);
    // Tells of the machine's key only, as the second ReadValue reset the flag.
    if (opened)
        folder = ExpandPathMacros(folder, GetPathMacros(0, true));
    if (folder.empty()) {
        const std::string home = platform::GetUserFolder(platform::UserFolder::Home);
        const std::string builtIn = home + "/" + value.builtIn;
        // With home "/home/u" and no "/home/u/VaskApp", the result is "/home/u".
        folder = platform::DirectoryExists(builtIn) ? builtIn : (home.empty() ? std::string("/") : home);
    }
    Store(value, folder);
    return folder;
}

std::string Expanded(const std::string& folder) { return ExpandPathMacros(folder, GetPathMacros(0, true)); }

} // namespace

std::string GetUserProjectsDir() { return UserDir(kProjects); }
std::string GetUserArchivesDir() { return UserDir(kArchives); }
void SetUserProjectsDir(const std::string& folder) { Store(kProjects, folder); }
void SetUserArchivesDir(const std::string& folder) { Store(kArchives, folder); }

KvFolderState CheckUserFolder(const std::string& folder) {
    const std::string path = Expanded(folder);
    if (path.empty() || path.front() != '/')
        return KvFolderState::NotAbsolute;
    struct stat status {};
    // Only ENOENT counts as missing; a denied path, say, gives NotAFolder, so it is not taken for
    // one that may be made.
    if (::stat(path.c_str(), &status) != 0)
        return errno == ENOENT ? KvFolderState::Missing : KvFolderState::NotAFolder;
    return S_ISDIR(status.st_mode) ? KvFolderState::Exists : KvFolderState::NotAFolder;
}

std::string CreateUserFolder(const std::string& folder) {
    std::string path = Expanded(folder);
    // "/a/b//" becomes "/a/b", while a lone "/" stays.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (::mkdir(path.c_str(), 0777) == 0)
        return {};
    return std::strerror(errno);
}
