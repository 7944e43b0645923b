// Test helper: keeps a manual clock moving, `step` every `period` of real time, while threads under test run
// through their short waits (echo times, poll intervals); tests still make the long time-outs happen by
// moving the clock themselves. Only for tests.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Clock.h"

namespace testsupport {

class ClockDriver {
public:
    explicit ClockDriver(platform::ManualClock& clock,
                         std::chrono::milliseconds step = std::chrono::milliseconds(2),
                         std::chrono::milliseconds period = std::chrono::milliseconds(1))
        : clock_(clock), step_(step.count()), period_(period) {
        thread_ = std::thread([this] {
            while (!stop_) {
                std::this_thread::sleep_for(period_);
                clock_.Advance(std::chrono::milliseconds(step_.load()));
            }
        });
    }
    ~ClockDriver() {
        stop_ = true;
        thread_.join();
    }
    ClockDriver(const ClockDriver&) = delete;
    ClockDriver& operator=(const ClockDriver&) = delete;

    // Changes how far the clock moves per period.
    void SetStep(std::chrono::milliseconds step) { step_ = step.count(); }

private:
    platform::ManualClock& clock_;
    std::atomic<long> step_;
    std::chrono::milliseconds period_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace testsupport
