#include "server/request/RequestKinds.h"

#include <gtest/gtest.h>

#include <string>

#include "server/request/RequestState.h"
#include "server/request/TranRequest.h"

namespace {

constexpr EStateOwner C = EStateOwner::kConnection;
constexpr EStateOwner P = EStateOwner::kProcessorInterface;
constexpr EStateOwner D = EStateOwner::kDatabase;
constexpr EStateOwner W = EStateOwner::kWorker;
constexpr EStateOwner R = EStateOwner::kReversal;
constexpr EStateOwner L = EStateOwner::kDial;

// Every state against one kind of each family: the owner the queue wakes must not move when the kinds'
// table or the state table changes shape.
TEST(RequestKinds, OwnerOfEveryStateForEachFamilyOfKinds) {
    struct Column {
        int32_t kind;
        int32_t requestClass;
    };
    // Unknown, processor sale, locally settled void, reversal, batch close, server version (a reply of the
    // server's own), and a locally settled kind carried by an abort request.
    const Column columns[] = {{0, 0}, {1, 0}, {3, 0}, {16, 0}, {18, 3}, {22, 3}, {3, 1}};
    struct Row {
        ERequestState state;
        EStateOwner owners[7];
    };
    const Row rows[] = {
        {kStateBuilt, {C, C, C, C, C, C, C}},        {kStateQueued, {P, P, D, P, P, P, P}},
        {kStateDispatched, {W, W, D, W, W, W, D}},   {kStateApproved, {D, D, D, R, D, D, D}},
        {kStateDeclined, {C, C, C, R, C, C, C}},     {kStateReplyReady, {C, C, C, R, C, C, C}},
        {kStateAborted, {C, C, C, R, C, C, C}},      {kStateNoReply, {C, C, C, R, C, C, C}},
        {kStateSendError, {C, C, C, R, C, C, C}},    {kStateRefused, {C, C, C, R, C, C, C}},
        {kStateFinished, {C, C, C, R, C, C, C}},     {kStateBatchTaken, {D, D, D, D, D, D, D}},
        {kStateBatchFailed, {C, C, C, C, C, C, C}},  {kStateToDial, {L, L, L, L, L, L, L}},
        {kStateDialAnswered, {W, W, W, W, D, W, W}}, {kStateDialFailed, {W, W, W, W, D, W, W}},
        {kStateWriteTest, {D, D, D, D, D, D, D}},    {kStateWriteTestDone, {C, C, C, C, C, C, C}},
        {kStateDialClaimed, {L, L, L, L, L, L, L}},
    };
    ASSERT_EQ(std::size(rows), 19u);
    for (size_t i = 0; i < std::size(rows); ++i) {
        ASSERT_EQ(StateNumber(rows[i].state), static_cast<int>(i));
        for (size_t c = 0; c < std::size(columns); ++c)
            EXPECT_EQ(OwnerOf(rows[i].state, columns[c].kind, columns[c].requestClass), rows[i].owners[c])
                << "state " << rows[i].state << ", kind " << columns[c].kind << ", class "
                << columns[c].requestClass;
    }
    // A state number outside the table is read as a reply state.
    EXPECT_EQ(OwnerOf(static_cast<ERequestState>(19), 1, 0), C);
    EXPECT_EQ(OwnerOf(static_cast<ERequestState>(19), 16, 0), R);
}

// Every kind against every use, written out: a kind moved to another family (or a new kind) must be
// decided here, not found missing in one of the places that ask.
TEST(RequestKinds, TraitsOfEveryKind) {
    struct Row {
        int32_t kind;
        const char* traits;  // processor, local, reversal, batch command, abortable, adds a row, counts for
                             // the limit, reversed when not stored, journaled: 1 or 0 each
    };
    const Row rows[] = {
        {kKindInvalid, "000000000"},
        {kKindSale, "100011111"},
        {kKindReturn, "100011111"},
        {kKindVoidSale, "010010000"},
        {kKindVoidReturn, "010010000"},
        {kKindVoiceAuth, "010011100"},
        {kKindAuthOnly, "100010101"},
        {kKindZeroAuth, "100010100"},
        {kKindPreAuth, "100011111"},
        {kKindPreAuthCapture, "010010000"},
        {kKindVoidSaleByRecordNo, "010010000"},
        {kKindVoidReturnByRecordNo, "010010000"},
        {kKindAdjustByRecordNo, "010010000"},
        {kKindBalance, "100010000"},
        {kKindDebitSale, "100011101"},
        {kKindDebitReturn, "100011101"},
        {kKindReversal, "101000000"},
        {kKindBatchSummary, "000010000"},
        {kKindBatchClose, "000110000"},
        {kKindBatchNumber, "000110000"},
        {kKindBatchClear, "000110000"},
        {kKindDeleteHolds, "000110000"},
        {kKindServerVersion, "000010000"},
        {-1, "000000000"},
        {kKindCount, "000000000"},
        {1000, "000000000"},
    };
    for (const Row& row : rows) {
        const KindTraits t = KindTraitsOf(row.kind);
        std::string got;
        for (bool b : {t.goesToProcessor, t.settledLocally, t.isReversal, t.holdsBatch, t.abortable,
                       t.addsBatchRow, t.countsForLimit, t.reversedUnstored, t.journaled})
            got += b ? '1' : '0';
        EXPECT_EQ(got, row.traits) << "kind " << row.kind;
        EXPECT_EQ(AddsBatchRow(row.kind), t.addsBatchRow) << "kind " << row.kind;
    }
    // Each known kind belongs to at most one of the families that own its processing.
    for (int32_t kind = 0; kind < kKindCount; ++kind) {
        const KindTraits t = KindTraitsOf(kind);
        EXPECT_LE(t.goesToProcessor + t.settledLocally + t.holdsBatch, 1) << "kind " << kind;
    }
}

}  // namespace
