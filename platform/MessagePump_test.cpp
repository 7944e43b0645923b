/*
 * These tests drive QueuePump through window handles and directly, with real threads posting while
 * the test's own thread pumps. Handlers count or record what arrives, and the return values of the
 * waits show what ended them. Handlers run on the pumping thread, so their plain variables need no
 * lock.
 */
#include "platform/MessagePump.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform {
namespace {

TEST(MessagePumpTest, CrossThreadPostsArriveInOrderOnPumpThread) {
    QueuePump pump;
    std::vector<intptr_t> got;
    std::thread::id deliveredOn;
    WindowHandle window = WindowHandle::Create(pump, [&](const Message& m) {
        deliveredOn = std::this_thread::get_id();
        if (m.id == WM_APP + 4) got.push_back(m.wParam);
    });
    std::thread poster([&] {
        for (int i = 0; i < 500; ++i) EXPECT_TRUE(window.Post(WM_APP + 4, i, 0));
        window.Post(WM_QUIT);
    });
    // Run returns only at the quit, which is queued behind all 500 posts, so the vector is
    // complete by then.
    pump.Run();
    poster.join();
    ASSERT_EQ(got.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(got[i], i);
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

TEST(MessagePumpTest, NullAndClosedHandlesDropMessages) {
    QueuePump pump;
    int delivered = 0;
    WindowHandle none;
    EXPECT_FALSE(PostMessage(none, WM_APP + 1));
    WindowHandle window = WindowHandle::Create(pump, [&](const Message&) { ++delivered; });
    EXPECT_TRUE(PostMessage(window, WM_APP + 1));  // queued, then the window closes
    window.Close();
    EXPECT_FALSE(PostMessage(window, WM_APP + 2));
    // The queued closure still runs but finds the window closed; true means that the queue emptied
    // without a quit.
    EXPECT_TRUE(pump.DeliverPending());
    EXPECT_EQ(delivered, 0);
}

TEST(MessagePumpTest, PumpingWaitDeliversWhileWaitingForEvent) {
    QueuePump pump;
    Event started(true);
    int delivered = 0;
    WindowHandle window = WindowHandle::Create(pump, [&](const Message&) { ++delivered; });
    std::thread worker([&] {
        window.Post(WM_APP + 5);  // must be delivered while the owner waits
        window.Post(WM_APP + 5);
        started.Set();
    });
    Event failed(false);
    EXPECT_EQ(pump.PumpingWait({&failed, &started}, 5000), 1);
    worker.join();
    // An event of the caller outranks arrived_, so the wait may return with posts still queued;
    // this drain makes the count exact.
    pump.DeliverPending();
    EXPECT_EQ(delivered, 2);
}

TEST(MessagePumpTest, QuitEndsPumpingWaitAndStays) {
    QueuePump pump;
    Event never(true);
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pump.PostQuit();
    });
    EXPECT_EQ(pump.PumpingWait({&never}, kInfinite), kWaitQuit);
    t.join();
    // With a zero time-out and an unset event, only the remembered quit can give this result
    // instead of kWaitTimeout.
    EXPECT_EQ(pump.PumpingWait({&never}, 0), kWaitQuit);
    EXPECT_TRUE(pump.QuitReceived());
}

TEST(MessagePumpTest, PumpingWaitTimesOut) {
    QueuePump pump;
    Event never(true);
    EXPECT_EQ(pump.PumpingWait({&never}, 20), kWaitTimeout);
}

}  // namespace
}  // namespace platform
