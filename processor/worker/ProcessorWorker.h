// A processor worker: one queued transaction carried to the processor on a thread of its own and written back
// into the request queue, over TLS (with the completion message on a second connection) or handed to the dial
// line through the record's state. Each worker is one object on one thread; it shares only the context's
// self-guarding objects with the others.
#pragma once

#include <cstdint>
#include <string>

#include "processor/ProcessorContext.h"
#include "processor/worker/Layer.h"
#include "server/request/RequestState.h"

class CHostRequestIds;
class CHostResponse;
class CParmFieldMap;
class CSslHostClient;
class CTranRequest;

// Log lines of the worker.
inline constexpr char kLogHostReply[] = "RESPONSE from WORLDPAY ->[%s] for %s";
inline constexpr char kLogHostReplyHidden[] = "{Truncated}";  // stands for the reply, which holds card data
inline constexpr char kLogHostNoReply[] = "RESPONSE from WORLDPAY INTERFACE ->[%s] for %s";
inline constexpr char kLogHostConnectFailed[] = "RESPONSE from WorldPay INTERFACE ->[%s] for %s";
inline constexpr char kLogCompletionConnectFailed[] = "Failed to Connect Sending Completion for %s";
inline constexpr char kLogExchangeFailed[] = "Processor exchange for %s failed unexpectedly: %s";
// An authorisation that reached the processor while the stop kept its completion from being sent.
inline constexpr char kLogCompletionNotSent[] = "authorisation sent, completion not sent: %s";
inline constexpr char kExchangeFailedText[] = "Processor exchange failed unexpectedly.";
// The dial hand-off's reconciliation lines (masked).
inline constexpr char kLogDialRetry[] =
    "Dial exchange failed (%s), nothing acknowledged: sending again on a new call: %s";
inline constexpr char kLogDialNotTaken[] =
    "Dial exchange failed (%s), the processor did not take the message: nothing to reverse: %s";
inline constexpr char kLogDialMayBeHeld[] =
    "Dial exchange failed (%s) after the message left, not sent again (the processor may hold an approval): "
    "%s";
inline constexpr char kLogDialReplyNotAcked[] =
    "Dial reply received but not acknowledged, not sent again (the processor may hold an approval): %s";
inline constexpr char kLogDialUnansweredAtStop[] =
    "Dial exchange still unanswered when the processor stopped (the processor may hold an approval): %s";
// A partial approval the request did not allow: the client is declined, the approved part reversed (masked).
inline constexpr char kLogPartialNotAllowed[] =
    "Partial approval not allowed by the request, declined: reversing the approved part -- Acct:XXX...%s "
    "Approved:%s of %s App#:%s Item:%s From:%s";
inline constexpr char kReasonPartialNotAllowed[] = "Partial Approval Not Allowed";
// An authorisation the processor may hold though the client heard a failure (no reply and no "REPLY NOT
// RECVD", a dial exchange that failed after the hand-off, an unreadable partial approval the processor was
// not told of): reversed at once, or, for a kind without a reversal message, left to the operator (masked).
inline constexpr char kLogOutcomeUnknownReversed[] = "Authorisation of unknown outcome, reversed at once: %s";
inline constexpr char kLogOutcomeUnknownByHand[] =
    "Authorisation of unknown outcome, no reversal message for its kind: settle by hand -- %s";
inline constexpr char kReasonOutcomeUnknown[] = "Outcome Unknown";
// The error text of a hand-off the processor stop withdrew before the dial thread took it.
inline constexpr char kProcessorStoppingText[] = "processor stopping";
// The error text of a record handed to the dial line while no dial backup runs.
inline constexpr char kNoDialBackupText[] = "No reply over the dial line: dial backup is not running.";

// The completion's outcome texts (padded with blanks to 16 characters in the message).
inline constexpr char kCompletionReplied[] = "COMPLETED";
inline constexpr char kCompletionNoReply[] = "REPLY NOT RECVD";

// Transport methods (merchant parameter 12).
inline constexpr int32_t kTransportIpOnly = 0;
inline constexpr int32_t kTransportIpWithDial = 1;
inline constexpr int32_t kTransportDialOnly = 2;

// Empties every reply text of both groups and clears the flags and the number, keeping the message to send.
void ClearReplyButOutgoing(CHostResponse& reply);
// Whether a dial exchange that failed left the processor nothing: no reply came and no byte of the message
// left, or every copy that left was NAKed. Only such a message may be sent again as new.
bool NeverTaken(const CTranRequest& request);
// The masked facts by which a transaction is found again with the processor, for log lines: kind, account
// (all but the last four masked), amount, the message's trace number, item number and client.
std::string ReconciliationText(const CTranRequest& request);

class CProcessorWorker {
public:
    // How often at least the dial hand-off looks at its record (the queue wakes it on the dial thread's
    // answer), and the pause before its one retry.
    static constexpr uint32_t kDialPollMs = 250;
    static constexpr uint32_t kDialRetryPauseMs = 1000;
    // How long, after the processor stop, a worker waits for a hand-off the dial thread has claimed: one dial
    // exchange (the ENQ wait, the message's and the ACK's transmit time-outs and the 35 s reply wait).
    static constexpr uint32_t kDialClaimedStopWaitMs = 50000;

    explicit CProcessorWorker(const CProcessorContext& context);

    // The worker thread's whole run: processes the record, writes it back into the queue (the one write that
    // shows the client its result), then gives back its worker number.
    void Run(CTranRequest request, uint32_t workerNumber, CHostRequestIds& workerNumbers);

    // Chooses the transport by parameter 12 and carries the record to the processor; the record ends in state
    // 3, 4, 7 or 8 (13 when a stop ended a dial hand-off). TRUE when a reply came (TLS) or the dial hand-off
    // ended.
    bool ProcessHostRequest(CTranRequest& request);
    // One authorisation exchange on a connected client: approved or declined with the parsed reply, no
    // reply without one, send error when it could not be sent. TRUE when a reply came.
    bool ExchangeOverTls(CTranRequest& request, CSslHostClient& client);
    // The completion message of sales, returns, pre-authorisations and debit transactions, on a connection of
    // its own; its reply is not read into the record. FALSE only when that connection failed or was not
    // opened: once the processor-stop event is set none is, and an authorisation that was sent is logged
    // (kLogCompletionNotSent).
    bool SendCompletion(const CTranRequest& request, bool replyReceived);
    // Hands the record to the dial line (state handed to the dial line) and follows it until the dial thread
    // answered, the record left the queue, the processor stopped, or, with no dial backup running, the reply
    // time-out passed. A failed exchange whose message the processor never took (NeverTaken) is sent again
    // once, on a new call, when the line was up at the hand-off, and otherwise ends as not sent (its journal
    // row closed, nothing reversed), also when the processor stops in the pause before that retry; one the
    // processor may have taken ends as of unknown outcome (reversed).
    // At the processor stop an unclaimed hand-off is withdrawn (send error, "processor stopping") and a
    // claimed one is waited for, up to kDialClaimedStopWaitMs.
    bool HandToDial(CTranRequest& request);

    // After the exchange and its completion: a partial approval that the request did not allow was declined
    // to the client, so the approved part the processor holds is queued for reversal (built as the reversal
    // of an approval that could not be stored; its row replaces the authorisation's in one transaction) and
    // logged with its amount. Nothing for any other record (one whose amount cannot be read is settled as an
    // unreadable approval by SettleJournal).
    void ReversePartialNotAllowed(const CTranRequest& request);

    // The completion message of a record: the authorisation message up to its entry mode, "6", the merchant
    // codes, the batch and item numbers, the outcome text, the card data and reply field 2 (control bytes
    // blanked); no trailing FS.
    static std::string BuildCompletionMessage(const CTranRequest& request, const CParmFieldMap& parameters,
                                              const std::string& batchNo, bool replyReceived);
    // The kinds that send a completion: 1, 2, 8, 14 and 15.
    static bool SendsCompletion(int32_t kind);

private:
    void PostTraffic(uint32_t message, intptr_t kind) const;
    // Connects a fresh client to the endpoint in use; a failed connect moves the selector to the other one,
    // unless the processor-stop event cut it (no host failure).
    bool ConnectToHost(CSslHostClient& client, uint32_t timeoutMs) const;
    bool Stopping() const;
    // The processor stopped during a dial hand-off: see HandToDial. `answered` is the hand-off's wake-up.
    void EndDialAtStop(CTranRequest& request, platform::Event& answered);
    uint32_t ConnectTimeoutMs() const;
    // An approval's reply noted durably in its journal row as soon as it is parsed, before anything else is
    // sent (the completion): a reversal of it after a kill then names what it takes back. A partial approval
    // the request did not allow is noted with its approved part, one above the amount asked with the amount
    // it names.
    void NoteApproval(const CTranRequest& request);
    // The record's outcome settled with the journal and the reversal worker once the exchange has ended: an
    // answer is counted (kept reversals may go again); an approval is left to its stored row, which closes it
    // (its reply is noted already); a decline's row is closed, so is a record of which nothing was sent, and
    // durably a no-reply or an unreadable approval once "REPLY NOT RECVD" went. A partial approval the
    // request did not allow is left to ReversePartialNotAllowed. Anything else the processor may hold
    // (ReverseUnknownFate). A reversal's row is closed once the processor answered it, before the stop can
    // let the journal go.
    void SettleJournal(const CTranRequest& request, bool nothingSent, bool completionSent);
    // An authorisation of unknown fate: a kind with a reversal message is handed to the reversal worker at
    // once (its journal row becomes the reversal's), for the amount the reply approved when it names one
    // above the amount asked (the reversal then also keeps the amount asked, for its reconcile line); any
    // other journaled kind is logged to be settled by hand and its row closed.
    void ReverseUnknownFate(const CTranRequest& request);
    // An exception ended the worker's run before SettleJournal did: the client hears of a failure, so what
    // the processor may hold is settled as of unknown fate (ReverseUnknownFate).
    void SettleAfterFailure(const CTranRequest& request);
    // An authorisation's row closed durably (deferred only when that fails), or with the journal's next
    // write.
    void CloseJournalRowNow(const CTranRequest& request) const;
    void CloseJournalRowLater(const CTranRequest& request) const;

    CProcessorContext m_Context;
    bool m_CompletionSent = false;   // the last SendCompletion's message left
    bool m_DialNothingSent = false;  // the dial hand-off was withdrawn, or its message never taken
    bool m_JournalSettled = false;   // SettleJournal ran for the record of this run
    ERequestState m_QueuedState =
        kStateBuilt;  // the state the queued record was last seen in (written back over it)
};
