// The request states and their one transition table: for each state, the thread that owns a record in it
// (acts on it next) and the states that owner may move it to. The request queue checks every write against
// the table and wakes the owner of the state a record enters. Any thread may call these functions.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "server/request/Layer.h"

// Where a record stands in its life; every thread acts only on the states it owns.
enum class ERequestState : int32_t {
    kBuilt = 0,           // built, not queued
    kQueued = 1,          // queued, waiting
    kDispatched = 2,      // handed to a processor worker, or claimed by the database thread
    kApproved = 3,        // approved (processor or local settlement)
    kDeclined = 4,        // declined
    kReplyReady = 5,      // stored in the batch, or batch command done
    kAborted = 6,         // cancelled by an abort from the same client
    kNoReply = 7,         // no reply from the processor
    kSendError = 8,       // connect or send error
    kRefused = 9,         // refused with a return code
    kFinished = 10,       // reply sent, abort done, reversal handled
    kBatchTaken = 11,     // batch command taken by the batch guard
    kBatchFailed = 12,    // batch command failed
    kToDial = 13,         // handed to the dial thread
    kDialAnswered = 14,   // dial exchange answered
    kDialFailed = 15,     // dial exchange failed
    kWriteTest = 16,      // database write test
    kWriteTestDone = 17,  // write test done
    kDialClaimed = 18,    // taken by the dial thread: its exchange is under way
};

inline constexpr ERequestState kStateBuilt = ERequestState::kBuilt;
inline constexpr ERequestState kStateQueued = ERequestState::kQueued;
inline constexpr ERequestState kStateDispatched = ERequestState::kDispatched;
inline constexpr ERequestState kStateApproved = ERequestState::kApproved;
inline constexpr ERequestState kStateDeclined = ERequestState::kDeclined;
inline constexpr ERequestState kStateReplyReady = ERequestState::kReplyReady;
inline constexpr ERequestState kStateAborted = ERequestState::kAborted;
inline constexpr ERequestState kStateNoReply = ERequestState::kNoReply;
inline constexpr ERequestState kStateSendError = ERequestState::kSendError;
inline constexpr ERequestState kStateRefused = ERequestState::kRefused;
inline constexpr ERequestState kStateFinished = ERequestState::kFinished;
inline constexpr ERequestState kStateBatchTaken = ERequestState::kBatchTaken;
inline constexpr ERequestState kStateBatchFailed = ERequestState::kBatchFailed;
inline constexpr ERequestState kStateToDial = ERequestState::kToDial;
inline constexpr ERequestState kStateDialAnswered = ERequestState::kDialAnswered;
inline constexpr ERequestState kStateDialFailed = ERequestState::kDialFailed;
inline constexpr ERequestState kStateWriteTest = ERequestState::kWriteTest;
inline constexpr ERequestState kStateWriteTestDone = ERequestState::kWriteTestDone;
inline constexpr ERequestState kStateDialClaimed = ERequestState::kDialClaimed;

// The number of a state, as logs and replies show it.
constexpr int StateNumber(ERequestState state) {
    return static_cast<int>(state);
}

inline std::ostream& operator<<(std::ostream& out, ERequestState state) {
    return out << StateNumber(state);
}

// The threads that own records. Each waits on a wake-up of its own, which the request queue sets when a
// record enters a state the thread owns (a connection: only for its own records).
enum class EStateOwner : int {
    kConnection,          // the POS connection that queued the record
    kProcessorInterface,  // abort sweep, dispatch, batch guard
    kDatabase,            // local settlement, storing, batch commands, write tests
    kWorker,              // a processor worker waiting for the dial thread's answer
    kReversal,            // the reversal worker, for its reversals (kind 16)
    kDial,                // the dial thread
};
inline constexpr int kStateOwnerCount = 6;

// Who acts next on a record in `state`, by its kind and class (the table's owner column).
EStateOwner OwnerOf(ERequestState state, int32_t kind, int32_t requestClass);
// True when the table lets a record move from `from` to `to`; a write in the same state always may.
bool IsTransitionAllowed(ERequestState from, ERequestState to);
// The owners of a state and the states it may move to, as text (for logs and documents).
std::string DescribeState(ERequestState state);

// A write outside the table is applied (refusing it could lose an approval), counted by the queue and
// reported to the hook, which logs it (the program) or fails the test (tests).
using OffTableHook = std::function<void(const std::string& text)>;
// Replaces the hook; returns the one it replaced.
OffTableHook SetOffTableHook(OffTableHook hook);
void ReportOffTableTransition(const std::string& text);
