#include "app/ServerProgram.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/ProgramSteps.h"
#include "app/StartupChecks.h"
#include "app/program/Program.h"
#include "app/res/BatchSchemaScripts.h"
#include "platform/Clock.h"
#include "platform/MessagePump.h"
#include "processor/OperatorMessages.h"
#include "processor/db/DBProcessingThread.h"
#include "processor/dial/DialBackup.h"
#include "processor/link/Gateway.h"
#include "processor/worker/ProcessorWorker.h"
#include "processor/worker/ReverseWorker.h"
#include "processor/worker/WorldPayInterface.h"
#include "server/log/LogWriter.h"
#include "server/net/ClientTcpServer.h"
#include "server/params/ParamSettings.h"

namespace {

constexpr uint32_t kShutdownPollMs = 500;
constexpr int kShutdownPolls = 20;  // connections get this many polls to end after going off line

// A failure the operator must see: on the error stream and in the log.
void Report(CLogWriter& log, std::ostream& err, const std::string& text) {
    err << text << '\n';
    WriteLogLine(log, "%s", text.c_str());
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

// The interfaces the program runs, and their stop sequence: no new clients, the reversal worker, the
// processor interface, the dial backup, the clients, the database thread, then the listing of the reversals
// not carried out (ListReversalsNotCarriedOut; the application shell's stop ends the same way).
// Each works with the program's one context; the database thread hands its voids to the reversal worker.
struct Interfaces {
    explicit Interfaces(CProgram& owner) : program(owner) {}

    CProgram& program;
    platform::QueuePump pump;  // the main thread's messages; nothing posts to it without a window
    CReverseWorker reverse{pump, program.Context()};
    CDBProcessingThread database{program.Context(), pump,
                                 [this](const CTranRequest& record, const std::string& reason) {
                                     reverse.AddReversal(record, reason);
                                 },
                                 [this](const std::string& text) { ReportMessage(program.log, text); }};
    CWorldPayInterface processor{pump, program.Context()};
    CDialBackup dial{program.Context(), &pump};
    std::unique_ptr<CClientTcpServer> server;

    // Stops taking clients, the reversal worker and the processor interface (which ends the connections'
    // waits), then tells the clients and waits for them.
    void Stop() {
        if (server) {
            WriteLogLine(program.log, "Stopping New Client Connections ...");
            if (server->StopAccept() == 1) WriteLogLine(program.log, "Error Stopping TCP/IP Accept thread!");
        }
        WriteLogLine(program.log, "Shutting down the Server Transaction Reversal Thread ...");
        reverse.Stop();
        WriteLogLine(program.log, "Shutting down WORLDPAY Interface ...");
        processor.Stop();
        WriteLogLine(program.log, "Shutting down Dial Backup...");
        dial.Stop();  // also when it was not started
        if (server) {
            WriteLogLine(program.log, "Shutting down Clients...");
            server->SetGoingOffline(true);
            for (int i = 0; i < kShutdownPolls && server->GetConnectionCount() != 0; ++i)
                platform::Sleep(kShutdownPollMs);
            server.reset();
        }
        WriteLogLine(program.log, "Flushing ODBC Writes...");
        database.Stop();
        // Nothing adds or answers a reversal any more: what is left is listed and kept for the next start.
        ListReversalsNotCarriedOut(program.Server());
        WriteLogLine(program.log, "Interfaces Stopped.");
    }
};

// Starts the reversal worker, the database thread, the processor interface and, for parameter 12 at 1 or 2,
// the dial backup on the COM port of parameter 13; without a window the Retry question takes its service-mode
// answer, so a processor that cannot be reached stops the start. A database thread that does not start, a
// database of an older layout or a dial backup that does not start stops it too. False when the start ends.
bool StartProcessorInterfaces(Interfaces& interfaces, std::ostream& err) {
    CProgram& program = interfaces.program;
    WriteLogLine(program.log, "Starting the Server Transaction Reversal Thread ...");
    if (!interfaces.reverse.Start()) {
        Report(program.log, err, kReversalStartFailedText);
        return false;
    }
    if (!interfaces.database.Start()) {
        Report(program.log, err,
               kDatabaseFailedPrefix + interfaces.database.GetErrorText() + kDatabaseFailedSuffix);
        return false;
    }
    if (!interfaces.database.IsDatabaseVersionCurrent()) {
        Report(program.log, err, kDatabaseIncompatibleText);
        WriteLogLine(program.log, "Stopping DataWriter ... ");
        interfaces.database.Stop();
        return false;
    }
    WriteLogLine(program.log, "Attempting to Connect to WORLDPAY ...");
    while (!interfaces.processor.Start()) {
        const std::string status = interfaces.processor.GetStatusText();
        if (AskWithTimeout(program.log, status + kRetryQuestionSuffix, IDNO) == IDNO) {
            err << status << '\n';
            Report(program.log, err, kProcessorHintText);
            return false;
        }
        interfaces.processor.Stop();
    }
    CParmFieldMap parameters;
    program.g_ParamStore.GetParamSettings().GetParmMap(parameters);
    const int32_t transport = parameters.GetIntValue(kParmTransportMethod);
    if (transport == kTransportIpWithDial || transport == kTransportDialOnly) {
        WriteLogLine(program.log, "Starting Dial Backup Support...");
        if (!interfaces.dial.Start(parameters.GetIntValue(kParmModemComPort))) {
            Report(program.log, err, interfaces.dial.GetErrorText());
            return false;
        }
    }
    return true;
}

}  // namespace

int RunServerProgram(std::ostream& out, std::ostream& err) {
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Every program-wide object (after the mask, so that the log writer's thread takes no stop signal), then
    // the interfaces on its context.
    CProgram program;
    Interfaces interfaces(program);
    // What was started is stopped in reverse, on every path out (before `interfaces` go).
    CProgramSteps steps;

    if (::mkdir(kLogFolder, 0755) != 0 && errno != EEXIST) err << kLogDirectoryFailedText << '\n';
    RegisterBatchSchemaScripts();  // the program owns the batch database and its schema

    // The merchant parameters and the crypto seed, then the crypto service and the TLS provider.
    if (!program.g_ParamStore.Load() || !program.g_ParamStore.InitCryptoSeed()) {
        Report(program.log, err, "Failed ->" + program.g_ParamStore.GetStatusText());
        return 1;
    }
    steps.OnUndo([&program] { program.g_CryptoService.Stop(); });
    if (!program.g_CryptoService.Start()) {
        Report(program.log, err, kCryptoStartFailedText);
        return 1;
    }
    steps.OnUndo([&program] { program.g_SspiProvider.Unload(); });
    if (!program.g_SspiProvider.Load()) {
        Report(program.log, err, kSspiStartFailedText);
        return 1;
    }
    LogProcessorGateway(program.log);

    // The checks before any interface starts.
    std::string message;
    if (!CheckConfigurationSet(program.g_ParamStore, message)) {
        Report(program.log, err, message);
        err << kImportHintText << '\n';
        return 1;
    }
    if (!CheckCriticalStop(message)) {
        Report(program.log, err, message);
        return 1;
    }

    // The reversal worker, the database thread and the processor interface, then the POS client server; one
    // stop sequence for all.
    program.g_RequestQueue.RemoveAll();
    steps.OnUndo([&interfaces] { interfaces.Stop(); });
    if (!StartProcessorInterfaces(interfaces, err)) return 1;
    WriteLogLine(program.log, "Initializing Client TCP/IP Interface....");
    interfaces.server = std::make_unique<CClientTcpServer>(program.Server());
    const int started = interfaces.server->Start(PosPort());
    if (started != 0) {
        Report(program.log, err, "Failed to start TCP/IP Server!");
        interfaces.server.reset();
        steps.UndoAll();
        WriteLogLine(program.log, "Failed to initialize TCP/IP Server interface return code: %d.", started);
        return 1;
    }
    WriteLogLine(program.log, "TCP/IP Server initialized successfully.");
    WriteLogLine(program.log, "%s", kNotBuiltYetText);
    out << "KTX Quillon transaction server: POS clients on port " << interfaces.server->GetPort() << '\n'
        << kNotBuiltYetText << '\n'
        << "Stop it with SIGTERM or Ctrl-C." << std::endl;

    // A thread's close of the main window stops the program as SIGTERM does.
    SetMainWindowClose([] { ::kill(::getpid(), SIGTERM); });
    int signal = 0;
    sigwait(&signals, &signal);
    SetMainWindowClose(nullptr);

    steps.UndoAll();
    WriteLogLine(program.log, "Server stopped.");
    program.log.Flush();
    out << "Stopped." << std::endl;
    return 0;
}
