#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include "platform/Clock.h"
#include "platform/SocketEventWait.h"
#include "server/LockedText.h"
#include "server/log/CriticalStop.h"
#include "server/log/LogMasking.h"
#include "server/log/LogWriter.h"
#include "server/net/ClientConnection.h"
#include "server/net/ConversationTexts.h"
#include "server/net/RequestFramer.h"
#include "server/net/SocketServer.h"
#include "server/protocol/ControlChars.h"
#include "server/request/CmdResponse.h"
#include "server/request/ReturnCodes.h"

// The request loop that follows a verified login: it cuts the received bytes into messages at ETX, dispatches
// each, and delivers the replies of this connection's queued records whenever one of them becomes ready (the
// request queue sets the connection's wake-up) and between whole messages. The connection never waits for a
// particular reply: it remembers the numbers of its records and acts on their states.

namespace {

// Codes (sent as "%06d") and texts of the request loop.
constexpr int32_t kClientCodeDisconnecting = 2004;
constexpr char kDisconnectingText[] = "****Disconnecting****";
constexpr char kQueuedFormat[] = "Queued:%03d:%03d";
constexpr int kQueuedFirstNumber = 45;
constexpr char kSettlementInProgressText[] = "Batch Settlement in Progress.";
constexpr char kWriteTestTimedOutText[] = "Database write test not answered in time.";
constexpr char kLogRequest[] = "Request ->[%s] from %s";
constexpr char kLogOverlongRequest[] = "Request from %s longer than %d bytes refused";
constexpr char kLogWriteTestTimedOut[] = "Database write test for %s not answered within %d seconds";
constexpr char kLogDrainBatch[] =
    "Client Disconnected ***************** Adding 1 hour waiting for Batch request to disappear "
    "*************\n";
constexpr char kLogConversationFailed[] = "Client %s disconnected after an unexpected failure: %s";

// Request loop limits.
constexpr int kIdleSeconds = 3600;             // a client silent this long is disconnected
constexpr int kDrainSeconds = 300;             // replies to a departed client are tried this long
constexpr int kDrainBatchExtraSeconds = 3600;  // and this much longer for a lone batch command
constexpr int kWriteTestLimitSeconds = 120;    // the longest wait for the database write test
constexpr uint32_t kWriteTestPollMs = 50;      // each wait on the processor-stop event
constexpr uint32_t kDrainPollMs = 100;

constexpr int kReceiveChunk = 1023;        // bytes asked of one receive
constexpr uint32_t kReceiveWaitMs = 1000;  // each wait for data (or a wake-up) lasts at most this long
constexpr int kFailedReceivePauseMicroseconds = 1000;

std::time_t NowSeconds() {
    return std::chrono::system_clock::to_time_t(platform::Now());
}

// "Queued:045:nnn" with the queue's count before this request.
std::string QueuedText(int32_t queueCount) {
    char text[32];
    std::snprintf(text, sizeof text, kQueuedFormat, kQueuedFirstNumber, static_cast<int>(queueCount));
    return text;
}

// Batch commands (also when refused) hold the queue exclusively: they leave it through RemoveExclusive.
void RemoveFromQueue(CRequestQueue& queue, const CTranRequest& record) {
    const uint32_t number = static_cast<uint32_t>(record.m_RequestNumber);
    if (record.m_RequestClass == kClassExclusive || record.m_RequestClass == kClassRefusedAdmin) {
        queue.RemoveExclusive(number);
    } else {
        queue.Remove(number);
    }
}

}  // namespace

void CClientConnection::RunRequestLoop() {
    try {
        RequestLoop();
        // Records left queued (the server going off line) no longer wake this connection.
        m_Context.queue->ReleaseWakes(m_PendingNumbers);
        return;
    } catch (const std::exception& e) {
        WriteLogLine(*m_Context.log, kLogConversationFailed, m_PeerText.c_str(), e.what());
    } catch (...) {
        WriteLogLine(*m_Context.log, kLogConversationFailed, m_PeerText.c_str(), "unknown exception");
    }
    // The client is disconnected; what it left in the queue goes with it.
    try {
        m_Context.queue->CopySelected(m_PendingNumbers, m_OwnRecords);
        for (const CTranRequest& record : m_OwnRecords) RemoveFromQueue(*m_Context.queue, record);
        m_Context.queue->ReleaseWakes(m_PendingNumbers);
        m_PendingNumbers.clear();
    } catch (...) {
    }
}

void CClientConnection::RequestLoop() {
    CRequestFramer framer;
    std::string message;  // the last whole message
    char buffer[kReceiveChunk];
    // The idle deadline has run since the login was verified (OnConnect).
    for (;;) {
        // Data, or a wake-up for a record of ours, whichever comes first; the receive window at most.
        int got = 0;
        switch (platform::WaitReadableOrEvent(GetSocket(), m_Wake, kReceiveWaitMs)) {
            case platform::SocketEventResult::kReady:
                got = Receive(buffer, kReceiveChunk, 0);
                break;
            case platform::SocketEventResult::kError:
                got = -1;
                break;
            default:  // woken, or the window passed
                break;
        }
        if (got > 0) {
            // Each ETX ends a message.
            bool dispatched = false;
            for (int i = 0; i < got; ++i) {
                const CRequestFramer::Cut cut = framer.Add(buffer[i], message);
                if (cut == CRequestFramer::Cut::kNone) continue;
                if (cut == CRequestFramer::Cut::kOverlong) {
                    RefuseOverlongMessage();
                } else {
                    DispatchRequest(message);
                }
                dispatched = true;
                RestartIdleDeadline();
            }
            // Replies that became ready go between whole messages, also to a client that keeps sending. A
            // dispatch may have consumed the wake-up in its write test, so it counts as one.
            if (dispatched || m_Wake.IsSet()) DeliverReplies();
            if (!IsConnected()) {
                DrainOnDisconnect();
                break;
            }
        } else {
            // Woken or idle: deliver what is ready.
            if (got < 0) WaitReadable(0, kFailedReceivePauseMicroseconds);
            DeliverReplies();
            if (!IsConnected() || NowSeconds() > m_IdleDeadline) {
                DrainOnDisconnect();
                break;
            }
        }
        // The server going off line ends the conversation with its notice.
        if (IsServerGoingOffline()) {
            SendClearReply(kClientCodeGoingOffline, kStatusLetterError, kGoingOfflineText);
            break;
        }
    }
    // A client still connected hears that the server ends the conversation.
    if (IsConnected()) SendDisconnectNotice();
}

void CClientConnection::DeliverReplies() {
    // Cleared before the records are read: a record that becomes ready from here on sets it again.
    m_Wake.Reset();
    SendPendingReplies();
    DropSentReplies();
}

void CClientConnection::RestartIdleDeadline() {
    m_IdleDeadline = NowSeconds() + kIdleSeconds;
}

void CClientConnection::DispatchRequest(const std::string& message) {
    // The request record, under this connection's name. A message is zero-terminated text: whatever
    // follows its first zero byte is not part of it.
    CTranRequest request;
    request.SetText(m_Context, message.substr(0, message.find('\0')));
    request.m_ClientAddress = m_PeerText;
    // Log it with its card data masked, on one line of the log.
    if (const auto logged = request.RequestTextForTheLog())
        WriteLogText(*m_Context.log, kLogRequest, {*logged, m_PeerText});
    // Refused by the parser: its error reply, in clear. It echoes the trace text, which is the whole text of
    // a message that came in no envelope.
    if (request.m_RequestClass == kClassRefused || request.m_RequestClass == kClassRefusedAdmin) {
        SendErrorReply(request);
        return;
    }
    if (request.m_RequestClass == kClassAbort) request.m_State = kStateQueued;
    // No batch command runs under a critical stop: the close it would make may be what the stop is about.
    if (request.m_RequestClass == kClassExclusive && m_Context.criticalStop->IsSet()) {
        SendClearReply(kClientCodeCriticalStop, kStatusLetterError, kCriticalStopText,
                       request.m_TraceText.Raw());
        return;
    }
    // Answered by the connection itself.
    if (request.m_Kind == kKindBatchSummary) {
        SendReply(BatchSummary(request));
        return;
    }
    if (request.m_Kind == kKindServerVersion) {
        SendReply(ServerVersion(request));
        return;
    }
    // Transactions and batch commands hear "Queued" at once.
    if (request.m_RequestClass == kClassEncrypted || request.m_RequestClass == kClassExclusive) {
        SendClearReply(kClientCodeGreeting, kStatusLetterSuccess, QueuedText(m_Context.queue->GetCount()),
                       request.m_TraceText.Raw());
        request.m_State = kStateQueued;
    }
    if (request.m_RequestClass == kClassExclusive) {
        QueueRequest(request, true);  // batch commands take no write test
        return;
    }
    // Transactions and aborts are queued once the database has shown that it can write.
    if (RunWriteTest(request)) QueueRequest(request, false);
}

bool CClientConnection::QueueRequest(CTranRequest& request, bool exclusive) {
    // The batch's limit is checked again as the record joins: other connections may have queued since the
    // parser looked.
    const int result = exclusive
                           ? m_Context.queue->EnqueueExclusive(request, &m_Wake)
                           : m_Context.queue->EnqueueIfAdmitted(request, &m_Wake, [&](int32_t rowsInFlight) {
                                 return !request.IsBatchFull(m_Context, request.m_Kind, rowsInFlight);
                             });
    if (result == CRequestQueue::kNotAdmitted) {
        request.m_ReturnCode = kRcBatchFull;
        SendErrorReply(request);
        return false;
    }
    if (result == CRequestQueue::kHeldExclusively) {
        if (request.m_RequestClass != kClassAbort)
            SendClearReply(kRcSettlementInProgress, kStatusLetterError, kSettlementInProgressText);
        return false;
    }
    m_PendingNumbers.push_back(static_cast<uint32_t>(request.m_RequestNumber));
    return true;
}

bool CClientConnection::RunWriteTest(const CTranRequest& request) {
    // The test record goes through the queue to the database thread; the wait is bounded from now on.
    const std::time_t giveUp = NowSeconds() + kWriteTestLimitSeconds;
    CTranRequest test;
    test.m_State = kStateWriteTest;
    if (m_Context.queue->Enqueue(test, &m_Wake) == CRequestQueue::kHeldExclusively) {
        if (request.m_RequestClass != kClassAbort)
            SendClearReply(kRcSettlementInProgress, kStatusLetterError, kSettlementInProgressText);
        return false;
    }
    // The test record is this connection's until it is answered.
    const uint32_t testNumber = static_cast<uint32_t>(test.m_RequestNumber);
    m_PendingNumbers.push_back(testNumber);
    for (;;) {
        // Nothing of ours left in the queue (it was emptied): queue the request untested.
        m_Context.queue->CopySelected(m_PendingNumbers, m_OwnRecords);
        if (m_OwnRecords.empty()) return true;
        // Wait for the answer (its wake-up, or 50 ms at most); a processor stop drops the request.
        auto answered = std::find_if(m_OwnRecords.begin(), m_OwnRecords.end(),
                                     [](const CTranRequest& r) { return r.m_State == kStateWriteTestDone; });
        if (answered == m_OwnRecords.end()) {
            if (WaitForQueueChange(m_Context.shutdown, kWriteTestPollMs)) return false;
            if (NowSeconds() > giveUp) {
                // The database thread did not answer: the client hears of it and nothing is left behind.
                WriteLogLine(*m_Context.log, kLogWriteTestTimedOut, m_PeerText.c_str(),
                             kWriteTestLimitSeconds);
                SendClearReply(kRcScratchWriteError, kStatusLetterError, kWriteTestTimedOutText);
                m_Context.queue->Remove(testNumber);
                ForgetPending(testNumber);
                return false;
            }
            continue;
        }
        // A test that did not pass drops the request with 1501 and the database's error text.
        CTranRequest& record = *answered;
        const bool passed = record.m_HostResponse.m_AuthCode == "1";
        if (!passed)
            SendClearDetailReply(kRcScratchWriteError, kStatusLetterError, record.m_HostResponse.m_ErrorText);
        record.m_State = kStateFinished;
        m_Context.queue->Update(static_cast<uint32_t>(record.m_RequestNumber), record);
        DropSentReplies();
        return passed;
    }
}

void CClientConnection::RefuseOverlongMessage() {
    WriteLogLine(*m_Context.log, kLogOverlongRequest, m_PeerText.c_str(),
                 static_cast<int>(kRequestMessageLimit));
    CTranRequest request;
    request.m_ClientAddress = m_PeerText;
    request.m_RequestClass = kClassRefused;
    request.m_ReturnCode = kRcUnrecognizedFormat;
    SendErrorReply(request);
}

void CClientConnection::SendPendingReplies() {
    if (m_PendingNumbers.empty()) return;
    m_Context.queue->CopySelected(m_PendingNumbers, m_OwnRecords);
    for (CTranRequest& record : m_OwnRecords) {
        switch (record.m_State) {
            case kStateDeclined:
            case kStateReplyReady:
                SendReply(record.GetResponse());
                break;
            case kStateAborted:
                record.m_ReturnCode = kRcUserAbort;
                SendErrorReply(record);
                break;
            case kStateNoReply:
                record.m_ReturnCode = kRcResponseTimeout;
                record.m_RequestClass = kClassRefused;
                SendErrorReply(record);
                break;
            case kStateSendError:
                record.m_ReturnCode = kRcHostError;
                record.m_RequestClass = kClassRefused;
                SendErrorReply(record);
                break;
            case kStateRefused:
            case kStateBatchFailed:
                SendErrorReply(record);
                break;
            default:
                continue;  // not ready yet
        }
        record.m_State = kStateFinished;
        m_Context.queue->Update(static_cast<uint32_t>(record.m_RequestNumber), record);
    }
}

void CClientConnection::DropSentReplies() {
    if (m_PendingNumbers.empty()) return;
    m_Context.queue->CopySelected(m_PendingNumbers, m_OwnRecords);
    for (const CTranRequest& record : m_OwnRecords) {
        if (record.m_State != kStateFinished) continue;
        RemoveFromQueue(*m_Context.queue, record);
        ForgetPending(static_cast<uint32_t>(record.m_RequestNumber));
    }
}

bool CClientConnection::DrainOnDisconnect() {
    // Nothing of this connection's left in the queue: nothing to wait for.
    if (m_PendingNumbers.empty()) return true;
    // Five minutes, and an hour more for a batch command still at work.
    std::time_t deadline = NowSeconds() + kDrainSeconds;
    m_Context.queue->CopySelected(m_PendingNumbers, m_OwnRecords);
    if (m_OwnRecords.size() == 1 && m_OwnRecords.front().m_RequestClass == kClassExclusive) {
        WriteLogLine(*m_Context.log, "%s", kLogDrainBatch);
        deadline += kDrainBatchExtraSeconds;
    }
    // Replies are still attempted (and logged as failed when the client has gone).
    platform::Event* offline = GetServer() ? &GetServer()->GoingOfflineEvent() : nullptr;
    while (NowSeconds() < deadline) {
        WaitForQueueChange(offline, kDrainPollMs);
        SendPendingReplies();
        DropSentReplies();
        if (m_PendingNumbers.empty()) return true;
        if (IsServerGoingOffline()) return true;
    }
    // What is left goes.
    m_Context.queue->CopySelected(m_PendingNumbers, m_OwnRecords);
    for (const CTranRequest& record : m_OwnRecords) RemoveFromQueue(*m_Context.queue, record);
    m_PendingNumbers.clear();
    return true;
}

void CClientConnection::SendDisconnectNotice() {
    SendClearReply(kClientCodeDisconnecting, kStatusLetterError, kDisconnectingText);
}

bool CClientConnection::WaitForQueueChange(platform::Event* stop, uint32_t ms) {
    if (!stop) {
        m_Wake.Wait(ms);
        return false;
    }
    return platform::Event::WaitAny({stop, &m_Wake}, ms) == 0;
}

void CClientConnection::ForgetPending(uint32_t requestNumber) {
    auto it = std::find(m_PendingNumbers.begin(), m_PendingNumbers.end(), requestNumber);
    if (it != m_PendingNumbers.end()) m_PendingNumbers.erase(it);
}
