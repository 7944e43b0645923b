/*
 * Gathers the program's own objects; pump and operatorSeam stay null.
 */
#include "processor/dial/DialServices.h"

#include "processor/ProcessorState.h"

CDialServices CDialServices::Program() {
    return {CServerContext::Program(), &g_DialLineEvent, &g_DialBackupRunning};
}
