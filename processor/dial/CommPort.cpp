/*
 * Drives one serial port: bytes go out through a transmit buffer, and reads hand out bytes that an
 * earlier call put back before new ones from the device. Open starts a second thread that turns
 * device activity into events; callers sleep on those in WaitFor and then look at the port again,
 * so an event is a hint to look and not the data itself. The modem operations combine these
 * pieces: write a command, purge its echo, search the replies until a deadline. Sending and
 * reading need a successful Open, and Close ends the thread before it closes the device.
 */
#include "processor/dial/CommPort.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/Clock.h"
#include "processor/OperatorSeam.h"
#include "server/log/LogWriter.h"

namespace {

constexpr char kTransmitTimedOut[] = "TIMED OUT! on TRANSMIT!! [%s]\n";
constexpr uint32_t kCommandWriteMs = 5000;
constexpr uint32_t kEchoMs = 40;
constexpr uint32_t kGuardMs = 1500;
constexpr uint32_t kDtrDropMs = 300;
constexpr uint32_t kHangUpOkMs = 2000;
constexpr uint32_t kBadCommandPauseMs = 50;
// Longest single wait inside a polling loop; deadlines are always checked against the clock.
constexpr uint32_t kSliceMs = 50;
constexpr uint32_t kTransmitSliceMs = 10;
constexpr uint32_t kCarrierPollMs = 5;
// The event thread's device watch (real time; it only decides how soon a line change is seen).
constexpr int kWatchMs = 20;

// Milliseconds still to go of `ms` since `start`. The comparison comes first because the
// subtraction is unsigned: with 5200 of 5000 ms gone it would give 4294967096 instead of 0.
uint32_t Left(uint32_t start, uint32_t ms) {
    const uint32_t spent = platform::TickDiff(platform::GetTickCount(), start);
    return spent >= ms ? 0 : ms - spent;
}

bool ParityOf(char letter, char& parity) {
    switch (letter) {
        case 'E':
        case 'e':
            parity = 'E';
            return true;
        case 'N':
        case 'n':
            parity = 'N';
            return true;
        case 'O':
        case 'o':
            parity = 'O';
            return true;
        default:
            return false;
    }
}

}  // namespace

CCommPort::CCommPort(CLogWriter* log) : m_Log(log) {}

CCommPort::~CCommPort() {
    Close();
}

bool CCommPort::Open(int port, int baud, char parity, char dataBits, char stopBits) {
    if (!Close()) return false;
    m_ThreadFailed.Reset();
    m_ThreadStarted.Reset();
    // Still set from an earlier Close; the new event thread would otherwise leave its loop at
    // once.
    m_PortStop.Reset();
    if (port < 1 || port > 255) return false;
    platform::SerialSettings settings;
    const int bauds[] = {300, 1200, 2400, 9600, 19200, 115200};
    if (std::find(std::begin(bauds), std::end(bauds), baud) == std::end(bauds)) return false;
    if (!ParityOf(parity, settings.parity)) return false;
    if (dataBits != '7' && dataBits != '8') return false;
    if (stopBits != '1' && stopBits != '2') return false;
    settings.baud = baud;
    settings.dataBits = dataBits - '0';
    settings.stopBits = stopBits - '0';
    settings.ctsFlow = true;
    m_Device = platform::GetSerialDevice(port);
    if (!m_Port.Open(m_Device, settings)) return false;
    m_Settings = settings;
    m_Kept.clear();
    try {
        m_EventThread = std::make_unique<platform::Thread>([this] { EventThreadProc(); });
    } catch (const std::system_error&) {
        m_EventThread.reset();
        if (m_Seam) {
            m_Seam->ReportMessage(kCommThreadFailedText, true);
        } else if (m_Log) {
            WriteLogLine(*m_Log, "%s", kCommThreadFailedText);
        }
        m_Port.Close();
        return false;
    }
    m_EventThread->Resume();
    // The result is the position in the list, so 1 is m_ThreadStarted. The thread sets it before
    // testing a stop event, so a stop that is already set does not hold up Open.
    if (platform::Event::WaitAny({&m_ThreadFailed, &m_ThreadStarted}) != 1) {
        Close();
        return false;
    }
    m_PortNumber = port;
    return true;
}

bool CCommPort::OpenByText(const std::string& portText, int baud, char parity, char dataBits, char stopBits) {
    // Parsing starts at the first digit, so "COM 05" gives 5. A text without a digit gives 0,
    // which Open refuses, though only after closing a port that was open.
    const size_t digits = portText.find_first_of("0123456789");
    const int port = digits == std::string::npos ? 0 : std::atoi(portText.c_str() + digits);
    return Open(port, baud, parity, dataBits, stopBits);
}

bool CCommPort::Close() {
    if (!m_Port.IsOpen()) return true;
    // The order matters: m_PortStop is set before the wake-up so that the woken thread finds it,
    // and the thread is joined before the port closes because it calls m_Port until then.
    m_PortStop.Set();
    m_Port.Wake();
    if (m_EventThread) m_EventThread->Join();
    m_EventThread.reset();
    m_ThreadStarted.Reset();
    m_Kept.clear();
    return m_Port.Close();
}

// Runs until Close or the owner's stop event ends it. After an owner's stop the thread is gone,
// even if that event is reset later, until Open starts a new one.
void CCommPort::EventThreadProc() {
    m_ThreadStarted.Set();
    while (!m_PortStop.IsSet() && !StopSet()) {
        const unsigned seen = m_Port.WaitEvent(kWatchMs);
        if (seen & platform::SerialPort::kReceived) m_RxCharEvent.Set();
        if (seen & platform::SerialPort::kLinesChanged) {
            m_DsrEvent.Set();
            // Signalled for every line change, not just the carrier, so a waiter must read the
            // lines to learn what changed. TransmitBuffer waits on it to go on early when CTS
            // rises.
            m_CarrierEvent.Set();
            if (m_Port.GetLines().ring) m_RingEvent.Set();
        }
    }
}

bool CCommPort::StopSet() const {
    return m_ExternalStop != nullptr && m_ExternalStop->IsSet();
}

// Sleeps in slices of at most 50 ms and checks the deadline on the platform clock between them.
// The stop event is first in the list, so position 0 means stopped, a higher position one of
// `others`, and a negative result an elapsed slice. With `ms` 0 the others are not looked at.
int CCommPort::WaitFor(std::initializer_list<platform::Event*> others, uint32_t ms) {
    const uint32_t start = platform::GetTickCount();
    platform::Event never{true};
    std::vector<platform::Event*> events{m_ExternalStop ? m_ExternalStop : &never};
    events.insert(events.end(), others.begin(), others.end());
    for (;;) {
        if (events[0]->IsSet()) return kCommStopped;
        const uint32_t left = Left(start, ms);
        if (left == 0) return kCommTimeout;
        const int hit = platform::Event::WaitAny(events, std::min(left, kSliceMs));
        if (hit == 0) return kCommStopped;
        if (hit > 0) return kCommDone;
    }
}

int CCommPort::WaitStop(uint32_t ms) {
    return WaitFor({}, ms);
}

int CCommPort::WaitForActivity(uint32_t ms) {
    return WaitFor({&m_RxCharEvent, &m_CarrierEvent}, ms);
}

int CCommPort::WaitForWakeOrLineChange(platform::Event& wake, uint32_t ms) {
    return WaitFor({&wake, &m_CarrierEvent}, ms);
}

int CCommPort::Write(const char* data, int length, uint32_t timeoutMs) {
    // A message that does not fit the transmit buffer is refused whole rather than cut and reported sent.
    m_LastWriteLeft = 0;
    if (length < 0 || length > kTransmitBufferSize) return kCommWriteError;
    std::memcpy(m_TransmitBuffer, data, static_cast<size_t>(length));
    return TransmitBuffer(length, timeoutMs);
}

int CCommPort::WriteString(const std::string& text, uint32_t timeoutMs) {
    m_LastWriteLeft = 0;
    if (text.size() > static_cast<size_t>(kTransmitBufferSize)) return kCommWriteError;
    return Write(text.data(), static_cast<int>(text.size()), timeoutMs);
}

// Succeeds when the device's output queue is empty too, not just when the last byte was accepted.
// The device may take fewer bytes than offered; the next round goes on from `sent`. The clock is
// checked after a try, so a time-out of 0 still makes one attempt.
int CCommPort::TransmitBuffer(int length, uint32_t timeoutMs) {
    m_LastWriteLeft = 0;
    if (length <= 0) return kCommDone;
    if (!m_Port.IsOpen()) return kCommWriteError;
    const uint32_t start = platform::GetTickCount();
    size_t sent = 0;
    const size_t total = static_cast<size_t>(std::min(length, kTransmitBufferSize));
    // What the device took and still holds is discarded by a failure; the rest has left.
    auto failed = [&](int result) {
        // With 100 bytes taken by the device and 30 still queued, 70 have left. The count must be
        // taken before FlushOutput empties the queue, hence the call ahead of each flush.
        m_LastWriteLeft = sent - std::min(sent, m_Port.OutQueueCount());
        return result;
    };
    // Keep writing until everything is out of the output queue or the time-out: nothing is dropped.
    for (;;) {
        if (sent < total) {
            const long n = m_Port.Write(m_TransmitBuffer + sent, total - sent);
            if (n < 0) return failed(kCommWriteError);
            sent += static_cast<size_t>(n);
        }
        if (sent == total && m_Port.OutQueueCount() == 0) {
            m_LastWriteLeft = total;
            return kCommDone;
        }
        const uint32_t left = Left(start, timeoutMs);
        if (left == 0) {
            const platform::ModemLines lines = m_Port.GetLines();
            // Adds what the device still holds to what it has not accepted: of 4096 bytes with
            // 1000 accepted and 200 queued, 3296 are logged.
            const int outQueue = static_cast<int>(m_Port.OutQueueCount() + (total - sent));
            if (m_Log) {
                WriteLogLine(*m_Log, kTransmitTimedOut,
                             FormatComStat(GetInQueueCount(), outQueue, !lines.cts, !lines.dsr).c_str());
            }
            failed(kCommTimeout);
            m_Port.FlushOutput();
            return kCommTimeout;
        }
        if (WaitFor({&m_CarrierEvent}, std::min(left, kTransmitSliceMs)) == kCommStopped) {
            failed(kCommStopped);
            m_Port.FlushOutput();
            return kCommStopped;
        }
    }
}

int CCommPort::GetInQueueCount() {
    return static_cast<int>(m_Kept.size() + m_Port.InQueueCount());
}

// Bytes put back earlier are older than those in the device, so they go first. One call does not
// mix the two: the device is read when nothing is kept.
std::string CCommPort::TakeArrived(size_t maximum) {
    if (!m_Kept.empty()) {
        std::string out = m_Kept.substr(0, maximum);
        m_Kept.erase(0, out.size());
        return out;
    }
    char buffer[kReceiveBufferSize];
    const size_t n = m_Port.Read(buffer, std::min(maximum, sizeof buffer - 1));
    return std::string(buffer, n);
}

std::string CCommPort::Read(int maximum) {
    if (!m_Port.IsOpen()) return {};
    const size_t limit = maximum < 0 ? kReceiveBufferSize - 1 : static_cast<size_t>(maximum);
    return TakeArrived(std::min<size_t>(limit, kReceiveBufferSize - 1));
}

void CCommPort::Purge() {
    m_Kept.clear();
    m_Port.FlushInput();
}

// The line is read before the clock and the stop event, so a carrier that is already up gives true
// even with `ms` 0. Polling every 5 ms avoids depending on the change event.
bool CCommPort::WaitForCarrier(uint32_t ms) {
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        if (IsCarrierOn()) return true;
        const uint32_t left = Left(start, ms);
        if (left == 0) return false;
        if (WaitFor({&m_CarrierEvent}, std::min(left, kCarrierPollMs)) == kCommStopped) return false;
    }
}

int CCommPort::SendCommand(const std::string& text, bool withCr) {
    if (!withCr) {
        Purge();
        return WriteString(text, kCommandWriteMs);
    }
    if (const int r = WriteString(text, kCommandWriteMs); r != kCommDone) return r;
    if (WaitStop(kEchoMs) == kCommStopped) return kCommStopped;
    Purge();  // the modem's echo of the command
    // The CR goes out after the purge because it completes the command; a purge after it could
    // throw away the reply.
    return WriteString("\r", kCommandWriteMs);
}

// A line may arrive in pieces over several reads. On a time-out or stop `line` holds the part
// received so far, which is no longer in the port.
int CCommPort::ReadLine(uint32_t timeoutMs, std::string& line) {
    line.clear();
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        std::string arrived = Read();
        for (size_t i = 0; i < arrived.size(); ++i) {
            const char c = arrived[i];
            if (c == '\r') continue;
            if (c == '\n') {
                if (line.empty()) continue;
                // The remainder goes in front of m_Kept, because a read that took only part of
                // m_Kept leaves later bytes there. From "CONNECT 19200\r\n\x05" the \x05 is kept.
                m_Kept = arrived.substr(i + 1) + m_Kept;
                return kCommDone;
            }
            line += c;
        }
        // Reads again before looking at the clock, so bytes already waiting at the deadline still
        // count.
        if (!arrived.empty()) continue;
        const uint32_t left = Left(start, timeoutMs);
        if (left == 0) return kCommTimeout;
        if (WaitFor({&m_RxCharEvent}, left) == kCommStopped) return kCommStopped;
    }
}

// Searches everything collected since the call, so "O" and "K" from two reads still match. Unlike
// ReadLine it puts nothing back: bytes that came with the match are used up.
int CCommPort::WaitForOk(uint32_t timeoutMs) {
    const uint32_t start = platform::GetTickCount();
    std::string collected;
    for (;;) {
        const std::string arrived = Read();
        collected += arrived;
        if (collected.find("OK") != std::string::npos || collected.find("0\r") != std::string::npos)
            return kCommDone;
        if (!arrived.empty()) continue;
        const uint32_t left = Left(start, timeoutMs);
        if (left == 0) return kCommTimeout;
        if (WaitFor({&m_RxCharEvent}, left) == kCommStopped) return kCommStopped;
    }
}

// A carrier that is off already counts as dropped, but the OK is still required. No path returns
// between ClearDtr and SetDtr, so DTR is raised whatever the outcome.
bool CCommPort::DropDtrHangUp() {
    ClearDtr();
    const uint32_t start = platform::GetTickCount();
    bool dropped = false;
    for (;;) {
        if (!IsCarrierOn()) {
            dropped = true;
            break;
        }
        const uint32_t left = Left(start, kDtrDropMs);
        if (left == 0 || WaitFor({&m_CarrierEvent}, std::min(left, kCarrierPollMs)) == kCommStopped) break;
    }
    const bool ok = dropped && WaitForOk(kHangUpOkMs) == kCommDone;
    SetDtr();
    return ok;
}

bool CCommPort::HangUp() {
    if (DropDtrHangUp()) return true;
    // The modem ignores DTR: the escape sequence between two guard times, then the hang-up command.
    if (WaitStop(kGuardMs) == kCommStopped) return false;
    SendCommand("+++", false);
    if (WaitStop(kGuardMs) == kCommStopped) return false;
    // The purge after the echo wait also removes an answer to the escape that has come in by then,
    // so the wait below looks at what follows the CR.
    SendCommand("ATH0", true);
    return WaitForOk(kHangUpOkMs) == kCommDone;
}

int CCommPort::ReadPrompt(std::string& text, uint32_t timeoutMs) {
    text.clear();
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        const std::string arrived = Read();
        for (size_t i = 0; i < arrived.size(); ++i) {
            text += arrived[i];
            if (text.size() >= 2 && text.compare(text.size() - 2, 2, "? ") == 0) {
                m_Kept = arrived.substr(i + 1) + m_Kept;
                return kCommDone;
            }
        }
        if (!arrived.empty()) continue;
        // Checked once nothing more is waiting, so a prompt received just before the carrier
        // dropped is still delivered.
        if (!IsCarrierOn()) return kCommCarrierLost;
        const uint32_t left = Left(start, timeoutMs);
        if (left == 0) return kCommTimeout;
        if (WaitFor({&m_RxCharEvent, &m_CarrierEvent}, left) == kCommStopped) return kCommStopped;
    }
}

// Takes one byte at a time so that whatever follows stays unread. The byte is used up even when it
// is the wrong one.
int CCommPort::WaitForChar(char c, uint32_t timeoutMs) {
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        const std::string arrived = Read(1);
        if (!arrived.empty()) return arrived[0] == c ? kCommDone : kCommWriteError;
        const uint32_t left = Left(start, timeoutMs);
        if (left == 0) return kCommTimeout;
        if (WaitFor({&m_RxCharEvent}, left) == kCommStopped) return kCommStopped;
    }
}

// The deadline starts after the first send and is not renewed for the second, so `timeoutMs`
// covers both replies. After a second refusal nothing is sent again; the loop goes on looking for
// an OK until time runs out.
int CCommPort::SendAndWaitOk(const std::string& command, uint32_t timeoutMs) {
    if (const int r = SendCommand(command, true); r != kCommDone) return r;
    const uint32_t start = platform::GetTickCount();
    std::string collected;
    bool resent = false;
    for (;;) {
        for (char c : Read()) collected += static_cast<char>(c & 0x7F);
        if (collected.find("\r\nOK\r\n") != std::string::npos || collected.find("0\r") != std::string::npos)
            return kCommDone;
        const bool refused = collected.find("PARITY ERROR") != std::string::npos ||
                             collected.find("COMMAND ERROR") != std::string::npos ||
                             collected.find("124\r") != std::string::npos ||
                             collected.find("125\r") != std::string::npos;
        if (refused && !resent) {
            resent = true;
            if (WaitStop(kBadCommandPauseMs) == kCommStopped) return kCommStopped;
            Purge();
            collected.clear();
            if (const int r = SendCommand(command, true); r != kCommDone) return r;
            continue;
        }
        const uint32_t left = Left(start, timeoutMs);
        if (left == 0) return kCommTimeout;
        if (WaitFor({&m_RxCharEvent}, left) == kCommStopped) return kCommStopped;
    }
}

// Bypasses the transmit buffer: no wait for the queue to drain, no time-out and no report of a
// failure.
void CCommPort::TransmitChar(char c) {
    if (m_Port.IsOpen()) m_Port.Write(&c, 1);
}

uint32_t CCommPort::GetModemStatus() const {
    if (!m_Port.IsOpen()) return 0;
    const platform::ModemLines lines = m_Port.GetLines();
    // CTS, DSR and carrier on without ring give 0x10 + 0x20 + 0x80 = 0xB0.
    return (lines.cts ? kModemCts : 0) | (lines.dsr ? kModemDsr : 0) | (lines.ring ? kModemRing : 0) |
           (lines.cd ? kModemCarrier : 0);
}

void CCommPort::SetRts() {
    m_Port.SetRts(true);
}
void CCommPort::ClearRts() {
    m_Port.SetRts(false);
}

bool CCommPort::IsDsrOn() const {
    return m_Port.IsOpen() && m_Port.GetLines().dsr;
}
bool CCommPort::IsCtsOn() const {
    return m_Port.IsOpen() && m_Port.GetLines().cts;
}
bool CCommPort::IsCarrierOn() const {
    return m_Port.IsOpen() && m_Port.GetLines().cd;
}
void CCommPort::SetDtr() {
    m_Port.SetDtr(true);
}
void CCommPort::ClearDtr() {
    m_Port.SetDtr(false);
}

bool CCommPort::SetBaudRate(int baud) {
    const int bauds[] = {300, 1200, 2400, 9600, 19200};
    if (!m_Port.IsOpen() || std::find(std::begin(bauds), std::end(bauds), baud) == std::end(bauds))
        return false;
    if (!m_Port.SetSpeed(baud)) return false;
    m_Settings.baud = baud;
    return true;
}

std::string CCommPort::FormatComStat(int inQueue, int outQueue, bool ctsHold, bool dsrHold) {
    char text[128];
    std::snprintf(text, sizeof text, "COMSTAT [cbInQue = %d,cbOutQue = %d, ctsHold = %d,DsrHold = %d]",
                  inQueue, outQueue, ctsHold ? 1 : 0, dsrHold ? 1 : 0);
    return text;
}
