// The one source of wall-clock time and of the 32-bit millisecond tick count, injectable for tests.
// Thread safe: any thread may read the clock; SetClock is for test set-up before threads start.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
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
    void SetNow(TimePoint now);
    void SetTick(uint32_t tick);
    // Moves both the wall clock and the tick count forward.
    void Advance(std::chrono::milliseconds by);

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
inline TimePoint Now() { return GetClock().Now(); }
inline uint32_t GetTickCount() { return GetClock().TickCount(); }
// Milliseconds from `earlier` to `later`, right across a wrap of the tick count.
inline uint32_t TickDiff(uint32_t later, uint32_t earlier) { return later - earlier; }
// The local calendar time of a time point (TZ rules of the process).
std::tm LocalTime(TimePoint tp);
// A TimePoint for a local calendar time (tests use it with TZ set).
TimePoint FromLocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
void Sleep(uint32_t milliseconds);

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
