/*
 * Binds the batch commands to the program's global objects; the initialisers follow the struct's
 * member order.
 */
#include "processor/batch/BatchServices.h"

#include "processor/ProcessorState.h"
#include "processor/link/HostSelector.h"
#include "processor/link/SspiProvider.h"

CBatchServices CBatchServices::Program() {
    return CBatchServices{&g_HostSelector, &g_SspiProvider, &g_DialLineEvent, &g_DialBackupRunning, "", {}};
}
