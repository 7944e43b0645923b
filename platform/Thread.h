// A thread that is created suspended and runs its body once resumed; its owner joins it before deleting it.
// Resume and Join are for the owning thread; ThreadId and IsRunning may be read by any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// The calling thread's system-wide id (the kernel's thread id).
uint32_t CurrentThreadId();

class Thread {
public:
    explicit Thread(std::function<void()> body);
    // Joins the thread; a thread that was never resumed ends without running its body.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void Resume();
    // Waits for the body to return. Safe to call more than once, never from the thread itself.
    void Join();
    bool IsRunning() const { return running_.load(); }
    // The id of the thread once it has started (0 before).
    uint32_t ThreadId() const { return threadId_.load(); }

private:
    void Main();

    std::function<void()> body_;
    std::mutex gateMutex_;
    std::condition_variable gate_;
    bool resumed_ = false;
    bool cancelled_ = false;
    std::atomic<bool> running_{false};
    std::atomic<uint32_t> threadId_{0};
    std::thread thread_;
};

// Fault seam for tests: while an object lives, every Thread constructed on the thread that made it throws
// std::system_error (resource_unavailable_try_again), as when the system cannot create another thread.
// Threads started by other threads are not affected.
class ScopedThreadCreationFault {
public:
    ScopedThreadCreationFault();
    ~ScopedThreadCreationFault();
    ScopedThreadCreationFault(const ScopedThreadCreationFault&) = delete;
    ScopedThreadCreationFault& operator=(const ScopedThreadCreationFault&) = delete;

private:
    bool previous_;
};

}  // namespace platform
