// CDBProcessingThread: owns the batch database and the one thread that reads and writes it. The thread finds
// the current batch number and the batch counters at its start (and repairs trace and item number files that
// hold no number, processor/db/StanRepair.h), checks the database version, then makes a pass whenever the
// request queue wakes it (a record entered one of its states; at least every 50 ms) and serves the states
// meant for it through its parts: the local settlement, the
// approved-row store (approved transactions, write tests) and the batch settlement it is given (batch
// commands), which works on the thread as its IBatchStore. Start, Stop and the queries are for the
// controlling (window) thread; the passes run on the database thread only. No lock of its own: the queue, the
// counters and the crypto service guard themselves, and the database object is touched by Start and Stop only
// while no thread runs.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/db/kxCDatabase.h"
#include "foundation/db/kxDBFailure.h"
#include "platform/Event.h"
#include "platform/MessagePump.h"
#include "platform/Thread.h"
#include "processor/ProcessorContext.h"
#include "processor/db/ApprovedStore.h"
#include "processor/db/BatchStore.h"
#include "processor/db/Layer.h"
#include "processor/db/LocalSettlement.h"
#include "server/LockedText.h"
#include "server/ServerContext.h"
#include "server/request/RequestQueue.h"

class CBatchSequencer;
class CBatchSet;
class CLogWriter;

// Texts of the thread's start.
inline constexpr char kDBPrepareFailedFormat[] =
    "Failed to create/open/verify the database: (filename: \"%s\"), (error: \"%s\")";
inline constexpr char kDBThreadNotStartedText[] =
    "The Database Processing thread could NOT be started.\r\nThis error is FATAL!";
inline constexpr char kNoBatchSettlementText[] = "The database thread has no batch settlement";
// A batch database that the thread's start cannot read, and why.
inline constexpr char kDBStartFailedFormat[] = "The batch database %s cannot be used: %s";
inline constexpr char kCloseNotFinishedText[] =
    "the close of a batch the processor confirmed could not be finished: ";
inline constexpr char kJournalNotSettledText[] =
    "the journal of authorisations in flight could not be settled: ";
// The base name of the batch database file ("Quillon_<FileVersion>.db").
inline constexpr char kBatchDatabaseBaseName[] = "Quillon";

class CDBProcessingThread : public IBatchStore {
public:
    // Hands a settled void to the reversal worker (record copy, reason).
    using ReversalSink = CApprovedStore::ReversalSink;
    // Shows (or, without a window, logs) a message for the operator.
    using MessageSink = std::function<void(const std::string&)>;

    // Works with the context's objects: from its server part the queue, the crypto service, the open-item
    // counter, the current batch number, the connect text, the critical stop, the parameters, the stop event
    // and the log; from its processor part the batch sequencer, the STAN counters (the item numbers of
    // locally settled voice authorisations, the trace numbers of a batch upload, the item numbers' restart
    // after a batch close) and, for a batch upload, the hosts, the TLS provider and the dial line. Start
    // waits while delivering `pump`'s messages (the controlling thread's). Without `addReversal` a settled
    // void's reversal is logged as lost; without `reportMessage` operator messages are logged.
    CDBProcessingThread(const CProcessorContext& context, platform::MessagePump& pump,
                        ReversalSink addReversal = {}, MessageSink reportMessage = {});
    // Stop, then the members.
    ~CDBProcessingThread() override;
    CDBProcessingThread(const CDBProcessingThread&) = delete;
    CDBProcessingThread& operator=(const CDBProcessingThread&) = delete;

    // Prepares the database file (folder, schema scripts; the connect text becomes its path), starts the
    // thread and waits, pumping messages, until it has started (true) or failed (false, GetErrorText says
    // why; the controller is stopped again). A quit message during the wait gives false and leaves the thread
    // to Stop.
    bool Start();
    // Ends the thread after its current pass (joining any thread that exists, also after a failed or
    // interrupted Start), then closes the database. Always true; harmless when never started or stopped
    // twice.
    bool Stop();

    // After Start returned true: the VERSION row 'DB_STAMP' has a Release of 2.00 or more.
    bool IsDatabaseVersionCurrent() const { return m_VersionOk; }
    // After Start returned false: why.
    std::string GetErrorText() const { return m_Error; }
    // After Start returned false: whether a restart cannot cure the failure (a damaged batch database, a
    // folder or a FIFO where a counter file belongs) rather than one that may pass (busy, an I/O error).
    bool CannotBeCuredByRestart() const { return m_Lasting; }

    // --- On the database thread only ---

    // Re-reads the open-item count and the highest sequence numbers (not held, held) and resets the open-item
    // counter and the batch sequencer (the held base at least 10000). False on a database error (the error
    // text is set, the counters unchanged).
    bool GetBatchCounts() override;
    // One poll pass over a snapshot of the queue, the four operations in order.
    void RunPass(CTranRequestList& snapshot);
    // Queued kinds settled without the processor (voids, captures, adjustments, voice authorisations), by
    // the local settlement through SettleLocally.
    void ProcessNewRequests(CTranRequestList& snapshot);
    // Approved (rows stored) and write test, by the approved-row store.
    void WriteApprovedRequests(CTranRequestList& snapshot);
    static constexpr uint32_t kStoreRetryMs = CApprovedStore::kStoreRetryMs;
    // Batch taken: the first batch command of the snapshot, served by the batch settlement.
    void ProcessBatchCommands(CTranRequestList& snapshot);
    void ScratchWrite(CTranRequestList& snapshot);
    // At start, before the counters are read: the batch settlement finishes a close left half done by a stop.
    // False (the start's error set) when it could not be finished.
    bool FinishConfirmedClose();
    // At start, before the counters are read: what the journal of money in flight holds open from the last
    // run is settled (reversed, closed, or listed to be settled by hand); nothing without a journal. False
    // (the start's error set) when the journal could not be read or written.
    bool RecoverFlights();
    // At start, after the recovery and the counter repairs have read the journal: its closed rows of batches
    // closed before are deleted (processor/worker/JournalRetention.h); a failure is logged and the start
    // goes on.
    void DeleteSettledFlights();

    // The batch commands' server (processor/batch/); set once before Start or the first pass. Without one,
    // Start fails and a pass leaves batch commands waiting.
    void SetBatchSettlement(std::unique_ptr<IBatchSettlement> settlement) { m_Batch = std::move(settlement); }

    // The store of the batch settlement.
    kxCDatabase& BatchDatabase() override { return m_Database; }
    const CProcessorContext& BatchContext() const override { return m_Context; }
    void CommitOpenPass() override;

    // The stored-data cipher over the crypto service: upper-case hex of `text` under `salt`, and back. False
    // when the crypto service fails (it logs why).
    bool EncryptBatchField(const std::string& text, const std::string& salt, std::string& hex);
    bool DecryptBatchField(const std::string& hex, const std::string& salt, std::string& text) override;

protected:
    // Seams for tests. The settlement of one claimed record of ProcessNewRequests: one of the
    // CLocalSettlement::eSettle results.
    virtual int32_t SettleLocally(CTranRequest& record);
    // The database preparation: the file checked, the schema scripts, the path into `path`; false with why.
    virtual bool PrepareDatabase(std::string& path, kxDBFailure& failure);
    // A new suspended thread running `body`; throws (std::system_error) when none can be created.
    virtual std::unique_ptr<platform::Thread> CreateThread(std::function<void()> body);

    kxCDatabase& Database() { return m_Database; }
    const CProcessorContext& Context() const { return m_Context; }
    // Runs once the processor confirmed an upload's trailer and the close note is written, before the rows
    // are marked closed (tests stop the process here).
    void OnTrailerConfirmed() override {}

private:
    void ThreadBody();
    bool StartUp();
    // Sets the start's error for a database failure, naming the file, and whether a restart cures it (by
    // SQLite's result code, processor/db/StartFailure.h); false.
    bool StartFailed(const kxDBFailure& failure);
    void FindCurrentBatchNumber(CBatchSet& batch);
    void CheckVersion();
    void ReportOtherBatchFiles();
    void PollLoop();

    void Report(const std::string& text);
    CLogWriter& Log() const { return *m_Context.server.log; }

    CProcessorContext m_Context;
    platform::MessagePump& m_Pump;
    MessageSink m_ReportMessage;
    ReversalSink m_AddReversal;
    bool m_VersionOk = false;
    platform::Event m_FailedEvent{false};  // auto reset: the thread's start-up failed
    platform::Event m_StartedEvent{true};  // manual reset: the thread runs its poll loop
    std::string m_Error;
    kxDBFailure m_CountsFailure;         // GetBatchCounts' last failure, with SQLite's codes
    bool m_Lasting = false;              // the start's failure is one a restart cannot cure
    platform::Event m_StopEvent{false};  // auto reset: end the poll loop
    platform::Event m_Wake{false};  // set by the request queue: a record entered one of the thread's states
    std::unique_ptr<platform::Thread> m_Thread;
    std::unique_ptr<IBatchSettlement> m_Batch;
    kxCDatabase m_Database;
    // The batch a standing close note names comes from the batch settlement, which owns the note.
    CLocalSettlement m_Local{m_Context, m_Database,
                             [this] { return m_Batch ? m_Batch->NotedBatch() : std::nullopt; }};
    CApprovedStore m_Store;
};
