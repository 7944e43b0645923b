#include "processor/batch/BatchChannel.h"

#include "platform/Clock.h"
#include "platform/Event.h"
#include "processor/worker/ProcessorWorker.h"
#include "server/log/LogWriter.h"
#include "server/request/ControlChars.h"
#include "server/request/RequestQueue.h"
#include "server/request/TranRequest.h"

namespace {

constexpr char kDialNoAnswer[] = "No Answer from the Dial Line.";
constexpr char kDialNoAnswerLog[] = "Batch record handed to the dial line got no answer within %u s for %s";

}  // namespace

bool CTlsBatchChannel::Connect(const std::string& host, int port, uint32_t timeoutMs) {
    return client_.Connect(host, port, timeoutMs);
}

bool CTlsBatchChannel::Exchange(const std::string& record, bool, std::string& reply, std::string& error) {
    if (!client_.SendMessage(record)) {
        error = client_.GetErrorText();
        return false;
    }
    reply = client_.GetReplyText();
    return true;
}

bool HandToDial(CTranRequest& request, const CProcessorContext& context) {
    const uint32_t number = static_cast<uint32_t>(request.m_RequestNumber);
    request.m_State = kStateToDial;
    context.server.queue->Update(number, request);
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        if (context.server.shutdown->Wait(kDialHandOffPollMs)) return false;
        CTranRequest queued;
        if (!context.server.queue->Find(number, queued)) {
            request.m_State = kStateDialFailed;
            return false;
        }
        if (queued.m_State == kStateDialAnswered || queued.m_State == kStateDialFailed) {
            request = queued;
            return queued.m_State == kStateDialAnswered;
        }
        const bool served = !context.dialBackupRunning || context.dialBackupRunning->load();
        const uint32_t limit = served ? kDialHandOffLimitMs : CSslHostClient::kReplyTimeoutMs;
        if (platform::TickDiff(platform::GetTickCount(), start) < limit) continue;
        // Give up, but only over a record still waiting: an answer that came meanwhile is read next pass.
        CTranRequest ended = request;
        ended.m_State = kStateDialFailed;
        ended.m_BatchMessage.clear();
        ended.m_HostResponse.m_ErrorText = served ? kDialNoAnswer : kNoDialBackupText;
        if (context.server.queue->UpdateIfState(number, ended, kStateToDial)) {
            WriteLogLine(*context.server.log, kDialNoAnswerLog, limit / 1000,
                         request.GetClientAddress().c_str());
            request = ended;
            return false;
        }
    }
}

bool CDialBatchChannel::Exchange(const std::string& record, bool opening, std::string& reply,
                                 std::string& error) {
    request_.m_BatchMessage = record;
    request_.m_OpeningMessage = opening;
    const bool answered = HandToDial(request_, context_);
    // The record may hold a card number: it leaves the caller's copy and the queued one at once. A hand-off
    // that the processor-stop event ended is failed, so that the dial thread does not take it up afterwards.
    request_.m_BatchMessage.clear();
    if (request_.m_State == kStateToDial) request_.m_State = kStateDialFailed;
    context_.server.queue->Update(static_cast<uint32_t>(request_.m_RequestNumber), request_);
    // The dial line keeps the reply's frame start; without it the reply lines up as over TLS.
    reply = request_.m_HostResponse.m_HostReply;
    if (!reply.empty() && reply.front() == kSTX) reply.erase(0, 1);
    error = request_.m_HostResponse.m_ErrorText;
    return answered;
}
