#include "platform/Event.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/Clock.h"

namespace platform {

namespace {

// One lock and condition for every event keeps wait-any simple and free of lock-order problems.
std::mutex& EventsMutex() {
    static std::mutex m;
    return m;
}
// Also woken by every move of a manual clock, so that a timed wait looks at the clock again.
std::condition_variable& EventsChanged() {
    static std::condition_variable* const cv = [] {
        auto* changed = new std::condition_variable;
        AddClockWaker([changed] {
            { std::lock_guard lock(EventsMutex()); }
            changed->notify_all();
        });
        return changed;
    }();
    return *cv;
}

// Writes to every watching descriptor; under the events' lock (an eventfd write does not block).
void WakeDescriptors(const std::vector<int>& fds) {
    const uint64_t one = 1;
    for (int fd : fds) [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

}  // namespace

Event::Event(bool manualReset, bool initiallySet) : manual_(manualReset), signalled_(initiallySet) {}

Event::~Event() = default;

void Event::Set() {
    {
        std::lock_guard lock(EventsMutex());
        signalled_ = true;
        WakeDescriptors(wakeFds_);
    }
    EventsChanged().notify_all();
}

void Event::Reset() {
    std::lock_guard lock(EventsMutex());
    signalled_ = false;
}

void Event::Pulse() {
    {
        std::lock_guard lock(EventsMutex());
        signalled_ = false;
        if (waiters_ == 0) return;
        ++pulseGeneration_;
        pulseTokens_ = manual_ ? waiters_ : 1;
    }
    EventsChanged().notify_all();
}

void Event::AddWakeDescriptor(int fd) {
    std::lock_guard lock(EventsMutex());
    wakeFds_.push_back(fd);
}

void Event::RemoveWakeDescriptor(int fd) {
    std::lock_guard lock(EventsMutex());
    auto it = std::find(wakeFds_.begin(), wakeFds_.end(), fd);
    if (it != wakeFds_.end()) wakeFds_.erase(it);
}

bool Event::IsSet() const {
    std::lock_guard lock(EventsMutex());
    return signalled_;
}

bool Event::Wait(uint32_t timeoutMs) {
    return WaitAny({this}, timeoutMs) == 0;
}

int Event::WaitAny(const std::vector<Event*>& events, uint32_t timeoutMs) {
    std::condition_variable& changed =
        EventsChanged();  // its clock waker is in place before the clock is read
    std::unique_lock lock(EventsMutex());
    auto takeSignalled = [&]() -> int {
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i]->signalled_) {
                if (!events[i]->manual_) events[i]->signalled_ = false;
                return static_cast<int>(i);
            }
        }
        return kWaitTimeout;
    };
    int ready = takeSignalled();
    if (ready != kWaitTimeout || timeoutMs == 0) return ready;

    std::vector<uint64_t> seen(events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        seen[i] = events[i]->pulseGeneration_;
        ++events[i]->waiters_;
    }
    ClockDeadline deadline(timeoutMs);  // kInfinite never passes
    int result = kWaitTimeout;
    for (;;) {
        result = takeSignalled();
        if (result != kWaitTimeout) break;
        // A pulse that happened while we waited releases us if it still has a token for us.
        for (size_t i = 0; i < events.size() && result == kWaitTimeout; ++i) {
            Event* e = events[i];
            if (e->pulseGeneration_ != seen[i]) {
                seen[i] = e->pulseGeneration_;
                if (e->pulseTokens_ > 0) {
                    --e->pulseTokens_;
                    result = static_cast<int>(i);
                }
            }
        }
        if (result != kWaitTimeout) break;
        if (deadline.Passed()) {
            result = takeSignalled();
            break;
        }
        const uint32_t ms = timeoutMs == kInfinite ? kNoDeadline : deadline.RealWaitMs(kNoDeadline);
        if (ms == kNoDeadline) {
            changed.wait(lock);
        } else {
            changed.wait_for(lock, std::chrono::milliseconds(ms));
        }
    }
    for (Event* e : events) --e->waiters_;
    return result;
}

}  // namespace platform
