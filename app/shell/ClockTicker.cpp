#include "app/shell/ClockTicker.h"

#include "platform/Clock.h"

CClockTicker::CClockTicker(platform::MessagePump& pump, uint32_t periodMs, std::function<void()> tick)
    : pump_(pump), periodMs_(periodMs), tick_(std::make_shared<std::function<void()>>(std::move(tick))) {}

CClockTicker::~CClockTicker() {
    Stop();
}

void CClockTicker::Start() {
    Stop();
    stop_.Reset();
    auto tick = std::make_shared<std::function<void()>>(*tick_);
    tick_ = tick;
    std::weak_ptr<std::function<void()>> weak = tick;
    // Each tick is due a whole number of periods after the start, so a thread that comes late to its wait
    // still ticks on time and never twice for one period.
    const uint32_t start = platform::GetTickCount();
    thread_ = std::thread([this, weak, start] {
        for (uint32_t dueAt = start + periodMs_;; dueAt += periodMs_) {
            // Signed distance to the due tick: right across a wrap of the tick count.
            for (int32_t left; (left = static_cast<int32_t>(dueAt - platform::GetTickCount())) > 0;)
                if (stop_.Wait(static_cast<uint32_t>(left))) return;
            if (stop_.IsSet()) return;
            pump_.Post([weak] {
                if (auto tick = weak.lock()) (*tick)();
            });
        }
    });
}

void CClockTicker::Stop() {
    stop_.Set();
    if (thread_.joinable()) thread_.join();
    // A fresh copy for the next Start; the queued ticks hold only the old one, which goes now.
    tick_ = std::make_shared<std::function<void()>>(*tick_);
}
