/*
 * Bundles the addresses of three program globals; the bundle owns none of them.
 */
#include "server/ClientServices.h"

#include "server/CriticalStop.h"
#include "server/CryptoService.h"
#include "server/ParamStore.h"

CClientServices CClientServices::Program() { return CClientServices{&g_CryptoService, &g_ParamStore, &g_CriticalStop}; }
