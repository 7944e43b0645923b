#include "processor/link/LinkServices.h"

#include "processor/link/SspiProvider.h"
#include "server/LogWriter.h"
#include "server/ParamStore.h"
#include "server/ProgramState.h"

CLinkServices CLinkServices::Program() {
    return {&g_SspiProvider, &g_ShutdownEvent, &g_ParamStore, &GetLogWriter()};
}
