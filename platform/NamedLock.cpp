#include "platform/NamedLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/Clock.h"
#include "platform/OutsideText.h"
#include "platform/RuntimeFolder.h"
#include "platform/UniqueFd.h"

namespace platform {

namespace {

constexpr char kSuffix[] = ".lock";
// How often a held lock is tried again while a bounded wait lasts.
constexpr uint32_t kRetryMs = 50;

// How often a lock file replaced while it was being locked is opened again.
constexpr int kLooks = 3;
constexpr char kUnnamedHolder[] = "a process that could not be named";

constexpr mode_t kEveryone = 0666;
constexpr mode_t kOwnerOnly = 0600;

// True when users other than the folder's owner may add files to `folder` (a shared, sticky folder: the
// runtime folder is refused otherwise).
bool IsSharedFolder(const std::string& folder) {
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && (info.st_mode & (S_IWGRP | S_IWOTH));
}

// Opens (creating) the lock file with mode `mode`; -1 with errno set on failure.
int OpenLockFile(const std::string& path, mode_t mode) {
    const int flags = O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, mode);
    if (fd >= 0) {
        // Set explicitly: the file-creation mask would otherwise keep other users out of a shared lock.
        ::fchmod(fd, mode);
        return fd;
    }
    if (errno != EEXIST) return -1;
    fd = ::open(path.c_str(), O_RDWR | flags);
    // flock needs no write access: a file another user made read-only still serves as the lock.
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | flags);
    return fd;
}

// The lock file `fd` of a private folder: kTaken when it is this user's and now 0600 (`notice` says so when
// its mode had to be set), kRefused when it is another account's, kFailed when it cannot be looked at or set;
// `error` says why.
NamedLock::Result KeepPrivate(int fd, const std::string& path, std::string& error, std::string& notice) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = "cannot look at the lock file " + path + ": " + std::strerror(errno);
        return NamedLock::Result::kFailed;
    }
    if (info.st_uid != ::geteuid()) {
        error = ForeignLockFileText(path, info.st_uid, info.st_mode);
        return NamedLock::Result::kRefused;
    }
    if ((info.st_mode & 07777) == kOwnerOnly) return NamedLock::Result::kTaken;
    if (::fchmod(fd, kOwnerOnly) != 0) {
        error = "cannot set the lock file " + path + " of mode " + ModeText(info.st_mode) +
                " to 0600: " + std::strerror(errno);
        return NamedLock::Result::kFailed;
    }
    notice = "The lock file " + path + " had mode " + ModeText(info.st_mode) + "; it is set to 0600.";
    return NamedLock::Result::kTaken;
}

// 0 when the lock was taken, else the errno of the last try (EWOULDBLOCK: held by another).
int TryLock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

}  // namespace

std::string ForeignLockFileText(const std::string& path, uid_t owner, mode_t mode) {
    return "the lock file " + path + " belongs to " + UserText(owner) + " (mode " + ModeText(mode) +
           "), not to this program's user";
}

std::string FlockHolder::Text() const {
    if (pid == 0) return {};
    std::string text = "process " + std::to_string(pid);
    if (!name.empty()) text += " (" + ShowOutsideText(name) + ")";
    if (uidKnown) text += " of " + UserText(uid);
    return text;
}

std::string ReadSystemFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

struct Device {
    unsigned major = 0, minor = 0;
    bool operator==(const Device&) const = default;
};

// The device that the mount of the open file `fd` shows in the mount table ("36 35 0:40 / /srv rw ..."), as
// its mount id in the file's notes ("mnt_id:\t36") finds it; none when either cannot be read.
std::optional<Device> MountDevice(int fd, const SystemFileReader& read) {
    std::istringstream notes(read("/proc/self/fdinfo/" + std::to_string(fd)));
    std::string mountId;
    for (std::string line; std::getline(notes, line);) {
        std::istringstream fields(line);
        std::string key;
        if (fields >> key && key == "mnt_id:") fields >> mountId;
    }
    if (mountId.empty()) return std::nullopt;
    std::istringstream mounts(read("/proc/self/mountinfo"));
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device;
        if (!(fields >> id >> parent >> device) || id != mountId) continue;
        Device found;
        char colon = 0;
        std::istringstream numbers(device);
        if (numbers >> found.major >> colon >> found.minor && colon == ':') return found;
        return std::nullopt;
    }
    return std::nullopt;
}

// A lock table line's file: "00:28:257" (major and minor in hex, the inode in decimal).
bool ParseLockedFile(const std::string& text, Device& device, unsigned long long& inode) {
    unsigned major = 0, minor = 0;
    unsigned long long number = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%x:%x:%llu%c", &major, &minor, &number, &end) != 3) return false;
    device = {major, minor};
    inode = number;
    return true;
}

// A process's name and users, from its own files under /proc.
FlockHolder HolderProcess(pid_t pid, const SystemFileReader& read) {
    FlockHolder holder;
    holder.pid = pid;
    const std::string folder = "/proc/" + std::to_string(pid);
    std::istringstream name(read(folder + "/comm"));
    std::getline(name, holder.name);
    // "Uid:\treal\teffective\tsaved\tfile-system"
    std::istringstream status(read(folder + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) != 0) continue;
        std::istringstream fields(line.substr(4));
        uid_t ids[4];
        if (!(fields >> ids[0] >> ids[1] >> ids[2] >> ids[3])) break;
        holder.uidKnown = true;
        holder.uid = ids[1];
        holder.anotherAccount = std::none_of(std::begin(ids), std::end(ids),
                                             [](uid_t id) { return id == 0 || id == ::geteuid(); });
        break;
    }
    return holder;
}

}  // namespace

FlockHolder FindFlockHolder(int fd, const SystemFileReader& read) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {};
    const Device statDevice{::major(info.st_dev), ::minor(info.st_dev)};
    const std::optional<Device> mountDevice = MountDevice(fd, read);
    // Lines like "3: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has "->" after the
    // number. The pids of the holders' lines that name the file by stat's device, and of those that name it
    // by its mount's (on btrfs, where stat gives the subvolume's device, an inode of the same number in
    // another subvolume is named so too: then its holder is among them).
    std::vector<long> byStat, byMount;
    std::istringstream locks(read("/proc/locks"));
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, pid, file;
        if (!(fields >> number >> kind >> advisory >> mode >> pid >> file) || kind != "FLOCK") continue;
        Device device;
        unsigned long long inode = 0;
        if (!ParseLockedFile(file, device, inode) || inode != info.st_ino) continue;
        char* end = nullptr;
        long found = std::strtol(pid.c_str(), &end, 10);
        if (end == pid.c_str() || *end != '\0') found = 0;
        if (device == statDevice)
            byStat.push_back(found);
        else if (mountDevice && device == *mountDevice)
            byMount.push_back(found);
    }
    const std::vector<long>& pids = byStat.empty() ? byMount : byStat;
    // A line naming the file without a process (pid 0: the holder lives in a process table this one cannot
    // see) leaves the holder unknown.
    if (pids.empty() || std::any_of(pids.begin(), pids.end(), [](long pid) { return pid <= 0; })) return {};
    FlockHolder holder = HolderProcess(static_cast<pid_t>(pids.front()), read);
    // Of another account only when every process that may hold it is: a shared lock, or a file of another
    // subvolume with the same inode number, may name more than one.
    for (size_t i = 1; i < pids.size() && holder.anotherAccount; ++i)
        if (pids[i] != pids.front())
            holder.anotherAccount = HolderProcess(static_cast<pid_t>(pids[i]), read).anotherAccount;
    return holder;
}

std::string FlockHolderText(int fd) {
    return FindFlockHolder(fd).Text();
}

bool PathNamesFile(const std::string& path, int fd) {
    struct stat named {
    }, open{};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

int ReplaceHeldLockFile(const std::string& path, dev_t device, ino_t inode, std::string& error,
                        const SystemFileReader& read) {
    error.clear();
    // The file found held, looked at again: still in place, and still held by another account only (the
    // holder may have ended, and another copy taken the file, since the first look).
    const UniqueFd held(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat heldInfo {};
    if (held.get() < 0 || ::fstat(held.get(), &heldInfo) != 0 || heldInfo.st_dev != device ||
        heldInfo.st_ino != inode || !FindFlockHolder(held.get(), read).anotherAccount)
        return -1;
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot create a new lock file beside " + path + ": " + std::strerror(errno);
        return -1;
    }
    const auto fail = [&](const std::string& why) {
        if (!why.empty()) error = "cannot replace the lock file " + path + ": " + why;
        ::unlink(temporary.c_str());
        ::close(fd);
        return -1;
    };
    // Locked before it takes the name, so that no other process can take it first.
    if (::fchmod(fd, kOwnerOnly) != 0 || TryLock(fd) != 0) return fail(std::strerror(errno));
    if (!PathNamesFile(path, held.get())) return fail("");
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(std::strerror(errno));
    // Another copy that replaced the file at the same moment keeps the name: this one looks again.
    if (!PathNamesFile(path, fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string ReplacedWhileLockingText(const std::string& path) {
    return "the lock file " + path + " was replaced each time it was locked";
}

std::string ReplacedLockFileText(const std::string& path, const std::string& holder) {
    return "The lock file " + path + " was held by " + holder +
           ", a process of another account; it is replaced by a new file of mode 0600.";
}

NamedLock::~NamedLock() {
    Release();
}

NamedLock::Result NamedLock::Take(const std::string& folder, const std::string& name, uint32_t waitMs) {
    Release();
    error_.clear();
    holder_.clear();
    heldByAnotherAccount_ = false;
    modeNotice_.clear();
    const std::string path = folder + "/" + name + kSuffix;
    const bool shared = IsSharedFolder(folder);
    const uint32_t start = GetTickCount();
    // The lock counts only on the file the name still gives once it is locked: a take-over may have put a
    // new file in its place meanwhile, whose holder is then the one to meet.
    for (int look = 0; look < kLooks; ++look) {
        const int fd = OpenLockFile(path, shared ? kEveryone : kOwnerOnly);
        if (fd < 0) {
            const int error = errno;
            struct stat info {};
            if (!shared && error == EACCES && ::lstat(path.c_str(), &info) == 0 &&
                info.st_uid != ::geteuid()) {
                error_ = ForeignLockFileText(path, info.st_uid, info.st_mode);
                return Result::kRefused;
            }
            error_ = "cannot create the lock file " + path + ": " + std::strerror(error);
            return Result::kFailed;
        }
        // In a private folder only this user's own file, open to nobody else, keeps other accounts out.
        if (!shared) {
            const Result kept = KeepPrivate(fd, path, error_, modeNotice_);
            if (kept != Result::kTaken) {
                ::close(fd);
                return kept;
            }
        }
        int error;
        while ((error = TryLock(fd)) == EWOULDBLOCK) {
            const uint32_t waited = TickDiff(GetTickCount(), start);
            if (waited >= waitMs) break;
            Sleep(std::min(kRetryMs, waitMs - waited));
        }
        if (error == 0) {
            if (PathNamesFile(path, fd)) {
                fd_ = fd;
                return Result::kTaken;
            }
            ::close(fd);
            continue;
        }
        if (error == EWOULDBLOCK) {
            const FlockHolder holder = FindFlockHolder(fd, read_);
            holder_ = holder.Text();
            error_ = path + " is held by " + (holder_.empty() ? kUnnamedHolder : holder_);
            // In a shared folder every user's copies share the lock; in a private one only this user may hold
            // it.
            heldByAnotherAccount_ = !shared && holder.anotherAccount;
            struct stat info {};
            if (::fstat(fd, &info) == 0) {
                heldDevice_ = info.st_dev;
                heldInode_ = info.st_ino;
            }
        } else {
            error_ = "cannot lock " + path + ": " + std::strerror(error);
        }
        ::close(fd);
        return error == EWOULDBLOCK ? Result::kHeld : Result::kFailed;
    }
    error_ = ReplacedWhileLockingText(path);
    return Result::kFailed;
}

NamedLock::Result NamedLock::TakeOver(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name + kSuffix;
    // A second look when another copy replaced the file at the same moment: it then holds the new one.
    for (int look = 0; look < 2; ++look) {
        const Result result = Take(folder, name);
        if (result != Result::kHeld || !heldByAnotherAccount_) return result;
        std::string error;
        const int fd = ReplaceHeldLockFile(path, heldDevice_, heldInode_, error, read_);
        if (fd >= 0) {
            fd_ = fd;
            modeNotice_ = ReplacedLockFileText(path, holder_);
            error_.clear();
            return Result::kTaken;
        }
        if (!error.empty()) {
            error_ = error + " (held by " + holder_ + ")";
            return Result::kFailed;
        }
    }
    return Take(folder, name);
}

void NamedLock::Release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
