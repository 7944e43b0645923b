// The program-wide critical-stop switch: remembers in "CriticalInfo.Dat" why the server must stop taking
// transactions and raises a flag on which POS logins are refused. Trigger: any thread (takes this object's
// lock, then the log writer's); IsSet: any thread, without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/CriticalSection.h"
#include "server/log/Layer.h"

class CLogWriter;

// The file in the working folder that keeps the reason across restarts.
inline constexpr char kCriticalInfoFile[] = "CriticalInfo.Dat";
// Within this many milliseconds of the switch's construction a second trigger only logs.
inline constexpr uint32_t kCriticalStopWindowMs = 180000;

class CCriticalStop {
public:
    // Notes the tick count of construction (platform/Clock.h), which starts the window. Logs to `log`, which
    // must outlive the object.
    explicit CCriticalStop(CLogWriter& log);
    virtual ~CCriticalStop() = default;
    CCriticalStop(const CCriticalStop&) = delete;
    CCriticalStop& operator=(const CCriticalStop&) = delete;

    // Raises the flag and stores `reason` in the file, replacing it atomically, so that a crash never leaves
    // a half-written reason. A trigger while the flag is up, within the window, only logs. Failures to store
    // are logged; the flag is raised regardless.
    void Trigger(const std::string& reason) KX_EXCLUDES(m_Lock);
    bool IsSet() const { return m_Set.load(std::memory_order_acquire); }

private:
    CLogWriter& m_Log;
    // Read by anyone without the lock; changed only by Trigger under m_Lock, which also keeps one reason
    // file write at a time.
    std::atomic<bool> m_Set{false};
    platform::CriticalSection m_Lock;
    const uint32_t m_ConstructionTick;
};
