/*
 * Turns one attached socket into a conversation: lines, files and texts go out and come in under
 * time-outs. The sending methods pass through the first Send; the receiving ones wait with
 * WaitReadable where a time is given, then call platform::Receive. A flag remembers the chosen
 * blocking mode, and both Send and IsConnected depend on it. Attach has to come first, since the
 * socket handle starts out invalid. Failures are reported through return values, and no method
 * closes the socket.
 */
#include "server/net/SocketConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kSendPieceBytes = 255;     // file sends
constexpr int kReceivePieceBytes = 256;  // file receives and discarded input
constexpr int kDefaultLineBytes = 100;   // default conversation: one line of at most 99 characters
constexpr int kDefaultRefusalBytes = 255;
// A send that would block on a non-blocking socket waits this long for room before it fails.
constexpr int kNonBlockingSendWaitMs = 30000;

// Rounds up so that a short wait does not become no wait: 1 microsecond gives 1 ms, 20000 give 20.
// Negative parts count as 0. The sum is formed in 64 bits and capped, because 2147484 seconds
// already exceed the largest int in milliseconds.
int ToPollTimeout(int seconds, int microseconds) {
    if (seconds < 0) seconds = 0;
    if (microseconds < 0) microseconds = 0;
    long long ms = static_cast<long long>(seconds) * 1000 + (microseconds + 999) / 1000;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

// Copies text with its terminator into buffer: 0, or 1 when it does not fit.
int CopyOut(const std::string& text, char* buffer, int size) {
    // The size test comes before the cast, as a negative size would turn into a huge size_t. Nine
    // characters need size 10; with 9, buffer is left as it was.
    if (!buffer || size < 1 || text.size() > static_cast<size_t>(size - 1)) return 1;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

// Errors of a peek that mean the connection is gone (the socket is closed, reset, shut down or broken).
bool IsLostConnectionError(int error) {
    // An error outside this list does not condemn the connection: IsConnected then falls through
    // to its last line and answers true.
    switch (error) {
        case EINTR:
        case EFAULT:
        case EINVAL:
        case ENOTSOCK:
        case EBADF:
        case EMSGSIZE:
        case EOPNOTSUPP:
        case ENETDOWN:
        case ENETRESET:
        case ECONNABORTED:
        case ECONNRESET:
        case EISCONN:
        case ESHUTDOWN:
        case ETIMEDOUT:
        case ENOTCONN:
        case EPIPE:
            return true;
        default:
            return false;
    }
}

}  // namespace

void CSocketConnection::OnConnect() {
    char line[kDefaultLineBytes];
    if (ReceiveLine(line, sizeof line, 0) > 0) {
        // Closing a TCP socket with input still unread can reset the connection and cost the peer
        // the answer.
        DiscardPendingInput();
        Send(kConnectSuccessfulText);
    }
}

void CSocketConnection::OnMaxConnect() {
    char buffer[kDefaultRefusalBytes + 1];
    if (Receive(buffer, kDefaultRefusalBytes, 0) > 0) Send(kTooManyConnectionsText);
}

void CSocketConnection::Attach(platform::SocketHandle socket, platform::SocketHandle listener,
                               const platform::Ipv4Endpoint& peer, CSocketServer* server) {
    socket_ = socket;
    listener_ = listener;
    peer_ = peer;
    server_ = server;
}

int CSocketConnection::Send(const char* bytes, int length, int flags) {
    if (!bytes) return -1;
    size_t n = length < 0 ? std::strlen(bytes) : static_cast<size_t>(length);
    long sent = platform::SendAll(socket_, bytes, n, flags, nonBlocking_ ? kNonBlockingSendWaitMs : -1);
    return sent < 0 ? -1 : static_cast<int>(sent);
}

int CSocketConnection::Send(const std::string& text) {
    return Send(text.data(), static_cast<int>(text.size()), 0);
}

int CSocketConnection::Receive(char* buffer, int size, int seconds) {
    if (!buffer || size < 1) return 0;
    // A 0 from here looks the same as a closed peer; IsConnected tells them apart. With seconds at
    // 0 the receive waits as the socket's own mode and time-out dictate.
    if (seconds > 0 && WaitReadable(seconds, 0) != 0) return 0;
    long n = platform::Receive(socket_, buffer, static_cast<size_t>(size));
    return n < 0 ? -1 : static_cast<int>(n);
}

// Peeks first and then takes just the bytes up to the line end, so what follows stays in the
// socket for the next call. From "AB\r\nCD" the CR is found at i = 2, take becomes 4, and CD
// remains.
int CSocketConnection::ReceiveLine(char* buffer, int size, int seconds) {
    if (!buffer || size < 1) return 0;
    int stored = 0;
    while (stored < size - 1) {
        if (seconds > 0 && WaitReadable(seconds, 0) != 0) break;
        char* at = buffer + stored;
        long peeked =
            platform::Receive(socket_, at, static_cast<size_t>(size - 1 - stored), platform::kPeekFlag);
        if (peeked < 1) break;
        // The line ends at the first CR LF; a CR that closed the previous piece pairs with an LF opening this
        // one.
        long take = peeked;
        bool lineEnd = false;
        // With "AB\r" stored and "\nC" peeked, the LF alone is taken and the line ends at 4 bytes.
        // The scan below cannot see this pair, as it looks only inside the new piece.
        if (stored > 0 && buffer[stored - 1] == '\r' && at[0] == '\n') {
            take = 1;
            lineEnd = true;
        } else {
            for (long i = 0; i + 1 < peeked; ++i) {
                if (at[i] == '\r' && at[i + 1] == '\n') {
                    take = i + 2;
                    lineEnd = true;
                    break;
                }
            }
        }
        long got = platform::Receive(socket_, at, static_cast<size_t>(take));
        if (got < 1) break;
        stored += static_cast<int>(got);
        // A shorter take than asked may have missed the CR LF, so the loop goes on.
        if (lineEnd && got == take) break;
    }
    buffer[stored] = '\0';
    return stored;
}

int CSocketConnection::WaitReadable(int seconds, int microseconds) {
    return platform::WaitReadable(socket_, ToPollTimeout(seconds, microseconds)) ==
                   platform::WaitResult::kReady
               ? 0
               : 1;
}

int CSocketConnection::WaitWritable(int seconds, int microseconds) {
    return platform::WaitWritable(socket_, ToPollTimeout(seconds, microseconds)) ==
                   platform::WaitResult::kReady
               ? 0
               : 1;
}

// The poll and the peek are judged together: readable with nothing to read is a closed peer, while
// not readable with nothing to read is a quiet one. Unread data keeps the answer true even after
// the peer has closed.
bool CSocketConnection::IsConnected() {
    // A zero-time poll: readable means data, end of stream or a pending error.
    platform::WaitResult poll = platform::WaitReadable(socket_, 0);
    if (poll == platform::WaitResult::kError) {
        int error = platform::LastSocketError();
        if (error == ENOTSOCK || error == EBADF || error == ENETDOWN) return false;
    }
    bool readable = poll == platform::WaitResult::kReady;
    // Peek one byte without blocking, then restore the mode the connection was in.
    platform::SetNonBlocking(socket_, true);
    char c;
    long n = platform::Receive(socket_, &c, 1, platform::kPeekFlag);
    // Saved before the mode is restored, because that call may overwrite the error.
    int error = n < 0 ? platform::LastSocketError() : 0;
    platform::SetNonBlocking(socket_, nonBlocking_);
    // Judge the peek.
    bool noData = n == 0;
    if (n < 0) {
        if (error == EAGAIN || error == EWOULDBLOCK) {
            noData = true;
        } else if (error == EINPROGRESS) {
            return true;
        } else if (IsLostConnectionError(error)) {
            return false;
        }
    }
    // Readable without data: the peer has closed.
    return !(noData && readable);
}

int CSocketConnection::SetReceiveTimeout(uint32_t milliseconds) {
    return platform::SetReceiveTimeout(socket_, milliseconds);
}

int CSocketConnection::SetSendTimeout(uint32_t milliseconds) {
    return platform::SetSendTimeout(socket_, milliseconds);
}

int CSocketConnection::SetNonBlocking(bool nonBlocking) {
    // Send takes its 30-second allowance from this flag and IsConnected restores the socket to it,
    // so the mode has to be changed through here and not on the bare handle.
    nonBlocking_ = nonBlocking;
    return platform::SetNonBlocking(socket_, nonBlocking);
}

std::string CSocketConnection::PeerAddressText() const {
    return platform::AddressToText(peer_.address);
}

bool CSocketConnection::HasPendingInput() {
    return platform::PendingBytes(socket_) > 0;
}

int CSocketConnection::DiscardPendingInput() {
    char scrap[kReceivePieceBytes];
    // Asking for pending bytes first keeps the receive from blocking once the input has run dry.
    while (HasPendingInput()) {
        if (platform::Receive(socket_, scrap, sizeof scrap) <= 0) break;
    }
    return 0;
}

int CSocketConnection::Abort() {
    // Only raises the flag, which no transfer in this class looks at; a conversation that should
    // end early has to ask IsAborted.
    aborted_ = true;
    return 0;
}

int CSocketConnection::SendInLines(const char* text, int length, int lineLength) {
    if (!text || lineLength < 1) return -1;
    size_t total = length <= 0 ? std::strlen(text) : static_cast<size_t>(length);
    int sent = 0;
    for (size_t at = 0; at < total; at += static_cast<size_t>(lineLength)) {
        // ABCDE in lines of 2 goes out as 4 + 4 + 3 = 11 bytes, CR LFs included. A failing piece
        // returns its own result and drops the count so far.
        std::string piece(text + at, std::min(total - at, static_cast<size_t>(lineLength)));
        piece += "\r\n";
        int n = Send(piece);
        if (n <= 0) return n;
        sent += n;
    }
    return sent;
}

int CSocketConnection::SendFileContents(const std::string& path, long* total) {
    long running = 0;
    if (total) *total = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return 1;
    int result = 0;
    char piece[kSendPieceBytes];
    for (;;) {
        size_t n = std::fread(piece, 1, sizeof piece, file);
        if (n == 0) break;
        if (Send(piece, static_cast<int>(n)) < 0) {
            result = 2;
            break;
        }
        running += static_cast<long>(n);
        if (total) *total = running;
        if (OnSendProgress(running) == 0) break;
    }
    std::fclose(file);
    return result;
}

int CSocketConnection::ReceiveIntoFile(const std::string& path, long* total, int mode, int seconds) {
    long running = 0;
    if (total) *total = 0;
    // Settled before the file is opened, so a bad mode cannot create or empty one; mode 1 empties
    // an existing file.
    const char* openMode = mode == 1 ? "w+b" : mode == 2 ? "a+b" : nullptr;
    if (!openMode) return 1;
    std::FILE* file = std::fopen(path.c_str(), openMode);
    if (!file) return 2;
    int result = 0;
    char piece[kReceivePieceBytes];
    for (;;) {
        if (seconds > 0 && WaitReadable(seconds, 0) != 0) {
            result = 3;
            break;
        }
        long n = platform::Receive(socket_, piece, sizeof piece);
        if (n == 0) break;
        if (n < 0) {
            result = 4;
            break;
        }
        if (std::fwrite(piece, 1, static_cast<size_t>(n), file) < static_cast<size_t>(n)) {
            result = 5;
            break;
        }
        // The piece is in the file and in total before OnReceiveProgress is asked, so a stop keeps
        // it: five bytes and a 0 from the hook give total 5 and result 6.
        running += n;
        if (total) *total = running;
        if (OnReceiveProgress(running) == 0) {
            result = 6;
            break;
        }
    }
    // Only a result of 0 gives way to 5; an earlier failure or stop keeps its code.
    if (std::fclose(file) != 0 && result == 0) result = 5;  // buffered bytes that could not be written
    return result;
}

int CSocketConnection::LookUpPeerName(char* buffer, int size) {
    std::string name;
    if (!platform::LookUpHostName(peer_.address, &name)) return 2;
    return CopyOut(name, buffer, size);
}

int CSocketConnection::CopyPeerAddress(char* buffer, int size) {
    std::string text = PeerAddressText();
    if (text.empty()) return 2;
    return CopyOut(text, buffer, size);
}

int CSocketConnection::HostNameOf(const char* dottedAddress, char* buffer, int size) {
    uint32_t address = 0;
    std::string name;
    if (!dottedAddress || !platform::AddressFromText(dottedAddress, &address) ||
        !platform::LookUpHostName(address, &name)) {
        return 2;
    }
    return CopyOut(name, buffer, size);
}

int CSocketConnection::AddressOf(const char* name, char* buffer, int size) {
    if (!name) return 2;
    const char* at = std::strrchr(name, '@');
    uint32_t address = 0;
    if (!platform::LookUpAddress(at ? at + 1 : name, &address)) return 2;
    return CopyOut(platform::AddressToText(address), buffer, size);
}

int CSocketConnection::GetSendBufferSize() {
    int size = platform::GetBufferSize(socket_, true);
    return size < 0 ? 0 : size;
}

int CSocketConnection::GetReceiveBufferSize() {
    int size = platform::GetBufferSize(socket_, false);
    return size < 0 ? 0 : size;
}

int CSocketConnection::SetSendBufferSize(int bytes) {
    return platform::SetBufferSize(socket_, true, bytes);
}
int CSocketConnection::SetReceiveBufferSize(int bytes) {
    return platform::SetBufferSize(socket_, false, bytes);
}
