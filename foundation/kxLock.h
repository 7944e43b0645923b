// The library's locks: the abstract kxLock over a re-entrant critical section, a counting semaphore or a
// mutex that reports abandonment, and kxScopedLock, which holds any of them for a block. Every lock is thread
// safe; a scope guard belongs to the thread that made it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/Layer.h"
#include "foundation/kxString.h"

namespace platform {
class Mutex;
class Semaphore;
}  // namespace platform

// All lock operations return true when the caller now holds the lock (for Unlock: when it was released).
class kxLock {
public:
    virtual ~kxLock() = default;
    virtual bool Lock() = 0;
    virtual bool Unlock() = 0;
    virtual bool TryLock() = 0;
    // Waits up to `milliseconds` (0xFFFFFFFF: without limit) for the lock.
    virtual bool TryLock(uint32_t milliseconds) = 0;

protected:
    kxLock() = default;
    kxLock(const kxLock&) = delete;
    kxLock& operator=(const kxLock&) = delete;
};

// A critical section: re-entrant for its holder; a timed try waits on a monotonic deadline. Unlock by a
// thread that does not hold it is refused (false).
class kxCriticalSectionLock : public kxLock {
public:
    kxCriticalSectionLock() = default;
    bool Lock() override;
    bool Unlock() override;
    bool TryLock() override;
    bool TryLock(uint32_t milliseconds) override;

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::thread::id owner_;
    uint32_t depth_ = 0;
};

// A counting semaphore made with `count` counts free and a maximum of `count`; not re-entrant. With a name it
// is shared with every process that opens the same name (a POSIX named semaphore).
class kxSemaphoreLock : public kxLock {
public:
    explicit kxSemaphoreLock(int32_t count, const kxString& name = kxString());
    ~kxSemaphoreLock() override;
    bool Lock() override;    // false when the semaphore could not be made
    bool Unlock() override;  // releases one count; false when that would pass the maximum
    bool TryLock() override;
    bool TryLock(uint32_t milliseconds) override;

    // Releases `count` counts and reports the count before them; false (nothing released) past the maximum.
    bool Release(int32_t count, int32_t* previousCount);

private:
    std::unique_ptr<platform::Semaphore> semaphore_;
};

// A mutex, re-entrant for its holder, made not owned. A wait that finds it abandoned (its holder thread, or
// the process holding a named mutex, ended without unlocking) takes it, returns false and sets the abandoned
// flag. With a name it is shared with every process that opens the same name (a lock file held with flock).
class kxMutexLock : public kxLock {
public:
    explicit kxMutexLock(const kxString& name = kxString());
    ~kxMutexLock() override;
    bool Lock() override;
    bool Unlock() override;
    bool TryLock() override;
    bool TryLock(uint32_t milliseconds) override;

    // The abandoned flag of the last wait; meaningful only to the thread that just waited.
    bool WasAbandoned() const { return abandoned_; }

private:
    bool Wait(uint32_t milliseconds);

    std::unique_ptr<platform::Mutex> mutex_;
    bool abandoned_ = false;
};

// Holds a lock from construction to destruction; a null lock makes it do nothing, and a lock whose wait
// failed is not unlocked.
class kxScopedLock {
public:
    explicit kxScopedLock(kxLock* lock);
    virtual ~kxScopedLock();
    kxScopedLock(const kxScopedLock&) = delete;
    kxScopedLock& operator=(const kxScopedLock&) = delete;

private:
    kxLock* m_lock;
    bool m_held = false;
};
