// The file layer: stored Windows paths, opening with the case-insensitive fallback, file times and file
// version texts.
#pragma once

#include "WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace platform {

// The one rule for stored paths: every "\" becomes "/", and a leading drive letter ("C:") is dropped, so
// "C:\PROJ\X.KAS" becomes "/PROJ/X.KAS" and "D:ABC" becomes "ABC". Anything else is kept as it is.
std::string ConvertStoredPath(const std::string& stored);

// The existing file or folder for a path: each component that is missing as written is replaced by the
// one entry of its folder that matches without regard to case. Empty when nothing matches, or when a
// component matches several entries and none exactly.
std::string ResolveExistingPath(const std::string& path);

// The path to create or overwrite a file: the folders resolved as above; the last component becomes the
// existing entry that matches it without regard to case, else stays as given. Empty when a folder is missing.
std::string ResolvePathForWrite(const std::string& path);

// While one lives on a thread, a long run of look-ups there (one compile) reads each folder once: the
// first look-up in a folder follows the rules above, and its listing then answers for as long as the
// outermost scope lives: a name it holds as written is there, one it lacks is looked for as written
// (a file made meanwhile under that name is found), else the listing's one match without regard to case
// answers, misses included; a path found once is not examined again. Where a folder cannot be listed the
// rules above answer. Resolving a path for writing on that thread drops the listings kept, so a file the
// run creates itself is found. Nothing outlives the scope: after it the rules above hold again, and a
// file created meanwhile is found.
class FolderListingScope {
public:
    FolderListingScope();
    ~FolderListingScope();
    FolderListingScope(const FolderListingScope&) = delete;
    FolderListingScope& operator=(const FolderListingScope&) = delete;
};

// open(2) with the fallback: O_CREAT resolves for writing, everything else needs the file to exist.
// -1 and errno when it fails.
int OpenFile(const std::string& path, int flags, int mode = 0644);
bool OpenInput(std::ifstream& in, const std::string& path, std::ios::openmode mode = std::ios::binary);
bool OpenOutput(std::ofstream& out, const std::string& path, std::ios::openmode mode = std::ios::binary);
// Writes every byte to the descriptor, again after an interruption: 0, else the errno of the failed
// write (EIO when it wrote nothing).
int WriteAll(int fd, const void* bytes, std::size_t count);
bool FileExists(const std::string& path);      // a regular file, with the fallback
bool DirectoryExists(const std::string& path); // a folder, with the fallback

// File times (creation is the status-change time, the nearest Linux keeps). False when the file is missing.
bool GetFileTimes(const std::string& path, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
FILETIME UnixTimeToFileTime(long long seconds, long nanoseconds);
// The last-write time as one 64-bit file time (100 ns since 1601); false when the file is missing.
bool GetLastWriteTime(const std::string& path, std::uint64_t& time);
// The modification time as a DOS date and time (date in the high word, local time), -1 when missing.
int FileAge(const std::string& path);

// A value of a file's version information ("FileVersion", "ProductVersion", …; a full block path such
// as "\StringFileInfo\040504E2\FileVersion" is accepted, its last name counts). The running program's
// own values are compiled in; modules add theirs with RegisterFileVersion. Empty when absent.
std::string GetFileVersionValue(const std::string& path, const std::string& valueName);
void RegisterFileVersion(const std::string& path, const std::string& valueName, const std::string& value);

// The one rule for code this process loads or starts from a path others may have written (a registered
// server program or library, a plug-in, a translator): the path must be absolute and lead to a regular
// file once its links are resolved, and the file and every folder above it must belong to root or to this
// user and be writable by neither the group nor others; a root-owned folder with the sticky bit (the
// temporary folder) is accepted, as nobody but an entry's owner can replace the entry there.
enum class PathTrust {
    Trusted,
    Missing,   // relative, not there, or not a regular file
    Untrusted, // there, but someone else could replace it
};
// realPath gets the resolved path (links followed), the one to load or start.
PathTrust CheckTrustedFile(const std::string& path, std::string& realPath);

// The rule itself, over the owners and modes of a resolved path: the file first, then each folder above
// it up to the root.
struct PathEntryStat {
    unsigned owner = 0; // user id
    unsigned mode = 0;  // st_mode bits
};
bool IsTrustedPathChain(const std::vector<PathEntryStat>& chain, unsigned user);

} // namespace platform
