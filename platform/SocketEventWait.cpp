/*
 * Lets an Event end waits that would otherwise know nothing of it. A socket wait registers a
 * temporary eventfd with the event and polls it beside the socket, round by round, until a
 * ClockDeadline has passed. A name look-up runs on a detached thread that reports through shared
 * state, while the caller waits for that state's event and its own together.
 */
#include "platform/SocketEventWait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/Clock.h"
#include "platform/Event.h"

namespace platform {

namespace {

// Longest real-time poll on a manual clock before the clock is looked at again.
constexpr uint32_t kManualSliceMs = 10;

// An eventfd that the event writes to while the object lives.
class EventDescriptor {
public:
    explicit EventDescriptor(Event& event) : event_(event), fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (fd_ >= 0) event_.AddWakeDescriptor(fd_);
    }
    ~EventDescriptor() {
        if (fd_ < 0) return;
        // Unregistered before it is closed; the other way round, the event could write to a
        // descriptor number that the system has already given to another file.
        event_.RemoveWakeDescriptor(fd_);
        ::close(fd_);
    }
    EventDescriptor(const EventDescriptor&) = delete;
    EventDescriptor& operator=(const EventDescriptor&) = delete;
    int Fd() const { return fd_; }

private:
    Event& event_;
    int fd_;
};

// Each round looks at the event, then the socket, then the deadline. A socket that is ready at
// once is therefore reported as ready even with a time-out of 0.
SocketEventResult WaitOrEvent(SocketHandle s, short events, Event& event, uint32_t timeoutMs) {
    EventDescriptor woken(event);
    if (woken.Fd() < 0) return SocketEventResult::kError;
    ClockDeadline deadline(timeoutMs == kInfinite ? kNoDeadline : timeoutMs);
    for (;;) {
        // Looked at after the descriptor is watched, so a Set between the two is never missed.
        if (event.IsSet()) return SocketEventResult::kEvent;
        const uint32_t ms = timeoutMs == kInfinite ? kNoDeadline : deadline.RealWaitMs(kManualSliceMs);
        pollfd p[2] = {{woken.Fd(), POLLIN, 0}, {s, events, 0}};
        // The cap keeps the value inside poll's int: 3000000000 ms would turn negative and wait
        // for ever. A wait cut at 1 << 30 ms, about 12 days, simply goes round again.
        const int rc =
            ::poll(p, 2, ms == kNoDeadline ? -1 : static_cast<int>(std::min<uint32_t>(ms, 1u << 30)));
        // An interrupted poll falls through to the deadline check, so repeated signals cannot
        // stretch the time-out.
        if (rc < 0 && errno != EINTR) return SocketEventResult::kError;
        if (rc > 0) {
            if (p[0].revents & POLLIN) return SocketEventResult::kEvent;
            if (p[1].revents & POLLNVAL) {
                // poll reports a bad handle in revents and not as a failure, so errno has to be
                // set here for LastSocketError to explain the result.
                errno = EBADF;
                return SocketEventResult::kError;
            }
            if (p[1].revents) return SocketEventResult::kReady;
        }
        // One more look, so that an event set just as the time ran out still wins over the
        // time-out.
        if (deadline.Passed()) return event.IsSet() ? SocketEventResult::kEvent : SocketEventResult::kTimeout;
    }
}

// What a look-up thread and its waiter share; whichever ends last frees it.
struct LookUpState {
    Event done{true};
    std::mutex lock;
    bool found = false;
    uint32_t address = 0;
    int error = 0;
};

}  // namespace

SocketEventResult WaitWritableOrEvent(SocketHandle s, Event& event, uint32_t timeoutMs) {
    return WaitOrEvent(s, POLLOUT, event, timeoutMs);
}

SocketEventResult WaitReadableOrEvent(SocketHandle s, Event& event, uint32_t timeoutMs) {
    return WaitOrEvent(s, POLLIN, event, timeoutMs);
}

LookUpResult LookUpAddressOrEvent(const std::string& name, Event& event, uint32_t timeoutMs,
                                  uint32_t* address, int* error) {
    // Dotted text needs no thread and is tried before the event, so it is found even when the
    // event is already set.
    if (AddressFromText(name, address)) return LookUpResult::kFound;
    if (event.IsSet()) return LookUpResult::kEvent;
    auto state = std::make_shared<LookUpState>();
    try {
        // The thread works on its own copies of the name and the state pointer, as it may still
        // run after this call has returned.
        std::thread([state, name] {
            uint32_t found = 0;
            int code = 0;
            const bool ok = LookUpAddress(name, &found, &code);
            {
                std::lock_guard lock(state->lock);
                state->found = ok;
                state->address = found;
                state->error = code;
            }
            // Set after the lock is released, so the woken waiter does not run straight into a
            // held lock.
            state->done.Set();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the look-up runs here, unbounded, rather than not at all.
        return LookUpAddress(name, address, error) ? LookUpResult::kFound : LookUpResult::kNotFound;
    }
    // The case numbers are positions in this list. After the event or a time-out the thread's late
    // result goes into the shared state only, not to the caller.
    switch (Event::WaitAny({&state->done, &event}, timeoutMs)) {
        case 0: {
            std::lock_guard lock(state->lock);
            if (!state->found) {
                if (error) *error = state->error;
                return LookUpResult::kNotFound;
            }
            *address = state->address;
            return LookUpResult::kFound;
        }
        case 1:
            return LookUpResult::kEvent;
        default:
            return LookUpResult::kTimeout;
    }
}

}  // namespace platform
