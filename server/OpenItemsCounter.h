// COpenItemsCounter: the number of open, not yet settled items in the current batch,
// which the request parser checks against the batch-full limit, published for the management application when
// that application launched the server. Thread safe: every operation takes the counter's lock; lock order:
// this lock, then the configuration store's, then the log writer's.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ConfigStore.h"
#include "platform/CriticalSection.h"
#include "server/Layer.h"

class CLogWriter;

// Where and whether the count is published.
struct COpenItemsPublication {
    bool launchedByManager =
        false;  // the management application started the server; nothing is published without
    std::string storePath =
        platform::ConfigStore::kFileName;  // the configuration store holding its registry keys
    std::string programPath;  // the program file whose version strings name the server; empty: this program
};

class COpenItemsCounter {
public:
    // Count 0; publication failures are logged to `log`, which must outlive the object.
    explicit COpenItemsCounter(CLogWriter& log) : m_Log(log) {}
    virtual ~COpenItemsCounter() = default;
    COpenItemsCounter(const COpenItemsCounter&) = delete;
    COpenItemsCounter& operator=(const COpenItemsCounter&) = delete;

    // Set at start-up by the application shell (until then nothing is published).
    void SetPublication(const COpenItemsPublication& publication) KX_EXCLUDES(m_Lock);

    // The count of open items; 0 at construction.
    int32_t Get() const KX_EXCLUDES(m_Lock);
    // Count := `count`, then Publish.
    void Set(int32_t count) KX_EXCLUDES(m_Lock);
    // Count + 1, then Publish; returns the new count.
    int32_t Increment() KX_EXCLUDES(m_Lock);
    // Only when the management application launched the server: writes the count (OpenItemsInBatch), the
    // server's name (CurrentCorvane) and the time (DateUpdated) under the application's key, creating the
    // server's own key below it once. Failures are logged and never reach the caller.
    void Publish() KX_EXCLUDES(m_Lock);

private:
    void PublishHeld() KX_REQUIRES(m_Lock);

    CLogWriter& m_Log;
    mutable platform::CriticalSection m_Lock;
    int32_t m_Count KX_GUARDED_BY(m_Lock) = 0;
    COpenItemsPublication m_Publication KX_GUARDED_BY(m_Lock);
};
