// The two roads of a batch upload to the processor: one TLS connection to the current host, or the dial line,
// reached by handing the record to the dial thread through the request queue (handed to the dial line, then
// dial answered or dial failed). Each channel carries one record at a time and brings back its reply. A
// channel belongs to the thread that uses it (the database thread during a BatchClose).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "processor/batch/Layer.h"
#include "processor/link/SslHostClient.h"
#include "server/request/ClientText.h"

namespace platform {
class Event;
}
class CLogWriter;
class CRequestQueue;
class CTranRequest;

class CBatchChannel {
public:
    virtual ~CBatchChannel() = default;
    // Carries one record (`opening` for the first record of an upload) and waits for its reply. TRUE with the
    // reply text in `reply`; FALSE with the failure text in `error`. Neither text ever holds the record. Both
    // come from outside (the processor, the modem, the link): a log line takes them only escaped.
    virtual bool Exchange(const std::string& record, bool opening, CClientText& reply,
                          CClientText& error) = 0;
};

// Over one TLS connection, closed when the channel goes.
class CTlsBatchChannel : public CBatchChannel {
public:
    explicit CTlsBatchChannel(const CProcessorContext& context) : client_(context) {}

    // Connects and runs the handshake; on failure GetErrorText says why.
    bool Connect(const std::string& host, int port, uint32_t timeoutMs);
    std::string GetErrorText() const { return client_.GetErrorText(); }
    bool Exchange(const std::string& record, bool opening, CClientText& reply, CClientText& error) override;

private:
    CSslHostClient client_;
};

// How long a hand-off waits for the dial thread: its own worst case for one record (two hang-ups, two modem
// set-ups of 5 s, a 30 s dial, a 3 s wait for the prompt and a 35 s reply wait) with a margin. Then the
// record ends as failed, so that a dial line nobody serves never holds the queue.
inline constexpr uint32_t kDialHandOffLimitMs = 120000;
// How often at least the hand-off looks at the queued record (the queue wakes it on the dial thread's
// answer).
inline constexpr uint32_t kDialHandOffPollMs = 250;

// Hands the record to the dial thread: the state handed to the dial line written into the queue, then the
// queued record read back whenever the queue reports an answer to a batch record (dial answered or failed),
// and every 250 ms all the same, until the dial thread answered it (dial answered: TRUE, the record copied
// back with the reply) or failed it (dial failed: FALSE, copied back with the failure text), the record left
// the queue (dial failed, FALSE), the processor-stop event was set (a record not yet claimed by the dial
// thread is withdrawn, FALSE; a claimed one is waited for, up to one dial exchange, and ends as the dial
// thread answers it), or kDialHandOffLimitMs passed on the clock: then the queued record, only while still
// handed to the dial line, ends dial failed with a failure text, so that a late answer of the dial thread
// (written back only over handed to the dial line) finds it ended and changes nothing. The record
// travels through the context's request queue; its processor-stop event ends every wait; while its
// dial-backup flag is down nobody serves the dial line.
bool HandToDial(CTranRequest& request, const CProcessorContext& context);

// Over the dial line. The record travels in the request's batch message text, which is emptied in the
// caller's copy and in the queue as soon as the dial thread has answered, so the card number in a detail
// record does not stay in the queue. The dial thread waits for the record's own answer, setting aside any
// frame that echoes another record; as a second guard, only a reply that echoes the record's fixed part
// answers it here: anything else ends the exchange FALSE (no answer), logged.
class CDialBatchChannel : public CBatchChannel {
public:
    // `request` is the BatchClose record; it must outlive the channel.
    CDialBatchChannel(CTranRequest& request, const CProcessorContext& context)
        : request_(request), context_(context) {}

    bool Exchange(const std::string& record, bool opening, CClientText& reply, CClientText& error) override;

private:
    CTranRequest& request_;
    CProcessorContext context_;
};
