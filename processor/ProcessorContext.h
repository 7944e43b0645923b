// The processor part of the program's one context: the server part and the processor link's own program-wide
// objects (host selector, TLS provider, STAN counters, batch sequencer, dial line, traffic window). The
// program object (app/) fills it once from its own members and hands it, by reference, to the processor
// interface, its workers, the reversal worker, the database thread, the batch steps, the dial backup and
// every processor-link connection; tests fill it from a program object of their own or from objects of the
// test's own. A plain set of pointers, fixed before any of those threads starts and only read afterwards;
// each object guards itself.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/MessagePump.h"
#include "processor/Layer.h"
#include "server/ServerContext.h"

namespace platform {
class Event;
}  // namespace platform
class CBatchSequencer;
class CFlightJournal;
class CHostAddressCache;
class CHostSelector;
class COperatorSeam;
class CSspiProvider;
class CSynchroStan;

// Posted to the traffic view by the processor workers; wParam 0 over IP, 20 over dial.
inline constexpr uint32_t WM_APP_TRAFFIC_SENT = platform::WM_APP + 4;
inline constexpr uint32_t WM_APP_TRAFFIC_RECEIVED = platform::WM_APP + 5;
inline constexpr intptr_t kTrafficOverIp = 0;
inline constexpr intptr_t kTrafficOverDial = 20;

struct CProcessorContext {
    CServerContext server;                 // queues, parameters, batch number, stop event, log, crypto
    CHostSelector* hosts;                  // processor endpoints with fail-over
    CSspiProvider* provider;               // the TLS credential
    CSynchroStan* stan;                    // trace and item numbers
    CBatchSequencer* sequencer;            // batch item numbers of approvals
    platform::Event* dialLineEvent;        // set while the modem line is up (manual reset)
    std::atomic<bool>* dialBackupRunning;  // true while a dial backup answers records handed to the dial line
    platform::WindowHandle* trafficView;   // the traffic list; a null handle drops the posts
    COperatorSeam* operatorSeam = nullptr;   // messages for the operator and the main window's close; none:
                                             // messages are only logged and nothing asks for a close
    CHostAddressCache* addresses = nullptr;  // the processor hosts' addresses, looked up on one shared thread
                                             // and kept a minute; none: each connection looks its host up
    CFlightJournal* journal = nullptr;       // the journal of money in flight; none: nothing is journaled
    // The exchanges the processor answered (the workers add, the reversal worker reads); none: not counted.
    std::atomic<uint32_t>* processorAnswers = nullptr;
};
