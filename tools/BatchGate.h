// Paces the load client's POS connections around batch closes, as a store does: sales are let into the open
// batch up to a limit; then the connections pause, and once every sale let in has its reply one of them
// closes the batch while the others wait. Keeps the open windows between closes. Thread safe: every
// connection thread calls it; one internal lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "tools/Layer.h"

namespace tools {

class BatchGate {
public:
    using Clock = std::chrono::steady_clock;

    enum class Turn {
        kSale,   // send one sale, then call SaleDone
        kClose,  // close the batch (nothing is in flight, every other connection waits), then CloseDone
        kStop,   // the run is over: its time or its number of sales is used up, or Stop was called
    };

    // One stretch of the run with the batch open: from the start or a close's end to the reply of its last
    // sale.
    struct Window {
        Clock::time_point opened, closed;
        long sales = 0;  // answered in the window
        long approved = 0;
    };

    // `closeAt`: sales let into one batch before it is closed (at least 1); `maxSales`: sales in the whole
    // run, 0 for no bound; no sale starts at or after `deadline`.
    BatchGate(int closeAt, long maxSales, Clock::time_point deadline);

    // Waits for this connection's next turn.
    Turn Next();
    // The reply to a sale let in by Next. `batchFull`: the server refused it because the batch is full,
    // so the batch is closed as soon as the sales in flight have their replies.
    void SaleDone(bool approved, bool batchFull);
    // The close that Next handed out has ended (whatever its answer); the next window opens.
    void CloseDone();
    // Ends the run at once: Next answers kStop from now on.
    void Stop();

    // The windows in which sales were answered, the last one ending at its last reply.
    std::vector<Window> Windows() const;

private:
    bool Over() const;  // under lock_

    const int closeAt_;
    const long maxSales_;
    const Clock::time_point deadline_;

    mutable std::mutex lock_;  // guards everything below
    std::condition_variable changed_;
    bool stopped_ = false;
    bool closing_ = false;
    bool batchFull_ = false;
    int inFlight_ = 0;
    int letIn_ = 0;  // sales let into the open window
    long started_ = 0;
    std::vector<Window> windows_;
};

}  // namespace tools
