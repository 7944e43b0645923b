// CApprovedStore: approved transactions stored as BATCH rows and the database write test, the database
// thread's writing passes, with the pass's transaction, the answers that wait for its COMMIT and the records
// tried again on later passes. Database thread only (tests call it on their own thread while no database
// thread runs).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/db/kxCDatabase.h"
#include "processor/ProcessorContext.h"
#include "processor/db/Layer.h"
#include "server/request/RequestQueue.h"

class CBatchSet;
class CLogWriter;

class CApprovedStore {
public:
    // Hands a settled void, or a record that could not be stored, to the reversal worker (record copy,
    // reason).
    using ReversalSink = std::function<void(const CTranRequest&, const std::string&)>;
    static constexpr uint32_t kStoreRetryMs = 10000;

    // Works on the context's queue, crypto service, open-item counter, batch number and log, and on
    // `database`; both outlive it. Without `addReversal` a reversal is logged as lost.
    CApprovedStore(const CProcessorContext& context, kxCDatabase& database, ReversalSink addReversal);
    CApprovedStore(const CApprovedStore&) = delete;
    CApprovedStore& operator=(const CApprovedStore&) = delete;

    // Approved: stored in BATCH (or answered), then reply ready. A record whose row cannot be stored, or
    // whose pass's COMMIT fails, stays approved and is tried again on every pass for kStoreRetryMs from its
    // first failure (never stored twice: a later attempt looks its row up first); after that it is given up
    // as NotStoredOutcome says, and answered whatever the disk does: approved only when its row is
    // committed, else 1500. One whose COMMIT reported a failure (its row may be on disk) is settled first
    // (its row looked up, voided if found, its reversal's row written); when the row is not stored but the
    // settling cannot be committed, its reversal is handed over from memory at once and the authorisation's
    // journal row stays open (a start after a kill reverses it; see SettleUnknownOutcomes).
    void WriteApprovedRequests(CTranRequestList& snapshot);
    // Write test: the database write test, answered with write test done.
    void ScratchWrite(CTranRequestList& snapshot);
    // The writes of a pass share one transaction, and their records are answered only after its COMMIT: a
    // record is never answered as stored before its row is on the disk, and a failed COMMIT fails them all.
    // Nothing when no pass transaction is open.
    void CommitPass();
    // At the thread's end: the records still waiting for another attempt are given up as after their last
    // attempt (a reversal goes to the reversal intake, where the reversal worker's next start takes it);
    // those of unknown outcome are settled if the database answers, else logged and left for the next start
    // (their journal rows noted of unknown outcome where it could be written; answered 1500 where it was).
    void AbandonRetries();
    // Whether a record given up with an unknown outcome still waits for its row to be looked up: until then
    // no batch command runs (an upload could carry the row while its reversal goes too).
    bool HasUnsettledRecords() const { return !m_Unsettled.empty(); }

    // What becomes of an approved record that is not stored, by its kind.
    enum class ENotStored {
        kReverse,         // sale, return, pre-authorisation: reversed ("Not Stored"); the client hears 1500
        kAnswerApproved,  // debit sale and return: no reversal message exists and the money has moved, so the
                          // client hears its approval and the record is logged to be settled by hand (it is
                          // in no batch figure)
        kRefuse,          // voice authorisation: settled without the processor, nothing is held; the client
                          // hears 1500 and may tender it again
    };
    static ENotStored NotStoredOutcome(int32_t kind);

private:
    // An approved record on its way into BATCH, and what its earlier attempts left.
    struct CStoreAttempt {
        CTranRequest record;
        std::time_t storedAt = 0;       // the row's time; its seconds are the salt of the encrypted columns
        std::string batchNo;            // the batch number the latest attempt wrote
        bool failedBefore = false;      // the row must be looked up before it is written again
        bool commitFailed = false;      // a COMMIT that held its row reported a failure: it may be on disk
        uint32_t firstFailureTick = 0;  // when the first attempt failed
        bool outcomeMarked = false;     // the journal notes the authorisation's outcome as unknown
    };
    struct CUnsettled;  // below: a record given up with an unknown outcome
    CLogWriter& Log() const { return *m_Context.server.log; }
    // One attempt: the row looked up when an earlier attempt failed, else inserted; answered after the
    // pass's COMMIT, or left for the next pass (StoreFailed).
    void StoreRecord(std::unique_ptr<CBatchSet>& rows, CStoreAttempt& attempt);
    // Stores one approved record as a BATCH row inside the pass's transaction; false when no row was stored
    // (the reason in `error`; `databaseError` when a statement failed, which may have ended the transaction).
    // `rows` is the pass's open empty selection of BATCH, made on first use.
    bool InsertBatchRow(std::unique_ptr<CBatchSet>& rows, CStoreAttempt& attempt, std::string& error,
                        bool& databaseError);
    // Closes a record's journal row in the pass's transaction; after the COMMIT the record is answered (when
    // `answer`), and when the COMMIT (or the close) fails the close is left to the journal's deferred close.
    void CloseJournalRowInPass(std::unique_ptr<CBatchSet>& rows, const CTranRequest& record, bool answer);
    // Whether the row of an earlier attempt is in BATCH (read inside the pass's transaction, so only a
    // committed row counts).
    bool IsRowStored(const CStoreAttempt& attempt);
    // A failed attempt: tried again on the next passes until kStoreRetryMs have passed since the first
    // failure, then given up.
    void StoreFailed(CStoreAttempt& attempt, const std::string& error);
    // Not stored for good: reversed, answered approved or refused, as NotStoredOutcome says; logged.
    void GiveUpStoring(CStoreAttempt& attempt, const std::string& error);
    // A record that no message can take back, given up: logged to be settled by hand (after checking the
    // batch, when `lookUpFailed`: its row may be there), answered approved.
    void AnswerApprovedNotStored(CTranRequest& record, const std::string& error, bool lookUpFailed);
    // The same record when a COMMIT that reported a failure may have written its row: looked up first. Found:
    // answered approved and counted as a stored row, its journal row closed; not found: as
    // AnswerApprovedNotStored; the look-up failed: answered approved, logged to check the batch before
    // settling by hand.
    void AnswerApprovedOfUnknownOutcome(CStoreAttempt& attempt, const std::string& error);
    // A given-up record whose row may be on disk (commitFailed), with its reversal when it has one: waits,
    // unanswered, in m_Unsettled until SettleUnknownOutcomes has looked the row up and voided it.
    void WaitForSettling(const CStoreAttempt& attempt, const CTranRequest* reversal,
                         const std::string& error);
    // Outside the pass's transaction, in one of its own: the journal row of each record whose COMMIT reported
    // a failure and that is neither stored nor settled is noted of unknown outcome (NoteOutcomeUnknown), so
    // that a start after a kill voids its row and reverses it; tried again on each pass until written.
    void MarkUnknownOutcomes();
    void MarkUnknownOutcome(CStoreAttempt& attempt);
    // A reversal of a record known not stored: its journal row written in the pass's transaction (closing
    // the authorisation's), the reversal handed over after the COMMIT; from memory when the COMMIT fails.
    void JournalReversalInPass(const CStoreAttempt& attempt, const CTranRequest& reversal);
    // After the pass's COMMIT (whatever its outcome): the reversals that wait for it are handed over, so
    // that the reversal worker's journal never waits for this thread's transaction.
    void HandOverAfterCommit();
    // Each pass, and before a batch command: for each record given up with an unknown outcome, in the pass's
    // transaction, its row when found is set to "V" and its reversal's journal row written, so that exactly
    // one of the row and the reversal survives (a voice authorisation: its row only); the reversal is handed
    // over, and the client answered 1500, once that is committed (logged then, once, with the count of
    // attempts). A reversal's row that an earlier settling wrote though its COMMIT reported a failure is
    // found by its ParentId and handed over the same way. When it cannot be committed: see
    // SettlingNotCommitted; when the row cannot be looked up: see SettlingFailed.
    void SettleUnknownOutcomes();
    // A settling whose writes were not committed. The row was not stored: its reversal is handed over from
    // memory at once (it names what the authorisation's journal row notes: approval code, field 2, amount,
    // batch), the client answered 1500, the note dropped; the authorisation's journal row stays open, so a
    // kill before the reversal is answered still reverses it at the next start. The row stands: see
    // RowStands.
    void SettlingNotCommitted(CUnsettled& note, bool voided, const std::string& error);
    // A row found standing whose void cannot be committed. When the journal notes the outcome unknown (a
    // start voids the row and reverses it), or the client heard 1500 already, the client hears 1500 and the
    // settling is tried again on the next passes (SettlingFailed); else the approval stands as a stored row:
    // answered approved, counted, its journal row closed, the note dropped.
    void RowStands(CUnsettled& note, const std::string& error);
    // A settling that could not be done now: tried again on the next passes, logged once. A client not
    // answered yet hears 1500 at once when the journal notes the outcome unknown (whatever the row, a start
    // takes the approval back); else it waits for the look-up.
    void SettlingFailed(CUnsettled note, const std::string& error);
    // A settling committed (or one that wrote nothing): logged (unless `outcome` is null: a reversal of a row
    // never written), its reversal handed over, the client answered 1500 when not yet.
    void Settled(const CUnsettled& note, const CTranRequest& journaled, bool reverse, const char* outcome);
    // Whether a journal row is still open (read inside the pass's transaction).
    bool IsJournalRowOpen(int64_t id);
    // The open reversal row whose ParentId is the authorisation's journal row (the newest), or 0.
    int64_t OpenReversalRowOf(int64_t authorisationId);
    void Publish(const CTranRequest& record);
    void BeginPassTransaction();
    void FailStored(CTranRequest& record, const std::string& error);
    void FailWriteTest(CTranRequest& record, const std::string& error);
    bool EncryptField(const std::string& text, const std::string& salt, std::string& hex);

    const CProcessorContext& m_Context;
    kxCDatabase& m_Database;
    ReversalSink m_AddReversal;
    bool m_InTransaction = false;
    // Answers waiting for the pass's COMMIT: stored records and passed write tests.
    std::vector<CStoreAttempt> m_DeferredStores;
    std::vector<CTranRequest> m_DeferredTests;
    // Approved records not stored yet, tried again on the next pass (they stay approved meanwhile).
    std::vector<CStoreAttempt> m_Retries;
    // Records given up with an unknown outcome, and their reversals, waiting for their row to be looked up;
    // and those settled in the pass's transaction, handed over once it is committed.
    struct CUnsettled {
        CStoreAttempt attempt;
        CTranRequest reversal;
        bool reverse = false;   // it has a reversal (a voice authorisation has none)
        bool answered = false;  // the client has its answer already; else 1500 once settled
        std::string error;      // why it was not stored
        int attempts = 0;       // settlings tried
        bool failureLogged = false;
    };
    std::vector<CUnsettled> m_Unsettled;
    // A note settled in the pass's transaction: the note as it was, looked up again when the COMMIT fails,
    // and its reversal as journaled, handed over when it succeeds.
    struct CSettled {
        CUnsettled note;
        CTranRequest journaled;
        bool reverse = false;   // its reversal goes (not when one was written or sent before)
        bool voided = false;    // its row was found standing and voided in the transaction
        const char* outcome{};  // for the log line: what the settling did; null: not logged
    };
    std::vector<CSettled> m_SettledReversals;
    // Records whose journal row the pass closes, answered (or only closed) after its COMMIT.
    struct CClosedInPass {
        CTranRequest record;
        bool answer = false;
    };
    std::vector<CClosedInPass> m_ClosedInPass;
    // Reversals handed over after the pass's COMMIT, committed or not (their rows, if any, are written
    // already).
    struct CHandOver {
        CTranRequest record;
        std::string reason;
    };
    std::vector<CHandOver> m_HandOvers;
};
