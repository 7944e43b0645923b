#include "platform/WorkingFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/DurableFile.h"
#include "platform/NamedLock.h"
#include "platform/RuntimeFolder.h"

namespace platform {

namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
// How often a lock file replaced while it was being locked is opened again.
constexpr int kLooks = 3;

}  // namespace

WorkingFolderLock::~WorkingFolderLock() {
    Release();
}

WorkingFolderLock::Result WorkingFolderLock::Take(const std::string& path) {
    Release();
    error_.clear();
    holder_.clear();
    heldByAnotherAccount_ = false;
    modeNotice_.clear();
    // The folder counts as held only through the file the path still names once it is locked: another copy's
    // take-over may have put a new file in its place meanwhile, whose holder is then the one to meet.
    for (int look = 0; look < kLooks; ++look) {
        const Result result = TakeOnce(path);
        if (result != Result::kTaken) return result;
        if (PathNamesFile(path, fd_)) return result;
        Release();
    }
    error_ = ReplacedWhileLockingText(path);
    return Result::kFailed;
}

WorkingFolderLock::Result WorkingFolderLock::TakeOnce(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kOwnerOnly);
    if (fd < 0) {
        const int error = errno;
        // A file this user may not open is most often another account's: say whose.
        struct stat info {};
        if (error == EACCES && ::lstat(path.c_str(), &info) == 0 && info.st_uid != ::geteuid()) {
            error_ = ForeignLockFileText(path, info.st_uid, info.st_mode);
            return Result::kRefused;
        }
        error_ = "cannot create the lock file " + path + ": " + std::strerror(error);
        return Result::kFailed;
    }
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    if (!known || !S_ISREG(info.st_mode)) {
        error_ =
            "cannot use the lock file " + path + ": " + (known ? "not a regular file" : std::strerror(errno));
        ::close(fd);
        return Result::kFailed;
    }
    // Another account's file, or one another account may open, would let that account hold the folder.
    if (info.st_uid != ::geteuid()) {
        error_ = ForeignLockFileText(path, info.st_uid, info.st_mode);
        ::close(fd);
        return Result::kRefused;
    }
    if ((info.st_mode & 07777) != kOwnerOnly) {
        if (::fchmod(fd, kOwnerOnly) != 0) {
            error_ = "cannot set the lock file " + path + " of mode " + ModeText(info.st_mode) +
                     " to 0600: " + std::strerror(errno);
            ::close(fd);
            return Result::kFailed;
        }
        modeNotice_ =
            "The lock file " + path + " had mode " + ModeText(info.st_mode) + "; it is set to 0600.";
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        // The holder as the system's lock table names it.
        if (error == EWOULDBLOCK) {
            const FlockHolder holder = FindFlockHolder(fd, read_);
            holder_ = holder.Text();
            heldByAnotherAccount_ = holder.anotherAccount;
            heldDevice_ = info.st_dev;
            heldInode_ = info.st_ino;
        }
        ::close(fd);
        if (error == EWOULDBLOCK) return Result::kHeld;
        error_ = "cannot lock " + path + ": " + std::strerror(error);
        return Result::kFailed;
    }
    Hold(fd);
    return Result::kTaken;
}

WorkingFolderLock::Result WorkingFolderLock::TakeOver(const std::string& path) {
    // A second look when another copy replaced the file at the same moment: it then holds the new one.
    for (int look = 0; look < 2; ++look) {
        const Result result = Take(path);
        if (result != Result::kHeld || !heldByAnotherAccount_) return result;
        std::string error;
        const int fd = ReplaceHeldLockFile(path, heldDevice_, heldInode_, error, read_);
        if (fd >= 0) {
            Hold(fd);
            modeNotice_ = ReplacedLockFileText(path, holder_);
            return Result::kTaken;
        }
        if (!error.empty()) {
            error_ = error + " (held by " + holder_ + ")";
            return Result::kFailed;
        }
    }
    return Take(path);
}

void WorkingFolderLock::Hold(int fd) {
    // The holder's id, for people who look at the file; a file that cannot take it still locks.
    const std::string id = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) (void)WriteAllToFd(fd, id);
    fd_ = fd;
}

void WorkingFolderLock::Release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
