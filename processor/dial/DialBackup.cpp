#include "processor/dial/DialBackup.h"

#include <cstdio>
#include <system_error>

#include "platform/Clock.h"
#include "processor/OperatorSeam.h"
#include "processor/WaitWithMessagePump.h"
#include "processor/dial/DialLink.h"
#include "processor/tcmp/ReplyEcho.h"
#include "processor/worker/ProcessorWorker.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamSettings.h"
#include "server/params/ParamStore.h"
#include "server/params/ParmFieldMap.h"
#include "server/request/RequestQueue.h"
#include "server/request/TranRequest.h"

namespace {

// Start failures.
constexpr char kCouldNotOpen[] = "Could not Open Com Port %d.";
constexpr char kDsrInactive[] =
    "DSR found Inactive on Com Port %d.\r\nMake Sure Keltrix Device is Connected and Powered.";
constexpr char kCtsInactive[] =
    "CTS found Inactive on Com Port %d.\r\n"
    "You may have a defective COM Port.\r\n"
    "If you are emulating a COM Port,(USB to Serial Converter or equivalent)\r\n"
    "the emulation may not fully support Flow Control.\r\n"
    "Flow Control is required.\r\n";
// Listed among the start failures, but the start never initialises the modem (the first record to dial does),
// so nothing produces this text; it is kept with its siblings.
[[maybe_unused]] constexpr char kInitFailed[] = "Failed to Initialize Device on Com Port %d.\r\n%s";

// Exchange failures.
constexpr char kHangUpFailed[] = "Failed to Hang up Modem!";
constexpr char kLostCarrierInBatch[] = "Lost Carrier During Batch Upload.";
constexpr char kTransmitFailed[] = "Com Port Transmit Failed!";
constexpr char kNoInitDialResponse[] = "Modem Failed - No Response to Dial Init.";
constexpr char kNoInitResponse[] = "Modem Failed - No Response to Init Command";
constexpr char kNoDialResponse[] = "Modem Failed - No Response to Dial Command";
constexpr char kFailedToConnect[] = "Failed To Connect.";
constexpr char kNoEnq[] = "No ENQ Received.";
constexpr char kResponseTimeout[] = "Timeout on  Response (Dial).";
constexpr char kShuttingDown[] = "Dial Backup Server Shutting Down.";
constexpr char kLostCarrierWaiting[] = "Lost Carrier Waiting for Response.";
constexpr char kRetriesExceeded[] = "Retries Exceeded.";
constexpr char kBadLrc[] = "Bad LRC on Response NAK'd.";

// An answer whose record was withdrawn or removed while the dial thread worked on it.
constexpr char kLogAnswerLost[] = "Dial line: the answer (%s) found its record gone: %s";
constexpr char kOutcomeAnswered[] = "reply received";
// A reply frame that answers another message or record (a late or repeated one): acknowledged and set aside.
constexpr char kLogFrameSetAside[] =
    "Dial line: a reply that does not echo the %s was acknowledged and set aside (it echoes %s; the %s: %s) "
    "for %s";
constexpr char kMessageWord[] = "message";
constexpr char kBatchRecordWord[] = "batch record";
// A call found up when the thread starts (a run ended mid-call leaves DTR up): never used for a message.
constexpr char kLogCallUpAtStart[] = "Dial line: a call was up at the start on %s: hung up";
constexpr char kLogCallUpNotHungUp[] =
    "Dial line: a call was up at the start on %s and could not be hung up: the next message hangs up first";

// Modem responses to a dial that are the failure text themselves.
constexpr const char* kDialFailures[] = {"NO CARRIER", "ERROR",       "NO DIALTONE", "BUSY",
                                         "NO ANSWER",  "LINE IN USE", "DIGITAL"};

constexpr char kInitString[] = "AT&FE0Q0V1&C1&Q6X4$F1&D2S7=23S12=4S25=8";
constexpr uint32_t kInitReplyMs = 5000;
constexpr uint32_t kDialReplyMs = 30000;
constexpr uint32_t kCarrierAfterConnectMs = 100;
constexpr uint32_t kEnqMs = 3000;
constexpr uint32_t kResponseMs = 35000;
constexpr uint32_t kBadLrcPauseMs = 50;
constexpr uint32_t kPollMs = 50;
constexpr uint32_t kWriteMs = 5000;
// Longest single wait while a reply is awaited (arrivals and line changes end it at once).
constexpr uint32_t kReplySliceMs = 50;
constexpr int kMaxNaks = 3;

std::string Format(const char* format, int number) {
    char text[512];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

uint32_t Left(uint32_t start, uint32_t ms) {
    const uint32_t spent = platform::TickDiff(platform::GetTickCount(), start);
    return spent >= ms ? 0 : ms - spent;
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The receive states of one exchange.
enum class Rx { kIdle, kInFrame, kLrc, kAnswered };

}  // namespace

CDialBackup::CDialBackup(const CProcessorContext& context, platform::MessagePump* pump)
    : m_Context(context), m_Pump(pump), m_CommPort(context.server.log) {
    m_CommPort.SetOperatorSeam(context.operatorSeam);
}

CDialBackup::~CDialBackup() {
    Stop();
    m_CommPort.Close();
}

bool CDialBackup::Start(int portNumber) {
    Stop();
    m_PortNumber = portNumber;
    char text[16];
    std::snprintf(text, sizeof text, "COM %02d", portNumber);
    m_PortText = text;
    m_Failed.Reset();
    m_Started.Reset();
    m_PortStop.Reset();
    m_Stop.Reset();
    SetStartErrorText("");
    try {
        m_Thread = std::make_unique<platform::Thread>([this] { ThreadProc(); });
    } catch (const std::system_error&) {
        m_Thread.reset();
        SetStartErrorText(kDialThreadFailedText);
        if (m_Context.operatorSeam) {
            m_Context.operatorSeam->ReportMessage(kDialThreadFailedText, true);
        } else {
            WriteLogLine(*m_Context.server.log, "%s", kDialThreadFailedText);
        }
        return false;
    }
    m_Thread->Resume();
    const std::vector<platform::Event*> events{&m_Failed, &m_Started};
    const int hit = m_Pump ? WaitWithMessagePump(*m_Pump, events) : platform::Event::WaitAny(events);
    if (hit == 1) return true;
    // A failed start ends the thread by itself; a quit during the wait stops it.
    Stop();
    return false;
}

bool CDialBackup::Stop() {
    m_Stop.Set();
    m_PortStop.Set();
    if (m_Thread) m_Thread->Join();
    m_Thread.reset();
    m_Started.Reset();
    m_Context.dialLineEvent->Reset();
    return true;
}

CClientText CDialBackup::GetErrorText() const {
    platform::PlainLock lock(m_ErrorLock);
    return m_ErrorText;
}

std::string CDialBackup::GetStartErrorText() const {
    platform::PlainLock lock(m_ErrorLock);
    return m_StartErrorText;
}

void CDialBackup::SetErrorText(const CClientText& text) {
    platform::PlainLock lock(m_ErrorLock);
    m_ErrorText = text;
}

void CDialBackup::SetStartErrorText(const std::string& text) {
    platform::PlainLock lock(m_ErrorLock);
    m_StartErrorText = text;
    m_ErrorText = text;
}

bool CDialBackup::StartPort() {
    if (!m_CommPort.Open(m_PortNumber, 19200, 'E', '7', '1')) {
        SetStartErrorText(Format(kCouldNotOpen, m_PortNumber));
        return false;
    }
    if (!m_CommPort.IsDsrOn()) {
        SetStartErrorText(Format(kDsrInactive, m_PortNumber));
    } else if (!m_CommPort.IsCtsOn()) {
        SetStartErrorText(Format(kCtsInactive, m_PortNumber));
    } else {
        return true;
    }
    m_CommPort.Close();
    return false;
}

void CDialBackup::ThreadProc() {
    m_Context.dialLineEvent->Reset();
    m_CommPort.SetStopEvent(&m_PortStop);
    if (!StartPort()) {
        m_Failed.Set();
        return;
    }
    m_JustConnected = false;
    m_BatchMode = false;
    m_CallLeftUp = false;
    if (m_Context.dialBackupRunning) m_Context.dialBackupRunning->store(true);
    // The queue wakes the thread when a record is handed to the dial line; records already waiting are
    // served on the first pass.
    m_Wake.Set();
    m_Context.server.queue->Watch(EStateOwner::kDial, &m_Wake);
    m_Started.Set();
    HangUpCallFoundAtStart();
    bool leftWaiting = false;
    while (!Stopping()) {
        if (m_Wake.IsSet() || leftWaiting) {
            // Reset before the copy: a record handed over from here on sets it again.
            m_Wake.Reset();
            leftWaiting = false;
            CTranRequestList snapshot;
            m_Context.server.queue->CopyInStates({kStateToDial}, snapshot);
            for (CTranRequest& record : snapshot) {
                if (Stopping()) break;
                if (record.m_State != kStateToDial) continue;
                if (record.m_RequestClass != kClassEncrypted && record.m_RequestClass != kClassExclusive)
                    continue;
                if (Serve(record)) leftWaiting = true;
            }
        }
        // Woken by a hand-over or a line change; the line is looked at every kPollMs all the same, so a
        // carrier drop is noticed within that.
        if (m_CommPort.WaitForWakeOrLineChange(m_Wake, kPollMs) == kCommStopped) break;
        if (!m_CommPort.IsCarrierOn() && m_Context.dialLineEvent->IsSet()) m_Context.dialLineEvent->Reset();
    }
    m_Context.server.queue->Unwatch(EStateOwner::kDial, &m_Wake);
    if (m_Context.dialBackupRunning) m_Context.dialBackupRunning->store(false);
    m_CommPort.Close();
    m_Context.dialLineEvent->Reset();
}

void CDialBackup::HangUpCallFoundAtStart() {
    // A call left up by an earlier run may still carry that run's replies: hung up before anything is sent.
    if (!m_CommPort.IsCarrierOn()) return;
    if (HangUp() || HangUp()) {
        WriteLogLine(*m_Context.server.log, kLogCallUpAtStart, m_PortText.c_str());
        return;
    }
    m_CallLeftUp = true;
    WriteLogLine(*m_Context.server.log, kLogCallUpNotHungUp, m_PortText.c_str());
}

void CDialBackup::Fail(CTranRequest& record, const CClientText& text) {
    SetErrorText(text);
    record.m_State = kStateDialFailed;
    record.m_HostResponse.m_ErrorText = text;
    WriteBack(record, text.ForTheLog().c_str());
}

void CDialBackup::WriteBack(const CTranRequest& record, const char* outcome) {
    // Only over the state this thread last left the record in: a record withdrawn meanwhile keeps its
    // withdrawal, and the answer is logged instead of dropped.
    if (!m_Context.server.queue->UpdateIfState(static_cast<uint32_t>(record.m_RequestNumber), record,
                                               m_ExpectedState))
        WriteLogLine(*m_Context.server.log, kLogAnswerLost, outcome, ReconciliationText(record).c_str());
}

bool CDialBackup::Reread(CTranRequest& record) const {
    CTranRequest queued;
    if (!m_Context.server.queue->Find(static_cast<uint32_t>(record.m_RequestNumber), queued) ||
        queued.m_State != kStateToDial)
        return false;
    record = queued;
    return true;
}

bool CDialBackup::Serve(CTranRequest& record) {
    // The snapshot may be minutes old by now: the record is served only while it still waits.
    if (!Reread(record)) return false;
    m_ExpectedState = kStateToDial;
    // Every failure before the claim below sends nothing.
    record.m_DialFate = EDialFate::kNotSent;
    const bool batch = record.m_RequestClass == kClassExclusive;
    // A batch upload always starts on a call of its own, and the first authorisation after it dials again;
    // a call found up at the start is never used.
    const bool freshCall =
        m_CallLeftUp || record.m_OpeningMessage || (batch && !m_BatchMode) || (m_BatchMode && !batch);
    if (freshCall && m_CommPort.IsCarrierOn() && !HangUp() && !HangUp()) {
        Fail(record, kHangUpFailed);
        return false;
    }
    m_CallLeftUp = false;
    if (m_BatchMode && batch && !record.m_OpeningMessage && !m_CommPort.IsCarrierOn()) {
        Fail(record, kLostCarrierInBatch);
        return false;
    }
    if (!m_CommPort.IsCarrierOn()) {
        m_JustConnected = false;
        if (!InitModem() || !Dial()) {
            Fail(record, GetErrorText());
            return false;
        }
        m_JustConnected = true;
    }
    if (!m_CommPort.IsCarrierOn()) return true;  // served again at the next look at the line
    // Claimed right before it is sent: from now on only this thread answers it, and a processor stop waits
    // for the answer instead of withdrawing the record.
    if (!Reread(record)) return false;
    // An authorisation's exchange says what left of it; a batch record counts as sent from here on.
    record.m_DialFate = EDialFate::kMayHaveLeft;
    record.m_State = kStateDialClaimed;
    if (!m_Context.server.queue->UpdateIfState(static_cast<uint32_t>(record.m_RequestNumber), record,
                                               kStateToDial))
        return false;
    m_ExpectedState = kStateDialClaimed;
    m_Context.dialLineEvent->Set();
    m_BatchMode = batch;
    const bool answered = batch ? SendBatchMessage(record) : SendTransaction(record);
    if (!answered) {
        Fail(record, GetErrorText());
        HangUp();
        return false;
    }
    record.m_State = kStateDialAnswered;
    WriteBack(record, kOutcomeAnswered);
    return false;
}

bool CDialBackup::InitModem() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_CommPort.Purge();
        if (m_CommPort.SendCommand(kInitString, true) != kCommDone) {
            SetErrorText(kTransmitFailed);
            return false;
        }
        std::string line;
        if (m_CommPort.ReadLine(kInitReplyMs, line) != kCommDone) {
            SetErrorText(kNoInitResponse);
        } else if (line.empty()) {
            SetErrorText(kNoInitDialResponse);
        } else {
            SetErrorText(line);
            if (Contains(line, "OK")) return true;
        }
    }
    return false;
}

bool CDialBackup::Dial() {
    CParmFieldMap parameters;
    m_Context.server.params->GetParamSettings().GetParmMap(parameters);
    const std::string command =
        "ATDT" + parameters.GetValueText(kParmDialPrefix) + parameters.GetValueText(kParmAuthorizationPhone);
    if (m_CommPort.SendCommand(command, true) != kCommDone) {
        SetErrorText(kTransmitFailed);
        return false;
    }
    std::string line;
    if (m_CommPort.ReadLine(kDialReplyMs, line) != kCommDone || line.empty()) {
        SetErrorText(kNoDialResponse);
        return false;
    }
    if (Contains(line, "CONNECT") && m_CommPort.WaitForCarrier(kCarrierAfterConnectMs)) return true;
    for (const char* failure : kDialFailures) {
        if (Contains(line, failure)) {
            SetErrorText(line);
            return false;
        }
    }
    SetErrorText(kFailedToConnect);
    return false;
}

bool CDialBackup::HangUp() {
    if (m_Context.dialLineEvent->IsSet()) m_Context.dialLineEvent->Reset();
    return m_CommPort.HangUp();
}

bool CDialBackup::WaitForEnq() {
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        if (Stopping() || !m_CommPort.IsCarrierOn()) return false;
        const std::string arrived = m_CommPort.Read();
        if (arrived.find(kDialEnq) != std::string::npos) return true;
        if (!arrived.empty()) continue;
        const uint32_t left = Left(start, kEnqMs);
        if (left == 0 || m_CommPort.WaitForActivity(std::min(left, kReplySliceMs)) == kCommStopped)
            return false;
    }
}

bool CDialBackup::Send(const std::string& frame) {
    if (m_CommPort.WriteString(frame, kWriteMs) == kCommDone) return true;
    SetErrorText(Stopping() ? kShuttingDown : kTransmitFailed);
    return false;
}

bool CDialBackup::SendTransaction(CTranRequest& record) {
    const std::string& message = record.m_HostResponse.m_OutgoingMessage;
    const std::string frame = BuildDialFrame(message);
    // What the processor may hold of the message, kept up to date as the exchange goes: the handing thread
    // sends again only what it never took.
    EDialFate& fate = record.m_DialFate;
    fate = EDialFate::kNotSent;
    int copies = 0;  // copies of the frame of which bytes left
    int naks = 0;
    auto noteCopies = [&] {
        if (fate == EDialFate::kTaken) return;
        if (copies == 0) {
            fate = EDialFate::kNotSent;
        } else {
            fate = copies > naks ? EDialFate::kMayHaveLeft : EDialFate::kRefused;
        }
    };
    auto sendFrame = [&] {
        const bool sent = Send(frame);
        if (m_CommPort.LastWriteLeft() > 0) ++copies;
        noteCopies();
        return sent;
    };
    if (m_JustConnected) {
        m_JustConnected = false;
        if (!WaitForEnq()) {
            SetErrorText(kNoEnq);
            return false;
        }
    }
    // Whatever arrived before the frame goes (a reply repeated after its EOT) answers another message.
    m_CommPort.Purge();
    if (!sendFrame()) return false;
    SetErrorText(kResponseTimeout);
    Rx state = Rx::kIdle;
    bool answered = false;
    std::string reply;  // the frame's bytes after STX
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        // Once a reply passed its LRC and was acknowledged the processor holds it as delivered: a stop or a
        // lost carrier before its EOT ends the exchange as answered, as the end of the time does.
        if (Stopping()) {
            if (answered) return true;
            SetErrorText(kShuttingDown);
            return false;
        }
        if (!m_CommPort.IsCarrierOn()) {
            if (answered) return true;
            SetErrorText(kLostCarrierWaiting);
            return false;
        }
        const std::string arrived = m_CommPort.Read();
        for (size_t i = 0; i < arrived.size(); ++i) {
            const char c = arrived[i];
            if (state == Rx::kIdle || state == Rx::kAnswered) {
                if (c == kDialStx) {
                    reply.clear();
                    state = Rx::kInFrame;
                } else if (c == kDialEot && state == Rx::kAnswered) {
                    return true;
                } else if (c == kDialAck) {
                    fate = EDialFate::kTaken;  // the processor took the frame
                } else if (c == kDialNak && state == Rx::kIdle) {
                    m_CommPort.Purge();
                    ++naks;
                    noteCopies();
                    if (naks >= kMaxNaks) {
                        SetErrorText(kRetriesExceeded);
                        return false;
                    }
                    if (!sendFrame()) return false;
                    break;  // the rest of this read was purged
                }
            } else if (state == Rx::kInFrame) {
                reply += c;
                if (c == kDialEtx) state = Rx::kLrc;
            } else if (static_cast<char>(DialLrc(reply)) == c) {
                if (!EchoesMessage(reply, message)) {
                    // A late or repeated reply to another message: acknowledged, so the processor stops
                    // sending it, and set aside; the wait for this message's reply goes on.
                    LogSetAside(record, reply, message, kMessageWord);
                    if (!Send(std::string(1, kDialAck))) return false;
                    state = answered ? Rx::kAnswered : Rx::kIdle;
                    continue;
                }
                // Kept even when the ACK cannot be sent: the processor may hold an approval then, and the
                // handing thread must not send the message again.
                record.m_HostResponse.m_HostReply = reply;
                fate = EDialFate::kTaken;
                if (!Send(std::string(1, kDialAck))) return false;
                answered = true;
                state = Rx::kAnswered;
            } else {
                // A reply came, though unreadable: the processor had the message.
                fate = EDialFate::kTaken;
                m_CommPort.WaitStop(kBadLrcPauseMs);
                m_CommPort.Purge();
                if (!Send(std::string(1, kDialNak))) return false;
                SetErrorText(kBadLrc);
                state = answered ? Rx::kAnswered : Rx::kIdle;
                break;
            }
        }
        if (!arrived.empty()) continue;
        const uint32_t left = Left(start, kResponseMs);
        if (left == 0) return answered;  // a reply without EOT still counts once the time is up
        m_CommPort.WaitForActivity(std::min(left, kReplySliceMs));
    }
}

bool CDialBackup::SendBatchMessage(CTranRequest& record) {
    const std::string frame = BuildDialFrame(record.m_BatchMessage);
    // What the record's own answer echoes (a detail's card data comes later in the record).
    const std::string fixedPart = record.m_BatchMessage.substr(0, kBatchFixedPartLength);
    record.m_BatchMessage.clear();
    record.m_HostResponse.Reset();
    if (record.m_OpeningMessage) WaitForEnq();
    // Whatever arrived before the frame goes (a reply repeated behind the last record's answer) answers
    // another record.
    m_CommPort.Purge();
    if (!Send(frame)) return false;
    SetErrorText(kResponseTimeout);
    Rx state = Rx::kIdle;
    std::string reply;
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        if (Stopping()) {
            SetErrorText(kShuttingDown);
            return false;
        }
        if (!m_CommPort.IsCarrierOn()) {
            SetErrorText(kLostCarrierWaiting);
            return false;
        }
        const std::string arrived = m_CommPort.Read();
        for (size_t i = 0; i < arrived.size(); ++i) {
            const char c = arrived[i];
            if (state == Rx::kIdle) {
                if (c == kDialStx) {
                    reply.clear();
                    state = Rx::kInFrame;
                } else if (c == kDialNak) {
                    // A NAK counts only when the processor then asks again with ENQ, which may already
                    // have arrived behind it in this same read.
                    if (arrived.find(kDialEnq, i + 1) != std::string::npos || WaitForEnq()) {
                        m_CommPort.Purge();
                        if (!Send(frame)) return false;
                    }
                    break;
                }
                // A bare ACK says the frame arrived, not what the processor made of it: the answer is still
                // to come.
            } else if (state == Rx::kInFrame) {
                reply += c;
                if (c == kDialEtx) state = Rx::kLrc;
            } else if (static_cast<char>(DialLrc(reply)) == c) {
                if (!Send(std::string(1, kDialAck))) return false;
                state = Rx::kIdle;
                if (!EchoesBatchFixedPart(reply, fixedPart)) {
                    // A late or repeated answer to another record: acknowledged, so the processor stops
                    // sending it, and set aside; the wait for this record's own answer goes on.
                    LogSetAside(record, reply, fixedPart, kBatchRecordWord);
                    continue;
                }
                // Stored from after STX, as an authorisation's reply, so the batch reply's fixed offsets read
                // the same as over TLS (where there is no STX); the ETX ends the first field either way.
                record.m_HostResponse.m_HostReply = reply;
                return true;
            } else {
                m_CommPort.WaitStop(kBadLrcPauseMs);
                m_CommPort.Purge();
                if (!Send(std::string(1, kDialNak))) return false;
                SetErrorText(kBadLrc);
                state = Rx::kIdle;
                break;
            }
        }
        if (!arrived.empty()) continue;
        const uint32_t left = Left(start, kResponseMs);
        if (left == 0) return false;
        m_CommPort.WaitForActivity(std::min(left, kReplySliceMs));
    }
}

void CDialBackup::LogSetAside(const CTranRequest& record, const std::string& reply, const std::string& sent,
                              const char* what) {
    WriteLogLine(*m_Context.server.log, kLogFrameSetAside, what, EchoedIdsForTheLog(reply).c_str(), what,
                 EchoedIdsForTheLog(sent).c_str(), record.GetClientAddress().ForTheLog().c_str());
}
