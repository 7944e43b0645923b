/*
 * Keeps the request records in a linked list in arrival order and passes them between threads by
 * state. Callers work on copies and write them back by number; a write that changes the state
 * looks up the new state's owner and sets that owner's events. The three enqueue operations meet
 * in Append, single removals meet in Erase, and those two keep the count, the hold and the
 * connections' wake-ups in step with the list. RemoveAll resets the same fields itself.
 */
#include "server/request/RequestQueue.h"

#include <algorithm>
#include <cstdio>

namespace {

bool HasNumber(const CTranRequest& request, uint32_t requestNumber) {
    return static_cast<uint32_t>(request.m_RequestNumber) == requestNumber;
}

}  // namespace

int CRequestQueue::Enqueue(CTranRequest& request, platform::Event* wake) {
    platform::ScopedLock lock(m_Lock);
    return Append(request, false, wake);
}

int CRequestQueue::EnqueueIfAdmitted(CTranRequest& request, platform::Event* wake, const CAdmission& admit) {
    platform::ScopedLock lock(m_Lock);
    // Tested before the admission check, so a held queue answers kHeldExclusively without running
    // the caller's function.
    if (m_Exclusive) return kHeldExclusively;
    if (!admit(CountRowsInFlightHeld())) return kNotAdmitted;
    return Append(request, false, wake);
}

int CRequestQueue::EnqueueExclusive(CTranRequest& request, platform::Event* wake) {
    platform::ScopedLock lock(m_Lock);
    // The hold may be taken while other records are queued. They stay and finish; only new ones
    // are refused.
    return Append(request, true, wake);
}

bool CRequestQueue::Remove(uint32_t requestNumber) {
    platform::ScopedLock lock(m_Lock);
    auto it = FindFirst(requestNumber);
    if (it == m_Records.end()) return false;
    Erase(it);
    return true;
}

bool CRequestQueue::RemoveExclusive(uint32_t requestNumber) {
    // The hold goes only with its holder (Erase), never with another record removed this way.
    return Remove(requestNumber);
}

void CRequestQueue::RemoveAll() {
    platform::ScopedLock lock(m_Lock);
    m_Records.clear();
    m_RecordWakes.clear();
    m_Count.store(0, std::memory_order_relaxed);
    // m_Holder now points at a destroyed record. That is harmless only because it is read solely
    // while m_Exclusive is set, and both change under the lock.
    m_Exclusive = false;
}

bool CRequestQueue::Find(uint32_t requestNumber, CTranRequest& request) const {
    platform::ScopedLock lock(m_Lock);
    auto it = FindFirst(requestNumber);
    if (it == m_Records.end()) return false;
    request = *it;
    return true;
}

bool CRequestQueue::Update(uint32_t requestNumber, const CTranRequest& request) {
    std::string offTable;
    {
        platform::ScopedLock lock(m_Lock);
        auto it = FindFirst(requestNumber);
        if (it == m_Records.end()) return false;
        // The check and the comparison below need the stored state, so both must come before the
        // assignment overwrites it. A move outside the table is still written; it is only counted
        // and reported.
        offTable = CheckTransition(*it, request);
        const bool moved = it->m_State != request.m_State;
        *it = request;
        // A write that leaves the state alone, such as adding an authorisation code to a
        // dispatched record, sets no event.
        if (moved) WakeOwner(*it);
    }
    if (!offTable.empty()) {
        m_OffTable.fetch_add(1, std::memory_order_relaxed);
        ReportOffTableTransition(offTable);
    }
    return true;
}

bool CRequestQueue::UpdateIfState(uint32_t requestNumber, const CTranRequest& request,
                                  ERequestState expectedState) {
    std::string offTable;
    {
        platform::ScopedLock lock(m_Lock);
        auto it = FindFirst(requestNumber);
        // Comparing the state and writing the record happen under one hold of the lock, so of two
        // threads expecting the same state only the first to move the record on succeeds.
        if (it == m_Records.end() || it->m_State != expectedState) return false;
        offTable = CheckTransition(*it, request);
        const bool moved = it->m_State != request.m_State;
        *it = request;
        if (moved) WakeOwner(*it);
    }
    if (!offTable.empty()) {
        m_OffTable.fetch_add(1, std::memory_order_relaxed);
        ReportOffTableTransition(offTable);
    }
    return true;
}

void CRequestQueue::CopyAll(CTranRequestList& out) const {
    out.clear();
    platform::ScopedLock lock(m_Lock);
    out.assign(m_Records.begin(), m_Records.end());
}

bool CRequestQueue::HoldsJournalReversal(int64_t journalId) const {
    platform::ScopedLock lock(m_Lock);
    return std::any_of(m_Records.begin(), m_Records.end(), [&](const CTranRequest& record) {
        // m_JournalId has two readings. With m_JournalHoldsReversal set it is the reversal's own
        // row; on a reversal without that flag it is the row of the authorisation being taken
        // back, which HoldsReversalOf looks for.
        return record.m_JournalHoldsReversal && record.m_JournalId == journalId;
    });
}

bool CRequestQueue::HoldsReversalOf(int64_t authorisationId) const {
    platform::ScopedLock lock(m_Lock);
    return std::any_of(m_Records.begin(), m_Records.end(), [&](const CTranRequest& record) {
        // An id of 0 matches nothing, so reversal records whose m_JournalId is 0 are not taken for
        // a match.
        return authorisationId != 0 && record.m_Kind == kKindReversal && !record.m_JournalHoldsReversal &&
               record.m_JournalId == authorisationId;
    });
}

void CRequestQueue::CopySelected(const CRequestNumberArray& numbers, CTranRequestList& out) const {
    out.clear();
    const size_t wanted = numbers.size();
    if (wanted == 0) return;
    platform::ScopedLock lock(m_Lock);
    // Records form the outer loop, which gives queue order: {4, 2} yields 2 then 4. The inner loop
    // visits each entry, so {3, 3} yields two copies of record 3.
    for (const CTranRequest& record : m_Records) {
        for (uint32_t number : numbers) {
            if (!HasNumber(record, number)) continue;
            out.push_back(record);
            if (out.size() == wanted) return;
        }
    }
}

void CRequestQueue::CopyInStates(std::initializer_list<ERequestState> states, CTranRequestList& out) const {
    out.clear();
    platform::ScopedLock lock(m_Lock);
    for (const CTranRequest& record : m_Records)
        if (std::find(states.begin(), states.end(), record.m_State) != states.end()) out.push_back(record);
}

void CRequestQueue::Watch(EStateOwner owner, platform::Event* wake) {
    platform::ScopedLock lock(m_Lock);
    m_Owners[static_cast<int>(owner)].push_back(wake);
}

void CRequestQueue::Unwatch(EStateOwner owner, platform::Event* wake) {
    platform::ScopedLock lock(m_Lock);
    auto& wakes = m_Owners[static_cast<int>(owner)];
    auto it = std::find(wakes.begin(), wakes.end(), wake);
    // Takes out one registration, so an event watched twice needs two calls. WakeAll runs under
    // the same lock, so once the last registration is gone the queue no longer touches the event
    // through this owner.
    if (it != wakes.end()) wakes.erase(it);
}

void CRequestQueue::ReleaseWakes(const CRequestNumberArray& numbers) {
    platform::ScopedLock lock(m_Lock);
    for (uint32_t number : numbers) m_RecordWakes.erase(number);
}

int32_t CRequestQueue::CountRowsInFlight() const {
    platform::ScopedLock lock(m_Lock);
    return CountRowsInFlightHeld();
}

// Caller holds the lock.
int32_t CRequestQueue::CountRowsInFlightHeld() const {
    int32_t count = 0;
    for (const CTranRequest& record : m_Records) {
        if (!AddsBatchRow(record.m_Kind)) continue;
        switch (record.m_State) {
            case kStateQueued:
            case kStateDispatched:
            case kStateApproved:  // the row is stored, and counted, before the record moves on
            case kStateToDial:
            case kStateDialClaimed:
            case kStateDialAnswered:
            case kStateDialFailed:
                ++count;
                break;
            default:
                break;
        }
    }
    return count;
}

bool CRequestQueue::IsExclusive() const {
    platform::ScopedLock lock(m_Lock);
    return m_Exclusive;
}

// Caller holds the lock.
int CRequestQueue::Append(CTranRequest& request, bool exclusive, platform::Event* wake) {
    // Refusing before a number is drawn leaves the caller's record and the numbering as they were.
    if (m_Exclusive) return kHeldExclusively;
    // Once the numbering has wrapped, a number still queued is passed over (the queue never holds
    // kMaxRequestNumber records); before that every queued number is below the next one.
    do {
        // After 999999 the increment gives 1000000, which becomes 1. If 5 is still queued then,
        // the loop draws 5, finds it and goes on to 6.
        if (++m_LastNumber > kMaxRequestNumber) {
            m_LastNumber = 1;
            m_Wrapped = true;
        }
    } while (m_Wrapped && FindFirst(m_LastNumber) != m_Records.end());
    // The caller's record is numbered before it is copied, so both carry the same number.
    request.m_RequestNumber = static_cast<int32_t>(m_LastNumber);
    m_Records.push_back(request);
    if (wake) m_RecordWakes[m_LastNumber] = wake;
    m_Count.fetch_add(1, std::memory_order_relaxed);
    if (exclusive) {
        m_Exclusive = true;
        // List iterators survive insertions and the removal of other elements, so the holder can
        // be remembered this way until it leaves.
        m_Holder = std::prev(m_Records.end());
    }
    // Must follow the entry in m_RecordWakes: a record queued in a state its connection owns is
    // looked up there.
    WakeOwner(m_Records.back());
    return kEnqueued;
}

CRequestQueue::Records::iterator CRequestQueue::FindFirst(uint32_t requestNumber) {
    for (auto it = m_Records.begin(); it != m_Records.end(); ++it)
        if (HasNumber(*it, requestNumber)) return it;
    return m_Records.end();
}

CRequestQueue::Records::const_iterator CRequestQueue::FindFirst(uint32_t requestNumber) const {
    for (auto it = m_Records.begin(); it != m_Records.end(); ++it)
        if (HasNumber(*it, requestNumber)) return it;
    return m_Records.end();
}

// Caller holds the lock. The hold goes with the record that took it, whichever removal takes it out.
void CRequestQueue::Erase(Records::iterator it) {
    // Runs before the erase, while the iterator is still valid. Removing the holder clears the
    // flag, so the wake-up at the end is then skipped.
    if (m_Exclusive && it == m_Holder) m_Exclusive = false;
    if (!m_RecordWakes.empty()) m_RecordWakes.erase(static_cast<uint32_t>(it->m_RequestNumber));
    m_Records.erase(it);
    m_Count.fetch_sub(1, std::memory_order_relaxed);
    // The batch guard waits for its command to be left alone in the held queue.
    if (m_Exclusive) WakeAll(EStateOwner::kProcessorInterface);
}

// Caller holds the lock.
void CRequestQueue::WakeOwner(const CTranRequest& record) {
    const EStateOwner owner = OwnerOf(record.m_State, record.m_Kind, record.m_RequestClass);
    if (owner == EStateOwner::kConnection) {
        auto it = m_RecordWakes.find(static_cast<uint32_t>(record.m_RequestNumber));
        // A record queued without a wake-up, or whose wake-up was released, has no entry and
        // changes state silently.
        if (it != m_RecordWakes.end()) it->second->Set();
        return;
    }
    WakeAll(owner);
}

// Caller holds the lock.
void CRequestQueue::WakeAll(EStateOwner owner) {
    for (platform::Event* wake : m_Owners[static_cast<int>(owner)]) wake->Set();
}

std::string CRequestQueue::CheckTransition(const CTranRequest& stored, const CTranRequest& written) {
    if (IsTransitionAllowed(stored.m_State, written.m_State)) return {};
    char text[256];
    // snprintf cuts the text at the buffer's size, so long addresses shorten the report instead of
    // overrunning it.
    std::snprintf(text, sizeof text,
                  "Request %d (kind %d, class %d, account %s, from %s) moved from state %d to %d: not in the "
                  "state table",
                  static_cast<int>(written.m_RequestNumber), static_cast<int>(written.m_Kind),
                  static_cast<int>(written.m_RequestClass), written.m_AcctNo.MaskedForTheLog().c_str(),
                  written.m_ClientAddress.ForTheLog().c_str(), StateNumber(stored.m_State),
                  StateNumber(written.m_State));
    return text;
}
