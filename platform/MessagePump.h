// Window messages: a handle that any thread can post WM_APP+N messages to, delivered in order on the thread
// that runs the handle's pump, and a message-pumping wait. The application installs a Qt pump; tests and
// programs without a window use QueuePump. Post and PostQuit are thread safe; PumpingWait and Run only on
// the pump's own thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Event.h"

namespace platform {

constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_APP = 0x8000;
constexpr int kWaitQuit = -2;  // result of a pumping wait ended by a quit message

struct Message {
    uint32_t id = 0;
    intptr_t wParam = 0;
    intptr_t lParam = 0;
};

class MessagePump {
public:
    virtual ~MessagePump() = default;
    // Queues `delivery` to run on the pump's thread after everything queued before it.
    virtual void Post(std::function<void()> delivery) = 0;
    // Queues a quit: the pumping wait that reaches it returns kWaitQuit, and so does every later one.
    virtual void PostQuit() = 0;
    // Waits for one of `events` (lowest signalled index, as Event::WaitAny) while delivering posted
    // messages. Returns the index, kWaitTimeout or kWaitQuit.
    virtual int PumpingWait(const std::vector<Event*>& events, uint32_t timeoutMs) = 0;
    // Waits for one of `events` while keeping the pump's windows painted; posted messages stay queued for
    // later. Returns the index or kWaitTimeout. A pump without windows has nothing to paint and just waits.
    virtual int PaintingWait(const std::vector<Event*>& events, uint32_t timeoutMs) {
        return Event::WaitAny(events, timeoutMs);
    }
};

// A plain in-process message queue.
class QueuePump : public MessagePump {
public:
    QueuePump() = default;
    QueuePump(const QueuePump&) = delete;
    QueuePump& operator=(const QueuePump&) = delete;

    void Post(std::function<void()> delivery) override;
    void PostQuit() override;
    int PumpingWait(const std::vector<Event*>& events, uint32_t timeoutMs) override;
    // Delivers messages until a quit arrives.
    void Run();
    // Delivers what is queued now; returns false when a quit was reached.
    bool DeliverPending();
    bool QuitReceived() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> queue_;  // an empty function marks a quit
    bool quit_ = false;
    Event arrived_{false};
};

// A window: a message target owned by the thread of its pump. Copies share the window.
class WindowHandle {
public:
    WindowHandle() = default;  // the null handle
    // Creates a window whose messages are delivered to `handler` on `pump`'s thread. The pump must outlive
    // every post to the window.
    static WindowHandle Create(MessagePump& pump, std::function<void(const Message&)> handler);

    // Thread safe. Queues the message; false (and dropped) when the handle is null or the window closed.
    // WM_QUIT asks the window's pump to quit.
    bool Post(uint32_t id, intptr_t wParam = 0, intptr_t lParam = 0) const;
    // Thread safe. Closes the window: later posts are dropped and queued ones are not delivered.
    void Close();
    bool IsOpen() const;
    explicit operator bool() const { return state_ != nullptr; }

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Posts to a window; a null or closed handle drops the message and returns false.
inline bool PostMessage(const WindowHandle& window, uint32_t id, intptr_t wParam = 0, intptr_t lParam = 0) {
    return window.Post(id, wParam, lParam);
}

}  // namespace platform
