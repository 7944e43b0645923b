/*
 * Draws batch item numbers by raising one of two counters and formatting it while the same lock is
 * held, so two threads cannot draw the same number between resets.
 */
#include "processor/tcmp/BatchSequencer.h"

#include <cstdio>

#include "server/request/TranRequest.h"

namespace {

std::string Format(int32_t number) {
    char text[16];
    // Five digits is a minimum width: 42 gives "00042", while 100000 keeps all six digits.
    std::snprintf(text, sizeof text, "%05d", number);
    return text;
}

bool IsOrdinaryKind(int32_t kind) {
    return kind == kKindSale || kind == kKindReturn || kind == kKindVoiceAuth;
}

}  // namespace

std::string CBatchSequencer::Next() {
    platform::ScopedLock hold(lock_);
    return Format(++ordinary_);
}

void CBatchSequencer::Reset(int32_t ordinary, int32_t held) {
    platform::ScopedLock hold(lock_);
    ordinary_ = ordinary;
    held_ = held;
}

bool CBatchSequencer::Assign(CTranRequest& request) {
    platform::ScopedLock hold(lock_);
    if (!IsOrdinaryKind(request.m_Kind)) {
        // PreAuth lands here too and leaves held_ alone; only NextForKind draws from that counter.
        request.m_HostResponse.m_BatchSequenceNo = kNoBatchSequence;
        return false;
    }
    request.m_HostResponse.m_BatchSequenceNo = Format(++ordinary_);
    return true;
}

std::string CBatchSequencer::NextForKind(int32_t kind) {
    platform::ScopedLock hold(lock_);
    if (IsOrdinaryKind(kind)) return Format(++ordinary_);
    if (kind == kKindPreAuth) return Format(++held_);
    return kNoBatchSequence;
}
