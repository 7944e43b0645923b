#include "processor/worker/ProcessorServices.h"

#include "processor/ProcessorState.h"
#include "processor/link/HostSelector.h"
#include "processor/link/SspiProvider.h"
#include "processor/tcmp/BatchSequencer.h"
#include "processor/tcmp/SynchroStan.h"
#include "server/LogWriter.h"
#include "server/ParamStore.h"
#include "server/ProgramState.h"
#include "server/RequestQueue.h"

CProcessorServices CProcessorServices::Program() {
    return {&g_RequestQueue,      &g_ReversalQueue,   &g_ParamStore,     &g_HostSelector,  &g_SspiProvider,
            &g_SynchroStan,       &g_BatchSequencer,  &g_CurrentBatchNo, &g_ShutdownEvent, &g_DialLineEvent,
            &g_DialBackupRunning, &g_TrafficViewHwnd, &GetLogWriter()};
}
