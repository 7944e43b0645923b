#include "server/request/RequestState.h"

#include "platform/PlainMutex.h"

namespace {

// Kinds and classes the owner column looks at (their names live with the request record).
constexpr int32_t kAbortClass = 1;
constexpr int32_t kReversalKind = 16;

// Kinds the database thread settles locally: voids, void returns, voice authorisations, captures and the
// operations by record number.
bool IsLocalKind(int32_t kind) {
    switch (kind) {
        case 3:   // void sale
        case 4:   // void return
        case 5:   // voice authorisation
        case 9:   // pre-authorisation capture
        case 10:  // void sale by record number
        case 11:  // void return by record number
        case 12:  // adjustment by record number
            return true;
        default:
            return false;
    }
}

// BatchClose, BatchNumber, BatchClear, DeleteHolds: their dial records are the database thread's.
bool IsBatchKind(int32_t kind) {
    return kind >= 18 && kind <= 21;
}

constexpr uint32_t Bit(ERequestState state) {
    return 1u << static_cast<uint32_t>(state);
}
template <class... States>
constexpr uint32_t Bits(States... states) {
    return (Bit(states) | ... | 0u);
}

using S = ERequestState;

// The transition table. One row per state: its owners (the owner column; OwnerOf picks among them by kind
// and class) and every state a write may move the record to.
struct StateRow {
    ERequestState state;
    const char* owners;
    uint32_t next;
};

constexpr StateRow kTable[] = {
    {S::kBuilt, "POS connection (queues it)", Bits(S::kQueued, S::kWriteTest)},
    // The abort sweep (any kind, 6), the dispatch (2, or 9 when refused), the batch guard (11) and an abort
    // request's own end (10); the database thread claims a locally settled kind (2) before it settles it.
    {S::kQueued,
     "processor interface (processor kinds, reversals, aborts, batch commands); database thread (locally "
     "settled kinds)",
     Bits(S::kDispatched, S::kAborted, S::kRefused, S::kFinished, S::kBatchTaken)},
    // A worker's outcome, or its hand-off to the dial thread; the dispatch refuses a record whose worker did
    // not start (9); the database thread writes a local settlement's result over its claim (3 or 9).
    {S::kDispatched, "processor worker; database thread (its claim of a locally settled kind)",
     Bits(S::kApproved, S::kDeclined, S::kNoReply, S::kSendError, S::kRefused, S::kToDial)},
    // Stored (5), or refused after 10 s of failed stores (9); it stays 3 across the passes in between. A
    // reversal's outcome is the reversal worker's (10).
    {S::kApproved, "database thread; reversal worker (reversals)",
     Bits(S::kReplyReady, S::kRefused, S::kFinished)},
    {S::kDeclined, "POS connection; reversal worker (reversals)", Bits(S::kFinished)},
    {S::kReplyReady, "POS connection; reversal worker (reversals)", Bits(S::kFinished)},
    {S::kAborted, "POS connection; reversal worker (reversals)", Bits(S::kFinished)},
    {S::kNoReply, "POS connection; reversal worker (reversals)", Bits(S::kFinished)},
    {S::kSendError, "POS connection; reversal worker (reversals)", Bits(S::kFinished)},
    {S::kRefused, "POS connection; reversal worker (reversals)", Bits(S::kFinished)},
    // Removed from the queue by its owner.
    {S::kFinished, "POS connection; reversal worker (reversals)", 0u},
    // The batch command's end (5 or 12), or one of its records handed to the dial line (13).
    {S::kBatchTaken, "database thread", Bits(S::kReplyReady, S::kBatchFailed, S::kToDial)},
    {S::kBatchFailed, "POS connection", Bits(S::kFinished)},
    // The dial thread claims it (18) before it sends, or fails it at once; the one who handed it over
    // withdraws it while unclaimed (15 for a batch record, 8 for a transaction: at the processor stop, or
    // while no dial backup runs).
    {S::kToDial, "dial thread", Bits(S::kDialClaimed, S::kDialAnswered, S::kDialFailed, S::kSendError)},
    // Read by whoever handed it over: a worker (the outcome, or 13 again for its one retry) or the database
    // thread for a batch record (the next record, or the command's end).
    {S::kDialAnswered, "processor worker (dial wait); database thread (batch records)",
     Bits(S::kApproved, S::kDeclined, S::kSendError, S::kToDial, S::kBatchTaken, S::kReplyReady,
          S::kBatchFailed)},
    {S::kDialFailed, "processor worker (dial wait); database thread (batch records)",
     Bits(S::kSendError, S::kToDial, S::kBatchTaken, S::kReplyReady, S::kBatchFailed)},
    {S::kWriteTest, "database thread", Bits(S::kWriteTestDone)},
    {S::kWriteTestDone, "POS connection", Bits(S::kFinished)},
    // The dial thread's exchange under way: its answer; a batch record's hand-off that ends unanswered at the
    // stop is failed over it.
    {S::kDialClaimed, "dial thread", Bits(S::kDialAnswered, S::kDialFailed)},
};
constexpr int kStateCount = static_cast<int>(sizeof kTable / sizeof kTable[0]);

static_assert([] {
    for (int i = 0; i < kStateCount; ++i)
        if (static_cast<int>(kTable[i].state) != i) return false;
    return true;
}());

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
    switch (state) {
        case S::kBuilt:
            return EStateOwner::kConnection;
        case S::kQueued:
            if (requestClass != kAbortClass && IsLocalKind(kind)) return EStateOwner::kDatabase;
            return EStateOwner::kProcessorInterface;
        case S::kDispatched:
            return IsLocalKind(kind) ? EStateOwner::kDatabase : EStateOwner::kWorker;
        case S::kApproved:
            return kind == kReversalKind ? EStateOwner::kReversal : EStateOwner::kDatabase;
        case S::kBatchTaken:
        case S::kWriteTest:
            return EStateOwner::kDatabase;
        case S::kToDial:
        case S::kDialClaimed:
            return EStateOwner::kDial;
        case S::kDialAnswered:
        case S::kDialFailed:
            return IsBatchKind(kind) ? EStateOwner::kDatabase : EStateOwner::kWorker;
        case S::kBatchFailed:
        case S::kWriteTestDone:
            return EStateOwner::kConnection;
        default:  // the reply states and 10
            return kind == kReversalKind ? EStateOwner::kReversal : EStateOwner::kConnection;
    }
}

bool IsTransitionAllowed(ERequestState from, ERequestState to) {
    if (from == to) return true;
    const StateRow* row = RowOf(from);
    return row && RowOf(to) && (row->next & Bit(to)) != 0;
}

std::string DescribeState(ERequestState state) {
    const StateRow* row = RowOf(state);
    if (!row) return "state " + std::to_string(StateNumber(state)) + ": not in the table";
    std::string text = "state " + std::to_string(StateNumber(state)) + ", owned by " + row->owners + "; to";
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
