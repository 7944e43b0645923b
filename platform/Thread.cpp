/*
 * The system thread starts in the constructor but waits in Main until Resume or the destructor
 * sets resumed_ under gateMutex_.
 */
#include "platform/Thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <system_error>

namespace platform {

namespace {

thread_local bool t_FailThreadCreation = false;

}  // namespace

uint32_t CurrentThreadId() {
    return static_cast<uint32_t>(::syscall(SYS_gettid));
}

Thread::Thread(std::function<void()> body) : body_(std::move(body)) {
    if (t_FailThreadCreation)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    // Set before the thread starts; set afterwards, it could overwrite the false that Main stores
    // at its end.
    running_ = true;
    thread_ = std::thread([this] { Main(); });
}

Thread::~Thread() {
    {
        std::lock_guard lock(gateMutex_);
        // Only a thread still waiting is cancelled; a resumed one finishes its body before Join
        // returns.
        if (!resumed_) cancelled_ = true;
        resumed_ = true;
    }
    gate_.notify_all();
    Join();
}

void Thread::Resume() {
    {
        std::lock_guard lock(gateMutex_);
        resumed_ = true;
    }
    gate_.notify_all();
}

void Thread::Join() {
    // A thread joining itself would wait for its own end, so that call does nothing.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Thread::Main() {
    threadId_ = CurrentThreadId();
    bool run;
    {
        std::unique_lock lock(gateMutex_);
        gate_.wait(lock, [this] { return resumed_; });
        run = !cancelled_;
    }
    if (run && body_) body_();
    running_ = false;
}

ScopedThreadCreationFault::ScopedThreadCreationFault() : previous_(t_FailThreadCreation) {
    t_FailThreadCreation = true;
}

ScopedThreadCreationFault::~ScopedThreadCreationFault() {
    t_FailThreadCreation = previous_;
}

}  // namespace platform
