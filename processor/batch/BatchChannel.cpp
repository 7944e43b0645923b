#include "processor/batch/BatchChannel.h"

#include "platform/Clock.h"
#include "platform/Event.h"
#include "processor/tcmp/ReplyEcho.h"
#include "processor/worker/ProcessorWorker.h"
#include "server/log/LogWriter.h"
#include "server/protocol/ControlChars.h"
#include "server/request/RequestQueue.h"
#include "server/request/TranRequest.h"

namespace {

constexpr char kDialNoAnswer[] = "No Answer from the Dial Line.";
constexpr char kDialNotAnswered[] = "No Answer to the Record on the Dial Line.";
constexpr char kDialNotAnsweredLog[] =
    "Batch record over the dial line got %s, which does not answer it: taken as no answer for %s";
constexpr char kBareAck[] = "a bare ACK";
constexpr char kOtherEcho[] = "a frame that does not echo it";
constexpr char kDialAckByte = '\x06';  // the dial line's ACK, which the dial thread keeps as a bare reply
constexpr char kDialNoAnswerLog[] = "Batch record handed to the dial line got no answer within %u s for %s";
constexpr char kDialStoppingText[] = "processor stopping";
constexpr char kDialUnansweredAtStopLog[] =
    "Batch record claimed by the dial line got no answer within %u s of the processor stop for %s";

// The processor stopped during a hand-off. A record the dial thread has not claimed yet is withdrawn (13 to
// 15); one it claimed is in its exchange, and the dial thread stops only after the processor, so its answer
// is waited for, up to one exchange. Returns TRUE when the dial thread answered the record.
bool EndHandOffAtStop(CTranRequest& request, const CProcessorContext& context, platform::Event& answered) {
    const uint32_t number = static_cast<uint32_t>(request.m_RequestNumber);
    const uint32_t stopSeen = platform::GetTickCount();
    for (;;) {
        CTranRequest queued;
        if (!context.server.queue->Find(number, queued)) {
            request.m_State = kStateDialFailed;
            return false;
        }
        switch (queued.m_State) {
            case kStateToDial: {
                CTranRequest withdrawn = request;
                withdrawn.m_State = kStateDialFailed;
                withdrawn.m_BatchMessage.clear();
                withdrawn.m_HostResponse.m_ErrorText = kDialStoppingText;
                if (context.server.queue->UpdateIfState(number, withdrawn, kStateToDial)) {
                    request = withdrawn;
                    return false;
                }
                continue;  // claimed meanwhile
            }
            case kStateDialClaimed:
                if (platform::TickDiff(platform::GetTickCount(), stopSeen) >=
                    CProcessorWorker::kDialClaimedStopWaitMs) {
                    WriteLogLine(*context.server.log, kDialUnansweredAtStopLog,
                                 CProcessorWorker::kDialClaimedStopWaitMs / 1000,
                                 request.GetClientAddress().ForTheLog().c_str());
                    request.m_State = kStateDialClaimed;
                    return false;
                }
                answered.Wait(kDialHandOffPollMs);  // the dial thread's answer wakes it
                continue;
            default:
                request = queued;
                return queued.m_State == kStateDialAnswered;
        }
    }
}

}  // namespace

bool CTlsBatchChannel::Connect(const std::string& host, int port, uint32_t timeoutMs) {
    return client_.Connect(host, port, timeoutMs);
}

bool CTlsBatchChannel::Exchange(const std::string& record, bool, CClientText& reply, CClientText& error) {
    if (!client_.SendMessage(record)) {
        error = client_.GetErrorText();
        return false;
    }
    reply = client_.GetReplyText();
    return true;
}

bool HandToDial(CTranRequest& request, const CProcessorContext& context) {
    const uint32_t number = static_cast<uint32_t>(request.m_RequestNumber);
    // The queue wakes the batch records' owner (this thread) when the dial thread answers one (14 or 15).
    platform::Event answered(false);
    context.server.queue->Watch(EStateOwner::kDatabase, &answered);
    struct Unwatch {
        CRequestQueue& queue;
        platform::Event& event;
        ~Unwatch() { queue.Unwatch(EStateOwner::kDatabase, &event); }
    } unwatch{*context.server.queue, answered};
    request.m_State = kStateToDial;
    context.server.queue->Update(number, request);
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        if (platform::Event::WaitAny({context.server.shutdown, &answered}, kDialHandOffPollMs) == 0)
            return EndHandOffAtStop(request, context, answered);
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
                         request.GetClientAddress().ForTheLog().c_str());
            request = ended;
            return false;
        }
    }
}

bool CDialBatchChannel::Exchange(const std::string& record, bool opening, CClientText& reply,
                                 CClientText& error) {
    request_.m_BatchMessage = record;
    request_.m_OpeningMessage = opening;
    const bool answered = HandToDial(request_, context_);
    // The record may hold a card number: it leaves the caller's copy and the queued one at once, written over
    // the state last seen so that it never overwrites what the dial thread wrote since. A hand-off that ended
    // unanswered is failed, so that the dial thread does not take it up afterwards.
    request_.m_BatchMessage.clear();
    const ERequestState seen = request_.m_State;
    if (seen == kStateToDial || seen == kStateDialClaimed) request_.m_State = kStateDialFailed;
    context_.server.queue->UpdateIfState(static_cast<uint32_t>(request_.m_RequestNumber), request_, seen);
    // The dial line keeps the reply's frame start; without it the reply lines up as over TLS.
    const std::string& received = request_.m_HostResponse.m_HostReply.Raw();
    reply = !received.empty() && received.front() == kSTX ? received.substr(1) : received;
    error = request_.m_HostResponse.m_ErrorText;
    if (!answered) return false;
    // Only a frame that echoes the record answers it (the dial thread sets any other aside; checked again
    // here). A bare ACK says the frame arrived, not what the processor made of it; a frame echoing another
    // record is a late or repeated answer. Either is no answer, so a trailer the processor may hold keeps its
    // mark, as one whose answer never came.
    if (EchoesBatchFixedPart(reply.Raw(), record)) return true;
    WriteLogLine(*context_.server.log, kDialNotAnsweredLog,
                 reply == std::string(1, kDialAckByte) ? kBareAck : kOtherEcho,
                 request_.GetClientAddress().ForTheLog().c_str());
    reply = "";
    error = kDialNotAnswered;
    return false;
}
