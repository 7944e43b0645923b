/*
 * Exercises events and the recursive lock with real threads. Polls with a time-out of 0 check
 * state without blocking, while the pulse test installs a manual clock so that it can tell when
 * every thread is waiting and then expire the rest itself. Other tests wait on the installed clock
 * for short spells. Threads are always joined before the objects they refer to go out of scope.
 */
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/CriticalSection.h"

namespace platform {
namespace {

TEST(EventTest, SetAndWaitByResetKind) {
    struct Case {
        const char* name;
        bool manual;
        bool secondWaitSucceeds;  // after one successful wait, is the event still set?
    };
    const Case cases[] = {
        {"auto-reset is consumed by the wait", false, false},
        {"manual-reset stays set", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Event e(c.manual);
        EXPECT_FALSE(e.Wait(0));
        e.Set();
        EXPECT_TRUE(e.Wait(0));
        EXPECT_EQ(e.Wait(0), c.secondWaitSucceeds);
        // For the auto-reset case the second wait has already failed, so this Reset acts on a
        // clear event and must be harmless.
        e.Reset();
        EXPECT_FALSE(e.Wait(0));
    }
}

TEST(EventTest, WaitTimesOutWithoutSignal) {
    Event e(true);
    EXPECT_FALSE(e.Wait(20));
}

TEST(EventTest, InitiallySet) {
    Event e(false, true);
    // IsSet only looks: the auto-reset event must still be there for the wait that follows, which
    // consumes it.
    EXPECT_TRUE(e.IsSet());
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.IsSet());
}

TEST(EventTest, PulseWithNobodyWaitingClearsEvent) {
    for (bool manual : {true, false}) {
        Event e(manual, true);
        e.Pulse();
        EXPECT_FALSE(e.IsSet());
        EXPECT_FALSE(e.Wait(0));
    }
}

// Starts `n` waiters on `e`, each with the time-out given.
struct Waiters {
    // Counted by several threads at once, hence atomic; the total is final only after Join.
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    // The threads use this object and the event by reference, so neither may move or die before
    // Join. The time-out is copied because the parameter is gone once the constructor returns.
    Waiters(Event& e, int n, uint32_t timeout) {
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, timeout] {
                if (e.Wait(timeout)) ++released;
            });
    }
    void Join() {
        for (auto& t : threads) t.join();
    }
};

TEST(EventTest, PulseReleasesCurrentWaiters) {
    struct Case {
        const char* name;
        bool manual;
        int expectedReleased;
    };
    const Case cases[] = {{"manual releases all", true, 3}, {"auto releases one", false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        ScopedClock use(clock);
        Event e(c.manual);
        Waiters w(e, 3, 400);
        // A pulse reaches only threads already waiting, so pulsing before all three block would
        // make the count depend on scheduling.
        ASSERT_TRUE(clock.AwaitWaiters(3));  // all three block in the wait
        e.Pulse();
        // With auto-reset, one thread leaves through the pulse and the other two need this step to
        // finish; without it Join would hang.
        clock.Advance(std::chrono::milliseconds(400));  // those the pulse left waiting time out
        w.Join();
        EXPECT_EQ(w.released.load(), c.expectedReleased);
        EXPECT_FALSE(e.IsSet());
    }
}

TEST(EventTest, WaitAnyLowestIndexWinsAndConsumesOnlyIt) {
    Event a(false), b(false), m(true);
    b.Set();
    a.Set();
    m.Set();
    EXPECT_EQ(Event::WaitAny({&m, &a, &b}, 0), 0);  // manual stays set
    EXPECT_EQ(Event::WaitAny({&a, &b}, 0), 0);      // consumes a only
    EXPECT_TRUE(b.IsSet());
    // With a consumed by the previous call, b at index 1 is now the lowest signalled event.
    EXPECT_EQ(Event::WaitAny({&a, &b}, 0), 1);
    EXPECT_EQ(Event::WaitAny({&a, &b}, 10), kWaitTimeout);
    EXPECT_TRUE(m.IsSet());
}

TEST(EventTest, WaitAnyWakesOnSetFromOtherThread) {
    Event a(false), b(false);
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        b.Set();
    });
    EXPECT_EQ(Event::WaitAny({&a, &b}, kInfinite), 1);
    EXPECT_FALSE(b.IsSet());
    t.join();
}

TEST(CriticalSectionTest, RecursiveAndExclusive) {
    CriticalSection cs;
    {
        ScopedLock outer(cs);
        ScopedLock inner(cs);  // same thread again: no deadlock
        bool otherGot = true;
        // The attempt needs another thread, since the owner may enter again and would succeed.
        std::thread t([&] { otherGot = cs.TryLock(); });
        t.join();
        EXPECT_FALSE(otherGot);
    }
    bool otherGot = false;
    std::thread t([&] {
        otherGot = cs.TryLock();
        if (otherGot) cs.Unlock();
    });
    t.join();
    EXPECT_TRUE(otherGot);
}

}  // namespace
}  // namespace platform
