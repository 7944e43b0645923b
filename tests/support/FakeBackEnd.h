// Test helper: a fake back end that works through a server context's request queue on a thread of its own, in
// place of the database thread and the processor. Only for tests.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "server/ServerContext.h"
#include "server/request/RequestQueue.h"
#include "server/request/TranRequest.h"

namespace testsupport {

// Plays the database thread and the processor: answers write tests (state 16) and settles each queued sale by
// its InvoiceNo: "A" approved, "D" declined, "6", "7", "8" that state, "9" refused with 4014, anything else
// held (state 2) until releaseHeld approves it. Abort requests are finished, batch commands fail when
// failBatchCommands is set and are otherwise left alone. Without playsProcessor it plays the database thread
// alone: write tests are answered and an approval from the processor (state 3) is stored (state 5).
class FakeBackEnd {
public:
    // Works with the context's queue and, as every processor worker, answers under the context.
    explicit FakeBackEnd(const CServerContext& context, bool playsProcessorToo = true)
        : playsProcessor(playsProcessorToo),
          context_(context),
          queue_(*context.queue),
          thread_([this] { Run(); }) {}
    ~FakeBackEnd() {
        stop_ = true;
        thread_.join();
    }

    std::atomic<bool> answerWriteTests{true};
    std::atomic<bool> writeTestsPass{true};
    std::atomic<bool> releaseHeld{false};
    std::atomic<bool> failBatchCommands{false};
    const bool playsProcessor;

private:
    void Run() {
        while (!stop_) {
            CTranRequestList records;
            queue_.CopyAll(records);
            for (CTranRequest& record : records) {
                if (Settle(record)) queue_.Update(static_cast<uint32_t>(record.m_RequestNumber), record);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    bool Settle(CTranRequest& r) {
        if (r.m_State == kStateWriteTest) {
            if (!answerWriteTests) return false;
            r.m_HostResponse.m_AuthCode = writeTestsPass ? "1" : "0";
            if (!writeTestsPass)
                r.m_HostResponse.m_ErrorText = "Database Error During ScratchWrite [disk I/O error]";
            r.m_State = kStateWriteTestDone;
            return true;
        }
        if (!playsProcessor) {
            if (r.m_State != kStateApproved) return false;
            r.m_State = kStateReplyReady;
            return true;
        }
        if (r.m_State == kStateDispatched && releaseHeld) return Approve(r, true);
        if (r.m_State != kStateQueued) return false;
        if (r.m_RequestClass == kClassAbort) {
            r.m_State = kStateFinished;
            return true;
        }
        if (r.m_RequestClass == kClassExclusive) {
            if (!failBatchCommands) return false;
            Through(r, kStateBatchTaken);
            r.m_ReturnCode = 1500;
            r.m_State = kStateBatchFailed;
            return true;
        }
        // The record goes the way a worker takes it (state 2 first), so that every write is one the state
        // table allows.
        if (r.m_InvoiceNo == "A") return Approve(r, true);
        if (r.m_InvoiceNo == "D") return Approve(r, false);
        if (r.m_InvoiceNo == "9") r.m_ReturnCode = 4014;
        const std::string& invoice = r.m_InvoiceNo.Raw();
        if (invoice.size() == 1 && invoice[0] >= '6' && invoice[0] <= '9') {
            const auto state = static_cast<ERequestState>(invoice[0] - '0');
            if (!IsTransitionAllowed(kStateQueued, state)) Through(r, kStateDispatched);
            r.m_State = state;
        } else {
            r.m_State = kStateDispatched;
        }
        return true;
    }

    bool Approve(CTranRequest& r, bool approved) {
        if (r.m_State == kStateQueued) Through(r, kStateDispatched);
        if (approved) Through(r, kStateApproved);
        r.m_HostResponse.m_Approved = approved;
        r.m_HostResponse.m_AuthCode = approved ? "123456" : "";
        r.FinishResponse(context_, "");
        r.m_State = approved ? kStateReplyReady : kStateDeclined;
        return true;
    }

    // Writes the record in `state` on its way on.
    void Through(CTranRequest& r, ERequestState state) {
        r.m_State = state;
        queue_.Update(static_cast<uint32_t>(r.m_RequestNumber), r);
    }

    const CServerContext& context_;
    CRequestQueue& queue_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace testsupport
