// Thread-per-connection TCP server: an accept thread, and one thread per accepted connection for its
// conversation. Threads: Listen, StartAccept, StopAccept, Shutdown and the destructor on the owning thread;
// the rest on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

#include "platform/CriticalSection.h"
#include "platform/Event.h"
#include "platform/PlainMutex.h"
#include "platform/Socket.h"
#include "platform/Thread.h"
#include "server/net/Layer.h"

class CSocketConnection;

// Results of CSocketServer::Listen.
enum : int {
    kListenOk = 0,
    kListenStartupFailed = 1,
    kListenSocketFailed = 2,
    kListenBindFailed = 3,
    kListenFailed = 4,
};

// The connection list and count change only under the list lock, which is held for nothing but list work (and
// a connection's Abort, which takes no lock). The count, the limit and the flags are read without it.
class CSocketServer {
public:
    static constexpr int kDefaultMaxConnections = 20;
    static constexpr int kMaxConnectionsLimit = 32000;
    static constexpr uint32_t kConnectionTimeoutMs = 30000;  // receive and send time-out of every connection
    static constexpr uint32_t kStopAcceptWaitMs = 5000;

    CSocketServer();
    // Shuts down (see Shutdown) and closes the listening socket.
    virtual ~CSocketServer();
    CSocketServer(const CSocketServer&) = delete;
    CSocketServer& operator=(const CSocketServer&) = delete;

    // Creates an IPv4 stream socket (with SO_REUSEADDR), binds it to the family, address (network byte order)
    // and port, and listens. Port 0 takes a free port, which GetPort then tells. A kListen* result; a socket
    // whose bind or listen failed stays open until the destructor. Not while accepting (then
    // kListenSocketFailed).
    int Listen(int port, int backlog = 5, int family = platform::kAddressFamilyIpv4, uint32_t address = 0);
    // Starts the accept thread: 0 started; 1 already running, not listening, or the thread cannot be started.
    int StartAccept();
    // Stops the accept thread, waking it at once: 0 stopped (or was not running); 1 it did not end within
    // kStopAcceptWaitMs (it is still joined by Shutdown). The listening socket stays open.
    int StopAccept();
    // Sets going offline, stops accepting and waits until every connection thread has made its last call into
    // this object. A derived class must call it first in its own destructor, so that no connection thread
    // calls CreateConnection or ReleaseConnection on a half-destroyed object; later calls do nothing more.
    void Shutdown();

    // A limit from 1 to kMaxConnectionsLimit is stored and returned; anything else returns -1 and changes
    // nothing.
    int SetMaxConnections(int limit);
    int GetMaxConnections() const { return limit_.load(); }
    // Registered connections, read without the lock; it includes connections being refused over the limit.
    int GetConnectionCount() const { return count_.load(); }
    // Entries of the connection list, counted under the lock.
    int CountConnections() KX_EXCLUDES(listLock_);
    // Protocol number for the next Listen.
    void SetProtocol(int protocol) { protocol_ = protocol; }
    // Marks every registered connection aborted and forgets them all (the count becomes 0); the number of
    // entries.
    int DisconnectAll() KX_EXCLUDES(listLock_);
    // Registers a connection at the head of the list. 1.
    int AddConnection(CSocketConnection* connection, uint32_t threadId, platform::SocketHandle socket)
        KX_EXCLUDES(listLock_);
    // Unregisters the first connection of the thread (nothing when there is none). 1.
    int RemoveConnection(uint32_t threadId) KX_EXCLUDES(listLock_);

    // Set while the server is being stopped; conversations end on their own when they see it.
    void SetGoingOffline(bool goingOffline);
    bool IsGoingOffline() const { return goingOffline_.load(); }
    // Signalled (manual reset) while going off line, so that a conversation's waits end at once.
    platform::Event& GoingOfflineEvent() { return offlineEvent_; }
    bool IsRunning() const { return running_.load(); }
    // The port listened on; -1 until Listen succeeds.
    int GetPort() const { return port_.load(); }
    platform::SocketHandle GetListeningSocket() const { return listener_; }

protected:
    // A new connection object for an accepted socket, or null to close the socket without a word. Called on
    // the connection thread.
    virtual CSocketConnection* CreateConnection() = 0;
    // Takes back an object from CreateConnection once its conversation has ended. Called on the connection
    // thread.
    virtual void ReleaseConnection(CSocketConnection* connection) = 0;
    // With a limit of 1 and the one slot taken, the accept thread looks again after this wait (1000 ms; tests
    // shorten it). Set before StartAccept.
    void SetSingleSlotRecheckMs(uint32_t milliseconds) { singleSlotRecheckMs_ = milliseconds; }

private:
    struct Entry {
        CSocketConnection* connection;
        uint32_t threadId;
        platform::SocketHandle socket;
    };
    // What the accept thread hands each connection thread; the connection thread closes the socket.
    struct ConnectionStart {
        platform::SocketHandle socket;
        platform::SocketHandle listener;
        platform::Ipv4Endpoint peer;
        bool overLimit;
    };

    void AcceptLoop();
    bool IsOverLimit() const;
    void StartConnectionThread(const ConnectionStart& start) KX_EXCLUDES(threadsMutex_);
    void RunConnection(const ConnectionStart& start);
    void ReapFinishedThreads() KX_EXCLUDES(threadsMutex_);
    void JoinConnectionThreads() KX_EXCLUDES(threadsMutex_);

    platform::SocketHandle listener_ = platform::kInvalidSocket;
    platform::Ipv4Endpoint address_;
    std::list<Entry> connections_ KX_GUARDED_BY(listLock_);  // newest first
    std::unique_ptr<platform::Thread> acceptThread_;
    platform::Event acceptEnded_{true};
    platform::SocketWaker waker_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequest_{false};
    std::atomic<int> limit_{kDefaultMaxConnections};
    std::atomic<int> count_{0};
    std::atomic<int> admitting_{0};  // admitted by the accept thread, not yet registered by their threads
    int protocol_ = 0;
    std::atomic<int> port_{-1};
    platform::CriticalSection listLock_;
    std::atomic<bool> goingOffline_{false};
    platform::Event offlineEvent_{true};
    uint32_t singleSlotRecheckMs_ = 1000;
    platform::PlainMutex threadsMutex_;  // never held while joining
    std::list<std::unique_ptr<platform::Thread>> threads_ KX_GUARDED_BY(threadsMutex_);
};

// Opens a TCP connection to the dotted IPv4 address and port and at once shuts it down and closes it.
// 0; 1 the socket cannot be created; 2 the address is not dotted IPv4 text or the connect failed.
int ConnectAndClose(int port, const char* dottedAddress);
