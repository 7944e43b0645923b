// CManagementPipe: the management pipe of a program launched by the management program: a kxPipeServer on
// "<encoded process id>_KeltrixAppDirectory", open to every local user, answered by a CManagementResponder.
// Start and Stop on the GUI thread (Stop never waits for the GUI thread, so it cannot deadlock there).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/manage/ManagementResponder.h"
#include "foundation/kxPipeServer.h"

class CLogWriter;

// The log line of a pipe server that cannot start; %d is the system's error code.
inline constexpr char kPipeStartFailedFormat[] =
    "Failed to initialize Pipe Server. Interface return code: %d.";

class CManagementPipe {
public:
    // The line of a failed start goes to `log` (which must outlive the object).
    CManagementPipe(CManagementSources sources, CLogWriter& log);
    // The same, with the line handed to `log` (tests).
    CManagementPipe(CManagementSources sources, std::function<void(const std::string&)> log);
    // Stops a running pipe.
    ~CManagementPipe();
    CManagementPipe(const CManagementPipe&) = delete;
    CManagementPipe& operator=(const CManagementPipe&) = delete;

    // Starts the pipe for `processId`. A pipe that cannot be listened on is logged with the system's error
    // code and the program goes on without it; false then.
    bool Start(uint32_t processId);
    // Gives up a settings picture being made (its client gets the dialog error), then stops the pipe.
    void Stop();

    bool IsRunning() const { return running_; }
    // The system's error code of the last start that failed.
    int StartError() const { return server_.GetStartError(); }
    CManagementResponder& Responder() { return responder_; }

private:
    CManagementResponder responder_;
    kxPipeServer server_;
    std::function<void(const std::string&)> log_;
    bool running_ = false;
};
