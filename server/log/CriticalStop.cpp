#include "server/log/CriticalStop.h"

#include "platform/Clock.h"
#include "platform/DurableFile.h"
#include "server/log/ArchivedString.h"
#include "server/log/LogWriter.h"

namespace {

constexpr char kAmbiguousTrigger[] =
    "ShutDown Request->[%s] !!!ShutDown Called Previously - Amiguous Trigger!!!";
constexpr char kOpenFailed[] = "COULD NOT WRITE CRTICAL INFO TO THE DISK! (OpenFile)";
constexpr char kWriteFailed[] = "COULD NOT WRITE CRTICAL INFO TO THE DISK!(Write)";

}  // namespace

CCriticalStop::CCriticalStop(CLogWriter& log) : m_Log(log), m_ConstructionTick(platform::GetTickCount()) {}

void CCriticalStop::Trigger(const std::string& reason) {
    platform::ScopedLock lock(m_Lock);
    // The window counts from construction: after it a trigger always rewrites the file.
    if (platform::TickDiff(platform::GetTickCount(), m_ConstructionTick) > kCriticalStopWindowMs)
        m_Set.store(false, std::memory_order_release);
    // Already triggered: keep the first reason.
    if (IsSet()) {
        WriteLogLine(m_Log, kAmbiguousTrigger, reason.c_str());
        return;
    }
    // Raise the flag first: logins are refused even when the reason cannot be stored.
    m_Set.store(true, std::memory_order_release);
    // Store the reason durably in place of the old one; a file that cannot even be created says so apart.
    const platform::DurableResult stored =
        platform::WriteFileDurably(kCriticalInfoFile, ArchiveString(reason));
    if (stored.failed == platform::DurableStep::kCreate) {
        WriteLogLine(m_Log, kOpenFailed);
    } else if (!stored) {
        WriteLogLine(m_Log, kWriteFailed);
    }
}
