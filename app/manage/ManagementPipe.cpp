#include "app/manage/ManagementPipe.h"

#include <cstdio>
#include <utility>

#include "foundation/kxString.h"
#include "platform/RuntimeFolder.h"

namespace {

// The user of a client for the log.
std::string ClientUser(const platform::PeerCredentials& peer) {
    return peer.known ? platform::UserText(peer.uid) : std::string("a user the system does not name");
}

// Sets the management pipe's client limits on `server`; the first event of each kind at the limit is logged
// to `log` (called on the pipe server's thread). For the next Start.
void ApplyManagementPipeLimits(kxPipeServer& server, std::function<void(const std::string&)> log) {
    server.SetClientLimits(kManagementPipeMaxClients, kManagementPipeIdleCloseMs,
                           kManagementPipeMaxClientsPerUser);
    server.SetLimitCallback([log = std::move(log)](const kxPipeServer::LimitEvent& event) {
        using Kind = kxPipeServer::LimitEvent::Kind;
        char line[512];
        switch (event.kind) {
            case Kind::kRefused:
                std::snprintf(line, sizeof(line), kPipeClientRefusedFormat, event.limit,
                              ClientUser(event.peer).c_str());
                break;
            case Kind::kClosedOther:
                std::snprintf(line, sizeof(line), kPipeClientMadeRoomFormat, event.limit,
                              ClientUser(event.closed).c_str());
                break;
            case Kind::kAccountFull:
                std::snprintf(line, sizeof(line), kPipeUserShareFormat, ClientUser(event.closed).c_str(),
                              event.limit);
                break;
            case Kind::kClosedIdle:
                std::snprintf(line, sizeof(line), kPipeClientLimitFormat, event.limit);
                break;
        }
        if (log) log(line);
    });
}

// The log line that says why the management pipe could not start (the folder, or the file holding its name
// and its owner), before the line with the error code.
std::string PipeStartFailureLine(const kxPipeServer& server) {
    return "Management pipe not started: " + server.GetStartErrorText().Str() + ".";
}

}  // namespace

CManagementPipe::CManagementPipe(CManagementSources sources, std::function<void(const std::string&)> log)
    : responder_(std::move(sources)), log_(std::move(log)) {}

CManagementPipe::~CManagementPipe() {
    Stop();
}

bool CManagementPipe::Start(uint32_t processId) {
    if (running_) return true;
    ApplyManagementPipeLimits(server_, log_);
    std::string groupName, problem;
    const std::optional<gid_t> group = ManagementGroupSetting(groupName, problem);
    if (!problem.empty() && log_) log_(problem);
    responder_.SetPictureGroup(group, groupName);
    server_.SetSecured(true);
    server_.SetOwner(&responder_);
    server_.SetPeerRequestCallback(AppDirectoryPeerRequestHandler);
    server_.SetPrivilegedPeerCallback(AppDirectoryPicturePeer);
    running_ = server_.Start(kxString(ManagementPipeName(processId)));
    if (!running_) {
        if (log_) log_(PipeStartFailureLine(server_));
        char line[128];
        std::snprintf(line, sizeof(line), kPipeStartFailedFormat, server_.GetStartError());
        if (log_) log_(line);
    }
    return running_;
}

void CManagementPipe::Stop() {
    if (!running_) return;
    // The cancel first: a pipe thread waiting for a picture lets go of the GUI thread, then it can be joined.
    responder_.Cancel();
    server_.Stop();
    running_ = false;
}
