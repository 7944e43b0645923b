/*
 * Drives a socket server through real loop-back clients, and works on its connection list
 * directly. For a client the server calls CreateConnection, runs the object's OnConnect, or
 * OnMaxConnect over the limit, and hands it back through ReleaseConnection. These run on server
 * threads, so the tests follow progress through atomics, events and polling. What a factory
 * captures is declared ahead of the server, so that the server's destructor, which calls Shutdown,
 * ends the conversations before the captured objects go.
 */
#include "server/net/SocketServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Socket.h"
#include "server/net/SocketConnection.h"
#include "tests/support/PollUntil.h"

namespace {

// A server whose connection objects come from a factory the test gives.
class TestServer : public CSocketServer {
public:
    using Factory = std::function<CSocketConnection*()>;
    // The default factory makes plain CSocketConnection objects, so tests without a factory see
    // the built-in conversation and its fixed answer.
    explicit TestServer(Factory factory = [] { return new CSocketConnection; })
        : factory_(std::move(factory)) {}
    // Shutdown has to run in this destructor: conversation threads may still call
    // ReleaseConnection and use onRelease, and both are gone once the base class destructor runs.
    ~TestServer() override { Shutdown(); }

    // Listens on a free loop-back port and starts accepting; the port.
    uint16_t Start(int backlog = 5) {
        // Port 0 lets the system pick a free port, so tests running side by side do not collide;
        // GetPort then tells which one it was. EXPECT is used because the ASSERT macros cannot
        // stand in a function that returns a value.
        EXPECT_EQ(Listen(0, backlog, platform::kAddressFamilyIpv4, platform::LoopbackAddress()), 0);
        EXPECT_EQ(StartAccept(), 0);
        return static_cast<uint16_t>(GetPort());
    }
    using CSocketServer::SetSingleSlotRecheckMs;

    // Raised on server threads and read by the test thread, hence atomic.
    std::atomic<int> created{0};
    std::atomic<int> released{0};
    // Runs on a server thread during the hand-back. It is a plain std::function, so set it before
    // a client can connect.
    std::function<void()> onRelease;

protected:
    CSocketConnection* CreateConnection() override {
        // Counted before the factory runs, so a factory that returns null or throws is counted
        // too.
        ++created;
        return factory_();
    }
    void ReleaseConnection(CSocketConnection* connection) override {
        // The hook comes first, so a test can hold up the hand-back while the object still exists.
        // The released count rises last: a test that sees 1 knows the connection's destructor has
        // finished.
        if (onRelease) onRelease();
        delete connection;
        ++released;
    }

private:
    Factory factory_;
};

// What the held connections of a test share.
struct Board {
    // One Set has to free all the holders, so the event stays set until Reset.
    platform::Event release{true};  // lets every held conversation end
    std::atomic<int> admitted{0};
    std::atomic<int> refused{0};
};

// Admitted: counts itself and holds until released (or the server goes off line). Over the limit: the default
// refusal.
class HeldConnection : public CSocketConnection {
public:
    // Keeps a reference, so the board must outlive the server that runs this connection.
    explicit HeldConnection(Board& board) : board_(board) {}
    void OnConnect() override {
        ++board_.admitted;
        // Waits in short slices so that going off line is noticed even when nobody sets the event.
        // Without that second condition, destroying the server would wait for a conversation that
        // has no reason to end.
        while (!board_.release.Wait(5) && !GetServer()->IsGoingOffline()) {
        }
    }
    void OnMaxConnect() override {
        // Counted before the default refusal runs, so a test can look at the server while the
        // refusal is still going on.
        ++board_.refused;
        CSocketConnection::OnMaxConnect();
    }

private:
    Board& board_;
};

platform::Socket ConnectTo(uint16_t port) {
    platform::Socket s(platform::ConnectTcp(platform::LoopbackAddress(), port));
    EXPECT_TRUE(s.IsValid());
    return s;
}

// The first `length` bytes the peer sends (fewer when it closes first).
std::string ReadSome(const platform::Socket& s, size_t length) {
    std::string all;
    char buf[512];
    // Each receive asks for no more than is still missing: with length 41 and 30 bytes read it
    // asks for 11, so later bytes stay in the socket.
    while (all.size() < length && platform::WaitReadable(s.Handle(), 10000) == platform::WaitResult::kReady) {
        long n = platform::Receive(s.Handle(), buf, std::min(sizeof buf, length - all.size()));
        if (n <= 0) break;
        all.append(buf, static_cast<size_t>(n));
    }
    return all;
}

// Everything the peer sends until it closes (a guard of 10 s stops a broken test).
std::string ReadToEnd(const platform::Socket& s) {
    std::string all;
    char buf[512];
    // The 10 s apply to each wait, not to the whole read. A timeout ends the loop like a close
    // does, and the caller gets what had arrived.
    while (platform::WaitReadable(s.Handle(), 10000) == platform::WaitResult::kReady) {
        long n = platform::Receive(s.Handle(), buf, sizeof buf);
        if (n <= 0) break;
        all.append(buf, static_cast<size_t>(n));
    }
    return all;
}

TEST(SocketServerTest, ConnectionLimitAcceptsOnlyOneToThirtyTwoThousand) {
    struct Case {
        const char* name;
        int limit;
        int result;
        int kept;
    } cases[] = {
        {"zero", 0, -1, 20},
        {"negative", -5, -1, 20},
        {"above maximum", 32001, -1, 20},
        {"maximum", 32000, 32000, 32000},
        {"one", 1, 1, 1},
    };
    // A new server per case, so a refused limit is checked against the initial 20 and not against
    // a value an earlier case left. An accepted limit is itself the result: 32000 gives 32000,
    // while 32001 gives -1.
    for (const Case& c : cases) {
        TestServer server;
        EXPECT_EQ(server.GetMaxConnections(), 20) << c.name;
        EXPECT_EQ(server.SetMaxConnections(c.limit), c.result) << c.name;
        EXPECT_EQ(server.GetMaxConnections(), c.kept) << c.name;
    }
}

TEST(SocketServerTest, StartAndStopWithoutListening) {
    TestServer server;
    // -1 stands for having no listening socket.
    EXPECT_EQ(server.GetPort(), -1);
    EXPECT_EQ(server.StopAccept(), 0);   // never started: nothing to do
    EXPECT_EQ(server.StartAccept(), 1);  // nothing to accept on
    EXPECT_FALSE(server.IsRunning());
}

TEST(SocketServerTest, ListenReportsABusyPortOrABadOneAsBindFailure) {
    TestServer first;
    uint16_t port = first.Start();
    TestServer second;
    // The first server is still listening on this port and address, so the bind must fail, and the
    // second server is left without a port.
    EXPECT_EQ(second.Listen(port, 5, platform::kAddressFamilyIpv4, platform::LoopbackAddress()), 3);
    EXPECT_EQ(second.GetPort(), -1);
    TestServer third;
    // TCP ports end at 65535, so 70000 cannot be bound; the result is the same 3 as for a busy
    // port.
    EXPECT_EQ(third.Listen(70000), 3);
}

TEST(SocketServerTest, DefaultConversationAnswersOneLine) {
    TestServer server;
    uint16_t port = server.Start();
    platform::Socket client = ConnectTo(port);
    // Sends more than one line: the part after the line end must not bring a second answer.
    std::string hello = "hello\r\nand more";
    ASSERT_EQ(platform::SendAll(client.Handle(), hello.data(), hello.size()),
              static_cast<long>(hello.size()));
    // ReadToEnd returns because the server closes after its answer, so this checks both the exact
    // text and the close.
    EXPECT_EQ(ReadToEnd(client), "Connect Successful ... Now Disconnecting.");
    // The client can see the close before the server thread has handed the object back, so the
    // test polls for it.
    EXPECT_TRUE(testsupport::PollUntil([&] { return server.released == 1; }));
    EXPECT_EQ(server.GetConnectionCount(), 0);
}

// Records whether its socket sends small writes at once, then ends.
class NoDelayProbe : public CSocketConnection {
public:
    explicit NoDelayProbe(std::atomic<int>& seen) : seen_(seen) {}
    // Asks on the conversation's own thread, while the accepted socket is open.
    void OnConnect() override { seen_ = platform::IsNoDelay(GetSocket()) ? 1 : 0; }

private:
    std::atomic<int>& seen_;
};

TEST(SocketServerTest, AcceptedConnectionsSendSmallWritesAtOnce) {
    // -1 means the probe has not run yet, which keeps it apart from 0, a socket that holds small
    // writes back.
    std::atomic<int> seen{-1};
    TestServer server([&] { return new NoDelayProbe(seen); });
    platform::Socket client = ConnectTo(server.Start());
    ASSERT_TRUE(testsupport::PollUntil([&] { return seen != -1; }));
    EXPECT_EQ(seen, 1) << "TCP_NODELAY on the accepted socket";
}

TEST(SocketServerTest, OverTheLimitIsRefusedUntilASlotFrees) {
    Board board;
    TestServer server([&] { return new HeldConnection(board); });
    server.SetMaxConnections(2);
    uint16_t port = server.Start();

    platform::Socket a = ConnectTo(port);
    platform::Socket b = ConnectTo(port);
    ASSERT_TRUE(testsupport::PollUntil([&] { return board.admitted == 2; }));
    EXPECT_EQ(server.GetConnectionCount(), 2);
    EXPECT_EQ(server.CountConnections(), 2);

    // The third is refused with the default answer; while it is refused it counts as a connection.
    platform::Socket c = ConnectTo(port);
    // The client has sent nothing yet, so its refusal is still open and the count of 3 can be
    // read; the "hi" sent next lets the refusal finish.
    ASSERT_TRUE(testsupport::PollUntil([&] { return board.refused == 1; }));
    EXPECT_EQ(server.GetConnectionCount(), 3);
    ASSERT_EQ(platform::Send(c.Handle(), "hi", 2), 2);
    EXPECT_EQ(ReadToEnd(c), "Too Many Connections, Please Try Later.");
    ASSERT_TRUE(testsupport::PollUntil([&] { return server.GetConnectionCount() == 2; }));

    // One admitted connection ends: the next client is admitted again.
    board.release.Set();
    // The event frees both holders, so the count falls from 2 to 0.
    ASSERT_TRUE(testsupport::PollUntil([&] { return server.GetConnectionCount() == 0; }));
    // Reset must wait for the count of 0, or a holder between two waits could miss the signal and
    // stay. It must also come before the next client, whose conversation would otherwise end at
    // once.
    board.release.Reset();
    platform::Socket d = ConnectTo(port);
    ASSERT_TRUE(testsupport::PollUntil([&] { return board.admitted == 3; }));
    // Still the one refusal from before, so the fourth client did not pass through OnMaxConnect.
    EXPECT_EQ(board.refused, 1);
    board.release.Set();
}

TEST(SocketServerTest, BurstOfClientsNeverPassesTheLimit) {
    Board board;
    TestServer server([&] { return new HeldConnection(board); });
    server.SetMaxConnections(3);
    // The backlog of 16 is larger than the burst of 10, so the clients need not depend on how
    // quickly the accept thread takes them.
    uint16_t port = server.Start(16);
    std::vector<platform::Socket> clients;
    for (int i = 0; i < 10; ++i) clients.push_back(ConnectTo(port));
    // A connection is created before its conversation counts it, so wait for both.
    ASSERT_TRUE(testsupport::PollUntil([&] { return server.created == 10 && board.admitted == 3; }));
    for (auto& c : clients) platform::Send(c.Handle(), "x", 1);  // lets the refusals finish
    // With a limit of 3, ten clients give 3 admitted and 7 refused. The count comes down to 3 once
    // the refused connections have left the list.
    ASSERT_TRUE(
        testsupport::PollUntil([&] { return board.refused == 7 && server.GetConnectionCount() == 3; }));
    EXPECT_EQ(board.admitted, 3);  // never more than the limit
    board.release.Set();
}

TEST(SocketServerTest, SingleSlotIsDecidedAgainAfterTheWait) {
    struct Case {
        const char* name;
        bool firstEndsDuringWait;
        uint32_t recheckMs;
        int admitted;
        int refused;
    } cases[] = {
        {"slot frees within the wait", true, 500, 2, 0},
        {"slot stays taken", false, 20, 1, 1},
    };
    for (const Case& c : cases) {
        Board board;
        TestServer server([&] { return new HeldConnection(board); });
        // With a limit of 1 a second client is not refused straight away: the accept thread waits
        // for the recheck time and then decides again.
        server.SetMaxConnections(1);
        // 500 ms leave the first conversation time to end within the wait; 20 ms keep the case
        // that ends in a refusal short.
        server.SetSingleSlotRecheckMs(c.recheckMs);
        uint16_t port = server.Start();
        platform::Socket first = ConnectTo(port);
        ASSERT_TRUE(testsupport::PollUntil([&] { return board.admitted == 1; })) << c.name;
        platform::Socket second = ConnectTo(port);
        // Once the listening socket has nothing pending, the accept thread has taken the second client and
        // waits.
        ASSERT_TRUE(testsupport::PollUntil([&] {
            // A timeout of 0 asks without waiting. The client's connect can succeed before the
            // server accepts it, so ConnectTo returning does not show that the accept thread has
            // it.
            return platform::WaitReadable(server.GetListeningSocket(), 0) == platform::WaitResult::kTimeout;
        })) << c.name;
        // While the accept thread waits, the second client has no connection object yet.
        EXPECT_EQ(server.created, 1) << c.name;
        // The event stays set, so the first holder leaves and the second, once admitted, ends at
        // once as well: 2 admitted, 0 refused. Without it the slot stays taken: 1 and 1.
        if (c.firstEndsDuringWait) board.release.Set();
        // Lets a refusal finish, as in the burst test; a held conversation does not read it.
        platform::Send(second.Handle(), "x", 1);
        // The sum reaches 2 whichever way the second client is decided, so a wrong decision fails
        // in the checks below and not as a timeout.
        ASSERT_TRUE(testsupport::PollUntil([&] { return board.admitted + board.refused == 2; })) << c.name;
        EXPECT_EQ(board.admitted, c.admitted) << c.name;
        EXPECT_EQ(board.refused, c.refused) << c.name;
        board.release.Set();
    }
}

TEST(SocketServerTest, StopAcceptWakesTheAcceptThreadAndAcceptingCanResume) {
    TestServer server;
    uint16_t port = server.Start();
    EXPECT_TRUE(server.IsRunning());
    // No client is connecting, so the accept thread has to be woken from its wait for this call to
    // return.
    EXPECT_EQ(server.StopAccept(), 0);
    EXPECT_FALSE(server.IsRunning());
    // Stopping again is not an error.
    EXPECT_EQ(server.StopAccept(), 0);
    EXPECT_EQ(server.GetPort(), port);  // the listening socket stays open

    // A client that connects now waits in the backlog until accepting resumes.
    platform::Socket client = ConnectTo(port);
    EXPECT_EQ(server.created, 0);
    ASSERT_EQ(server.StartAccept(), 0);
    EXPECT_EQ(server.StartAccept(), 1);  // already running
    ASSERT_EQ(platform::Send(client.Handle(), "x\r\n", 3), 3);
    EXPECT_EQ(ReadToEnd(client), "Connect Successful ... Now Disconnecting.");
}

TEST(SocketServerTest, ConnectAndCloseReachesAListener) {
    TestServer server;
    uint16_t port = server.Start();
    // The result 0 means something listened on the port; 2, below, covers both an address that
    // cannot be used and a connection that is refused.
    EXPECT_EQ(ConnectAndClose(port, "127.0.0.1"), 0);
    EXPECT_TRUE(testsupport::PollUntil(
        [&] { return server.released == 1; }));  // the default conversation saw the end at once
    EXPECT_EQ(ConnectAndClose(port, "not an address"), 2);
    EXPECT_EQ(server.StopAccept(), 0);
    // Keeping the socket bound holds the port for the test, so no other program can start to
    // listen on it in the meantime.
    platform::Socket bound(platform::CreateStreamSocket());  // bound, not listening: refused
    ASSERT_EQ(platform::Bind(bound.Handle(), platform::kAddressFamilyIpv4, platform::LoopbackAddress(), 0),
              0);
    EXPECT_EQ(ConnectAndClose(platform::LocalPort(bound.Handle()), "127.0.0.1"), 2);
}

// A conversation that collects ETX-framed messages with one-second receives, like the POS conversations do.
class FrameConnection : public CSocketConnection {
public:
    // Shared by the conversation thread and the test. The mutex guards messages and leftOver; the
    // events tell the test when to look.
    struct Log {
        std::mutex mutex;
        std::vector<std::string> messages;
        std::string leftOver;          // what a peer that closed mid-message had sent
        // Clears itself when a wait succeeds, so one Wait in the test matches one receive.
        platform::Event piece{false};  // one receive brought bytes
        platform::Event ended{true};
    };
    explicit FrameConnection(Log& log) : log_(log) {}
    void OnConnect() override {
        std::string text;
        char buf[1024];
        while (!GetServer()->IsGoingOffline()) {
            // The one-second limit brings the loop back to IsGoingOffline, so a silent client
            // cannot hold up the server's shutdown for long.
            int n = Receive(buf, 1023, 1);
            if (n > 0) {
                text.append(buf, static_cast<size_t>(n));
                // One receive can end a message, hold several or hold part of one. Each pass takes
                // the text before the first ETX and erases it with the ETX: "Amount=1.00", ETX,
                // "Next" leaves "Next" for the following receive.
                for (size_t etx; (etx = text.find('\x03')) != std::string::npos; text.erase(0, etx + 1)) {
                    std::string message = text.substr(0, etx);
                    {
                        // The lock covers just the list, so it is not held while Send waits for
                        // the peer.
                        std::lock_guard lock(log_.mutex);
                        log_.messages.push_back(message);
                    }
                    Send("got " + message + "\x03");
                }
                // Set after the loop, so a test that wakes up finds the messages completed by this
                // receive already in the log.
                log_.piece.Set();
            } else if (!IsConnected()) {
                // No bytes on a live connection is just a receive that timed out, so the
                // conversation ends here when the connection is lost.
                break;
            }
        }
        {
            std::lock_guard lock(log_.mutex);
            log_.leftOver = text;
        }
        // Comes last, so a test that has waited for it finds leftOver already stored.
        log_.ended.Set();
    }

private:
    Log& log_;
};

TEST(SocketServerTest, FramedMessageArrivesWholeAcrossSeveralSegments) {
    FrameConnection::Log log;
    TestServer server([&] { return new FrameConnection(log); });
    uint16_t port = server.Start();
    platform::Socket client = ConnectTo(port);
    // Each piece is sent only after the server has received the previous one, so each arrives on its own.
    // clang-format off
    for (const std::string piece : {"TranType=", "Credit\x1C", "Amount=1.00\x03" "Next"}) {
        // clang-format on
        ASSERT_EQ(platform::Send(client.Handle(), piece.data(), piece.size()),
                  static_cast<long>(piece.size()));
        ASSERT_TRUE(log.piece.Wait(10000));
    }
    // Completes the "Next" that came behind the first message's ETX, which shows that a tail is
    // kept for the next message.
    const std::string rest = "Message\x03";
    ASSERT_EQ(platform::Send(client.Handle(), rest.data(), rest.size()), static_cast<long>(rest.size()));
    ASSERT_TRUE(log.piece.Wait(10000));
    // Closing makes the conversation see a lost connection and leave its loop, which sets the
    // ended event.
    client.Close();
    ASSERT_TRUE(log.ended.Wait(10000));
    // The expected text is split into two literals after the 1C escape because a hex escape takes
    // in all hex digits that follow, and the A of Amount is one.
    std::lock_guard lock(log.mutex);
    // clang-format off
    EXPECT_EQ(log.messages, (std::vector<std::string>{"TranType=Credit\x1C" "Amount=1.00", "NextMessage"}));
    // clang-format on
    EXPECT_EQ(log.leftOver, "");
}

TEST(SocketServerTest, PeerThatClosesMidMessageEndsTheConversationCleanly) {
    FrameConnection::Log log;
    TestServer server([&] { return new FrameConnection(log); });
    uint16_t port = server.Start();
    {
        platform::Socket client = ConnectTo(port);
        ASSERT_EQ(platform::Send(client.Handle(), "Half a mess", 11), 11);
        // Waits until the server has the 11 bytes; the client closes at the end of this scope, so
        // the close comes after the partial message was stored.
        ASSERT_TRUE(log.piece.Wait(10000));
    }
    ASSERT_TRUE(log.ended.Wait(10000));
    {
        std::lock_guard lock(log.mutex);
        // Without an ETX nothing counts as a message: the 11 bytes are kept as leftover text and
        // are not reported as complete.
        EXPECT_TRUE(log.messages.empty());
        EXPECT_EQ(log.leftOver, "Half a mess");
    }
    EXPECT_TRUE(
        testsupport::PollUntil([&] { return server.released == 1 && server.GetConnectionCount() == 0; }));
}

TEST(SocketServerTest, DestroyingTheServerWhileClientsAreConnectedEndsEveryConversation) {
    Board board;
    // Declared before the server, so the client ends stay open and the server's side has to end
    // the conversations.
    std::vector<platform::Socket> clients;
    auto server = std::make_unique<TestServer>([&] { return new HeldConnection(board); });
    uint16_t port = server->Start();
    for (int i = 0; i < 5; ++i) clients.push_back(ConnectTo(port));
    ASSERT_TRUE(testsupport::PollUntil([&] { return board.admitted == 5; }));
    server.reset();  // sets going offline, stops accepting, waits for the five threads
    for (auto& c : clients) EXPECT_EQ(ReadToEnd(c), "");  // each socket was closed
}

TEST(SocketServerTest, ShutdownWaitsForAThreadStillHandingBackItsConnection) {
    // The hook records on a conversation thread and afterShutdown on the test thread, so the list
    // needs a lock.
    std::mutex mutex;
    std::vector<std::string> order;
    auto record = [&](const char* what) {
        std::lock_guard lock(mutex);
        order.push_back(what);
    };
    struct Server : TestServer {
        std::function<void()> afterShutdown;
        // Calls Shutdown itself to note the moment it returns. The TestServer destructor then
        // calls it again, so Shutdown must bear being called twice.
        ~Server() override {
            Shutdown();
            afterShutdown();
        }
    };
    auto server = std::make_unique<Server>();
    server->afterShutdown = [&] { record("shutdown returned"); };
    // The hook runs while server.reset() is destroying the object, when the unique_ptr no longer
    // holds it, so it needs a pointer of its own.
    Server* raw = server.get();
    // The hand-back lingers until the server is being destroyed; by then the connection count is already 0.
    server->onRelease = [&, raw] {
        EXPECT_TRUE(testsupport::PollUntil([raw] { return raw->IsGoingOffline(); }));
        record("released");
    };
    uint16_t port = server->Start();
    {
        platform::Socket client = ConnectTo(port);
        platform::Send(client.Handle(), "x\r\n", 3);
        // Reads exactly the 41 characters of the answer, so the test does not depend on a close
        // while the hook still holds the connection object.
        EXPECT_EQ(ReadSome(client, 41), "Connect Successful ... Now Disconnecting.");
    }
    // A count of 0 with the hand-back still running is the state under test: a Shutdown that
    // watched just the count would return too early.
    ASSERT_TRUE(testsupport::PollUntil([&] { return raw->GetConnectionCount() == 0; }));
    server.reset();
    // The order proves the wait: an early return would put "shutdown returned" first. The list can
    // be read without the lock because the conversation thread has recorded its entry by now.
    EXPECT_EQ(order, (std::vector<std::string>{"released", "shutdown returned"}));
}

TEST(SocketServerTest, MissingOrFailingConnectionObjectClosesTheSocketSilently) {
    struct Case {
        const char* name;
        TestServer::Factory factory;
    } cases[] = {
        {"none", [] { return nullptr; }},
        {"throws", []() -> CSocketConnection* { throw std::runtime_error("no memory"); }},
    };
    // Both cases must look the same to the client, a close with no bytes. The throwing factory
    // also shows that the exception is caught, since one that leaves a thread would end the
    // process.
    for (const Case& c : cases) {
        TestServer server(c.factory);
        uint16_t port = server.Start();
        platform::Socket client = ConnectTo(port);
        EXPECT_EQ(ReadToEnd(client), "") << c.name;
        EXPECT_EQ(server.GetConnectionCount(), 0) << c.name;
        // There is no object to hand back, so ReleaseConnection is not called.
        EXPECT_EQ(server.released, 0) << c.name;
    }
}

TEST(SocketServerTest, ConnectionListOperations) {
    TestServer server;
    // These live on the stack, so the list may refer to them but must not delete them. They go
    // before the server does, so the list has to be empty by the end of the test.
    CSocketConnection a, b;
    EXPECT_EQ(server.AddConnection(&a, 11, 5), 1);
    EXPECT_EQ(server.AddConnection(&b, 12, 6), 1);
    EXPECT_EQ(server.GetConnectionCount(), 2);
    // The result is 1 for a known and an unknown thread alike, so the counts have to show what
    // happened.
    EXPECT_EQ(server.RemoveConnection(99), 1);  // unknown thread: nothing changes
    EXPECT_EQ(server.CountConnections(), 2);
    EXPECT_EQ(server.RemoveConnection(11), 1);
    EXPECT_EQ(server.GetConnectionCount(), 1);
    EXPECT_EQ(server.DisconnectAll(), 1);
    // Only b was still in the list, so a, removed earlier, must stay untouched.
    EXPECT_TRUE(b.IsAborted());
    EXPECT_FALSE(a.IsAborted());
    EXPECT_EQ(server.GetConnectionCount(), 0);
    EXPECT_EQ(server.CountConnections(), 0);
    EXPECT_EQ(server.RemoveConnection(12), 1);  // its thread unregisters later: the count stays 0
    EXPECT_EQ(server.GetConnectionCount(), 0);
}

}  // namespace
