/*
 * Rejects null events, then maps the pump's result to an index or a negative code.
 */
#include "processor/WaitWithMessagePump.h"

#include <algorithm>

int WaitWithMessagePump(platform::MessagePump& pump, const std::vector<platform::Event*>& events) {
    if (std::find(events.begin(), events.end(), nullptr) != events.end()) return kPumpWaitFailed;
    const int result = pump.PumpingWait(events, platform::kInfinite);
    if (result == platform::kWaitQuit) return kPumpWaitQuit;
    // With an empty list no index passes: anything but a quit fails.
    if (result < 0 || result >= static_cast<int>(events.size())) return kPumpWaitFailed;
    return result;
}
