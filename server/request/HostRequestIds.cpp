/*
 * Issues worker numbers and lists those still pending, so GetCount tells how many have been issued
 * but not yet removed. RemoveAll empties that list without restarting the counter.
 */
#include "server/request/HostRequestIds.h"

#include <algorithm>

namespace {

// Worker numbers run from 1 to this value, then start again at 1.
constexpr uint32_t kMaxWorkerNumber = 999999;

}  // namespace

CHostRequestIds::CHostRequestIds(platform::Event& stopEvent) : m_StopEvent(stopEvent) {}

uint32_t CHostRequestIds::Next() {
    platform::ScopedLock lock(m_Lock);
    if (m_StopEvent.IsSet()) return 0;
    // After 999999 the increment exceeds the limit and 1 is issued, so 0 stays free to mean
    // refusal.
    if (++m_LastNumber > kMaxWorkerNumber) m_LastNumber = 1;
    m_Pending.push_back(m_LastNumber);
    return m_LastNumber;
}

bool CHostRequestIds::Remove(uint32_t number) {
    platform::ScopedLock lock(m_Lock);
    auto it = std::find(m_Pending.begin(), m_Pending.end(), number);
    if (it == m_Pending.end()) return false;
    m_Pending.erase(it);
    return true;
}

void CHostRequestIds::RemoveAll() {
    platform::ScopedLock lock(m_Lock);
    m_Pending.clear();
}

int CHostRequestIds::GetCount() const {
    platform::ScopedLock lock(m_Lock);
    return static_cast<int>(m_Pending.size());
}
