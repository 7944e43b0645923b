#include "processor/db/DBProcessingThread.h"

#include <cstdlib>
#include <exception>
#include <optional>
#include <vector>

#include "foundation/db/kxCDBException.h"
#include "foundation/db/kxDBErrorGuard.h"
#include "foundation/db/kxScriptResource.h"
#include "foundation/kxString.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "processor/WaitWithMessagePump.h"
#include "processor/db/BatchNumber.h"
#include "processor/db/BatchSet.h"
#include "processor/db/DTBatchVersionSet.h"
#include "processor/db/FlightRecovery.h"
#include "processor/db/FreeTextMasking.h"
#include "processor/db/OneValue.h"
#include "processor/db/StanRepair.h"
#include "processor/db/StartFailure.h"
#include "processor/tcmp/BatchSequencer.h"
#include "processor/worker/JournalRetention.h"
#include "server/OpenItemsCounter.h"
#include "server/crypto/CryptoService.h"
#include "server/log/LogWriter.h"
#include "server/request/Amounts.h"

namespace {

// The table whose rows are the open batch: a batch file without it is not taken.
constexpr char kBatchTableName[] = "BATCH";

constexpr uint32_t kPollMs = 50;
constexpr int32_t kCurrentReleaseCents = 200;  // Release 2.00
constexpr size_t kBatchNumberLength = 9;

constexpr char kOpenNotHeldFilter[] = "IsOpen = 1 AND IsHeld = 0";
constexpr char kNewestSequenceSort[] = "Sequence DESC";
constexpr char kNotHeldFilter[] = "IsHeld = 0";
constexpr char kNewestIdSort[] = "Id DESC";

constexpr char kOpenCountSql[] = "SELECT Count(*) AS [Count] FROM BATCH WHERE IsOpen = 1";
constexpr char kHighestOpenSequenceSql[] =
    "SELECT  max(Sequence) AS [Sequence] FROM BATCH WHERE IsOpen = 1 AND IsHeld = 0";
constexpr char kHighestHeldSequenceSql[] =
    "SELECT  max(Sequence) AS [Sequence] FROM BATCH WHERE IsOpen = 1 AND IsHeld = 1";

// An upgrade changes the database file's name; a batch left open in an older file would be forgotten
// silently.
constexpr char kLogOtherBatchFile[] =
    "Batch database %s still holds %d open row(s) of a batch that this version will not settle: settle it "
    "with the version that wrote it";

constexpr char kLogPassFailed[] = "Database Processing pass ended early: %s";

// Immediate: the journal's connection may write beside this one (the reversal worker runs already).
constexpr char kBeginImmediate[] = "BEGIN IMMEDIATE";
constexpr char kCommit[] = "COMMIT";
constexpr char kRollback[] = "ROLLBACK";

int32_t ToInt(const std::string& text) {
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// The open rows of another version's batch file, read without changing it; 0 when it holds none or cannot be
// read as a batch database.
int32_t CountOpenRowsReadOnly(const std::string& path) {
    int32_t count = 0;
    kxIgnoreDBError([&] {
        kxCDatabase database;
        database.Open(path.c_str(), kxCDatabase::kOpenReadOnly);
        count = ToInt(ReadOneValue(database, kOpenCountSql, "Count"));
    });
    return count;
}

}  // namespace

CDBProcessingThread::CDBProcessingThread(const CProcessorContext& context, platform::MessagePump& pump,
                                         ReversalSink addReversal, MessageSink reportMessage)
    : m_Context(context),
      m_Pump(pump),
      m_ReportMessage(std::move(reportMessage)),
      m_AddReversal(addReversal),
      m_Store(m_Context, m_Database, std::move(addReversal)) {}

CDBProcessingThread::~CDBProcessingThread() {
    Stop();
}

bool CDBProcessingThread::Start() {
    if (m_Thread) Stop();  // a controller started twice runs one thread, never two
    // No event left over from an earlier run.
    m_FailedEvent.Reset();
    m_StartedEvent.Reset();
    m_StopEvent.Reset();
    m_Error.clear();
    m_Lasting = false;
    m_VersionOk = false;
    if (!m_Batch) {
        m_Error = kNoBatchSettlementText;
        return false;
    }

    // The database file and its schema; the connect text becomes the file's path.
    std::string path;
    kxDBFailure failure;
    if (!PrepareDatabase(path, failure)) {
        const std::string shown = path.empty() ? m_Context.server.connectString->Get() : path;
        m_Error = kxString::Formatted(kDBPrepareFailedFormat, shown.c_str(), failure.text.c_str()).Str();
        m_Lasting = IsLastingDatabaseFailure(failure);
        return false;
    }
    m_Context.server.connectString->Set(path);
    if (m_Context.journal) m_Context.journal->Attach(path);

    // The thread, created suspended, then resumed.
    try {
        m_Thread = CreateThread([this] { ThreadBody(); });
    } catch (const std::exception&) {
        m_Thread.reset();
    }
    if (!m_Thread) {
        Report(kDBThreadNotStartedText);
        return false;
    }
    m_Thread->Resume();

    // Started, failed, or a quit reached while waiting (the thread is then left to Stop).
    const int result = WaitWithMessagePump(m_Pump, {&m_FailedEvent, &m_StartedEvent});
    if (result == 1) return true;
    if (result == 0) {
        m_Thread->Join();
        Stop();
    }
    return false;
}

bool CDBProcessingThread::Stop() {
    m_StopEvent.Set();
    // The thread is joined whenever it exists, before the database it uses is closed.
    if (m_Thread) m_Thread->Join();
    if (m_Context.journal) m_Context.journal->Detach();
    if (m_Database.IsOpen()) {
        if (auto error = kxCatchDBError([&] { m_Database.Close(); }))
            WriteLogLine(Log(), "%s", error->c_str());
    }
    m_Thread.reset();
    m_StartedEvent.Reset();
    return true;
}

bool CDBProcessingThread::GetBatchCounts() {
    std::string count, open, held;
    if (auto failure = kxCatchDBFailure([&] {
            count = ReadOneValue(m_Database, kOpenCountSql, "Count");
            open = ReadOneValue(m_Database, kHighestOpenSequenceSql, "Sequence");
            held = ReadOneValue(m_Database, kHighestHeldSequenceSql, "Sequence");
        })) {
        m_Error = failure->text;  // the counters stay as they were
        m_CountsFailure = std::move(*failure);
        return false;
    }
    m_Context.server.openItems->Set(ToInt(count));
    int32_t heldBase = ToInt(held);
    if (heldBase < kHeldSequenceBase) heldBase = kHeldSequenceBase;
    m_Context.sequencer->Reset(ToInt(open), heldBase);
    return true;
}

void CDBProcessingThread::RunPass(CTranRequestList& snapshot) {
    ProcessNewRequests(snapshot);
    WriteApprovedRequests(snapshot);
    // A batch command waits while a record given up with an unknown outcome has not been looked up.
    if (!m_Store.HasUnsettledRecords()) ProcessBatchCommands(snapshot);
    ScratchWrite(snapshot);
}

void CDBProcessingThread::ProcessNewRequests(CTranRequestList& snapshot) {
    m_Local.ProcessNewRequests(snapshot, [this](CTranRequest& record) { return SettleLocally(record); });
}

int32_t CDBProcessingThread::SettleLocally(CTranRequest& record) {
    return m_Local.Settle(record);
}

void CDBProcessingThread::ProcessBatchCommands(CTranRequestList& snapshot) {
    if (m_Batch) m_Batch->ProcessBatchCommands(snapshot);
}

bool CDBProcessingThread::FinishConfirmedClose() {
    if (!m_Batch) return true;
    std::optional<kxDBFailure> failure = m_Batch->FinishConfirmedClose();
    if (!failure) return true;
    failure->text = kCloseNotFinishedText + failure->text;
    return StartFailed(*failure);
}

void CDBProcessingThread::CommitOpenPass() {
    m_Store.CommitPass();
}

void CDBProcessingThread::WriteApprovedRequests(CTranRequestList& snapshot) {
    m_Store.WriteApprovedRequests(snapshot);
}

void CDBProcessingThread::ScratchWrite(CTranRequestList& snapshot) {
    m_Store.ScratchWrite(snapshot);
}

bool CDBProcessingThread::EncryptBatchField(const std::string& text, const std::string& salt,
                                            std::string& hex) {
    return m_Context.server.crypto->EncryptStrong_db3DES(salt, text, hex);
}

bool CDBProcessingThread::DecryptBatchField(const std::string& hex, const std::string& salt,
                                            std::string& text) {
    return m_Context.server.crypto->DecryptStrong_db3DES(salt, hex, text);
}

bool CDBProcessingThread::PrepareDatabase(std::string& path, kxDBFailure& failure) {
    // A batch file that is there but holds no BATCH table, or a damaged page, is refused before anything is
    // written to it, never made anew over the open batch it may have held.
    std::string errorText;
    return kxCDatabase::PrepareDatabase(path, errorText, kBatchSchemaScriptId, kBatchSchemaExtraScriptId,
                                        kBatchDatabaseBaseName, false, kBatchTableName, &failure);
}

std::unique_ptr<platform::Thread> CDBProcessingThread::CreateThread(std::function<void()> body) {
    return std::make_unique<platform::Thread>(std::move(body));
}

// --- The thread ---

void CDBProcessingThread::ThreadBody() {
    if (!StartUp()) {
        m_FailedEvent.Set();
        return;
    }
    m_StartedEvent.Set();
    PollLoop();
}

bool CDBProcessingThread::StartUp() {
    bool opened = false;
    if (auto failure = kxCatchDBFailure([&] {
            // The database, and the batch rows through a record set.
            if (m_Database.IsOpen()) m_Database.Close();
            m_Database.Open(m_Context.server.connectString->Get().c_str());
            CBatchSet batch(&m_Database);
            if (!batch.Open()) return;
            opened = true;
            // The current batch number.
            FindCurrentBatchNumber(batch);
            batch.Close();
        })) {
        return StartFailed(*failure);
    }
    if (!opened) return false;
    // A batch the processor already has, left open by a stop before its rows were marked, is closed first;
    // when it cannot be, the start ends by the failure's kind (a later start finishes it).
    if (!FinishConfirmedClose()) return false;
    // Money left in flight by the last run is settled before any client is served; a journal that cannot
    // be read ends the start, since every sale would then be refused.
    if (!RecoverFlights()) return false;
    // The counters; trace and item number files that are missing or damaged are set before any message
    // goes out.
    if (!GetBatchCounts()) return StartFailed(m_CountsFailure);
    if (!RepairStanCounters(m_Database, *m_Context.stan, m_Context.server.currentBatchNo->Get(), Log(),
                            m_Error, m_Lasting))
        return false;
    // Only then the journal's rows of batches closed before go: the recovery and the repairs have read them.
    DeleteSettledFlights();
    // Last, the free text that rows of earlier versions keep in clear is masked, once per file; a failure is
    // logged and tried again at the next start.
    MaskFreeTextOfEarlierRows(m_Database, Log());
    // The version row; a failure here only leaves the flag clear.
    CheckVersion();
    ReportOtherBatchFiles();
    return true;
}

bool CDBProcessingThread::StartFailed(const kxDBFailure& failure) {
    m_Error = kxString::Formatted(kDBStartFailedFormat, m_Context.server.connectString->Get().c_str(),
                                  failure.text.c_str())
                  .Str();
    m_Lasting = IsLastingDatabaseFailure(failure);
    return false;
}

bool CDBProcessingThread::RecoverFlights() {
    if (!m_Context.journal) return true;
    std::optional<kxDBFailure> failure = CFlightRecovery(m_Context, m_Database, m_AddReversal).Recover();
    if (!failure) return true;
    failure->text = kJournalNotSettledText + failure->text;
    return StartFailed(*failure);
}

void CDBProcessingThread::DeleteSettledFlights() {
    if (auto error = kxCatchDBError([&] {
            m_Database.ExecuteSQL(kBeginImmediate, true);
            try {
                DeleteSettledJournalRows(m_Database, m_Context.server.currentBatchNo->Get(), Log());
                m_Database.ExecuteSQL(kCommit, true);
            } catch (...) {
                kxIgnoreDBError([&] { m_Database.ExecuteSQL(kRollback, true); });
                throw;
            }
        })) {
        WriteLogLine(Log(), kLogJournalDeleteFailed, error->c_str());
        return;
    }
    EmptyWriteAheadLog(m_Database, Log());
}

void CDBProcessingThread::FindCurrentBatchNumber(CBatchSet& batch) {
    const std::string today = BatchDayText(platform::Now());
    // The newest open row decides, whatever its day; a restart with no open rows keeps the number it had.
    batch.m_strFilter = kOpenNotHeldFilter;
    batch.m_strSort = kNewestSequenceSort;
    batch.Requery();
    if (!batch.IsEOF()) {
        m_Context.server.currentBatchNo->Set(
            batch.m_BatchNo.size() == kBatchNumberLength ? batch.m_BatchNo : FirstBatchNumber(today));
    }
    if (!m_Context.server.currentBatchNo->Get().empty()) return;
    // No number yet: the one after the newest row's, on today's date.
    batch.m_strFilter = kNotHeldFilter;
    batch.m_strSort = kNewestIdSort;
    batch.Requery();
    m_Context.server.currentBatchNo->Set(batch.IsEOF() ? FirstBatchNumber(today)
                                                       : NextBatchNumber(batch.m_BatchNo, today));
}

void CDBProcessingThread::CheckVersion() {
    m_VersionOk = false;
    kxIgnoreDBError([&] {
        CDTBatchVersionSet version(&m_Database);
        version.m_strFilter = std::string("Name = '") + kVersionStampName + "'";
        if (version.Open() && !version.IsEOF())
            m_VersionOk = AmountToCents(version.m_Release) >= kCurrentReleaseCents;
        version.Close();
    });
}

void CDBProcessingThread::ReportOtherBatchFiles() {
    const std::string own = m_Context.server.connectString->Get();
    const std::string folder = kxCDatabase::kDatabaseFolder;
    std::vector<std::string> names;
    if (!platform::ListFolderNames(folder, names)) return;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        if (name.size() < 3 || name.compare(name.size() - 3, 3, ".db") != 0 || path == own) continue;
        const int32_t open = CountOpenRowsReadOnly(path);
        if (open > 0) WriteLogLine(Log(), kLogOtherBatchFile, path.c_str(), open);
    }
}

void CDBProcessingThread::PollLoop() {
    // Each pass takes the records of the thread's own states only; it runs when one of them is written (the
    // queue sets the wake-up), and at least every kPollMs (approved records not stored yet are tried again).
    CRequestQueue& queue = *m_Context.server.queue;
    queue.Watch(EStateOwner::kDatabase, &m_Wake);
    CTranRequestList snapshot;
    for (;;) {
        m_Wake.Reset();
        queue.CopyInStates({kStateQueued, kStateApproved, kStateBatchTaken, kStateWriteTest}, snapshot);
        try {
            RunPass(snapshot);
        } catch (const std::exception& e) {
            // The thread goes on with the next pass; what the pass had written is committed and answered.
            WriteLogLine(Log(), kLogPassFailed, e.what());
            m_Store.CommitPass();
        }
        if (platform::Event::WaitAny({&m_StopEvent, &m_Wake}, kPollMs) == 0) break;
    }
    queue.Unwatch(EStateOwner::kDatabase, &m_Wake);
    m_Store.AbandonRetries();
}

void CDBProcessingThread::Report(const std::string& text) {
    if (m_ReportMessage) {
        m_ReportMessage(text);
    } else {
        WriteLogLine(Log(), "%s", text.c_str());
    }
}
