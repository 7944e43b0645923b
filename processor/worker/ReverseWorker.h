// CReverseWorker: reverses voided transactions with the processor. AddReversal puts a reversal record into
// the intake queue; the worker's thread moves it into the request queue, where the processor interface sends
// it, follows it there, adds a new attempt for a reversal that failed (three attempts in all), keeps one
// whose attempts all failed to send it again later in the run, and removes the finished ones. No client waits
// for a reversal: its results go to the log. Start and Stop are for the thread that runs `pump`; AddReversal
// for any thread (the database thread, the worker's own); the cycle's steps run on the worker's thread (tests
// call them directly while no thread runs). Both queues guard themselves; the followed numbers and the kept
// reversals belong to the worker's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Event.h"
#include "platform/MessagePump.h"
#include "platform/Thread.h"
#include "processor/ProcessorContext.h"
#include "processor/worker/Layer.h"
#include "server/request/RequestQueue.h"

inline constexpr char kReverseThreadFailedText[] =
    "The ReverseWorker thread could NOT be started.\r\nThis error is FATAL!";
inline constexpr char kReversalKindName[] = "Reversal";
inline constexpr char kReasonVoided[] = "Voided Transaction";
inline constexpr char kReasonPreviousFailed[] = "PreviousReversalFailed";
inline constexpr char kLogAddingReversal[] =
    "Adding Reversal (Attempt# %d) for this Transaction Acct:XXX...%s PurchAmt:%s -- because %s";
inline constexpr char kReasonKeptRetry[] = "Kept Reversal Sent Again";
// A reversal whose attempts all failed: its journal row stays open, and it goes again within the run.
inline constexpr char kLogReversalKept[] =
    "Reversal not carried out (Attempt# %d), kept: sent again after the processor's next answer or within "
    "%u minutes: %s";
// The processor's answer to a reversal that has no client to build a reply for (one the start recovered).
inline constexpr char kLogReversalOutcome[] = "Reversal %s (Attempt# %d): %s";
inline constexpr char kReversalApproved[] = "approved";
inline constexpr char kReversalDeclined[] = "declined";
// A reversal the processor declined (it knows no such approval, or has taken it back already): the operator
// reconciles it with the processor.
inline constexpr char kLogReversalDeclined[] =
    "Reversal declined by the processor, reconcile by hand: Batch:%s %s";
inline constexpr char kLogReversalPending[] =
    "Reversal not carried out before the stop (Attempt# %d) Acct:XXX...%s PurchAmt:%s AuthCode:%s";

class CReverseWorker {
public:
    static constexpr uint32_t kCycleMs = 150;  // the pause between two cycles
    static constexpr int32_t kMaxAttempts = 3;
    // A kept reversal goes again once the processor has answered any exchange since it was kept, but not
    // sooner than kKeptPauseMs (a reversal the processor alone refuses does not loop with the traffic), and
    // at the latest after kKeptRetryMs.
    static constexpr uint32_t kKeptPauseMs = 10 * 1000;
    static constexpr uint32_t kKeptRetryMs = 5 * 60 * 1000;

    explicit CReverseWorker(platform::MessagePump& pump, const CProcessorContext& context);
    virtual ~CReverseWorker();
    CReverseWorker(const CReverseWorker&) = delete;
    CReverseWorker& operator=(const CReverseWorker&) = delete;

    // Forgets the reversals followed before, starts the thread and waits, delivering window messages, until
    // it runs (TRUE). A thread that cannot be started is reported; FALSE.
    bool Start();
    // Ends the thread and joins it; the reversals it kept go back to the intake queue as first attempts. Any
    // state; always TRUE. The reversals left over are listed by ListReversalsNotCarriedOut once nothing can
    // add or answer one any more.
    bool Stop();

    // Turns the record into its next reversal attempt and puts it into the intake queue (logged), then wakes
    // the thread. With a journal, a reversal without an intake row of its own gets one first (closing the
    // authorisation's row it stood for); one that could not be written is tried again when it is moved. The
    // row is closed once the processor answered the reversal, and stays open (for the next start) after its
    // last failed attempt (kept, see RetryKept).
    void AddReversal(CTranRequest record, const std::string& reason);

    // The steps of one cycle.
    void MoveIntake();
    void FollowUp();
    void DropFinished();
    // The kept reversals whose time has come (kKeptPauseMs, kKeptRetryMs) go again with three new attempts.
    void RetryKept();
    // At the thread's end: the kept reversals back into the intake queue as first attempts (not logged).
    void ReturnKeptToIntake();

    const CRequestNumberArray& FollowedNumbers() const { return m_Followed; }
    size_t KeptCount() const { return m_Kept.size(); }

private:
    void Run();
    // The reversal's intake row, when it has none yet (the row it stood for is closed with it).
    void JournalReversal(CTranRequest& record) const;
    // A carried-out reversal's row closed (the authorisation's row, when the reversal never had one).
    void CloseJournalRow(const CTranRequest& record) const;
    // No further attempt for now: logged for reconciliation and kept for RetryKept; its row stays open.
    void Keep(const CTranRequest& record);
    // The processor's answers counted so far (0 without a counter).
    uint32_t ProcessorAnswers() const;
    // A reversal's answered reply, logged as the connection logs a reply it sends.
    void LogResult(const std::string& reply) const;
    // A failed attempt's error reply, built on the record and logged as the client connection logs an error
    // reply (CTranRequest::ErrorReplyForTheLog): the failure's text from the processor, the modem or the link
    // through its log door, so that its control bytes and backslashes are written escaped.
    void LogErrorReply(CTranRequest& record) const;
    void Update(const CTranRequest& record) const;

    platform::MessagePump& m_Pump;
    CProcessorContext m_Context;
    platform::Event m_Started{true};
    platform::Event m_Failed{false};
    platform::Event m_Stop{false};
    platform::Event m_Wake{false};  // set by the request queue for its reversals, and by AddReversal
    std::unique_ptr<platform::Thread> m_Thread;
    CTranRequestList m_FollowUp;
    CRequestNumberArray m_Followed;  // request-queue numbers of the reversals moved and not yet dropped
    struct CKept {
        CTranRequest record;
        uint32_t keptAt = 0;   // tick count when kept
        uint32_t answers = 0;  // the processor's answers counted then
    };
    std::vector<CKept> m_Kept;  // reversals whose attempts all failed, to go again
};

// What AddReversal does but the wake-up: the record becomes its next reversal attempt (kind 16, queued, the
// processor's reply cleared but the outgoing message), gets its intake row in the journal, is logged "Adding
// Reversal ...", and goes into the context's reversal intake queue, where the reversal worker's next cycle
// (at most kCycleMs away) takes it. For threads that hold no reversal worker (a processor worker). Any
// thread.
void QueueReversal(const CProcessorContext& context, CTranRequest record, const std::string& reason);

// The masked facts by which a reversal is found again with the processor, for log lines.
std::string ReversalReconciliationText(const CTranRequest& record);

// The last step of the program's stop, after the database thread's Stop (the reversal worker, the processor
// interface and the database thread have all stopped, so nothing adds, sends or answers a reversal any more):
// every reversal (kind 16) still unfinished in the request queue goes back to the intake queue, where the
// next start of the reversal worker takes it up, and every record of the intake queue is logged "Reversal not
// carried out before the stop ...". A reversal the processor answered (approved or declined) counts as
// carried out (its worker closed its journal row with the answer) and its outcome is logged. Any thread.
void ListReversalsNotCarriedOut(const CServerContext& context);
