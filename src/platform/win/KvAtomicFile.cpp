#include "KvAtomicFile.h"

#include "Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

std::string TempNameFor(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    return target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

} // namespace

KvAtomicFile::KvAtomicFile(const std::string& target, NameRule rule) {
    m_Target = rule == ExactName ? target : platform::ResolvePathForWrite(target);
    if (!m_Target.empty())
        m_TempPath = TempNameFor(m_Target);
}

KvAtomicFile::~KvAtomicFile() { Discard(); }

int KvAtomicFile::Fail(int error) {
    if (m_nError == 0)
        m_nError = error ? error : EIO;
    return -1;
}

int KvAtomicFile::Open() {
    if (m_bDone || m_hFile != -1)
        return Fail(EINVAL);
    if (m_TempPath.empty())
        return Fail(ENOENT);
    // A name left by a process that died with the same id is passed over, never written into.
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_hFile = ::open(m_TempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_hFile != -1)
            return m_hFile;
        if (errno != EEXIST)
            break;
        m_TempPath = TempNameFor(m_Target);
    }
    return Fail(errno);
}

int KvAtomicFile::Open(mode_t permissions) {
    if (Open() == -1)
        return -1;
    if (::fchmod(m_hFile, permissions) != 0)
        return Fail(errno);
    return m_hFile;
}

bool KvAtomicFile::Write(const void* bytes, std::size_t count) {
    if (m_hFile == -1) {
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
    if (m_bDone || m_TempPath.empty()) {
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
    // Written through a path of its own: open it again to sync it.
    const int fd = m_hFile != -1 ? m_hFile : ::open(m_TempPath.c_str(), O_RDONLY | O_CLOEXEC);
    m_hFile = -1;
    step(fd != -1);
    step(ok && ::fsync(fd) == 0);
    if (fd != -1)
        step(::close(fd) == 0);
    step(ok && std::rename(m_TempPath.c_str(), m_Target.c_str()) == 0);
    if (!ok) {
        Discard();
        return false;
    }
    m_bDone = true;
    return true;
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
