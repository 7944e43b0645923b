// BSD sockets for the TCP servers and clients: IPv4 stream sockets, waits with time-outs, and sends that
// never raise SIGPIPE. Thread safe as the system calls are: one thread may read while another writes the same
// socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;
constexpr int kAddressFamilyIpv4 = 2;  // AF_INET
constexpr int kPeekFlag = 0x02;        // MSG_PEEK: look at the data without taking it
constexpr int kDontWaitFlag = 0x40;    // MSG_DONTWAIT: this call does not block, whatever the socket's mode
constexpr int kWaitForever = -1;       // time-out value of the waits below

// An IPv4 address and port.
struct Ipv4Endpoint {
    uint32_t address = 0;  // network byte order
    uint16_t port = 0;     // host byte order
};

// The loop-back address 127.0.0.1 and the any-address, in network byte order.
uint32_t LoopbackAddress();
uint32_t AnyAddress();
// Dotted text ("10.1.2.3") of an address in network byte order.
std::string AddressToText(uint32_t address);
// Reads dotted IPv4 text into network byte order; false for anything else.
bool AddressFromText(const std::string& text, uint32_t* address);
// A port setting: a decimal port 1 to 65535 and nothing else (no sign, no blanks, at most five digits); 0 for
// anything else.
int ParsePortNumber(const std::string& text);

// The error of the last failed socket call on this thread (an errno value).
int LastSocketError();

// Makes the process ignore SIGPIPE, so that writing to a socket whose peer has gone returns an error instead
// of ending the process. Called by every socket creation; idempotent.
void IgnoreSigPipe();

// A new stream socket of the family with the protocol number; kInvalidSocket on failure.
SocketHandle CreateStreamSocket(int family = kAddressFamilyIpv4, int protocol = 0);
// SO_REUSEADDR, so that a restarted listener can bind while old connections linger. 0 or -1.
int SetReuseAddress(SocketHandle s);
// Binds to the family, address and port. 0 or -1.
int Bind(SocketHandle s, int family, uint32_t address, uint16_t port);
int Listen(SocketHandle s, int backlog);
// The local port the socket is bound to (useful after binding port 0); -1 on failure.
int LocalPort(SocketHandle s);
// Takes the next connection (blocking unless the socket is non-blocking); kInvalidSocket on failure.
SocketHandle Accept(SocketHandle listener, Ipv4Endpoint* peer);
// Connects (blocking). 0 or -1.
int Connect(SocketHandle s, const Ipv4Endpoint& to);
// A new socket connected to the address and port; kInvalidSocket on failure.
SocketHandle ConnectTcp(uint32_t address, uint16_t port);

// One send call (never raising SIGPIPE): bytes sent, or -1.
long Send(SocketHandle s, const void* data, size_t length, int flags = 0);
// Sends until every byte is out or an error occurs: the length, or -1. When the socket would block, waits up
// to writableWaitMs for room and goes on; with writableWaitMs below 0 a would-block is an error.
long SendAll(SocketHandle s, const void* data, size_t length, int flags = 0, int writableWaitMs = -1);
// One receive call: bytes received, 0 when the peer has closed, or -1.
long Receive(SocketHandle s, void* buffer, size_t size, int flags = 0);

enum class WaitResult { kReady, kTimeout, kError };
// Waits until the socket is readable (data, end of stream or a pending error) or writable. The time-out runs
// in real time; with a manual clock installed the wait also ends once the clock has moved past it.
WaitResult WaitReadable(SocketHandle s, int timeoutMs);
WaitResult WaitWritable(SocketHandle s, int timeoutMs);

// SO_RCVTIMEO / SO_SNDTIMEO in milliseconds (0 waits for ever). 0 or -1.
int SetReceiveTimeout(SocketHandle s, uint32_t milliseconds);
int SetSendTimeout(SocketHandle s, uint32_t milliseconds);
// Takes the socket's pending error (SO_ERROR; 0 when none, the errno value of a failed non-blocking connect);
// -1 when the query fails.
int TakeSocketError(SocketHandle s);
// Switches non-blocking mode (FIONBIO). 0 or -1.
int SetNonBlocking(SocketHandle s, bool nonBlocking);
// Bytes waiting to be read (FIONREAD); -1 when the query fails.
int PendingBytes(SocketHandle s);
// The connection probe of the TCP clients: false when the peer has closed or reset the connection, the socket
// failed or is not a socket; true otherwise (unread data counts as alive). Leaves the socket's mode alone.
bool IsSocketConnected(SocketHandle s);
// TCP_NODELAY: small writes leave at once instead of waiting for the peer's acknowledgement of the last one
// (a reply written in two pieces would otherwise stall on the peer's delayed ACK). 0 or -1.
int SetNoDelay(SocketHandle s);
// True when TCP_NODELAY is set on the socket.
bool IsNoDelay(SocketHandle s);
// SO_SNDBUF / SO_RCVBUF: the size, or -1 when the query fails; the setters return 0 or -1.
int GetBufferSize(SocketHandle s, bool sendBuffer);
int SetBufferSize(SocketHandle s, bool sendBuffer, int bytes);
// Shuts down both directions. 0 or -1.
int ShutdownBoth(SocketHandle s);
// Closes the handle. 0 or -1.
int CloseSocket(SocketHandle s);

// Reverse look-up of an address (network byte order) to a host name; false when there is none.
bool LookUpHostName(uint32_t address, std::string* name);
// Forward look-up of a host name to its first IPv4 address; false when there is none, with the resolver's
// error code (getaddrinfo's EAI_ value) in `error` when it is given.
bool LookUpAddress(const std::string& name, uint32_t* address, int* error = nullptr);

// Owns one socket handle and closes it on destruction. Movable, not copyable. One owning thread.
class Socket {
public:
    Socket() = default;
    explicit Socket(SocketHandle handle) : handle_(handle) {}
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept : handle_(other.Release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    SocketHandle Handle() const { return handle_; }
    bool IsValid() const { return handle_ != kInvalidSocket; }
    // Gives the handle to the caller without closing it.
    SocketHandle Release();
    // Shuts down both directions and closes the handle (nothing when there is none).
    void Close();

private:
    SocketHandle handle_ = kInvalidSocket;
};

// Wakes a thread that waits on a socket, from any other thread (an eventfd). Thread safe.
class SocketWaker {
public:
    SocketWaker();
    ~SocketWaker();
    SocketWaker(const SocketWaker&) = delete;
    SocketWaker& operator=(const SocketWaker&) = delete;

    // Wakes the current and every later wait until Clear.
    void Wake();
    void Clear();

    enum class Result { kReadable, kWoken, kTimeout, kError };
    // Waits until the socket is readable or the waker was woken (woken wins when both hold).
    Result WaitReadable(SocketHandle s, int timeoutMs) const;
    // Waits only for the waker: true when woken within the time.
    bool WaitWoken(int timeoutMs) const;

private:
    int fd_;
};

}  // namespace platform
