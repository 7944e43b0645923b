/*
 * Wraps the IPv4 socket calls so that they restart after a signal where needed and report failure
 * as -1, false or an invalid handle, mostly with the reason left in errno. Addresses stay in
 * network byte order throughout, while ports are in host order and are converted at the system
 * call. The public waits go through PollOnClock, which can follow a manual clock; Connect, SendAll
 * and SocketWaker wait in real time. Socket owns one handle, and SocketWaker lets another thread
 * end a wait through an eventfd.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>

#include "platform/Clock.h"

namespace platform {

// The header's constants go to the system calls untranslated, so a differing value has to stop the
// build.
static_assert(kAddressFamilyIpv4 == AF_INET);
static_assert(kPeekFlag == MSG_PEEK);
static_assert(kDontWaitFlag == MSG_DONTWAIT);

namespace {

sockaddr_in MakeAddress(int family, uint32_t address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = static_cast<sa_family_t>(family);
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;
    return sa;
}

// poll() on one descriptor; a signal restarts the wait.
WaitResult PollOne(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        int rc = ::poll(&p, 1, timeoutMs);
        if (rc > 0) {
            // poll counts a descriptor that is not open as a ready one, so it is turned into an
            // error here, with errno set for LastSocketError.
            if (p.revents & POLLNVAL) {
                errno = EBADF;
                return WaitResult::kError;
            }
            return WaitResult::kReady;  // data, end of stream, hang-up or a pending error: the next call
                                        // tells
        }
        if (rc == 0) return WaitResult::kTimeout;
        if (errno != EINTR) return WaitResult::kError;
    }
}

// Splits the time into seconds and microseconds: 2500 ms becomes 2 s and 500000 us. For both
// options 0 means no time-out at all.
int SetTimeoutOption(SocketHandle s, int option, uint32_t milliseconds) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(milliseconds / 1000);
    tv.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    return ::setsockopt(s, SOL_SOCKET, option, &tv, sizeof tv) == 0 ? 0 : -1;
}

// The longest single poll under a manual clock, and so about how late a clock step is noticed.
constexpr long long kClockSliceMs = 10;

// A socket wait keeps real time; on a manual clock it also ends once the clock has moved past the time-out,
// looking at the clock between short real-time polls.
WaitResult PollOnClock(int fd, short events, int timeoutMs) {
    // Zero looks once and a negative value waits without limit; neither has an end for a clock to
    // reach.
    if (timeoutMs <= 0) return PollOne(fd, events, timeoutMs);
    ClockDeadline deadline(static_cast<uint32_t>(timeoutMs));
    if (!deadline.OnManualClock()) return PollOne(fd, events, timeoutMs);
    using Steady = std::chrono::steady_clock;
    const auto realEnd = Steady::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(realEnd - Steady::now()).count();
        // With 25 ms left the polls take 10, 10 and 5 ms. The lower bound matters: a negative
        // remainder passed to poll would wait for ever.
        const WaitResult result =
            PollOne(fd, events, static_cast<int>(std::clamp<long long>(left, 0, kClockSliceMs)));
        // Checked after the poll, so a descriptor that is ready wins over a time-out that ran out
        // meanwhile.
        if (result != WaitResult::kTimeout || left <= 0 || deadline.Passed()) return result;
    }
}

}  // namespace

uint32_t LoopbackAddress() {
    return htonl(INADDR_LOOPBACK);
}
uint32_t AnyAddress() {
    return htonl(INADDR_ANY);
}

std::string AddressToText(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{};
    in.s_addr = address;
    if (!::inet_ntop(AF_INET, &in, text, sizeof text)) return {};
    return text;
}

// Takes four decimal parts with dots, so "127.1" is refused. `*address` is left alone on failure.
bool AddressFromText(const std::string& text, uint32_t* address) {
    in_addr in{};
    if (::inet_pton(AF_INET, text.c_str(), &in) != 1) return false;
    *address = in.s_addr;
    return true;
}

// Digits alone, without sign or spaces; 0 means not a port. Five characters keep the value at
// 99999 or less, so it cannot overflow: "00080" gives 80, "65536" gives 0.
int ParsePortNumber(const std::string& text) {
    if (text.empty() || text.size() > 5) return 0;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535 ? value : 0;
}

int LastSocketError() {
    return errno;
}

// Writing to a connection the peer has closed would otherwise end the process. The setting holds
// for the whole process and is made once, so a handler installed later is not replaced by the next
// socket.
void IgnoreSigPipe() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

SocketHandle CreateStreamSocket(int family, int protocol) {
    IgnoreSigPipe();
    int s = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, protocol);
    return s < 0 ? kInvalidSocket : s;
}

// Has to come before Bind to have an effect; it lets a listener take a port whose old connections
// are still in TIME_WAIT.
int SetReuseAddress(SocketHandle s) {
    int on = 1;
    return ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? 0 : -1;
}

int Bind(SocketHandle s, int family, uint32_t address, uint16_t port) {
    sockaddr_in sa = MakeAddress(family, address, port);
    return ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : -1;
}

int Listen(SocketHandle s, int backlog) {
    return ::listen(s, backlog) == 0 ? 0 : -1;
}

// Tells which port the kernel chose after a Bind to port 0.
int LocalPort(SocketHandle s) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return -1;
    return ntohs(sa.sin_port);
}

SocketHandle Accept(SocketHandle listener, Ipv4Endpoint* peer) {
    sockaddr_in sa{};
    for (;;) {
        // accept4 overwrites the length, so it is set again for each try.
        socklen_t len = sizeof sa;
        int s = ::accept4(listener, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
        if (s >= 0) {
            if (peer) {
                peer->address = sa.sin_addr.s_addr;
                peer->port = ntohs(sa.sin_port);
            }
            return s;
        }
        if (errno != EINTR) return kInvalidSocket;
    }
}

int Connect(SocketHandle s, const Ipv4Endpoint& to) {
    sockaddr_in sa = MakeAddress(AF_INET, to.address, to.port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
    // On a non-blocking socket this is also the way out while the connect is still under way, with
    // EINPROGRESS in errno.
    if (errno != EINTR) return -1;
    // An interrupted connect goes on in the background: wait for its outcome.
    if (PollOne(s, POLLOUT, kWaitForever) != WaitResult::kReady) return -1;
    // Writable means finished, not connected; SO_ERROR holds the outcome. It goes into errno so
    // that callers find it where a plain connect leaves it.
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return -1;
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}

SocketHandle ConnectTcp(uint32_t address, uint16_t port) {
    SocketHandle s = CreateStreamSocket(AF_INET, 0);
    if (s == kInvalidSocket) return kInvalidSocket;
    if (Connect(s, Ipv4Endpoint{address, port}) != 0) {
        // close may change errno, and the caller needs the reason the connect failed.
        int saved = errno;
        ::close(s);
        errno = saved;
        return kInvalidSocket;
    }
    return s;
}

// May take fewer bytes than offered. MSG_NOSIGNAL turns a closed peer into an EPIPE error instead
// of a signal.
long Send(SocketHandle s, const void* data, size_t length, int flags) {
    for (;;) {
        ssize_t n = ::send(s, data, length, flags | MSG_NOSIGNAL);
        if (n >= 0 || errno != EINTR) return n < 0 ? -1 : static_cast<long>(n);
    }
}

// Goes on from where the last send stopped: if 4 of 10 bytes are taken, the next call offers the
// other 6. After -1 part of the data may already be on its way, and the count is lost, so the
// caller cannot resume the message.
long SendAll(SocketHandle s, const void* data, size_t length, int flags, int writableWaitMs) {
    const char* p = static_cast<const char*>(data);
    size_t sent = 0;
    while (sent < length) {
        ssize_t n = ::send(s, p + sent, length - sent, flags | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full send buffer is waited out when `writableWaitMs` is not negative. The wait applies
        // to each stall, not to the whole transfer.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && writableWaitMs >= 0 &&
            PollOne(s, POLLOUT, writableWaitMs) == WaitResult::kReady) {
            continue;
        }
        return -1;
    }
    return static_cast<long>(sent);
}

long Receive(SocketHandle s, void* buffer, size_t size, int flags) {
    for (;;) {
        ssize_t n = ::recv(s, buffer, size, flags);
        if (n >= 0 || errno != EINTR) return n < 0 ? -1 : static_cast<long>(n);
    }
}

WaitResult WaitReadable(SocketHandle s, int timeoutMs) {
    return PollOnClock(s, POLLIN, timeoutMs);
}
WaitResult WaitWritable(SocketHandle s, int timeoutMs) {
    return PollOnClock(s, POLLOUT, timeoutMs);
}

int SetReceiveTimeout(SocketHandle s, uint32_t milliseconds) {
    return SetTimeoutOption(s, SO_RCVTIMEO, milliseconds);
}
int SetSendTimeout(SocketHandle s, uint32_t milliseconds) {
    return SetTimeoutOption(s, SO_SNDTIMEO, milliseconds);
}

int SetNoDelay(SocketHandle s) {
    int on = 1;
    return ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 ? 0 : -1;
}

bool IsNoDelay(SocketHandle s) {
    int on = 0;
    socklen_t len = sizeof on;
    return ::getsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, &len) == 0 && on != 0;
}

int SetNonBlocking(SocketHandle s, bool nonBlocking) {
    int on = nonBlocking ? 1 : 0;
    return ::ioctl(s, FIONBIO, &on) == 0 ? 0 : -1;
}

// Reading SO_ERROR also clears it, so a second call no longer sees the same error.
int TakeSocketError(SocketHandle s) {
    int error = 0;
    socklen_t len = sizeof error;
    return ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) == 0 ? error : -1;
}

int PendingBytes(SocketHandle s) {
    int count = 0;
    return ::ioctl(s, FIONREAD, &count) == 0 ? count : -1;
}

// An idle connection gives EAGAIN on the peek and counts as connected. Unread data does too, even
// if the peer has closed behind it; the close shows once that data is read. The peek leaves the
// byte for the real reader.
bool IsSocketConnected(SocketHandle s) {
    if (s == kInvalidSocket) return false;
    const WaitResult readable = WaitReadable(s, 0);
    if (readable == WaitResult::kError) return false;
    // Peek one byte without blocking: 0 bytes from a readable socket is the peer's close.
    char byte;
    long peeked = Receive(s, &byte, 1, kPeekFlag | kDontWaitFlag);
    if (peeked < 0) {
        int error = LastSocketError();
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return true;
        return false;  // reset, not connected, shut down, or any other failure of the connection
    }
    // Both conditions are needed: a close that arrives between the wait and the peek is reported
    // by the next call.
    return !(readable == WaitResult::kReady && peeked == 0);
}

int GetBufferSize(SocketHandle s, bool sendBuffer) {
    int size = 0;
    socklen_t len = sizeof size;
    if (::getsockopt(s, SOL_SOCKET, sendBuffer ? SO_SNDBUF : SO_RCVBUF, &size, &len) != 0) return -1;
    return size;
}

// Linux doubles the value for its own bookkeeping, so 8192 set here is read back by GetBufferSize
// as 16384, within the system's limits.
int SetBufferSize(SocketHandle s, bool sendBuffer, int bytes) {
    return ::setsockopt(s, SOL_SOCKET, sendBuffer ? SO_SNDBUF : SO_RCVBUF, &bytes, sizeof bytes) == 0 ? 0
                                                                                                      : -1;
}

// Ends the connection but keeps the descriptor, so a thread blocked in Receive returns while the
// handle number cannot yet be reused.
int ShutdownBoth(SocketHandle s) {
    return ::shutdown(s, SHUT_RDWR) == 0 ? 0 : -1;
}
int CloseSocket(SocketHandle s) {
    return ::close(s) == 0 ? 0 : -1;
}

bool LookUpHostName(uint32_t address, std::string* name) {
    sockaddr_in sa = MakeAddress(AF_INET, address, 0);
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes an address without a name a failure; otherwise the address would come back
    // as text.
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                      NI_NAMEREQD) != 0) {
        return false;
    }
    *name = host;
    return true;
}

bool LookUpAddress(const std::string& name, uint32_t* address, int* error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type, or each address would be listed once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        // An EAI_ code from getaddrinfo, not an errno value.
        if (error) *error = rc != 0 ? rc : EAI_NONAME;
        return false;
    }
    *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return true;
}

Socket& Socket::operator=(Socket&& other) noexcept {
    // Moving a socket onto itself would otherwise close the handle it is meant to keep.
    if (this != &other) {
        Close();
        handle_ = other.Release();
    }
    return *this;
}

SocketHandle Socket::Release() {
    SocketHandle h = handle_;
    handle_ = kInvalidSocket;
    return h;
}

// shutdown reaches the peer even when another descriptor still refers to the connection, which
// close alone would not. The reset makes a second call do nothing.
void Socket::Close() {
    if (handle_ == kInvalidSocket) return;
    ::shutdown(handle_, SHUT_RDWR);
    ::close(handle_);
    handle_ = kInvalidSocket;
}

// Non-blocking, so that Clear returns at once when nobody has called Wake.
SocketWaker::SocketWaker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SocketWaker::~SocketWaker() {
    if (fd_ >= 0) ::close(fd_);
}

// Adds to the eventfd's counter, which stays readable until Clear; several wakes before that count
// as one. The result can be dropped: a full counter refuses the write but is readable already.
void SocketWaker::Wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

// The read sets the counter back to 0. Without it the next wait would end at once with kWoken.
void SocketWaker::Clear() {
    uint64_t value = 0;
    [[maybe_unused]] ssize_t n = ::read(fd_, &value, sizeof value);
}

SocketWaker::Result SocketWaker::WaitReadable(SocketHandle s, int timeoutMs) const {
    pollfd p[2] = {{fd_, POLLIN, 0}, {s, POLLIN, 0}};
    for (;;) {
        int rc = ::poll(p, 2, timeoutMs);
        if (rc > 0) {
            // A wake goes before data. Nothing is read here, so bytes that arrived together with
            // it are found by the next wait.
            if (p[0].revents & POLLIN) return Result::kWoken;
            if (p[1].revents & POLLNVAL) return Result::kError;
            return Result::kReadable;
        }
        if (rc == 0) return Result::kTimeout;
        if (errno != EINTR) return Result::kError;
    }
}

// Leaves the wake in place; Clear takes it.
bool SocketWaker::WaitWoken(int timeoutMs) const {
    return PollOne(fd_, POLLIN, timeoutMs) == WaitResult::kReady;
}

}  // namespace platform
