/*
 * Builds the default set of services from the addresses of the program's globals, so every holder
 * of a copy works on the same objects.
 */
#include "processor/worker/ProcessorServices.h"

#include "processor/ProcessorState.h"
#include "processor/link/HostSelector.h"
#include "processor/link/SspiProvider.h"
#include "processor/tcmp/BatchSequencer.h"
#include "processor/tcmp/SynchroStan.h"

CProcessorServices CProcessorServices::Program() {
    // Values follow the declaration order of the members; operatorSeam, the last, is left out and
    // stays null.
    return {CServerContext::Program(), &g_HostSelector,  &g_SspiProvider,      &g_SynchroStan,
            &g_BatchSequencer,         &g_DialLineEvent, &g_DialBackupRunning, &g_TrafficViewHwnd};
}
