#include "KvAtomicFile.h"

#include "Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

KvAtomicFile::KvAtomicFile(const std::string& target) {
    m_Target = platform::ResolvePathForWrite(target);
    if (m_Target.empty())
        return;
    static std::atomic<unsigned> counter{0};
    m_TempPath = m_Target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

KvAtomicFile::~KvAtomicFile() { Discard(); }

void KvAtomicFile::Discard() {
    if (!m_bDone && !m_TempPath.empty())
        ::unlink(m_TempPath.c_str());
    m_bDone = true;
}

bool KvAtomicFile::Commit() {
    if (m_bDone || m_TempPath.empty())
        return false;
    int fd = ::open(m_TempPath.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd != -1 && ::fsync(fd) == 0;
    if (fd != -1)
        ::close(fd);
    ok = ok && std::rename(m_TempPath.c_str(), m_Target.c_str()) == 0;
    if (!ok) {
        Discard();
        return false;
    }
    m_bDone = true;
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
    KvAtomicFile file(path);
    if (file.GetTempPath().empty())
        return false;
    int fd = ::open(file.GetTempPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd == -1)
        return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        ok = false;
    return ok && file.Commit();
}
