#include "server/ServerContext.h"

#include "server/CriticalStop.h"
#include "server/CryptoService.h"
#include "server/LogWriter.h"
#include "server/OpenItemsCounter.h"
#include "server/ParamStore.h"
#include "server/ProgramState.h"
#include "server/RequestQueue.h"

CServerContext CServerContext::Program() {
    return CServerContext{&g_RequestQueue,     &g_ReversalQueue,  &g_CryptoService,  &g_ParamStore,
                          &g_CriticalStop,     &g_OpenItemsCounter, &g_CurrentBatchNo, &g_ConnectString,
                          &g_ShutdownEvent,    &GetLogWriter()};
}
