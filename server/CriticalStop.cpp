#include "server/CriticalStop.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/Clock.h"
#include "server/ArchivedString.h"
#include "server/LogWriter.h"

CCriticalStop g_CriticalStop;

namespace {

constexpr char kAmbiguousTrigger[] =
    "ShutDown Request->[%s] !!!ShutDown Called Previously - Amiguous Trigger!!!";
constexpr char kOpenFailed[] = "COULD NOT WRITE CRTICAL INFO TO THE DISK! (OpenFile)";
constexpr char kWriteFailed[] = "COULD NOT WRITE CRTICAL INFO TO THE DISK!(Write)";
constexpr char kTemporarySuffix[] = ".tmp";

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Makes the rename itself durable.
void SyncWorkingFolder() {
    int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

}  // namespace

CCriticalStop::CCriticalStop() : m_ConstructionTick(platform::GetTickCount()) {}

void CCriticalStop::Trigger(const std::string& reason) {
    platform::ScopedLock lock(m_Lock);
    // 1. The window counts from construction: after it a trigger always rewrites the file.
    if (platform::TickDiff(platform::GetTickCount(), m_ConstructionTick) > kCriticalStopWindowMs)
        m_Set.store(false, std::memory_order_release);
    // 2. Already triggered: keep the first reason.
    if (IsSet()) {
        WriteLogLine(GetLogWriter(), kAmbiguousTrigger, reason.c_str());
        return;
    }
    // 3. Raise the flag first: logins are refused even when the reason cannot be stored.
    m_Set.store(true, std::memory_order_release);
    const std::string temporary = std::string(kCriticalInfoFile) + kTemporarySuffix;
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        WriteLogLine(GetLogWriter(), kOpenFailed);
        return;
    }
    // 4. Write the temporary file whole, then put it in place of the old one.
    bool written = WriteAll(fd, ArchiveString(reason)) && ::fsync(fd) == 0;
    written = (::close(fd) == 0) && written;
    if (written && ::rename(temporary.c_str(), kCriticalInfoFile) == 0) {
        SyncWorkingFolder();
        return;
    }
    ::unlink(temporary.c_str());
    WriteLogLine(GetLogWriter(), kWriteFailed);
}
