#include "platform/WorkingFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/DurableFile.h"

namespace platform {

namespace {

// The process id a holder wrote into the file: 0 when it cannot be read.
pid_t ReadHolder(int fd) {
    char buffer[32] = {};
    const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (got <= 0) return 0;
    return static_cast<pid_t>(std::strtol(buffer, nullptr, 10));
}

}  // namespace

WorkingFolderLock::~WorkingFolderLock() {
    Release();
}

WorkingFolderLock::Result WorkingFolderLock::Take(const std::string& path) {
    Release();
    error_.clear();
    holder_ = 0;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        error_ = "cannot create the lock file " + path + ": " + std::strerror(errno);
        return Result::kFailed;
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) holder_ = ReadHolder(fd);
        ::close(fd);
        if (error == EWOULDBLOCK) return Result::kHeld;
        error_ = "cannot lock " + path + ": " + std::strerror(error);
        return Result::kFailed;
    }
    // The holder's id, for the copy that finds the folder taken; a file that cannot take it still locks.
    const std::string id = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) (void)WriteAllToFd(fd, id);
    fd_ = fd;
    return Result::kTaken;
}

void WorkingFolderLock::Release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
