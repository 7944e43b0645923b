#include "processor/link/LinkServices.h"

#include "processor/link/SspiProvider.h"
#include "server/ServerContext.h"

CLinkServices CLinkServices::Program() {
    const CServerContext context = CServerContext::Program();
    return {&g_SspiProvider, context.shutdown, context.params, context.log};
}
