// Auto-reset and manual-reset events with timed waits and wait-any, as the server's threads use them.
// Time-outs are measured on the installed clock (platform/Clock.h). Thread safe: any thread may set, reset,
// pulse or wait. All events share one internal lock; a change wakes only the threads waiting on that event.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

struct EventWaiter;

constexpr uint32_t kInfinite = 0xFFFFFFFFu;  // wait without a time-out
constexpr int kWaitTimeout = -1;             // result of a wait that timed out

class Event {
public:
    // A manual-reset event stays signalled until Reset; an auto-reset event is cleared by the one wait it
    // releases.
    explicit Event(bool manualReset, bool initiallySet = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Releases the threads waiting right now (manual-reset: all of them; auto-reset: one) and leaves the
    // event clear; with nobody waiting it only clears the event.
    void Pulse();

    // Waits up to timeoutMs (0 polls, kInfinite waits for ever). Returns true when the event was signalled.
    bool Wait(uint32_t timeoutMs = kInfinite);
    bool IsSet() const;
    bool IsManualReset() const { return manual_; }

    // Descriptors (eventfds) that each Set writes to, so that a poll() on
    // sockets can wait for the event as well (platform/SocketEventWait.h). A descriptor must stay open while
    // it is watched; the event must outlive the watch.
    void AddWakeDescriptor(int fd);
    void RemoveWakeDescriptor(int fd);

    // Waits until any of the events is signalled. Returns the lowest signalled index (an auto-reset event at
    // that index is consumed, the others are left alone) or kWaitTimeout.
    static int WaitAny(const std::vector<Event*>& events, uint32_t timeoutMs = kInfinite);

private:
    const bool manual_;
    bool signalled_;
    uint64_t pulseGeneration_ = 0;  // bumped by every Pulse that found waiters
    int pulseTokens_ = 0;           // auto-reset: waiters an outstanding pulse may still release
    int waiters_ = 0;
    std::vector<int> wakeFds_;
    std::vector<EventWaiter*> waitList_;  // the threads waiting on this event now, each woken on its own
};

}  // namespace platform
