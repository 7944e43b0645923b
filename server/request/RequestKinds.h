// The request kinds and the one table of what each kind is: who settles it, what it does to the open batch,
// how an abort and a failed store treat it. Every decision by kind asks this table. Any thread may call it.
#pragma once

#include <cstdint>

#include "server/request/Layer.h"

// What a request asks. The numbers are stored and logged: they equal the kKind... constants of the request
// record and never change.
enum class ERequestKind : int32_t {
    kInvalid = 0,
    kSale = 1,
    kReturn = 2,
    kVoidSale = 3,
    kVoidReturn = 4,
    kVoiceAuth = 5,
    kAuthOnly = 6,
    kZeroAuth = 7,
    kPreAuth = 8,
    kPreAuthCapture = 9,
    kVoidSaleByRecordNo = 10,
    kVoidReturnByRecordNo = 11,
    kAdjustByRecordNo = 12,
    kBalance = 13,
    kDebitSale = 14,
    kDebitReturn = 15,
    kReversal = 16,  // queued by the reversal worker only
    kBatchSummary = 17,
    kBatchClose = 18,
    kBatchNumber = 19,
    kBatchClear = 20,
    kDeleteHolds = 21,
    kServerVersion = 22,
};
inline constexpr int32_t kKindCount = 23;

// What one kind is. A number that names no kind has every trait false.
struct KindTraits {
    bool goesToProcessor = false;   // dispatched to a processor worker
    bool settledLocally = false;    // settled by the database thread against the open batch
    bool isReversal = false;        // the reversal worker's own record: it owns the record's outcome
    bool holdsBatch = false;        // a batch command that holds the queue and owns its dial records
    bool abortable = false;         // cancelled by an abort from its client while it waits
    bool addsBatchRow = false;      // adds a row to the open batch once approved
    bool countsForLimit = false;    // refused while the open batch is full
    bool reversedUnstored = false;  // reversed at the processor when its approval cannot be stored
    bool journaled = false;         // a processor authorisation that moves money (kept in the journal)
};

// The traits of `kind` (any number: unknown kinds get all false).
KindTraits KindTraitsOf(int32_t kind);
