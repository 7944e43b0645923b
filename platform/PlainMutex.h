// A non-recursive lock (std::mutex) that the thread-safety analysis knows as a capability, with a scoped
// holder that condition variables can wait on. Thread safe. std::mutex itself carries no capability attribute
// in every standard library, so classes whose members are checked against their lock use this one.
#pragma once

#include <mutex>

#include "platform/ThreadAnnotations.h"

namespace platform {

class KX_CAPABILITY("mutex") PlainMutex {
public:
    PlainMutex() = default;
    PlainMutex(const PlainMutex&) = delete;
    PlainMutex& operator=(const PlainMutex&) = delete;

    void Lock() KX_ACQUIRE() { mutex_.lock(); }
    void Unlock() KX_RELEASE() { mutex_.unlock(); }

private:
    friend class PlainLock;
    std::mutex mutex_;
};

// Holds a plain mutex for the scope of the object. Native() is the held std::unique_lock for a
// std::condition_variable's wait, which lets the mutex go and takes it again before it returns: the analysis
// counts the mutex as held throughout, so write the wait's condition as a loop around it, not as a predicate
// lambda (which the analysis checks as a function of its own, holding nothing).
class KX_SCOPED_CAPABILITY PlainLock {
public:
    explicit PlainLock(PlainMutex& mutex) KX_ACQUIRE(mutex) : lock_(mutex.mutex_) {}
    ~PlainLock() KX_RELEASE() {}
    PlainLock(const PlainLock&) = delete;
    PlainLock& operator=(const PlainLock&) = delete;

    std::unique_lock<std::mutex>& Native() { return lock_; }

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace platform
