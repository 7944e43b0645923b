#include "processor/dial/DialServices.h"

#include "processor/dial/DialLineEvent.h"
#include "server/LogWriter.h"
#include "server/ParamStore.h"
#include "server/RequestQueue.h"

CDialServices CDialServices::Program() {
    return {&g_RequestQueue, &g_ParamStore, &g_DialLineEvent, &GetLogWriter()};
}
