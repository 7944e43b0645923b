// CLocalSettlement: voids, captures, adjustments and voice authorisations settled against the stored batch
// without the processor, the database thread's first pass. Database thread only (tests call it on their own
// thread while no database thread runs).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "foundation/db/kxCDatabase.h"
#include "processor/ProcessorContext.h"
#include "processor/db/Layer.h"
#include "server/request/RequestQueue.h"

class CLogWriter;

// Held pre-authorisations are numbered from here in the batch table's Sequence column.
inline constexpr int32_t kHeldSequenceBase = 10000;

class CLocalSettlement {
public:
    // The settlement of one void, capture or adjustment against its original BATCH row (the record is changed
    // in place): one of the eSettle results.
    enum eSettleResult : int32_t {
        eSettleDone = 0,           // the original row was found and changed
        eSettleDatabaseError = 1,  // the query did not open, the database failed, or no row was changed
        eSettleNotFound = 2,       // no row matched and none was refused
        eSettleAlreadyVoid = 4,    // the last refused row was void
        eSettleDebit = 5,          // the last refused row was a debit transaction
        eSettleEbt = 6,            // the last refused row was an EBT transaction
        eSettleSettled = 7,        // the last refused row is in a batch the processor has settled
    };
    // The settlement of one claimed record, as ProcessNewRequests calls it.
    using Settler = std::function<int32_t(CTranRequest&)>;
    // The batch a standing close note names (the processor has settled it; its rows may still be open), or
    // nullopt; asked once per void, capture or adjustment.
    using NotedBatchSource = std::function<std::optional<std::string>()>;

    // Works on the context's queue, crypto service, batch number, sequencer, STAN counters and log, and on
    // `database`; both outlive it. Without `notedBatch` no batch counts as settled.
    CLocalSettlement(const CProcessorContext& context, kxCDatabase& database,
                     NotedBatchSource notedBatch = {});
    CLocalSettlement(const CLocalSettlement&) = delete;
    CLocalSettlement& operator=(const CLocalSettlement&) = delete;

    // The queued local kinds of the snapshot. Each record is claimed (queued to dispatched) before the batch
    // is touched and its result (from `settle`) written over that claim; a settlement that throws answers its
    // record refused with 1500 and the exception ends the pass.
    void ProcessNewRequests(CTranRequestList& snapshot, const Settler& settle);
    // One claimed record: a capture or adjustment updates its original, a void marks it (and, with a
    // journal, writes its reversal's intake row in the same transaction), a voice authorisation gets its
    // settlement data. The original is looked up among the open rows; a row that the upload of the noted
    // batch sent (of that batch, not held) is refused (eSettleSettled, the error text naming the batch):
    // the processor has it, so it is never changed or moved into the current batch.
    int32_t Settle(CTranRequest& record);
    int32_t MarkOriginalVoid(CTranRequest& request);
    int32_t UpdateOriginal(CTranRequest& request);
    // A voice authorisation's settlement data, network date and time and item number; approved.
    void SettleVoiceAuth(CTranRequest& record);

private:
    CLogWriter& Log() const { return *m_Context.server.log; }
    // Runs one settlement in an immediate transaction, committed only when it is done.
    int32_t InTransaction(const std::function<int32_t()>& settle);
    bool DecryptField(const std::string& hex, const std::string& salt, std::string& text);
    // A look-up that ended on a row of the settled batch `batchNo`: the request's error text names the
    // batch, and the refusal is logged. eSettleSettled.
    int32_t RefuseSettled(CTranRequest& request, const std::string& batchNo);

    const CProcessorContext& m_Context;
    kxCDatabase& m_Database;
    NotedBatchSource m_NotedBatch;
};
