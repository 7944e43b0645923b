// The shared objects a POS client connection works with: the crypto service, the parameter store and the
// critical-stop switch. The program's globals by default; tests hand in objects of their own. A plain set of
// pointers, fixed before the server starts and read by every connection thread; each object guards itself.
#pragma once

class CCryptoService;
class CParamStore;
class CCriticalStop;

struct CClientServices {
    CCryptoService* crypto;
    CParamStore* params;
    CCriticalStop* criticalStop;

    // g_CryptoService, g_ParamStore and g_CriticalStop.
    static CClientServices Program();
};
