#include "platform/Clock.h"

#include <atomic>
#include <thread>

namespace platform {

namespace {

// Never destroyed: threads that outlive static destruction (the log writer's flush at exit) still read it.
SystemClock& TheSystemClock() {
    static SystemClock* const clock = new SystemClock;
    return *clock;
}

std::atomic<Clock*>& Installed() {
    static std::atomic<Clock*> clock{nullptr};
    return clock;
}

}  // namespace

TimePoint SystemClock::Now() { return std::chrono::system_clock::now(); }

uint32_t SystemClock::TickCount() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()));
}

TimePoint ManualClock::Now() {
    std::lock_guard lock(mutex_);
    return now_;
}

uint32_t ManualClock::TickCount() {
    std::lock_guard lock(mutex_);
    return tick_;
}

void ManualClock::SetNow(TimePoint now) {
    std::lock_guard lock(mutex_);
    now_ = now;
}

void ManualClock::SetTick(uint32_t tick) {
    std::lock_guard lock(mutex_);
    tick_ = tick;
}

void ManualClock::Advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
    tick_ += static_cast<uint32_t>(by.count());
}

Clock& GetClock() {
    Clock* c = Installed().load();
    return c ? *c : TheSystemClock();
}

Clock* SetClock(Clock* clock) { return Installed().exchange(clock); }

std::tm LocalTime(TimePoint tp) {
    std::time_t t = std::chrono::system_clock::to_time_t(tp);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

TimePoint FromLocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

void Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace platform
