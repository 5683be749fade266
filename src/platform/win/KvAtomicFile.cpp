#include "KvAtomicFile.h"

#include "Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path names past every symbolic link, even one that points at nothing yet; the path
// itself when it is no link. Empty (errno set) when the chain loops or cannot be read.
std::string FollowLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0)
            return errno == EINVAL || errno == ENOENT ? path : std::string();
        target[n] = '\0';
        path = target[0] == '/' ? std::string(target) : FolderOf(path) + "/" + target;
    }
    errno = ELOOP;
    return {};
}

// What a file created with 0666 would get; read without changing the process's umask.
mode_t CreatedPermissions() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 0644;
}

// A temporary file of this target that a killed writer left: "<name>.tmp" and six characters, a regular
// file of this user nobody holds the lock of. The lock is taken before the name is removed, and the name
// must still be that file, so a writer that has just begun is never touched.
void RemoveLeftovers(const std::string& target, const std::string& own) {
    const std::string folder = FolderOf(target);
    const std::string prefix = target.substr(target.rfind('/') + 1) + ".tmp";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0 ||
            (folder + "/" + name) == own)
            continue;
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd == -1)
            continue;
        struct stat opened {}, named {};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            ::unlinkat(dirFd, name.c_str(), 0);
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace

KvAtomicFile::KvAtomicFile(const std::string& target, NameRule rule) {
    const std::string named = rule == MatchCase ? platform::ResolvePathForWrite(target) : target;
    if (named.empty()) {
        Fail(ENOENT);
        return;
    }
    m_Target = rule == Generated ? named : FollowLinks(named);
    if (m_Target.empty()) {
        Fail(errno);
        return;
    }
    std::string pattern = m_Target + ".tmpXXXXXX";
    m_hFile = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_hFile == -1) {
        Fail(errno);
        return;
    }
    // Held while the file is this object's: a leftover whose lock is free is a killed writer's.
    ::flock(m_hFile, LOCK_EX | LOCK_NB);
    m_TempPath = pattern;
}

KvAtomicFile::~KvAtomicFile() { Discard(); }

int KvAtomicFile::Fail(int error) {
    if (m_nError == 0)
        m_nError = error ? error : EIO;
    return -1;
}

int KvAtomicFile::Open() {
    if (m_bDone || m_bOpened)
        return Fail(EINVAL);
    if (m_hFile == -1)
        return Fail(ENOENT);
    m_bOpened = true;
    return m_hFile;
}

int KvAtomicFile::Open(mode_t permissions) {
    if (Open() == -1)
        return -1;
    m_bExactPermissions = true;
    m_Permissions = permissions & 07777;
    return m_hFile;
}

bool KvAtomicFile::Write(const void* bytes, std::size_t count) {
    if (!m_bOpened || m_hFile == -1) {
        Fail(EBADF);
        return false;
    }
    if (m_nError != 0)
        return false;
    if (const int error = platform::WriteAll(m_hFile, bytes, count)) {
        Fail(error);
        return false;
    }
    return true;
}

void KvAtomicFile::Discard() {
    if (m_hFile != -1)
        ::close(m_hFile);
    m_hFile = -1;
    if (!m_bDone && !m_TempPath.empty())
        ::unlink(m_TempPath.c_str());
    m_bDone = true;
}

bool KvAtomicFile::Commit() {
    if (m_bDone || m_hFile == -1) {
        Fail(ENOENT);
        return false;
    }
    bool ok = m_nError == 0;
    // Each step runs only while all before it went well; the first failure keeps its errno.
    auto step = [&](bool succeeded) {
        if (ok && !succeeded) {
            Fail(errno);
            ok = false;
        }
    };
    mode_t permissions = m_Permissions;
    if (!m_bExactPermissions) {
        struct stat old;
        permissions = ::stat(m_Target.c_str(), &old) == 0 ? old.st_mode & 07777 : CreatedPermissions();
    }
    // The contents may have come through the path as well: syncing the handle syncs the file.
    step(ok && ::fchmod(m_hFile, permissions) == 0);
    step(ok && ::fsync(m_hFile) == 0);
    const int fd = m_hFile;
    m_hFile = -1;
    // The lock outlives the close until the rename, so no other writer takes the file for a leftover.
    const int locked = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    step(::close(fd) == 0);
    step(ok && std::rename(m_TempPath.c_str(), m_Target.c_str()) == 0);
    if (locked != -1)
        ::close(locked);
    if (!ok) {
        Discard();
        return false;
    }
    m_bDone = true;
    RemoveLeftovers(m_Target, m_TempPath);
    // The rename itself lasts only once the folder is synced.
    const int folder = ::open(FolderOf(m_Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    step(folder != -1);
    if (folder != -1) {
        // A file system that cannot sync a folder keeps its entries by other means.
        step(::fsync(folder) == 0 || errno == EINVAL);
        ::close(folder);
    }
    return ok;
}

KvAtomicStream::KvAtomicStream(const std::string& target, KvAtomicFile::NameRule rule) : m_File(target, rule) {
    const int fd = m_File.Open();
    // The stream has a handle of its own, so closing it leaves the file's to sync and rename.
    const int own = fd == -1 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own != -1 && (m_pStream = ::fdopen(own, "w")) == nullptr)
        ::close(own);
    if (fd != -1 && !m_pStream)
        m_nError = errno ? errno : EIO;
}

KvAtomicStream::~KvAtomicStream() {
    if (m_pStream)
        std::fclose(m_pStream);
}

bool KvAtomicStream::Commit() {
    if (!m_pStream)
        return false;
    const bool bad = std::ferror(m_pStream) != 0;
    errno = 0;
    const bool closed = std::fclose(m_pStream) == 0;
    m_pStream = nullptr;
    if (bad || !closed) {
        // A failed earlier write left no errno behind; the close's own is the better word.
        m_nError = !closed && errno ? errno : EIO;
        m_File.Discard();
        return false;
    }
    return m_File.Commit();
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, KvAtomicFile::NameRule rule) {
    KvAtomicFile file(path, rule);
    return file.Open() != -1 && file.Write(bytes) && file.Commit();
}

bool CopyFileAtomically(const std::string& from, const std::string& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in == -1)
        return false;
    struct stat st;
    const int statError = ::fstat(in, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (statError != 0) {
        ::close(in);
        errno = statError;
        return false;
    }
    KvAtomicFile file(to, KvAtomicFile::ExactName);
    bool ok = file.Open(st.st_mode & 07777) != -1;
    char block[65536];
    while (ok) {
        ssize_t n = ::read(in, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        ok = file.Write(block, static_cast<std::size_t>(n));
    }
    const int readError = errno;
    ::close(in);
    ok = ok && file.Commit();
    if (!ok)
        errno = file.GetError() ? file.GetError() : readError;
    return ok;
}

bool MakeBackupOf(const std::string& file, const std::string& backup, int& error) {
    if (platform::FileExists(backup) && std::remove(backup.c_str()) != 0) {
        error = errno;
        return false;
    }
    if (::link(file.c_str(), backup.c_str()) == 0 || CopyFileAtomically(file, backup))
        return true;
    error = errno;
    return false;
}
