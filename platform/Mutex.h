// A re-entrant mutex that reports abandonment: when its holder (a thread, or for a named mutex another
// process) ended without releasing it, the next wait takes it and says so. In-process or named across
// processes (a lock file under NamedMutexFolder(), held with flock). Thread safe.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <string>

namespace platform {

// The folder of named mutexes' lock files: "/tmp/keltrix-locks-<uid>" unless SetNamedMutexFolder chose
// another.
std::string NamedMutexFolder();
// Tests point this at a temporary folder; set it before any named mutex exists.
void SetNamedMutexFolder(const std::string& folder);

class Mutex {
public:
    enum class WaitResult { kAcquired, kAbandoned, kTimeout, kFailed };

    // Created not owned. With a name, processes that use the same name share the mutex through the lock file
    // "<folder>/<name>.lock" (mode 0600). A failed creation leaves an invalid object whose waits fail.
    explicit Mutex(const std::string& name = std::string());
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    bool IsValid() const { return valid_; }
    int CreateError() const { return createError_; }

    // Takes the mutex (again, when the caller holds it), waiting up to timeoutMs on the monotonic clock
    // (0 polls, kInfinite waits for ever). kAbandoned: the caller now holds a mutex that its last holder
    // left held when it ended. A named mutex held by another process is polled every few milliseconds.
    WaitResult Wait(uint32_t timeoutMs);
    // Releases one level of the caller's hold; false when the caller does not hold the mutex.
    bool Release();

private:
    bool TakeFile(uint32_t timeoutMs, bool& abandoned);
    void LeaveFile();

    pthread_mutex_t mutex_{};
    bool valid_ = false;
    int createError_ = 0;
    int fd_ = -1;                    // the lock file of a named mutex
    int depth_ = 0;                  // levels held by the owning thread (guarded by mutex_)
    bool fileHeld_ = false;          // this process holds the lock file (guarded by mutex_)
    bool abandonedPending_ = false;  // an abandonment seen by Release, reported by the next wait
};

}  // namespace platform
