/*
 * Runs a TLS server on loop-back that answers length-framed messages and can misbehave on request.
 * One thread accepts connections and starts a thread for each; that thread either plays a raw,
 * non-TLS fault or completes the handshake and then loops: read a message, record it, ask the
 * responder, deliver the reply as the current fault demands. Counters, messages and the thread
 * list are shared under one mutex, and changes that callers can wait for are announced on one
 * condition variable. Blocking socket reads time out at short intervals so that threads notice the
 * stop flag. Stopping ends the accept thread first, then the connections, and releases the
 * listener and TLS context last.
 */
#include "tools/SimProcessor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace tools {

namespace {

constexpr int kReadPollMs = 50;  // how often a waiting connection looks at the stop flag
// Connections waiting to be accepted. The server opens a connection per exchange from many workers at once;
// a connection the kernel drops from a full queue is retried by the client's TCP only after a second.
constexpr int kListenBacklog = 1024;
constexpr char kGarbage[] = "220 this is not a TLS server\r\n";

void SetReceiveTimeout(int fd, int ms) {
    // Splits the time into seconds and microseconds: 50 ms becomes {0, 50000}.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// With a zero linger time the connection's close sends a reset instead of a FIN.
void ResetOnClose(int fd) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

}  // namespace

// A text of 300 bytes gets the length bytes 01 2C. Two bytes hold at most 65535, so a longer text
// cannot be framed.
std::string FrameMessage(const std::string& text) {
    std::string frame;
    frame += static_cast<char>((text.size() >> 8) & 0xFF);
    frame += static_cast<char>(text.size() & 0xFF);
    return frame + text;
}

// fault_ reads the member options_, not the moved-from parameter, which relies on options_ being
// declared before fault_.
SimProcessor::SimProcessor(SimProcessorOptions options)
    : options_(std::move(options)), fault_(options_.fault) {
    responder_ = options_.responder;
    running_ = Start();
}

SimProcessor::~SimProcessor() {
    Stop();
}

// An early return leaves the context and socket made so far to Stop, which the destructor calls.
// The accept thread starts last because the threads read ctx_ and listener_ without the lock.
bool SimProcessor::Start() {
    // Applies to the whole process. SSL_write cannot pass MSG_NOSIGNAL, so a client that has gone
    // away would otherwise end the process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    if (options_.folder.empty()) {
        error_ = "no folder for the CA certificate";
        return false;
    }
    if (!certificates_.Mint(options_.hostName, options_.certificate, options_.folder, &error_)) return false;
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate(ctx_, certificates_.ServerCertificate()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx_, certificates_.ServerKey()) != 1) {
        error_ = "TLS server context could not be made";
        return false;
    }
    // The renegotiation fault asks the client to renegotiate: accept its new hello.
    SSL_CTX_set_options(ctx_, SSL_OP_ALLOW_CLIENT_RENEGOTIATION);
    // TLS 1.2 can resume by ticket or by cached session, and TLS 1.3 would still send stateful
    // tickets with SSL_OP_NO_TICKET alone, so all three are switched off.
    if (!options_.resumption) {
        SSL_CTX_set_options(ctx_, SSL_OP_NO_TICKET);
        SSL_CTX_set_num_tickets(ctx_, 0);
        SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_OFF);
    }
    if (options_.versions == SimTlsVersions::kTls11Only) {
        // At higher security levels current OpenSSL refuses TLS 1.1 even when the version range
        // allows it.
        SSL_CTX_set_security_level(ctx_, 0);
        SSL_CTX_set_cipher_list(ctx_, "DEFAULT:@SECLEVEL=0");
        SSL_CTX_set_min_proto_version(ctx_, TLS1_1_VERSION);
        SSL_CTX_set_max_proto_version(ctx_, TLS1_1_VERSION);
    } else {
        SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
        if (options_.versions == SimTlsVersions::kTls12Only)
            SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION);
    }

    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(options_.port);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error_ = "cannot bind 127.0.0.1:" + std::to_string(options_.port);
        return false;
    }
    // With port 0 the kernel picks the port at bind, so the real number is read back.
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Refusing: the port stays bound but nothing listens, so every connect is refused at once.
    if (fault_ == SimFault::kRefuseConnections) return true;
    if (::listen(listener_, kListenBacklog) != 0) {
        error_ = "cannot listen";
        return false;
    }
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void SimProcessor::Stop() {
    // Only the first call does the work; a later one returns at once.
    if (stopping_.exchange(true)) return;
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        std::lock_guard lock(lock_);
        // Only shut down here, which ends blocked reads; each connection's own thread closes its
        // descriptor.
        for (auto& [fd, connection] : openFds_) ::shutdown(fd, SHUT_RDWR);
    }
    // Wakes threads in Pause. Since the lock was taken after stopping_ was set, a thread that had
    // just seen the flag unset is already waiting and cannot miss this.
    changed_.notify_all();
    std::list<std::thread> threads;
    {
        std::lock_guard lock(lock_);
        // The threads are joined without the lock, because each needs it to finish in Serve. Once
        // stopping_ is set none of them removes its own entry, so the list taken here stays whole.
        threads.swap(connectionThreads_);
    }
    for (auto& t : threads) t.join();
    std::thread last;
    {
        std::lock_guard lock(lock_);
        // The thread that ended last may still be joining the one before it, so joining it
        // finishes that chain too.
        last = std::move(ended_);
    }
    if (last.joinable()) last.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    // Freed only now that no thread is left to use it.
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
    running_ = false;
}

void SimProcessor::AcceptLoop() {
    while (!stopping_) {
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) {
            // A client that gave up before being accepted does not end the loop. Other errors do,
            // among them the one that follows the listener's shutdown in Stop.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        std::lock_guard lock(lock_);
        // Catches a connection accepted just as Stop began: it is closed without a thread.
        if (stopping_) {
            ::close(fd);
            return;
        }
        int connection = ++accepted_;
        openFds_[fd] = connection;
        // The thread finds its own entry under this lock, so it cannot look before the entry holds it.
        auto self = connectionThreads_.emplace(connectionThreads_.end());
        *self = std::thread([this, fd, connection, self] { Serve(fd, connection, self); });
        changed_.notify_all();
    }
}

// Owns `fd` and closes it; `self` is this thread's entry in connectionThreads_.
void SimProcessor::Serve(int fd, int connection, std::list<std::thread>::iterator self) {
    SetReceiveTimeout(fd, kReadPollMs);
    // Each write leaves at once, as a processor's would: the handshake's session tickets and the reply are
    // separate small writes, and the reply must not wait for the server's delayed acknowledgement of a
    // ticket.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Decides between raw and TLS once per connection. ServeTls looks at fault_ again for each
    // reply, so a later SetFault reaches open TLS connections but cannot make them raw.
    const SimFault fault = fault_;
    if (fault == SimFault::kNoHandshake || fault == SimFault::kResetInHandshake ||
        fault == SimFault::kGarbageInHandshake) {
        ServeRaw(fd, fault);
    } else {
        ServeTls(fd, connection, fault);
    }
    std::thread previous;
    {
        // Forgotten before it is closed, so that Stop never touches a number the system hands out again.
        std::lock_guard lock(lock_);
        openFds_.erase(fd);
        ::close(fd);
        // This thread leaves the list for the one that ended before it, which it joins; once stopping, Stop
        // joins the list instead.
        if (!stopping_) {
            // A thread cannot join itself, so it hands itself to its successor: A ends and is kept
            // in ended_; B ends, takes A out to join it and leaves itself there. ended_ must be
            // emptied first, as assigning to a thread that is still joinable terminates the
            // program.
            previous = std::move(ended_);
            ended_ = std::move(*self);
            connectionThreads_.erase(self);
            changed_.notify_all();
        }
    }
    // Joined outside the lock so that other connections are not held up.
    if (previous.joinable()) previous.join();
}

void SimProcessor::ServeRaw(int fd, SimFault fault) {
    char buffer[4096];
    bool seen = false;
    while (!stopping_) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
        // Only the first bytes trigger the fault; later ones are read and dropped, and the
        // connection stays open until the client or Stop ends it.
        if (n < 0 || seen) continue;
        seen = true;
        if (fault == SimFault::kResetInHandshake) ResetOnClose(fd);
        if (fault == SimFault::kGarbageInHandshake) ::send(fd, kGarbage, sizeof kGarbage - 1, MSG_NOSIGNAL);
        {
            // Counted after the garbage was sent, so a caller woken by the count knows it went
            // out. A reset comes after the count, when Serve closes the socket.
            std::lock_guard lock(lock_);
            ++rawSeen_;
            changed_.notify_all();
        }
        if (fault == SimFault::kResetInHandshake) return;
    }
}

void SimProcessor::ServeTls(int fd, int connection, SimFault fault) {
    SSL* ssl = SSL_new(ctx_);
    if (!ssl) return;
    SSL_set_fd(ssl, fd);
    // TLS 1.3 has no renegotiation.
    if (fault == SimFault::kRenegotiateMidReply) SSL_set_max_proto_version(ssl, TLS1_2_VERSION);
    // Reads exactly `size` bytes, riding out the receive time-outs that let it see the stop flag.
    auto readExact = [&](char* into, size_t size) {
        size_t have = 0;
        while (have < size) {
            if (stopping_) return false;
            int n = SSL_read(ssl, into + have, static_cast<int>(size - have));
            if (n > 0) {
                have += static_cast<size_t>(n);
                continue;
            }
            if (SSL_get_error(ssl, n) != SSL_ERROR_WANT_READ) return false;
        }
        return true;
    };
    int accepted = -1;
    while (!stopping_) {
        // After a receive time-out the repeated call carries on with the same handshake.
        accepted = SSL_accept(ssl);
        if (accepted == 1 || SSL_get_error(ssl, accepted) != SSL_ERROR_WANT_READ) break;
    }
    if (accepted == 1) {
        std::lock_guard lock(lock_);
        // Counted before the first message is read, so a client holding a reply finds its
        // handshake counted.
        ++handshakes_;
        if (SSL_session_reused(ssl) == 1) ++resumedHandshakes_;
    }
    while (accepted == 1 && !stopping_) {
        char header[2];
        if (!readExact(header, 2)) break;
        // The casts keep a byte of 0x80 or more from turning negative where char is signed. 01 2C
        // gives 300.
        size_t length = (static_cast<unsigned char>(header[0]) << 8) | static_cast<unsigned char>(header[1]);
        std::string text(length, '\0');
        if (length > 0 && !readExact(text.data(), length)) break;
        SimMessage message{connection, text, std::string(header, 2) + text};
        // Recorded before the reply, so a client that has its answer also finds its message in
        // Messages.
        Record(message);
        SimResponder responder;
        {
            std::lock_guard lock(lock_);
            // Copied under the lock but called without it: the responder may be slow, or call
            // methods here that take the same non-recursive lock.
            responder = responder_;
        }
        std::optional<std::string> reply = responder ? responder(message) : std::optional<std::string>(text);
        // Read after the responder ran, so a fault it sets already applies to this reply.
        SimFault now = fault_;
        if (!reply || now == SimFault::kNoReply) continue;
        std::string frame = FrameMessage(*reply);
        if (now == SimFault::kOverlongLength) {
            // A reply of 5 bytes announces 15, and the client waits for ten that do not follow.
            size_t announced = reply->size() + 10;
            frame[0] = static_cast<char>((announced >> 8) & 0xFF);
            frame[1] = static_cast<char>(announced & 0xFF);
        }
        DeliverReply(ssl, fd, frame, now);
        if (now == SimFault::kCloseNotifyMidReply || now == SimFault::kResetMidReply) break;
    }
    // A close_notify must not go out ahead of the reset.
    if (fault_ != SimFault::kResetMidReply) SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
}

void SimProcessor::DeliverReply(SSL* ssl, int fd, const std::string& frame, SimFault fault) {
    auto write = [&](size_t from, size_t count) {
        // An empty reply makes a frame of 2 bytes, so half is 1 and the middle piece of a split
        // reply has no bytes. SSL_write is not meant for zero bytes, so that piece counts as
        // written.
        if (count == 0) return true;
        if (SSL_write(ssl, frame.data() + from, static_cast<int>(count)) != static_cast<int>(count))
            return false;
        std::lock_guard lock(lock_);
        replyBytes_ += count;
        changed_.notify_all();
        return true;
    };
    // A frame of 5 bytes gives 2: a split reply then goes out as 1, 1 and 3 bytes.
    const size_t half = frame.size() / 2;
    switch (fault) {
        case SimFault::kSplitReply:
            // Each piece is its own record and its own TCP write; the first splits the length bytes.
            if (write(0, 1) && Pause(std::chrono::milliseconds(5)) && write(1, half - 1) &&
                Pause(std::chrono::milliseconds(5)))
                write(half, frame.size() - half);
            break;
        case SimFault::kTrickleReply:
            // The delay follows the last byte too, so 5 bytes at 20 ms take about 100 ms. Stopping
            // cuts the reply short.
            for (size_t i = 0; i < frame.size(); ++i)
                if (!write(i, 1) || !Pause(options_.trickleDelay)) break;
            break;
        case SimFault::kCloseNotifyMidReply:
            write(0, half);
            SSL_shutdown(ssl);
            break;
        case SimFault::kResetMidReply:
            write(0, half);
            ResetOnClose(fd);  // the connection's close, right after, sends the reset
            break;
        case SimFault::kRenegotiateMidReply: {
            if (!write(0, half)) break;
            // Ask for a new handshake and carry it out before the rest of the reply.
            if (SSL_renegotiate(ssl) != 1 || SSL_do_handshake(ssl) != 1) break;
            char ignored[256];
            // SSL_do_handshake only sends the request; the client's new handshake is processed
            // inside SSL_read. Application data arriving meanwhile is dropped.
            while (SSL_renegotiate_pending(ssl) == 1 && !stopping_) {
                int n = SSL_read(ssl, ignored, sizeof ignored);
                if (n <= 0 && SSL_get_error(ssl, n) != SSL_ERROR_WANT_READ) return;
            }
            {
                std::lock_guard lock(lock_);
                ++renegotiations_;
            }
            write(half, frame.size() - half);
            break;
        }
        default:
            write(0, frame.size());
            break;
    }
}

void SimProcessor::Record(SimMessage message) {
    std::lock_guard lock(lock_);
    messages_.push_back(std::move(message));
    changed_.notify_all();
}

bool SimProcessor::Pause(std::chrono::milliseconds delay) {
    // Waits on the condition instead of sleeping, so Stop can cut the delay short. Other
    // notifications wake it too, but the predicate sends it back to wait. The caller must not hold
    // the lock.
    std::unique_lock lock(lock_);
    return !changed_.wait_for(lock, delay, [this] { return stopping_.load(); });
}

void SimProcessor::SetResponder(SimResponder responder) {
    std::lock_guard lock(lock_);
    // A call already under way finishes with its own copy of the old responder.
    responder_ = std::move(responder);
}

std::vector<SimMessage> SimProcessor::Messages() const {
    std::lock_guard lock(lock_);
    return messages_;
}

int SimProcessor::AcceptedConnections() const {
    std::lock_guard lock(lock_);
    return accepted_;
}

int SimProcessor::RawConnectionsSeen() const {
    std::lock_guard lock(lock_);
    return rawSeen_;
}

int SimProcessor::Handshakes() const {
    std::lock_guard lock(lock_);
    return handshakes_;
}

int SimProcessor::ResumedHandshakes() const {
    std::lock_guard lock(lock_);
    return resumedHandshakes_;
}

int SimProcessor::RenegotiationsDone() const {
    std::lock_guard lock(lock_);
    return renegotiations_;
}

size_t SimProcessor::ReplyBytesSent() const {
    std::lock_guard lock(lock_);
    return replyBytes_;
}

int SimProcessor::ConnectionThreads() const {
    std::lock_guard lock(lock_);
    return static_cast<int>(connectionThreads_.size()) + (ended_.joinable() ? 1 : 0);
}

template <class Pred>
bool SimProcessor::WaitFor(Pred pred, std::chrono::milliseconds timeout) const {
    // The predicate runs under the lock and is looked at again only on a notification or at the
    // time-out, so code that changes a value waited for must notify changed_.
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, timeout, pred);
}

bool SimProcessor::WaitForMessages(size_t count, std::chrono::milliseconds timeout) const {
    return WaitFor([&] { return messages_.size() >= count; }, timeout);
}

bool SimProcessor::WaitForRawConnections(int count, std::chrono::milliseconds timeout) const {
    return WaitFor([&] { return rawSeen_ >= count; }, timeout);
}

bool SimProcessor::WaitForReplyBytes(size_t count, std::chrono::milliseconds timeout) const {
    // Length bytes count as well: the reply `TWO` adds 5.
    return WaitFor([&] { return replyBytes_ >= count; }, timeout);
}

bool SimProcessor::WaitForConnectionThreads(int atMost, std::chrono::milliseconds timeout) const {
    return WaitFor(
        [&] { return static_cast<int>(connectionThreads_.size()) + (ended_.joinable() ? 1 : 0) <= atMost; },
        timeout);
}

}  // namespace tools
