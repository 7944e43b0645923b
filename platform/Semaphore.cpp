/*
 * Wraps a POSIX semaphore, either inside the object or opened by name, and adds a maximum count
 * that POSIX does not have. The constructor points sem_ at whichever kind it made; on failure sem_
 * stays null, which Wait, Release and the destructor test first. Wait takes counts without a lock,
 * while Release holds one to compare the current count with the maximum before it posts.
 */
#include "platform/Semaphore.h"

#include <fcntl.h>
#include <limits.h>

#include <cerrno>
#include <ctime>

#include "platform/Event.h"

namespace platform {
namespace {

// "/keltrix." plus the name with every byte outside [A-Za-z0-9_.-] written as %XX (POSIX names hold no '/').
std::string PosixName(const std::string& name) {
    // '%' is itself escaped, so different names stay different: "a/b" becomes "/keltrix.a%2Fb" and
    // "a%2Fb" becomes "/keltrix.a%252Fb".
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "/keltrix.";
    for (char ch : name) {
        const auto byte = static_cast<unsigned char>(ch);
        const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                           ch == '_' || ch == '.' || ch == '-';
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

timespec MonotonicDeadline(uint32_t timeoutMs) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanoseconds may pass one second and carry over. At 10 s 700000000 ns, 1500 ms gives
    // nanos = 1200000000, hence 12 s 200000000 ns. The 64-bit type holds the sum before the carry
    // is taken out.
    int64_t nanos = now.tv_nsec + static_cast<int64_t>(timeoutMs % 1000) * 1000000;
    timespec deadline{};
    deadline.tv_sec =
        now.tv_sec + static_cast<time_t>(timeoutMs / 1000) + static_cast<time_t>(nanos / 1000000000);
    deadline.tv_nsec = static_cast<long>(nanos % 1000000000);
    return deadline;
}

}  // namespace

Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount, const std::string& name)
    : named_(!name.empty()), maximum_(maximumCount) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount ||
        static_cast<uint32_t>(maximumCount) > SEM_VALUE_MAX) {
        createError_ = EINVAL;
        return;
    }
    if (named_) {
        // Without O_EXCL an existing semaphore is opened as it is, and mode and initialCount are
        // then ignored.
        sem_t* opened =
            ::sem_open(PosixName(name).c_str(), O_CREAT, 0600, static_cast<unsigned>(initialCount));
        if (opened == SEM_FAILED) {
            createError_ = errno;
            return;
        }
        sem_ = opened;
        return;
    }
    if (::sem_init(&local_, 0, static_cast<unsigned>(initialCount)) != 0) {
        createError_ = errno;
        return;
    }
    sem_ = &local_;
}

Semaphore::~Semaphore() {
    if (sem_ == nullptr) return;
    // A named semaphore is only closed here; its name lasts until RemoveName.
    if (named_) {
        ::sem_close(sem_);
    } else {
        ::sem_destroy(sem_);
    }
}

Semaphore::WaitResult Semaphore::Wait(uint32_t timeoutMs) {
    if (sem_ == nullptr) return WaitResult::kFailed;
    int rc;
    if (timeoutMs == 0) {
        do rc = ::sem_trywait(sem_);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) return errno == EAGAIN ? WaitResult::kTimeout : WaitResult::kFailed;
        return WaitResult::kAcquired;
    }
    if (timeoutMs == kInfinite) {
        do rc = ::sem_wait(sem_);
        while (rc != 0 && errno == EINTR);
        return rc == 0 ? WaitResult::kAcquired : WaitResult::kFailed;
    }
    // The deadline is absolute, so a retry after a signal waits for the rest of the time and does
    // not start it anew.
    const timespec deadline = MonotonicDeadline(timeoutMs);
    do rc = ::sem_clockwait(sem_, CLOCK_MONOTONIC, &deadline);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return errno == ETIMEDOUT ? WaitResult::kTimeout : WaitResult::kFailed;
    return WaitResult::kAcquired;
}

bool Semaphore::Release(int32_t count, int32_t* previousCount) {
    if (sem_ == nullptr || count <= 0) return false;
    std::lock_guard hold(releaseMutex_);
    int value = 0;
    if (::sem_getvalue(sem_, &value) != 0) return false;
    if (value < 0) value = 0;  // some systems report waiters as a negative count
    // Subtracting avoids the overflow that value + count could have. With maximum 5 and value 3, a
    // count of 2 passes and 3 is refused. A Wait in between can only lower the count, so it does
    // not break the limit.
    if (count > maximum_ - value) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (::sem_post(sem_) != 0) return false;
    }
    if (previousCount != nullptr) *previousCount = value;
    return true;
}

bool Semaphore::RemoveName(const std::string& name) {
    return ::sem_unlink(PosixName(name).c_str()) == 0;
}

}  // namespace platform
