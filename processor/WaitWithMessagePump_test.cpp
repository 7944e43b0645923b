/*
 * Runs the wait on a QueuePump with real events, checking how quits, messages and events rank,
 * which thread delivers posts, and what a null event does.
 */
#include "processor/WaitWithMessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using platform::Event;
using platform::QueuePump;

TEST(WaitWithMessagePumpTest, QuitQueuedBeforeTheCallWinsOverASignalledEvent) {
    QueuePump pump;
    // Signalled from the start, so an index of 0 would show that the event was looked at before
    // the quit.
    Event started(true, true);
    int delivered = 0;
    pump.Post([&] { ++delivered; });
    pump.PostQuit();
    pump.Post([&] { ++delivered; });  // behind the quit: never delivered

    EXPECT_EQ(kPumpWaitQuit, WaitWithMessagePump(pump, {&started}));
    EXPECT_EQ(1, delivered);
    // The quit is kept: a later wait returns it too.
    EXPECT_EQ(kPumpWaitQuit, WaitWithMessagePump(pump, {&started}));
}

TEST(WaitWithMessagePumpTest, SignalledEventIsReportedAfterPendingMessagesAreDelivered) {
    QueuePump pump;
    Event failed(false), started(true, true), stop(false);
    std::vector<int> order;
    pump.Post([&] { order.push_back(1); });
    pump.Post([&] { order.push_back(2); });

    // Index 1 is `started`, the only event signalled here.
    EXPECT_EQ(1, WaitWithMessagePump(pump, {&failed, &started, &stop}));
    EXPECT_EQ((std::vector<int>{1, 2}), order);
}

TEST(WaitWithMessagePumpTest, PostsFromAnotherThreadAreDeliveredOnTheWaitingThread) {
    QueuePump pump;
    Event failed(false), started(true);
    const auto waiter = std::this_thread::get_id();
    std::atomic<int> onWaiter{0};
    // The three counting posts go in ahead of the one that sets `started`, so all three have run
    // when the wait returns 1.
    std::thread other([&] {
        for (int i = 0; i < 3; ++i)
            pump.Post([&] { onWaiter += std::this_thread::get_id() == waiter ? 1 : 0; });
        // The last message is what ends the wait: it was delivered while the wait ran.
        pump.Post([&] { started.Set(); });
    });

    EXPECT_EQ(1, WaitWithMessagePump(pump, {&failed, &started}));
    // Joined before the locals it captures go out of scope.
    other.join();
    EXPECT_EQ(3, onWaiter.load());
}

TEST(WaitWithMessagePumpTest, MissingEventFailsTheWait) {
    QueuePump pump;
    Event started(true, true);
    // The null fails the whole wait although `started` is signalled.
    EXPECT_EQ(kPumpWaitFailed, WaitWithMessagePump(pump, {&started, nullptr}));
}

}  // namespace
