/*
 * Exercises the pump with real threads on Qt's event loop: order of delivery, waits ended by an
 * event, the lasting quit, and painting waits that hold deliveries back. The counters need no lock
 * because deliveries change them on the GUI thread, which also checks them.
 */
#include "app/shell/QtMessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/QtApp.h"

namespace {

class QtMessagePumpTest : public ::testing::Test {
protected:
    // Runs before the test body makes its pump, which has to come after QApplication.
    void SetUp() override { testsupport::QtApp(); }
};

TEST_F(QtMessagePumpTest, PostsFromAnyThreadArriveInOrderOnTheGuiThread) {
    CQtMessagePump pump;
    std::vector<int> got;
    std::thread::id deliveredOn;
    std::thread poster([&] {
        for (int i = 0; i < 300; ++i)
            pump.Post([&, i] {
                deliveredOn = std::this_thread::get_id();
                got.push_back(i);
            });
    });
    // All 300 posts are queued before the loop first runs.
    poster.join();
    pump.RunUntil([&] { return got.size() == 300; });
    for (int i = 0; i < 300; ++i) ASSERT_EQ(i, got[static_cast<size_t>(i)]);
    EXPECT_EQ(std::this_thread::get_id(), deliveredOn);
}

// The wait delivers posts while it waits and returns as soon as an event is set, with no poll.
TEST_F(QtMessagePumpTest, PumpingWaitDeliversUntilAnEventIsSet) {
    CQtMessagePump pump;
    platform::Event failed(false), started(true);
    int delivered = 0;
    std::thread worker([&] {
        pump.Post([&] { ++delivered; });
        pump.Post([&] {
            ++delivered;
            started.Set();  // set from a delivery: the wait sees it although no other event comes
        });
    });
    // The result is the index in the list: started is second, hence 1. Both deliveries have run by
    // then, since the second one sets it.
    EXPECT_EQ(1, pump.PumpingWait({&failed, &started}, platform::kInfinite));
    worker.join();
    EXPECT_EQ(2, delivered);
    // A timeout of 0 only looks at the events once and starts no helper thread.
    EXPECT_EQ(platform::kWaitTimeout, pump.PumpingWait({&failed}, 0));
}

TEST_F(QtMessagePumpTest, AQuitEndsTheWaitAndStaysSeen) {
    CQtMessagePump pump;
    platform::Event never(true);
    std::thread quitter([&] { pump.PostQuit(); });
    EXPECT_EQ(platform::kWaitQuit, pump.PumpingWait({&never}, platform::kInfinite));
    quitter.join();
    // No new quit is posted; the one already reached ends this infinite wait at once.
    EXPECT_EQ(platform::kWaitQuit, pump.PumpingWait({&never}, platform::kInfinite));
    EXPECT_TRUE(pump.QuitReceived());
    EXPECT_FALSE(pump.DeliverPending());
}

// A painting wait leaves posts queued for the next delivery.
TEST_F(QtMessagePumpTest, PaintingWaitKeepsPostsQueued) {
    CQtMessagePump pump;
    platform::Event done(true);
    int delivered = 0;
    pump.Post([&] { ++delivered; });
    std::thread setter([&] { done.Set(); });
    EXPECT_EQ(0, pump.PaintingWait({&done}, platform::kInfinite));
    setter.join();
    EXPECT_EQ(0, delivered);
    // The post held back by the wait is still queued, and running the loop now delivers it.
    pump.RunUntil([&] { return delivered == 1; });
    EXPECT_EQ(1, delivered);
}

}  // namespace
