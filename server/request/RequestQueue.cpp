#include "server/request/RequestQueue.h"

#include <algorithm>

namespace {

bool HasNumber(const CTranRequest& request, uint32_t requestNumber) {
    return static_cast<uint32_t>(request.m_RequestNumber) == requestNumber;
}

}  // namespace

int CRequestQueue::Enqueue(CTranRequest& request) {
    platform::ScopedLock lock(m_Lock);
    return Append(request, false);
}

int CRequestQueue::EnqueueExclusive(CTranRequest& request) {
    platform::ScopedLock lock(m_Lock);
    return Append(request, true);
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
    m_Count.store(0, std::memory_order_relaxed);
    m_Exclusive = false;
    Changed();
}

bool CRequestQueue::Find(uint32_t requestNumber, CTranRequest& request) const {
    platform::ScopedLock lock(m_Lock);
    auto it = FindFirst(requestNumber);
    if (it == m_Records.end()) return false;
    request = *it;
    return true;
}

bool CRequestQueue::Update(uint32_t requestNumber, const CTranRequest& request) {
    platform::ScopedLock lock(m_Lock);
    auto it = FindFirst(requestNumber);
    if (it == m_Records.end()) return false;
    *it = request;
    Changed();
    return true;
}

bool CRequestQueue::UpdateIfState(uint32_t requestNumber, const CTranRequest& request,
                                  int32_t expectedState) {
    platform::ScopedLock lock(m_Lock);
    auto it = FindFirst(requestNumber);
    if (it == m_Records.end() || it->m_State != expectedState) return false;
    *it = request;
    Changed();
    return true;
}

void CRequestQueue::CopyAll(CTranRequestList& out) const {
    out.clear();
    platform::ScopedLock lock(m_Lock);
    out.assign(m_Records.begin(), m_Records.end());
}

void CRequestQueue::CopySelected(const CRequestNumberArray& numbers, CTranRequestList& out) const {
    out.clear();
    const size_t wanted = numbers.size();
    if (wanted == 0) return;
    platform::ScopedLock lock(m_Lock);
    for (const CTranRequest& record : m_Records) {
        for (uint32_t number : numbers) {
            if (!HasNumber(record, number)) continue;
            out.push_back(record);
            if (out.size() == wanted) return;
        }
    }
}

void CRequestQueue::Watch(platform::Event* changed) {
    platform::ScopedLock lock(m_Lock);
    m_Watchers.push_back(changed);
}

void CRequestQueue::Unwatch(platform::Event* changed) {
    platform::ScopedLock lock(m_Lock);
    auto it = std::find(m_Watchers.begin(), m_Watchers.end(), changed);
    if (it != m_Watchers.end()) m_Watchers.erase(it);
}

bool CRequestQueue::IsExclusive() const {
    platform::ScopedLock lock(m_Lock);
    return m_Exclusive;
}

// Caller holds the lock.
int CRequestQueue::Append(CTranRequest& request, bool exclusive) {
    if (m_Exclusive) return kHeldExclusively;
    if (++m_LastNumber > kMaxRequestNumber) m_LastNumber = 1;
    request.m_RequestNumber = static_cast<int32_t>(m_LastNumber);
    m_Records.push_back(request);
    m_Count.fetch_add(1, std::memory_order_relaxed);
    if (exclusive) {
        m_Exclusive = true;
        m_Holder = std::prev(m_Records.end());
    }
    Changed();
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
    if (m_Exclusive && it == m_Holder) m_Exclusive = false;
    m_Records.erase(it);
    m_Count.fetch_sub(1, std::memory_order_relaxed);
    Changed();
}

// Caller holds the lock.
void CRequestQueue::Changed() {
    for (platform::Event* changed : m_Watchers) changed->Set();
}
