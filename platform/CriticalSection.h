// A recursive lock guarding one shared object, with a scoped holder.
// Thread safe. A thread may take the same section again while it holds it; the thread-safety analysis
// (ThreadAnnotations.h) does not know that, so an annotated class takes its section once per call and lets
// its helpers state that the caller holds it (KX_REQUIRES).
#pragma once

#include <mutex>

#include "platform/ThreadAnnotations.h"

namespace platform {

class KX_CAPABILITY("mutex") CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Lock() KX_ACQUIRE() { mutex_.lock(); }
    bool TryLock() KX_TRY_ACQUIRE(true) { return mutex_.try_lock(); }
    void Unlock() KX_RELEASE() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

// Holds a critical section for the scope of the object.
class KX_SCOPED_CAPABILITY ScopedLock {
public:
    explicit ScopedLock(CriticalSection& section) KX_ACQUIRE(section) : section_(section) { section_.Lock(); }
    ~ScopedLock() KX_RELEASE() { section_.Unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection& section_;
};

}  // namespace platform
