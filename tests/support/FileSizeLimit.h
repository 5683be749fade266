// A disk that fills up half way: while one of these lives, no file of the process grows past the
// given size; a write beyond it fails (EFBIG) instead of stopping the process.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstddef>

namespace testsupport {

class FileSizeLimit {
public:
    explicit FileSizeLimit(std::size_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_Old);
        m_OldHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = m_Old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_Old);
        ::signal(SIGXFSZ, m_OldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit m_Old {};
    sighandler_t m_OldHandler = SIG_DFL;
};

} // namespace testsupport
