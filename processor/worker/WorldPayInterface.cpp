#include "processor/worker/WorldPayInterface.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/Clock.h"
#include "processor/OperatorSeam.h"
#include "processor/WaitWithMessagePump.h"
#include "processor/link/HostSelector.h"
#include "processor/link/SslHostClient.h"
#include "processor/tcmp/HostMessage.h"
#include "processor/worker/FlightJournal.h"
#include "processor/worker/ProcessorWorker.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamSettings.h"
#include "server/params/ParamStore.h"
#include "server/request/ReturnCodes.h"

namespace {

// The kinds the processor serves; voids, voice authorisations, captures and the operations by record number
// are settled by the database thread.
bool GoesToProcessor(int32_t kind) {
    return KindTraitsOf(kind).goesToProcessor;
}

bool IsBatchCommand(int32_t kind) {
    return KindTraitsOf(kind).holdsBatch;
}

}  // namespace

CWorldPayInterface::CWorldPayInterface(platform::MessagePump& pump, const CProcessorContext& context)
    : m_Pump(pump), m_Context(context), m_WorkerNumbers(*context.server.shutdown) {}

CWorldPayInterface::~CWorldPayInterface() {
    Stop();
    m_WorkerNumbers.RemoveAll();
}

bool CWorldPayInterface::Start() {
    if (m_Thread) Stop();
    // Cleared, not pulsed: a pulse would wake every thread waiting on the processor-stop event right now
    // (the POS connections' write-test waits among them) as if the processor had stopped.
    m_ConnectFailed.Reset();
    m_Started.Reset();
    m_Stop.Reset();
    m_Context.server.shutdown->Reset();
    m_StatusText.clear();
    m_CloseAsked = false;
    m_StartCancelled = false;
    // The processing thread, started; the main thread delivers its messages until the link test has passed
    // or failed.
    try {
        m_Thread = std::make_unique<platform::Thread>([this] { Run(); });
    } catch (const std::system_error&) {
        m_Thread.reset();
        Report(kInterfaceThreadFailedText);
        return false;
    }
    m_Thread->Resume();
    m_Starting = true;
    const int ended = WaitWithMessagePump(m_Pump, {&m_ConnectFailed, &m_Started, &m_Stop});
    m_Starting = false;
    // A stop during the wait is no failure of the processor: nothing to report.
    if (m_StartCancelled) return false;
    switch (ended) {
        case 0:
            Report(GetStatusText());
            return false;
        case 1:
            return true;
        default:
            return false;
    }
}

void CWorldPayInterface::CancelStart() {
    if (!m_Starting) return;
    m_StartCancelled = true;
    // The test connection's connect, look-up and handshake waits all end on the processor-stop event; the
    // stop event ends Start's own wait even before the processing thread has noticed.
    m_Context.server.shutdown->Set();
    m_Stop.Set();
}

int CWorldPayInterface::Stop() {
    // From now on no worker number is given out and every worker's wait ends.
    m_Context.server.shutdown->Set();
    // Wait, for a bounded time, for the workers to give their numbers back.
    // Each worker that ends wakes this wait, so the stop takes no longer than its slowest worker.
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        if (m_WorkerNumbers.GetCount() == 0) break;
        const uint32_t spent = platform::TickDiff(platform::GetTickCount(), start);
        if (spent >= kStopBoundMs) break;
        m_WorkerEnded.Wait(kStopBoundMs - spent);
    }
    if (const int left = m_WorkerNumbers.GetCount(); left != 0) {
        WriteLogLine(*m_Context.server.log, kLogWorkersLeft, left, kStopBoundMs);
        m_WorkerNumbers.RemoveAll();
    }
    // The processing thread, then the workers: their waits have ended, so none takes long.
    m_Stop.Set();
    if (m_Thread) m_Thread->Join();
    m_Started.Reset();
    m_Thread.reset();
    JoinWorkers(true);
    return 1;
}

std::string CWorldPayInterface::GetStatusText() const {
    return m_StatusText.empty() ? kStatusSuccessText : m_StatusText;
}

void CWorldPayInterface::Report(const std::string& text) const {
    if (m_Context.operatorSeam) {
        m_Context.operatorSeam->ReportMessage(text, true);
    } else {
        WriteLogLine(*m_Context.server.log, "%s", text.c_str());
    }
}

size_t CWorldPayInterface::WorkerThreadCount() const {
    platform::PlainLock lock(m_WorkersLock);
    return m_Workers.size();
}

void CWorldPayInterface::Run() {
    // The processor must answer a test connection before anything is dispatched.
    if (!TestConnection()) {
        m_ConnectFailed.Set();
        return;
    }
    m_Started.Set();
    // Each pass takes the queued records only; it runs when one arrives or the batch hold changes
    // (the queue sets the wake-up), and at least every kPassMs.
    CRequestQueue& queue = *m_Context.server.queue;
    queue.Watch(EStateOwner::kProcessorInterface, &m_Wake);
    for (;;) {
        m_Wake.Reset();
        queue.CopyInStates({kStateQueued}, m_Snapshot);
        SweepAborts(m_Snapshot);
        DispatchQueued(m_Snapshot);
        GuardBatch(m_Snapshot);
        JoinWorkers(false);
        if (platform::Event::WaitAny({&m_Stop, &m_Wake}, kPassMs) == 0) break;
    }
    queue.Unwatch(EStateOwner::kProcessorInterface, &m_Wake);
    m_Snapshot.clear();
}

bool CWorldPayInterface::TestConnection() {
    CParmFieldMap parameters;
    m_Context.server.params->GetParamSettings().GetParmMap(parameters);
    if (parameters.GetIntValue(kParmTransportMethod) == kTransportDialOnly) return true;
    if (parameters.GetValueText(kParmNoConnectOnStartup) == "Y") return true;
    m_Context.hosts->Reset();
    const CHostEndpoint endpoint = m_Context.hosts->GetCurrent();
    CSslHostClient client(m_Context);
    const int32_t seconds = parameters.GetIntValue(kParmIpConnectTimeout);
    if (!client.Connect(endpoint.GetAddress(), std::atoi(endpoint.GetPort().c_str()),
                        seconds > 0 ? static_cast<uint32_t>(seconds) * 1000u : 0u)) {
        m_StatusText = std::string(kConnectFailedText) + client.GetErrorText();
        return false;
    }
    client.Disconnect();
    return true;
}

void CWorldPayInterface::SweepAborts(CTranRequestList& snapshot) {
    for (CTranRequest& abort : snapshot) {
        if (abort.m_RequestClass != kClassAbort) continue;
        // Only records still waiting are cancelled, and only while they still wait: one that a worker or the
        // database thread took since the snapshot runs to its end. A reversal carries the address of the
        // void that asked for it, but no client waits for it: it is never cancelled.
        for (CTranRequest& record : snapshot) {
            if (record.m_RequestClass == kClassAbort || record.m_State == kStateAborted ||
                record.m_Kind == kKindReversal)
                continue;
            if (record.m_ClientAddress == abort.m_ClientAddress && record.m_State == kStateQueued) {
                record.m_State = kStateAborted;
                m_Context.server.queue->UpdateIfState(static_cast<uint32_t>(record.m_RequestNumber), record,
                                                      kStateQueued);
            }
        }
        abort.m_State = kStateFinished;
        Update(abort);
    }
}

void CWorldPayInterface::DispatchQueued(CTranRequestList& snapshot) {
    // The pass's messages are built first; their journal rows are written together before any leaves.
    std::vector<CTranRequest*> built;
    for (CTranRequest& record : snapshot) {
        if (record.m_State != kStateQueued || record.m_RequestClass != kClassEncrypted ||
            !GoesToProcessor(record.m_Kind))
            continue;
        // A record no message can be built for is refused with the builder's code and reason.
        if (!BuildHostMessage(record, m_Context)) {
            record.m_State = kStateRefused;
            Update(record);
            continue;
        }
        built.push_back(&record);
    }
    JournalBeforeSending(built);
    for (CTranRequest* builtRecord : built) {
        CTranRequest& record = *builtRecord;
        // A worker number; none is given out once the processor stops.
        const uint32_t number = m_WorkerNumbers.Next();
        if (number == 0) {
            NotSent(record);
            record.m_State = kStateRefused;
            record.m_ReturnCode = kRcShuttingDown;
            Update(record);
            continue;
        }
        // The queue holds the built message and the dispatched state before the worker exists, so the next
        // pass does not dispatch the record again.
        record.m_State = kStateDispatched;
        record.m_DispatchTime = platform::Now();
        Update(record);
        // A worker thread of its own sends the message and writes the answer back.
        if (!StartWorker(record, number)) {
            m_WorkerNumbers.Remove(number);
            NotSent(record);
            record.m_State = kStateRefused;
            record.m_ReturnCode = kRcAuthThreadFailed;
            Update(record);
        }
    }
}

void CWorldPayInterface::JournalBeforeSending(std::vector<CTranRequest*>& built) {
    CFlightJournal* journal = m_Context.journal;
    if (!journal) return;
    if (built.empty()) {
        journal->Flush();
        return;
    }
    if (journal->OpenAuthorisations(built)) return;
    // An authorisation whose row cannot be written is not sent: nothing would settle an approval of it that
    // a kill cut short. A reversal has its row already and goes.
    std::vector<CTranRequest*> going;
    for (CTranRequest* record : built) {
        if (!IsJournaledKind(record->m_Kind)) {
            going.push_back(record);
            continue;
        }
        record->m_State = kStateRefused;
        record->m_ReturnCode = kRcDatabaseError;
        Update(*record);
    }
    built.swap(going);
}

void CWorldPayInterface::NotSent(const CTranRequest& record) {
    // A reversal not sent keeps the row it stands for (its own, or the authorisation's it takes back).
    if (m_Context.journal && record.m_Kind != kKindReversal && !record.m_JournalHoldsReversal)
        m_Context.journal->CloseLater(record.m_JournalId);
}

void CWorldPayInterface::GuardBatch(CTranRequestList& snapshot) {
    // Only a held queue with a single record is looked at. The count tells first whether a copy is worth
    // taking: while the held queue drains it holds many records.
    if (!m_Context.server.queue->IsExclusive() || m_Context.server.queue->GetCount() != 1) return;
    m_Context.server.queue->CopyAll(snapshot);
    if (snapshot.size() != 1) return;
    CTranRequest& record = snapshot.front();
    // Only the batch command may be left in a held queue: anything else means the queue is broken.
    if (record.m_RequestClass != kClassExclusive) {
        WriteLogLine(*m_Context.server.log, "%s", kLogBadBatchItem);
        // The close is asked once per run: the window's stop sequence ends this thread anyway.
        if (!m_CloseAsked.exchange(true) && m_Context.operatorSeam)
            m_Context.operatorSeam->PostMainWindowClose();
    }
    // A batch command still waiting in the held queue is marked taken.
    if (record.m_State == kStateQueued && IsBatchCommand(record.m_Kind)) {
        record.m_State = kStateBatchTaken;
        Update(record);
    }
}

bool CWorldPayInterface::StartWorker(const CTranRequest& record, uint32_t number) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto request = std::make_shared<CTranRequest>(record);
    const CProcessorContext context = m_Context;
    CHostRequestIds* numbers = &m_WorkerNumbers;
    platform::Event* ended = &m_WorkerEnded;
    std::unique_ptr<platform::Thread> thread;
    try {
        thread = std::make_unique<platform::Thread>([context, request, number, numbers, done, ended] {
            CProcessorWorker(context).Run(std::move(*request), number, *numbers);
            done->store(true);
            ended->Set();
        });
    } catch (const std::system_error&) {
        return false;
    }
    thread->Resume();
    platform::PlainLock lock(m_WorkersLock);
    m_Workers.push_back(Worker{std::move(done), std::move(thread)});
    return true;
}

void CWorldPayInterface::JoinWorkers(bool all) {
    std::list<Worker> finished;
    {
        platform::PlainLock lock(m_WorkersLock);
        for (auto it = m_Workers.begin(); it != m_Workers.end();) {
            if (all || it->done->load()) {
                finished.splice(finished.end(), m_Workers, it++);
            } else {
                ++it;
            }
        }
    }
    for (Worker& worker : finished) worker.thread->Join();
}

void CWorldPayInterface::Update(const CTranRequest& record) const {
    m_Context.server.queue->Update(static_cast<uint32_t>(record.m_RequestNumber), record);
}
