// CSocketClient: a general-purpose socket object: TCP client and server sockets, UDP, line receive, file
// transfer with progress callbacks, name and address look-ups, and asynchronous notifications posted to a
// notification window. One thread uses an object; with a notification window that is the thread of the
// window's pump, which also destroys the object (notifications are delivered there, and the destructor closes
// the window so that later ones are dropped).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessagePump.h"
#include "platform/Socket.h"
#include "platform/SocketCalls.h"
#include "processor/net/Layer.h"

namespace platform {
class Thread;
}  // namespace platform

class CSocketClient {
public:
    // Notification messages of the window.
    static constexpr uint32_t kWmUser = 0x0400;
    static constexpr uint32_t kMsgAsyncSelect = kWmUser + 128;  // wParam socket, lParam event | error << 16
    static constexpr uint32_t kMsgAsyncHostByAddr = kWmUser + 129;  // wParam task, lParam error << 16
    static constexpr uint32_t kMsgAsyncHostByName = kWmUser + 130;  // wParam task, lParam error << 16
    // Events of AsyncSelect; this platform reports read, write and close.
    static constexpr long kFdRead = 0x01;
    static constexpr long kFdWrite = 0x02;
    static constexpr long kFdOob = 0x04;
    static constexpr long kFdAccept = 0x08;
    static constexpr long kFdConnect = 0x10;
    static constexpr long kFdClose = 0x20;
    // Errors of the look-up notifications.
    static constexpr int kErrorNoBuffers = 10055;     // the host entry does not fit the 1024-byte buffer
    static constexpr int kErrorHostNotFound = 11001;  // the resolver knows no such host or address
    static constexpr size_t kHostEntrySize = 1024;
    static constexpr size_t kRemoteAddressSize = 16;  // "255.255.255.255" and its terminating zero

    // Returns non-zero to go on with a file transfer.
    using ProgressCallback = std::function<int(long bytesSoFar)>;
    // The resolver of the asynchronous look-ups (the system's unless a test installs another); it runs on a
    // helper thread and must be thread safe.
    struct Resolver {
        virtual ~Resolver() = default;
        virtual bool ByName(const std::string& name, std::string* officialName,
                            std::vector<uint32_t>* addresses) = 0;
        virtual bool ByAddress(uint32_t address, std::string* officialName) = 0;
    };

    CSocketClient();
    virtual ~CSocketClient();
    CSocketClient(const CSocketClient&) = delete;
    CSocketClient& operator=(const CSocketClient&) = delete;

    // --- Connections
    // ------------------------------------------------------------------------------------------ 0; 1 a data
    // socket is open; 2 socket failed; 3 connect failed or the address is no dotted IPv4 text.
    int Connect(unsigned port, const std::string& address, int family = platform::kAddressFamilyIpv4,
                int type = platform::kSocketTypeStream);
    // 0; 1; 2; 3 bind failed (or no dotted local address); 4 connect failed (or no dotted remote address).
    int ConnectFrom(unsigned localPort, unsigned remotePort, const std::string& localAddress,
                    const std::string& remoteAddress, int family = platform::kAddressFamilyIpv4,
                    int type = platform::kSocketTypeStream);
    // A UDP socket bound to the local port and address (any address when empty); the remote port and address
    // are kept for SendTo. 0; 1; 2 socket failed or no dotted remote address; 3 bind failed.
    int OpenUdp(unsigned localPort, unsigned remotePort, const std::string& localAddress,
                const std::string& remoteAddress);
    int OpenUdp(unsigned localPort, unsigned remotePort, const std::string& remoteAddress) {
        return OpenUdp(localPort, remotePort, std::string(), remoteAddress);
    }
    // A listening stream socket on any address and the port (port 0: one the system picks, then GetPort gives
    // it). 0; 1 a listening socket exists; 2; 3 bind failed; 4 listen failed.
    int Listen(unsigned port, int backlog = 1);
    // 0 a connection is waiting on the listening socket within the seconds; 1 not.
    int WaitForConnection(int seconds);
    // Accepts into the data socket. 0; 1 failed (no listening socket, or a data socket is still open).
    int Accept();
    // Closes the data and the listening socket; the sum of 1 (data shutdown failed), 2 (data close failed),
    // 4 (listening shutdown failed) and 8 (listening close failed). A socket that is not open adds nothing.
    int CloseConnection();

    // --- Sending
    // ---------------------------------------------------------------------------------------------- One send
    // of the text; a length of 0 or less means the text's own length. send's result (-1 on failure).
    long Send(const char* text, long length = 0);
    // One send of binary data of the given length (0 sends nothing and returns 0).
    long SendBytes(const void* data, size_t length);
    // The text in pieces of pieceLength characters, each followed by CR LF, until a send fails; a length of 0
    // or less means the text's own length. The number of text characters sent.
    long SendLines(const char* text, long length, long pieceLength);
    // 0 (also when the progress callback ended it early); 1 file not opened; 2 send failed.
    int SendFile(const std::string& path, long* bytesSent);
    // 0 the data socket is writable within the time; 1 not.
    int WaitForSend(long seconds, long microseconds);
    // To the kept remote address. 0; 1 no socket; 2 failed. `length` in: bytes to send, out: bytes sent.
    int SendTo(const void* data, long* length);

    // --- Receiving
    // -------------------------------------------------------------------------------------------- Waits up
    // to the seconds for data, then one recvfrom. 0; 1 no socket; 2 time-out; 3 failed.
    int ReceiveFrom(void* buffer, long* length, int seconds);
    // 0 the data socket is readable within the time; 1 not.
    int WaitForReceive(long seconds, long microseconds);
    // With seconds above 0 first waits for data (0 on time-out); then one recv: its result.
    long Receive(char* buffer, long size, int seconds = 0);
    // One line, up to and including CR LF, cut at size - 1 bytes or when no data comes within the seconds
    // (seconds 0 waits in the receive itself); always zero-terminated when size > 0. The bytes received.
    long ReceiveLine(char* buffer, long size, int seconds);
    // Mode 1 writes a new file, mode 2 appends. 0 the peer closed; 1 bad mode; 2 file not opened; 3 time-out;
    // 4 receive failed; 5 write failed; 6 stopped by the progress callback.
    int ReceiveToFile(const std::string& path, int mode, long* bytesReceived, int seconds);
    bool HasPendingData();
    // Reads and drops the pending data. 0.
    int DiscardPending();
    // The connection probe: false once the peer has closed the connection or the socket failed.
    bool IsConnected();

    // --- Socket settings
    // -------------------------------------------------------------------------------------- 0; 1 failed.
    int SetBlocking(bool nonBlocking);
    // Record the value and set it on the data socket: 0 or -1.
    int SetSendTimeout(uint32_t milliseconds);
    int SetReceiveTimeout(uint32_t milliseconds);
    int GetSendBufferSize();
    int GetReceiveBufferSize();
    int SetSendBufferSize(int bytes);
    int SetReceiveBufferSize(int bytes);
    // Any SOL_SOCKET option with a 4-byte value on the data socket: 0 or -1.
    int SetSocketOption(int option, int value);
    int GetSocketOption(int option, int* value);

    // --- Names and addresses
    // ---------------------------------------------------------------------------------- The name of a dotted
    // address. 0; 1 buffer too small; 2 not found.
    int GetHostName(const std::string& address, char* buffer, long size);
    // The dotted first address of the part of `name` after its last '@'. 0; 1 buffer too small; 2 not found.
    int GetAddress(const std::string& name, char* buffer, long size);
    static bool IsIpAddress(const std::string& text);
    // The local host name's address, or with fromSocket (or when that fails) the data socket's own, cut to
    // the buffer. 0; 1 no socket.
    int GetLocalAddress(char* buffer, long size, bool fromSocket);
    // Nothing to restart on this platform: 0.
    int ResetWinsock();

    // --- Text helpers
    // ----------------------------------------------------------------------------------------- Fields of a
    // text split at any of the separator characters, a run of separators counting as one (leading and
    // trailing runs give no empty fields); index 0 is the first field. 0; 1 not found or buffer too small.
    static int GetField(const char* text, const char* separators, int index, char* buffer, long size);
    static int GetFieldNumber(const char* text, const char* separators, int index, long* number);
    static int CountFields(const char* text, const char* separators);
    // Drops up to two trailing CR or LF characters; the new length.
    static long TrimLineEnd(char* text);
    static bool EndsWithLineBreak(const char* text);

    // --- Notifications
    // ---------------------------------------------------------------------------------------- Creates the
    // notification window on the pump (which must outlive the object). 0; 1 one exists already.
    int CreateNotifyWindow(platform::MessagePump& pump);
    // Posts the chosen events of the data socket to the window (kMsgAsyncSelect) from a helper thread and
    // makes the socket non-blocking; a read event comes again only after a receive, a write event once. 0
    // events stops the notifications. 0; 1 no window or no data socket.
    int AsyncSelect(long events);
    // Look-ups on a helper thread, answered with kMsgAsyncHostByAddr / kMsgAsyncHostByName; the answer fills
    // the host-entry buffer before OnAsyncGetHostBy... runs. 0; 1 no window or not a dotted address.
    int AsyncGetHostByAddr(const std::string& address);
    int AsyncGetHostByName(const std::string& name);
    // The host entry of the last answered look-up: the official name and the addresses (network byte order).
    std::string GetHostEntryName() const;
    std::vector<uint32_t> GetHostEntryAddresses() const;
    // Installs the resolver of later asynchronous look-ups (nullptr: the system's).
    void SetResolver(std::shared_ptr<Resolver> resolver);

    void SetReceiveProgressCallback(ProgressCallback callback) { receiveProgress_ = std::move(callback); }
    void SetSendProgressCallback(ProgressCallback callback) { sendProgress_ = std::move(callback); }
    // The remote port of the last connection, or the listening port.
    unsigned GetPort() const { return remotePort_; }
    platform::SocketHandle GetSocket() const { return dataSocket_; }

protected:
    // The progress callback's answer, or 1 when none is set.
    virtual int OnReceiveFileProgress(long bytesSoFar);
    virtual int OnSendFileProgress(long bytesSoFar);
    virtual void OnAsyncSelect(int event, int error) {}
    virtual void OnAsyncGetHostByAddr(int error) {}
    virtual void OnAsyncGetHostByName(int error) {}

private:
    struct LookUp;
    struct SelectWatch;

    void OnWindowMessage(const platform::Message& message);
    void AnswerLookUp(const platform::Message& message);
    int StartLookUp(bool byName, const std::string& text, uint32_t address);
    void StopAsyncSelect();
    void RearmRead();
    bool KeepRemoteAddress(const std::string& address, unsigned port);

    unsigned remotePort_ = 0;
    char remoteAddress_[kRemoteAddressSize] = {};
    int family_ = platform::kAddressFamilyIpv4;
    int type_ = platform::kSocketTypeStream;
    platform::SocketHandle dataSocket_ = platform::kInvalidSocket;
    platform::Ipv4Endpoint remote_;
    platform::SocketHandle listenSocket_ = platform::kInvalidSocket;
    uint32_t sendTimeoutMs_ = 30000;
    uint32_t receiveTimeoutMs_ = 30000;
    std::array<char, kHostEntrySize> hostEntry_{};
    size_t hostEntryAddressCount_ = 0;
    platform::WindowHandle window_;
    ProgressCallback receiveProgress_;
    ProgressCallback sendProgress_;

    std::shared_ptr<Resolver> resolver_;
    intptr_t nextTask_ = 1;
    std::map<intptr_t, std::shared_ptr<LookUp>> lookUps_;  // started, not yet answered
    std::unique_ptr<SelectWatch> select_;
};
