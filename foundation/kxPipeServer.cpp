#include "foundation/kxPipeServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/LocalPipe.h"
#include "platform/Thread.h"

namespace {

constexpr const char kPipePrefix[] = "\\\\.\\pipe\\";
constexpr uint32_t kPipePrefixLength = sizeof(kPipePrefix) - 1;
// Pause after a failed accept, doubled on each further failure: a process out of descriptors must not make
// the thread spin.
constexpr std::chrono::milliseconds kFirstPause{50};
constexpr std::chrono::milliseconds kLongestPause{2000};
// On a manual clock (tests) the loop looks at the clock this often while an idle close is due.
constexpr uint32_t kManualSliceMs = 10;

using Steady = std::chrono::steady_clock;
using platform::PipeIo;

// One connected client: its pipe and its request and reply buffers. Requests and replies strictly alternate.
struct ClientContext {
    platform::LocalPipeConnection pipe;
    char request[kxPipeServer::kBufferSize] = {};
    char reply[kxPipeServer::kBufferSize] = {};
    uint32_t replyLength = 0;        // bytes of the last reply, terminator included
    bool writing = false;            // the last reply still waits for room in the pipe
    uint32_t lastActive = 0;         // tick count of its connect, its last request or its last reply written
    platform::PeerCredentials peer;  // taken when it was accepted
    bool privileged = false;         // of an account the pipe keeps room for
};

// Whether two clients are of one account: the same uid, or both of credentials that could not be read.
bool SameAccount(const platform::PeerCredentials& a, const platform::PeerCredentials& b) {
    return a.known == b.known && (!a.known || a.uid == b.uid);
}

// How a run limits its clients.
struct ClientLimits {
    uint32_t maxClients = kxPipeServer::kMaxInstances;
    uint32_t idleCloseMs = kxPipeServer::kNoIdleClose;
    uint32_t maxPerAccount = kxPipeServer::kNoAccountLimit;
    kxPipeServer::PrivilegedPeerCallback privileged = nullptr;
    kxPipeServer::LimitCallback onLimit;
};

// The server thread's loop: accepts clients, reads their requests, calls the callback and writes the replies.
class PipeLoop {
public:
    PipeLoop(platform::LocalPipeSignal& stop, std::string name, bool secured, void* owner,
             kxPipeServer::RequestCallback callback, kxPipeServer::PeerRequestCallback peerCallback,
             ClientLimits limits)
        : stop_(stop),
          name_(std::move(name)),
          secured_(secured),
          owner_(owner),
          callback_(callback),
          peerCallback_(peerCallback),
          limits_(std::move(limits)) {}

    // Opens the pipe's listening socket; false with errno set when it cannot.
    bool Listen() { return listener_.Listen(name_, secured_); }
    const std::string& ListenError() const { return listener_.Error(); }
    // Runs until the stop signal is set; returns the thread's exit code (1: ended normally). Listen first.
    int Run();

private:
    void AcceptClients();
    // Whether the owner keeps room for `peer`'s clients; never for unread credentials.
    bool IsPrivileged(const platform::PeerCredentials& peer) const;
    // Makes room for a new client of `peer`, when the limits need it, by closing one client; false when the
    // new client must be refused.
    bool MakeRoomFor(const platform::PeerCredentials& peer, bool privileged);
    // Closes the client idle longest of those `match` picks and reports it as `kind`; false when it picks
    // none.
    template <typename Match>
    bool CloseLongestIdle(Match match, kxPipeServer::LimitEvent::Kind kind, uint32_t limit,
                          const platform::PeerCredentials& peer);
    // Tells the owner, once a run for each kind, what the client limit did.
    void ReportLimit(kxPipeServer::LimitEvent::Kind kind, uint32_t limit,
                     const platform::PeerCredentials& peer, const platform::PeerCredentials& closed);
    // Closes the clients idle for the idle time; the milliseconds until the next one is due (kNoDeadline:
    // none).
    uint32_t CloseIdleClients();
    void Pause();
    uint32_t WaitTime() const;
    // The two steps of a conversation; false when the client must be closed.
    bool ReadCompleted(ClientContext& client);
    bool WriteReply(ClientContext& client);
    void Answer(ClientContext& client);

    platform::LocalPipeSignal& stop_;
    const std::string name_;
    const bool secured_;
    void* const owner_;
    const kxPipeServer::RequestCallback callback_;
    const kxPipeServer::PeerRequestCallback peerCallback_;
    const ClientLimits limits_;
    bool reported_[4] = {};  // by LimitEvent::Kind
    platform::LocalPipeListener listener_;
    std::list<ClientContext> clients_;
    std::chrono::milliseconds pause_{0};
    std::optional<Steady::time_point> resumeAt_;  // while set, no accept is tried
};

int PipeLoop::Run() {
    std::vector<platform::PipeWaitItem> items;
    std::vector<std::list<ClientContext>::iterator> owners;
    for (;;) {
        if (resumeAt_ && Steady::now() >= *resumeAt_) resumeAt_.reset();
        const uint32_t idleDue = CloseIdleClients();

        items.assign(1, {});
        items[0].handle = stop_.Handle();
        items[0].wantRead = true;
        const bool watchListener = listener_.IsOpen() && !resumeAt_;
        if (watchListener) {
            items.push_back({});
            items.back().handle = listener_.Handle();
            items.back().wantRead = true;
        }
        owners.clear();
        for (auto it = clients_.begin(); it != clients_.end(); ++it) {
            platform::PipeWaitItem item;
            item.handle = it->pipe.Handle();
            item.wantRead = !it->writing;
            item.wantWrite = it->writing;
            items.push_back(item);
            owners.push_back(it);
        }

        // The idle closes are measured on the installed clock; a manual one is looked at in short slices.
        platform::ClockDeadline idleDeadline(idleDue);
        uint32_t wait = WaitTime();
        if (idleDue != platform::kNoDeadline) {
            // Already due (the clock moved since the look above): no wait, the next turn closes it.
            wait = idleDeadline.Passed() ? 0 : std::min(wait, idleDeadline.RealWaitMs(kManualSliceMs));
        }
        if (platform::WaitForPipes(items, wait) < 0) {
            Pause();  // the wait itself failed (out of memory): try again a little later
            platform::Sleep(static_cast<uint32_t>(pause_.count()));
            continue;
        }
        if (items[0].readable) break;

        const size_t first = watchListener ? 2 : 1;
        for (size_t i = 0; i < owners.size(); ++i) {
            const platform::PipeWaitItem& item = items[first + i];
            ClientContext& client = *owners[i];
            bool keep = true;
            if (client.writing && (item.writable || item.failed)) {
                keep = WriteReply(client);
            } else if (!client.writing && (item.readable || item.failed)) {
                keep = ReadCompleted(client);
            }
            if (!keep) clients_.erase(owners[i]);  // closes the client's pipe
        }
        // After the clients' turn, which holds iterators into the list that making room may erase.
        if (watchListener && items[1].readable) AcceptClients();
    }
    // Stopping closes every client, so none is left waiting for a reply that will never come.
    clients_.clear();
    listener_.Close();
    return 1;
}

void PipeLoop::AcceptClients() {
    // At most a full set of clients per turn, so that a flood of connects never starves the clients' turn.
    for (uint32_t accepted = 0; accepted < limits_.maxClients; ++accepted) {
        platform::LocalPipeConnection pipe = listener_.Accept();
        if (!pipe.IsOpen()) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            if (errno == ECONNABORTED) continue;  // that client gave up already
            Pause();                              // out of descriptors or memory: let clients leave first
            return;
        }
        pause_ = std::chrono::milliseconds(0);
        // Who connected, as the system recorded it at the connect: the limit and the answers follow it.
        platform::PeerCredentials peer = platform::ReadPeerCredentials(pipe.Handle());
        const bool privileged = IsPrivileged(peer);
        if (!MakeRoomFor(peer, privileged)) continue;  // the new client's pipe closes here
        // A new client starts as if an empty reply had just been written: the first step is a read.
        clients_.emplace_back();
        clients_.back().pipe = std::move(pipe);
        clients_.back().lastActive = platform::GetTickCount();
        clients_.back().peer = std::move(peer);
        clients_.back().privileged = privileged;
    }
}

bool PipeLoop::IsPrivileged(const platform::PeerCredentials& peer) const {
    if (!peer.known || !limits_.privileged) return false;
    try {
        return limits_.privileged(owner_, peer);
    } catch (...) {
        return false;  // a rule that cannot answer keeps no room
    }
}

bool PipeLoop::MakeRoomFor(const platform::PeerCredentials& peer, bool privileged) {
    using Kind = kxPipeServer::LimitEvent::Kind;
    const auto ownAccount = [&peer](const ClientContext& client) { return SameAccount(client.peer, peer); };
    // An unprivileged account at its share makes room among its own clients, whatever the others hold.
    const uint32_t share = limits_.maxPerAccount;
    if (!privileged && share != kxPipeServer::kNoAccountLimit && share < limits_.maxClients) {
        const auto ownShare = [&](const ClientContext& client) {
            return !client.privileged && ownAccount(client);
        };
        if (static_cast<uint32_t>(std::count_if(clients_.begin(), clients_.end(), ownShare)) >= share)
            return CloseLongestIdle(ownShare, Kind::kAccountFull, share, peer);
    }
    if (clients_.size() < limits_.maxClients) return true;
    // At the limit, a privileged newcomer takes its place from the unprivileged accounts first.
    const auto unprivileged = [](const ClientContext& client) { return !client.privileged; };
    if (privileged && CloseLongestIdle(unprivileged, Kind::kClosedOther, limits_.maxClients, peer))
        return true;
    if (CloseLongestIdle(ownAccount, Kind::kClosedIdle, limits_.maxClients, peer)) return true;
    ReportLimit(Kind::kRefused, limits_.maxClients, peer, peer);
    return false;
}

template <typename Match>
bool PipeLoop::CloseLongestIdle(Match match, kxPipeServer::LimitEvent::Kind kind, uint32_t limit,
                                const platform::PeerCredentials& peer) {
    const uint32_t now = platform::GetTickCount();
    auto longest = clients_.end();
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (!match(*it)) continue;
        if (longest == clients_.end() ||
            platform::TickDiff(now, it->lastActive) > platform::TickDiff(now, longest->lastActive))
            longest = it;
    }
    if (longest == clients_.end()) return false;
    const platform::PeerCredentials closed = std::move(longest->peer);
    clients_.erase(longest);
    ReportLimit(kind, limit, peer, closed);
    return true;
}

void PipeLoop::ReportLimit(kxPipeServer::LimitEvent::Kind kind, uint32_t limit,
                           const platform::PeerCredentials& peer, const platform::PeerCredentials& closed) {
    bool& reported = reported_[static_cast<size_t>(kind)];
    if (reported || !limits_.onLimit) return;
    reported = true;
    try {
        kxPipeServer::LimitEvent event;
        event.kind = kind;
        event.limit = limit;
        event.peer = peer;
        event.closed = closed;
        limits_.onLimit(event);
    } catch (...) {
        // A notice that cannot be given changes nothing for the clients.
    }
}

uint32_t PipeLoop::CloseIdleClients() {
    if (limits_.idleCloseMs == kxPipeServer::kNoIdleClose) return platform::kNoDeadline;
    const uint32_t now = platform::GetTickCount();
    uint32_t due = platform::kNoDeadline;
    for (auto it = clients_.begin(); it != clients_.end();) {
        const uint32_t idle = platform::TickDiff(now, it->lastActive);
        if (idle >= limits_.idleCloseMs) {
            it = clients_.erase(it);
            continue;
        }
        due = std::min(due, limits_.idleCloseMs - idle);
        ++it;
    }
    return due;
}

void PipeLoop::Pause() {
    pause_ = pause_.count() == 0 ? kFirstPause : std::min(pause_ * 2, kLongestPause);
    resumeAt_ = Steady::now() + pause_;
}

uint32_t PipeLoop::WaitTime() const {
    if (!resumeAt_) return platform::kInfinite;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*resumeAt_ - Steady::now()).count();
    return static_cast<uint32_t>(std::max<int64_t>(left, 0));
}

bool PipeLoop::ReadCompleted(ClientContext& client) {
    size_t received = 0;
    switch (client.pipe.Read(client.request, sizeof(client.request), received)) {
        case PipeIo::kWouldBlock:
            return true;
        case PipeIo::kDone:
            break;
        default:  // closed, longer than the buffer, or failed
            return false;
    }
    // The callback gets a terminated text of this request alone: a request without its terminator ends where
    // it ends (no bytes of an earlier, longer request behind it), and one that fills the whole buffer loses
    // its last byte to the terminator.
    client.request[std::min<size_t>(received, sizeof(client.request) - 1)] = '\0';
    client.lastActive = platform::GetTickCount();
    Answer(client);
    return WriteReply(client);
}

void PipeLoop::Answer(ClientContext& client) {
    client.reply[0] = '\0';
    if (peerCallback_ || callback_) {
        try {
            if (peerCallback_) {
                peerCallback_(owner_, client.peer, client.request, client.reply, kxPipeServer::kBufferSize);
            } else {
                callback_(owner_, client.request, client.reply, kxPipeServer::kBufferSize);
            }
        } catch (...) {
            client.reply[0] = '\0';  // a failed answer is an empty one; the other clients go on
        }
    }
    // The reply length never runs past the buffer: an unterminated reply loses its last byte to the
    // terminator.
    size_t length = ::strnlen(client.reply, sizeof(client.reply));
    if (length == sizeof(client.reply)) {
        --length;
        client.reply[length] = '\0';
    }
    client.replyLength = static_cast<uint32_t>(length + 1);
}

bool PipeLoop::WriteReply(ClientContext& client) {
    // Read before the write: once the reply is out, the client (and the clock) may move on.
    const uint32_t now = platform::GetTickCount();
    switch (client.pipe.Write(client.reply, client.replyLength)) {
        case PipeIo::kDone:
            client.writing = false;  // written in full: the next step is a read
            client.lastActive = now;
            return true;
        case PipeIo::kWouldBlock:
            client.writing = true;
            return true;
        default:
            return false;
    }
}

}  // namespace

kxPipeServer::kxPipeServer() = default;

kxPipeServer::~kxPipeServer() {
    if (m_stopEvent && !m_stopEvent->IsSet()) Stop();
    m_thread.reset();
    m_stopEvent.reset();
}

bool kxPipeServer::Start(const kxString& shortName) {
    std::lock_guard lock(m_stopMutex);
    m_startError = 0;
    m_startErrorText.Empty();
    if (m_thread && m_stopEvent && !m_stopEvent->IsSet()) {  // one thread per server
        m_startError = EBUSY;
        return false;
    }
    m_thread.reset();
    m_pipeName = kxString(FullPipeName(shortName).Text() + kPipePrefixLength);
    m_stopEvent = std::make_unique<platform::LocalPipeSignal>();
    auto fail = [this] {
        m_startError = errno != 0 ? errno : EIO;
        if (m_startErrorText.IsEmpty()) m_startErrorText = kxString(std::strerror(m_startError));
        m_stopEvent.reset();
        errno = m_startError;  // also for callers that read errno
        return false;
    };
    if (!m_stopEvent->IsValid()) return fail();
    auto loop = std::make_shared<PipeLoop>(
        *m_stopEvent, std::string(m_pipeName.Text(), m_pipeName.Length()), m_secured, m_owner, m_callback,
        m_peerCallback,
        ClientLimits{m_maxClients, m_idleCloseMs, m_maxPerAccount, m_privilegedCallback, m_limitCallback});
    // The first listen happens here, so that a name held by a live server or a folder that cannot be used is
    // the caller's failure to report, not a retry in silence.
    if (!loop->Listen()) {
        const int error = errno;
        m_startErrorText = loop->ListenError();
        errno = error;
        return fail();
    }
    m_exitCode = 0;
    try {
        m_thread = std::make_unique<platform::Thread>([this, loop] { m_exitCode = loop->Run(); });
    } catch (const std::system_error& error) {
        errno = error.code().value();
        return fail();  // the loop goes with its listener, which removes the socket file
    }
    m_thread->Resume();
    return true;
}

bool kxPipeServer::Stop() {
    std::lock_guard lock(m_stopMutex);
    if (!m_stopEvent) return false;
    m_stopEvent->Set();
    if (m_thread) m_thread->Join();
    return m_exitCode == 1;
}

kxString kxPipeServer::FullPipeName(const kxString& shortName) {
    kxString full(kPipePrefix);
    full.Append(shortName);
    if (full.Length() > kMaxFullNameLength) full = kxString(full.Text(), kMaxFullNameLength);
    return full;
}

void EncodeProcessIdName(uint32_t processId, kxString& out) {
    const std::string digits = std::to_string(processId);
    std::string letters;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it)
        letters += *it == '0' ? 'J' : static_cast<char>('A' + (*it - '1'));
    out = letters;
}
