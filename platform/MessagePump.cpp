/*
 * Work from other threads reaches the pumping thread as functions in a locked queue, and arrived_
 * is set after each push to wake a wait. PumpingWait alternates between draining that queue and
 * sleeping on the caller's events plus arrived_. A window's message travels as a closure that
 * shares the window's state and looks at its open flag again on delivery.
 */
#include "platform/MessagePump.h"

#include <atomic>

#include "platform/Clock.h"

namespace platform {

void QueuePump::Post(std::function<void()> delivery) {
    // An empty function is the quit mark in the queue, so letting one through would end the pump.
    if (!delivery) return;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(delivery));
    }
    arrived_.Set();
}

void QueuePump::PostQuit() {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(nullptr);
    }
    arrived_.Set();
}

bool QueuePump::QuitReceived() const {
    std::lock_guard lock(mutex_);
    return quit_;
}

bool QueuePump::DeliverPending() {
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(mutex_);
            // Once set, quit_ is never cleared, so entries queued behind the quit stay
            // undelivered.
            if (quit_) return false;
            if (queue_.empty()) return true;
            next = std::move(queue_.front());
            queue_.pop_front();
            if (!next) {
                quit_ = true;
                return false;
            }
        }
        next();  // outside the lock: a handler may post or pump again
    }
}

int QueuePump::PumpingWait(const std::vector<Event*>& events, uint32_t timeoutMs) {
    std::vector<Event*> all(events);
    // Placed last, arrived_ leaves the caller's indices unchanged: with two events it is index 2,
    // which fails the size test below and loops to deliver.
    all.push_back(&arrived_);
    // The time-out runs on the installed clock, as every event wait's does.
    const uint32_t start = GetTickCount();
    for (;;) {
        if (!DeliverPending()) return kWaitQuit;
        uint32_t remaining = timeoutMs;
        if (timeoutMs != kInfinite) {
            const uint32_t spent = TickDiff(GetTickCount(), start);
            // Unsigned subtraction would wrap: 25 ms spent of 20 must give 0, not a huge wait.
            remaining = spent >= timeoutMs ? 0 : timeoutMs - spent;
        }
        int index = Event::WaitAny(all, remaining);
        if (index == kWaitTimeout || index < static_cast<int>(events.size())) return index;
    }
}

void QueuePump::Run() {
    while (PumpingWait({}, kInfinite) != kWaitQuit) {
    }
}

struct WindowHandle::State {
    MessagePump* pump;
    std::function<void(const Message&)> handler;
    std::atomic<bool> open{true};
};

WindowHandle WindowHandle::Create(MessagePump& pump, std::function<void(const Message&)> handler) {
    WindowHandle h;
    h.state_ = std::make_shared<State>();
    h.state_->pump = &pump;
    h.state_->handler = std::move(handler);
    return h;
}

bool WindowHandle::Post(uint32_t id, intptr_t wParam, intptr_t lParam) const {
    if (!state_ || !state_->open) return false;
    // Quitting concerns the whole pump, so the handler never sees this id.
    if (id == WM_QUIT) {
        state_->pump->PostQuit();
        return true;
    }
    std::shared_ptr<State> state = state_;
    Message msg{id, wParam, lParam};
    state->pump->Post([state, msg] {
        if (state->open && state->handler) state->handler(msg);
    });
    return true;
}

void WindowHandle::Close() {
    if (state_) state_->open = false;
}

bool WindowHandle::IsOpen() const {
    return state_ && state_->open;
}

}  // namespace platform
