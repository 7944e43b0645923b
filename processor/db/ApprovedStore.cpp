// The database thread's passes that store approved transactions and answer the database write test.
#include "processor/db/ApprovedStore.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "foundation/db/kxCDBException.h"
#include "foundation/db/kxDBErrorGuard.h"
#include "foundation/kxString.h"
#include "platform/Clock.h"
#include "processor/db/BatchSet.h"
#include "processor/db/DTBatchVersionSet.h"
#include "processor/worker/FlightJournal.h"
#include "processor/worker/ReverseWorker.h"
#include "server/LockedText.h"
#include "server/OpenItemsCounter.h"
#include "server/crypto/CryptoService.h"
#include "server/log/LogMasking.h"
#include "server/log/LogWriter.h"
#include "server/request/Amounts.h"
#include "server/request/ReturnCodes.h"

namespace {

constexpr char kLogApproved[] = "Approved Request -- Acct:XXX...%s Amt:%s From:%s App#:%s";
constexpr char kLogWriteError[] = "Database Write Error -> %s \r\nAcct:%s \r\nAmt:%s \r\nFrom:%s \r\nApp#:%s";
constexpr char kScratchErrorFormat[] = "Database Error During ScratchWrite [%s]";
constexpr char kLogNoReversalWorker[] =
    "No reversal worker: the reversal of the voided transaction Acct:XXX...%s Amt:%s From:%s was not queued";
constexpr char kLogStoreRetry[] =
    "Approved Request not stored, tried again for up to %u s -- Acct:XXX...%s Amt:%s From:%s App#:%s";
constexpr char kLogNotStoredNotReversed[] =
    "No reversal worker: approved, not stored, not reversed -- Acct:XXX...%s Amt:%s From:%s App#:%s";
constexpr char kLogSettleByHand[] =
    "approved but not stored: settle by hand -- %s %s Acct:XXX...%s Amt:%s From:%s App#:%s Item:%s";
// A debit whose COMMIT reported a failure and whose row could not be looked up: it may be in the batch.
constexpr char kLogCheckBatchBeforeByHand[] =
    "approved, stored or not unknown (its row could not be looked up): check the batch before settling by "
    "hand -- %s %s Acct:XXX...%s Amt:%s From:%s App#:%s Item:%s";
constexpr char kLogNotStoredRefused[] =
    "not stored, answered 1500 (nothing is held with the processor; it may be tendered again) -- %s %s "
    "Acct:XXX...%s Amt:%s From:%s App#:%s Item:%s";
constexpr char kReasonNotStored[] = "Not Stored";
// A record given up after a COMMIT that reported a failure: its row may be on disk after all.
constexpr char kLogOutcomeUnknown[] =
    "approved, stored or not unknown (its COMMIT reported a failure): reversal waits until the row is looked "
    "up "
    "-- Acct:XXX...%s Amt:%s From:%s App#:%s Item:%s";
constexpr char kLogOutcomeUnknownAtStop[] =
    "approved, stored or not unknown at the stop: the next start settles it -- Acct:XXX...%s Amt:%s From:%s "
    "App#:%s Item:%s";
constexpr char kLogOutcomeSettled[] =
    "approved, outcome settled: row voided if stored, %s -- Acct:XXX...%s Amt:%s From:%s App#:%s Attempts:%d";
// A settling that could not be done or committed: tried again on each pass, logged once.
constexpr char kLogSettlingFailed[] =
    "approved, outcome not settled yet (%s): tried again on each pass, %s -- Acct:XXX...%s Amt:%s From:%s "
    "App#:%s Item:%s";
constexpr char kClientAnswered1500[] = "the client answered 1500";
constexpr char kClientWaits[] = "the client waits for the look-up";
// The row is not stored, and the settling that writes its reversal's row cannot be committed.
constexpr char kLogReversedFromMemory[] =
    "approved, not stored, its settling not committed (%s): reversal handed over from memory, the "
    "authorisation's journal row left open for the next start -- Acct:XXX...%s Amt:%s From:%s App#:%s "
    "Item:%s";
// A row found standing that cannot be voided, with no note in the journal that would take it back.
constexpr char kLogStoredAfterAll[] =
    "approved, stored after all (its void not committed: %s): answered as stored -- Acct:XXX...%s Amt:%s "
    "From:%s App#:%s Item:%s";
constexpr char kSettledNothing[] = "nothing to reverse";
constexpr char kSettledReversed[] = "reversed";
constexpr char kSettledWrittenBefore[] = "reversal written before";
// The row of an earlier attempt: its batch, its time (the salt), its item number, the processor's reply and
// the client it came from.
constexpr char kStoredRowFilter[] =
    "BatchNo = ? AND FreeText = ? AND IFNULL(Sequence, '') = ? AND IFNULL(Response, '') = ? AND "
    "IFNULL(ClientAddress, '') = ? ";
constexpr char kScratchDeleteSql[] = "DELETE from VERSION where Name = 'DB_SCRATCH'";
// Immediate: the write lock is taken (or waited for) at once, so that a read of the pass never stands in the
// way of its writes while the journal's connection writes too.
constexpr char kBeginSql[] = "BEGIN IMMEDIATE";
constexpr char kCommitSql[] = "COMMIT";
constexpr char kRollbackSql[] = "ROLLBACK";
// One note's settling inside the pass's transaction: a failure takes back all of it and keeps the notes
// settled before it.
constexpr char kSettleBeginSql[] = "SAVEPOINT settle";
constexpr char kSettleEndSql[] = "RELEASE settle";
constexpr char kSettleUndoSql[] = "ROLLBACK TO settle";

// Failure texts of a row that could not be stored without a database exception.
constexpr char kNoRowStored[] = "the INSERT stored no row";
constexpr char kAccountNotEncrypted[] = "the account number could not be encrypted";
constexpr char kExpiryNotEncrypted[] = "the expiration date could not be encrypted";
constexpr char kScratchNoRow[] = "the write test stored no row";
constexpr char kStoppedBeforeStored[] = "the database thread stopped before the row could be stored";

constexpr char kPassFlagPassed[] = "1";
constexpr char kPassFlagFailed[] = "0";
constexpr char kAccountSourceSwiped[] = "M";
constexpr char kAccountSourceKeyed[] = "K";

constexpr int kAddressWidth = 20;
constexpr int kMemoWidth = 20;
constexpr int kZipWidth = 9;
constexpr int kNetDateWidth = 6;
constexpr int kTraceWidth = 50;
constexpr int kApprovalCodeWidth = 6;

bool IsVoid(int32_t kind) {
    return kind == kKindVoidSale || kind == kKindVoidReturn || kind == kKindVoidSaleByRecordNo ||
           kind == kKindVoidReturnByRecordNo;
}

// The kinds that add a row to the open batch.
bool IsStoredKind(int32_t kind) {
    return KindTraitsOf(kind).addsBatchRow;
}

uint32_t NumberOf(const CTranRequest& record) {
    return static_cast<uint32_t>(record.m_RequestNumber);
}

// The total of a stored row, in cents: purchase, gratuity and cash back.
int32_t TotalCents(const CTranRequest& request) {
    return static_cast<int32_t>(std::atol(request.m_Gratuity.Raw().c_str()) +
                                std::atol(request.m_CashBack.Raw().c_str()) +
                                std::atol(request.m_Purchase.Raw().c_str()));
}

void CopyAmount(std::string& column, const CClientText& cents, bool negate) {
    if (!cents.empty()) column = (negate ? "-" : "") + CentsToAmount(cents.Raw());
}

void CopyAmounts(CBatchSet& row, const CTranRequest& request, bool negate) {
    CopyAmount(row.m_AuthAmount, request.m_Authorize, negate);
    CopyAmount(row.m_PurchaseAmount, request.m_Purchase, negate);
    CopyAmount(row.m_GratuityAmount, request.m_Gratuity, negate);
    CopyAmount(row.m_CashBackAmount, request.m_CashBack, negate);
    CopyAmount(row.m_TaxAmount, request.m_Tax, negate);
    row.m_TranAmount = (negate ? "-" : "") + CentsToAmount(TotalCents(request));
}

void FillAmounts(CBatchSet& row, const CTranRequest& request) {
    if (request.m_Kind == kKindReturn || request.m_Kind == kKindDebitReturn) {
        CopyAmounts(row, request, true);
    } else if (request.m_PartiallyApproved) {
        // The approved part is all that was authorised.
        row.m_AuthAmount = CentsToAmount(request.m_Authorize.Raw());
        row.m_PurchaseAmount = row.m_AuthAmount;
        row.m_GratuityAmount = CentsToAmount(std::string("0"));
        row.m_CashBackAmount = CentsToAmount(std::string("0"));
        row.m_TaxAmount = CentsToAmount(request.m_Tax.Raw());
        row.m_TranAmount = row.m_AuthAmount;
    } else {
        CopyAmounts(row, request, false);
    }
}

// Ends a finished record set's selection; a failure there loses nothing.
void CloseQuietly(kxCRecordset& set) {
    kxIgnoreDBError([&] { set.Close(); });
}

}  // namespace

CApprovedStore::CApprovedStore(const CProcessorContext& context, kxCDatabase& database,
                               ReversalSink addReversal)
    : m_Context(context), m_Database(database), m_AddReversal(std::move(addReversal)) {}

// --- Storing approved transactions ---

void CApprovedStore::WriteApprovedRequests(CTranRequestList& snapshot) {
    MarkUnknownOutcomes();
    // Records given up with an unknown outcome wait, still approved in the queue, for their settling.
    std::set<uint32_t> waiting;
    for (const CUnsettled& note : m_Unsettled) waiting.insert(NumberOf(note.attempt.record));
    SettleUnknownOutcomes();
    // One empty selection of BATCH serves every insert of the pass.
    std::unique_ptr<CBatchSet> rows;
    // The records of earlier passes that were not stored go first; their queued copies are still approved.
    std::vector<CStoreAttempt> retries;
    retries.swap(m_Retries);
    std::set<uint32_t> retrying;
    for (const CStoreAttempt& attempt : retries) retrying.insert(NumberOf(attempt.record));
    size_t tried = 0;
    try {
        for (; tried < retries.size(); ++tried) StoreRecord(rows, retries[tried]);
    } catch (...) {
        // A pass that ends early loses none of them: the rest are tried on the next pass.
        m_Retries.insert(m_Retries.end(), retries.begin() + static_cast<std::ptrdiff_t>(tried),
                         retries.end());
        throw;
    }
    for (CTranRequest& record : snapshot) {
        // Reversals are never stored.
        if (record.m_State != kStateApproved || record.m_Kind == kKindReversal) continue;
        if (retrying.count(NumberOf(record)) != 0 || waiting.count(NumberOf(record)) != 0) continue;
        const std::string amount = AmountForTheLog(record.m_Authorize);
        WriteLogLine(Log(), kLogApproved, record.m_AcctNo.LastFourForTheLog().c_str(), amount.c_str(),
                     record.GetClientAddress().ForTheLog().c_str(),
                     record.m_HostResponse.m_AuthCode.ForTheLog().c_str());
        // Voids, captures and adjustments changed their original row already: answer them, and
        // reverse a void whose original went to the processor.
        if (IsVoid(record.m_Kind) || record.m_Kind == kKindPreAuthCapture ||
            record.m_Kind == kKindAdjustByRecordNo) {
            if (IsVoid(record.m_Kind) && record.m_TargetKind != kKindVoiceAuth) {
                if (m_AddReversal) {
                    // Its row was committed with the void's mark; it goes once the pass is committed.
                    m_HandOvers.push_back(CHandOver{record, kReasonVoided});
                } else {
                    WriteLogLine(Log(), kLogNoReversalWorker, record.m_AcctNo.LastFourForTheLog().c_str(),
                                 amount.c_str(), record.GetClientAddress().ForTheLog().c_str());
                }
            }
            record.m_State = kStateReplyReady;
            record.BuildLocalReply(m_Context.server);
            Publish(record);
            continue;
        }
        // Authorisations that take no batch row: their reply is built already, and their approval is the
        // client's to use from now on.
        if (!IsStoredKind(record.m_Kind)) {
            record.m_State = kStateReplyReady;
            // An approval the client holds from now on: its journal row is closed in the pass's transaction,
            // and the reply waits for that COMMIT, as a stored row's does.
            if (m_Context.journal && record.m_JournalId != 0 && !record.m_JournalHoldsReversal) {
                CloseJournalRowInPass(rows, record, true);
            } else {
                Publish(record);
            }
            continue;
        }
        // A batch row, answered once it is committed.
        CStoreAttempt attempt;
        attempt.record = record;
        attempt.storedAt = std::chrono::system_clock::to_time_t(platform::Now());
        StoreRecord(rows, attempt);
    }
    // The stored records are counted and answered once their rows are committed.
    if (rows) CloseQuietly(*rows);
    CommitPass();
}

void CApprovedStore::StoreRecord(std::unique_ptr<CBatchSet>& rows, CStoreAttempt& attempt) {
    std::string error;
    bool databaseError = false;
    bool stored = false;
    // A COMMIT that reported a failure may still have written the row: an attempt after a failed one reads
    // first, inside a transaction begun afresh (so the failed one is over).
    if (attempt.failedBefore) {
        if (auto failure = kxCatchDBError([&] {
                BeginPassTransaction();
                stored = IsRowStored(attempt);
                // Found: its authorisation, which the journal may have noted of unknown outcome, is settled.
                if (stored && !attempt.record.m_JournalHoldsReversal)
                    CloseJournalRow(m_Database, attempt.record.m_JournalId);
            })) {
            error = *failure;
            databaseError = true;
        }
    }
    if (!stored && !databaseError) stored = InsertBatchRow(rows, attempt, error, databaseError);
    if (!stored) {
        // A record that cannot be stored fails alone, and is neither counted nor answered as stored. A failed
        // statement may have ended the pass's transaction: what it held is settled first.
        if (databaseError) {
            rows.reset();
            CommitPass();
        }
        StoreFailed(attempt, error);
        return;
    }
    if (attempt.record.m_Kind == kKindVoiceAuth) attempt.record.BuildLocalReply(m_Context.server);
    attempt.record.m_State = kStateReplyReady;
    m_DeferredStores.push_back(attempt);
}

void CApprovedStore::CloseJournalRowInPass(std::unique_ptr<CBatchSet>& rows, const CTranRequest& record,
                                           bool answer) {
    const auto failure = kxCatchDBError([&] {
        BeginPassTransaction();
        CloseJournalRow(m_Database, record.m_JournalId);
    });
    if (!failure) {
        m_ClosedInPass.push_back(CClosedInPass{record, answer});
        return;
    }
    // A failed statement may have ended the pass's transaction: what it held is settled first; the close is
    // left to the journal's next write.
    rows.reset();
    CommitPass();
    if (m_Context.journal) m_Context.journal->CloseLater(record.m_JournalId);
    if (answer) Publish(record);
}

bool CApprovedStore::IsRowStored(const CStoreAttempt& attempt) {
    const CTranRequest& request = attempt.record;
    CBatchSet set(&m_Database);
    set.m_strFilter = kStoredRowFilter;
    set.m_filterParams = {attempt.batchNo, std::to_string(static_cast<long long>(attempt.storedAt)),
                          request.m_HostResponse.m_BatchSequenceNo, request.m_HostResponse.m_HostReply.Raw(),
                          request.GetClientAddress().Raw()};
    if (!set.Open()) throw new kxCDBException("the stored row could not be looked up");
    const bool found = !set.IsEOF();
    set.Close();
    return found;
}

bool CApprovedStore::InsertBatchRow(std::unique_ptr<CBatchSet>& rows, CStoreAttempt& attempt,
                                    std::string& error, bool& databaseError) {
    CTranRequest& request = attempt.record;
    // Every attempt writes the time of the first, so that a later one can find the row.
    const time_t now = attempt.storedAt;
    const std::string salt = std::to_string(static_cast<long long>(now));
    attempt.batchNo = m_Context.server.currentBatchNo->Get();
    // The encrypted columns first: a row whose account cannot be read back is never written.
    std::string eAccount;
    if (!EncryptField(request.m_AcctNo.Raw(), salt, eAccount)) {
        error = kAccountNotEncrypted;
        return false;
    }
    std::string eExpiration;
    if (!request.m_ExpDate.empty() && !EncryptField(request.m_ExpDate.Raw(), salt, eExpiration)) {
        error = kExpiryNotEncrypted;
        return false;
    }
    bool stored = false;
    const auto failure = kxCatchDBError([&] {
        BeginPassTransaction();
        if (!rows) {
            rows = std::make_unique<CBatchSet>(&m_Database);
            rows->m_strFilter = "Id = 0";  // no row: the state new rows are added from
            rows->Open();
        }
        CBatchSet& row = *rows;
        row.AddNew();
        row.m_IsOpen = 1;
        row.m_IsHeld = request.m_Kind == kKindPreAuth ? 1 : 0;
        row.m_Is250 = 0;
        row.m_BatchNo = attempt.batchNo;
        row.m_AuthBatchNo = attempt.batchNo;
        row.m_Account = MaskAccountNumber(request.m_AcctNo.Raw());
        row.m_Expiration = MaskAll(request.m_ExpDate.Raw());
        row.m_TransDateTime = now;
        row.m_FreeText = salt;
        row.m_eAccount = eAccount;
        row.m_eExpiration = eExpiration;
        row.m_SettleData = request.m_SettleData;
        row.m_AuthCode = request.m_Kind == kKindVoiceAuth
                             ? SafeMid(request.m_ApprovalCode.Raw(), 0, kApprovalCodeWidth)
                             : request.m_HostResponse.m_AuthCode.Raw();
        row.m_Status = kBatchStatusStored;
        row.m_TranCode = CTranRequest::GetKindName(request.m_Kind);
        row.m_CardType = request.m_CardType.Raw();
        row.m_Address = SafeMid(MaskFreeText(request.m_Address.Raw()), 0, kAddressWidth);
        row.m_ZipCode = SafeMid(request.m_Zip.Raw(), 0, kZipWidth);
        FillAmounts(row, request);
        row.m_AccountSource = request.m_Swiped ? kAccountSourceSwiped : kAccountSourceKeyed;
        row.m_Response = request.m_HostResponse.m_HostReply.Raw();
        row.m_Sequence = request.m_HostResponse.m_BatchSequenceNo;
        if (request.m_HostResponse.m_RefNo.empty()) request.m_HostResponse.m_RefNo = request.m_RefNo;
        row.m_Reference = SpacesToUnderscores(request.m_HostResponse.m_RefNo.Raw());
        row.m_InvoiceNo = request.m_InvoiceNo.Raw();
        row.m_OperatorId = request.m_OperatorID.Raw();
        row.m_Memo = SafeMid(MaskFreeText(request.m_MemoUncut.Raw()), 0, kMemoWidth);
        row.m_ClientAddress = request.GetClientAddress().Raw();
        row.m_NetDate = SafeMid(request.m_HostResponse.m_NetworkDate, 0, kNetDateWidth);
        row.m_NetTime = SafeMid(request.m_HostResponse.m_NetworkTime, 0, kNetDateWidth);
        row.m_PS2000Data = request.m_HostResponse.m_ReplyField2.Raw();
        row.m_AVSResult = request.m_HostResponse.m_AVSResult.Raw();
        row.m_TraceData = SafeMid(MaskFreeText(request.m_TraceText.Raw()), 0, kTraceWidth);
        stored = row.Update();
        // The authorisation is settled in the same transaction as its row.
        if (stored && !request.m_JournalHoldsReversal) CloseJournalRow(m_Database, request.m_JournalId);
    });
    if (failure) {
        error = *failure;
        databaseError = true;
        return false;
    }
    if (!stored) error = kNoRowStored;
    return stored;
}

// --- The write test ---

void CApprovedStore::ScratchWrite(CTranRequestList& snapshot) {
    std::unique_ptr<CDTBatchVersionSet> version;  // one record set serves every test of the pass
    for (CTranRequest& record : snapshot) {
        if (record.m_State != kStateWriteTest) continue;
        // Failed until shown otherwise.
        record.m_ReturnCode = kRcScratchWriteError;
        record.m_HostResponse.m_AuthCode = kPassFlagFailed;
        // A VERSION row inserted and deleted again.
        bool stored = false;
        std::optional<std::string> error = kxCatchDBError([&] {
            BeginPassTransaction();
            if (!version) {
                version = std::make_unique<CDTBatchVersionSet>(&m_Database);
                version->Open();
            }
            version->AddNew();
            version->m_Name = kVersionScratchName;
            stored = version->Update();
            m_Database.ExecuteSQL(kScratchDeleteSql, false);
        });
        const bool databaseError = error.has_value();
        if (!error && !stored) error = kScratchNoRow;
        // A passed test is answered once the pass's transaction is committed.
        if (error) {
            if (databaseError) {
                version.reset();
                CommitPass();
            }
            FailWriteTest(record, *error);
            continue;
        }
        record.m_HostResponse.m_AuthCode = kPassFlagPassed;
        record.m_State = kStateWriteTestDone;
        m_DeferredTests.push_back(record);
    }
    if (version) CloseQuietly(*version);
    CommitPass();
}

// --- The stored-data cipher ---

bool CApprovedStore::EncryptField(const std::string& text, const std::string& salt, std::string& hex) {
    return m_Context.server.crypto->EncryptStrong_db3DES(salt, text, hex);
}

void CApprovedStore::Publish(const CTranRequest& record) {
    m_Context.server.queue->Update(static_cast<uint32_t>(record.m_RequestNumber), record);
}

// --- The pass's transaction ---

void CApprovedStore::BeginPassTransaction() {
    if (m_InTransaction) return;
    // A transaction still open here was left by a failed COMMIT whose ROLLBACK failed too: it is rolled back
    // now, and the next pass begins afresh.
    if (auto error = kxCatchDBError([&] { m_Database.ExecuteSQL(kBeginSql, true); })) {
        kxIgnoreDBError([&] { m_Database.ExecuteSQL(kRollbackSql, true); });
        throw new kxCDBException(*error);
    }
    m_InTransaction = true;
}

void CApprovedStore::CommitPass() {
    if (!m_InTransaction) {
        HandOverAfterCommit();
        return;
    }
    m_InTransaction = false;
    const std::optional<std::string> error = kxCatchDBError([&] { m_Database.ExecuteSQL(kCommitSql, true); });
    // Nothing of the pass may stay half written for a later COMMIT to make real (when no transaction was
    // left, the ROLLBACK fails, and that is all right).
    if (error) kxIgnoreDBError([&] { m_Database.ExecuteSQL(kRollbackSql, true); });
    std::vector<CTranRequest> tests;
    tests.swap(m_DeferredTests);
    for (CTranRequest& test : tests) {
        if (error) {
            FailWriteTest(test, *error);
        } else {
            Publish(test);
        }
    }
    std::vector<CSettled> settled;
    settled.swap(m_SettledReversals);
    for (CSettled& done : settled) {
        if (error) {
            SettlingNotCommitted(done.note, done.voided, *error);
            continue;
        }
        Settled(done.note, done.journaled, done.reverse, done.outcome);
    }
    // The reversals settled here go before anything below may begin the next transaction.
    HandOverAfterCommit();
    std::vector<CClosedInPass> closed;
    closed.swap(m_ClosedInPass);
    for (const CClosedInPass& done : closed) {
        // The approval is the client's either way; a close not committed is left to the journal.
        if (error && m_Context.journal) m_Context.journal->CloseLater(done.record.m_JournalId);
        if (done.answer) Publish(done.record);
    }
    std::vector<CStoreAttempt> stores;
    stores.swap(m_DeferredStores);
    if (error) {
        for (CStoreAttempt& attempt : stores) attempt.commitFailed = true;
        // Each row may be on the disk or not: the journal notes it before anything else happens to them.
        for (CStoreAttempt& attempt : stores) MarkUnknownOutcome(attempt);
    }
    for (CStoreAttempt& attempt : stores) {
        if (error) {
            StoreFailed(attempt, *error);
            continue;
        }
        m_Context.server.openItems->Increment();
        Publish(attempt.record);
    }
    HandOverAfterCommit();
}

void CApprovedStore::HandOverAfterCommit() {
    // A record given up while the COMMIT's outcome was handled may have begun the next transaction: its
    // hand-overs wait for that one.
    if (m_InTransaction || !m_AddReversal) return;
    std::vector<CHandOver> handOvers;
    handOvers.swap(m_HandOvers);
    for (const CHandOver& handOver : handOvers) m_AddReversal(handOver.record, handOver.reason);
}

// --- Approved records not stored ---

void CApprovedStore::StoreFailed(CStoreAttempt& attempt, const std::string& error) {
    CTranRequest& record = attempt.record;
    record.m_State = kStateApproved;
    const uint32_t now = platform::GetTickCount();
    if (!attempt.failedBefore) {
        attempt.failedBefore = true;
        attempt.firstFailureTick = now;
        WriteLogLine(Log(), kLogWriteError, error.c_str(), record.m_AcctNo.LastFourForTheLog().c_str(),
                     AmountForTheLog(record.m_Authorize).c_str(),
                     record.GetClientAddress().ForTheLog().c_str(),
                     record.m_HostResponse.m_AuthCode.ForTheLog().c_str());
        WriteLogLine(Log(), kLogStoreRetry, kStoreRetryMs / 1000, record.m_AcctNo.LastFourForTheLog().c_str(),
                     AmountForTheLog(record.m_Authorize).c_str(),
                     record.GetClientAddress().ForTheLog().c_str(),
                     record.m_HostResponse.m_AuthCode.ForTheLog().c_str());
    }
    if (platform::TickDiff(now, attempt.firstFailureTick) >= kStoreRetryMs) {
        GiveUpStoring(attempt, error);
        return;
    }
    m_Retries.push_back(attempt);
}

CApprovedStore::ENotStored CApprovedStore::NotStoredOutcome(int32_t kind) {
    const KindTraits traits = KindTraitsOf(kind);
    if (traits.reversedUnstored) return ENotStored::kReverse;
    // A row of money moved with the processor that no message takes back.
    if (traits.journaled && traits.addsBatchRow) return ENotStored::kAnswerApproved;
    return ENotStored::kRefuse;
}

void CApprovedStore::GiveUpStoring(CStoreAttempt& attempt, const std::string& error) {
    CTranRequest& record = attempt.record;
    const std::string account = record.m_AcctNo.LastFourForTheLog();
    const std::string amount = AmountForTheLog(record.m_Authorize);
    const ENotStored outcome = NotStoredOutcome(record.m_Kind);
    if (outcome == ENotStored::kAnswerApproved) {
        // A COMMIT that reported a failure may have written its row after all: looked for first.
        if (attempt.commitFailed) {
            AnswerApprovedOfUnknownOutcome(attempt, error);
            return;
        }
        AnswerApprovedNotStored(record, error, false);
        return;
    }
    if (outcome == ENotStored::kReverse) {
        // The reversal message takes the transaction's data where a settled void leaves the stored row's.
        CTranRequest reversal = record;
        reversal.m_TargetKind = record.m_Kind;
        reversal.m_AcqRefData = record.m_HostResponse.m_ReplyField2;
        reversal.m_ApprovalCode = record.m_HostResponse.m_AuthCode;
        if (!record.m_HostResponse.m_RefNo.empty()) reversal.m_RefNo = record.m_HostResponse.m_RefNo;
        reversal.m_OriginalSettleData = record.m_SettleData;
        if (m_AddReversal) {
            // One whose row may be on disk is answered only once that is settled.
            if (attempt.commitFailed) {
                WaitForSettling(attempt, &reversal, error);
                return;
            }
            JournalReversalInPass(attempt, reversal);
        } else {
            WriteLogLine(Log(), kLogNotStoredNotReversed, account.c_str(), amount.c_str(),
                         record.GetClientAddress().ForTheLog().c_str(),
                         record.m_HostResponse.m_AuthCode.ForTheLog().c_str());
        }
    } else {
        // Settled here without the processor: nothing is held there, and the client may tender it again, but
        // only once a row that a COMMIT may have written is voided.
        if (attempt.commitFailed) {
            WaitForSettling(attempt, nullptr, error);
            return;
        }
        WriteLogLine(Log(), kLogNotStoredRefused, record.m_KindName.ForTheLog().c_str(),
                     record.m_CardType.ForTheLog().c_str(), account.c_str(), amount.c_str(),
                     record.GetClientAddress().ForTheLog().c_str(),
                     record.m_HostResponse.m_AuthCode.ForTheLog().c_str(),
                     record.m_HostResponse.m_BatchSequenceNo.c_str());
    }
    FailStored(record, error);
}

void CApprovedStore::AnswerApprovedOfUnknownOutcome(CStoreAttempt& attempt, const std::string& error) {
    CTranRequest& record = attempt.record;
    bool stored = false;
    const auto failure = kxCatchDBError([&] {
        BeginPassTransaction();
        stored = IsRowStored(attempt);
    });
    if (failure) {
        AnswerApprovedNotStored(record, error, true);
        return;
    }
    if (!stored) {
        AnswerApprovedNotStored(record, error, false);
        return;
    }
    // Its row is committed: answered and counted as a stored row is, and its journal row closed.
    m_Context.server.openItems->Increment();
    record.m_State = kStateReplyReady;
    Publish(record);
    if (m_Context.journal && record.m_JournalId != 0 && !record.m_JournalHoldsReversal) {
        std::unique_ptr<CBatchSet> noRows;
        CloseJournalRowInPass(noRows, record, false);
    }
}

void CApprovedStore::AnswerApprovedNotStored(CTranRequest& record, const std::string& error,
                                             bool lookUpFailed) {
    // The money moved with the processor and no message takes it back: the client hears its approval, so
    // that it is not tendered (and debited) again, and the operator settles it by hand.
    const std::string account = record.m_AcctNo.LastFourForTheLog();
    const std::string amount = AmountForTheLog(record.m_Authorize);
    WriteLogLine(Log(), kLogWriteError, error.c_str(), account.c_str(), amount.c_str(),
                 record.GetClientAddress().ForTheLog().c_str(),
                 record.m_HostResponse.m_AuthCode.ForTheLog().c_str());
    WriteLogLine(Log(), lookUpFailed ? kLogCheckBatchBeforeByHand : kLogSettleByHand,
                 record.m_KindName.ForTheLog().c_str(), record.m_CardType.ForTheLog().c_str(),
                 account.c_str(), amount.c_str(), record.GetClientAddress().ForTheLog().c_str(),
                 record.m_HostResponse.m_AuthCode.ForTheLog().c_str(),
                 record.m_HostResponse.m_BatchSequenceNo.c_str());
    record.m_State = kStateReplyReady;
    Publish(record);
    // Logged once: its journal row is closed in the pass, so that the next start does not list it again.
    if (m_Context.journal && record.m_JournalId != 0 && !record.m_JournalHoldsReversal) {
        std::unique_ptr<CBatchSet> noRows;
        CloseJournalRowInPass(noRows, record, false);
    }
}

void CApprovedStore::WaitForSettling(const CStoreAttempt& attempt, const CTranRequest* reversal,
                                     const std::string& error) {
    const CTranRequest& record = attempt.record;
    WriteLogLine(Log(), kLogOutcomeUnknown, record.m_AcctNo.LastFourForTheLog().c_str(),
                 AmountForTheLog(record.m_Authorize).c_str(), record.GetClientAddress().ForTheLog().c_str(),
                 record.m_HostResponse.m_AuthCode.ForTheLog().c_str(),
                 record.m_HostResponse.m_BatchSequenceNo.c_str());
    CUnsettled note;
    note.attempt = attempt;
    note.reverse = reversal != nullptr;
    if (reversal) note.reversal = *reversal;
    note.error = error;
    m_Unsettled.push_back(note);
}

void CApprovedStore::JournalReversalInPass(const CStoreAttempt& attempt, const CTranRequest& reversal) {
    if (!m_Context.journal) {
        m_HandOvers.push_back(CHandOver{reversal, kReasonNotStored});
        return;
    }
    // The reversal's row replaces the authorisation's in the pass's transaction, on this thread's own
    // connection: the journal's connection may be waiting for this very transaction.
    CTranRequest journaled = reversal;
    bool written = false;
    bool settling = false;
    const auto failure = kxCatchDBError([&] {
        BeginPassTransaction();
        m_Database.ExecuteSQL(kSettleBeginSql, true);
        settling = true;
        written = InsertReversalRow(m_Database, m_Context.server, journaled);
        m_Database.ExecuteSQL(kSettleEndSql, true);
    });
    if (failure && settling) {
        kxIgnoreDBError([&] {
            m_Database.ExecuteSQL(kSettleUndoSql, true);
            m_Database.ExecuteSQL(kSettleEndSql, true);
        });
    }
    if (!written || failure) {
        // Handed over without its row once the pass is over; the reversal worker's journal tries it then.
        m_HandOvers.push_back(CHandOver{reversal, kReasonNotStored});
        return;
    }
    // Handed over once committed; a failed COMMIT leaves it to be looked up again, as a settling. The client
    // has its answer already: the row was never written.
    CUnsettled note;
    note.attempt = attempt;
    note.reversal = reversal;
    note.reverse = true;
    note.answered = true;
    m_SettledReversals.push_back(CSettled{note, journaled, true, false, nullptr});
}

void CApprovedStore::MarkUnknownOutcomes() {
    for (CStoreAttempt& attempt : m_Retries) MarkUnknownOutcome(attempt);
    for (CUnsettled& note : m_Unsettled) MarkUnknownOutcome(note.attempt);
}

void CApprovedStore::MarkUnknownOutcome(CStoreAttempt& attempt) {
    const CTranRequest& record = attempt.record;
    if (m_InTransaction || !attempt.commitFailed || attempt.outcomeMarked || !m_Context.journal ||
        record.m_JournalId == 0 || record.m_JournalHoldsReversal ||
        NotStoredOutcome(record.m_Kind) != ENotStored::kReverse)
        return;
    // A transaction of its own, committed while the outcome is still open: a kill from now on leaves the
    // start a row that names what to take back.
    const auto failure = kxCatchDBError([&] {
        m_Database.ExecuteSQL(kBeginSql, true);
        try {
            NoteOutcomeUnknown(m_Database, record.m_JournalId, attempt.batchNo,
                               std::to_string(static_cast<long long>(attempt.storedAt)),
                               record.m_HostResponse.m_BatchSequenceNo);
            m_Database.ExecuteSQL(kCommitSql, true);
        } catch (...) {
            kxIgnoreDBError([&] { m_Database.ExecuteSQL(kRollbackSql, true); });
            throw;
        }
    });
    if (!failure) attempt.outcomeMarked = true;
}

void CApprovedStore::SettleUnknownOutcomes() {
    std::vector<CUnsettled> notes;
    notes.swap(m_Unsettled);
    for (size_t i = 0; i < notes.size(); ++i) {
        CUnsettled& note = notes[i];
        ++note.attempts;
        bool reverse = note.reverse;
        bool handOverWritten = false;  // the reversal's row was written before; only the hand-over is left
        bool settling = false;
        bool lookedUp = false;  // the row's look-up answered
        bool found = false;     // ... and found it
        bool voided = false;    // ... standing, and voided it here
        bool wrote = false;     // the settling wrote its reversal's row
        // Journaled on a copy: the note stays as it was for a settling done again.
        CTranRequest journaled = note.reversal;
        const auto failure = kxCatchDBError([&] {
            BeginPassTransaction();
            m_Database.ExecuteSQL(kSettleBeginSql, true);
            settling = true;
            CBatchSet set(&m_Database);
            set.m_strFilter = kStoredRowFilter;
            const CTranRequest& request = note.attempt.record;
            set.m_filterParams = {note.attempt.batchNo,
                                  std::to_string(static_cast<long long>(note.attempt.storedAt)),
                                  request.m_HostResponse.m_BatchSequenceNo,
                                  request.m_HostResponse.m_HostReply.Raw(), request.GetClientAddress().Raw()};
            if (!set.Open()) throw new kxCDBException("the stored row could not be looked up");
            found = !set.IsEOF();
            const bool standing = found && set.m_Status != kBatchStatusVoid;
            if (found && !standing) {
                // Voided already: by an earlier settling whose COMMIT reported a failure but was written
                // (its reversal's row with it), or by a client's void with its own reversal.
                reverse = false;
            } else if (!found && reverse && note.reversal.m_JournalId != 0 &&
                       !IsJournalRowOpen(note.reversal.m_JournalId)) {
                // No row, and the authorisation's journal row closed: an earlier settling wrote the
                // reversal's.
                reverse = false;
            }
            lookedUp = true;
            if (standing) {
                set.Edit();
                set.m_Status = kBatchStatusVoid;
                set.m_IsHeld = 0;
                voided = true;
                if (!set.Update()) throw new kxCDBException("the stored row could not be voided");
            }
            set.Close();
            // A reversal's row written by an earlier settling whose COMMIT reported a failure was never
            // handed over: it goes now, unless the intake holds it already.
            if (note.reverse && !reverse && !note.reversal.m_JournalHoldsReversal &&
                note.reversal.m_JournalId != 0) {
                const int64_t written = OpenReversalRowOf(note.reversal.m_JournalId);
                if (written != 0 && !m_Context.server.reversalQueue->HoldsJournalReversal(written)) {
                    journaled.m_JournalId = written;
                    journaled.m_JournalHoldsReversal = true;
                    handOverWritten = true;
                }
            }
            if (reverse && m_Context.journal) {
                wrote = true;
                if (!InsertReversalRow(m_Database, m_Context.server, journaled))
                    throw new kxCDBException(
                        "the reversal's card data could not be encrypted for its journal row");
            }
            m_Database.ExecuteSQL(kSettleEndSql, true);
        });
        if (failure) {
            // The row stays as it was (when a failed statement ended the transaction, there is nothing left
            // to take back).
            if (settling) {
                kxIgnoreDBError([&] {
                    m_Database.ExecuteSQL(kSettleUndoSql, true);
                    m_Database.ExecuteSQL(kSettleEndSql, true);
                });
            }
            if (lookedUp && (voided || wrote)) {
                SettlingNotCommitted(note, voided, *failure);
            } else {
                SettlingFailed(note, *failure);
            }
            // The notes after it are looked up on the next pass; what the pass holds is committed first.
            m_Unsettled.insert(m_Unsettled.end(), notes.begin() + static_cast<std::ptrdiff_t>(i + 1),
                               notes.end());
            CommitPass();
            return;
        }
        const char* outcome = !note.reverse ? kSettledNothing
                              : reverse     ? kSettledReversed
                                            : kSettledWrittenBefore;
        if (!voided && !wrote) {
            // Nothing written: nothing waits for a COMMIT.
            Settled(note, journaled, reverse || handOverWritten, outcome);
            continue;
        }
        // Handed over and answered once committed.
        m_SettledReversals.push_back(CSettled{note, journaled, reverse || handOverWritten, voided, outcome});
    }
}

void CApprovedStore::Settled(const CUnsettled& note, const CTranRequest& journaled, bool reverse,
                             const char* outcome) {
    const CTranRequest& record = note.attempt.record;
    if (outcome) {
        WriteLogLine(Log(), kLogOutcomeSettled, outcome, record.m_AcctNo.LastFourForTheLog().c_str(),
                     AmountForTheLog(record.m_Authorize).c_str(),
                     record.GetClientAddress().ForTheLog().c_str(),
                     record.m_HostResponse.m_AuthCode.ForTheLog().c_str(), note.attempts);
    }
    // Handed over once the pass's transaction is over (at once when none is open).
    if (reverse && m_AddReversal) m_HandOvers.push_back(CHandOver{journaled, kReasonNotStored});
    // The client hears 1500 only now that nothing of the approval stands in the batch.
    if (!note.answered) {
        CTranRequest answer = record;
        FailStored(answer, note.error);
    }
}

void CApprovedStore::SettlingNotCommitted(CUnsettled& note, bool voided, const std::string& error) {
    if (voided) {
        RowStands(note, error);
        return;
    }
    // Not stored, for good: nothing will write its row any more. The reversal goes now, as the journal row
    // names it, and the authorisation's row stays open until the reversal worker writes the reversal's own
    // row or closes it with the processor's answer.
    CTranRequest& record = note.attempt.record;
    WriteLogLine(Log(), kLogReversedFromMemory, error.c_str(), record.m_AcctNo.LastFourForTheLog().c_str(),
                 AmountForTheLog(record.m_Authorize).c_str(), record.GetClientAddress().ForTheLog().c_str(),
                 record.m_HostResponse.m_AuthCode.ForTheLog().c_str(),
                 record.m_HostResponse.m_BatchSequenceNo.c_str());
    if (m_AddReversal) m_HandOvers.push_back(CHandOver{note.reversal, kReasonNotStored});
    if (!note.answered) FailStored(record, note.error);
}

void CApprovedStore::RowStands(CUnsettled& note, const std::string& error) {
    if (note.answered || note.attempt.outcomeMarked) {
        SettlingFailed(note, error);
        return;
    }
    // The row is committed and nothing would take it back: the approval stands, as a stored row's does.
    CTranRequest& record = note.attempt.record;
    WriteLogLine(Log(), kLogStoredAfterAll, error.c_str(), record.m_AcctNo.LastFourForTheLog().c_str(),
                 AmountForTheLog(record.m_Authorize).c_str(), record.GetClientAddress().ForTheLog().c_str(),
                 record.m_HostResponse.m_AuthCode.ForTheLog().c_str(),
                 record.m_HostResponse.m_BatchSequenceNo.c_str());
    if (record.m_Kind == kKindVoiceAuth) record.BuildLocalReply(m_Context.server);
    m_Context.server.openItems->Increment();
    record.m_State = kStateReplyReady;
    Publish(record);
    if (m_Context.journal && record.m_JournalId != 0 && !record.m_JournalHoldsReversal)
        m_Context.journal->CloseLater(record.m_JournalId);
}

void CApprovedStore::SettlingFailed(CUnsettled note, const std::string& error) {
    CTranRequest& record = note.attempt.record;
    // Whatever the row, a start takes the approval back: the client need not wait for it.
    const bool answerNow = !note.answered && note.attempt.outcomeMarked;
    if (!note.failureLogged) {
        note.failureLogged = true;
        WriteLogLine(Log(), kLogSettlingFailed, error.c_str(),
                     note.answered || answerNow ? kClientAnswered1500 : kClientWaits,
                     record.m_AcctNo.LastFourForTheLog().c_str(), AmountForTheLog(record.m_Authorize).c_str(),
                     record.GetClientAddress().ForTheLog().c_str(),
                     record.m_HostResponse.m_AuthCode.ForTheLog().c_str(),
                     record.m_HostResponse.m_BatchSequenceNo.c_str());
    }
    if (answerNow) {
        CTranRequest answer = record;
        FailStored(answer, note.error);
        note.answered = true;
    }
    m_Unsettled.push_back(note);
}

bool CApprovedStore::IsJournalRowOpen(int64_t id) {
    kxCRecordset set(&m_Database);
    const std::string sql = "SELECT Status FROM STORE_AND_FORWARD WHERE Id = " + std::to_string(id);
    if (!set.Open(kxCRecordset::kDefaultOpenType, sql.c_str()))
        throw new kxCDBException("the journal row could not be read");
    std::string status;
    set.GetFieldValue("Status", status);
    set.Close();
    return status == std::to_string(kJournalOpen);
}

int64_t CApprovedStore::OpenReversalRowOf(int64_t authorisationId) {
    kxCRecordset set(&m_Database);
    const std::string sql =
        "SELECT Id FROM STORE_AND_FORWARD WHERE ParentId = " + std::to_string(authorisationId) +
        " AND Status = " + std::to_string(kJournalOpen) + " ORDER BY Id DESC LIMIT 1";
    if (!set.Open(kxCRecordset::kDefaultOpenType, sql.c_str()))
        throw new kxCDBException("the journal row could not be read");
    std::string id;
    if (!set.IsEOF()) set.GetFieldValue("Id", id);
    set.Close();
    return std::atoll(id.c_str());
}

void CApprovedStore::AbandonRetries() {
    // First, so that a retry whose COMMIT reported a failure is among the records settled or logged below.
    std::vector<CStoreAttempt> retries;
    retries.swap(m_Retries);
    for (CStoreAttempt& attempt : retries) GiveUpStoring(attempt, kStoppedBeforeStored);
    // Their reversals' rows are committed, and the reversals handed over.
    CommitPass();
    // A last look-up of the rows of unknown outcome, and the journal's note of those it cannot settle.
    MarkUnknownOutcomes();
    SettleUnknownOutcomes();
    CommitPass();
    // Not settled before the stop: left unanswered, for the next start to settle by the journal (an
    // authorisation row still open, or noted of unknown outcome, is reversed, its BATCH row voided if found).
    for (const CUnsettled& note : m_Unsettled) {
        const CTranRequest& record = note.attempt.record;
        WriteLogLine(Log(), kLogOutcomeUnknownAtStop, record.m_AcctNo.LastFourForTheLog().c_str(),
                     AmountForTheLog(record.m_Authorize).c_str(),
                     record.GetClientAddress().ForTheLog().c_str(),
                     record.m_HostResponse.m_AuthCode.ForTheLog().c_str(),
                     record.m_HostResponse.m_BatchSequenceNo.c_str());
    }
    m_Unsettled.clear();
}

void CApprovedStore::FailStored(CTranRequest& record, const std::string& error) {
    WriteLogLine(Log(), kLogWriteError, error.c_str(), record.m_AcctNo.LastFourForTheLog().c_str(),
                 AmountForTheLog(record.m_Authorize).c_str(), record.GetClientAddress().ForTheLog().c_str(),
                 record.m_HostResponse.m_AuthCode.ForTheLog().c_str());
    record.m_State = kStateRefused;
    record.m_ReturnCode = kRcDatabaseError;
    Publish(record);
}

void CApprovedStore::FailWriteTest(CTranRequest& record, const std::string& error) {
    const std::string text = kxString::Formatted(kScratchErrorFormat, error.c_str()).Str();
    WriteLogLine(Log(), "%s", text.c_str());
    record.m_ReturnCode = kRcScratchWriteError;
    record.m_HostResponse.m_AuthCode = kPassFlagFailed;
    record.m_HostResponse.m_ErrorText = text;
    record.m_State = kStateWriteTestDone;
    Publish(record);
}
