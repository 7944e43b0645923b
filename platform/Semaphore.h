// A counting semaphore with a maximum count, in-process or named across processes (a POSIX named semaphore).
// Thread safe: any thread may wait on or release the same object.
#pragma once

#include <semaphore.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace platform {

class Semaphore {
public:
    enum class WaitResult { kAcquired, kTimeout, kFailed };

    // A semaphore with `initialCount` counts free and at most `maximumCount`. With a name, processes that use
    // the same name share one semaphore ("/keltrix.<name>", mode 0600); the first to open it sets its count.
    // A failed creation leaves an invalid object whose waits and releases fail.
    Semaphore(int32_t initialCount, int32_t maximumCount, const std::string& name = std::string());
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    bool IsValid() const { return sem_ != nullptr; }
    // Errno of a failed creation (0 when valid).
    int CreateError() const { return createError_; }

    // Takes one count, waiting up to timeoutMs on the monotonic clock (0 polls, kInfinite waits for ever).
    WaitResult Wait(uint32_t timeoutMs);
    // Adds `count` counts and reports the count before. Refused (false, nothing added) when the count is not
    // positive or would pass the maximum. For a named semaphore the check is exact only within this process.
    bool Release(int32_t count, int32_t* previousCount);

    // Removes a name, so that the next opener makes a fresh semaphore (processes holding it keep theirs).
    static bool RemoveName(const std::string& name);

private:
    sem_t* sem_ = nullptr;
    sem_t local_{};
    bool named_ = false;
    int32_t maximum_;
    int createError_ = 0;
    std::mutex releaseMutex_;  // makes check-and-add of Release one step within the process
};

}  // namespace platform
