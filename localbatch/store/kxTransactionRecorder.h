// Records one transaction in the local batch store: decides from the reply's command status what to keep, and
// writes the BATCH row, the update of a voided or adjusted original, or the DECLINE row, keeping the store's
// index in step. Used by kxLocalBatch::RecordTransaction under the store's lock, inside the one database
// transaction and between BeginOperation and EndOperation that the store opens for the call.
#pragma once

#include <cstdint>

#include "foundation/kxArray.h"
#include "localbatch/Layer.h"
#include "localbatch/rules/kxValueSet.h"
#include "localbatch/store/kxLocalBatchRecords.h"
#include "localbatch/store/kxOpenTransactionIndex.h"

class kxLocalBatch;

class kxTransactionRecorder {
public:
    // store must outlive the recorder.
    explicit kxTransactionRecorder(kxLocalBatch& store) : store_(store) {}

    // The whole recording of a record whose request length and reply were checked: an approved transaction of
    // a batch kind (a PreAuth included, stored held) is inserted, or settles its original; a declined or
    // failed one becomes a DECLINE row; anything else stores nothing. Throws kxValidationException for a bad
    // request or reply, kxDatabaseException for database failures, kxException for the rest.
    void Record(const kxLocalBatchTransaction& transaction);

    // --- The steps -----------------------------------------------------------------------------------------
    // A new BATCH row from the reply's transaction fields, then its index entry.
    void InsertBatchRow(kxValueSet& fields, int32_t tranCode, int32_t accountSource);
    // The update of the original row that a void or an adjustment (kind) settles, then its index entry, keyed
    // from the updated row.
    void UpdateOriginalRow(kxLocalBatchEntry& original, kxValueSet& fields, int32_t tranCode, int32_t kind);
    // A DECLINE row for a declined (2) or failed (4) transaction.
    void InsertDeclineRow(const kxValueSet& commandFields, kxValueSet& fields, int32_t cmdStatus,
                          int32_t accountSource, bool storedAndForwarded);

    // The request's InvoiceNo and OperatorID (when present) replace the reply's.
    static void CopyRequestFields(const kxValueSet& requestFields, kxValueSet& fields);
    // A partial approval: when Purchase + Gratuity + CashBack exceed Authorize, Purchase becomes the
    // Authorize text and Gratuity and CashBack (when present) "0".
    static void FixPartialApproval(kxValueSet& fields);
    // AcctNo (when present) with all but its last four digits masked, as the reply's AcctNo is written; one
    // that the masking statement gives nothing for (it starts with "=") is masked as it stands.
    static void MaskAccount(kxValueSet& fields);

private:
    kxValueSet DecryptRequest(const kxLocalBatchTransaction& transaction) const;
    // The nine index columns of the stored row requestId; throws kxDatabaseException when there is none.
    void ReadIndexRow(int32_t requestId, kxArray& row);

    kxLocalBatch& store_;
};
