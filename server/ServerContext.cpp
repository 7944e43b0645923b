/*
 * Fills a context with the addresses of the program-wide objects; launchedByManager is not listed
 * and keeps its default, false.
 */
#include "server/ServerContext.h"

#include "server/OpenItemsCounter.h"
#include "server/ProgramState.h"
#include "server/crypto/CryptoService.h"
#include "server/log/CriticalStop.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamStore.h"
#include "server/request/RequestQueue.h"

CServerContext CServerContext::Program() {
    // Initialisers are positional: swapping the two queues or the two texts would still compile.
    return CServerContext{&g_RequestQueue,  &g_ReversalQueue,    &g_CryptoService,  &g_ParamStore,
                          &g_CriticalStop,  &g_OpenItemsCounter, &g_CurrentBatchNo, &g_ConnectString,
                          &g_ShutdownEvent, &GetLogWriter()};
}
