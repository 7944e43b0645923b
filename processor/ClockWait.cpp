/*
 * Loops over an event check, a clock check and a short real wait, in that order.
 */
#include "processor/ClockWait.h"

#include <algorithm>

#include "platform/Clock.h"

namespace {

constexpr uint32_t kPollStepMs = 5;

}  // namespace

bool WaitOnClock(platform::Event& event, uint32_t timeoutMs) {
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        // Checked before the time, so a zero time-out still takes an already signalled event.
        if (event.Wait(0)) return true;
        if (timeoutMs != platform::kInfinite &&
            platform::TickDiff(platform::GetTickCount(), start) >= timeoutMs)
            return false;
        if (event.Wait(kPollStepMs)) return true;
    }
}

void SleepOnClock(uint32_t milliseconds) {
    platform::Event never(true);
    WaitOnClock(never, milliseconds);
}
