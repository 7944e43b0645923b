#include "processor/dial/DialServices.h"

#include "processor/dial/DialLineEvent.h"

CDialServices CDialServices::Program() {
    return {CServerContext::Program(), &g_DialLineEvent};
}
