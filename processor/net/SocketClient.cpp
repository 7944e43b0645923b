/*
 * Wraps one data socket and one listening socket behind calls that mostly return small status
 * codes, and turns socket events and look-ups into window messages. The connect calls, OpenUdp and
 * Accept fill dataSocket_ and remote_, which sending and receiving use until CloseConnection
 * resets the handles. AsyncSelect starts a helper thread that posts a read or write notification
 * once; a receive, or a send that finds no room, arms it again. Look-ups run on detached threads
 * that share only a job with the object, which finds it in lookUps_ when the message arrives. Both
 * need the notification window first.
 */
#include "processor/net/SocketClient.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/Thread.h"

namespace {

constexpr size_t kBlockSize = 256;  // file transfers and discarding go in blocks of this size
constexpr char kLineEnd[] = "\r\n";

// Rounds the microseconds up, so a short wait does not turn into a poll: 0 s and 1 us give (1 +
// 999) / 1000 = 1 ms, and 1 s and 1500 us give 1002 ms. Negative parts count as zero, and the
// result is capped at INT_MAX because the waits take an int.
int ToMilliseconds(long seconds, long microseconds) {
    if (seconds < 0) seconds = 0;
    if (microseconds < 0) microseconds = 0;
    const long long ms = static_cast<long long>(seconds) * 1000 + (microseconds + 999) / 1000;
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

// The part of a name after its last '@' (a mail address gives its domain).
std::string HostPart(const std::string& name) {
    // Searching from the end makes "a@b@host" give "host"; a name that ends in '@' gives an empty
    // text.
    const size_t at = name.rfind('@');
    return at == std::string::npos ? name : name.substr(at + 1);
}

// Copies a text with its terminating zero when it fits the buffer; false, writing nothing, when it does not.
bool CopyIfFits(const std::string& text, char* buffer, long size) {
    if (!buffer || size <= 0 || text.size() + 1 > static_cast<size_t>(size)) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// The index-th field (from 0) of a text split at runs of separator characters.
bool FindField(const char* text, const char* separators, int index, const char** start, size_t* length) {
    // Runs of separators count as one and leading ones are skipped, so no field is ever empty: in
    // "a,,b" split at "," field 1 is "b". Null or empty separators make the whole text field 0.
    // The result points into the text, is not zero-terminated and lasts only as long as the text
    // does.
    if (!text || index < 0) return false;
    const char* seps = separators ? separators : "";
    const char* p = text;
    for (int field = 0;; ++field) {
        p += std::strspn(p, seps);
        if (*p == '\0') return false;
        const size_t n = std::strcspn(p, seps);
        if (field == index) {
            *start = p;
            *length = n;
            return true;
        }
        p += n;
    }
}

bool IsLineBreak(char c) {
    return c == '\r' || c == '\n';
}

// The resolver a look-up uses when SetResolver has given none. Both methods are called on the
// look-up's own thread, so they keep no state in the object, and they leave the outputs untouched
// when they fail.
class SystemResolver : public CSocketClient::Resolver {
public:
    bool ByName(const std::string& name, std::string* officialName,
                std::vector<uint32_t>* addresses) override {
        platform::HostEntry entry;
        if (!platform::LookUpHostEntry(name, &entry)) return false;
        *officialName = entry.name;
        *addresses = entry.addresses;
        return true;
    }
    bool ByAddress(uint32_t address, std::string* officialName) override {
        platform::HostEntry entry;
        if (!platform::LookUpHostEntry(address, &entry)) return false;
        *officialName = entry.name;
        return true;
    }
};

}  // namespace

// One asynchronous look-up. The helper thread fills the answer and then posts; the window's handler reads it
// after the post, so the pump's queue orders the two.
struct CSocketClient::LookUp {
    // Chooses which of name and address is the question; the other one is not used for the
    // look-up.
    bool byName = false;
    std::string name;
    uint32_t address = 0;
    // The job shares ownership, so replacing the object's resolver during a look-up does not take
    // it away from the running thread.
    std::shared_ptr<Resolver> resolver;
    int error = 0;
    std::string officialName;
    std::vector<uint32_t> addresses;
};

// The helper thread of AsyncSelect and what it shares with the object, which joins it before closing the
// socket.
struct CSocketClient::SelectWatch {
    platform::SocketWatch watch;
    std::atomic<bool> stop{false};
    // The armed flags make notifications one-shot: the helper clears a flag when it posts, and the
    // object sets it again after a receive or after a send that found no room. Without them,
    // unread data would make the helper post over and over.
    std::atomic<bool> readArmed{true};
    std::atomic<bool> writeArmed{true};
    std::unique_ptr<platform::Thread> thread;
};

CSocketClient::CSocketClient() = default;

CSocketClient::~CSocketClient() {
    // Close the window first: a look-up still running posts into nothing, and nothing queued reaches this
    // object any more.
    window_.Close();
    StopAsyncSelect();
    CloseConnection();
}

// --- Connections
// ------------------------------------------------------------------------------------------------

bool CSocketClient::KeepRemoteAddress(const std::string& address, unsigned port) {
    // Parses into a local first, so a bad or overlong address leaves the former remote address
    // whole. The size test is >= because the terminating zero needs a place too.
    uint32_t parsed = 0;
    if (address.size() >= kRemoteAddressSize || !platform::AddressFromText(address, &parsed)) return false;
    std::memcpy(remoteAddress_, address.c_str(), address.size() + 1);
    remote_ = platform::Ipv4Endpoint{parsed, static_cast<uint16_t>(port)};
    remotePort_ = port;
    return true;
}

// Returns 0 when connected, 1 when a data socket is already open, 2 when no socket can be created,
// and 3 for an unusable address or a failed connect. dataSocket_ is set only at the end, so a
// failure leaves the object closed, though the remote address already holds the new value.
int CSocketClient::Connect(unsigned port, const std::string& address, int family, int type) {
    if (dataSocket_ != platform::kInvalidSocket) return 1;
    if (!KeepRemoteAddress(address, port)) return 3;
    const platform::SocketHandle s = platform::CreateSocket(family, type);
    if (s == platform::kInvalidSocket) return 2;
    if (platform::Connect(s, remote_) != 0) {
        platform::CloseSocket(s);
        return 3;
    }
    dataSocket_ = s;
    family_ = family;
    type_ = type;
    return 0;
}

// As Connect, but binds the local side first. Here 3 means that the local address or port cannot
// be used, and 4 that the remote address is bad or the connect failed. An empty local address
// binds to any interface.
int CSocketClient::ConnectFrom(unsigned localPort, unsigned remotePort, const std::string& localAddress,
                               const std::string& remoteAddress, int family, int type) {
    if (dataSocket_ != platform::kInvalidSocket) return 1;
    uint32_t local = platform::AnyAddress();
    if (!localAddress.empty() && !platform::AddressFromText(localAddress, &local)) return 3;
    if (!KeepRemoteAddress(remoteAddress, remotePort)) return 4;
    const platform::SocketHandle s = platform::CreateSocket(family, type);
    if (s == platform::kInvalidSocket) return 2;
    if (platform::Bind(s, family, local, static_cast<uint16_t>(localPort)) != 0) {
        platform::CloseSocket(s);
        return 3;
    }
    if (platform::Connect(s, remote_) != 0) {
        platform::CloseSocket(s);
        return 4;
    }
    dataSocket_ = s;
    family_ = family;
    type_ = type;
    return 0;
}

// Binds without connecting: the remote address is only kept, and SendTo passes it with each
// datagram. Result 2 stands for a bad remote address as well as for a socket that cannot be
// created, and 3 for the local side.
int CSocketClient::OpenUdp(unsigned localPort, unsigned remotePort, const std::string& localAddress,
                           const std::string& remoteAddress) {
    if (dataSocket_ != platform::kInvalidSocket) return 1;
    if (!KeepRemoteAddress(remoteAddress, remotePort)) return 2;
    uint32_t local = platform::AnyAddress();
    if (!localAddress.empty() && !platform::AddressFromText(localAddress, &local)) return 3;
    const platform::SocketHandle s =
        platform::CreateSocket(platform::kAddressFamilyIpv4, platform::kSocketTypeDatagram);
    if (s == platform::kInvalidSocket) return 2;
    if (platform::Bind(s, platform::kAddressFamilyIpv4, local, static_cast<uint16_t>(localPort)) != 0) {
        platform::CloseSocket(s);
        return 3;
    }
    dataSocket_ = s;
    family_ = platform::kAddressFamilyIpv4;
    type_ = platform::kSocketTypeDatagram;
    return 0;
}

int CSocketClient::Listen(unsigned port, int backlog) {
    if (listenSocket_ != platform::kInvalidSocket) return 1;
    const platform::SocketHandle s =
        platform::CreateSocket(platform::kAddressFamilyIpv4, platform::kSocketTypeStream);
    if (s == platform::kInvalidSocket) return 2;
    // Has to come before Bind, where the option takes effect; it lets a restarted listener take
    // its port again while old connections on it are still winding down.
    platform::SetReuseAddress(s);
    if (platform::Bind(s, platform::kAddressFamilyIpv4, platform::AnyAddress(),
                       static_cast<uint16_t>(port)) != 0) {
        platform::CloseSocket(s);
        return 3;
    }
    if (platform::Listen(s, backlog) != 0) {
        platform::CloseSocket(s);
        return 4;
    }
    listenSocket_ = s;
    // With port 0 the system chooses the port, so the real one is read back and kept in
    // remotePort_. If it cannot be read, the requested number is kept.
    const int bound = platform::LocalPort(s);
    remotePort_ = bound > 0 ? static_cast<unsigned>(bound) : port;
    return 0;
}

// A time-out, a failed wait and a missing listener all give 1. Zero or negative seconds only poll.
int CSocketClient::WaitForConnection(int seconds) {
    if (listenSocket_ == platform::kInvalidSocket) return 1;
    return platform::WaitReadable(listenSocket_, ToMilliseconds(seconds, 0)) == platform::WaitResult::kReady
               ? 0
               : 1;
}

int CSocketClient::Accept() {
    // A data socket still open would be lost: it must be closed first.
    if (listenSocket_ == platform::kInvalidSocket || dataSocket_ != platform::kInvalidSocket) return 1;
    platform::Ipv4Endpoint peer;
    const platform::SocketHandle s = platform::Accept(listenSocket_, &peer);
    if (s == platform::kInvalidSocket) return 1;
    dataSocket_ = s;
    // CloseConnection decides by this type whether to shut the socket down, so it must not keep
    // the value of an earlier datagram socket.
    type_ = platform::kSocketTypeStream;
    remote_ = peer;
    const std::string text = platform::AddressToText(peer.address);
    if (text.size() < kRemoteAddressSize) std::memcpy(remoteAddress_, text.c_str(), text.size() + 1);
    return 0;
}

// The result is a sum of what failed: 1 and 2 for shutting down and closing the data socket, 4 and
// 8 for the listener, so 3 means that both steps failed on the data socket. The handles are reset
// even after a failure, and calling it again returns 0.
int CSocketClient::CloseConnection() {
    // The helper must be gone before the close: the system may give the same handle number to a
    // new socket, which the helper would then watch.
    StopAsyncSelect();
    int result = 0;
    if (dataSocket_ != platform::kInvalidSocket) {
        // Only a stream has a connection to shut down; an unconnected datagram socket would report
        // an error here.
        if (type_ == platform::kSocketTypeStream && platform::ShutdownBoth(dataSocket_) != 0) result += 1;
        if (platform::CloseSocket(dataSocket_) != 0) result += 2;
        dataSocket_ = platform::kInvalidSocket;
    }
    if (listenSocket_ != platform::kInvalidSocket) {
        if (platform::ShutdownBoth(listenSocket_) != 0) result += 4;
        if (platform::CloseSocket(listenSocket_) != 0) result += 8;
        listenSocket_ = platform::kInvalidSocket;
    }
    return result;
}

// --- Sending
// ----------------------------------------------------------------------------------------------------

long CSocketClient::Send(const char* text, long length) {
    if (!text) return -1;
    // A length of zero or less means "up to the terminating zero". A positive length is taken as
    // it is, so the text may contain zeros but must really be that long.
    const size_t n = length > 0 ? static_cast<size_t>(length) : std::strlen(text);
    return SendBytes(text, n);
}

// Makes one send and returns what it took, which can be less than the length; the caller has to
// send the rest.
long CSocketClient::SendBytes(const void* data, size_t length) {
    if (length == 0) return 0;
    if (!data) return -1;
    const long n = platform::Send(dataSocket_, data, length);
    if (n < 0 && platform::LastSocketError() == EAGAIN && select_) {
        select_->writeArmed = true;  // a write notification comes again once there is room
        select_->watch.Wake();
    }
    return n;
}

// Sends each piece with a CR LF of its own and returns the number of text characters sent, without
// the line ends. Ten characters in pieces of 4 go out as 4, 4 and 2 and give 10. A piece that
// fails is not counted, even if part of it went out, and no further piece is tried.
long CSocketClient::SendLines(const char* text, long length, long pieceLength) {
    if (!text) return 0;
    // strnlen stops at a zero inside the given length, so a length larger than the text is
    // harmless.
    const size_t total = length > 0 ? strnlen(text, static_cast<size_t>(length)) : std::strlen(text);
    const size_t piece = pieceLength > 0 ? static_cast<size_t>(pieceLength) : std::max<size_t>(total, 1);
    long sent = 0;
    for (size_t offset = 0; offset < total; offset += piece) {
        const size_t n = std::min(piece, total - offset);
        std::string line(text + offset, n);
        line += kLineEnd;
        if (platform::SendAll(dataSocket_, line.data(), line.size()) != static_cast<long>(line.size())) break;
        sent += static_cast<long>(n);
    }
    return sent;
}

// Returns 1 when the file cannot be opened and 2 when a send fails. Progress is added to
// *bytesSent, which is not reset here, so the caller must set it first. A progress call that
// returns 0 ends the transfer with result 0, and only the count then shows that it stopped early.
int CSocketClient::SendFile(const std::string& path, long* bytesSent) {
    long ignored = 0;
    long* count = bytesSent ? bytesSent : &ignored;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return 1;
    int result = 0;
    char block[kBlockSize];
    for (;;) {
        const size_t n = std::fread(block, 1, sizeof block, file);
        if (n == 0) break;
        if (platform::SendAll(dataSocket_, block, n) != static_cast<long>(n)) {
            result = 2;
            break;
        }
        *count += static_cast<long>(n);
        if (OnSendFileProgress(*count) == 0) break;
    }
    std::fclose(file);
    return result;
}

int CSocketClient::WaitForSend(long seconds, long microseconds) {
    if (dataSocket_ == platform::kInvalidSocket) return 1;
    const int ms = ToMilliseconds(seconds, microseconds);
    return platform::WaitWritable(dataSocket_, ms) == platform::WaitResult::kReady ? 0 : 1;
}

int CSocketClient::SendTo(const void* data, long* length) {
    if (dataSocket_ == platform::kInvalidSocket) return 1;
    // Zero is allowed, since an empty datagram is valid. On failure *length keeps the caller's
    // value.
    if (!data || !length || *length < 0) return 2;
    const long n = platform::SendTo(dataSocket_, data, static_cast<size_t>(*length), remote_);
    if (n < 0) return 2;
    *length = n;
    return 0;
}

// --- Receiving
// --------------------------------------------------------------------------------------------------

void CSocketClient::RearmRead() {
    // Runs after the receiving calls have read. If data is still waiting, the helper finds the
    // socket readable again and posts another notification, so a handler need not empty the socket
    // in one go.
    if (!select_) return;
    select_->readArmed = true;
    select_->watch.Wake();
}

// On entry *length is the room in the buffer, on success the size of the datagram part received.
// The arguments are checked after the wait, so a null buffer gives 2 while nothing arrives and 3
// once something has. The sender's address is not passed on.
int CSocketClient::ReceiveFrom(void* buffer, long* length, int seconds) {
    if (dataSocket_ == platform::kInvalidSocket) return 1;
    if (WaitForReceive(seconds, 0) != 0) return 2;
    if (!buffer || !length || *length <= 0) return 3;
    const long n = platform::ReceiveFrom(dataSocket_, buffer, static_cast<size_t>(*length), nullptr);
    RearmRead();
    if (n < 0) return 3;
    *length = n;
    return 0;
}

int CSocketClient::WaitForReceive(long seconds, long microseconds) {
    if (dataSocket_ == platform::kInvalidSocket) return 1;
    const int ms = ToMilliseconds(seconds, microseconds);
    return platform::WaitReadable(dataSocket_, ms) == platform::WaitResult::kReady ? 0 : 1;
}

long CSocketClient::Receive(char* buffer, long size, int seconds) {
    if (!buffer || size <= 0) return 0;
    // With seconds at 0 or less there is no wait here, and whether the call blocks depends on the
    // socket's own mode. A time-out returns 0, just like a connection the peer has closed; a
    // failed receive returns a negative number.
    if (seconds > 0 && WaitForReceive(seconds, 0) != 0) return 0;
    const long n = platform::Receive(dataSocket_, buffer, static_cast<size_t>(size));
    RearmRead();
    return n;
}

// Reads up to and including CR LF and leaves what follows in the socket. It peeks first, looks for
// the line end and then takes only that much: with "ab\r\ncd" waiting it peeks 6 bytes, takes 4
// and leaves "cd" for the next call. A longer line comes in parts of size - 1 bytes. The wait
// applies to each round, not to the whole line, and when it runs out the part read so far is
// returned.
long CSocketClient::ReceiveLine(char* buffer, long size, int seconds) {
    if (!buffer || size <= 0) return 0;
    const long room = size - 1;
    long count = 0;
    while (count < room) {
        if (seconds > 0 && WaitForReceive(seconds, 0) != 0) break;
        const long peeked = platform::Receive(dataSocket_, buffer + count, static_cast<size_t>(room - count),
                                              platform::kPeekFlag);
        if (peeked <= 0) break;
        // A CR taken last ends the line only together with an LF that follows it; any other byte belongs to
        // the line and is read on below.
        if (count > 0 && buffer[count - 1] == '\r' && buffer[count] == '\n') {
            if (platform::Receive(dataSocket_, buffer + count, 1) == 1) ++count;
            break;
        }
        long take = peeked;
        bool lineEnd = false;
        for (long i = 0; i + 1 < peeked; ++i) {
            if (buffer[count + i] == '\r' && buffer[count + i + 1] == '\n') {
                // Index i is the CR, so i + 2 bytes include the LF.
                take = i + 2;
                lineEnd = true;
                break;
            }
        }
        const long got = platform::Receive(dataSocket_, buffer + count, static_cast<size_t>(take));
        if (got <= 0) break;
        count += got;
        // A receive may give less than was asked for; the line is then unfinished and the loop
        // goes round again.
        if (lineEnd && got == take) break;
    }
    buffer[count] = '\0';
    RearmRead();
    return count;
}

// Mode 1 replaces the file and mode 2 appends to it; other modes return 1 before anything is
// opened. Mode 1 empties the file at once, even if no data ever arrives. The transfer runs until
// the peer closes, and the time-out applies to each block. As in SendFile, the count is added to
// the caller's value.
int CSocketClient::ReceiveToFile(const std::string& path, int mode, long* bytesReceived, int seconds) {
    const char* openMode = mode == 1 ? "w+b" : mode == 2 ? "a+b" : nullptr;
    if (!openMode) return 1;
    long ignored = 0;
    long* count = bytesReceived ? bytesReceived : &ignored;
    FILE* file = std::fopen(path.c_str(), openMode);
    if (!file) return 2;
    int result = 0;
    char block[kBlockSize];
    for (;;) {
        if (WaitForReceive(seconds, 0) != 0) {
            result = 3;
            break;
        }
        const long n = platform::Receive(dataSocket_, block, sizeof block);
        if (n == 0) break;  // the peer closed: the transfer is complete
        if (n < 0) {
            result = 4;
            break;
        }
        if (std::fwrite(block, 1, static_cast<size_t>(n), file) != static_cast<size_t>(n)) {
            result = 5;
            break;
        }
        *count += n;
        // Unlike in SendFile, stopping through the progress call has a result of its own, 6; the
        // block just counted is already written.
        if (OnReceiveFileProgress(*count) == 0) {
            result = 6;
            break;
        }
    }
    // fclose writes out what is still buffered, so a full disk may show only here. An earlier
    // failure keeps its own code.
    if (std::fclose(file) != 0 && result == 0) result = 5;
    RearmRead();
    return result;
}

bool CSocketClient::HasPendingData() {
    return platform::PendingBytes(dataSocket_) > 0;
}

int CSocketClient::DiscardPending() {
    char block[kBlockSize];
    while (platform::PendingBytes(dataSocket_) > 0) {
        // Not waiting keeps the call from blocking if the pending bytes are gone by now. A failure
        // just ends the loop, and the result is 0 in either case.
        if (platform::Receive(dataSocket_, block, sizeof block, platform::kDontWaitFlag) <= 0) break;
    }
    RearmRead();
    return 0;
}

bool CSocketClient::IsConnected() {
    return platform::IsSocketConnected(dataSocket_);
}

// --- Socket settings
// --------------------------------------------------------------------------------------------

int CSocketClient::SetBlocking(bool nonBlocking) {
    // True switches blocking off, the opposite of what the method's name suggests.
    return platform::SetNonBlocking(dataSocket_, nonBlocking) == 0 ? 0 : 1;
}

int CSocketClient::SetSendTimeout(uint32_t milliseconds) {
    // Kept before the socket is asked, so the member holds the last requested value even when
    // setting it fails.
    sendTimeoutMs_ = milliseconds;
    return platform::SetSendTimeout(dataSocket_, milliseconds);
}

int CSocketClient::SetReceiveTimeout(uint32_t milliseconds) {
    receiveTimeoutMs_ = milliseconds;
    return platform::SetReceiveTimeout(dataSocket_, milliseconds);
}

int CSocketClient::GetSendBufferSize() {
    // The flag chooses the direction here and in the next three methods: true for the send buffer,
    // false for the receive buffer.
    return platform::GetBufferSize(dataSocket_, true);
}
int CSocketClient::GetReceiveBufferSize() {
    return platform::GetBufferSize(dataSocket_, false);
}
int CSocketClient::SetSendBufferSize(int bytes) {
    return platform::SetBufferSize(dataSocket_, true, bytes);
}
int CSocketClient::SetReceiveBufferSize(int bytes) {
    return platform::SetBufferSize(dataSocket_, false, bytes);
}

int CSocketClient::SetSocketOption(int option, int value) {
    return platform::SetSocketOption(dataSocket_, option, value);
}

int CSocketClient::GetSocketOption(int option, int* value) {
    if (!value) return -1;
    return platform::GetSocketOption(dataSocket_, option, value);
}

// --- Names and addresses
// ----------------------------------------------------------------------------------------

int CSocketClient::GetHostName(const std::string& address, char* buffer, long size) {
    uint32_t parsed = 0;
    std::string name;
    // Result 2 covers both a text that is no address and an address without a name; 1 means that
    // the buffer is missing or too small.
    if (!platform::AddressFromText(address, &parsed) || !platform::LookUpHostName(parsed, &name)) return 2;
    return CopyIfFits(name, buffer, size) ? 0 : 1;
}

int CSocketClient::GetAddress(const std::string& name, char* buffer, long size) {
    uint32_t address = 0;
    if (!platform::LookUpAddress(HostPart(name), &address)) return 2;
    return CopyIfFits(platform::AddressToText(address), buffer, size) ? 0 : 1;
}

bool CSocketClient::IsIpAddress(const std::string& text) {
    uint32_t parsed = 0;
    return platform::AddressFromText(text, &parsed);
}

// Without fromSocket the machine's own name is looked up first. If that fails, or its text does
// not fit the buffer, the address of the data socket is used instead, which needs an open one.
int CSocketClient::GetLocalAddress(char* buffer, long size, bool fromSocket) {
    if (!fromSocket) {
        std::string host;
        if (platform::LocalHostName(&host) && GetAddress(host, buffer, size) == 0) return 0;
    }
    uint32_t address = 0;
    if (dataSocket_ == platform::kInvalidSocket || !platform::LocalAddress(dataSocket_, &address)) return 1;
    if (buffer && size > 0) {
        const std::string text = platform::AddressToText(address);
        // This path cuts the text to fit instead of refusing it, so a small buffer gets a
        // shortened address and the result is still 0.
        const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return 0;
}

// Sockets on this platform need no start-up call that could be repeated, so there is nothing to do
// and callers get success.
int CSocketClient::ResetWinsock() {
    return 0;
}

// --- Text helpers
// -----------------------------------------------------------------------------------------------

int CSocketClient::GetField(const char* text, const char* separators, int index, char* buffer, long size) {
    const char* start = nullptr;
    size_t length = 0;
    // A failure leaves an empty string wherever there is a buffer, so a caller that ignores the
    // result does not read an old field. A field that does not fit is refused, not cut.
    if (!FindField(text, separators, index, &start, &length) || !buffer || size <= 0 ||
        length + 1 > static_cast<size_t>(size)) {
        if (buffer && size > 0) buffer[0] = '\0';
        return 1;
    }
    std::memcpy(buffer, start, length);
    buffer[length] = '\0';
    return 0;
}

// Only a missing field or a null number gives 1. A field without leading digits is read by strtol
// as 0 and still returns 0, so the caller cannot tell it from a real zero.
int CSocketClient::GetFieldNumber(const char* text, const char* separators, int index, long* number) {
    const char* start = nullptr;
    size_t length = 0;
    if (!number || !FindField(text, separators, index, &start, &length)) return 1;
    *number = std::strtol(std::string(start, length).c_str(), nullptr, 10);
    return 0;
}

int CSocketClient::CountFields(const char* text, const char* separators) {
    int count = 0;
    const char* start = nullptr;
    size_t length = 0;
    while (FindField(text, separators, count, &start, &length)) ++count;
    return count;
}

long CSocketClient::TrimLineEnd(char* text) {
    if (!text) return 0;
    size_t length = std::strlen(text);
    // Takes off at most two characters, enough for one CR LF. "ab\r\n\r\n" keeps its first line
    // end, but "ab\n\n" loses both.
    for (int i = 0; i < 2 && length > 0 && IsLineBreak(text[length - 1]); ++i) text[--length] = '\0';
    return static_cast<long>(length);
}

bool CSocketClient::EndsWithLineBreak(const char* text) {
    if (!text) return false;
    const size_t length = std::strlen(text);
    return length > 0 && IsLineBreak(text[length - 1]);
}

// --- Notifications
// ----------------------------------------------------------------------------------------------

int CSocketClient::CreateNotifyWindow(platform::MessagePump& pump) {
    if (window_) return 1;
    // The handler keeps a plain pointer to this object, which is why the destructor closes the
    // window before anything else.
    window_ =
        platform::WindowHandle::Create(pump, [this](const platform::Message& m) { OnWindowMessage(m); });
    return 0;
}

void CSocketClient::OnWindowMessage(const platform::Message& message) {
    switch (message.id) {
        case kMsgAsyncSelect:
            // Unpacks what AsyncSelect's helper packed: the event in the low 16 bits and the error
            // in the 16 above. Error 104 arrives as 104 * 65536 + event.
            OnAsyncSelect(static_cast<int>(message.lParam & 0xFFFF),
                          static_cast<int>((message.lParam >> 16) & 0xFFFF));
            break;
        case kMsgAsyncHostByAddr:
        case kMsgAsyncHostByName:
            AnswerLookUp(message);
            break;
        default:
            break;
    }
}

// Replaces any earlier selection; events of 0 only ends it. The socket is made non-blocking, which
// matches the Winsock call of this name, and ending the selection does not change it back.
int CSocketClient::AsyncSelect(long events) {
    if (!window_ || dataSocket_ == platform::kInvalidSocket) return 1;
    StopAsyncSelect();
    if (events == 0) return 0;
    if (platform::SetNonBlocking(dataSocket_, true) != 0) return 1;

    auto watch = std::make_unique<SelectWatch>();
    // Stays valid after the move into select_, because moving the unique_ptr does not move the
    // object, and StopAsyncSelect joins the thread before it frees the watch.
    SelectWatch* w = watch.get();
    const platform::SocketHandle s = dataSocket_;
    const platform::WindowHandle window = window_;
    // Copies the window handle and the socket, so the helper can post without touching this
    // object.
    auto post = [window, s](long event, int error) {
        window.Post(kMsgAsyncSelect, s,
                    static_cast<intptr_t>(event | (static_cast<long>(error & 0xFFFF) << 16)));
    };
    watch->thread = std::make_unique<platform::Thread>([w, s, events, post] {
        bool closed = false;
        while (!w->stop) {
            unsigned wanted = 0;
            // Once the end has been reported no events are wanted and the socket is no longer
            // watched, otherwise its closed state would end the wait again and again. The thread
            // then stays only until it is told to stop.
            if (!closed) {
                if ((events & kFdRead) && w->readArmed) wanted |= platform::SocketWatch::kReadable;
                if ((events & kFdWrite) && w->writeArmed) wanted |= platform::SocketWatch::kWritable;
                if (events & kFdClose) wanted |= platform::SocketWatch::kPeerClosed;
            }
            const unsigned seen = w->watch.Wait(closed ? platform::kInvalidSocket : s, wanted);
            if (seen == 0) continue;  // woken: read the flags again
            bool ended = (seen & (platform::SocketWatch::kPeerClosed | platform::SocketWatch::kFailed)) != 0;
            int error = 0;
            if (seen & platform::SocketWatch::kReadable) {
                char byte = 0;
                // Peeking leaves the byte for the real reader. It tells the three cases of a
                // readable socket apart: data, an orderly close (0) and an error. EAGAIN means
                // that someone else has read the data meanwhile and is no error.
                const long n = platform::Receive(s, &byte, 1, platform::kPeekFlag | platform::kDontWaitFlag);
                // The exchange tests and clears the flag in one step, so one arming gives at most
                // one message. It is cleared before the post, so a handler that reads at once can
                // arm it again without that being lost.
                if (n > 0 && w->readArmed.exchange(false)) post(kFdRead, 0);
                if (n < 0 && platform::LastSocketError() != EAGAIN) error = platform::LastSocketError();
                if (n == 0 || error != 0) ended = true;
            }
            if ((seen & platform::SocketWatch::kWritable) && w->writeArmed.exchange(false)) post(kFdWrite, 0);
            if (ended) {
                // A failed peek has taken the socket's pending error; otherwise read it now.
                if (error == 0) error = std::max(platform::TakeSocketError(s), 0);
                // Comes after the read and write posts of this round, so a handler sees those
                // messages first. No read or write message follows it, even if a flag is armed
                // again.
                if (events & kFdClose) post(kFdClose, error);
                closed = true;  // nothing more to report on this socket
            }
        }
    });
    select_ = std::move(watch);
    select_->thread->Resume();
    return 0;
}

void CSocketClient::StopAsyncSelect() {
    if (!select_) return;
    // The flag must be set before Wake: the other way round the helper could wake, find it still
    // false and wait again, and Join would hang. For the same reason this must not run on the
    // helper thread, which would wait for itself.
    select_->stop = true;
    select_->watch.Wake();
    select_->thread->Join();
    select_.reset();
}

int CSocketClient::AsyncGetHostByAddr(const std::string& address) {
    uint32_t parsed = 0;
    if (!window_ || !platform::AddressFromText(address, &parsed)) return 1;
    return StartLookUp(false, address, parsed);
}

int CSocketClient::AsyncGetHostByName(const std::string& name) {
    // The name itself is not checked here; one that does not exist is reported later through
    // OnAsyncGetHostByName.
    if (!window_) return 1;
    return StartLookUp(true, HostPart(name), 0);
}

void CSocketClient::SetResolver(std::shared_ptr<Resolver> resolver) {
    resolver_ = std::move(resolver);
}

// Returns 0 once the thread has started; whether the host was found comes later with the message.
// The task number is the message's wParam and the key in lookUps_, so several look-ups can run at
// once and finish in any order.
int CSocketClient::StartLookUp(bool byName, const std::string& text, uint32_t address) {
    auto job = std::make_shared<LookUp>();
    job->byName = byName;
    job->name = text;
    job->address = address;
    job->resolver = resolver_ ? resolver_ : std::make_shared<SystemResolver>();
    const intptr_t task = nextTask_++;
    const uint32_t message = byName ? kMsgAsyncHostByName : kMsgAsyncHostByAddr;
    // A look-up cannot be cancelled, so its thread is not joined: it holds only the job and a handle of the
    // window, never this object, and its post is dropped once the window is closed.
    try {
        std::thread([job, window = window_, task, message] {
            bool found = false;
            if (job->byName) {
                found = job->resolver->ByName(job->name, &job->officialName, &job->addresses);
            } else {
                found = job->resolver->ByAddress(job->address, &job->officialName);
                job->addresses = {job->address};
            }
            size_t needed = 0;
            if (!found) {
                job->error = kErrorHostNotFound;
            } else {
                // The size of the packed answer: a name of 4 characters with its zero and two
                // addresses of 4 bytes need 5 + 8 = 13 bytes. An answer beyond kHostEntrySize is
                // reported as an error and not cut.
                needed = job->officialName.size() + 1 + job->addresses.size() * sizeof(uint32_t);
                if (needed > kHostEntrySize) job->error = kErrorNoBuffers;
            }
            window.Post(message, task, static_cast<intptr_t>((job->error << 16) | (needed & 0xFFFF)));
        }).detach();
    } catch (const std::system_error&) {
        // The system could not start a thread. No job has been entered yet, so nothing waits for
        // an answer that would never come.
        return 1;
    }
    lookUps_[task] = std::move(job);
    return 0;
}

void CSocketClient::AnswerLookUp(const platform::Message& message) {
    auto it = lookUps_.find(message.wParam);
    // A message whose task is not in the table, such as a repeated one, is ignored.
    if (it == lookUps_.end()) return;
    const std::shared_ptr<LookUp> job = it->second;
    // Removed before the callback, so the handler can start another look-up; the local pointer
    // keeps the job alive until the end of the call.
    lookUps_.erase(it);
    if (job->error == 0) {
        // The official name with its zero, then each address; the size was checked against the buffer.
        hostEntry_.fill(0);
        std::memcpy(hostEntry_.data(), job->officialName.c_str(), job->officialName.size() + 1);
        size_t offset = job->officialName.size() + 1;
        for (uint32_t address : job->addresses) {
            std::memcpy(hostEntry_.data() + offset, &address, sizeof address);
            offset += sizeof address;
        }
        hostEntryAddressCount_ = job->addresses.size();
    }
    // The callback comes after hostEntry_ is filled, so the handler can read the answer through
    // GetHostEntryName and GetHostEntryAddresses. After an error the buffer still holds the last
    // good answer.
    if (message.id == kMsgAsyncHostByName) {
        OnAsyncGetHostByName(job->error);
    } else {
        OnAsyncGetHostByAddr(job->error);
    }
}

std::string CSocketClient::GetHostEntryName() const {
    return std::string(hostEntry_.data(), strnlen(hostEntry_.data(), hostEntry_.size()));
}

// Reads back the layout AnswerLookUp writes: for a name of 4 characters the first address starts
// at offset 5 and the next at 9. The stored count is needed because the zeros behind the last
// address could not be told from an address of all zeros.
std::vector<uint32_t> CSocketClient::GetHostEntryAddresses() const {
    std::vector<uint32_t> addresses;
    size_t offset = strnlen(hostEntry_.data(), hostEntry_.size()) + 1;
    for (size_t i = 0; i < hostEntryAddressCount_ && offset + sizeof(uint32_t) <= hostEntry_.size(); ++i) {
        uint32_t address = 0;
        // Copied byte by byte, since the offset follows the name's length and is often not aligned
        // for a uint32_t.
        std::memcpy(&address, hostEntry_.data() + offset, sizeof address);
        addresses.push_back(address);
        offset += sizeof address;
    }
    return addresses;
}

// --- Progress
// ---------------------------------------------------------------------------------------------------

int CSocketClient::OnReceiveFileProgress(long bytesSoFar) {
    // ReceiveToFile calls this after each written block. Returning 0 stops the transfer; without a
    // callback it returns 1 and the transfer goes on.
    return receiveProgress_ ? receiveProgress_(bytesSoFar) : 1;
}

int CSocketClient::OnSendFileProgress(long bytesSoFar) {
    // The same rule for SendFile, called after each block that was sent in full.
    return sendProgress_ ? sendProgress_(bytesSoFar) : 1;
}
