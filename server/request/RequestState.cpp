#include "server/request/RequestState.h"

#include "platform/PlainMutex.h"
#include "server/request/RequestKinds.h"
#include "server/request/TranRequest.h"

namespace {

constexpr uint32_t Bit(ERequestState state) {
    return 1u << static_cast<uint32_t>(state);
}
template <class... States>
constexpr uint32_t Bits(States... states) {
    return (Bit(states) | ... | 0u);
}

using S = ERequestState;

// How a state picks its owner by the record: always its first owner, or its second for the records of one
// family of kinds.
enum class EOwnerRule {
    kAlways,
    kLocalUnlessAbort,  // locally settled kinds, unless carried by an abort request
    kLocal,             // locally settled kinds
    kReversal,          // reversals: the reversal worker owns their outcome
    kBatchCommand,      // batch commands: their dial records are the database thread's
};

using O = EStateOwner;
using R = EOwnerRule;

// The transition table. One row per state: its owners (the first, and the second that the rule picks by kind
// and class) and every state a write may move the record to.
struct StateRow {
    ERequestState state;
    EStateOwner owner;
    EOwnerRule rule;
    EStateOwner second;
    uint32_t next;
};

constexpr StateRow kTable[] = {
    // Queued by the POS connection.
    {S::kBuilt, O::kConnection, R::kAlways, O::kConnection, Bits(S::kQueued, S::kWriteTest)},
    // The abort sweep (any kind, 6), the dispatch (2, or 9 when refused), the batch guard (11) and an abort
    // request's own end (10); the database thread claims a locally settled kind (2) before it settles it.
    {S::kQueued, O::kProcessorInterface, R::kLocalUnlessAbort, O::kDatabase,
     Bits(S::kDispatched, S::kAborted, S::kRefused, S::kFinished, S::kBatchTaken)},
    // A worker's outcome, or its hand-off to the dial thread; the dispatch refuses a record whose worker did
    // not start (9); the database thread writes a local settlement's result over its claim (3 or 9).
    {S::kDispatched, O::kWorker, R::kLocal, O::kDatabase,
     Bits(S::kApproved, S::kDeclined, S::kNoReply, S::kSendError, S::kRefused, S::kToDial)},
    // Stored (5), or refused after 10 s of failed stores (9); it stays 3 across the passes in between. A
    // reversal's outcome is the reversal worker's (10).
    {S::kApproved, O::kDatabase, R::kReversal, O::kReversal, Bits(S::kReplyReady, S::kRefused, S::kFinished)},
    {S::kDeclined, O::kConnection, R::kReversal, O::kReversal, Bits(S::kFinished)},
    {S::kReplyReady, O::kConnection, R::kReversal, O::kReversal, Bits(S::kFinished)},
    {S::kAborted, O::kConnection, R::kReversal, O::kReversal, Bits(S::kFinished)},
    {S::kNoReply, O::kConnection, R::kReversal, O::kReversal, Bits(S::kFinished)},
    {S::kSendError, O::kConnection, R::kReversal, O::kReversal, Bits(S::kFinished)},
    {S::kRefused, O::kConnection, R::kReversal, O::kReversal, Bits(S::kFinished)},
    // Removed from the queue by its owner.
    {S::kFinished, O::kConnection, R::kReversal, O::kReversal, 0u},
    // The batch command's end (5 or 12), or one of its records handed to the dial line (13).
    {S::kBatchTaken, O::kDatabase, R::kAlways, O::kDatabase,
     Bits(S::kReplyReady, S::kBatchFailed, S::kToDial)},
    {S::kBatchFailed, O::kConnection, R::kAlways, O::kConnection, Bits(S::kFinished)},
    // The dial thread claims it (18) before it sends, or fails it at once; the one who handed it over
    // withdraws it while unclaimed (15 for a batch record, 8 for a transaction: at the processor stop, or
    // while no dial backup runs).
    {S::kToDial, O::kDial, R::kAlways, O::kDial,
     Bits(S::kDialClaimed, S::kDialAnswered, S::kDialFailed, S::kSendError)},
    // Read by whoever handed it over: a worker (the outcome, or 13 again for its one retry) or the database
    // thread for a batch record (the next record, or the command's end).
    {S::kDialAnswered, O::kWorker, R::kBatchCommand, O::kDatabase,
     Bits(S::kApproved, S::kDeclined, S::kSendError, S::kToDial, S::kBatchTaken, S::kReplyReady,
          S::kBatchFailed)},
    {S::kDialFailed, O::kWorker, R::kBatchCommand, O::kDatabase,
     Bits(S::kSendError, S::kToDial, S::kBatchTaken, S::kReplyReady, S::kBatchFailed)},
    {S::kWriteTest, O::kDatabase, R::kAlways, O::kDatabase, Bits(S::kWriteTestDone)},
    {S::kWriteTestDone, O::kConnection, R::kAlways, O::kConnection, Bits(S::kFinished)},
    // The dial thread's exchange under way: its answer; a batch record's hand-off that ends unanswered at the
    // stop is failed over it.
    {S::kDialClaimed, O::kDial, R::kAlways, O::kDial, Bits(S::kDialAnswered, S::kDialFailed)},
};
constexpr int kStateCount = static_cast<int>(sizeof kTable / sizeof kTable[0]);

static_assert([] {
    for (int i = 0; i < kStateCount; ++i)
        if (static_cast<int>(kTable[i].state) != i) return false;
    return true;
}());

bool TakesSecondOwner(const StateRow& row, int32_t kind, int32_t requestClass) {
    const KindTraits traits = KindTraitsOf(kind);
    switch (row.rule) {
        case R::kAlways:
            return false;
        case R::kLocalUnlessAbort:
            return requestClass != kClassAbort && traits.settledLocally;
        case R::kLocal:
            return traits.settledLocally;
        case R::kReversal:
            return traits.isReversal;
        case R::kBatchCommand:
            return traits.holdsBatch;
    }
    return false;
}

const char* OwnerName(EStateOwner owner) {
    switch (owner) {
        case O::kConnection:
            return "POS connection";
        case O::kProcessorInterface:
            return "processor interface";
        case O::kDatabase:
            return "database thread";
        case O::kWorker:
            return "processor worker";
        case O::kReversal:
            return "reversal worker";
        case O::kDial:
            return "dial thread";
    }
    return "nobody";
}

// The owner column as text: "first; second (the records the rule picks)".
std::string OwnersText(const StateRow& row) {
    std::string text = OwnerName(row.owner);
    const char* family = nullptr;
    switch (row.rule) {
        case R::kAlways:
            return text;
        case R::kLocalUnlessAbort:
        case R::kLocal:
            family = "locally settled kinds";
            break;
        case R::kReversal:
            family = "reversals";
            break;
        case R::kBatchCommand:
            family = "batch records";
            break;
    }
    return text + "; " + OwnerName(row.second) + " (" + family + ")";
}

const StateRow* RowOf(ERequestState state) {
    const int index = static_cast<int>(state);
    return index >= 0 && index < kStateCount ? &kTable[index] : nullptr;
}

// The reporting hook and its lock: a diagnostic handler, like an assertion's. Empty until the program
// installs its log (or a test its failure); the queue counts the writes regardless.
struct HookSlot {
    platform::PlainMutex lock;
    OffTableHook hook KX_GUARDED_BY(lock);
};
HookSlot& Slot() {
    static HookSlot* slot = new HookSlot;
    return *slot;
}

}  // namespace

EStateOwner OwnerOf(ERequestState state, int32_t kind, int32_t requestClass) {
    const StateRow* row = RowOf(state);
    // A number outside the table is read as a reply state.
    if (!row) return KindTraitsOf(kind).isReversal ? EStateOwner::kReversal : EStateOwner::kConnection;
    return TakesSecondOwner(*row, kind, requestClass) ? row->second : row->owner;
}

bool IsTransitionAllowed(ERequestState from, ERequestState to) {
    if (from == to) return true;
    const StateRow* row = RowOf(from);
    return row && RowOf(to) && (row->next & Bit(to)) != 0;
}

std::string DescribeState(ERequestState state) {
    const StateRow* row = RowOf(state);
    if (!row) return "state " + std::to_string(StateNumber(state)) + ": not in the table";
    std::string text =
        "state " + std::to_string(StateNumber(state)) + ", owned by " + OwnersText(*row) + "; to";
    if (row->next == 0) return text + " none (removed)";
    for (int i = 0; i < kStateCount; ++i)
        if (row->next & (1u << i)) text += " " + std::to_string(i);
    return text;
}

OffTableHook SetOffTableHook(OffTableHook hook) {
    HookSlot& slot = Slot();
    platform::PlainLock lock(slot.lock);
    OffTableHook old = std::move(slot.hook);
    slot.hook = std::move(hook);
    return old;
}

void ReportOffTableTransition(const std::string& text) {
    HookSlot& slot = Slot();
    OffTableHook hook;
    {
        platform::PlainLock lock(slot.lock);
        hook = slot.hook;
    }
    if (hook) hook(text);
}
