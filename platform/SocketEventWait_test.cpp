/*
 * Checks which of the event, the socket and the clock ends a wait, and how a name look-up reports
 * each outcome. The socket waits use a connected Unix socket pair and a manual clock, so that a
 * time-out of 45 seconds passes without real waiting. Waits that have to stay open while the test
 * acts run on other threads and hand back their result through futures.
 */
#include "platform/SocketEventWait.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/Clock.h"
#include "platform/Event.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

class SocketEventWaitTest : public ::testing::Test {
protected:
    SocketEventWaitTest() { EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair_)); }
    ~SocketEventWaitTest() override {
        ::close(pair_[0]);
        ::close(pair_[1]);
    }
    int pair_[2] = {-1, -1};
    Event stop_{true};
    ManualClock clock_;
};

// The event ends the wait whether it was set before or during it; data ends it as ready; the time-out is the
// clock's, so nothing ends a wait on a quiet socket before the clock moves.
TEST_F(SocketEventWaitTest, EndsOnTheEventTheSocketOrTheClock) {
    ScopedClock use(clock_);
    stop_.Set();
    EXPECT_EQ(SocketEventResult::kEvent, WaitReadableOrEvent(pair_[0], stop_, 60000));
    stop_.Reset();

    auto waiting =
        std::async(std::launch::async, [&] { return WaitReadableOrEvent(pair_[0], stop_, kInfinite); });
    // 50 ms of real time only shows that the wait has not ended by itself.
    EXPECT_EQ(std::future_status::timeout, waiting.wait_for(50ms));
    stop_.Set();
    ASSERT_EQ(std::future_status::ready, waiting.wait_for(10s));
    EXPECT_EQ(SocketEventResult::kEvent, waiting.get());
    stop_.Reset();

    ASSERT_EQ(1, ::write(pair_[1], "x", 1));
    EXPECT_EQ(SocketEventResult::kReady, WaitReadableOrEvent(pair_[0], stop_, 60000));
    EXPECT_EQ(SocketEventResult::kReady, WaitWritableOrEvent(pair_[0], stop_, 60000));

    char byte;
    // Takes the byte out again; left there, it would end the timed wait below as ready.
    ASSERT_EQ(1, ::read(pair_[0], &byte, 1));
    auto timed = std::async(std::launch::async, [&] { return WaitReadableOrEvent(pair_[0], stop_, 45000); });
    // The wait must have taken its deadline before the clock moves. One taken after the first step
    // would lie at 44999 + 45000 = 89999 ms, out of reach of the last step.
    ASSERT_TRUE(clock_.AwaitWaiters(1));
    clock_.Advance(44999ms);
    ASSERT_TRUE(clock_.AwaitWaiters(1));
    EXPECT_EQ(std::future_status::timeout, timed.wait_for(0s));
    // 44999 + 1 reaches 45000 exactly, which already counts as passed.
    clock_.Advance(1ms);
    ASSERT_EQ(std::future_status::ready, timed.wait_for(10s));
    EXPECT_EQ(SocketEventResult::kTimeout, timed.get());
}

TEST_F(SocketEventWaitTest, LookUp) {
    uint32_t address = 0;
    int error = 0;
    EXPECT_EQ(LookUpResult::kFound, LookUpAddressOrEvent("127.0.0.1", stop_, 1000, &address, &error));
    EXPECT_EQ(LoopbackAddress(), address);
    EXPECT_EQ(LookUpResult::kFound, LookUpAddressOrEvent("localhost", stop_, 10000, &address, &error));
    EXPECT_EQ(LoopbackAddress(), address);
    // The top-level name "invalid" is reserved and never resolves, so the failure does not depend
    // on the network.
    EXPECT_EQ(LookUpResult::kNotFound,
              LookUpAddressOrEvent("no-such-host.invalid", stop_, 10000, &address, &error));
    EXPECT_NE(0, error);
    stop_.Set();
    // "localhost" was found above, so only the set event can explain this result.
    EXPECT_EQ(LookUpResult::kEvent, LookUpAddressOrEvent("localhost", stop_, 10000, &address, &error));
}

}  // namespace
}  // namespace platform
