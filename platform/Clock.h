// The one source of wall-clock time and of the 32-bit millisecond tick count, injectable for tests, and the
// deadlines of the platform's timed waits. Thread safe: any thread may read the clock or wait on it; SetClock
// is for test set-up and tear-down.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <mutex>

namespace platform {

using TimePoint = std::chrono::system_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint Now() = 0;
    // Milliseconds since an arbitrary start, wrapping at 2^32 like the system's tick count.
    virtual uint32_t TickCount() = 0;
};

// The real clock: system time and the monotonic clock.
class SystemClock : public Clock {
public:
    TimePoint Now() override;
    uint32_t TickCount() override;
};

// A clock that moves only when a test moves it.
class ManualClock : public Clock {
public:
    explicit ManualClock(TimePoint now = TimePoint{}, uint32_t tick = 0) : now_(now), tick_(tick) {}
    TimePoint Now() override;
    uint32_t TickCount() override;
    // Each move wakes the waits measured on this clock (Sleep, timed event waits, the pumping wait) so that
    // those whose deadline has passed return, and ends the clock's part of socket waits.
    void SetNow(TimePoint now);
    void SetTick(uint32_t tick);
    // Moves both the wall clock and the tick count forward.
    void Advance(std::chrono::milliseconds by);

    // Blocks, for up to `limit` of real time, until `count` threads wait on this clock having looked at it
    // since its latest move: each has done everything it does before its next deadline. False when the
    // limit ran out first. Tests use it to prove that nothing happens before a deadline.
    bool AwaitWaiters(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    std::mutex mutex_;
    TimePoint now_;
    uint32_t tick_;
};

// The clock in use (the system clock unless a test installed another). The clock must outlive its use.
Clock& GetClock();
// Installs a clock; nullptr restores the system clock. Returns the previous one.
Clock* SetClock(Clock* clock);

// Shorthands on the installed clock.
inline TimePoint Now() {
    return GetClock().Now();
}
inline uint32_t GetTickCount() {
    return GetClock().TickCount();
}
// Milliseconds from `earlier` to `later`, right across a wrap of the tick count.
inline uint32_t TickDiff(uint32_t later, uint32_t earlier) {
    return later - earlier;
}
// The local calendar time of a time point (TZ rules of the process).
std::tm LocalTime(TimePoint tp);
// A TimePoint for a local calendar time (tests use it with TZ set).
TimePoint FromLocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// Sleeps until `milliseconds` of the installed clock have passed (a manual clock: until it is moved so far).
void Sleep(uint32_t milliseconds);

constexpr uint32_t kNoDeadline = 0xFFFFFFFFu;  // a wait without a time-out

// The deadline of one timed wait, measured on the installed clock, for the platform's own waits. One thread.
// On the system clock the waiting thread blocks in real time for RealWaitMs; on a manual clock it blocks
// until a waker (AddClockWaker) reports a move, or polls in short slices, and registers as a waiter
// meanwhile.
class ClockDeadline {
public:
    // kNoDeadline never passes.
    explicit ClockDeadline(uint32_t timeoutMs);
    ~ClockDeadline();
    ClockDeadline(const ClockDeadline&) = delete;
    ClockDeadline& operator=(const ClockDeadline&) = delete;

    // Looks at the clock: true once the time-out has passed. When it has not, the caller is about to block
    // and counts as waiting since the clock's latest move.
    bool Passed();
    // Real milliseconds the caller may block before it looks again: the time left on the system clock;
    // `manualMs` on a manual clock (kNoDeadline when a waker ends the block).
    uint32_t RealWaitMs(uint32_t manualMs) const;
    bool OnManualClock() const { return manual_; }
    // What was left of the time-out when Passed last looked.
    uint32_t LeftMs() const { return left_; }

private:
    Clock* clock_;
    bool manual_;
    uint32_t timeoutMs_;
    uint32_t start_;
    uint32_t left_;
    bool registered_ = false;
    std::list<uint64_t>::iterator entry_;
};

// Registers, for the life of the process, a function that each move of a manual clock and each SetClock
// calls (outside every clock lock), so that a wait blocked on a condition can look at the clock again.
void AddClockWaker(std::function<void()> waker);

// Installs a clock for the life of the object (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) : previous_(SetClock(&clock)) {}
    ~ScopedClock() { SetClock(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

}  // namespace platform
