#include "app/ServerProgram.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/ProgramSteps.h"
#include "app/StartupChecks.h"
#include "app/res/BatchSchemaScripts.h"
#include "platform/Clock.h"
#include "platform/MessagePump.h"
#include "processor/db/DBProcessingThread.h"
#include "server/ProgramState.h"
#include "server/ServerContext.h"
#include "server/crypto/CryptoService.h"
#include "server/log/LogWriter.h"
#include "server/net/ClientTcpServer.h"
#include "server/params/ParamStore.h"
#include "server/request/RequestQueue.h"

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

// Stops taking clients, ends the waits of the connections, tells the clients and waits for them.
void StopClientServer(CClientTcpServer& server) {
    WriteLogLine(GetLogWriter(), "Stopping New Client Connections ...");
    if (server.StopAccept() == 1) WriteLogLine(GetLogWriter(), "Error Stopping TCP/IP Accept thread!");
    g_ShutdownEvent.Set();  // as the processor's stop does: no connection waits for a write test any more
    WriteLogLine(GetLogWriter(), "Shutting down Clients...");
    server.SetGoingOffline(true);
    for (int i = 0; i < kShutdownPolls && server.GetConnectionCount() != 0; ++i)
        platform::Sleep(kShutdownPollMs);
}

// The batch database thread, as the view's start sequence starts it: a failed start or a database of an older
// layout stops the start-up.
bool StartDatabaseThread(CDBProcessingThread& database, std::ostream& err) {
    if (!database.Start()) {
        Report(err, kDatabaseFailedPrefix + database.GetErrorText() + kDatabaseFailedSuffix);
        return false;
    }
    if (!database.IsDatabaseVersionCurrent()) {
        Report(err, kDatabaseIncompatibleText);
        WriteLogLine(GetLogWriter(), "Stopping DataWriter ... ");
        database.Stop();
        return false;
    }
    return true;
}

}  // namespace

int RunServerProgram(std::ostream& out, std::ostream& err) {
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    platform::QueuePump pump;  // the window's messages, delivered while a thread controller starts
    std::unique_ptr<CDBProcessingThread> database;
    std::unique_ptr<CClientTcpServer> server;
    CProgramSteps
        steps;  // what was started is stopped in reverse on every path out, before `server`, `database` go

    if (::mkdir(kLogFolder, 0755) != 0 && errno != EEXIST) err << kLogDirectoryFailedText << '\n';
    RegisterBatchSchemaScripts();  // the program owns the batch database and its schema

    // The merchant parameters and the crypto seed, then the crypto service.
    if (!g_ParamStore.Load() || !g_ParamStore.InitCryptoSeed()) {
        Report(err, "Failed ->" + g_ParamStore.GetStatusText());
        return 1;
    }
    steps.OnUndo([] { g_CryptoService.Stop(); });
    if (!g_CryptoService.Start()) {
        Report(err, kCryptoStartFailedText);
        return 1;
    }

    // The checks before any interface starts.
    std::string message;
    if (!CheckConfigurationSet(g_ParamStore, message)) {
        Report(err, message);
        err << kImportHintText << '\n';
        return 1;
    }
    if (!CheckCriticalStop(message)) {
        Report(err, message);
        return 1;
    }

    // The batch database thread; stopped after the clients.
    database = std::make_unique<CDBProcessingThread>(CDBThreadServices::Program(pump));
    steps.OnUndo([&database] {
        WriteLogLine(GetLogWriter(), "Flushing ODBC Writes...");
        database.reset();
    });
    if (!StartDatabaseThread(*database, err)) return 1;

    // The POS client server.
    g_RequestQueue.RemoveAll();
    WriteLogLine(GetLogWriter(), "Initializing Client TCP/IP Interface....");
    server = std::make_unique<CClientTcpServer>(CServerContext::Program());
    steps.OnUndo([&server] { server.reset(); });
    const int started = server->Start(PosPort());
    if (started != 0) {
        Report(err, "Failed to start TCP/IP Server!");
        WriteLogLine(GetLogWriter(), "Failed to initialize TCP/IP Server interface return code: %d.",
                     started);
        return 1;
    }
    WriteLogLine(GetLogWriter(), "TCP/IP Server initialized successfully.");
    WriteLogLine(GetLogWriter(), "%s", kNotBuiltYetText);
    out << "KTX Quillon transaction server: POS clients on port " << server->GetPort() << '\n'
        << kNotBuiltYetText << '\n'
        << "Stop it with SIGTERM or Ctrl-C." << std::endl;

    int signal = 0;
    sigwait(&signals, &signal);

    StopClientServer(*server);
    steps.UndoAll();
    WriteLogLine(GetLogWriter(), "Server stopped.");
    GetLogWriter().Flush();
    out << "Stopped." << std::endl;
    return 0;
}
