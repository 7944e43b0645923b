#include "platform/Event.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/Clock.h"

namespace platform {

// One waiting thread: a wait-any registers it with each event it waits on, so that a Set or Pulse wakes only
// the threads that wait on that event (one shared condition would wake every waiting thread of the program).
struct EventWaiter {
    std::condition_variable changed;
};

namespace {

// One lock for every event keeps wait-any simple and free of lock-order problems.
std::mutex& EventsMutex() {
    static std::mutex m;
    return m;
}
// Every waiting thread, also woken by each move of a manual clock so that a timed wait looks at the clock
// again. Under the events' lock.
std::vector<EventWaiter*>& AllWaiters() {
    static std::vector<EventWaiter*>* const waiters = [] {
        auto* all = new std::vector<EventWaiter*>;
        AddClockWaker([all] {
            std::lock_guard lock(EventsMutex());
            for (EventWaiter* waiter : *all) waiter->changed.notify_one();
        });
        return all;
    }();
    return *waiters;
}

void Unregister(std::vector<EventWaiter*>& list, EventWaiter* waiter) {
    auto it = std::find(list.begin(), list.end(), waiter);
    if (it == list.end()) return;
    *it = list.back();
    list.pop_back();
}

// Wakes the threads waiting on one event; under the events' lock, so that no waiter leaves meanwhile.
void WakeWaiters(const std::vector<EventWaiter*>& list) {
    for (EventWaiter* waiter : list) waiter->changed.notify_one();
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
    std::lock_guard lock(EventsMutex());
    signalled_ = true;
    WakeDescriptors(wakeFds_);
    WakeWaiters(waitList_);
}

void Event::Reset() {
    std::lock_guard lock(EventsMutex());
    signalled_ = false;
}

void Event::Pulse() {
    std::lock_guard lock(EventsMutex());
    signalled_ = false;
    if (waiters_ == 0) return;
    ++pulseGeneration_;
    pulseTokens_ = manual_ ? waiters_ : 1;
    WakeWaiters(waitList_);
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
    std::vector<EventWaiter*>& all = AllWaiters();  // its clock waker is in place before the clock is read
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

    EventWaiter self;
    all.push_back(&self);
    std::vector<uint64_t> seen(events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        seen[i] = events[i]->pulseGeneration_;
        ++events[i]->waiters_;
        events[i]->waitList_.push_back(&self);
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
            self.changed.wait(lock);
        } else {
            self.changed.wait_for(lock, std::chrono::milliseconds(ms));
        }
    }
    for (Event* e : events) {
        --e->waiters_;
        Unregister(e->waitList_, &self);
    }
    Unregister(all, &self);
    return result;
}

}  // namespace platform
