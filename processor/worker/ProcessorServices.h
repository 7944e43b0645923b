// The shared objects the processor interface, its workers and the reversal worker work with: the server
// context (queues, parameters, current batch number, processor-stop event, log, crypto service for the
// replies) and the processor link's own objects. The program's globals by default; tests hand in their own.
// A plain set of pointers, fixed before any of those threads starts and only read afterwards; each object
// guards itself.
#pragma once

#include <atomic>

#include "processor/link/LinkServices.h"
#include "processor/tcmp/HostMessage.h"
#include "server/ServerContext.h"

namespace platform {
class Event;
class WindowHandle;
}  // namespace platform
class CBatchSequencer;
class CHostSelector;
class COperatorSeam;
class CSynchroStan;

struct CProcessorServices {
    CServerContext server;
    CHostSelector* hosts;                   // processor endpoints with fail-over
    CSspiProvider* provider;                // the TLS credential
    CSynchroStan* stan;                     // trace and item numbers
    CBatchSequencer* sequencer;             // batch item numbers of approvals
    platform::Event* dialLineEvent;         // set while the modem line is up
    std::atomic<bool>* dialBackupRunning;   // a dial backup answers records handed to the dial line
    platform::WindowHandle* trafficView;    // the traffic list; a null handle drops the posts
    COperatorSeam* operatorSeam = nullptr;  // messages and the main window's close; none: logged only

    // What a TLS client of these threads takes: the provider and the context's stop event, parameters and
    // log.
    CLinkServices Link() const { return {provider, server.shutdown, server.params, server.log}; }
    // What the message builders read: the context's parameters and batch number, and the counters.
    CTcmpSources Tcmp() const { return {server.params, stan, server.currentBatchNo}; }

    // CServerContext::Program() and g_HostSelector, g_SspiProvider, g_SynchroStan, g_BatchSequencer,
    // g_DialLineEvent, g_DialBackupRunning and g_TrafficViewHwnd.
    static CProcessorServices Program();
};
