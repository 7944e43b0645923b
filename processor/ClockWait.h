// Waits whose time-outs are counted on the installed clock's tick count, so that a test moves them with a
// manual clock; the waiting itself polls in short real-time steps. Any thread.
#pragma once

#include <cstdint>

#include "platform/Event.h"

// Waits until `event` is signalled (true; an auto-reset event is consumed) or `timeoutMs` have passed on the
// clock (false). platform::kInfinite waits for the event alone.
bool WaitOnClock(platform::Event& event, uint32_t timeoutMs);
// Sleeps `milliseconds` of clock time.
void SleepOnClock(uint32_t milliseconds);
