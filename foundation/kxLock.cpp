/*
 * Provides the locks behind the kxLock interface. kxCriticalSectionLock is a recursive lock within
 * the process, built from a mutex and a condition variable; the semaphore and mutex locks pass
 * their calls on to platform objects made with a name. kxScopedLock takes the lock it is given and
 * releases it in its destructor if it was taken.
 */
#include "foundation/kxLock.h"

#include <chrono>

#include "platform/Event.h"
#include "platform/Mutex.h"
#include "platform/Semaphore.h"

// ---- kxCriticalSectionLock ----

bool kxCriticalSectionLock::Lock() {
    std::unique_lock hold(mutex_);
    const auto self = std::this_thread::get_id();
    // mutex_ guards owner_ and depth_ and is not kept while the lock is held. A thread that holds
    // the lock already just counts up, so two Lock calls need two Unlock calls.
    if (depth_ > 0 && owner_ == self) {
        ++depth_;
        return true;
    }
    released_.wait(hold, [&] { return depth_ == 0; });
    owner_ = self;
    depth_ = 1;
    return true;
}

bool kxCriticalSectionLock::Unlock() {
    std::unique_lock hold(mutex_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) return false;
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        // mutex_ is let go first, so the woken thread does not run straight into it. One wake-up
        // is enough, as one waiter can take the lock.
        hold.unlock();
        released_.notify_one();
    }
    return true;
}

bool kxCriticalSectionLock::TryLock() {
    return TryLock(0);
}

bool kxCriticalSectionLock::TryLock(uint32_t milliseconds) {
    if (milliseconds == platform::kInfinite) return Lock();
    // The deadline is fixed once on the monotonic clock, so the wait ends at most `milliseconds` after the
    // call whatever wakes it in between.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock hold(mutex_);
    const auto self = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == self) {
        ++depth_;
        return true;
    }
    // The condition is tested before the time, so TryLock(0) still takes a free lock.
    if (!released_.wait_until(hold, deadline, [&] { return depth_ == 0; })) return false;
    owner_ = self;
    depth_ = 1;
    return true;
}

// ---- kxSemaphoreLock ----

kxSemaphoreLock::kxSemaphoreLock(int32_t count, const kxString& name)
    : semaphore_(std::make_unique<platform::Semaphore>(count, count, name.Str())) {}

// Defined here because unique_ptr needs the complete platform::Semaphore to delete it.
kxSemaphoreLock::~kxSemaphoreLock() = default;

bool kxSemaphoreLock::Lock() {
    return TryLock(platform::kInfinite);
}

bool kxSemaphoreLock::Unlock() {
    return Release(1, nullptr);
}

bool kxSemaphoreLock::TryLock() {
    return TryLock(0);
}

bool kxSemaphoreLock::TryLock(uint32_t milliseconds) {
    return semaphore_->Wait(milliseconds) == platform::Semaphore::WaitResult::kAcquired;
}

bool kxSemaphoreLock::Release(int32_t count, int32_t* previousCount) {
    return semaphore_->Release(count, previousCount);
}

// ---- kxMutexLock ----

kxMutexLock::kxMutexLock(const kxString& name) : mutex_(std::make_unique<platform::Mutex>(name.Str())) {}

kxMutexLock::~kxMutexLock() = default;

bool kxMutexLock::Lock() {
    return Wait(platform::kInfinite);
}

bool kxMutexLock::Unlock() {
    return mutex_->Release();
}

bool kxMutexLock::TryLock() {
    return Wait(0);
}

bool kxMutexLock::TryLock(uint32_t milliseconds) {
    return Wait(milliseconds);
}

bool kxMutexLock::Wait(uint32_t milliseconds) {
    const platform::Mutex::WaitResult result = mutex_->Wait(milliseconds);
    // An abandoned mutex is held by the caller even though this returns false, and must still be
    // unlocked. Each wait overwrites the flag, so it speaks of the latest one.
    abandoned_ = result == platform::Mutex::WaitResult::kAbandoned;
    return result == platform::Mutex::WaitResult::kAcquired;
}

// ---- kxScopedLock ----

kxScopedLock::kxScopedLock(kxLock* lock) : m_lock(lock) {
    if (m_lock == nullptr) return;
    m_held = m_lock->Lock();
    // An abandoned mutex is held although its Lock said false.
    if (!m_held) {
        // Other lock types give null here and stay not held.
        const auto* mutex = dynamic_cast<const kxMutexLock*>(m_lock);
        m_held = mutex != nullptr && mutex->WasAbandoned();
    }
}

kxScopedLock::~kxScopedLock() {
    // Only a lock that was taken is released: a failed wait must not give away a count or a hold it never
    // had.
    if (m_lock != nullptr && m_held) m_lock->Unlock();
}
