#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include "platform/Clock.h"
#include "server/ClientConnection.h"
#include "server/CmdResponse.h"
#include "server/ControlChars.h"
#include "server/LogMasking.h"
#include "server/LogWriter.h"
#include "server/ProgramState.h"
#include "server/ReturnCodes.h"

// The request loop that follows a verified login: it cuts the received bytes into messages at ETX, dispatches
// each, and in idle passes delivers the replies of this connection's queued records. The connection never
// waits for a particular reply: it remembers the numbers of its records and acts on their states when idle.

namespace {

constexpr int kReceiveChunk = 1023;     // bytes asked of one receive
constexpr int kReceiveWaitSeconds = 1;  // each receive waits this long for data
constexpr uint32_t kFailedReceivePauseMs = 1;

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
void RemoveFromQueue(const CTranRequest& record) {
    const uint32_t number = static_cast<uint32_t>(record.m_RequestNumber);
    if (record.m_RequestClass == kClassExclusive || record.m_RequestClass == kClassRefusedAdmin) {
        g_RequestQueue.RemoveExclusive(number);
    } else {
        g_RequestQueue.Remove(number);
    }
}

}  // namespace

void CClientConnection::RunRequestLoop() {
    try {
        RequestLoop();
        return;
    } catch (const std::exception& e) {
        WriteLogLine(GetLogWriter(), kLogConversationFailed, m_PeerText.c_str(), e.what());
    } catch (...) {
        WriteLogLine(GetLogWriter(), kLogConversationFailed, m_PeerText.c_str(), "unknown exception");
    }
    // The client is disconnected; what it left in the queue goes with it.
    try {
        g_RequestQueue.CopySelected(m_PendingNumbers, m_OwnRecords);
        for (const CTranRequest& record : m_OwnRecords) RemoveFromQueue(record);
        m_PendingNumbers.clear();
    } catch (...) {
    }
}

void CClientConnection::RequestLoop() {
    std::string message;    // the bytes received since the previous message ended
    bool overlong = false;  // the message outgrew the limit: its bytes are dropped up to its ETX
    message.reserve(kRequestMessageLimit);
    char buffer[kReceiveChunk];
    // 1. The idle deadline has run since the login was verified (OnConnect).
    for (;;) {
        // 2.
        const int got = Receive(buffer, kReceiveChunk, kReceiveWaitSeconds);
        if (got > 0) {
            // 3. Each ETX ends a message.
            for (int i = 0; i < got; ++i) {
                const char byte = buffer[i];
                if (byte == kETX) {
                    if (overlong) {
                        RefuseOverlongMessage();
                    } else {
                        DispatchRequest(message);
                    }
                    message.clear();
                    overlong = false;
                    RestartIdleDeadline();
                } else if (!overlong && message.size() >= kRequestMessageLimit) {
                    overlong = true;
                    message.clear();
                } else if (!overlong) {
                    message += byte;
                }
            }
            if (!IsConnected()) {
                DrainOnDisconnect();
                break;
            }
        } else {
            // 4. Idle: deliver what is ready.
            if (got < 0) platform::Sleep(kFailedReceivePauseMs);
            SendPendingReplies();
            DropSentReplies();
            if (!IsConnected() || NowSeconds() > m_IdleDeadline) {
                DrainOnDisconnect();
                break;
            }
        }
        // 6.
        if (IsServerGoingOffline()) {
            SendClearReply(kClientCodeGoingOffline, kStatusLetterError, kGoingOfflineText);
            break;
        }
    }
    // 8.
    if (IsConnected()) SendDisconnectNotice();
}

void CClientConnection::RestartIdleDeadline() {
    m_IdleDeadline = NowSeconds() + kIdleSeconds;
}

void CClientConnection::DispatchRequest(const std::string& message) {
    // 1. The request record, under this connection's name. A message is zero-terminated text: whatever follows
    // its first zero byte is not part of it.
    CTranRequest request;
    request.SetText(message.substr(0, message.find('\0')));
    request.m_ClientAddress = m_PeerText;
    // 2. Log it with its card data masked.
    std::string logged = request.GetRequestText();
    MaskRequestText(logged);
    WriteLogText(GetLogWriter(), kLogRequest, {logged, m_PeerText});
    // 3. Refused by the parser: its error reply, in clear.
    if (request.m_RequestClass == kClassRefused || request.m_RequestClass == kClassRefusedAdmin) {
        SendReply(request.BuildErrorReply());
        return;
    }
    // 4.
    if (request.m_RequestClass == kClassAbort) request.m_State = kStateQueued;
    // 5. Answered by the connection itself.
    if (request.m_Kind == kKindBatchSummary) {
        SendReply(BatchSummary(request));
        return;
    }
    if (request.m_Kind == kKindServerVersion) {
        SendReply(ServerVersion(request));
        return;
    }
    // 6. and 7. Transactions and batch commands hear "Queued" at once.
    if (request.m_RequestClass == kClassEncrypted || request.m_RequestClass == kClassExclusive) {
        SendClearReply(kClientCodeGreeting, kStatusLetterSuccess, QueuedText(g_RequestQueue.GetCount()),
                       request.m_TraceText);
        request.m_State = kStateQueued;
    }
    if (request.m_RequestClass == kClassExclusive) {
        QueueRequest(request, true);  // batch commands take no write test
        return;
    }
    // 8. and 9. Transactions and aborts are queued once the database has shown that it can write.
    if (RunWriteTest(request)) QueueRequest(request, false);
}

bool CClientConnection::QueueRequest(CTranRequest& request, bool exclusive) {
    const int result = exclusive ? g_RequestQueue.EnqueueExclusive(request) : g_RequestQueue.Enqueue(request);
    if (result == CRequestQueue::kHeldExclusively) {
        if (request.m_RequestClass != kClassAbort)
            SendClearReply(kRcSettlementInProgress, kStatusLetterError, kSettlementInProgressText);
        return false;
    }
    m_PendingNumbers.push_back(static_cast<uint32_t>(request.m_RequestNumber));
    return true;
}

bool CClientConnection::RunWriteTest(const CTranRequest& request) {
    // 1. The test record goes through the queue to the database thread; the wait is bounded from now on.
    const std::time_t giveUp = NowSeconds() + kWriteTestLimitSeconds;
    CTranRequest test;
    test.m_State = kStateWriteTest;
    if (g_RequestQueue.Enqueue(test) == CRequestQueue::kHeldExclusively) {
        if (request.m_RequestClass != kClassAbort)
            SendClearReply(kRcSettlementInProgress, kStatusLetterError, kSettlementInProgressText);
        return false;
    }
    // 2.
    const uint32_t testNumber = static_cast<uint32_t>(test.m_RequestNumber);
    m_PendingNumbers.push_back(testNumber);
    for (;;) {
        // 3. Nothing of ours left in the queue (it was emptied): queue the request untested.
        g_RequestQueue.CopySelected(m_PendingNumbers, m_OwnRecords);
        if (m_OwnRecords.empty()) return true;
        // 4. Wait for the answer, 50 ms at a time; a processor stop drops the request.
        auto answered = std::find_if(m_OwnRecords.begin(), m_OwnRecords.end(),
                                     [](const CTranRequest& r) { return r.m_State == kStateWriteTestDone; });
        if (answered == m_OwnRecords.end()) {
            if (g_ShutdownEvent.Wait(kWriteTestPollMs)) return false;
            if (NowSeconds() > giveUp) {
                // The database thread did not answer: the client hears of it and nothing is left behind.
                WriteLogLine(GetLogWriter(), kLogWriteTestTimedOut, m_PeerText.c_str(),
                             kWriteTestLimitSeconds);
                SendClearReply(kRcScratchWriteError, kStatusLetterError, kWriteTestTimedOutText);
                g_RequestQueue.Remove(testNumber);
                ForgetPending(testNumber);
                return false;
            }
            continue;
        }
        // 5. A test that did not pass drops the request with 1501 and the database's error text.
        CTranRequest& record = *answered;
        const bool passed = record.m_HostResponse.m_AuthCode == "1";
        if (!passed)
            SendClearReply(kRcScratchWriteError, kStatusLetterError, record.m_HostResponse.m_ErrorText);
        record.m_State = kStateFinished;
        g_RequestQueue.Update(static_cast<uint32_t>(record.m_RequestNumber), record);
        DropSentReplies();
        return passed;
    }
}

void CClientConnection::RefuseOverlongMessage() {
    WriteLogLine(GetLogWriter(), kLogOverlongRequest, m_PeerText.c_str(),
                 static_cast<int>(kRequestMessageLimit));
    CTranRequest request;
    request.m_ClientAddress = m_PeerText;
    request.m_RequestClass = kClassRefused;
    request.m_ReturnCode = kRcUnrecognizedFormat;
    SendReply(request.BuildErrorReply());
}

void CClientConnection::SendPendingReplies() {
    if (m_PendingNumbers.empty()) return;
    g_RequestQueue.CopySelected(m_PendingNumbers, m_OwnRecords);
    for (CTranRequest& record : m_OwnRecords) {
        std::string reply;
        switch (record.m_State) {
            case kStateDeclined:
            case kStateReplyReady:
                reply = record.GetResponse();
                break;
            case kStateAborted:
                record.m_ReturnCode = kRcUserAbort;
                reply = record.BuildErrorReply();
                break;
            case kStateNoReply:
                record.m_ReturnCode = kRcResponseTimeout;
                record.m_RequestClass = kClassRefused;
                reply = record.BuildErrorReply();
                break;
            case kStateSendError:
                record.m_ReturnCode = kRcHostError;
                record.m_RequestClass = kClassRefused;
                reply = record.BuildErrorReply();
                break;
            case kStateRefused:
            case kStateBatchFailed:
                reply = record.BuildErrorReply();
                break;
            default:
                continue;  // not ready yet
        }
        SendReply(reply);
        record.m_State = kStateFinished;
        g_RequestQueue.Update(static_cast<uint32_t>(record.m_RequestNumber), record);
    }
}

void CClientConnection::DropSentReplies() {
    if (m_PendingNumbers.empty()) return;
    g_RequestQueue.CopySelected(m_PendingNumbers, m_OwnRecords);
    for (const CTranRequest& record : m_OwnRecords) {
        if (record.m_State != kStateFinished) continue;
        RemoveFromQueue(record);
        ForgetPending(static_cast<uint32_t>(record.m_RequestNumber));
    }
}

bool CClientConnection::DrainOnDisconnect() {
    // 1.
    if (m_PendingNumbers.empty()) return true;
    // 2. and 3. Five minutes, and an hour more for a batch command still at work.
    std::time_t deadline = NowSeconds() + kDrainSeconds;
    g_RequestQueue.CopySelected(m_PendingNumbers, m_OwnRecords);
    if (m_OwnRecords.size() == 1 && m_OwnRecords.front().m_RequestClass == kClassExclusive) {
        WriteLogLine(GetLogWriter(), "%s", kLogDrainBatch);
        deadline += kDrainBatchExtraSeconds;
    }
    // 4. Replies are still attempted (and logged as failed when the client has gone).
    while (NowSeconds() < deadline) {
        platform::Sleep(kDrainPollMs);
        SendPendingReplies();
        DropSentReplies();
        if (m_PendingNumbers.empty()) return true;
        if (IsServerGoingOffline()) return true;
    }
    // 5. What is left goes.
    g_RequestQueue.CopySelected(m_PendingNumbers, m_OwnRecords);
    for (const CTranRequest& record : m_OwnRecords) RemoveFromQueue(record);
    m_PendingNumbers.clear();
    return true;
}

void CClientConnection::SendDisconnectNotice() {
    SendClearReply(kClientCodeDisconnecting, kStatusLetterError, kDisconnectingText);
}

void CClientConnection::ForgetPending(uint32_t requestNumber) {
    auto it = std::find(m_PendingNumbers.begin(), m_PendingNumbers.end(), requestNumber);
    if (it != m_PendingNumbers.end()) m_PendingNumbers.erase(it);
}
