#include "app/program/Program.h"

CProgram::CProgram(bool launchedByManager)
    : g_SynchroStan(log),
      g_OpenItemsCounter(log),
      g_ParamStore(log),
      g_CryptoService(g_ParamStore, log),
      g_CriticalStop(log),
      g_DialBackupRunning(false),
      context_{CServerContext{&g_RequestQueue, &g_ReversalQueue, &g_CryptoService, &g_ParamStore,
                              &g_CriticalStop, &g_OpenItemsCounter, &g_CurrentBatchNo, &g_ConnectString,
                              &g_ShutdownEvent, &log, launchedByManager},
               &g_HostSelector,
               &g_SspiProvider,
               &g_SynchroStan,
               &g_BatchSequencer,
               &g_DialLineEvent,
               &g_DialBackupRunning,
               &g_TrafficViewHwnd} {
    context_.addresses = &g_HostAddresses;
    flightJournal_ = std::make_unique<CFlightJournal>(context_.server);
    context_.journal = flightJournal_.get();
}
