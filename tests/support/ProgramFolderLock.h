// Copies of a test program running side by side share its folder. A test that puts files there (the
// pictures or help the program looks for beside itself) holds this lock while they are there, so that
// another copy never sees them half made or removed under it.
#pragma once

#include "platform/win/UserFolders.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

class ProgramFolderLock {
public:
    ProgramFolderLock() {
        const std::string path = platform::GetProgramFile() + ".lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~ProgramFolderLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ProgramFolderLock(const ProgramFolderLock&) = delete;
    ProgramFolderLock& operator=(const ProgramFolderLock&) = delete;

private:
    int fd_ = -1;
};
