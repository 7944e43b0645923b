// CBatchSettlement: the database thread's batch commands (BatchClose with its upload, BatchNumber,
// BatchClear, DeleteHolds) and the recovery of a half-done close at start, served on the thread's store.
// Database thread only (tests call it on their own thread while no database thread runs).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/db/kxCDatabase.h"
#include "processor/ProcessorContext.h"
#include "processor/batch/Layer.h"
#include "processor/db/BatchStore.h"
#include "server/request/RequestQueue.h"

class CBatchChannel;
class CBatchCloseNote;
class CLogWriter;

class CBatchSettlement : public IBatchSettlement {
public:
    // Works on `store` (the database thread), which outlives it.
    explicit CBatchSettlement(IBatchStore& store);
    CBatchSettlement(const CBatchSettlement&) = delete;
    CBatchSettlement& operator=(const CBatchSettlement&) = delete;

    void ProcessBatchCommands(CTranRequestList& snapshot) override;
    // A close note left by a stop between a confirmed trailer and the marking finishes that batch's close
    // (FinishNotedBatch) and is removed. A note that cannot be read is logged and left in place. A trailer
    // mark that still stands (its answer was lost) is logged for the operator. The failure's text when the
    // noted batch's rows could not be closed (the note stays; the critical stop is not raised).
    std::optional<kxDBFailure> FinishConfirmedClose() override;
    // The batch of the close note that stands (read from the file each time); nullopt when there is none or
    // it cannot be read.
    std::optional<std::string> NotedBatch() override;

    // Each returns its return code: 1000 done (reply built), 1500 database error, 4016 no rows, 4003 upload
    // failed (BatchClose) or 1001 (BatchNumber, see there).
    int32_t ClearBatch(CTranRequest& request);
    int32_t DeleteHolds(CTranRequest& request);
    // BatchClose: uploads the open rows that are neither held nor voided over TLS or the dial line and, once
    // the processor confirmed the trailer, closes them. While a close note stands that cannot be read, every
    // BatchClose uploads nothing and answers 4003 naming the note. A readable note that still stands (its
    // batch's close failed) is finished first, without an upload; when that fails, the BatchClose answers
    // 4003 naming the note. While a trailer mark stands (a trailer's answer was lost, or its confirmation
    // reached neither a close note nor closed rows), the first BatchClose uploads nothing and answers 4003
    // with the warning; the next one uploads.
    int32_t SendBatch(CTranRequest& request);
    // BatchNumber: the batch number moves on only when the processor confirmed a batch, so a request to set
    // it is answered 1001 and changes nothing.
    int32_t ChangeBatchNumber(CTranRequest& request);
    // The close of an uploaded batch: every open row that is not held (what the upload sent; nothing else
    // runs during a batch command) closed by CloseRows, the next batch number and the item numbers from 1;
    // when the rows could not be closed, the critical stop. True when the rows were closed.
    bool CloseOpenBatch();
    // The close of batch `batchNo`, which the processor confirmed (a close note names it): its open rows that
    // are not held closed by CloseRows, and the note removed. The batch number and the item numbers move on
    // only when `batchNo` is the current batch; when the current batch is already past it, its sales stay
    // open and keep their numbers. `atStart` chooses the log line. The failure's text when the rows could not
    // be closed or counted (with SQLite's codes); the note then stays.
    std::optional<kxDBFailure> FinishNotedBatch(CBatchCloseNote& note, const std::string& batchNo,
                                                bool atStart);

private:
    CLogWriter& Log() const { return *m_Context.server.log; }
    // Marks the open rows that are not held, of batch `batchNo` alone when it is not empty, closed in one
    // transaction (voided rows keep "V") and then deletes the journal's closed rows of settled batches in a
    // transaction of its own, else closes the rows with one blanket statement. When `moveOn`, the batch
    // number moves to the one after the current and the item numbers start from 1 (also when the rows could
    // not be closed). Then the counters from the rows, and the write-ahead log emptied. nullopt when the rows
    // were closed, else the marking's and the blanket statement's failure texts with the latter's codes.
    std::optional<kxDBFailure> CloseRows(const std::string& batchNo, bool moveOn);
    // SendBatch's choice of road, and the upload over it.
    int32_t SendBatchOverRoad(CTranRequest& request);
    int32_t UploadBatch(CTranRequest& request, CBatchChannel& channel);
    // ClearBatch and DeleteHolds: the rows selected by `filter` cleared by `statement`.
    int32_t ClearRows(CTranRequest& request, const char* filter, const char* statement, const char* replyText,
                      const char* errorLog);

    IBatchStore& m_Store;
    const CProcessorContext& m_Context;
    kxCDatabase& m_Database;
    // The batch named by a trailer mark whose warning the last BatchClose gave ("" when none): the next
    // BatchClose uploads.
    std::string m_MarkWarnedFor;
    // The last upload left its trailer's mark standing: the trailer went unanswered, or the processor
    // confirmed it but neither a close note nor the closed rows keep that confirmation.
    bool m_KeepTrailerMark = false;
};
