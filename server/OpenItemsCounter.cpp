#include "server/OpenItemsCounter.h"

COpenItemsCounter g_OpenItemsCounter;

int32_t COpenItemsCounter::Get() const {
    platform::ScopedLock hold(m_Lock);
    return m_Count;
}

void COpenItemsCounter::Set(int32_t count) {
    platform::ScopedLock hold(m_Lock);
    m_Count = count;
}
