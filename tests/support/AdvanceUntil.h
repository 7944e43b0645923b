// Test helper: moves a manual clock forward in steps until a result the code under test computes on another
// thread is ready. The clock moves only once the code under test waits on it, and only once the events that
// must come before its deadlines (a peer's answer) have happened, so a busy machine never makes a deadline
// pass early. Only for tests.
#pragma once

#include <chrono>
#include <functional>
#include <future>

#include "platform/Clock.h"

namespace testsupport {

// Advances `clock` by `step` until `result` is ready or `limit` of manual time has passed. Returns the manual
// time it moved the clock; the caller reads `result` (which may still be pending when the limit was hit).
//
// `before`, when given, is what a peer working on real time (a simulated processor, modem or dial line) must
// have done before any deadline may pass: the clock stays put until it holds or the result is ready. Then
// each move waits until a thread waits on the clock having looked at it since the latest move (the code
// under test has done everything it does before its next deadline), and at least a short real-time pause.
// A wait that never comes (nothing waits on the clock, or the peer never acts) ends after a bound of real
// time, and the test's own checks then tell what went wrong.
template <class T>
std::chrono::milliseconds AdvanceUntil(platform::ManualClock& clock, std::future<T>& result,
                                       std::chrono::milliseconds step = std::chrono::seconds(1),
                                       std::chrono::milliseconds limit = std::chrono::minutes(5),
                                       const std::function<bool()>& before = nullptr) {
    using namespace std::chrono_literals;
    constexpr auto kPause = 20ms;      // real time between looks, and at least between two moves
    constexpr auto kPeerBound = 60s;   // real time a peer gets for `before`
    constexpr auto kWaiterBound = 5s;  // real time the code under test gets to wait on the clock again
    const auto ready = [&result](std::chrono::milliseconds wait) {
        return result.wait_for(wait) == std::future_status::ready;
    };
    if (before) {
        const auto end = std::chrono::steady_clock::now() + kPeerBound;
        while (!before() && !ready(1ms) && std::chrono::steady_clock::now() < end) {
        }
    }
    std::chrono::milliseconds moved{0};
    while (!ready(kPause) && moved < limit) {
        const auto end = std::chrono::steady_clock::now() + kWaiterBound;
        while (!clock.AwaitWaiters(1, kPause) && std::chrono::steady_clock::now() < end) {
            if (ready(0ms)) return moved;
        }
        clock.Advance(step);
        moved += step;
    }
    return moved;
}

}  // namespace testsupport
