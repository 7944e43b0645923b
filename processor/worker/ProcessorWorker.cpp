#include "processor/worker/ProcessorWorker.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "platform/Clock.h"
#include "processor/ProcessorContext.h"
#include "processor/link/HostSelector.h"
#include "processor/link/SslHostClient.h"
#include "processor/tcmp/HostMessage.h"
#include "processor/tcmp/HostReply.h"
#include "processor/tcmp/TcmpFields.h"
#include "processor/tcmp/TcmpText.h"
#include "processor/worker/FlightJournal.h"
#include "processor/worker/ReverseWorker.h"
#include "server/LockedText.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamSettings.h"
#include "server/params/ParamStore.h"
#include "server/protocol/ControlChars.h"
#include "server/request/Amounts.h"
#include "server/request/HostRequestIds.h"
#include "server/request/RequestQueue.h"
#include "server/request/TranRequest.h"

namespace {

constexpr size_t kCompletionPrefix =
    43;  // the authorisation message from its record prefix to its entry mode
constexpr char kCompletionFlag[] = "6";
constexpr char kCompletionReserved[] = "N0000";
constexpr int kCompletionTextWidth = 16;
// Where the trace number stands in a processor message: after the record prefix, the header, the merchant's
// ids and the lane number.
constexpr size_t kTraceOffset = 34;
constexpr size_t kTraceWidth = 4;
// What separates the fields of a processor reply.
constexpr char kReplyFieldDelimiters[] = {kFS, kETX, '\0'};

// An approval above the amount asked (an unreadable approval whose amount is digits), read as its reversal
// takes it back: `approved` as for a reversal of an approval that could not be stored, with the approval's
// code and field 2 from the reply, the amount it names as Authorize and Purchase and the amount asked as
// AskedAmount. False for any other record.
bool ReadUnreadableApproval(const CTranRequest& request, CTranRequest& approved) {
    const std::string amount = UnreadableApprovedAmount(request);
    CReplyFields fields;
    if (amount.empty() ||
        !SplitReplyFields(kReplyFieldDelimiters, request.m_HostResponse.m_HostReply.Raw(), fields))
        return false;
    approved = request;
    approved.m_TargetKind = request.m_Kind;
    approved.m_RefNo = request.m_ItemNumber;
    approved.m_AcqRefData = GetReplyField(fields, 2);
    approved.m_ApprovalCode = GetReplyField(fields, 3);
    approved.m_AskedAmount = request.m_Authorize;
    approved.m_Authorize = amount;
    approved.m_Purchase = amount;
    return true;
}

CParmFieldMap Parameters(CParamStore& params) {
    CParmFieldMap map;
    params.GetParamSettings().GetParmMap(map);
    return map;
}

}  // namespace

bool NeverTaken(const CTranRequest& request) {
    return request.m_HostResponse.m_HostReply.empty() &&
           (request.m_DialFate == EDialFate::kNotSent || request.m_DialFate == EDialFate::kRefused);
}

void ClearReplyButOutgoing(CHostResponse& reply) {
    const std::string outgoing = reply.m_OutgoingMessage;
    reply = CHostResponse();
    reply.m_OutgoingMessage = outgoing;
}

std::string ReconciliationText(const CTranRequest& request) {
    const std::string& message = request.m_HostResponse.m_OutgoingMessage;
    const std::string trace = message.size() >= kTraceOffset + kTraceWidth
                                  ? message.substr(kTraceOffset, kTraceWidth)
                                  : std::string();
    // The account and the amount are the client's: shown as every log line shows a client's text.
    return request.m_KindName.ForTheLog() + " Acct:" + request.m_AcctNo.MaskedForTheLog() +
           " Amount:" + request.m_Authorize.ForTheLog() + " Trace:" + trace +
           " Item:" + request.m_ItemNumber.ForTheLog() + " for " + request.GetClientAddress().ForTheLog();
}

CProcessorWorker::CProcessorWorker(const CProcessorContext& context)
    : m_Context(context), m_QueuedState(kStateDispatched) {}

void CProcessorWorker::Run(CTranRequest request, uint32_t workerNumber, CHostRequestIds& workerNumbers) {
    m_QueuedState = kStateDispatched;
    m_JournalSettled = false;
    try {
        ProcessHostRequest(request);
        ReversePartialNotAllowed(request);
    } catch (const std::exception& e) {
        // The client hears of the failure, and the number is given back, whatever went wrong.
        request.m_State = kStateSendError;
        request.m_HostResponse.m_ErrorText = kExchangeFailedText;
        WriteLogLine(*m_Context.server.log, kLogExchangeFailed,
                     request.GetClientAddress().ForTheLog().c_str(), e.what());
        // What the processor may hold of it is settled now, unless it was already (never a second reversal).
        if (!m_JournalSettled) SettleAfterFailure(request);
    }
    // Over the state the queued record was last seen in: a record another thread has moved on since (the dial
    // thread's answer, a client that went away) is not overwritten.
    m_Context.server.queue->UpdateIfState(static_cast<uint32_t>(request.m_RequestNumber), request,
                                          m_QueuedState);
    workerNumbers.Remove(workerNumber);
}

bool CProcessorWorker::ProcessHostRequest(CTranRequest& request) {
    // The transport: dial when the merchant dials only or the line is already up.
    const int32_t method = Parameters(*m_Context.server.params).GetIntValue(kParmTransportMethod);
    const bool dialAllowed = method == kTransportIpWithDial || method == kTransportDialOnly;
    if (dialAllowed && (m_Context.dialLineEvent->IsSet() || method == kTransportDialOnly))
        return HandToDial(request);

    // TLS.
    CSslHostClient client(m_Context);
    if (!ConnectToHost(client, ConnectTimeoutMs())) {
        // A connect the stop cut short is not handed to the dial line either: nothing was sent.
        if (dialAllowed && !Stopping()) return HandToDial(request);
        request.m_State = kStateSendError;
        request.m_HostResponse.m_ErrorText = client.GetErrorText();
        WriteLogLine(*m_Context.server.log, kLogHostConnectFailed,
                     request.m_HostResponse.m_ErrorText.ForTheLog().c_str(),
                     request.GetClientAddress().ForTheLog().c_str());
        SettleJournal(request, true, false);
        return false;
    }
    const bool replied = ExchangeOverTls(request, client);
    NoteApproval(request);
    client.Disconnect();
    // The completion tells the processor whether its reply arrived: only a reply read whole counts.
    m_CompletionSent = false;
    SendCompletion(request, (request.m_State == kStateApproved || request.m_State == kStateDeclined) &&
                                !IsApprovalUnreadable(request));
    SettleJournal(request, request.m_State == kStateSendError, m_CompletionSent);
    return replied;
}

void CProcessorWorker::NoteApproval(const CTranRequest& request) {
    CFlightJournal* journal = m_Context.journal;
    if (!journal) return;
    // A note that cannot be written now is logged and deferred by the journal; the sale goes on.
    if (request.m_State == kStateApproved) {
        journal->NoteReply(request);
        return;
    }
    // A partial approval the request did not allow declines, yet the processor holds the approved part:
    // its approval code, field 2 and amount are what a reversal of it names. So does an approval above the
    // amount asked, for the amount it names.
    if (request.m_State != kStateDeclined) return;
    CTranRequest approvedPart;
    if (!ReadPartialNotAllowed(request, approvedPart) && !ReadUnreadableApproval(request, approvedPart))
        return;
    CTranRequest noted = request;
    noted.m_HostResponse.m_AuthCode = approvedPart.m_ApprovalCode;
    noted.m_HostResponse.m_ReplyField2 = approvedPart.m_AcqRefData;
    noted.m_Authorize = approvedPart.m_Authorize;
    journal->NoteReply(noted);
}

void CProcessorWorker::SettleAfterFailure(const CTranRequest& request) {
    m_JournalSettled = true;
    try {
        ReverseUnknownFate(request);
    } catch (const std::exception& e) {
        // Its journal row stays open: the next start settles it.
        WriteLogLine(*m_Context.server.log, kLogExchangeFailed,
                     request.GetClientAddress().ForTheLog().c_str(), e.what());
    }
}

void CProcessorWorker::SettleJournal(const CTranRequest& request, bool nothingSent, bool completionSent) {
    m_JournalSettled = true;
    const bool answered = request.m_State == kStateApproved || request.m_State == kStateDeclined;
    if (answered && m_Context.processorAnswers) m_Context.processorAnswers->fetch_add(1);
    CFlightJournal* journal = m_Context.journal;
    if (request.m_Kind == kKindReversal) {
        // Closed with the answer: the stop may come before the reversal worker follows it up. A reversal
        // whose own row could never be written closes the authorisation's row it took back.
        if (answered && journal && request.m_JournalId != 0) journal->CloseNowOrLater(request.m_JournalId);
        return;
    }
    switch (request.m_State) {
        case kStateApproved:
            // Closed by the database thread with the stored row; the reply is noted in it already.
            return;
        case kStateDeclined: {
            CTranRequest approvedPart;
            if (ReadPartialNotAllowed(request, approvedPart)) return;
            // An unreadable partial approval stands with the processor until "REPLY NOT RECVD" reaches it.
            if (IsApprovalUnreadable(request)) {
                if (!completionSent) return ReverseUnknownFate(request);
                return CloseJournalRowNow(request);
            }
            CloseJournalRowLater(request);
            return;
        }
        case kStateNoReply:
            // The processor takes back what it approved once it hears "REPLY NOT RECVD": closed durably, so
            // that no start reverses it a second time.
            if (completionSent) return CloseJournalRowNow(request);
            return ReverseUnknownFate(request);
        default:
            if (nothingSent) return CloseJournalRowLater(request);
            return ReverseUnknownFate(request);
    }
}

void CProcessorWorker::ReverseUnknownFate(const CTranRequest& request) {
    CLogWriter& log = *m_Context.server.log;
    if (HasReversalMessage(request.m_Kind)) {
        // Built as the reversal of an approval that could not be stored: the item number as RefNo, and what
        // a reply that came (an unreadable one, one not acknowledged) says of the approval, its amount too
        // when it names one above the amount asked.
        CTranRequest source;
        if (!ReadUnreadableApproval(request, source)) {
            source = request;
            source.m_TargetKind = request.m_Kind;
            source.m_RefNo = request.m_ItemNumber;
            source.m_AcqRefData = request.m_HostResponse.m_ReplyField2;
            source.m_ApprovalCode = request.m_HostResponse.m_AuthCode;
            CReplyFields fields;
            if (request.m_CommandGroup == kGroupCredit &&
                SplitReplyFields(kReplyFieldDelimiters, request.m_HostResponse.m_HostReply.Raw(), fields)) {
                if (source.m_AcqRefData.empty()) source.m_AcqRefData = GetReplyField(fields, 2);
                if (source.m_ApprovalCode.empty()) source.m_ApprovalCode = GetReplyField(fields, 3);
            }
        }
        WriteLogLine(log, kLogOutcomeUnknownReversed, ReconciliationText(request).c_str());
        QueueReversal(m_Context, source, kReasonOutcomeUnknown);
        return;
    }
    if (!IsJournaledKind(request.m_Kind)) return;  // no money moves
    WriteLogLine(log, kLogOutcomeUnknownByHand, ReconciliationText(request).c_str());
    // Logged now, so closed now: the next start would log it again.
    CloseJournalRowNow(request);
}

void CProcessorWorker::CloseJournalRowNow(const CTranRequest& request) const {
    if (m_Context.journal && request.m_JournalId != 0 && !request.m_JournalHoldsReversal)
        m_Context.journal->CloseNowOrLater(request.m_JournalId);
}

void CProcessorWorker::CloseJournalRowLater(const CTranRequest& request) const {
    if (m_Context.journal && request.m_JournalId != 0 && !request.m_JournalHoldsReversal)
        m_Context.journal->CloseLater(request.m_JournalId);
}

bool CProcessorWorker::ExchangeOverTls(CTranRequest& request, CSslHostClient& client) {
    client.SetRequest(request);
    PostTraffic(WM_APP_TRAFFIC_SENT, kTrafficOverIp);
    if (client.Exchange()) {
        request.m_HostResponse.m_HostReply = client.GetReplyText();
        PostTraffic(WM_APP_TRAFFIC_RECEIVED, kTrafficOverIp);
        WriteLogLine(*m_Context.server.log, kLogHostReply, kLogHostReplyHidden,
                     request.GetClientAddress().ForTheLog().c_str());
        ParseHostReply(request, m_Context);
        request.m_State = request.m_HostResponse.m_Approved ? kStateApproved : kStateDeclined;
        return true;
    }
    if (client.IsNoReply()) {
        request.m_State = kStateNoReply;
        WriteLogLine(*m_Context.server.log, kLogHostNoReply,
                     request.m_HostResponse.m_ErrorText.ForTheLog().c_str(),
                     request.GetClientAddress().ForTheLog().c_str());
        return false;
    }
    request.m_State = kStateSendError;
    PostTraffic(WM_APP_TRAFFIC_RECEIVED, kTrafficOverIp);
    request.m_HostResponse.m_ErrorText = client.GetErrorText();
    WriteLogLine(*m_Context.server.log, kLogHostNoReply,
                 request.m_HostResponse.m_ErrorText.ForTheLog().c_str(),
                 request.GetClientAddress().ForTheLog().c_str());
    return false;
}

bool CProcessorWorker::SendCompletion(const CTranRequest& request, bool replyReceived) {
    if (!SendsCompletion(request.m_Kind)) return true;
    // The processor saw the authorisation when a reply came or it went out without one.
    const bool authorisationSent = request.m_State == kStateApproved || request.m_State == kStateDeclined ||
                                   request.m_State == kStateNoReply;
    auto notSent = [&] {
        if (authorisationSent)
            WriteLogLine(*m_Context.server.log, kLogCompletionNotSent, ReconciliationText(request).c_str());
        return false;
    };
    // No connection is opened once the processor stops.
    if (Stopping()) return notSent();
    CSslHostClient client(m_Context);
    if (!ConnectToHost(client, ConnectTimeoutMs())) {
        if (Stopping()) return notSent();
        WriteLogLine(*m_Context.server.log, kLogCompletionConnectFailed,
                     request.GetClientAddress().ForTheLog().c_str());
        return false;
    }
    CTranRequest copy = request;
    copy.m_HostResponse = CHostResponse();
    copy.m_HostResponse.m_OutgoingMessage = BuildCompletionMessage(
        request, Parameters(*m_Context.server.params), m_Context.server.currentBatchNo->Get(), replyReceived);
    // What the processor answers to a completion changes nothing; whether it left is noted.
    if (client.SetRequest(copy)) m_CompletionSent = client.Exchange() || client.IsNoReply();
    client.Disconnect();
    return true;
}

void CProcessorWorker::ReversePartialNotAllowed(const CTranRequest& request) {
    if (request.m_State != kStateDeclined) return;
    CTranRequest approved;
    // One whose amount cannot be read was settled as an unreadable approval (SettleJournal).
    if (!ReadPartialNotAllowed(request, approved)) return;
    CLogWriter& log = *m_Context.server.log;
    const std::string account = request.m_AcctNo.LastFourForTheLog();
    WriteLogLine(log, kLogPartialNotAllowed, account.c_str(), AmountForTheLog(approved.m_Authorize).c_str(),
                 AmountForTheLog(request.m_Authorize).c_str(), approved.m_ApprovalCode.ForTheLog().c_str(),
                 request.m_ItemNumber.ForTheLog().c_str(), request.GetClientAddress().ForTheLog().c_str());
    // The reversal's row replaces the authorisation's in the same transaction.
    QueueReversal(m_Context, approved, kReasonPartialNotAllowed);
}

bool CProcessorWorker::HandToDial(CTranRequest& request) {
    const uint32_t number = static_cast<uint32_t>(request.m_RequestNumber);
    // The queue wakes the workers waiting here when a dial answer (14 or 15) is written.
    platform::Event answered(false);
    m_Context.server.queue->Watch(EStateOwner::kWorker, &answered);
    struct Unwatch {
        CRequestQueue& queue;
        platform::Event& event;
        ~Unwatch() { queue.Unwatch(EStateOwner::kWorker, &event); }
    } unwatch{*m_Context.server.queue, answered};
    // Hands the record to the dial line over the state it was last seen in.
    auto handOver = [&](ERequestState over) {
        request.m_State = kStateToDial;
        if (!m_Context.server.queue->UpdateIfState(number, request, over)) return false;
        m_QueuedState = kStateToDial;
        PostTraffic(WM_APP_TRAFFIC_SENT, kTrafficOverDial);
        return true;
    };
    // To the dial line; when the line is already up, a failed call may be tried once more.
    if (m_Context.dialLineEvent->IsSet()) request.m_DialRetry = 1;
    m_DialNothingSent = false;
    if (!handOver(m_QueuedState)) {
        request.m_State = kStateSendError;  // its client went away meanwhile: nothing was sent
        SettleJournal(request, true, false);
        return true;
    }
    uint32_t handedAt = platform::GetTickCount();
    // The dial thread writes its answer into the queued record; each worker looks at its record when
    // woken and at least every kDialPollMs.
    for (;;) {
        if (platform::Event::WaitAny({m_Context.server.shutdown, &answered}, kDialPollMs) == 0) {
            EndDialAtStop(request, answered);
            break;
        }
        if (!m_Context.server.queue->Find(number, request)) {
            // Its client went away: nobody waits for the answer any more.
            request.m_State = kStateSendError;
            break;
        }
        m_QueuedState = request.m_State;
        if (request.m_State == kStateDialFailed) {
            // A reply that arrived but could not be acknowledged may stand as an approval with the processor:
            // never sent again.
            if (!request.m_HostResponse.m_HostReply.empty()) {
                request.m_DialRetry = 0;
                WriteLogLine(*m_Context.server.log, kLogDialReplyNotAcked,
                             ReconciliationText(request).c_str());
                request.m_State = kStateSendError;
                break;
            }
            // A message the processor may have taken (ACKed, answered, or left without either) is never sent
            // again as new: its fate is settled by a reversal.
            if (!NeverTaken(request)) {
                request.m_DialRetry = 0;
                WriteLogLine(*m_Context.server.log, kLogDialMayBeHeld,
                             request.m_HostResponse.m_ErrorText.ForTheLog().c_str(),
                             ReconciliationText(request).c_str());
                request.m_State = kStateSendError;
                break;
            }
            if (request.m_DialRetry == 0) {
                // Nothing left, or every copy was refused: the journal row closes as of a message not sent.
                WriteLogLine(*m_Context.server.log, kLogDialNotTaken,
                             request.m_HostResponse.m_ErrorText.ForTheLog().c_str(),
                             ReconciliationText(request).c_str());
                request.m_State = kStateSendError;
                m_DialNothingSent = true;
                break;
            }
            // The processor took nothing: one more try on a new call.
            request.m_DialRetry = 0;
            WriteLogLine(*m_Context.server.log, kLogDialRetry,
                         request.m_HostResponse.m_ErrorText.ForTheLog().c_str(),
                         ReconciliationText(request).c_str());
            if (m_Context.server.shutdown->Wait(kDialRetryPauseMs)) {
                // Stopped before the retry: the message still never reached the processor.
                WriteLogLine(*m_Context.server.log, kLogDialNotTaken,
                             request.m_HostResponse.m_ErrorText.ForTheLog().c_str(),
                             ReconciliationText(request).c_str());
                request.m_State = kStateSendError;
                m_DialNothingSent = true;
                break;
            }
            ClearReplyButOutgoing(request.m_HostResponse);
            if (handOver(kStateDialFailed)) handedAt = platform::GetTickCount();
            continue;
        }
        if (request.m_State == kStateDialAnswered) {
            ParseHostReply(request, m_Context);
            request.m_State = request.m_HostResponse.m_Approved ? kStateApproved : kStateDeclined;
            NoteApproval(request);
            break;
        }
        // Nobody takes the record off the dial line while no dial backup runs: fail it in the time a TLS
        // reply may take rather than leave the client waiting until the processor stops.
        if (request.m_State == kStateToDial && !m_Context.dialBackupRunning->load() &&
            platform::TickDiff(platform::GetTickCount(), handedAt) >= CSslHostClient::kReplyTimeoutMs) {
            request.m_State = kStateSendError;
            request.m_HostResponse.m_ErrorText = kNoDialBackupText;
            // Only while the record still waits; a dial thread that claimed it meanwhile answers it.
            if (!m_Context.server.queue->UpdateIfState(number, request, kStateToDial)) continue;
            m_QueuedState = kStateSendError;
            m_DialNothingSent = true;
            WriteLogLine(*m_Context.server.log, kLogHostConnectFailed, kNoDialBackupText,
                         request.GetClientAddress().ForTheLog().c_str());
            break;
        }
    }
    PostTraffic(WM_APP_TRAFFIC_RECEIVED, kTrafficOverDial);
    // No completion goes over dial: an answer or a withdrawal settles the journal row; anything else the
    // processor may have seen.
    SettleJournal(request, m_DialNothingSent, false);
    return true;
}

void CProcessorWorker::EndDialAtStop(CTranRequest& request, platform::Event& answered) {
    const uint32_t number = static_cast<uint32_t>(request.m_RequestNumber);
    const uint32_t stopSeen = platform::GetTickCount();
    for (;;) {
        if (!m_Context.server.queue->Find(number, request)) {
            request.m_State = kStateSendError;
            return;
        }
        m_QueuedState = request.m_State;
        switch (request.m_State) {
            case kStateToDial:
                // Not claimed yet: withdrawn, unless the dial thread claims it first.
                request.m_State = kStateSendError;
                request.m_HostResponse.m_ErrorText = kProcessorStoppingText;
                if (m_Context.server.queue->UpdateIfState(number, request, kStateToDial)) {
                    m_QueuedState = kStateSendError;
                    m_DialNothingSent = true;
                    return;
                }
                continue;
            case kStateDialClaimed:
                // The dial thread is in its exchange and stops only after the processor: its answer comes
                // within one exchange.
                if (platform::TickDiff(platform::GetTickCount(), stopSeen) >= kDialClaimedStopWaitMs) {
                    WriteLogLine(*m_Context.server.log, kLogDialUnansweredAtStop,
                                 ReconciliationText(request).c_str());
                    request.m_State = kStateSendError;
                    request.m_HostResponse.m_ErrorText = kProcessorStoppingText;
                    return;
                }
                answered.Wait(kDialPollMs);  // the dial thread's answer wakes it
                continue;
            case kStateDialAnswered:
                ParseHostReply(request, m_Context);
                request.m_State = request.m_HostResponse.m_Approved ? kStateApproved : kStateDeclined;
                NoteApproval(request);
                return;
            case kStateDialFailed:
                if (!request.m_HostResponse.m_HostReply.empty()) {
                    WriteLogLine(*m_Context.server.log, kLogDialReplyNotAcked,
                                 ReconciliationText(request).c_str());
                } else if (NeverTaken(request)) {
                    m_DialNothingSent = true;
                }
                request.m_State = kStateSendError;
                return;
            default:
                return;  // answered by someone else already
        }
    }
}

std::string CProcessorWorker::BuildCompletionMessage(const CTranRequest& request,
                                                     const CParmFieldMap& parameters,
                                                     const std::string& batchNo, bool replyReceived) {
    std::string text = request.m_HostResponse.m_OutgoingMessage.substr(
        0, std::min(kCompletionPrefix, request.m_HostResponse.m_OutgoingMessage.size()));
    text += kCompletionFlag;
    text += TcmpFieldByParm4A(parameters);
    text += TcmpFieldByParm4B(parameters, request.m_Kind);
    text += kCompletionReserved;
    text += batchNo;
    text += request.m_ItemNumber.ForTheMessage();
    text += PadRight(replyReceived ? kCompletionReplied : kCompletionNoReply, kCompletionTextWidth);
    text += kFS;
    text += CardData(request);
    text += kFS;
    text += request.m_HostResponse.m_ReplyField2.ForTheMessage();
    while (!text.empty() && text.back() == kFS) text.pop_back();
    return text;
}

bool CProcessorWorker::SendsCompletion(int32_t kind) {
    return kind == kKindSale || kind == kKindReturn || kind == kKindPreAuth || kind == kKindDebitSale ||
           kind == kKindDebitReturn;
}

void CProcessorWorker::PostTraffic(uint32_t message, intptr_t kind) const {
    platform::PostMessage(*m_Context.trafficView, message, kind, 0);
}

bool CProcessorWorker::ConnectToHost(CSslHostClient& client, uint32_t timeoutMs) const {
    const CHostEndpoint endpoint = m_Context.hosts->GetCurrent();
    if (client.Connect(endpoint.GetAddress(), std::atoi(endpoint.GetPort().c_str()), timeoutMs)) return true;
    // A connect cut by our own stop says nothing about the host.
    if (!Stopping()) m_Context.hosts->ReportFailure(endpoint);
    return false;
}

bool CProcessorWorker::Stopping() const {
    return m_Context.server.shutdown->IsSet();
}

uint32_t CProcessorWorker::ConnectTimeoutMs() const {
    const int32_t seconds = Parameters(*m_Context.server.params).GetIntValue(kParmIpConnectTimeout);
    return seconds > 0 ? static_cast<uint32_t>(seconds) * 1000u : 0u;
}
