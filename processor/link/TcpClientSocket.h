// The plain TCP client under the processor link: host-name look-up, a connect bounded by a time-out, receives
// that poll so that the processor-stop event ends them, complete sends, and the last error as a code and a
// text. One object belongs to the thread that built it; the only shared thing it reads is the stop event.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Event.h"
#include "platform/Socket.h"
#include "processor/link/Layer.h"

class CHostAddressCache;

// Error codes of the processor link's transports (log lines and failure texts only, never POS return codes).
inline constexpr int kLinkNoError = 9999;    // nothing has failed yet
inline constexpr int kLinkNoHostSet = 3001;  // no host to connect to: the processor host setting is empty
inline constexpr int kLinkConnectStopped = 3002;  // the stop event ended the look-up or the connect
inline constexpr int kLinkSendFailed = 3003;
inline constexpr int kLinkSocketCreationFailed = 3005;
inline constexpr int kLinkConnectFailed = 3006;  // refused, failed while waiting, or timed out
inline constexpr int kLinkReceiveFailed = 3007;  // receive failed or the host went away mid-reply
inline constexpr int kLinkNoReplyInTime = 3010;
inline constexpr int kLinkEncryptFailed = 3012;
inline constexpr int kLinkHandshakeFailed = 3102;
inline constexpr int kLinkHandshakeTraffic = 3103;
inline constexpr int kLinkStreamSizes = 3104;
inline constexpr int kLinkOutOfMemory = 3105;
inline constexpr int kLinkShutdownFailed = 3106;
inline constexpr int kLinkMessageTooLarge = 3107;
inline constexpr int kLinkCertificateCheck = 3124;

class CTcpClientSocket {
public:
    // Waits block on the socket and the processor-stop event together; their time-outs are counted on the
    // installed clock's tick count, so a test moves them with a manual clock. A socket readable without data
    // (which the connection probe should report as closed) pauses the receive this many milliseconds.
    static constexpr int kPollStepMs = 5;
    // A send that finds no room for this long (on the clock) gives up: the peer has stopped reading.
    static constexpr uint32_t kSendTimeoutMs = 35000;
    // The least time a name look-up is given, whatever the connect time-out.
    static constexpr uint32_t kLookUpFloorMs = 1000;

    // `stopEvent` ends every waiting receive when set (the processor-stop event); it must outlive the object.
    // Host names are looked up through `addresses` (the program's shared look-up, which keeps them a
    // minute) when it is given, else each on a helper thread of its own; it must outlive the object.
    explicit CTcpClientSocket(platform::Event& stopEvent, CHostAddressCache* addresses = nullptr);
    virtual ~CTcpClientSocket();
    CTcpClientSocket(const CTcpClientSocket&) = delete;
    CTcpClientSocket& operator=(const CTcpClientSocket&) = delete;

    // Looks the name up (a dotted address too) and connects to its first IPv4 address. A failed look-up
    // records the resolver's code and "DNS Lookup of '%s' Failed with Error %d."; an empty name fails at once
    // with kLinkNoHostSet and the text naming the processor host setting. The look-up is bounded by the
    // time-out (at least kLookUpFloorMs) and, like the connect, ends at once when the stop event is set
    // (kLinkConnectStopped). A failed connect makes the shared look-up forget the name's address.
    bool ConnectToServerByHostName(const std::string& hostName, int port, uint32_t timeoutMs);
    // Connects within `timeoutMs`; a refused connection fails at once, and the stop event ends the wait
    // (kLinkConnectStopped). A failed connect leaves the socket closed.
    bool ConnectToAddress(uint32_t address, int port, uint32_t timeoutMs);
    // Closes the connection (blocking mode, shutdown, close); nothing when there is none. Always true.
    bool Close();
    bool SetBlocking();
    bool SetNonBlocking();
    // True when bytes wait to be read.
    bool HasPendingData();
    // False when the peer has closed or reset the connection, or there is none.
    bool IsConnectionAlive();
    // One receive: bytes, 0 at the end of the stream, -1 on failure.
    int Read(void* buffer, int size);
    // Waits up to `timeoutMs` for bytes and reads what is there. 0 when nothing came: time-out, peer closed,
    // stop event set, or no connection (nothing is recorded then); -1 only from Read. A time-out of 0 reads
    // only what is already pending.
    int ReceiveWithTimeout(void* buffer, int size, uint32_t timeoutMs);
    // Sends every byte (several sends when the socket takes them piecemeal; gives up when the stop event is
    // set or the peer takes nothing for kSendTimeoutMs). 0 for a length of 0; the length, or -1 with 3003
    // "Socket Error Sending 3003".
    int Send(const void* data, int length);

    int GetErrorCode() const { return m_ErrorCode; }
    std::string GetErrorText() const { return m_ErrorText; }

protected:
    void SetError(int code, std::string text);
    bool IsOpen() const { return m_Socket != platform::kInvalidSocket; }
    platform::SocketHandle Handle() const { return m_Socket; }
    platform::Event& StopEvent() { return m_StopEvent; }
    // Records the connect failure `code` with the text "Socket Error Trying to Connect Error %d", closes.
    bool FailConnect(int code);
    // The next connection to `hostName` asks the resolver again (after a failed connect or handshake).
    void ForgetHostAddress(const std::string& hostName);

private:
    platform::Event& m_StopEvent;
    CHostAddressCache* m_Addresses;
    platform::SocketHandle m_Socket = platform::kInvalidSocket;
    platform::Ipv4Endpoint m_ServerAddress;
    int m_ErrorCode = kLinkNoError;
    std::string m_ErrorText;
};

// printf-style formatting into a std::string, for the link's failure texts.
std::string FormatLinkText(const char* format, ...) __attribute__((format(printf, 1, 2)));
