#include "app/ServerProgram.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/StartupChecks.h"
#include "platform/Clock.h"
#include "platform/MessagePump.h"
#include "processor/OperatorMessages.h"
#include "processor/link/Gateway.h"
#include "processor/link/SspiProvider.h"
#include "processor/worker/ProcessorWorker.h"
#include "processor/worker/ReverseWorker.h"
#include "processor/worker/WorldPayInterface.h"
#include "server/ClientTcpServer.h"
#include "server/CryptoService.h"
#include "server/LogWriter.h"
#include "server/ParamStore.h"
#include "server/ProgramState.h"
#include "server/RequestQueue.h"

namespace {

constexpr uint32_t kShutdownPollMs = 500;
constexpr int kShutdownPolls = 20;  // connections get this many polls to end after going off line

// A failure the operator must see: on the error stream and in the log.
void Report(std::ostream& err, const std::string& text) {
    err << text << '\n';
    WriteLogLine(GetLogWriter(), "%s", text.c_str());
}

int PosPort() {
    const char* text = std::getenv(kPosPortVariable);
    if (!text || !*text) return CClientTcpServer::kClientPort;
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    return (*end == '\0' && port > 0 && port < 65536) ? static_cast<int>(port)
                                                      : CClientTcpServer::kClientPort;
}

// SIGTERM and SIGINT are taken by sigwait on the main thread; every thread started later inherits the mask.
sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

// The interfaces the program runs, stopped in the reverse order of their start.
struct Interfaces {
    platform::QueuePump pump;  // the main thread's messages; nothing posts to it without a window
    CReverseWorker reverse{pump};
    CWorldPayInterface processor{pump};
    std::unique_ptr<CClientTcpServer> server;

    // Stops taking clients, the reversal worker and the processor interface (which ends the connections'
    // waits), then tells the clients and waits for them.
    void Stop() {
        if (server) {
            WriteLogLine(GetLogWriter(), "Stopping New Client Connections ...");
            if (server->StopAccept() == 1)
                WriteLogLine(GetLogWriter(), "Error Stopping TCP/IP Accept thread!");
        }
        WriteLogLine(GetLogWriter(), "Shutting down the Server Transaction Reversal Thread ...");
        reverse.Stop();
        WriteLogLine(GetLogWriter(), "Shutting down WORLDPAY Interface ...");
        processor.Stop();
        if (server) {
            WriteLogLine(GetLogWriter(), "Shutting down Clients...");
            server->SetGoingOffline(true);
            for (int i = 0; i < kShutdownPolls && server->GetConnectionCount() != 0; ++i)
                platform::Sleep(kShutdownPollMs);
            server.reset();
        }
        WriteLogLine(GetLogWriter(), "Interfaces Stopped.");
    }
};

// Starts the reversal worker and the processor interface; without a window the Retry question takes its
// service-mode answer, so a processor that cannot be reached stops the start. False after the stop sequence.
bool StartProcessorInterfaces(Interfaces& interfaces, std::ostream& err) {
    WriteLogLine(GetLogWriter(), "Starting the Server Transaction Reversal Thread ...");
    if (!interfaces.reverse.Start()) {
        Report(err, kReversalStartFailedText);
        interfaces.Stop();
        return false;
    }
    WriteLogLine(GetLogWriter(), "Attempting to Connect to WORLDPAY ...");
    while (!interfaces.processor.Start()) {
        const std::string status = interfaces.processor.GetStatusText();
        if (AskWithTimeout(status + kRetryQuestionSuffix, IDNO) == IDNO) {
            interfaces.Stop();
            err << status << '\n';
            Report(err, kProcessorHintText);
            return false;
        }
        interfaces.processor.Stop();
    }
    CParmFieldMap parameters;
    g_ParamStore.GetParamSettings().GetParmMap(parameters);
    const int32_t transport = parameters.GetIntValue(kParmTransportMethod);
    if (transport == kTransportIpWithDial || transport == kTransportDialOnly)
        WriteLogLine(GetLogWriter(), "%s", kNoDialBackupYetText);
    return true;
}

}  // namespace

int RunServerProgram(std::ostream& out, std::ostream& err) {
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    if (::mkdir(kLogFolder, 0755) != 0 && errno != EEXIST) err << kLogDirectoryFailedText << '\n';

    // The merchant parameters and the crypto seed, then the crypto service.
    if (!g_ParamStore.Load() || !g_ParamStore.InitCryptoSeed()) {
        Report(err, "Failed ->" + g_ParamStore.GetStatusText());
        return 1;
    }
    if (!g_CryptoService.Start()) {
        g_CryptoService.Stop();
        Report(err, kCryptoStartFailedText);
        return 1;
    }
    if (!g_SspiProvider.Load()) {
        g_SspiProvider.Unload();
        g_CryptoService.Stop();
        Report(err, kSspiStartFailedText);
        return 1;
    }
    LogProcessorGateway(GetLogWriter());
    // Stopping services that were never started is harmless: every way out goes through here.
    auto stopServices = [] {
        g_SspiProvider.Unload();
        g_CryptoService.Stop();
    };

    // The checks before any interface starts.
    std::string message;
    if (!CheckConfigurationSet(g_ParamStore, message)) {
        Report(err, message);
        err << kImportHintText << '\n';
        stopServices();
        return 1;
    }
    if (!CheckCriticalStop(message)) {
        Report(err, message);
        stopServices();
        return 1;
    }

    // The reversal worker and the processor interface, then the POS client server.
    g_RequestQueue.RemoveAll();
    Interfaces interfaces;
    if (!StartProcessorInterfaces(interfaces, err)) {
        stopServices();
        return 1;
    }
    WriteLogLine(GetLogWriter(), "Initializing Client TCP/IP Interface....");
    interfaces.server = std::make_unique<CClientTcpServer>();
    const int started = interfaces.server->Start(PosPort());
    if (started != 0) {
        Report(err, "Failed to start TCP/IP Server!");
        interfaces.server.reset();
        interfaces.Stop();
        WriteLogLine(GetLogWriter(), "Failed to initialize TCP/IP Server interface return code: %d.",
                     started);
        stopServices();
        return 1;
    }
    WriteLogLine(GetLogWriter(), "TCP/IP Server initialized successfully.");
    WriteLogLine(GetLogWriter(), "%s", kNotBuiltYetText);
    out << "KTX Quillon transaction server: POS clients on port " << interfaces.server->GetPort() << '\n'
        << kNotBuiltYetText << '\n'
        << "Stop it with SIGTERM or Ctrl-C." << std::endl;

    // A thread's close of the main window stops the program as SIGTERM does.
    SetMainWindowClose([] { ::kill(::getpid(), SIGTERM); });
    int signal = 0;
    sigwait(&signals, &signal);
    SetMainWindowClose(nullptr);

    interfaces.Stop();
    stopServices();
    WriteLogLine(GetLogWriter(), "Server stopped.");
    GetLogWriter().Flush();
    out << "Stopped." << std::endl;
    return 0;
}
