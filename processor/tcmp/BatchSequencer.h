// CBatchSequencer: the batch item numbers (BATCH Sequence, the clients' RecordNo): one
// counter for ordinary items from 00001 and one above 10000 for held pre-authorisations. It keeps no state of
// its own beyond the two counters: the database thread resets them from the BATCH table. Thread safe: every
// operation takes the sequencer's lock.
#pragma once

#include <cstdint>
#include <string>

#include "platform/CriticalSection.h"
#include "processor/tcmp/Layer.h"

class CTranRequest;

// "No number": the item number of kinds that are not numbered.
inline constexpr char kNoBatchSequence[] = "00000";

class CBatchSequencer {
public:
    // Ordinary counter 0, held counter 10000.
    CBatchSequencer() = default;
    virtual ~CBatchSequencer() = default;
    CBatchSequencer(const CBatchSequencer&) = delete;
    CBatchSequencer& operator=(const CBatchSequencer&) = delete;

    // The next ordinary number, as "%05d" (a renumbered held row).
    std::string Next() KX_EXCLUDES(lock_);
    // Sets both counters: the highest ordinary and the highest held number in use.
    void Reset(int32_t ordinary, int32_t held) KX_EXCLUDES(lock_);
    // Sale, Return and VoiceAuth: the next ordinary number into the record's reply batch sequence number,
    // TRUE; any other kind: "00000" there, FALSE.
    bool Assign(CTranRequest& request) KX_EXCLUDES(lock_);
    // Sale, Return and VoiceAuth: the next ordinary number; PreAuth: the next held number; any other kind
    // (debit, AuthOnly, Balance ...): "00000".
    std::string NextForKind(int32_t kind) KX_EXCLUDES(lock_);

private:
    platform::CriticalSection lock_;
    int32_t ordinary_ KX_GUARDED_BY(lock_) = 0;
    int32_t held_ KX_GUARDED_BY(lock_) = 10000;
};
