/*
 * Works as a monitor: Next tests the shared counters in a loop under the lock, while SaleDone,
 * CloseDone and Stop change them and wake the waiting threads. Each kSale must be followed by one
 * SaleDone and each kClose by one CloseDone; if one is missing, a full batch never closes or never
 * reopens, and the connections wait in Next until the deadline or Stop.
 */
#include "tools/BatchGate.h"

#include <algorithm>

namespace tools {

BatchGate::BatchGate(int closeAt, long maxSales, Clock::time_point deadline)
    : closeAt_(std::max(closeAt, 1)), maxSales_(maxSales), deadline_(deadline) {
    windows_.push_back(Window{Clock::now(), Clock::now()});
}

BatchGate::Turn BatchGate::Next() {
    std::unique_lock lock(lock_);
    for (;;) {
        if (Over()) return Turn::kStop;
        if (!closing_) {
            if (letIn_ < closeAt_ && !batchFull_) {
                ++letIn_;
                ++started_;
                ++inFlight_;
                return Turn::kSale;
            }
            // The batch is full: close it once the last sale let in has its reply.
            if (inFlight_ == 0) {
                closing_ = true;
                return Turn::kClose;
            }
        }
        // A wake-up promises nothing, so the loop tests everything again. Waiting no longer than
        // the deadline lets a thread leave with kStop even when nobody notifies it.
        changed_.wait_until(lock, deadline_);
    }
}

void BatchGate::SaleDone(bool approved, bool batchFull) {
    std::lock_guard lock(lock_);
    Window& window = windows_.back();
    window.closed = Clock::now();
    ++window.sales;
    if (approved) ++window.approved;
    if (batchFull) batchFull_ = true;
    // Only the last reply can unblock a connection: the one that closes the batch.
    if (--inFlight_ == 0) changed_.notify_all();
}

void BatchGate::CloseDone() {
    std::lock_guard lock(lock_);
    closing_ = false;
    batchFull_ = false;
    letIn_ = 0;
    // SaleDone writes into the last window, so one must exist before Next hands out a sale.
    windows_.push_back(Window{Clock::now(), Clock::now()});
    changed_.notify_all();
}

void BatchGate::Stop() {
    std::lock_guard lock(lock_);
    stopped_ = true;
    changed_.notify_all();
}

std::vector<BatchGate::Window> BatchGate::Windows() const {
    std::lock_guard lock(lock_);
    std::vector<Window> answered;
    std::copy_if(windows_.begin(), windows_.end(), std::back_inserter(answered),
                 [](const Window& w) { return w.sales > 0; });
    return answered;
}

bool BatchGate::Over() const {
    return stopped_ || (maxSales_ > 0 && started_ >= maxSales_) || Clock::now() >= deadline_;
}

}  // namespace tools
