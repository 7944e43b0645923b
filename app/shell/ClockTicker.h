// CClockTicker: a window timer on the installed clock: a thread of its own waits `periodMs` at a time and
// posts `tick` to the pump, so the tick runs on the pump's (GUI) thread, and a manual clock drives it in
// tests. Start and Stop on the GUI thread; a tick still queued when the ticker stops is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "app/Layer.h"
#include "platform/Event.h"
#include "platform/MessagePump.h"

class CClockTicker {
public:
    CClockTicker(platform::MessagePump& pump, uint32_t periodMs, std::function<void()> tick);
    // Stop.
    ~CClockTicker();
    CClockTicker(const CClockTicker&) = delete;
    CClockTicker& operator=(const CClockTicker&) = delete;

    // Starts the ticks (a running ticker starts over).
    void Start();
    // Ends the thread; ticks still queued are not run.
    void Stop();
    bool IsRunning() const { return thread_.joinable(); }

private:
    platform::MessagePump& pump_;
    const uint32_t periodMs_;
    std::shared_ptr<std::function<void()>> tick_;  // reset by Stop, so queued ticks find nothing to run
    platform::Event stop_{true};
    std::thread thread_;
};
