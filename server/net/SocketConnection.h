// Base of the per-connection objects of CSocketServer: one accepted socket with sends, receives and line
// reads under time-outs. Thread rule: only its connection thread uses it; Abort and IsAborted may be called
// by any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/Socket.h"
#include "server/net/Layer.h"

class CSocketServer;

// The answers of the default conversations.
inline constexpr const char* kConnectSuccessfulText = "Connect Successful ... Now Disconnecting.";
inline constexpr const char* kTooManyConnectionsText = "Too Many Connections, Please Try Later.";

class CSocketConnection {
public:
    CSocketConnection() = default;
    virtual ~CSocketConnection() = default;
    CSocketConnection(const CSocketConnection&) = delete;
    CSocketConnection& operator=(const CSocketConnection&) = delete;

    // The conversation of an admitted connection. The default reads one line of at most 99 characters and,
    // when anything arrived, drops the rest of the pending input and answers kConnectSuccessfulText.
    virtual void OnConnect();
    // The conversation of a connection over the limit. The default receives once (up to 255 bytes) and, when
    // anything arrived, answers kTooManyConnectionsText.
    virtual void OnMaxConnect();
    // Running byte totals of ReceiveIntoFile and SendFileContents; return 0 to stop the transfer.
    virtual int OnReceiveProgress(long total) { return 1; }
    virtual int OnSendProgress(long total) { return 1; }

    // Hands the object its socket, the listening socket, the peer's address and the owning server (the server
    // may be null for a connection used on its own). The object does not close the socket.
    void Attach(platform::SocketHandle socket, platform::SocketHandle listener,
                const platform::Ipv4Endpoint& peer, CSocketServer* server);

    // Sends every byte (a negative length means up to the terminating zero): the length, or -1 on an error.
    int Send(const char* bytes, int length, int flags);
    int Send(const char* bytes, int length) { return Send(bytes, length, 0); }
    int Send(const char* text) { return Send(text, -1, 0); }
    int Send(const std::string& text);
    // With seconds above 0 first waits that long for data (0 when none came); then one receive of at most
    // size bytes. Bytes received; 0 on silence or when the peer has closed; -1 on an error (also when the
    // socket's receive time-out ran out).
    int Receive(char* buffer, int size, int seconds);
    // Reads up to and including the next CR LF into buffer (at most size - 1 bytes and a terminating zero),
    // leaving what follows unread. Stops early on silence (with seconds above 0), end of stream or a full
    // buffer. The bytes stored.
    int ReceiveLine(char* buffer, int size, int seconds);
    // 0 when the socket became readable (writable) within the time, 1 otherwise.
    int WaitReadable(int seconds, int microseconds);
    int WaitWritable(int seconds, int microseconds);
    // False once the peer has closed and its data has been read, or the socket has failed.
    bool IsConnected();
    // SO_RCVTIMEO / SO_SNDTIMEO; 0 or -1.
    int SetReceiveTimeout(uint32_t milliseconds);
    int SetSendTimeout(uint32_t milliseconds);
    // Remembers the mode and switches the socket; 0 or -1.
    int SetNonBlocking(bool nonBlocking);
    std::string PeerAddressText() const;
    bool HasPendingInput();
    // Receives and drops whatever input is pending. 0.
    int DiscardPendingInput();
    // Marks the connection as aborted (DisconnectAll). 0.
    int Abort();
    bool IsAborted() const { return aborted_.load(); }

    // Sends the text (length 0 or less: the whole text) in pieces of at most lineLength characters, each
    // followed by CR LF in the same send; stops at the first send that fails. The total sent, or the failing
    // send's result; -1 for a line length below 1.
    int SendInLines(const char* text, int length, int lineLength);
    // Sends a file in pieces of up to 255 bytes, reporting the running total to OnSendProgress.
    // 0 done (or stopped by OnSendProgress); 1 the file cannot be opened; 2 a send failed.
    int SendFileContents(const std::string& path, long* total);
    // Receives into a file (mode 1 new, 2 append) until the peer closes, in pieces of up to 256 bytes,
    // waiting up to seconds for each piece when seconds is above 0. 0 end of stream; 1 bad mode; 2 the file
    // cannot be opened; 3 time-out; 4 receive error; 5 short write; 6 stopped by OnReceiveProgress.
    int ReceiveIntoFile(const std::string& path, long* total, int mode, int seconds);
    // Host name of the peer: 0 copied; 1 it does not fit (longer than size - 1); 2 the look-up failed.
    int LookUpPeerName(char* buffer, int size);
    // The peer's dotted address: 0 copied; 1 it does not fit; 2 conversion failed.
    int CopyPeerAddress(char* buffer, int size);
    // Reverse look-up of a dotted address: 0, 1 (does not fit), 2 (bad address or no name).
    static int HostNameOf(const char* dottedAddress, char* buffer, int size);
    // Forward look-up of a name (anything up to its last '@' is skipped) to dotted text: 0, 1, 2.
    static int AddressOf(const char* name, char* buffer, int size);
    // SO_SNDBUF / SO_RCVBUF: the size (0 when the query fails); the setters return 0 or -1.
    int GetSendBufferSize();
    int GetReceiveBufferSize();
    int SetSendBufferSize(int bytes);
    int SetReceiveBufferSize(int bytes);

    platform::SocketHandle GetSocket() const { return socket_; }
    platform::SocketHandle GetListeningSocket() const { return listener_; }
    const platform::Ipv4Endpoint& GetPeer() const { return peer_; }
    CSocketServer* GetServer() const { return server_; }
    bool IsNonBlocking() const { return nonBlocking_; }

private:
    platform::SocketHandle socket_ = platform::kInvalidSocket;
    platform::Ipv4Endpoint peer_;
    platform::SocketHandle listener_ = platform::kInvalidSocket;
    CSocketServer* server_ = nullptr;
    bool nonBlocking_ = false;
    std::atomic<bool> aborted_{false};
};
