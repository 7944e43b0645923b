#include "platform/Mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/Event.h"

namespace platform {
namespace {

std::mutex& FolderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& ChosenFolder() {
    static std::string folder;
    return folder;
}

// The name with every byte outside [A-Za-z0-9_.-] written as %XX, so that it is one file name.
std::string FileName(const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : name) {
        const auto byte = static_cast<unsigned char>(ch);
        const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                           ch == '_' || ch == '-' || (ch == '.' && !out.empty());
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out + ".lock";
}

timespec MonotonicDeadline(uint32_t timeoutMs) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t nanos = now.tv_nsec + static_cast<int64_t>(timeoutMs % 1000) * 1000000;
    timespec deadline{};
    deadline.tv_sec =
        now.tv_sec + static_cast<time_t>(timeoutMs / 1000) + static_cast<time_t>(nanos / 1000000000);
    deadline.tv_nsec = static_cast<long>(nanos % 1000000000);
    return deadline;
}

bool FileIsEmpty(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_size == 0;
}

}  // namespace

std::string NamedMutexFolder() {
    std::lock_guard lock(FolderMutex());
    if (!ChosenFolder().empty()) return ChosenFolder();
    return "/tmp/keltrix-locks-" + std::to_string(::getuid());
}

void SetNamedMutexFolder(const std::string& folder) {
    std::lock_guard lock(FolderMutex());
    ChosenFolder() = folder;
}

Mutex::Mutex(const std::string& name) {
    pthread_mutexattr_t attr;
    ::pthread_mutexattr_init(&attr);
    ::pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    // Robust: a thread that ends while holding the mutex hands it to the next waiter as abandoned.
    ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    createError_ = ::pthread_mutex_init(&mutex_, &attr);
    ::pthread_mutexattr_destroy(&attr);
    if (createError_ != 0) return;
    if (!name.empty()) {
        const std::string folder = NamedMutexFolder();
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            createError_ = errno;
            ::pthread_mutex_destroy(&mutex_);
            return;
        }
        const std::string path = folder + "/" + FileName(name);
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd_ < 0) {
            createError_ = errno;
            ::pthread_mutex_destroy(&mutex_);
            return;
        }
    }
    valid_ = true;
}

Mutex::~Mutex() {
    if (!valid_) return;
    if (fd_ >= 0) ::close(fd_);  // closing releases a lock file still held
    ::pthread_mutex_destroy(&mutex_);
}

Mutex::WaitResult Mutex::Wait(uint32_t timeoutMs) {
    if (!valid_) return WaitResult::kFailed;
    const auto start = std::chrono::steady_clock::now();
    int rc;
    if (timeoutMs == 0) {
        rc = ::pthread_mutex_trylock(&mutex_);
    } else if (timeoutMs == kInfinite) {
        rc = ::pthread_mutex_lock(&mutex_);
    } else {
        const timespec deadline = MonotonicDeadline(timeoutMs);
        rc = ::pthread_mutex_clocklock(&mutex_, CLOCK_MONOTONIC, &deadline);
    }
    bool abandoned = false;
    if (rc == EOWNERDEAD) {
        // The holder thread ended holding it: the caller now holds it at one level.
        ::pthread_mutex_consistent(&mutex_);
        abandoned = true;
        depth_ = 0;
    } else if (rc == EBUSY || rc == ETIMEDOUT) {
        return WaitResult::kTimeout;
    } else if (rc != 0) {
        return WaitResult::kFailed;
    } else if (depth_ == 0 && abandonedPending_) {
        abandoned = true;
    }
    abandonedPending_ = false;
    if (fd_ >= 0 && !fileHeld_) {
        uint32_t remaining = timeoutMs;
        if (timeoutMs != 0 && timeoutMs != kInfinite) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count();
            remaining = spent >= timeoutMs ? 0 : timeoutMs - static_cast<uint32_t>(spent);
        }
        bool fileAbandoned = false;
        if (!TakeFile(remaining, fileAbandoned)) {
            abandonedPending_ = abandoned && depth_ == 0;  // still news for the next wait
            ::pthread_mutex_unlock(&mutex_);
            return WaitResult::kTimeout;
        }
        abandoned = abandoned || fileAbandoned;
    }
    ++depth_;
    return abandoned ? WaitResult::kAbandoned : WaitResult::kAcquired;
}

bool Mutex::Release() {
    if (!valid_) return false;
    // Probe: a thread that does not hold the mutex fails here (another holds it) or finds depth 0 (nobody
    // did).
    const int probe = ::pthread_mutex_trylock(&mutex_);
    if (probe == EOWNERDEAD) {
        // Found abandoned by a thread that never held it: keep the news for the next wait.
        ::pthread_mutex_consistent(&mutex_);
        depth_ = 0;
        abandonedPending_ = true;
    } else if (probe != 0) {
        return false;
    }
    const bool held = depth_ > 0;
    ::pthread_mutex_unlock(&mutex_);  // undo the probe
    if (!held) return false;
    if (--depth_ == 0 && fileHeld_) LeaveFile();
    return ::pthread_mutex_unlock(&mutex_) == 0;
}

// Takes the lock file. The file holds the holder's process id while held; a holder that ends without
// releasing leaves it behind, which is how the next taker learns that the mutex was abandoned.
bool Mutex::TakeFile(uint32_t timeoutMs, bool& abandoned) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int mode = timeoutMs == kInfinite ? LOCK_EX : LOCK_EX | LOCK_NB;
        if (::flock(fd_, mode) == 0) break;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    abandoned = !FileIsEmpty(fd_);
    const std::string marker = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, marker.data(), marker.size(), 0) < 0) {
        // Without the marker a later abandonment would go unnoticed; still a valid hold.
    }
    fileHeld_ = true;
    return true;
}

void Mutex::LeaveFile() {
    if (::ftruncate(fd_, 0) != 0) {
        // The marker stays: the next taker reports abandonment, which is the safe side.
    }
    ::flock(fd_, LOCK_UN);
    fileHeld_ = false;
}

}  // namespace platform
