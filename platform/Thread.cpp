#include "platform/Thread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

uint32_t CurrentThreadId() {
    return static_cast<uint32_t>(::syscall(SYS_gettid));
}

Thread::Thread(std::function<void()> body) : body_(std::move(body)) {
    running_ = true;
    thread_ = std::thread([this] { Main(); });
}

Thread::~Thread() {
    {
        std::lock_guard lock(gateMutex_);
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

}  // namespace platform
