/*
 * Gathers the addresses of the program's shared link objects into one set of pointers.
 */
#include "processor/link/LinkServices.h"

#include "processor/link/SspiProvider.h"
#include "server/ProgramState.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamStore.h"

CLinkServices CLinkServices::Program() {
    return {&g_SspiProvider, &g_ShutdownEvent, &g_ParamStore, &GetLogWriter()};
}
