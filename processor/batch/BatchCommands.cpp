// The database thread's batch commands: the dispatch of the first command taken by the batch guard,
// BatchClear and DeleteHolds on the database alone, BatchNumber, and the close of an uploaded batch with its
// recovery at start. BatchClose's upload is in BatchUpload.cpp.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "foundation/db/kxCDBException.h"
#include "foundation/db/kxDBErrorGuard.h"
#include "platform/Clock.h"
#include "processor/batch/BatchCloseNote.h"
#include "processor/batch/BatchSettlement.h"
#include "processor/batch/BatchStatements.h"
#include "processor/db/BatchNumber.h"
#include "processor/db/BatchSet.h"
#include "processor/tcmp/SynchroStan.h"
#include "processor/worker/JournalRetention.h"
#include "server/LockedText.h"
#include "server/ServerContext.h"
#include "server/log/CriticalStop.h"
#include "server/log/LogWriter.h"
#include "server/request/ReturnCodes.h"

namespace {

constexpr char kOpenFilter[] = "IsOpen = 1";
constexpr char kHeldFilter[] = "IsHeld = 1";
constexpr char kIdSort[] = "Id";

constexpr char kOpenRowsOfBatchSql[] =
    "SELECT Count(*) AS [Count] FROM BATCH WHERE IsOpen = 1 AND IsHeld = 0 AND BatchNo = '%s'";
// Immediate: the write lock is taken at once (the journal's connection writes beside this one).
constexpr char kBeginTransaction[] = "BEGIN IMMEDIATE TRANSACTION";
constexpr char kCommitTransaction[] = "COMMIT TRANSACTION";
constexpr char kRollbackTransaction[] = "ROLLBACK TRANSACTION";

constexpr char kBatchClearedText[] = "Batch Cleared.";
constexpr char kHoldsDeletedText[] = "Holds Deleted.";

constexpr char kLogClearError[] = "Database Error During Clear Batch [%s]";
constexpr char kLogDeleteHoldsError[] = "Database Error During Delete Holds [%s]";
constexpr char kLogCloseError[] = "Database Error During CloseOpenBatch [%s]";
constexpr char kLogMarkingError[] =
    "Database Error During Close Batch (Exception Marking # %d) Attempting Blanket Close\r\n%s";
constexpr char kLogBlanketWorked[] = " Blanket Batch Close Worked - Warning - Voids Also Marked 'X'";
constexpr char kLogBlanketFailed[] =
    "Database Error During Blanket Batch Attempting to Set Critical Stop Trigger\r\n%s";
constexpr char kLogCloseFailed[] = "BatchClose of batch %s failed (4003) [%s] for %s; the batch stays open";
constexpr char kLogStanResetFailed[] =
    "Batch %s closed, but the item number counter could not be set back to 0: it goes on from where it was";
constexpr char kLogBatchNumber[] =
    "BatchNumber for %s answered 1001: the batch number moves on only when the processor has confirmed a "
    "batch";
constexpr char kLogNoteDamaged[] = "Batch close note %s cannot be read: left in place for the administrator";
constexpr char kLogNoteWithoutRows[] = "Batch close note %s names batch %s, which has no open rows: removed";
constexpr char kLogNoteFinishing[] =
    "Batch %s: the processor confirmed its trailer before the server stopped; closing its %d open rows now";
constexpr char kLogNoteFinishingFirst[] =
    "Batch %s: the processor confirmed its trailer, but its rows were not closed; closing its %d open rows "
    "before this BatchClose";
constexpr char kLogNoteNotFinished[] =
    "Batch %s: the close the processor confirmed could not be finished; the close note stays\r\n%s";

// Ends an open transaction without its changes; nothing when none is open.
void RollBack(kxCDatabase& database) {
    kxIgnoreDBError([&] { database.ExecuteSQL(kRollbackTransaction, false); });
}

// The journal's closed rows of batches other than `openBatchNo` deleted in a transaction of their own; a
// failure is logged and leaves the rows to the next close or start.
void DeleteSettledJournalRowsAlone(kxCDatabase& database, const std::string& openBatchNo, CLogWriter& log) {
    std::optional<bool> deleted;
    auto failure = kxCatchDBError([&] {
        database.ExecuteSQL(kBeginTransaction, false);
        deleted = DeleteSettledJournalRows(database, openBatchNo, log);  // logs its own failure
        database.ExecuteSQL(*deleted ? kCommitTransaction : kRollbackTransaction, false);
    });
    if (!failure) return;
    RollBack(database);
    // A deletion that failed has said so; a BEGIN or COMMIT that failed is told here.
    if (!deleted || *deleted) WriteLogLine(log, kLogJournalDeleteFailed, failure->c_str());
}

}  // namespace

CBatchSettlement::CBatchSettlement(IBatchStore& store)
    : m_Store(store), m_Context(store.BatchContext()), m_Database(store.BatchDatabase()) {}

void CBatchSettlement::ProcessBatchCommands(CTranRequestList& snapshot) {
    for (CTranRequest& request : snapshot) {
        if (request.m_State != kStateBatchTaken) continue;
        int32_t code;
        switch (request.m_Kind) {
            case kKindBatchClose:
                code = SendBatch(request);
                if (code == kRcHostError)
                    WriteLogLine(Log(), kLogCloseFailed, m_Context.server.currentBatchNo->Get().c_str(),
                                 request.m_HostResponse.m_ErrorText.ForTheLog().c_str(),
                                 request.GetClientAddress().ForTheLog().c_str());
                break;
            case kKindBatchNumber:
                code = ChangeBatchNumber(request);
                break;
            case kKindBatchClear:
                code = ClearBatch(request);
                break;
            case kKindDeleteHolds:
                code = DeleteHolds(request);
                break;
            default:
                continue;
        }
        if (code == kRcSuccess) {
            request.m_State = kStateReplyReady;
        } else {
            request.m_State = kStateBatchFailed;
            request.m_ReturnCode = code;
        }
        m_Context.server.queue->Update(static_cast<uint32_t>(request.m_RequestNumber), request);
        return;  // one command per pass
    }
}

int32_t CBatchSettlement::ClearBatch(CTranRequest& request) {
    return ClearRows(request, kOpenFilter, kClearStatement, kBatchClearedText, kLogClearError);
}

int32_t CBatchSettlement::DeleteHolds(CTranRequest& request) {
    return ClearRows(request, kHeldFilter, kDeleteHoldsStatement, kHoldsDeletedText, kLogDeleteHoldsError);
}

int32_t CBatchSettlement::ClearRows(CTranRequest& request, const char* filter, const char* statement,
                                    const char* replyText, const char* errorLog) {
    const std::time_t now = std::chrono::system_clock::to_time_t(platform::Now());
    int32_t code = kRcSuccess;
    if (auto error = kxCatchDBError([&] {
            CBatchSet rows(&m_Database);
            rows.m_strFilter = filter;
            rows.m_strSort = kIdSort;
            if (!rows.Open()) {
                code = kRcDatabaseError;
                return;
            }
            if (rows.IsEOF()) {
                rows.Close();
                code = kRcNoRecords;
                return;
            }
            const std::string sql = BatchStatement(statement, now);
            m_Database.ExecuteSQL(sql.c_str(), false);
            request.m_HostResponse.m_AdminSuccess = true;
            request.m_HostResponse.m_AdminResponseText = replyText;
            request.FinishResponse(m_Context.server, "");
            rows.Close();
        })) {
        WriteLogLine(Log(), errorLog, error->c_str());
        return kRcDatabaseError;
    }
    if (code == kRcSuccess) m_Store.GetBatchCounts();
    return code;
}

int32_t CBatchSettlement::ChangeBatchNumber(CTranRequest& request) {
    WriteLogLine(Log(), kLogBatchNumber, request.GetClientAddress().ForTheLog().c_str());
    return kRcGeneralFailure;
}

bool CBatchSettlement::CloseOpenBatch() {
    const std::optional<kxDBFailure> failure = CloseRows("", true);
    if (failure) m_Context.server.criticalStop->Trigger(failure->text);
    return !failure;
}

std::optional<kxDBFailure> CBatchSettlement::CloseRows(const std::string& batchNo, bool moveOn) {
    const std::time_t now = std::chrono::system_clock::to_time_t(platform::Now());
    const std::string current = m_Context.server.currentBatchNo->Get();
    // The batch that stays open: the next one, or the current one when the current batch is not the one
    // closed.
    const std::string open = moveOn ? NextBatchNumber(current, BatchDayText(platform::Now())) : current;

    // Every row marked by one statement in a transaction of its own: the batch is closed whole or not at all.
    m_Store.CommitOpenPass();
    std::string markingError;
    try {
        if (auto error = kxCatchDBError([&] {
                m_Database.ExecuteSQL(kBeginTransaction, false);
                RunCloseStatement(m_Database, kCloseMarkingStatement, now, batchNo);
                m_Database.ExecuteSQL(kCommitTransaction, false);
            }))
            markingError = *error;
    } catch (...) {
        markingError = "catch(...)(2)";
    }
    if (!markingError.empty()) {
        // Nothing of a failed statement stays: no row counts as marked.
        WriteLogLine(Log(), kLogMarkingError, 0, markingError.c_str());
        RollBack(m_Database);
    } else {
        // Only then the journal's closed rows of the settled batches, in a transaction of their own: a
        // failure there (logged; the next start deletes them) never undoes the marking.
        DeleteSettledJournalRowsAlone(m_Database, open, Log());
    }

    // The next batch number, and the item numbers from 1 again.
    if (moveOn) {
        m_Context.server.currentBatchNo->Set(open);
        if (!m_Context.stan->ResetSecondary()) WriteLogLine(Log(), kLogStanResetFailed, current.c_str());
    }

    // Only when the marking failed: one statement closes every row (voided rows too).
    if (!markingError.empty()) {
        std::optional<kxDBFailure> error;
        bool other = false;
        try {
            error = kxCatchDBFailure(
                [&] { RunCloseStatement(m_Database, kBlanketCloseStatement, now, batchNo); });
        } catch (...) {
            error = kxDBFailure{};
            error->text = "catch(...)(3)";
            other = true;
        }
        if (error) {
            WriteLogLine(Log(), kLogBlanketFailed, error->text.c_str());
            // A failure other than the database's ends the close here, the counters as they were.
            if (!other) m_Store.GetBatchCounts();
            // Both texts; the blanket statement's codes, which say what a later try may cure.
            error->text = markingError + "\r\n" + error->text;
            return error;
        }
        WriteLogLine(Log(), "%s", kLogBlanketWorked);
    }

    // The counters from the rows as they now stand; the pages of the settled card data out of the
    // write-ahead log.
    m_Store.GetBatchCounts();
    EmptyWriteAheadLog(m_Database, Log());
    return std::nullopt;
}

std::optional<kxDBFailure> CBatchSettlement::FinishConfirmedClose() {
    CBatchCloseNote note;
    bool damaged = false;
    const std::optional<std::string> batchNo = note.Read(damaged);
    if (damaged) WriteLogLine(Log(), kLogNoteDamaged, note.Path().c_str());
    // A trailer mark of the confirmed batch is answered by the note; any other tells the operator at once.
    CBatchTrailerMark mark;
    bool markDamaged = false;
    const std::optional<std::string> marked = mark.Read(markDamaged);
    if (marked && marked == batchNo) {
        if (!mark.Remove()) WriteLogLine(Log(), kLogMarkNotRemoved, mark.Path().c_str());
    } else if (marked || markDamaged) {
        WriteLogLine(Log(), kMayBeClosedText,
                     marked.value_or(m_Context.server.currentBatchNo->Get()).c_str());
    }
    if (!batchNo) return std::nullopt;
    return FinishNotedBatch(note, *batchNo, true);
}

std::optional<std::string> CBatchSettlement::NotedBatch() {
    bool damaged = false;
    return CBatchCloseNote().Read(damaged);
}

std::optional<kxDBFailure> CBatchSettlement::FinishNotedBatch(CBatchCloseNote& note,
                                                              const std::string& batchNo, bool atStart) {
    int32_t open = 0;
    if (auto error = kxCatchDBFailure([&] {
            char sql[160];
            std::snprintf(sql, sizeof sql, kOpenRowsOfBatchSql, batchNo.c_str());
            kxCRecordset count(&m_Database);
            std::string value;
            if (count.Open(kxCRecordset::kDefaultOpenType, sql)) count.GetFieldValue("Count", value);
            count.Close();
            open = std::atoi(value.c_str());
        })) {
        WriteLogLine(Log(), kLogCloseError, error->text.c_str());
        return error;  // the note stays
    }
    if (open > 0) {
        WriteLogLine(Log(), atStart ? kLogNoteFinishing : kLogNoteFinishingFirst, batchNo.c_str(), open);
        // Only the noted batch's rows: sales stored since in a later batch stay open for its upload.
        const bool current = batchNo == m_Context.server.currentBatchNo->Get();
        if (std::optional<kxDBFailure> failure = CloseRows(batchNo, current)) {
            WriteLogLine(Log(), kLogNoteNotFinished, batchNo.c_str(), failure->text.c_str());
            return failure;  // the note stays
        }
    }
    if (!note.Remove())
        WriteLogLine(Log(), kLogNoteNotRemoved, note.Path().c_str());
    else if (open == 0)
        WriteLogLine(Log(), kLogNoteWithoutRows, note.Path().c_str(), batchNo.c_str());
    return std::nullopt;
}
