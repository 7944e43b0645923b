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
    uint32_t Next();
    // Removes the first pending entry equal to the number; false when it is not pending.
    bool Remove(uint32_t number);
    void RemoveAll();
    int GetCount() const;

private:
    platform::Event& m_StopEvent;
    mutable platform::CriticalSection m_Lock;
    uint32_t m_LastNumber = 0;
    std::list<uint32_t> m_Pending;  // in order of issue
};
