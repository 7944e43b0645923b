#include "platform/NamedLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr char kSuffix[] = ".lock";

// Opens (creating) the lock file; -1 with errno set on failure.
int OpenLockFile(const std::string& path) {
    const int flags = O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, 0666);
    if (fd >= 0) {
        // Opened up explicitly: the file-creation mask would otherwise keep other users out.
        ::fchmod(fd, 0666);
        return fd;
    }
    if (errno != EEXIST) return -1;
    fd = ::open(path.c_str(), O_RDWR | flags);
    // flock needs no write access: a file another user made read-only still serves as the lock.
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | flags);
    return fd;
}

}  // namespace

NamedLock::~NamedLock() {
    Release();
}

NamedLock::Result NamedLock::Take(const std::string& folder, const std::string& name, bool wait) {
    Release();
    error_.clear();
    const std::string path = folder + "/" + name + kSuffix;
    const int fd = OpenLockFile(path);
    if (fd < 0) {
        error_ = "cannot create the lock file " + path + ": " + std::strerror(errno);
        return Result::kFailed;
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return Result::kHeld;
        error_ = "cannot lock " + path + ": " + std::strerror(error);
        return Result::kFailed;
    }
    fd_ = fd;
    return Result::kTaken;
}

void NamedLock::Release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
