#include "processor/worker/ProcessorWorker.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "platform/Clock.h"
#include "processor/ProcessorState.h"
#include "processor/link/HostSelector.h"
#include "processor/link/SslHostClient.h"
#include "processor/tcmp/HostReply.h"
#include "processor/tcmp/TcmpFields.h"
#include "processor/tcmp/TcmpText.h"
#include "server/LockedText.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamSettings.h"
#include "server/params/ParamStore.h"
#include "server/request/ControlChars.h"
#include "server/request/HostRequestIds.h"
#include "server/request/RequestQueue.h"
#include "server/request/TranRequest.h"

namespace {

constexpr size_t kCompletionPrefix =
    43;  // the authorisation message from its record prefix to its entry mode
constexpr char kCompletionFlag[] = "6";
constexpr char kCompletionReserved[] = "N0000";
constexpr int kCompletionTextWidth = 16;

CParmFieldMap Parameters(CParamStore& params) {
    CParmFieldMap map;
    params.GetParamSettings().GetParmMap(map);
    return map;
}

}  // namespace

void ClearReplyButOutgoing(CHostResponse& reply) {
    const std::string outgoing = reply.m_OutgoingMessage;
    reply = CHostResponse();
    reply.m_OutgoingMessage = outgoing;
}

CProcessorWorker::CProcessorWorker(const CProcessorServices& services) : m_Services(services) {}

void CProcessorWorker::Run(CTranRequest request, uint32_t workerNumber, CHostRequestIds& workerNumbers) {
    request.SetContext(m_Services.server);  // the reply is built under the worker's context
    try {
        ProcessHostRequest(request);
    } catch (const std::exception& e) {
        // The client hears of the failure, and the number is given back, whatever went wrong.
        request.m_State = kStateSendError;
        request.m_HostResponse.m_ErrorText = kExchangeFailedText;
        WriteLogLine(*m_Services.server.log, kLogExchangeFailed, request.GetClientAddress().c_str(),
                     e.what());
    }
    m_Services.server.queue->Update(static_cast<uint32_t>(request.m_RequestNumber), request);
    workerNumbers.Remove(workerNumber);
}

bool CProcessorWorker::ProcessHostRequest(CTranRequest& request) {
    // 1. and 2. The transport: dial when the merchant dials only or the line is already up.
    const int32_t method = Parameters(*m_Services.server.params).GetIntValue(kParmTransportMethod);
    const bool dialAllowed = method == kTransportIpWithDial || method == kTransportDialOnly;
    if (dialAllowed && (m_Services.dialLineEvent->IsSet() || method == kTransportDialOnly))
        return HandToDial(request);

    // 3. TLS.
    CSslHostClient client(m_Services.Link());
    if (!ConnectToHost(client, ConnectTimeoutMs())) {
        if (dialAllowed) return HandToDial(request);
        request.m_State = kStateSendError;
        request.m_HostResponse.m_ErrorText = client.GetErrorText();
        WriteLogLine(*m_Services.server.log, kLogHostConnectFailed,
                     request.m_HostResponse.m_ErrorText.c_str(), request.GetClientAddress().c_str());
        return false;
    }
    const bool replied = ExchangeOverTls(request, client);
    client.Disconnect();
    // The completion tells the processor whether its reply arrived: only a reply read whole counts.
    SendCompletion(request, (request.m_State == kStateApproved || request.m_State == kStateDeclined) &&
                                !IsApprovalUnreadable(request));
    return replied;
}

bool CProcessorWorker::ExchangeOverTls(CTranRequest& request, CSslHostClient& client) {
    client.SetRequest(request);
    PostTraffic(WM_APP_TRAFFIC_SENT, kTrafficOverIp);
    if (client.Exchange()) {
        request.m_HostResponse.m_HostReply = client.GetReplyText();
        PostTraffic(WM_APP_TRAFFIC_RECEIVED, kTrafficOverIp);
        WriteLogLine(*m_Services.server.log, kLogHostReply, kLogHostReplyHidden,
                     request.GetClientAddress().c_str());
        ParseHostReply(request, *m_Services.sequencer);
        request.m_State = request.m_HostResponse.m_Approved ? kStateApproved : kStateDeclined;
        return true;
    }
    if (client.IsNoReply()) {
        request.m_State = kStateNoReply;
        WriteLogLine(*m_Services.server.log, kLogHostNoReply, request.m_HostResponse.m_ErrorText.c_str(),
                     request.GetClientAddress().c_str());
        return false;
    }
    request.m_State = kStateSendError;
    PostTraffic(WM_APP_TRAFFIC_RECEIVED, kTrafficOverIp);
    request.m_HostResponse.m_ErrorText = client.GetErrorText();
    WriteLogLine(*m_Services.server.log, kLogHostNoReply, request.m_HostResponse.m_ErrorText.c_str(),
                 request.GetClientAddress().c_str());
    return false;
}

bool CProcessorWorker::SendCompletion(const CTranRequest& request, bool replyReceived) {
    if (!SendsCompletion(request.m_Kind)) return true;
    CSslHostClient client(m_Services.Link());
    if (!ConnectToHost(client, ConnectTimeoutMs())) {
        WriteLogLine(*m_Services.server.log, kLogCompletionConnectFailed, request.GetClientAddress().c_str());
        return false;
    }
    CTranRequest copy = request;
    copy.m_HostResponse = CHostResponse();
    copy.m_HostResponse.m_OutgoingMessage =
        BuildCompletionMessage(request, Parameters(*m_Services.server.params),
                               m_Services.server.currentBatchNo->Get(), replyReceived);
    // What the processor answers to a completion changes nothing.
    if (client.SetRequest(copy)) client.Exchange();
    client.Disconnect();
    return true;
}

bool CProcessorWorker::HandToDial(CTranRequest& request) {
    const uint32_t number = static_cast<uint32_t>(request.m_RequestNumber);
    auto handOver = [&] {
        m_Services.server.queue->Update(number, request);
        PostTraffic(WM_APP_TRAFFIC_SENT, kTrafficOverDial);
    };
    // 1. and 2.
    request.m_State = kStateToDial;
    if (m_Services.dialLineEvent->IsSet()) request.m_DialRetry = 1;
    handOver();
    uint32_t handedAt = platform::GetTickCount();
    // 3. The dial thread writes its answer into the queued record.
    for (;;) {
        if (m_Services.server.shutdown->Wait(kDialPollMs)) break;  // stays in state 13
        if (!m_Services.server.queue->Find(number, request)) {
            // Its client went away: nobody waits for the answer any more.
            request.m_State = kStateSendError;
            break;
        }
        if (request.m_State == kStateDialFailed && request.m_DialRetry > 0) {
            request.m_DialRetry = 0;
            if (m_Services.server.shutdown->Wait(kDialRetryPauseMs)) break;
            request.m_State = kStateToDial;
            ClearReplyButOutgoing(request.m_HostResponse);
            handOver();
            handedAt = platform::GetTickCount();
            continue;
        }
        if (request.m_State == kStateDialFailed) {
            request.m_State = kStateSendError;
            break;
        }
        if (request.m_State == kStateDialAnswered) {
            ParseHostReply(request, *m_Services.sequencer);
            request.m_State = request.m_HostResponse.m_Approved ? kStateApproved : kStateDeclined;
            break;
        }
        // Nobody takes the record off the dial line while no dial backup runs: fail it in the time a TLS
        // reply may take rather than leave the client waiting until the processor stops.
        if (request.m_State == kStateToDial && !m_Services.dialBackupRunning->load() &&
            platform::TickDiff(platform::GetTickCount(), handedAt) >= CSslHostClient::kReplyTimeoutMs) {
            request.m_State = kStateSendError;
            request.m_HostResponse.m_ErrorText = kNoDialBackupText;
            WriteLogLine(*m_Services.server.log, kLogHostConnectFailed, kNoDialBackupText,
                         request.GetClientAddress().c_str());
            break;
        }
    }
    // 4.
    PostTraffic(WM_APP_TRAFFIC_RECEIVED, kTrafficOverDial);
    return true;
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
    text += request.m_ItemNumber;
    text += PadRight(replyReceived ? kCompletionReplied : kCompletionNoReply, kCompletionTextWidth);
    text += kFS;
    text += CardData(request);
    text += kFS;
    text += request.m_HostResponse.m_ReplyField2;
    while (!text.empty() && text.back() == kFS) text.pop_back();
    return text;
}

bool CProcessorWorker::SendsCompletion(int32_t kind) {
    return kind == kKindSale || kind == kKindReturn || kind == kKindPreAuth || kind == kKindDebitSale ||
           kind == kKindDebitReturn;
}

void CProcessorWorker::PostTraffic(uint32_t message, intptr_t kind) const {
    platform::PostMessage(*m_Services.trafficView, message, kind, 0);
}

bool CProcessorWorker::ConnectToHost(CSslHostClient& client, uint32_t timeoutMs) const {
    const CHostEndpoint endpoint = m_Services.hosts->GetCurrent();
    if (client.Connect(endpoint.GetAddress(), std::atoi(endpoint.GetPort().c_str()), timeoutMs)) return true;
    m_Services.hosts->ReportFailure(endpoint);
    return false;
}

uint32_t CProcessorWorker::ConnectTimeoutMs() const {
    const int32_t seconds = Parameters(*m_Services.server.params).GetIntValue(kParmIpConnectTimeout);
    return seconds > 0 ? static_cast<uint32_t>(seconds) * 1000u : 0u;
}
