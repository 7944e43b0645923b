#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <vector>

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

// The waits measured on a manual clock. Never destroyed, like the system clock. Lock order: the registry's
// lock, then a manual clock's own; wakers run outside both.
struct WaitRegistry {
    std::mutex mutex;
    std::condition_variable looked;  // a waiter looked at the clock
    uint64_t moves = 1;              // bumped by every move and every SetClock
    std::list<uint64_t> waiting;     // per registered wait: the move count when it last looked (0: not yet)
    std::vector<std::function<void()>> wakers;
};

WaitRegistry& Waits() {
    static WaitRegistry* const waits = new WaitRegistry;
    return *waits;
}

// Runs every waker after a move, outside the registry's lock.
void WakeWaiters() {
    std::vector<std::function<void()>> wakers;
    {
        std::lock_guard lock(Waits().mutex);
        wakers = Waits().wakers;
    }
    for (auto& wake : wakers) wake();
}

bool IsManual(Clock* clock) {
    return dynamic_cast<ManualClock*>(clock) != nullptr;
}

// The sleeps' own lock and condition, woken by every move.
struct SleepWait {
    std::mutex mutex;
    std::condition_variable cv;
};

SleepWait& Sleeps() {
    static SleepWait* const sleeps = [] {
        auto* s = new SleepWait;
        AddClockWaker([s] {
            { std::lock_guard lock(s->mutex); }
            s->cv.notify_all();
        });
        return s;
    }();
    return *sleeps;
}

}  // namespace

TimePoint SystemClock::Now() {
    return std::chrono::system_clock::now();
}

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
    {
        std::lock_guard moves(Waits().mutex);
        std::lock_guard lock(mutex_);
        now_ = now;
        ++Waits().moves;
    }
    WakeWaiters();
}

void ManualClock::SetTick(uint32_t tick) {
    {
        std::lock_guard moves(Waits().mutex);
        std::lock_guard lock(mutex_);
        tick_ = tick;
        ++Waits().moves;
    }
    WakeWaiters();
}

void ManualClock::Advance(std::chrono::milliseconds by) {
    {
        std::lock_guard moves(Waits().mutex);
        std::lock_guard lock(mutex_);
        now_ += by;
        tick_ += static_cast<uint32_t>(by.count());
        ++Waits().moves;
    }
    WakeWaiters();
}

bool ManualClock::AwaitWaiters(size_t count, std::chrono::milliseconds limit) {
    WaitRegistry& waits = Waits();
    std::unique_lock lock(waits.mutex);
    return waits.looked.wait_for(lock, limit, [&] {
        return static_cast<size_t>(std::count(waits.waiting.begin(), waits.waiting.end(), waits.moves)) >=
               count;
    });
}

Clock& GetClock() {
    Clock* c = Installed().load();
    return c ? *c : TheSystemClock();
}

Clock* SetClock(Clock* clock) {
    Clock* previous;
    {
        std::lock_guard moves(Waits().mutex);
        previous = Installed().exchange(clock);
        ++Waits().moves;
    }
    WakeWaiters();  // waits measured on the previous clock start again on this one
    return previous;
}

void AddClockWaker(std::function<void()> waker) {
    std::lock_guard lock(Waits().mutex);
    Waits().wakers.push_back(std::move(waker));
}

ClockDeadline::ClockDeadline(uint32_t timeoutMs)
    : clock_(&GetClock()),
      manual_(IsManual(clock_)),
      timeoutMs_(timeoutMs),
      start_(clock_->TickCount()),
      left_(timeoutMs) {
    if (!manual_ || timeoutMs_ == kNoDeadline) return;
    std::lock_guard lock(Waits().mutex);
    entry_ = Waits().waiting.insert(Waits().waiting.end(), 0);
    registered_ = true;
}

ClockDeadline::~ClockDeadline() {
    if (!registered_) return;
    std::lock_guard lock(Waits().mutex);
    Waits().waiting.erase(entry_);
}

bool ClockDeadline::Passed() {
    if (timeoutMs_ == kNoDeadline) return false;
    WaitRegistry& waits = Waits();
    std::lock_guard lock(waits.mutex);
    Clock* installed = Installed().load();
    if (!installed) installed = &TheSystemClock();
    if (installed != clock_) {
        // Another clock was installed: what was left of the wait starts again on it.
        clock_ = installed;
        manual_ = IsManual(clock_);
        timeoutMs_ = left_;
        start_ = clock_->TickCount();
        if (manual_ && !registered_) {
            entry_ = waits.waiting.insert(waits.waiting.end(), 0);
            registered_ = true;
        } else if (!manual_ && registered_) {
            waits.waiting.erase(entry_);
            registered_ = false;
        }
    }
    const uint32_t spent = TickDiff(clock_->TickCount(), start_);
    left_ = spent >= timeoutMs_ ? 0 : timeoutMs_ - spent;
    if (left_ == 0) return true;
    if (registered_) {
        *entry_ = waits.moves;
        waits.looked.notify_all();
    }
    return false;
}

uint32_t ClockDeadline::RealWaitMs(uint32_t manualMs) const {
    return manual_ ? manualMs : left_;
}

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

void Sleep(uint32_t milliseconds) {
    if (milliseconds == kNoDeadline) milliseconds = kNoDeadline - 1;  // a sleep always ends
    ClockDeadline deadline(milliseconds);
    SleepWait& sleeps = Sleeps();
    std::unique_lock lock(sleeps.mutex);
    while (!deadline.Passed()) {
        const uint32_t ms = deadline.RealWaitMs(kNoDeadline);
        if (ms == kNoDeadline) {
            sleeps.cv.wait(lock);
        } else {
            sleeps.cv.wait_for(lock, std::chrono::milliseconds(ms));
        }
    }
}

}  // namespace platform
