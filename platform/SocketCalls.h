// The socket calls beyond the TCP servers' and clients' needs: sockets of any type, datagrams, SOL_SOCKET
// options, local names, host look-ups with every address, and a wait on one socket that another thread can
// end. Thread safe as the system calls are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Socket.h"

namespace platform {

constexpr int kSocketTypeStream = 1;    // SOCK_STREAM
constexpr int kSocketTypeDatagram = 2;  // SOCK_DGRAM

// A new socket of the family and type; kInvalidSocket on failure.
SocketHandle CreateSocket(int family, int type);
// One sendto / recvfrom call: bytes, or -1. `from` may be null.
long SendTo(SocketHandle s, const void* data, size_t length, const Ipv4Endpoint& to);
long ReceiveFrom(SocketHandle s, void* buffer, size_t size, Ipv4Endpoint* from);
// A SOL_SOCKET option with a 4-byte value: 0 or -1.
int GetSocketOption(SocketHandle s, int option, int* value);
int SetSocketOption(SocketHandle s, int option, int value);
// The local address the socket is bound to (network byte order); false when the query fails.
bool LocalAddress(SocketHandle s, uint32_t* address);
// This machine's host name; false when the query fails.
bool LocalHostName(std::string* name);

// A host's official name and its IPv4 addresses (network byte order), first address first.
struct HostEntry {
    std::string name;
    std::vector<uint32_t> addresses;
};
// Forward look-up of a name; false when it has no IPv4 address. Blocks for as long as the resolver takes.
bool LookUpHostEntry(const std::string& name, HostEntry* entry);
// Reverse look-up of an address; false when it has no name. Blocks for as long as the resolver takes.
bool LookUpHostEntry(uint32_t address, HostEntry* entry);

// Waits on one socket until it is ready in a wanted way or another thread wakes the wait (an eventfd). Wake
// is thread safe; Wait is for one thread at a time.
class SocketWatch {
public:
    enum Readiness : unsigned { kReadable = 1, kWritable = 2, kPeerClosed = 4, kFailed = 8 };

    SocketWatch();
    ~SocketWatch();
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;

    // Ends the current or the next Wait.
    void Wake();
    // Waits without a time limit for `wanted` readiness (kFailed is always wanted) of `s`, or for a wake;
    // with s kInvalidSocket only for a wake. The readiness seen, or 0 when woken (the wake is used up).
    unsigned Wait(SocketHandle s, unsigned wanted);

private:
    int fd_;
};

}  // namespace platform
