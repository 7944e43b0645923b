/*
 * Puts the kxChildProcess calls on top of one platform child process, which Start replaces and the
 * other methods query, wait for or release.
 */
#include "foundation/kxChildProcess.h"

#include "foundation/kxException.h"

namespace {

constexpr char kStartFailed[] = "Failed to start application (%s) with command line (%s).";

}  // namespace

bool kxChildProcess::Start(const kxString& applicationPath, const kxString& commandLine, bool wait) {
    // Comes before the path check, so even a refused start lets go of the earlier child.
    Close();
    if (applicationPath.Length() == 0) return false;
    if (m_process.Start(applicationPath.Str(), platform::SplitCommandLine(commandLine.Str())) != 0) {
        throw kxException(kStartFailed, applicationPath.Text(), commandLine.Text());
    }
    if (wait) WaitWithPaint();
    return true;
}

uint32_t kxChildProcess::GetExitCode() {
    int code = 0;
    // A result of 0 is ambiguous; HasExited tells a child that ended with 0 from one still
    // running.
    return m_process.Exited(code) ? static_cast<uint32_t>(code) : 0;
}

bool kxChildProcess::HasExited() {
    int code = 0;
    return m_process.Exited(code);
}

bool kxChildProcess::WaitWithPaint() {
    return m_process.WaitForExit(m_pump);
}

void kxChildProcess::Close() {
    m_process.Release();
}
