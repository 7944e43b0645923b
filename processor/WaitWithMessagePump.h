// The wait every thread controller's Start uses for its new thread: window messages keep being delivered
// while it waits for one of the thread's events. Only on the thread that runs `pump` (the window's thread).
#pragma once

#include <vector>

#include "platform/Event.h"
#include "platform/MessagePump.h"
#include "processor/Layer.h"

// Results besides the index of the signalled event.
inline constexpr int kPumpWaitQuit = -1;    // the message loop reached a quit message
inline constexpr int kPumpWaitFailed = -2;  // the wait could not be made (a missing event)

// Delivers every waiting message, then waits without a time limit until one of `events` is signalled,
// delivering messages that arrive meanwhile. Returns the lowest signalled index, kPumpWaitQuit as soon as a
// quit is reached (also one queued before the call; the events are then not looked at), or kPumpWaitFailed.
// Once the pump has reached a quit, every later wait returns kPumpWaitQuit.
int WaitWithMessagePump(platform::MessagePump& pump, const std::vector<platform::Event*>& events);
