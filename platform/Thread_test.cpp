/*
 * Tests the suspended start of Thread, then the clock functions and timed waits under a manual
 * clock. The manual clock replaces real time, so a one-minute timeout passes at once and the
 * 32-bit tick count can be made to wrap.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/MessagePump.h"
#include "platform/Socket.h"

namespace platform {
namespace {

TEST(ThreadTest, RunsOnlyAfterResume) {
    std::atomic<int> runs{0};
    Event started(true);
    {
        Thread t([&] {
            ++runs;
            started.Set();
        });
        // Gives a wrongly started body 30 ms to show itself before Resume.
        EXPECT_FALSE(started.Wait(30));
        EXPECT_EQ(runs.load(), 0);
        t.Resume();
        EXPECT_TRUE(started.Wait(5000));
        t.Join();
        EXPECT_FALSE(t.IsRunning());
        EXPECT_NE(t.ThreadId(), 0u);
        EXPECT_NE(t.ThreadId(), CurrentThreadId());
    }
    EXPECT_EQ(runs.load(), 1);
}

TEST(ThreadTest, NeverResumedThreadEndsWithoutRunning) {
    std::atomic<int> runs{0};
    {
        // Leaving the scope without Resume also shows that the destructor opens the gate;
        // otherwise its join would hang.
        Thread t([&] { ++runs; });
    }
    EXPECT_EQ(runs.load(), 0);
}

TEST(ClockTest, TickDiffAcrossWrap) {
    struct Case {
        uint32_t later, earlier, diff;
    };
    // Differences are taken modulo 2^32: from 0xFFFFFFF0 it is 16 ticks to 0 and 5 more to 5, so
    // 21.
    const Case cases[] = {
        {100, 40, 60},
        {5, 0xFFFFFFF0u, 21},  // wrapped
        {0, 0xFFFFFFFFu, 1},
        {7, 7, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TickDiff(c.later, c.earlier), c.diff);
}

TEST(ClockTest, ManualClockIsInstalledAndAdvances) {
    // Starts 11 ticks before the count returns to 0, so 1000 ms later it reads 989, while the
    // local time passes midnight into 2 March.
    ManualClock manual(FromLocalTime(2026, 3, 1, 23, 59, 59), 0xFFFFFFFFu - 10);
    ScopedClock use(manual);
    manual.Advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(GetTickCount(), 989u);  // wrapped
    std::tm tm = LocalTime(Now());
    EXPECT_EQ(tm.tm_mday, 2);
    EXPECT_EQ(tm.tm_hour, 0);
}

TEST(ClockTest, TimedWaitsEndWhenTheManualClockPassesTheirDeadline) {
    int pair[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    // Neither event is set and nothing is written to the socket pair, so each wait can end only by
    // its timeout.
    Event never(true), neverEither(false);
    QueuePump pump;
    constexpr uint32_t kTimeout = 60000;  // far beyond the test's real time
    struct Case {
        const char* name;
        std::function<void()> wait;
    };
    const Case cases[] = {
        {"sleep", [] { Sleep(kTimeout); }},
        {"event wait", [&] { EXPECT_FALSE(never.Wait(kTimeout)); }},
        {"wait-any",
         [&] {
             EXPECT_EQ(kWaitTimeout, Event::WaitAny({&never, &neverEither}, kTimeout));
         }},
        {"pumping wait", [&] { EXPECT_EQ(kWaitTimeout, pump.PumpingWait({&never}, kTimeout)); }},
        {"socket wait", [&] { EXPECT_EQ(WaitResult::kTimeout, WaitReadable(pair[0], kTimeout)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The wrap comes after 256 ticks, so the 60000 ms deadline falls at tick 59744.
        ManualClock clock(TimePoint{}, 0xFFFFFF00u);  // the deadline lies across the wrap of the tick count
        ScopedClock use(clock);
        std::atomic<bool> ended{false};
        std::thread waiter([&] {
            c.wait();
            ended = true;
        });
        // The clock may move only once the waiter is waiting; a wait begun after the move would
        // count its timeout from the later time and outlast both advances.
        ASSERT_TRUE(clock.AwaitWaiters(1));
        clock.Advance(std::chrono::milliseconds(kTimeout - 1));
        ASSERT_TRUE(clock.AwaitWaiters(1));  // it looked at the moved clock and waits on
        EXPECT_FALSE(ended);
        clock.Advance(std::chrono::milliseconds(1));
        // Has no time limit: a wait that misses its deadline hangs the test here.
        waiter.join();
        EXPECT_TRUE(ended);
    }
    ::close(pair[0]);
    ::close(pair[1]);
}

}  // namespace
}  // namespace platform
