/*
 * Checks the gate's order of turns, first on one thread with fixed sequences, then with sixteen
 * threads competing. Next blocks when no turn is free, so the single-threaded tests call it only
 * where an answer is already due; an error in the gate can make them hang until the deadline
 * instead of failing.
 */
#include "tools/BatchGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tools {
namespace {

using Turn = BatchGate::Turn;
const auto kLater = BatchGate::Clock::now() + std::chrono::hours(1);

TEST(BatchGateTest, ClosesOnceFullAndEverySaleAnswered) {
    BatchGate gate(2, 0, kLater);
    EXPECT_EQ(Turn::kSale, gate.Next());
    EXPECT_EQ(Turn::kSale, gate.Next());
    gate.SaleDone(true, false);
    gate.SaleDone(false, false);
    EXPECT_EQ(Turn::kClose, gate.Next());
    gate.CloseDone();
    EXPECT_EQ(Turn::kSale, gate.Next());
    // Without this reply the second window would have no sales, and Windows would leave it out.
    gate.SaleDone(true, false);

    auto windows = gate.Windows();
    ASSERT_EQ(2u, windows.size());
    EXPECT_EQ(2, windows[0].sales);
    EXPECT_EQ(1, windows[0].approved);
    EXPECT_EQ(1, windows[1].sales);
    EXPECT_LE(windows[0].closed, windows[1].opened);
}

TEST(BatchGateTest, AFullBatchReplyClosesEarly) {
    BatchGate gate(10, 0, kLater);
    EXPECT_EQ(Turn::kSale, gate.Next());
    gate.SaleDone(false, true);
    EXPECT_EQ(Turn::kClose, gate.Next());
}

TEST(BatchGateTest, TheRunEndsAtItsBounds) {
    BatchGate counted(5, 3, kLater);
    // Three sales stay below the batch limit of 5 and none is answered, yet the fourth call
    // returns at once: Next tests the run's bounds before it looks at the batch.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Turn::kSale, counted.Next());
    EXPECT_EQ(Turn::kStop, counted.Next());

    BatchGate timed(5, 0, BatchGate::Clock::now());
    EXPECT_EQ(Turn::kStop, timed.Next());

    BatchGate stopped(5, 0, kLater);
    stopped.Stop();
    EXPECT_EQ(Turn::kStop, stopped.Next());
}

// Many connections at once: no sale is in flight while a close runs, no batch takes more than its limit,
// and every sale of the bound is sent.
TEST(BatchGateTest, ConnectionsPauseWhileTheBatchCloses) {
    constexpr int kCloseAt = 7, kSales = 200, kConnections = 16;
    BatchGate gate(kCloseAt, kSales, kLater);
    std::atomic<int> inFlight{0}, closing{0}, inBatch{0}, sales{0}, closes{0}, violations{0};
    std::vector<std::thread> connections;
    for (int c = 0; c < kConnections; ++c) {
        connections.emplace_back([&] {
            for (;;) {
                const Turn turn = gate.Next();
                if (turn == Turn::kStop) return;
                if (turn == Turn::kClose) {
                    if (inFlight != 0 || closing++ != 0) ++violations;
                    // Reset before CloseDone, which lets the other threads count sales of the new
                    // batch.
                    inBatch = 0;
                    ++closes;
                    std::this_thread::yield();
                    --closing;
                    gate.CloseDone();
                    continue;
                }
                if (closing != 0 || ++inBatch > kCloseAt) ++violations;
                ++inFlight;
                ++sales;
                std::this_thread::yield();
                // Must drop before SaleDone: the last SaleDone lets another thread start the close
                // at once, and that thread would count a violation if it still saw this sale.
                --inFlight;
                gate.SaleDone(true, false);
            }
        });
    }
    for (auto& t : connections) t.join();
    EXPECT_EQ(0, violations);
    EXPECT_EQ(kSales, sales);
    // 200 / 7 gives 28 closes for 196 sales; the last 4 go into a batch that stays open, because
    // the run ends at its bound first.
    EXPECT_EQ(kSales / kCloseAt, closes);
    long windowSales = 0;
    for (const auto& w : gate.Windows()) windowSales += w.sales;
    EXPECT_EQ(kSales, windowSales);
}

}  // namespace
}  // namespace tools
