// CProgram: the one owner of every program-wide object. It builds them in their fixed order (the log writer
// first, so that it outlives everything that logs), installs the local batch store behind its entry points,
// fills the one context (a server part and a processor part) from its own members, and destroys everything
// in the reverse order. The interfaces (client server, database thread, processor interface, reversal worker,
// dial backup) are built by whoever runs the program, each handed Context() or Server() by reference, and are
// started and stopped through their own Start and Stop; all of them must be gone before the program object.
// Built, used and destroyed on the main thread; the objects it owns guard themselves and may be used by any
// thread through the context.
#pragma once

#include <atomic>
#include <memory>

#include "app/program/Layer.h"
#include "localbatch/store/kxLocalBatchInstance.h"
#include "platform/Event.h"
#include "platform/MessagePump.h"
#include "processor/ProcessorContext.h"
#include "processor/link/HostAddressCache.h"
#include "processor/link/HostSelector.h"
#include "processor/link/SspiProvider.h"
#include "processor/tcmp/BatchSequencer.h"
#include "processor/tcmp/SynchroStan.h"
#include "processor/worker/FlightJournal.h"
#include "server/LockedText.h"
#include "server/OpenItemsCounter.h"
#include "server/ServerContext.h"
#include "server/crypto/CryptoService.h"
#include "server/log/CriticalStop.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamStore.h"
#include "server/request/RequestQueue.h"

class CProgram {
public:
    // Builds every object in the working folder, which must be chosen before (the log, the configuration
    // store, the STAN counters and the critical-stop file live there). Nothing is loaded or started: the
    // start-up loads the parameters and starts the crypto service and the TLS provider. `launchedByManager`:
    // the management application started the server (management mode, fixed for the program's life).
    explicit CProgram(bool launchedByManager = false);
    // Every member in the reverse order of construction; the log writer last, after it wrote what is pending.
    ~CProgram() = default;
    CProgram(const CProgram&) = delete;
    CProgram& operator=(const CProgram&) = delete;

    // The one context, handed by reference to every connection, thread, worker, settlement and batch step.
    const CProcessorContext& Context() const { return context_; }
    // Its server part, for the client server and the server core.
    const CServerContext& Server() const { return context_.server; }

    // The program-wide objects, in the order they are built. Public members named like plain fields, so that
    // a use reads as a member of the one program object (`program.requestQueue`), never as a global.
    CLogWriter log;                          // the server's one log
    CSspiProvider sspiProvider;              // the TLS credential; no security library loaded yet
    CRequestQueue requestQueue;              // the request queue proper
    CHostSelector hostSelector;              // the primary processor endpoint in use
    CHostAddressCache hostAddresses;         // the processor hosts' addresses; no look-up thread yet
    CSynchroStan synchroStan;                // the STAN counters' files
    COpenItemsCounter openItemsCounter;      // 0 until the database thread counts the open batch
    CBatchSequencer batchSequencer;          // the batch item numbers
    CLockedText currentBatchNo;              // empty until the database thread finds it
    CParamStore paramStore;                  // no record loaded
    CLockedText connectString;               // the batch database's path, set by the database thread
    platform::Event shutdownEvent{true};     // the processor-stop event (manual reset, not signalled)
    platform::Event dialLineEvent{true};     // set while the modem line is up (manual reset)
    CCryptoService cryptoService;            // nothing acquired
    CCriticalStop criticalStop;              // flag clear; its window starts now
    CRequestQueue reversalQueue;             // the reversal worker's intake queue
    std::atomic<bool> dialBackupRunning;     // true while a dial backup serves the dial line
    platform::WindowHandle trafficViewHwnd;  // the traffic list's window; null (posts dropped) without one
    kxLocalBatchInstance localBatch;  // the local batch store behind its five entry points (not opened)
    // The exchanges the processor answered so far: the reversal worker's cue to send kept reversals again.
    std::atomic<uint32_t> processorAnswers{0};

private:
    CProcessorContext context_;
    // The journal of money in flight, on the context's server part (so built after it).
    std::unique_ptr<CFlightJournal> flightJournal_;
};
