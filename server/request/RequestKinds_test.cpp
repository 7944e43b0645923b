#include <gtest/gtest.h>

#include "server/request/RequestState.h"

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
}

}  // namespace
