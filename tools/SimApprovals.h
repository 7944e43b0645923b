// The simulated processor with a memory: it answers as Answer does (SimAnswers.h) and remembers every credit
// approval it gave, so that it takes reversals as a processor does. A reversal that takes back an approval
// still standing is approved; one that matches none (never given, taken back already, or named wrongly) is
// declined and logged. A reversal is matched by its field 2, which is the approval's own (each approval gets
// a field 2 no other has), or, when its field 2 is empty, by the batch, item number and amount of the
// approval and the amount approved (of a partial approval, the part approved alone). A completion "REPLY NOT
// RECVD" takes the approval back, as the processor does. Completions may be held unanswered (a slow
// processor), so that a test can stop the server while it waits for one. Written from the message layout,
// sharing no code with the server. Thread safe: the simulator's connection threads answer through it while a
// test reads it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/Layer.h"
#include "tools/SimProcessor.h"

namespace tools {

// The completion's text when the server did not receive the reply.
inline constexpr char kSimNotReceived[] = "REPLY NOT RECVD";

// How a reversal found its approval.
enum class SimReversedBy { kNone, kField2, kBatchItemAmount };

// One approval the simulator gave.
struct SimApproval {
    std::string trace;       // of the authorisation
    std::string batchNo;     // the batch number the authorisation named
    std::string item;        // its item number
    std::string amount;      // the amount asked for, eight digits
    std::string approved;    // the amount approved, eight digits (half of it for a partial approval)
    std::string field2;      // the reply's field 2, this approval's alone
    std::string completion;  // "COMPLETED", kSimNotReceived, or "" while none came
    SimReversedBy reversedBy = SimReversedBy::kNone;
    // Taken back: by a reversal, or by a completion "REPLY NOT RECVD".
    bool TakenBack() const { return reversedBy != SimReversedBy::kNone || completion == kSimNotReceived; }
};

class SimApprovals {
public:
    // `log` gets a line for every reversal declined (none when empty); it runs on a connection thread.
    explicit SimApprovals(std::function<void(const std::string&)> log = nullptr);
    // Lets held completions go (they are not answered after it returns: see HoldCompletions).
    ~SimApprovals();
    SimApprovals(const SimApprovals&) = delete;
    SimApprovals& operator=(const SimApprovals&) = delete;

    // The answer to one message; nullopt sends nothing.
    std::optional<std::string> Answer(const std::string& message);
    // A responder for SimProcessorOptions::responder (or SimBatchResponder::Responder) that answers here.
    SimResponder Responder();

    // While held, a completion is recorded at once and answered only once released (or after
    // kLongestHold, so that nothing waits for ever). Release before the simulator stops: it joins the
    // threads that wait here.
    void HoldCompletions(bool hold);
    // Completions waiting now; true once `count` wait (real time, up to `timeout`).
    size_t HeldCompletions() const;
    bool WaitForHeldCompletions(size_t count,
                                std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    // Every approval so far, in the order given, and the log lines of the reversals declined.
    std::vector<SimApproval> Approvals() const;
    std::vector<std::string> DeclinedReversals() const;

    static constexpr std::chrono::seconds kLongestHold{120};

private:
    std::string Reverse(const std::string& message);
    void Complete(const std::string& message);
    void Remember(const std::string& message, const std::string& reply, const std::string& field2);

    std::function<void(const std::string&)> log_;
    mutable std::mutex lock_;  // guards everything below
    mutable std::condition_variable changed_;
    std::vector<SimApproval> approvals_;
    std::vector<std::string> declined_;
    bool hold_ = false;
    size_t held_ = 0;
    unsigned long serial_ = 0;  // numbers the approvals' field 2
};

}  // namespace tools
