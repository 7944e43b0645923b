// Starts another program, lets it run, waits for it while keeping the caller's windows painted, and reports
// its exit code. One thread uses an object at a time.
#pragma once

#include <cstdint>

#include "foundation/Layer.h"
#include "foundation/kxString.h"
#include "platform/ChildProcess.h"

namespace platform {
class MessagePump;
}

class kxChildProcess {
public:
    // `pump`, when given, is the calling thread's message pump that the waits keep painting; it must outlive
    // the object.
    explicit kxChildProcess(platform::MessagePump* pump = nullptr) : m_pump(pump) {}

    // Starts `applicationPath` with the arguments of `commandLine` split by the Windows rules (none when it
    // is empty), the caller's environment and folder; the child inherits no descriptor beyond 0, 1 and 2.
    // False for an empty path; a start that fails throws kxException "Failed to start application (%s) with
    // command line (%s).". With `wait`, returns only after the child ended.
    bool Start(const kxString& applicationPath, const kxString& commandLine, bool wait);

    // The exit code once the child ended (a child ended by a signal: 128 plus the signal); 0 before a start
    // and while the child runs.
    uint32_t GetExitCode();
    // True when a child was started and has ended.
    bool HasExited();
    // Waits for the child to end, keeping the pump's windows painted; false when no child was started or the
    // wait failed.
    bool WaitWithPaint();
    // Forgets the child (it keeps running; it is reaped once it ends).
    void Close();

private:
    platform::MessagePump* m_pump;
    platform::ChildProcess m_process;
};
