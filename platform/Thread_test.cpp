#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/Clock.h"
#include "platform/Event.h"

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
    { Thread t([&] { ++runs; }); }
    EXPECT_EQ(runs.load(), 0);
}

TEST(ClockTest, TickDiffAcrossWrap) {
    struct Case {
        uint32_t later, earlier, diff;
    };
    const Case cases[] = {
        {100, 40, 60},
        {5, 0xFFFFFFF0u, 21},  // wrapped
        {0, 0xFFFFFFFFu, 1},
        {7, 7, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TickDiff(c.later, c.earlier), c.diff);
}

TEST(ClockTest, ManualClockIsInstalledAndAdvances) {
    ManualClock manual(FromLocalTime(2026, 3, 1, 23, 59, 59), 0xFFFFFFFFu - 10);
    ScopedClock use(manual);
    manual.Advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(GetTickCount(), 989u);  // wrapped
    std::tm tm = LocalTime(Now());
    EXPECT_EQ(tm.tm_mday, 2);
    EXPECT_EQ(tm.tm_hour, 0);
}

}  // namespace
}  // namespace platform
