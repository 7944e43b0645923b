/*
 * Runs one TCP connection whose waits are bounded by a time limit and cut short by a shared stop
 * event. Connecting by name resolves the host, then passes the address to the connect step, which
 * goes non-blocking so that it can wait with a limit and returns to blocking mode once connected.
 * Receiving and sending then work on the same socket handle, which holds the invalid value
 * whenever nothing is open.
 */
#include "processor/link/TcpClientSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/SocketEventWait.h"
#include "processor/link/Gateway.h"
#include "processor/link/HostAddressCache.h"

namespace {

// The failure texts of the TCP client.
constexpr char kLookUpFailedText[] = "DNS Lookup of '%s' Failed with Error %d.";
constexpr char kLookUpTimedOutText[] = "DNS Lookup of '%s' got no answer within %u ms.";
constexpr char kConnectStoppedText[] = "Connect to the processor stopped: processor stopping.";
constexpr char kSocketCreationText[] = "Socket Creation Failed";
constexpr char kNoBlockFailedText[] = "Socket ioctl (No Block) Failed with Error %d";
constexpr char kConnectAtOnceFailedText[] = "Got %d [0X%x] trying to Connect - Expected WSAEWOULDBLOCK";
constexpr char kSendFailedText[] = "Socket Error Sending %d";
constexpr char kConnectFailedText[] = "Socket Error Trying to Connect Error %d";

bool TimeIsUp(uint32_t start, uint32_t timeoutMs) {
    return platform::TickDiff(platform::GetTickCount(), start) >= timeoutMs;
}

}  // namespace

std::string FormatLinkText(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // A longer text is cut to 1023 characters and still ends with a zero, so a long host name
    // cannot overrun the buffer.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

CTcpClientSocket::CTcpClientSocket(platform::Event& stopEvent, CHostAddressCache* addresses)
    : m_StopEvent(stopEvent), m_Addresses(addresses) {}

CTcpClientSocket::~CTcpClientSocket() {
    Close();
}

bool CTcpClientSocket::ConnectToServerByHostName(const std::string& hostName, int port, uint32_t timeoutMs) {
    if (hostName.empty()) {
        SetError(kLinkNoHostSet, kNoGatewayHostText);
        return false;
    }
    uint32_t address = 0;
    int error = 0;
    // The floor applies to the look-up alone: a time-out of 200 gives the look-up 1000 ms and the
    // connect still 200, so the call can last about 1200 ms; with 5000, each step gets up to 5000.
    const uint32_t lookUpMs = std::max(timeoutMs, kLookUpFloorMs);
    const platform::LookUpResult found =
        m_Addresses ? m_Addresses->LookUp(hostName, m_StopEvent, lookUpMs, &address, &error)
                    : platform::LookUpAddressOrEvent(hostName, m_StopEvent, lookUpMs, &address, &error);
    switch (found) {
        case platform::LookUpResult::kFound:
            break;
        case platform::LookUpResult::kNotFound:
            SetError(error, FormatLinkText(kLookUpFailedText, hostName.c_str(), error));
            return false;
        case platform::LookUpResult::kTimeout:
            SetError(kLinkConnectFailed, FormatLinkText(kLookUpTimedOutText, hostName.c_str(), lookUpMs));
            return false;
        case platform::LookUpResult::kEvent:
            SetError(kLinkConnectStopped, kConnectStoppedText);
            return false;
    }
    if (ConnectToAddress(address, port, timeoutMs)) return true;
    // Any failed connect gets here, a stop included, so the next attempt resolves the name afresh
    // rather than repeating an address that may be out of date.
    ForgetHostAddress(hostName);
    return false;
}

void CTcpClientSocket::ForgetHostAddress(const std::string& hostName) {
    if (m_Addresses) m_Addresses->Forget(hostName);
}

bool CTcpClientSocket::ConnectToAddress(uint32_t address, int port, uint32_t timeoutMs) {
    Close();
    // The cast can wrap, 65537 becoming 1; the range test further down therefore looks at the int
    // and returns before this endpoint is used.
    m_ServerAddress = {address, static_cast<uint16_t>(port)};
    m_Socket = platform::CreateStreamSocket();
    if (m_Socket == platform::kInvalidSocket) {
        SetError(kLinkSocketCreationFailed, kSocketCreationText);
        return false;
    }
    // A port outside 1..65535 cannot be reached: the same failure as a refused connect.
    if (port < 1 || port > 65535) return FailConnect(kLinkConnectFailed);
    // Requests and the handshake's last flight are small writes the processor must get at once, not after
    // its delayed acknowledgement of the write before.
    platform::SetNoDelay(m_Socket);
    // In blocking mode the connect below could not be ended by the time-out or the stop event.
    if (!SetNonBlocking()) {
        // Read before Close, whose own socket calls can change the last error.
        int error = platform::LastSocketError();
        SetError(error, FormatLinkText(kNoBlockFailedText, error));
        Close();
        return false;
    }
    if (platform::Connect(m_Socket, m_ServerAddress) == 0) return SetBlocking();
    int error = platform::LastSocketError();
    if (error != EINPROGRESS && error != EWOULDBLOCK) {
        // Refused at once (a loop-back peer that does not listen ends here).
        if (error == ECONNREFUSED) return FailConnect(kLinkConnectFailed);
        SetError(error, FormatLinkText(kConnectAtOnceFailedText, error, static_cast<unsigned>(error)));
        Close();
        return false;
    }
    // The socket and the stop event together: a stop ends the wait at once.
    switch (platform::WaitWritableOrEvent(m_Socket, m_StopEvent, timeoutMs)) {
        case platform::SocketEventResult::kReady:
            // Writable with no pending error: connected. A pending error: the connect failed meanwhile.
            if (platform::TakeSocketError(m_Socket) == 0) return SetBlocking();
            return FailConnect(kLinkConnectFailed);
        case platform::SocketEventResult::kEvent:
            SetError(kLinkConnectStopped, kConnectStoppedText);
            Close();
            return false;
        case platform::SocketEventResult::kTimeout:
            return FailConnect(kLinkConnectFailed);
        case platform::SocketEventResult::kError:
            return FailConnect(platform::LastSocketError());
    }
    return FailConnect(kLinkConnectFailed);
}

bool CTcpClientSocket::FailConnect(int code) {
    SetError(code, FormatLinkText(kConnectFailedText, code));
    Close();
    return false;
}

bool CTcpClientSocket::Close() {
    if (m_Socket == platform::kInvalidSocket) return true;
    SetBlocking();
    platform::ShutdownBoth(m_Socket);
    platform::CloseSocket(m_Socket);
    // Resetting the handle makes a second Close, such as the destructor's, do nothing instead of
    // closing a number the system may have given to another socket.
    m_Socket = platform::kInvalidSocket;
    return true;
}

bool CTcpClientSocket::SetBlocking() {
    return platform::SetNonBlocking(m_Socket, false) == 0;
}

bool CTcpClientSocket::SetNonBlocking() {
    return platform::SetNonBlocking(m_Socket, true) == 0;
}

bool CTcpClientSocket::HasPendingData() {
    return IsOpen() && platform::PendingBytes(m_Socket) > 0;
}

bool CTcpClientSocket::IsConnectionAlive() {
    return IsOpen() && platform::IsSocketConnected(m_Socket);
}

int CTcpClientSocket::Read(void* buffer, int size) {
    // A size of zero is refused with -1 because 0 from a read means the end of the stream.
    if (!IsOpen() || size <= 0) return -1;
    return static_cast<int>(platform::Receive(m_Socket, buffer, static_cast<size_t>(size)));
}

// Returns after the first read, which may hold only part of a message, so a caller wanting more
// calls again. The time-out covers the whole wait: with 3000 allowed and 1200 gone, the next wait
// gets 1800.
int CTcpClientSocket::ReceiveWithTimeout(void* buffer, int size, uint32_t timeoutMs) {
    if (!IsOpen()) return 0;
    if (timeoutMs == 0) return HasPendingData() ? Read(buffer, size) : 0;
    // One wait on the socket and the processor-stop event together, for what is left of the time-out.
    const uint32_t start = platform::GetTickCount();
    while (IsConnectionAlive()) {
        const uint32_t passed = platform::TickDiff(platform::GetTickCount(), start);
        if (passed >= timeoutMs) break;
        switch (platform::WaitReadableOrEvent(m_Socket, m_StopEvent, timeoutMs - passed)) {
            case platform::SocketEventResult::kReady:
                if (HasPendingData()) return Read(buffer, size);
                // Readable without data: the end of the stream or an error, which the probe reports; should
                // it not, the pause keeps the loop from spinning.
                if (IsConnectionAlive()) platform::WaitReadable(m_Socket, kPollStepMs);
                continue;
            case platform::SocketEventResult::kTimeout:
                continue;  // the loop's own test ends it
            default:       // stopped, or the wait failed
                return 0;
        }
    }
    return 0;
}

int CTcpClientSocket::Send(const void* data, int length) {
    if (length <= 0) return 0;
    const char* bytes = static_cast<const char*>(data);
    int sent = 0;
    // Counts from the last bytes accepted, not from the start: a slow peer that keeps taking data
    // can make the whole send last longer than kSendTimeoutMs.
    uint32_t lastProgress = platform::GetTickCount();
    while (IsOpen() && sent < length) {
        // Sends the rest: after 60 of 100 bytes the next call starts at offset 60 with 40 left.
        // The flag keeps a full buffer from blocking the call, so that the stop event and the time
        // limit are still looked at.
        long n = platform::Send(m_Socket, bytes + sent, static_cast<size_t>(length - sent),
                                platform::kDontWaitFlag);
        if (n > 0) {
            sent += static_cast<int>(n);
            lastProgress = platform::GetTickCount();
            continue;
        }
        int error = platform::LastSocketError();
        if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK) && !m_StopEvent.IsSet() &&
            !TimeIsUp(lastProgress, kSendTimeoutMs)) {
            // Room in the socket's buffer, or the processor-stop event, whichever comes first.
            const uint32_t passed = platform::TickDiff(platform::GetTickCount(), lastProgress);
            // The clock may have moved on since the test above; the comparison keeps the unsigned
            // subtraction from wrapping into a huge wait.
            platform::WaitWritableOrEvent(m_Socket, m_StopEvent,
                                          passed < kSendTimeoutMs ? kSendTimeoutMs - passed : 0);
            continue;
        }
        break;
    }
    if (sent == length) return length;
    SetError(kLinkSendFailed, FormatLinkText(kSendFailedText, kLinkSendFailed));
    // Part of the data may already have gone out, so the caller cannot take -1 to mean that the
    // peer received nothing.
    return -1;
}

// Nothing resets these on success, so the code and text are meaningful only after a call has
// failed.
void CTcpClientSocket::SetError(int code, std::string text) {
    m_ErrorCode = code;
    m_ErrorText = std::move(text);
}
