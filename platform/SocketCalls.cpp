/*
 * Wraps the system's socket calls so that callers get a handle, a count, 0 or -1, or a bool. The
 * free functions keep no state between calls, and the datagram calls repeat themselves when a
 * signal interrupts them. The look-ups fill the caller's entry only once they have succeeded.
 * SocketWatch polls one socket together with an eventfd, so that a write to the eventfd from
 * another thread ends a wait that has no time limit.
 */
#include "platform/SocketCalls.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace platform {

// The header repeats the system's numbers so that its users need no system header; where they
// differ, the build stops here instead of opening the wrong type of socket.
static_assert(kSocketTypeStream == SOCK_STREAM);
static_assert(kSocketTypeDatagram == SOCK_DGRAM);

namespace {

// The address is already in network byte order and is copied as it is; only the port is converted,
// so that port 80 is stored as the bytes 00 50.
sockaddr_in ToSockaddr(const Ipv4Endpoint& endpoint) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(endpoint.port);
    sa.sin_addr.s_addr = endpoint.address;
    return sa;
}

}  // namespace

SocketHandle CreateSocket(int family, int type) {
    IgnoreSigPipe();
    // Close-on-exec is set in the creating call itself, so a fork and exec on another thread
    // cannot slip in between and inherit the socket.
    int s = ::socket(family, type | SOCK_CLOEXEC, 0);
    return s < 0 ? kInvalidSocket : s;
}

long SendTo(SocketHandle s, const void* data, size_t length, const Ipv4Endpoint& to) {
    const sockaddr_in sa = ToSockaddr(to);
    for (;;) {
        ssize_t n =
            ::sendto(s, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
        if (n >= 0 || errno != EINTR) return n < 0 ? -1 : static_cast<long>(n);
    }
}

long ReceiveFrom(SocketHandle s, void* buffer, size_t size, Ipv4Endpoint* from) {
    for (;;) {
        sockaddr_in sa{};
        // recvfrom overwrites len with the size of the address, so both are set afresh for each
        // try.
        socklen_t len = sizeof sa;
        ssize_t n = ::recvfrom(s, buffer, size, 0, reinterpret_cast<sockaddr*>(&sa), &len);
        if (n >= 0) {
            if (from) {
                from->address = sa.sin_addr.s_addr;
                from->port = ntohs(sa.sin_port);
            }
            return static_cast<long>(n);
        }
        if (errno != EINTR) return -1;
    }
}

int GetSocketOption(SocketHandle s, int option, int* value) {
    socklen_t len = sizeof *value;
    return ::getsockopt(s, SOL_SOCKET, option, value, &len) == 0 ? 0 : -1;
}

int SetSocketOption(SocketHandle s, int option, int value) {
    return ::setsockopt(s, SOL_SOCKET, option, &value, sizeof value) == 0 ? 0 : -1;
}

bool LocalAddress(SocketHandle s, uint32_t* address) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // The family check refuses sockets such as IPv6 ones, whose address would not fit sa; *address
    // is then left untouched.
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET)
        return false;
    *address = sa.sin_addr.s_addr;
    return true;
}

bool LocalHostName(std::string* name) {
    char host[HOST_NAME_MAX + 1] = {};
    // The last byte is held back and stays zero, so the text is terminated even when the name
    // fills the rest.
    if (::gethostname(host, sizeof host - 1) != 0) return false;
    *name = host;
    return true;
}

bool LookUpHostEntry(const std::string& name, HostEntry* entry) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo would list each address once for every type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    HostEntry result;
    result.name = found->ai_canonname ? found->ai_canonname : name;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const uint32_t address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        // Drops duplicates but keeps the resolver's order, which a sort would lose.
        if (std::find(result.addresses.begin(), result.addresses.end(), address) == result.addresses.end()) {
            result.addresses.push_back(address);
        }
    }
    ::freeaddrinfo(found);
    *entry = std::move(result);
    return true;
}

bool LookUpHostEntry(uint32_t address, HostEntry* entry) {
    std::string name;
    if (!LookUpHostName(address, &name)) return false;
    entry->name = name;
    entry->addresses = {address};
    return true;
}

SocketWatch::SocketWatch() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SocketWatch::~SocketWatch() {
    if (fd_ >= 0) ::close(fd_);
}

void SocketWatch::Wake() {
    uint64_t one = 1;
    // Wakes add up in the eventfd's counter, so one sent before Wait begins is not lost. A full
    // counter refuses the write but is readable already, which is why the result does not matter.
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

unsigned SocketWatch::Wait(SocketHandle s, unsigned wanted) {
    short events = 0;
    if (wanted & kReadable) events |= POLLIN;
    if (wanted & kWritable) events |= POLLOUT;
    if (wanted & kPeerClosed) events |= POLLRDHUP;
    pollfd p[2] = {{fd_, POLLIN, 0}, {s, events, 0}};
    for (;;) {
        int rc = ::poll(p, s == kInvalidSocket ? 1 : 2, -1);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return kFailed;
        // The wake is looked at before the socket and wins when both are ready. The read sets the
        // counter back to 0, so three wakes before a Wait end only that one.
        if (p[0].revents & POLLIN) {
            uint64_t value = 0;
            [[maybe_unused]] ssize_t n = ::read(fd_, &value, sizeof value);
            return 0;
        }
        const short r = p[1].revents;
        unsigned seen = 0;
        if (r & POLLIN) seen |= kReadable;
        if (r & POLLOUT) seen |= kWritable;
        // poll reports hang-ups and errors even when they were not asked for, so the result can
        // hold more than `wanted`: with kReadable wanted, POLLIN and POLLHUP together give 1 | 4 =
        // 5.
        if (r & (POLLRDHUP | POLLHUP)) seen |= kPeerClosed;
        if (r & (POLLERR | POLLNVAL)) seen |= kFailed;
        if (seen) return seen;
    }
}

}  // namespace platform
