// CRequestQueue: the shared list of request records through which every thread of the server works; it also
// hands out the request numbers and carries the exclusive hold of a batch command.
// Thread safe: every operation runs under the queue's own lock (GetCount reads an atomic count without it).
// Lock order: the queue's lock, then the events' lock (a change sets its owner's wake-up under the queue's).
// A write outside the state table (server/request/RequestState.h) is reported after the lock is released.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/CriticalSection.h"
#include "platform/Event.h"
#include "server/request/Layer.h"
#include "server/request/TranRequest.h"

// Request numbers a thread is waiting for: the selection of CRequestQueue::CopySelected.
using CRequestNumberArray = std::vector<uint32_t>;
// A caller's list of record copies.
using CTranRequestList = std::list<CTranRequest>;

class CRequestQueue {
public:
    // Results of the two enqueue operations.
    static constexpr int kEnqueued = 0;
    static constexpr int kHeldExclusively = 2;  // a batch command holds the queue; nothing was stored
    static constexpr int kNotAdmitted = 3;      // the caller's admission check said no; nothing was stored
    // Request numbers run from 1 to this value, then start again at 1.
    static constexpr uint32_t kMaxRequestNumber = 999999;

    CRequestQueue() = default;
    ~CRequestQueue() = default;
    CRequestQueue(const CRequestQueue&) = delete;
    CRequestQueue& operator=(const CRequestQueue&) = delete;

    // Numbers the caller's record and appends a copy. kHeldExclusively (caller's record untouched, no number
    // used) while a batch command holds the queue. A number still held by a queued record is skipped, so no
    // two records share one after the numbering wraps. `wake` (the queuing connection's wake-up, may be
    // null) is set whenever the record enters a state its connection owns; it must outlive the record's stay.
    int Enqueue(CTranRequest& request, platform::Event* wake = nullptr) KX_EXCLUDES(m_Lock);
    // Decides whether a record may join, given CountRowsInFlight; runs under the queue's lock, so it must not
    // call the queue (it may read the open-item counter: lock order queue, then open-item counter).
    using CAdmission = std::function<bool(int32_t rowsInFlight)>;
    // As Enqueue, once `admit` agrees (kNotAdmitted otherwise, record untouched). Counting and appending
    // under one hold of the lock keeps two connections from both taking the batch's last place.
    int EnqueueIfAdmitted(CTranRequest& request, platform::Event* wake, const CAdmission& admit)
        KX_EXCLUDES(m_Lock);
    // As Enqueue, and the record takes the exclusive hold. kHeldExclusively while the hold is already taken.
    int EnqueueExclusive(CTranRequest& request, platform::Event* wake = nullptr) KX_EXCLUDES(m_Lock);
    // Removes the first record with the number; false when none has it. The exclusive hold is released when
    // the record that holds it leaves the queue, by this or any other removal.
    bool Remove(uint32_t requestNumber) KX_EXCLUDES(m_Lock);
    // As Remove: the exclusive hold is released when the removed record is its holder, and stays otherwise
    // (also when no record has the number). Batch commands leave the queue this way.
    bool RemoveExclusive(uint32_t requestNumber) KX_EXCLUDES(m_Lock);
    // Empties the queue and releases the hold; the numbering goes on where it was.
    void RemoveAll() KX_EXCLUDES(m_Lock);

    // Copies the first record with the number into `request`; false (and `request` untouched) when none has
    // it.
    bool Find(uint32_t requestNumber, CTranRequest& request) const KX_EXCLUDES(m_Lock);
    // Replaces the first record with the number by a copy of `request`; false when none has it.
    bool Update(uint32_t requestNumber, const CTranRequest& request) KX_EXCLUDES(m_Lock);
    // As Update, but only while that record is in `expectedState`; false (nothing changed) otherwise. A
    // thread answering a record handed to it, and the thread that handed it over and gave up waiting, both
    // write back this way, so that whichever comes second finds the record already moved on and changes
    // nothing.
    bool UpdateIfState(uint32_t requestNumber, const CTranRequest& request, ERequestState expectedState)
        KX_EXCLUDES(m_Lock);
    // Empties `out`, then appends a copy of every queued record in queue order.
    void CopyAll(CTranRequestList& out) const KX_EXCLUDES(m_Lock);
    // Empties `out`, then appends, in queue order, a copy of a queued record for every entry of `numbers`
    // that matches it, stopping once `out` holds as many records as `numbers` has entries.
    void CopySelected(const CRequestNumberArray& numbers, CTranRequestList& out) const KX_EXCLUDES(m_Lock);

    // Empties `out`, then appends, in queue order, a copy of every record in one of `states`: an owner copies
    // the records of its own states, never the whole queue.
    void CopyInStates(std::initializer_list<ERequestState> states, CTranRequestList& out) const
        KX_EXCLUDES(m_Lock);

    // A record entering a state that `owner` owns (OwnerOf) sets the owner's registered wake-ups; a
    // connection's records set the wake-up given when they were queued. A removal while the batch hold
    // stays, and the hold taken, set the processor interface's (its batch guard counts the records). The
    // event must outlive its registration.
    void Watch(EStateOwner owner, platform::Event* wake) KX_EXCLUDES(m_Lock);
    void Unwatch(EStateOwner owner, platform::Event* wake) KX_EXCLUDES(m_Lock);
    // Forgets the wake-ups given for these records (a connection that ends leaves some behind).
    void ReleaseWakes(const CRequestNumberArray& numbers) KX_EXCLUDES(m_Lock);

    // Whether a queued record is a reversal whose journal row is `journalId` (in the reversal intake: a
    // reversal's row is handed over once).
    bool HoldsJournalReversal(int64_t journalId) const KX_EXCLUDES(m_Lock);
    // Whether a queued record is a reversal without a journal row of its own that takes back the
    // authorisation of journal row `authorisationId` (handed over from memory while its row could not be
    // written): that row stays open, and is not reversed a second time while this one is pending.
    bool HoldsReversalOf(int64_t authorisationId) const KX_EXCLUDES(m_Lock);
    // The queued records that may still add a row to the open batch: kinds that add one (AddsBatchRow) not
    // yet answered (queued, at the processor or the dial line, or approved and not yet stored).
    int32_t CountRowsInFlight() const KX_EXCLUDES(m_Lock);
    // The number of queued records, read without the lock (for titles and "Queued" replies).
    int32_t GetCount() const { return m_Count.load(std::memory_order_relaxed); }
    bool IsExclusive() const KX_EXCLUDES(m_Lock);
    // Writes outside the state table since the queue was built (each also reported, masked).
    uint64_t OffTableCount() const { return m_OffTable.load(std::memory_order_relaxed); }

private:
    using Records = std::list<CTranRequest>;

    int Append(CTranRequest& request, bool exclusive, platform::Event* wake) KX_REQUIRES(m_Lock);
    int32_t CountRowsInFlightHeld() const KX_REQUIRES(m_Lock);
    Records::iterator FindFirst(uint32_t requestNumber) KX_REQUIRES(m_Lock);
    Records::const_iterator FindFirst(uint32_t requestNumber) const KX_REQUIRES(m_Lock);
    void Erase(Records::iterator it) KX_REQUIRES(m_Lock);
    // Caller holds the lock: wakes the owner of the record's (new) state.
    void WakeOwner(const CTranRequest& record) KX_REQUIRES(m_Lock);
    void WakeAll(EStateOwner owner) KX_REQUIRES(m_Lock);
    // Caller holds the lock: the text of a write outside the state table, or "" for an allowed one.
    static std::string CheckTransition(const CTranRequest& stored, const CTranRequest& written);

    mutable platform::CriticalSection m_Lock;
    Records m_Records KX_GUARDED_BY(m_Lock);
    uint32_t m_LastNumber KX_GUARDED_BY(m_Lock) = 0;  // last request number handed out
    bool m_Wrapped KX_GUARDED_BY(m_Lock) = false;  // the numbering has passed kMaxRequestNumber at least once
    std::atomic<int32_t> m_Count{0};               // number of records in m_Records
    std::atomic<uint64_t> m_OffTable{0};
    bool m_Exclusive KX_GUARDED_BY(m_Lock) = false;  // a batch command holds the queue
    // The record holding the queue; valid while m_Exclusive.
    Records::iterator m_Holder KX_GUARDED_BY(m_Lock){};
    // Owners' wake-ups, by EStateOwner.
    std::vector<platform::Event*> m_Owners[kStateOwnerCount] KX_GUARDED_BY(m_Lock);
    // Connections' wake-ups, by number.
    std::unordered_map<uint32_t, platform::Event*> m_RecordWakes KX_GUARDED_BY(m_Lock);
};
