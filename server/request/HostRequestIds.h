// CHostRequestIds: numbers that tag the processor worker threads in flight; refuses new numbers while the
// processor is being stopped. Thread safe: every operation takes the object's own lock.
#pragma once

#include <cstdint>
#include <list>

#include "platform/CriticalSection.h"
#include "platform/Event.h"
#include "server/request/Layer.h"

class CHostRequestIds {
public:
    // `stopEvent` is the processor-stop event of the holder's context; it must outlive the object.
    explicit CHostRequestIds(platform::Event& stopEvent);
    ~CHostRequestIds() = default;
    CHostRequestIds(const CHostRequestIds&) = delete;
    CHostRequestIds& operator=(const CHostRequestIds&) = delete;

    // The next number (1..999999, then 1 again), now pending; 0 while the stop event is set (the counter does
    // not move then).
    uint32_t Next() KX_EXCLUDES(m_Lock);
    // Removes the first pending entry equal to the number; false when it is not pending.
    bool Remove(uint32_t number) KX_EXCLUDES(m_Lock);
    void RemoveAll() KX_EXCLUDES(m_Lock);
    int GetCount() const KX_EXCLUDES(m_Lock);

private:
    platform::Event& m_StopEvent;
    mutable platform::CriticalSection m_Lock;
    uint32_t m_LastNumber KX_GUARDED_BY(m_Lock) = 0;
    std::list<uint32_t> m_Pending KX_GUARDED_BY(m_Lock);  // in order of issue
};
