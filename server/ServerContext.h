// The server part of the program's one context: the program-wide objects the server's threads share. The
// program object (app/) fills it once from its own members and hands it, by reference, to each connection,
// thread, worker and settlement step, which reach shared objects only through it; tests fill it from a
// program object of their own or from objects of the test's own. A plain set of pointers, fixed before any
// thread that uses it starts and only read afterwards; each object guards itself (see its header for its
// lock).
#pragma once

#include "server/Layer.h"

namespace platform {
class Event;
}
class CCriticalStop;
class CCryptoService;
class CLockedText;
class CLogWriter;
class COpenItemsCounter;
class CParamStore;
class CRequestQueue;

struct CServerContext {
    CRequestQueue* queue;            // the request queue
    CRequestQueue* reversalQueue;    // the reversal worker's intake queue
    CCryptoService* crypto;          // keys, login keys, client-key ciphers, card readers
    CParamStore* params;             // the merchant parameter record and the crypto seed
    CCriticalStop* criticalStop;     // refuses logins once set
    COpenItemsCounter* openItems;    // open items of the current batch (batch-full check)
    CLockedText* currentBatchNo;     // the current batch number
    CLockedText* connectString;      // the batch database's connect text
    platform::Event* shutdown;       // the processor-stop event (manual reset)
    CLogWriter* log;                 // the server's log
    bool launchedByManager = false;  // started by the management application (off unless it says so)
};
