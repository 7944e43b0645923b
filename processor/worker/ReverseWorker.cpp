#include "processor/worker/ReverseWorker.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/Clock.h"
#include "processor/OperatorSeam.h"
#include "processor/WaitWithMessagePump.h"
#include "processor/worker/FlightJournal.h"
#include "processor/worker/ProcessorWorker.h"
#include "server/log/LogWriter.h"
#include "server/request/ReplyFrame.h"
#include "server/request/ReturnCodes.h"

namespace {

// A reversal record's next attempt waits in the intake queue as added: queued, its reply cleared.
void MakeQueued(CTranRequest& record) {
    record.m_State = kStateQueued;
    record.m_RequestClass = kClassEncrypted;
    ClearReplyButOutgoing(record.m_HostResponse);
}

void LogOutcome(CLogWriter& log, const CTranRequest& record) {
    WriteLogLine(log, kLogReversalOutcome,
                 record.m_State == kStateApproved ? kReversalApproved : kReversalDeclined,
                 record.m_ReversalAttempts, ReversalReconciliationText(record).c_str());
}

}  // namespace

std::string ReversalReconciliationText(const CTranRequest& record) {
    // What the record holds of the client's (its void's or a stored row's) is shown as every log line shows a
    // client's text.
    // A reversal of an approval for another amount than was asked shows both.
    const std::string asked =
        record.m_AskedAmount.empty() ? std::string() : " Asked:" + record.m_AskedAmount.ForTheLog();
    return "Acct:" + record.m_AcctNo.MaskedForTheLog() + " Amount:" + record.m_Authorize.ForTheLog() + asked +
           " RefNo:" + record.m_RefNo.ForTheLog() + " AuthCode:" + record.m_ApprovalCode.ForTheLog() +
           " Target:" + std::to_string(record.m_TargetKind) + " Invoice:" + record.m_InvoiceNo.ForTheLog() +
           " for " + record.GetClientAddress().ForTheLog();
}

CReverseWorker::CReverseWorker(platform::MessagePump& pump, const CProcessorContext& context)
    : m_Pump(pump), m_Context(context) {}

CReverseWorker::~CReverseWorker() {
    Stop();
}

bool CReverseWorker::Start() {
    if (m_Thread) Stop();
    // A new run follows nothing of the last one: those numbers may name other records by now.
    m_Failed.Reset();
    m_Started.Reset();
    m_Stop.Reset();
    m_Followed.clear();
    ReturnKeptToIntake();
    // The thread, started; the main thread delivers its messages until it has started or failed.
    try {
        m_Thread = std::make_unique<platform::Thread>([this] { Run(); });
    } catch (const std::system_error&) {
        m_Thread.reset();
        if (m_Context.operatorSeam) {
            m_Context.operatorSeam->ReportMessage(kReverseThreadFailedText, true);
        } else {
            WriteLogLine(*m_Context.server.log, "%s", kReverseThreadFailedText);
        }
        return false;
    }
    m_Thread->Resume();
    if (WaitWithMessagePump(m_Pump, {&m_Failed, &m_Started, &m_Stop}) == 1) return true;
    Stop();
    return false;
}

bool CReverseWorker::Stop() {
    m_Stop.Set();
    if (m_Thread) {
        m_Thread->Join();
        m_Thread.reset();
    }
    m_Started.Reset();
    return true;
}

void CReverseWorker::AddReversal(CTranRequest record, const std::string& reason) {
    QueueReversal(m_Context, std::move(record), reason);
    m_Wake.Set();
}

void CReverseWorker::MoveIntake() {
    CTranRequestList intake;
    m_Context.server.reversalQueue->CopyAll(intake);
    for (CTranRequest& record : intake) {
        const uint32_t intakeNumber = static_cast<uint32_t>(record.m_RequestNumber);
        // A reversal whose row could not be written when it was added is tried again before it goes.
        JournalReversal(record);
        // While a batch command holds the request queue the reversal waits in the intake queue, in order.
        if (m_Context.server.queue->Enqueue(record) == CRequestQueue::kHeldExclusively) return;
        m_Context.server.reversalQueue->Remove(intakeNumber);
        m_Followed.push_back(static_cast<uint32_t>(record.m_RequestNumber));
    }
}

void CReverseWorker::FollowUp() {
    if (m_Followed.empty()) return;
    m_Context.server.queue->CopySelected(m_Followed, m_FollowUp);
    for (CTranRequest& record : m_FollowUp) {
        const bool retry = record.m_ReversalAttempts < kMaxAttempts;
        switch (record.m_State) {
            case kStateApproved:
            case kStateDeclined:
                // A reversal the start recovered has no client key: its reply could not be built for a
                // client, so the outcome itself is logged.
                if (record.m_ClientKey.empty()) {
                    LogOutcome(*m_Context.server.log, record);
                } else {
                    LogResult(record.GetResponse());
                }
                if (record.m_State == kStateDeclined)
                    WriteLogLine(*m_Context.server.log, kLogReversalDeclined,
                                 record.m_ReversedBatchNo.ForTheLog().c_str(),
                                 ReversalReconciliationText(record).c_str());
                CloseJournalRow(record);
                break;
            case kStateReplyReady:
                CloseJournalRow(record);
                break;
            case kStateAborted:
                record.m_ReturnCode = kRcUserAbort;
                LogErrorReply(record);
                break;
            case kStateNoReply:
            case kStateSendError:
                if (retry) AddReversal(record, kReasonPreviousFailed);
                record.m_ReturnCode = record.m_State == kStateNoReply ? kRcResponseTimeout : kRcHostError;
                record.m_RequestClass = kClassRefused;
                LogErrorReply(record);
                if (!retry) Keep(record);
                break;
            case kStateRefused:
                if (retry) AddReversal(record, kReasonPreviousFailed);
                LogErrorReply(record);
                if (!retry) Keep(record);
                break;
            case kStateBatchFailed:
                LogErrorReply(record);
                Keep(record);
                break;
            default:
                continue;  // the processor path is still at work on it
        }
        record.m_State = kStateFinished;
        Update(record);
    }
}

void CReverseWorker::DropFinished() {
    if (m_Followed.empty()) return;
    m_Context.server.queue->CopySelected(m_Followed, m_FollowUp);
    for (const CTranRequest& record : m_FollowUp) {
        if (record.m_State != kStateFinished) continue;
        const uint32_t number = static_cast<uint32_t>(record.m_RequestNumber);
        m_Context.server.queue->Remove(number);
        auto it = std::find(m_Followed.begin(), m_Followed.end(), number);
        if (it != m_Followed.end()) m_Followed.erase(it);
    }
}

void CReverseWorker::Run() {
    // A cycle runs when a reversal is added or one of its records reaches an outcome (the request queue sets
    // the wake-up), and at least every kCycleMs.
    CRequestQueue& queue = *m_Context.server.queue;
    queue.Watch(EStateOwner::kReversal, &m_Wake);
    m_Started.Set();
    do {
        m_Wake.Reset();
        MoveIntake();
        FollowUp();
        DropFinished();
        RetryKept();
    } while (platform::Event::WaitAny({&m_Stop, &m_Wake}, kCycleMs) != 0);
    queue.Unwatch(EStateOwner::kReversal, &m_Wake);
    ReturnKeptToIntake();
}

void CReverseWorker::RetryKept() {
    if (m_Kept.empty()) return;
    const uint32_t now = platform::GetTickCount();
    const uint32_t answers = ProcessorAnswers();
    for (auto it = m_Kept.begin(); it != m_Kept.end();) {
        const uint32_t waited = platform::TickDiff(now, it->keptAt);
        if (waited < kKeptRetryMs && (answers == it->answers || waited < kKeptPauseMs)) {
            ++it;
            continue;
        }
        CTranRequest record = std::move(it->record);
        it = m_Kept.erase(it);
        record.m_ReversalAttempts = 0;  // three attempts again
        AddReversal(std::move(record), kReasonKeptRetry);
    }
}

void CReverseWorker::ReturnKeptToIntake() {
    // Their rows are open: the next start of this worker (or of the program) sends them.
    for (CKept& kept : m_Kept) {
        CTranRequest& record = kept.record;
        MakeQueued(record);
        record.m_ReversalAttempts = 1;
        m_Context.server.reversalQueue->Enqueue(record);
    }
    m_Kept.clear();
}

void CReverseWorker::JournalReversal(CTranRequest& record) const {
    // A failure is logged by the journal; the reversal goes all the same.
    if (m_Context.journal && !record.m_JournalHoldsReversal) m_Context.journal->OpenReversal(record);
}

void CReverseWorker::CloseJournalRow(const CTranRequest& record) const {
    // Its own row; or, for a reversal whose row could never be written, the authorisation's it took back.
    if (m_Context.journal && record.m_JournalId != 0) m_Context.journal->CloseNowOrLater(record.m_JournalId);
}

void CReverseWorker::Keep(const CTranRequest& record) {
    WriteLogLine(*m_Context.server.log, kLogReversalKept, record.m_ReversalAttempts, kKeptRetryMs / 60000u,
                 ReversalReconciliationText(record).c_str());
    m_Kept.push_back(CKept{record, platform::GetTickCount(), ProcessorAnswers()});
}

uint32_t CReverseWorker::ProcessorAnswers() const {
    return m_Context.processorAnswers ? m_Context.processorAnswers->load() : 0;
}

void CReverseWorker::LogResult(const std::string& reply) const {
    WriteLogText(*m_Context.server.log, "%s", {ReplyForTheLog(reply)});
}

void CReverseWorker::LogErrorReply(CTranRequest& record) const {
    record.BuildErrorReply(m_Context.server);
    WriteLogText(*m_Context.server.log, "%s", {record.ErrorReplyForTheLog()});
}

void CReverseWorker::Update(const CTranRequest& record) const {
    m_Context.server.queue->Update(static_cast<uint32_t>(record.m_RequestNumber), record);
}

void QueueReversal(const CProcessorContext& context, CTranRequest record, const std::string& reason) {
    record.m_Kind = kKindReversal;
    record.m_State = kStateQueued;
    record.m_RequestClass = kClassEncrypted;
    record.m_KindName = kReversalKindName;
    ++record.m_ReversalAttempts;
    ClearReplyButOutgoing(record.m_HostResponse);
    // Its intake row first, so that a reversal queued before a kill is sent after the restart; a failure is
    // logged by the journal, and the row is tried again when the reversal is moved.
    if (context.journal && !record.m_JournalHoldsReversal) context.journal->OpenReversal(record);
    WriteLogLine(*context.server.log, kLogAddingReversal, record.m_ReversalAttempts,
                 record.m_AcctNo.LastFourForTheLog().c_str(), record.m_Purchase.ForTheLog().c_str(),
                 reason.c_str());
    context.server.reversalQueue->Enqueue(record);
}

void ListReversalsNotCarriedOut(const CServerContext& context) {
    CTranRequestList queued;
    context.queue->CopyAll(queued);
    for (CTranRequest& record : queued) {
        if (record.m_Kind != kKindReversal) continue;
        switch (record.m_State) {
            case kStateApproved:
            case kStateDeclined:
                // Answered after the reversal worker stopped (its worker closed its row): logged here.
                LogOutcome(*context.log, record);
                continue;
            case kStateReplyReady:
            case kStateFinished:
                continue;  // carried out
            default:
                break;
        }
        context.queue->Remove(static_cast<uint32_t>(record.m_RequestNumber));
        MakeQueued(record);
        context.reversalQueue->Enqueue(record);
    }
    CTranRequestList intake;
    context.reversalQueue->CopyAll(intake);
    for (const CTranRequest& record : intake) {
        WriteLogLine(*context.log, kLogReversalPending, record.m_ReversalAttempts,
                     record.m_AcctNo.LastFourForTheLog().c_str(), record.m_Purchase.ForTheLog().c_str(),
                     record.m_ApprovalCode.ForTheLog().c_str());
    }
}
