// CManagementPipe: the management pipe of a program launched by the management program: a kxPipeServer on
// "<encoded process id>_KeltrixAppDirectory", open to every local user, answered by a CManagementResponder.
// Start and Stop on the GUI thread (Stop never waits for the GUI thread, so it cannot deadlock there).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/Layer.h"
#include "app/manage/ManagementResponder.h"
#include "foundation/kxPipeServer.h"

// The log line of a pipe server that cannot start; %d is the system's error code.
inline constexpr char kPipeStartFailedFormat[] =
    "Failed to initialize Pipe Server. Interface return code: %d.";

// The management pipe serves at most kManagementPipeMaxClients at once and closes a client idle for
// kManagementPipeIdleCloseMs, so local clients cannot take the descriptors the POS clients need. Room is kept
// for those who may have pictures: at the limit their new client closes the client idle longest of a user who
// may not; anyone else's closes the one of its own user idle longest, and is refused when none is its user's,
// so no account can push another's management program off the pipe. A user who may not have pictures holds
// at most kManagementPipeMaxClientsPerUser clients: the next closes its own idle longest.
inline constexpr uint32_t kManagementPipeMaxClients = 16;
inline constexpr uint32_t kManagementPipeMaxClientsPerUser = 8;
inline constexpr uint32_t kManagementPipeIdleCloseMs = 120000;
// The log line of the first close at the limit in a run; %u is the limit.
inline constexpr char kPipeClientLimitFormat[] =
    "Management pipe: %u clients connected at once, the most it serves; a new client closes the one of its "
    "own user idle longest (further closes are not logged).";
// The log line of the first close at the limit for a user who may have pictures; %u is the limit, %s the
// closed client's user.
inline constexpr char kPipeClientMadeRoomFormat[] =
    "Management pipe: %u clients connected at once, the most it serves; a new client of a user who gets "
    "settings pictures closes the client idle longest of the users who get none, here of %s (further such "
    "closes are not logged).";
// The log line of the first user who may not have pictures at its share; %s is the user, %u the share.
inline constexpr char kPipeUserShareFormat[] =
    "Management pipe: %s holds %u clients, the most a user who gets no settings pictures may hold; its new "
    "client closes its own idle longest (further such closes are not logged).";
// The log line of the first client refused at the limit in a run; %u is the limit, %s the client's user.
inline constexpr char kPipeClientRefusedFormat[] =
    "Management pipe: %u clients connected at once, the most it serves, none of them of %s: a new client of "
    "that user is refused (further refusals are not logged).";

class CManagementPipe {
public:
    // The lines of a failed start, of a management group the system does not know, and of the first close
    // and the first refusal at the client limit are handed to `log` (the last two on the pipe server's
    // thread).
    CManagementPipe(CManagementSources sources, std::function<void(const std::string&)> log);
    // Stops a running pipe.
    ~CManagementPipe();
    CManagementPipe(const CManagementPipe&) = delete;
    CManagementPipe& operator=(const CManagementPipe&) = delete;

    // Starts the pipe for `processId`, with the picture group KTX_MANAGEMENT_GROUP names. A pipe that cannot
    // be listened on is logged with the system's error code and the program goes on without it; false then.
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
