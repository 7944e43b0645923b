/*
 * Sorts each message with Recognise, lets tools::Answer word the ordinary replies, and keeps a
 * list of the credit approvals given so that later reversals and completions can be checked
 * against it. An authorisation adds to the list through Remember, a reversal marks an entry in
 * Reverse, and a completion writes its outcome into one in Complete. One mutex guards the list,
 * the serial number and the hold state. One condition variable serves held completions, tests
 * waiting for them and the destructor, so a change to hold_ or held_ must notify all.
 */
#include "tools/SimApprovals.h"

#include <cstdio>
#include <utility>

#include "tools/SimAnswers.h"

namespace tools {

namespace {

// Positions in the server's messages (see SimAnswers.cpp): the trace number, then after the fixed fields
// the batch number and the item number (a reversal: the RefNo of what it takes back); a completion's outcome
// text follows the item number. In a reply, the approved amount and the response code.
constexpr size_t kTrace = 34;
constexpr size_t kBatch = 51;
constexpr size_t kBatchWidth = 9;
constexpr size_t kItem = 60;
constexpr size_t kItemWidth = 4;
constexpr size_t kOutcome = 64;
constexpr size_t kOutcomeWidth = 16;
constexpr size_t kReplyApproved = 76;
constexpr size_t kReplyCode = 84;
constexpr size_t kAmountWidth = 8;

// A text that ends early gives a shorter or empty piece, where substr alone would throw for a
// start beyond the end.
std::string Piece(const std::string& text, size_t at, size_t width) {
    return at < text.size() ? text.substr(at, width) : std::string();
}

std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

SimApprovals::SimApprovals(std::function<void(const std::string&)> log) : log_(std::move(log)) {}

// Waits until the threads held in Complete have left, since they still use the mutex and the
// condition variable after waking.
SimApprovals::~SimApprovals() {
    std::unique_lock lock(lock_);
    hold_ = false;
    changed_.notify_all();
    changed_.wait(lock, [&] { return held_ == 0; });
}

std::optional<std::string> SimApprovals::Answer(const std::string& message) {
    const SimRecognised what = Recognise(message);
    switch (what.kind) {
        case SimKind::kReversal:
            return Reverse(message);
        case SimKind::kCompletion:
            // Recorded before the reply is made, and Complete may block here, which is what delays
            // the answer.
            Complete(message);
            return tools::Answer(message);
        case SimKind::kAuthorisation: {
            char field2[32];
            {
                // Locked for the serial number alone, because Remember takes the same
                // non-recursive mutex below. The first sale, with trace 0001, gets
                // "SIM0001000001"; the six digits wrap to 000000 at the millionth.
                std::lock_guard guard(lock_);
                std::snprintf(field2, sizeof field2, "SIM%s%06lu", what.trace.c_str(), ++serial_ % 1000000);
            }
            std::optional<std::string> reply = tools::Answer(message, field2);
            // Stored before the reply goes out, so a reversal sent on receiving it finds the
            // approval.
            if (reply) Remember(message, *reply, field2);
            return reply;
        }
        // Debit, balance and unknown messages are answered without being remembered, so a reversal
        // cannot find them here.
        default:
            return tools::Answer(message);
    }
}

SimResponder SimApprovals::Responder() {
    // Holds a plain pointer to this object, which must outlive the simulator using the responder.
    return [this](const SimMessage& message) { return Answer(message.text); };
}

void SimApprovals::Remember(const std::string& message, const std::string& reply, const std::string& field2) {
    const std::string code = Piece(reply, kReplyCode, 4);
    if (code != "0000" && code != "0010") return;  // approved, or approved in part
    SimApproval approval;
    approval.trace = Piece(message, kTrace, 4);
    approval.batchNo = Piece(message, kBatch, kBatchWidth);
    approval.item = Piece(message, kItem, kItemWidth);
    // The amount asked comes from the message and the amount approved from the reply: a sale of
    // 00001003 approved in part stores 00001003 and 00000501.
    approval.amount = Recognise(message).amount;
    approval.approved = Piece(reply, kReplyApproved, kAmountWidth);
    approval.field2 = field2;
    std::lock_guard guard(lock_);
    approvals_.push_back(std::move(approval));
}

std::string SimApprovals::Reverse(const std::string& message) {
    const std::string field2 = MessageField(message, 2);
    std::string line;
    {
        // Held through both search and marking, so two reversals arriving together cannot take
        // back the same approval.
        std::lock_guard guard(lock_);
        // The newest approval still standing that the reversal names.
        for (auto it = approvals_.rbegin(); it != approvals_.rend(); ++it) {
            SimApproval& approval = *it;
            if (approval.TakenBack()) continue;
            // A field 2 decides alone: batch, item and amount are not compared, and a field 2 that
            // matches nothing does not fall back on them.
            if (!field2.empty()) {
                if (approval.field2 != field2) continue;
                approval.reversedBy = SimReversedBy::kField2;
                return Approve(message);
            }
            // Without field 2 the reversal's RefNo is followed directly by its amount.
            if (message.compare(kBatch, kBatchWidth, approval.batchNo) != 0 ||
                message.compare(kItem, approval.item.size(), approval.item) != 0)
                continue;
            // With a four-digit item number the amount is read from offset 64.
            const std::string amount = Piece(message, kItem + approval.item.size(), kAmountWidth);
            // The amount the processor approved: of a partial approval, the part, never the amount asked.
            if (amount != approval.approved) continue;
            approval.reversedBy = SimReversedBy::kBatchItemAmount;
            return Approve(message);
        }
        line = "Reversal declined: it takes back no approval standing -- batch " +
               Piece(message, kBatch, kBatchWidth) + " item " + Piece(message, kItem, kItemWidth) +
               " amount " + Recognise(message).amount + " field 2 [" + field2 + "] trace " +
               Piece(message, kTrace, 4);
        declined_.push_back(line);
    }
    // Called after the lock is released, so the callback may read this object without deadlock.
    // Declines on several threads may therefore be logged in another order than declined_ holds
    // them.
    if (log_) log_(line);
    return Decline(message);
}

void SimApprovals::Complete(const std::string& message) {
    const std::string trace = Piece(message, kTrace, 4);
    const std::string batchNo = Piece(message, kBatch, kBatchWidth);
    const std::string item = Piece(message, kItem, kItemWidth);
    std::unique_lock lock(lock_);
    for (auto it = approvals_.rbegin(); it != approvals_.rend(); ++it) {
        if (it->trace == trace && it->batchNo == batchNo && it->item == item) {
            // The first outcome stays and a repeated completion changes nothing. Trimming matters
            // because the 15 characters of kSimNotReceived arrive padded to 16, and TakenBack
            // compares the exact text.
            if (it->completion.empty()) it->completion = TrimRight(Piece(message, kOutcome, kOutcomeWidth));
            break;
        }
    }
    // Checked after the outcome is stored, so a test can see it while the answer is held.
    if (!hold_) return;
    ++held_;
    // Wakes WaitForHeldCompletions; the notice after the count drops wakes the destructor.
    changed_.notify_all();
    changed_.wait_for(lock, kLongestHold, [&] { return !hold_; });
    --held_;
    changed_.notify_all();
}

void SimApprovals::HoldCompletions(bool hold) {
    std::lock_guard guard(lock_);
    hold_ = hold;
    changed_.notify_all();
}

size_t SimApprovals::HeldCompletions() const {
    std::lock_guard guard(lock_);
    return held_;
}

bool SimApprovals::WaitForHeldCompletions(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(lock_);
    // Satisfied by more than `count` too, and returns false if the time runs out first.
    return changed_.wait_for(lock, timeout, [&] { return held_ >= count; });
}

std::vector<SimApproval> SimApprovals::Approvals() const {
    std::lock_guard guard(lock_);
    return approvals_;
}

std::vector<std::string> SimApprovals::DeclinedReversals() const {
    std::lock_guard guard(lock_);
    return declined_;
}

}  // namespace tools
