#include "server/net/SocketServer.h"

#include <cerrno>
#include <system_error>
#include <vector>

#include "server/net/SocketConnection.h"

namespace {

// Accept failures that concern one connection attempt (or a signal), not the listening socket.
bool IsTransientAcceptError(int error) {
    switch (error) {
        case EAGAIN:
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
            return true;
        default:
            return false;
    }
}

// The process or system is out of descriptors or memory: accepting can go on once some are released.
bool IsResourceShortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

constexpr int kResourceShortageRetryMs = 100;

void CloseAccepted(platform::SocketHandle s) {
    platform::ShutdownBoth(s);
    platform::CloseSocket(s);
}

}  // namespace

CSocketServer::CSocketServer() = default;

CSocketServer::~CSocketServer() {
    Shutdown();
    if (listener_ != platform::kInvalidSocket) {
        platform::ShutdownBoth(listener_);
        platform::CloseSocket(listener_);
        listener_ = platform::kInvalidSocket;
    }
}

int CSocketServer::Listen(int port, int backlog, int family, uint32_t address) {
    if (running_ || (acceptThread_ && acceptThread_->IsRunning())) return kListenSocketFailed;
    if (listener_ != platform::kInvalidSocket) {  // a second Listen replaces the earlier socket
        platform::CloseSocket(listener_);
        listener_ = platform::kInvalidSocket;
        port_ = -1;
    }
    listener_ = platform::CreateStreamSocket(platform::kAddressFamilyIpv4, protocol_);
    if (listener_ == platform::kInvalidSocket) return kListenSocketFailed;
    platform::SetReuseAddress(listener_);
    // Non-blocking, so that a client that resets between the wake-up and the accept cannot block the accept
    // thread.
    platform::SetNonBlocking(listener_, true);
    if (port < 0 || port > 0xFFFF) return kListenBindFailed;
    address_ = platform::Ipv4Endpoint{address, static_cast<uint16_t>(port)};
    if (platform::Bind(listener_, family, address, static_cast<uint16_t>(port)) != 0)
        return kListenBindFailed;
    if (platform::Listen(listener_, backlog) != 0) return kListenFailed;
    port_ = port != 0 ? port : platform::LocalPort(listener_);
    return kListenOk;
}

int CSocketServer::StartAccept() {
    if (running_ || listener_ == platform::kInvalidSocket || port_ < 0) return 1;
    if (acceptThread_) {
        if (acceptThread_->IsRunning()) return 1;  // an earlier accept thread that has not ended yet
        acceptThread_->Join();
        acceptThread_.reset();
    }
    stopRequest_ = false;
    waker_.Clear();
    acceptEnded_.Reset();
    try {
        acceptThread_ = std::make_unique<platform::Thread>([this] { AcceptLoop(); });
    } catch (const std::system_error&) {
        return 1;
    }
    running_ = true;
    acceptThread_->Resume();
    return 0;
}

int CSocketServer::StopAccept() {
    if (!running_) return 0;
    // Clear running, ask the thread to stop and wake its wait on the listening socket.
    running_ = false;
    stopRequest_ = true;
    waker_.Wake();
    if (!acceptEnded_.Wait(kStopAcceptWaitMs)) return 1;
    acceptThread_->Join();
    acceptThread_.reset();
    waker_.Clear();
    return 0;
}

void CSocketServer::SetGoingOffline(bool goingOffline) {
    goingOffline_ = goingOffline;
    if (goingOffline) {
        offlineEvent_.Set();
    } else {
        offlineEvent_.Reset();
    }
}

void CSocketServer::Shutdown() {
    SetGoingOffline(true);
    StopAccept();
    if (acceptThread_) {
        stopRequest_ = true;
        waker_.Wake();
        acceptThread_->Join();
        acceptThread_.reset();
    }
    JoinConnectionThreads();
}

int CSocketServer::SetMaxConnections(int limit) {
    if (limit < 1 || limit > kMaxConnectionsLimit) return -1;
    limit_ = limit;
    return limit;
}

int CSocketServer::CountConnections() {
    platform::ScopedLock lock(listLock_);
    return static_cast<int>(connections_.size());
}

int CSocketServer::DisconnectAll() {
    platform::ScopedLock lock(listLock_);
    int n = static_cast<int>(connections_.size());
    for (Entry& entry : connections_) entry.connection->Abort();
    connections_.clear();
    count_ = 0;
    return n;
}

int CSocketServer::AddConnection(CSocketConnection* connection, uint32_t threadId,
                                 platform::SocketHandle socket) {
    platform::ScopedLock lock(listLock_);
    connections_.push_front(Entry{connection, threadId, socket});
    ++count_;
    return 1;
}

int CSocketServer::RemoveConnection(uint32_t threadId) {
    platform::ScopedLock lock(listLock_);
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it->threadId == threadId) {
            connections_.erase(it);
            --count_;
            break;
        }
    }
    return 1;
}

void CSocketServer::AcceptLoop() {
    for (;;) {
        ReapFinishedThreads();
        // Wait for the next connection (or the stop request's wake-up) and accept it.
        platform::SocketWaker::Result wait = waker_.WaitReadable(listener_, platform::kWaitForever);
        if (stopRequest_) break;
        if (wait == platform::SocketWaker::Result::kError) break;
        if (wait != platform::SocketWaker::Result::kReadable) continue;
        platform::Ipv4Endpoint peer;
        platform::SocketHandle s = platform::Accept(listener_, &peer);
        // A stop request ends the loop; the connection that woke us is closed.
        if (stopRequest_) {
            if (s != platform::kInvalidSocket) CloseAccepted(s);
            break;
        }
        // Failures of a single attempt are skipped; a shortage of descriptors is waited out; anything else
        // means the listening socket is unusable.
        if (s == platform::kInvalidSocket) {
            int error = platform::LastSocketError();
            if (IsTransientAcceptError(error)) continue;
            if (IsResourceShortage(error)) {
                waker_.WaitWoken(kResourceShortageRetryMs);
                continue;
            }
            break;
        }
        // Decide on the limit; with a single slot taken, look again once after a while.
        bool overLimit = IsOverLimit();
        if (overLimit && limit_ == 1) {
            waker_.WaitWoken(static_cast<int>(singleSlotRecheckMs_));
            if (stopRequest_) {
                CloseAccepted(s);
                break;
            }
            overLimit = IsOverLimit();
        }
        // Hand the socket to a connection thread of its own.
        StartConnectionThread(ConnectionStart{s, listener_, peer, overLimit});
    }
    // Not running any more.
    running_ = false;
    stopRequest_ = false;
    acceptEnded_.Set();
}

bool CSocketServer::IsOverLimit() const {
    // Connections admitted but not yet registered count too, so that a burst cannot pass the limit.
    return !(limit_.load() > count_.load() + admitting_.load());
}

void CSocketServer::StartConnectionThread(const ConnectionStart& start) {
    if (!start.overLimit) ++admitting_;
    try {
        auto thread = std::make_unique<platform::Thread>([this, start] { RunConnection(start); });
        platform::Thread* raw = thread.get();
        {
            platform::PlainLock lock(threadsMutex_);
            threads_.push_back(std::move(thread));
        }
        raw->Resume();
    } catch (const std::exception&) {
        if (!start.overLimit) --admitting_;
        CloseAccepted(start.socket);
    }
}

void CSocketServer::RunConnection(const ConnectionStart& start) {
    // A connection object for the socket (none: the socket is closed without a word).
    CSocketConnection* connection = nullptr;
    try {
        connection = CreateConnection();
    } catch (...) {
        connection = nullptr;
    }
    const uint32_t threadId = platform::CurrentThreadId();
    if (connection) {
        // Hand it the socket and register it.
        connection->Attach(start.socket, start.listener, start.peer, this);
        AddConnection(connection, threadId, start.socket);
    }
    if (!start.overLimit) --admitting_;
    if (connection) {
        // The conversation runs to its end on this thread.
        connection->SetReceiveTimeout(kConnectionTimeoutMs);
        connection->SetSendTimeout(kConnectionTimeoutMs);
        // A conversation is small messages, often two in a row ("Queued", then the reply): each must leave
        // at once, not wait for the client's delayed acknowledgement of the one before.
        platform::SetNoDelay(start.socket);
        try {
            if (start.overLimit) {
                connection->OnMaxConnect();
            } else {
                connection->OnConnect();
            }
        } catch (...) {
            // A failed conversation ends this connection only.
        }
        // Unregister and hand the object back.
        RemoveConnection(threadId);
        try {
            ReleaseConnection(connection);
        } catch (...) {
        }
    }
    // Close the socket. The thread stays alive (joinable) until this returns, so Shutdown waits for it.
    CloseAccepted(start.socket);
}

void CSocketServer::ReapFinishedThreads() {
    std::vector<std::unique_ptr<platform::Thread>> finished;
    {
        platform::PlainLock lock(threadsMutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (!(*it)->IsRunning()) {
                finished.push_back(std::move(*it));
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& thread : finished) thread->Join();
}

void CSocketServer::JoinConnectionThreads() {
    for (;;) {
        std::list<std::unique_ptr<platform::Thread>> all;
        {
            platform::PlainLock lock(threadsMutex_);
            all.swap(threads_);
        }
        if (all.empty()) return;
        for (auto& thread : all) thread->Join();
    }
}

int ConnectAndClose(int port, const char* dottedAddress) {
    platform::Socket s(platform::CreateStreamSocket());
    if (!s.IsValid()) return 1;
    uint32_t address = 0;
    if (!dottedAddress || !platform::AddressFromText(dottedAddress, &address) || port < 0 || port > 0xFFFF)
        return 2;
    if (platform::Connect(s.Handle(), platform::Ipv4Endpoint{address, static_cast<uint16_t>(port)}) != 0)
        return 2;
    s.Close();
    return 0;
}
