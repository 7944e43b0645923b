// COpenItemsCounter (g_OpenItemsCounter): the number of open, not yet settled items in the current batch, which
// the request parser checks against the batch-full limit. Thread safe: every operation takes the counter's lock.
#pragma once

#include <cstdint>

#include "platform/CriticalSection.h"

// So far this holds what the request parser needs: the count and a way to set it. The database processing
// thread of the processor link owns the count (it sets it from the open batch rows and counts each stored row)
// and adds its own operations here.
class COpenItemsCounter {
public:
    COpenItemsCounter() = default;
    virtual ~COpenItemsCounter() = default;
    COpenItemsCounter(const COpenItemsCounter&) = delete;
    COpenItemsCounter& operator=(const COpenItemsCounter&) = delete;

    // The count of open items; 0 at construction.
    int32_t Get() const;
    void Set(int32_t count);

private:
    mutable platform::CriticalSection m_Lock;
    int32_t m_Count = 0;
};

extern COpenItemsCounter g_OpenItemsCounter;
