// Test helper: moves a manual clock forward in steps until a result the code under test computes on another
// thread is ready, giving that thread real time between steps to see the new time. Only for tests.
#pragma once

#include <chrono>
#include <future>

#include "platform/Clock.h"

namespace testsupport {

// Advances `clock` by `step` until `result` is ready or `limit` of manual time has passed. Returns the manual
// time it moved the clock; the caller reads `result` (which may still be pending when the limit was hit).
template <class T>
std::chrono::milliseconds AdvanceUntil(platform::ManualClock& clock, std::future<T>& result,
                                       std::chrono::milliseconds step = std::chrono::seconds(1),
                                       std::chrono::milliseconds limit = std::chrono::minutes(5)) {
    std::chrono::milliseconds moved{0};
    while (result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready && moved < limit) {
        clock.Advance(step);
        moved += step;
    }
    return moved;
}

}  // namespace testsupport
