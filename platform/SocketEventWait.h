// Socket waits that also end as soon as an event is set (a stop event): the wait for a connect to finish or
// for data, and a bounded name look-up. Time-outs are measured on the installed clock (platform/Clock.h).
// Thread safe: each call works on its caller's socket; the event may be set from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Socket.h"

namespace platform {

class Event;

enum class SocketEventResult {
    kReady,    // the socket is ready (readable, or writable), or has a pending error the next call reports
    kEvent,    // the event was set (also when it was set before the call)
    kTimeout,  // the time-out passed
    kError,    // the wait itself failed (LastSocketError says why)
};

// Waits until the socket is writable (a non-blocking connect has finished, well or not), the event is set or
// `timeoutMs` has passed on the clock (kInfinite: no time-out).
SocketEventResult WaitWritableOrEvent(SocketHandle s, Event& event, uint32_t timeoutMs);
// As WaitWritableOrEvent, for data to read (or the end of the stream).
SocketEventResult WaitReadableOrEvent(SocketHandle s, Event& event, uint32_t timeoutMs);

enum class LookUpResult { kFound, kNotFound, kTimeout, kEvent };
// LookUpAddress bounded by `timeoutMs` on the clock and by the event. A dotted address is read at once; a
// name is looked up on a helper thread of its own, which is left to finish alone when the wait ends first (a
// name look-up cannot be cancelled). `error` gets the resolver's code for kNotFound.
LookUpResult LookUpAddressOrEvent(const std::string& name, Event& event, uint32_t timeoutMs,
                                  uint32_t* address, int* error);

}  // namespace platform
