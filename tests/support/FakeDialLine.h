// Test helper: a stand-in for the dial thread's side of a hand-off. A thread that watches the request queue
// and answers every batch record handed to the dial line (state 13, class 3) as the dial thread does: the
// batch message emptied, the reply stored as the whole frame (STX, text, ETX) with state 14, or state 15 with
// a failure text, written back only while the record still waits in state 13. Only for tests.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/protocol/ControlChars.h"
#include "server/request/RequestQueue.h"

namespace testsupport {

class FakeDialLine {
public:
    // The processor's reply to a record; nullopt fails the exchange with `failureText`.
    using Answer = std::function<std::optional<std::string>(const std::string& record)>;

    FakeDialLine(CRequestQueue& queue, Answer answer) : queue_(queue), answer_(std::move(answer)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeDialLine() {
        stop_ = true;
        thread_.join();
    }
    FakeDialLine(const FakeDialLine&) = delete;
    FakeDialLine& operator=(const FakeDialLine&) = delete;

    // Stops answering (records stay in state 13) until resumed.
    void SetSilent(bool silent) { silent_ = silent; }
    void SetFailureText(const std::string& text) {
        std::lock_guard lock(lock_);
        failureText_ = text;
    }
    // The records served so far, with the opening flag each carried.
    struct Served {
        std::string record;
        bool opening;
    };
    std::vector<Served> ServedRecords() const {
        std::lock_guard lock(lock_);
        return served_;
    }

    // Returns once the line has looked at the queue `count` more times.
    void WaitForPasses(int count) const {
        const int until = passes_ + count;
        while (passes_ < until) std::this_thread::yield();
    }

private:
    void Run() {
        for (; !stop_; ++passes_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (silent_) continue;
            CTranRequestList snapshot;
            queue_.CopyAll(snapshot);
            for (CTranRequest r : snapshot) {
                if (r.m_State != kStateToDial || r.m_RequestClass != kClassExclusive) continue;
                const uint32_t number = static_cast<uint32_t>(r.m_RequestNumber);
                const std::string record = r.m_BatchMessage;
                r.m_BatchMessage.clear();
                r.m_HostResponse.Reset();
                std::optional<std::string> reply = answer_(record);
                std::lock_guard lock(lock_);
                served_.push_back({record, r.m_OpeningMessage});
                if (reply) {
                    r.m_HostResponse.m_HostReply = std::string(1, kSTX) + *reply + kETX;
                    r.m_State = kStateDialAnswered;
                } else {
                    r.m_HostResponse.m_ErrorText = failureText_;
                    r.m_State = kStateDialFailed;
                }
                queue_.UpdateIfState(number, r, kStateToDial);
            }
        }
    }

    CRequestQueue& queue_;
    Answer answer_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::atomic<int> passes_{0};
    mutable std::mutex lock_;
    std::string failureText_ = "Lost Carrier During Batch Upload.";
    std::vector<Served> served_;
    std::thread thread_;
};

}  // namespace testsupport
