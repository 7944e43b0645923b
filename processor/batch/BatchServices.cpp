#include "processor/batch/BatchServices.h"

#include "processor/link/HostSelector.h"
#include "processor/tcmp/SynchroStan.h"
#include "server/CriticalStop.h"
#include "server/LogWriter.h"
#include "server/ParamStore.h"

CBatchServices CBatchServices::Program() {
    return CBatchServices{&g_ParamStore,
                          &g_SynchroStan,
                          &g_HostSelector,
                          CLinkServices::Program(),
                          nullptr,
                          &g_CriticalStop,
                          &GetLogWriter(),
                          "",
                          {}};
}
