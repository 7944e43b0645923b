// The shared objects the processor interface, its workers and the reversal worker work with. The program's
// globals by default; tests hand in their own. A plain set of pointers, fixed before any of those threads
// starts; each object guards itself.
#pragma once

#include <atomic>

#include "processor/link/LinkServices.h"
#include "processor/tcmp/HostMessage.h"

namespace platform {
class Event;
class WindowHandle;
}  // namespace platform
class CBatchSequencer;
class CHostSelector;
class CLockedText;
class CRequestQueue;
class CSynchroStan;

struct CProcessorServices {
    CRequestQueue* queue;                  // the request queue
    CRequestQueue* reversalQueue;          // the reversal intake queue
    CParamStore* params;                   // merchant parameters, a fresh copy per read
    CHostSelector* hosts;                  // processor endpoints with fail-over
    CSspiProvider* provider;               // the TLS credential
    CSynchroStan* stan;                    // trace and item numbers
    CBatchSequencer* sequencer;            // batch item numbers of approvals
    CLockedText* currentBatchNo;           // the current batch number
    platform::Event* shutdownEvent;        // the processor-stop event (manual reset)
    platform::Event* dialLineEvent;        // set while the modem line is up
    std::atomic<bool>* dialBackupRunning;  // a dial backup answers records handed to the dial line
    platform::WindowHandle* trafficView;   // the traffic list; a null handle drops the posts
    CLogWriter* log;

    // What a TLS client of these threads takes.
    CLinkServices Link() const { return {provider, shutdownEvent, params, log}; }
    // What the message builders read.
    CTcmpSources Tcmp() const { return {params, stan, currentBatchNo}; }

    // g_RequestQueue, g_ReversalQueue, g_ParamStore, g_HostSelector, g_SspiProvider, g_SynchroStan,
    // g_BatchSequencer, g_CurrentBatchNo, g_ShutdownEvent, g_DialLineEvent, g_DialBackupRunning,
    // g_TrafficViewHwnd and the program's log writer.
    static CProcessorServices Program();
};
