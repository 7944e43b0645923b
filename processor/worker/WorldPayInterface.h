// CWorldPayInterface: the controller of the processor processing thread, which makes a pass whenever the
// request queue wakes it (a record queued, the batch hold changed; at least every 50 ms) and, on a copy of
// the queued records, cancels the queued requests of clients that aborted, hands every queued processor
// transaction to a worker thread of its own and passes a lone batch command to the database thread. It owns
// its worker threads: finished ones are joined on each pass, the rest by Stop. Start, Stop and the destructor
// are for the thread that runs `pump` (the window's thread); the passes run on the processing thread. The
// controller has no lock of its own; the worker list takes m_WorkersLock (never held while another lock is
// taken).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/Event.h"
#include "platform/MessagePump.h"
#include "platform/PlainMutex.h"
#include "platform/Thread.h"
#include "processor/ProcessorContext.h"
#include "processor/worker/Layer.h"
#include "server/request/HostRequestIds.h"
#include "server/request/RequestQueue.h"

inline constexpr char kInterfaceThreadFailedText[] =
    "The WorldPay Processing thread could NOT be started.\r\nThis error is FATAL!";
inline constexpr char kConnectFailedText[] = "Failed to Connect to WorldPay!";
inline constexpr char kStatusSuccessText[] = "Success";
inline constexpr char kLogBadBatchItem[] = "Batch in Progress - Bad List Item Shutting down Server!!";
inline constexpr char kLogWorkersLeft[] = "Processor stop: %d processor exchanges still busy after %u ms";

class CWorldPayInterface {
public:
    static constexpr uint32_t kPassMs = 50;          // the longest pause between two passes over the queue
    static constexpr uint32_t kStopBoundMs = 20000;  // Stop's longest wait for workers in flight

    explicit CWorldPayInterface(platform::MessagePump& pump, const CProcessorContext& context);
    // Stop, then forgets every worker number.
    virtual ~CWorldPayInterface();
    CWorldPayInterface(const CWorldPayInterface&) = delete;
    CWorldPayInterface& operator=(const CWorldPayInterface&) = delete;

    // Clears the processor-stop event, starts the processing thread and waits, delivering window messages,
    // until it is ready (TRUE) or its start-up test connection failed (reported; FALSE). A quit message, a
    // stop or CancelStart also give FALSE, without a report.
    bool Start();
    // The program stops while Start waits (called from a message Start delivers): sets the processor-stop
    // event, so the start-up test connection ends at once, and Start returns FALSE without a report. Outside
    // Start it does nothing. The window's thread only.
    void CancelStart();
    // Sets the processor-stop event, which ends every wait of the workers (their connects, name look-ups and
    // receives; no completion is opened afterwards), waits up to kStopBoundMs for the workers in flight, ends
    // the processing thread and joins every thread it started. A worker whose dial exchange is under way
    // (claimed by the dial thread, which stops after this) is waited for up to one dial exchange, so a stop
    // may exceed kStopBoundMs by that much. Any state; always 1.
    int Stop();
    // The start-up failure text, or "Success".
    std::string GetStatusText() const;

    // The passes of the processing thread over one snapshot of the queue, in this order.
    void SweepAborts(CTranRequestList& snapshot);
    void DispatchQueued(CTranRequestList& snapshot);
    // Before the built messages leave: the journal rows of the authorisations (an authorisation whose row
    // cannot be written is refused 1500 and dropped from `built`), the reversals' traces, the deferred
    // writes; with nothing built, the deferred writes alone.
    void JournalBeforeSending(std::vector<CTranRequest*>& built);
    // A built authorisation that does not leave: its journal row is closed.
    void NotSent(const CTranRequest& record);
    void GuardBatch(CTranRequestList& snapshot);

    // The numbers of the workers in flight.
    CHostRequestIds& WorkerNumbers() { return m_WorkerNumbers; }
    // Worker threads started and not yet joined.
    size_t WorkerThreadCount() const KX_EXCLUDES(m_WorkersLock);

private:
    struct Worker {
        std::shared_ptr<std::atomic<bool>> done;
        std::unique_ptr<platform::Thread> thread;
    };

    void Run();
    // The start-up test connection; false (status text set) when it failed.
    bool TestConnection();
    // Starts a worker thread on a copy of the record; false when no thread could be started.
    bool StartWorker(const CTranRequest& record, uint32_t number) KX_EXCLUDES(m_WorkersLock);
    // Joins the workers that have finished (all of them when `all`; those may still be running).
    void JoinWorkers(bool all) KX_EXCLUDES(m_WorkersLock);
    void Update(const CTranRequest& record) const;
    // To the operator through the seam (logged), or only to the log without one.
    void Report(const std::string& text) const;

    platform::MessagePump& m_Pump;
    CProcessorContext m_Context;
    std::string m_StatusText;
    platform::Event m_Started{true};
    platform::Event m_ConnectFailed{false};
    platform::Event m_Stop{false};
    platform::Event m_Wake{false};  // set by the request queue: a record queued, or the batch hold changed
    platform::Event m_WorkerEnded{false};  // set by each worker thread as it ends
    std::unique_ptr<platform::Thread> m_Thread;
    CHostRequestIds m_WorkerNumbers;
    CTranRequestList m_Snapshot;  // the processing thread's alone
    mutable platform::PlainMutex m_WorkersLock;
    std::list<Worker> m_Workers KX_GUARDED_BY(m_WorkersLock);
    std::atomic<bool> m_CloseAsked{false};  // the batch guard asked the main window to close
    bool m_Starting = false;                // Start waits; the window's thread alone
    bool m_StartCancelled = false;          // CancelStart came during that wait; the window's thread alone
};
