/*
 * Exercises CSocketClient against real loop-back sockets, temporary files and a message pump,
 * checking result codes, byte counts and what stays unread in the socket. Most tests attach a
 * client to a LoopbackPeer, let the peer send, close or reset, and then compare what both ends
 * saw. The notification tests derive a client that records each callback and sets an event, which
 * ends the pumping wait on the test's own thread. Where a look-up's answer or its timing must be
 * fixed, a fake resolver takes the place of the system's.
 */
#include "processor/net/SocketClient.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "platform/MessagePump.h"
#include "platform/Socket.h"
#include "platform/SocketCalls.h"
#include "tests/support/TempDir.h"

namespace {

constexpr uint32_t kGenerousMs = 10000;  // bounds waits for things that happen at once; never reached

// The far end of a loop-back TCP connection, written with the platform's plain socket calls.
class LoopbackPeer {
public:
    // Binding to port 0 lets the system pick a free port, so tests do not collide. Listening
    // already in the constructor lets a client connect before anyone calls Accept.
    LoopbackPeer() : listener_(platform::CreateStreamSocket()) {
        platform::Bind(listener_.Handle(), platform::kAddressFamilyIpv4, platform::LoopbackAddress(), 0);
        platform::Listen(listener_.Handle(), 4);
    }
    // Read back from the socket, because the bind to port 0 leaves the choice to the system.
    unsigned Port() const { return static_cast<unsigned>(platform::LocalPort(listener_.Handle())); }
    // Connects the client to this peer and takes the connection.
    void Attach(CSocketClient& client) {
        // The blocking connect and the accept can share one thread because the listen backlog
        // completes the handshake first. A failed ASSERT here returns only from Attach; the
        // calling test is marked failed but runs on.
        ASSERT_EQ(client.Connect(Port(), "127.0.0.1"), 0);
        socket_ = platform::Socket(platform::Accept(listener_.Handle(), nullptr));
        ASSERT_TRUE(socket_.IsValid());
    }
    void Send(const std::string& data) {
        ASSERT_EQ(platform::SendAll(socket_.Handle(), data.data(), data.size()),
                  static_cast<long>(data.size()));
    }
    // Everything until the client closes (or the peer's own receive fails).
    std::string ReceiveAll() {
        // Blocks while the connection is open, so the client has to be closed before this is
        // called.
        std::string all;
        char buffer[512];
        long n;
        while ((n = platform::Receive(socket_.Handle(), buffer, sizeof buffer)) > 0) all.append(buffer, n);
        return all;
    }
    // TCP may split or join sends, so this loops until the count is reached. Each receive asks for
    // no more than the rest, which leaves later bytes in the socket. If the connection ends early
    // the result is short and the caller's comparison fails.
    std::string ReceiveExactly(size_t count) {
        std::string all;
        char buffer[512];
        while (all.size() < count) {
            long n = platform::Receive(socket_.Handle(), buffer, std::min(sizeof buffer, count - all.size()));
            if (n <= 0) break;
            all.append(buffer, n);
        }
        return all;
    }
    void Close() { socket_.Close(); }
    // Ends the connection with a reset instead of an orderly close.
    void Reset() {
        // Linger switched on with a time of 0 makes the close drop the connection with a reset.
        // The raw close is used on the released descriptor because the option must be in force
        // when it is closed.
        linger hard{1, 0};
        ::setsockopt(socket_.Handle(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(socket_.Release());
    }

private:
    // Stays open after Close and Reset, which end only the accepted connection.
    platform::Socket listener_;
    platform::Socket socket_;
};

// Waits until the socket's received-but-unread count is `count`.
void AwaitPending(platform::SocketHandle s, int count) {
    while (platform::PendingBytes(s) != count) std::this_thread::yield();
}

// A file that cannot be opened reads as an empty string, so a match with "" does not prove that
// the file exists.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A second connect on an open client must be refused without touching the existing socket, and a
// failed connect must leave no socket behind.
TEST(SocketClientTest, ConnectResults) {
    LoopbackPeer peer;
    CSocketClient client;
    peer.Attach(client);
    const platform::SocketHandle first = client.GetSocket();
    EXPECT_EQ(client.Connect(peer.Port(), "127.0.0.1"), 1);
    EXPECT_EQ(client.GetSocket(), first);

    // Holding the port with a bound socket keeps anything else from listening there, so the
    // connect to it is refused for as long as this object lives.
    platform::Socket closed(platform::CreateStreamSocket());
    platform::Bind(closed.Handle(), platform::kAddressFamilyIpv4, platform::LoopbackAddress(), 0);
    const unsigned closedPort =
        static_cast<unsigned>(platform::LocalPort(closed.Handle()));  // bound, not listening
    struct Case {
        const char* name;
        const char* address;
        unsigned port;
        int result;
    };
    // The overlong address has 16 characters and would need 17 bytes with its zero, one more than
    // kRemoteAddressSize.
    const Case cases[] = {
        {"a name is no dotted address", "localhost", peer.Port(), 3},
        {"an address text longer than the address array", "127.000.000.0001", peer.Port(), 3},
        {"a refused connection", "127.0.0.1", closedPort, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSocketClient other;
        EXPECT_EQ(other.Connect(c.port, c.address), c.result);
        EXPECT_EQ(other.GetSocket(), platform::kInvalidSocket);
    }
}

// Each row gives the bytes sent, the buffer size, the expected line and what must still be in the
// socket afterwards; the last column catches a receive that reads past the line end.
TEST(SocketClientTest, ReceiveLineTakesOneLine) {
    struct Case {
        const char* name;
        std::string sent;
        long size;
        long result;
        std::string line;
        std::string left;
    };
    // The size includes the terminating zero. With 7 there is room for 6 characters, so the line
    // is "HELLO\r" and its LF stays behind as the first byte of "\nNEXT".
    const Case cases[] = {
        {"line and the next", "HELLO\r\nNEXT", 64, 7, "HELLO\r\n", "NEXT"},
        {"cut at the buffer", "HELLO\r\nNEXT", 4, 3, "HEL", "LO\r\nNEXT"},
        {"cut between CR and LF", "HELLO\r\nNEXT", 7, 6, "HELLO\r", "\nNEXT"},
        {"a lone CR belongs to the line", "A\rB\r\nC", 64, 5, "A\rB\r\n", "C"},
        {"peer closed before the line end", "PART", 64, 4, "PART", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPeer peer;
        CSocketClient client;
        peer.Attach(client);
        peer.Send(c.sent);
        // Only the row without a line end has nothing left over. With seconds 0 the receive would
        // wait for more data without limit, so the close is what ends that line.
        if (c.left.empty()) peer.Close();
        // The filler makes sure that a zero found after the line was written by ReceiveLine.
        std::vector<char> buffer(static_cast<size_t>(c.size), '#');
        EXPECT_EQ(client.ReceiveLine(buffer.data(), c.size, 0), c.result);
        EXPECT_STREQ(buffer.data(), c.line.c_str());
        // With the peer closed, the receive below returns 0 instead of blocking when nothing is
        // left.
        peer.Close();
        std::string left(64, '\0');
        const long n = client.Receive(left.data(), static_cast<long>(left.size()));
        // A failed receive gives -1, which would turn into a huge length as size_t; the maximum
        // with 0 prevents that.
        EXPECT_EQ(left.substr(0, static_cast<size_t>(std::max(n, 0L))), c.left);
    }
}

// Size 0 must not even write the terminator, and size 1 has room for nothing else. In both cases
// the line must stay in the socket.
TEST(SocketClientTest, ReceiveLineWritesNothingPastSmallBuffers) {
    LoopbackPeer peer;
    CSocketClient client;
    peer.Attach(client);
    peer.Send("HELLO\r\n");
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(client.ReceiveLine(buffer, 0, 0), 0);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(client.ReceiveLine(buffer, 1, 0), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '#');
    EXPECT_TRUE(client.HasPendingData());  // nothing was taken
}

// The CR arrives on its own and the line receive has taken it before the next byte comes.
TEST(SocketClientTest, ReceiveLineAfterATrailingCrTakesOnlyAnLf) {
    struct Case {
        const char* name;
        std::string later;
        long result;
        std::string line;
        std::string left;
    };
    // In the second row the X shows that the CR did not end the line, so reading goes on to the
    // next CR LF: "AB\rX\r\n" is 6 bytes and Z stays unread.
    const Case cases[] = {
        {"LF completes the line", "\nZ", 4, "AB\r\n", "Z"},
        {"another byte continues the line", "X\r\nZ", 6, "AB\rX\r\n", "Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPeer peer;
        CSocketClient client;
        peer.Attach(client);
        peer.Send("AB\r");
        // The three bytes must have arrived before the receiver starts. Otherwise the wait for 0
        // below could succeed before they came, and the later bytes might be sent before the CR
        // was taken.
        AwaitPending(client.GetSocket(), 3);
        char buffer[64] = {};
        // Written by the receiver thread and read only after the join, so no lock is needed.
        long result = -1;
        std::thread receiver([&] { result = client.ReceiveLine(buffer, sizeof buffer, 10); });
        AwaitPending(client.GetSocket(), 0);  // "AB\r" taken; the receive now waits for more
        peer.Send(c.later);
        receiver.join();
        EXPECT_EQ(result, c.result);
        EXPECT_STREQ(buffer, c.line.c_str());
        char left[8] = {};
        // Asking for one byte less than the array keeps its last zero as the terminator for the
        // comparison.
        EXPECT_EQ(client.Receive(left, sizeof left - 1), static_cast<long>(c.left.size()));
        EXPECT_EQ(std::string(left), c.left);
    }
}

TEST(SocketClientTest, SendForms) {
    LoopbackPeer peer;
    CSocketClient client;
    peer.Attach(client);
    // Ten characters in pieces of 4 give "0123", "4567" and "89". With three CR LF pairs that is
    // 16 bytes on the wire, while the result counts only the 10 text characters.
    EXPECT_EQ(client.SendLines("0123456789", 10, 4), 10);
    EXPECT_EQ(peer.ReceiveExactly(16), "0123\r\n4567\r\n89\r\n");
    EXPECT_EQ(client.Send("text"), 4);  // length 0: the text's own length
    EXPECT_EQ(client.Send("text", -1), 4);
    EXPECT_EQ(client.Send("texts", 2), 2);
    EXPECT_EQ(client.SendBytes("a\0b", 3), 3);
    EXPECT_EQ(client.SendBytes("", 0), 0);
    // The sends add up to 4 + 4 + 2 + 3 = 13 bytes. The explicit length keeps the zero inside
    // "a\0b", where a plain C string would end.
    EXPECT_EQ(peer.ReceiveExactly(13), std::string("texttextte"
                                                   "a\0b",
                                                   13));

    // Without a socket, Send passes on the failure as -1, but SendLines counts characters sent and
    // therefore gives 0.
    CSocketClient unconnected;
    EXPECT_EQ(unconnected.Send("text"), -1);
    EXPECT_EQ(unconnected.SendLines("0123456789", 0, 4), 0);
}

// One object holds the listening and the data socket side by side: Accept fills the data socket
// while the listener stays open, and CloseConnection ends both.
TEST(SocketClientTest, ListenAndAccept) {
    CSocketClient server;
    ASSERT_EQ(server.Listen(0), 0);
    EXPECT_EQ(server.Listen(0), 1);
    EXPECT_EQ(server.WaitForConnection(0), 1);  // nobody yet

    CSocketClient client;
    // GetPort gives the port the system picked for Listen(0). The connect succeeds before Accept
    // is called because the backlog takes the connection.
    ASSERT_EQ(client.Connect(server.GetPort(), "127.0.0.1"), 0);
    EXPECT_EQ(server.WaitForConnection(10), 0);
    ASSERT_EQ(server.Accept(), 0);
    EXPECT_EQ(server.Accept(), 1);  // the data socket is taken

    EXPECT_EQ(client.Send("ping\r\n"), 6);
    char line[16] = {};
    EXPECT_EQ(server.ReceiveLine(line, sizeof line, 10), 6);
    EXPECT_STREQ(line, "ping\r\n");
    EXPECT_EQ(server.Send("pong"), 4);
    char reply[8] = {};
    EXPECT_EQ(client.Receive(reply, sizeof reply, 10), 4);
    EXPECT_STREQ(reply, "pong");

    EXPECT_EQ(server.WaitForSend(0, 0), 0);
    EXPECT_EQ(server.CloseConnection(), 0);
    EXPECT_EQ(server.GetSocket(), platform::kInvalidSocket);
    // The listening socket is gone too, so there is nothing left to wait on.
    EXPECT_EQ(server.WaitForConnection(0), 1);
}

TEST(SocketClientTest, UdpSendToAndReceiveFrom) {
    platform::Socket peer(
        platform::CreateSocket(platform::kAddressFamilyIpv4, platform::kSocketTypeDatagram));
    platform::Bind(peer.Handle(), platform::kAddressFamilyIpv4, platform::LoopbackAddress(), 0);
    const unsigned peerPort = static_cast<unsigned>(platform::LocalPort(peer.Handle()));

    CSocketClient client;
    ASSERT_EQ(client.OpenUdp(0, peerPort, "127.0.0.1", "127.0.0.1"), 0);
    // The short form passes an empty local address. The socket opened above is still there, so the
    // answer is 1.
    EXPECT_EQ(client.OpenUdp(0, peerPort, "127.0.0.1"), 1);
    char buffer[16] = {};
    // The length is the buffer's capacity on the way in and the byte count on the way out, so it
    // has to be set again before each call.
    long length = sizeof buffer;
    EXPECT_EQ(client.ReceiveFrom(buffer, &length, 0), 2);  // nothing has come

    length = 4;
    ASSERT_EQ(client.SendTo("ping", &length), 0);
    EXPECT_EQ(length, 4);
    char got[16] = {};
    // The client was bound to port 0, so the peer learns where to reply only from the sender
    // address of this datagram.
    platform::Ipv4Endpoint from;
    ASSERT_EQ(platform::ReceiveFrom(peer.Handle(), got, sizeof got, &from), 4);
    EXPECT_STREQ(got, "ping");
    ASSERT_EQ(platform::SendTo(peer.Handle(), "pong!", 5, from), 5);
    length = sizeof buffer;
    ASSERT_EQ(client.ReceiveFrom(buffer, &length, 10), 0);
    EXPECT_EQ(length, 5);
    EXPECT_STREQ(buffer, "pong!");
    EXPECT_EQ(client.CloseConnection(), 0);  // a datagram socket has nothing to shut down

    CSocketClient fresh;
    length = 4;
    EXPECT_EQ(fresh.SendTo("ping", &length), 1);
    EXPECT_EQ(fresh.ReceiveFrom(buffer, &length, 0), 1);
    // A failed open must leave no socket behind; if it did, the next call would give 1 instead of
    // 3.
    EXPECT_EQ(fresh.OpenUdp(0, peerPort, "127.000.000.0001"), 2);
    EXPECT_EQ(fresh.OpenUdp(0, peerPort, "192.0.2.1", "127.0.0.1"), 3);  // not a local address
}

TEST(SocketClientTest, NameAndAddressLookUps) {
    CSocketClient client;
    char buffer[32];
    struct Case {
        const char* name;
        bool byName;  // GetAddress, else GetHostName
        const char* text;
        long size;
        int result;
        const char* written;  // nullptr: the buffer untouched
    };
    const Case cases[] = {
        {"mail address gives its host", true, "user@localhost", 32, 0, "127.0.0.1"},
        {"dotted name", true, "127.0.0.1", 32, 0, "127.0.0.1"},
        {"address needs one more byte", true, "localhost", 9, 1, nullptr},
        {"buffer of 0", true, "localhost", 0, 1, nullptr},
        {"empty host after the at sign", true, "user@", 32, 2, nullptr},
        {"reverse look-up", false, "127.0.0.1", 32, 0, "localhost"},
        {"name needs one more byte", false, "127.0.0.1", 9, 1, nullptr},
        {"buffer of 1", false, "127.0.0.1", 1, 1, nullptr},
        {"not a dotted address", false, "localhost", 32, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled again for each row, so that a remaining '#' proves this call wrote nothing.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(
            c.byName ? client.GetAddress(c.text, buffer, c.size) : client.GetHostName(c.text, buffer, c.size),
            c.result);
        if (c.written) {
            EXPECT_STREQ(buffer, c.written);
        } else {
            EXPECT_EQ(buffer[0], '#');
        }
    }

    EXPECT_TRUE(CSocketClient::IsIpAddress("10.1.2.3"));
    EXPECT_TRUE(CSocketClient::IsIpAddress("255.255.255.255"));
    EXPECT_FALSE(CSocketClient::IsIpAddress("localhost"));
    EXPECT_FALSE(CSocketClient::IsIpAddress("1.2.3.256"));

    EXPECT_EQ(client.GetLocalAddress(buffer, sizeof buffer, true), 1);  // no socket
    LoopbackPeer peer;
    peer.Attach(client);
    EXPECT_EQ(client.GetLocalAddress(buffer, sizeof buffer, true), 0);
    EXPECT_STREQ(buffer, "127.0.0.1");
    // Unlike the look-ups, this call cuts the text to fit and still succeeds: 4 bytes hold "127"
    // and the zero.
    EXPECT_EQ(client.GetLocalAddress(buffer, 4, true), 0);
    EXPECT_STREQ(buffer, "127");
    EXPECT_EQ(client.ResetWinsock(), 0);
}

TEST(SocketClientTest, ReceiveToFileResults) {
    testsupport::TempDir dir;
    const std::string path = dir / "received.bin";
    // Longer than the 256 bytes after which the first progress call comes, so the stopped row ends
    // in the middle of the data.
    const std::string big(600, 'x');
    enum Ending { kClose, kKeepOpen, kReset };
    struct Case {
        const char* name;
        int mode;
        std::string path;
        std::string before;  // file content before; empty: no file
        std::string sent;
        Ending ending;
        int stopAfter;  // progress calls before the callback says stop; 0 never
        int result;
        long count;
        std::string after;
    };
    // The first row starts with the content "old", which mode 1 must replace; the second starts
    // with "abc", which mode 2 must keep.
    const Case cases[] = {
        {"new file until the peer closes", 1, path, "old", big, kClose, 0, 0, 600, big},
        {"append", 2, path, "abc", "def", kClose, 0, 0, 3, "abcdef"},
        {"bad mode", 3, path, "", "def", kClose, 0, 1, 0, ""},
        {"file not opened", 1, dir / "missing/received.bin", "", "def", kClose, 0, 2, 0, ""},
        {"nothing arrives in time", 1, path, "", "", kKeepOpen, 0, 3, 0, ""},
        {"receive failed", 1, path, "", "", kReset, 0, 4, 0, ""},
        {"stopped by the progress callback", 1, path, "", big, kClose, 1, 6, 256, std::string(256, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share one path, so the file of the row before must go first.
        std::remove(path.c_str());
        if (!c.before.empty()) std::ofstream(path, std::ios::binary) << c.before;
        LoopbackPeer peer;
        CSocketClient client;
        peer.Attach(client);
        peer.Send(c.sent);
        if (c.ending == kClose) peer.Close();
        if (c.ending == kReset) peer.Reset();
        int calls = 0;
        // The count is raised before the comparison and so starts at 1; a stopAfter of 0 therefore
        // never matches and the transfer runs to its end.
        client.SetReceiveProgressCallback([&](long) { return ++calls == c.stopAfter ? 0 : 1; });
        long count = 0;
        // For the silent peer, 0 seconds makes the time-out come at once. Here 0 does not mean a
        // blocking receive, as it does in ReceiveLine.
        const int seconds = c.ending == kKeepOpen ? 0 : 10;
        EXPECT_EQ(client.ReceiveToFile(c.path, c.mode, &count, seconds), c.result);
        EXPECT_EQ(count, c.count);
        // With a bad mode or an unopened file there is no content to compare.
        if (c.result != 1 && c.result != 2) {
            EXPECT_EQ(ReadFile(c.path), c.after);
        }
    }

    // On Linux this device can be opened but fails writes as if the disk were full. The check
    // skips the case where the device does not exist.
    if (access("/dev/full", W_OK) == 0) {
        SCOPED_TRACE("write failed");
        LoopbackPeer peer;
        CSocketClient client;
        peer.Attach(client);
        peer.Send("data");
        peer.Close();
        long count = 0;
        EXPECT_EQ(client.ReceiveToFile("/dev/full", 1, &count, 10), 5);
    }
}

TEST(SocketClientTest, SendFileStopsWhenTheProgressCallbackSaysSo) {
    testsupport::TempDir dir;
    const std::string path = dir / "send.bin";
    std::ofstream(path, std::ios::binary) << std::string(1000, 'y');

    LoopbackPeer peer;
    CSocketClient client;
    peer.Attach(client);
    std::vector<long> progress;
    client.SetSendProgressCallback([&](long bytes) {
        progress.push_back(bytes);
        // Progress comes after each piece of 256 bytes. At 256 the answer is 1 and sending goes
        // on; at 512 it is 0, so SendFile stops there and still returns 0.
        return bytes < 512 ? 1 : 0;
    });
    long count = 0;
    EXPECT_EQ(client.SendFile(path, &count), 0);
    EXPECT_EQ(count, 512);
    EXPECT_THAT(progress, testing::ElementsAre(256, 512));
    // The peer reads until the connection ends, so the client must close first or ReceiveAll would
    // block.
    client.CloseConnection();
    EXPECT_EQ(peer.ReceiveAll(), std::string(512, 'y'));

    // With no callback set the progress answer is 1, so all 1000 bytes go out.
    CSocketClient whole;
    LoopbackPeer wholePeer;
    wholePeer.Attach(whole);
    count = 0;
    EXPECT_EQ(whole.SendFile(path, &count), 0);
    EXPECT_EQ(count, 1000);
    EXPECT_EQ(whole.SendFile(dir / "missing.bin", &count), 1);
    CSocketClient unconnected;
    EXPECT_EQ(unconnected.SendFile(path, &count), 2);
}

TEST(SocketClientTest, CloseConnectionAddsUpItsFailures) {
    struct Case {
        const char* name;
        bool listen;
        bool connect;
        bool resetByPeer;
        bool dataClosedBehind;
        bool listenClosedBehind;
        int result;
    };
    // After a reset by the peer only the shutdown fails, while the descriptor can still be closed.
    // When the descriptor is already closed both steps fail, so each such socket adds its two
    // values, up to 15 for both.
    const Case cases[] = {
        {"nothing open", false, false, false, false, false, 0},
        {"connected and listening", true, true, false, false, false, 0},
        {"data socket reset by the peer", false, true, true, false, false, 1},
        {"data socket already closed", false, true, false, true, false, 1 + 2},
        {"listening socket already closed", true, false, false, false, true, 4 + 8},
        {"both already closed", true, true, false, true, true, 1 + 2 + 4 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSocketClient client;
        LoopbackPeer peer;
        platform::SocketHandle listening = platform::kInvalidSocket;
        if (c.listen) {
            // The class gives no access to its listening socket, so its number is predicted. The
            // peer is built earlier so that its own listener cannot take that number, and the port
            // comparison below confirms the prediction.
            listening = ::open("/dev/null", O_RDONLY);  // the lowest free descriptor, which Listen takes next
            ::close(listening);
            ASSERT_EQ(client.Listen(0), 0);
            ASSERT_EQ(platform::LocalPort(listening), static_cast<int>(client.GetPort()));
        }
        if (c.connect) peer.Attach(client);
        if (c.resetByPeer) {
            peer.Reset();
            // The reset has to reach the client before the close is tested, or the shutdown could
            // still succeed.
            EXPECT_EQ(client.WaitForReceive(10, 0), 0);
        }
        // Nothing may open a descriptor between here and CloseConnection, since it could take over
        // the freed number and be closed in its place.
        if (c.dataClosedBehind) ::close(client.GetSocket());
        if (c.listenClosedBehind) ::close(listening);
        EXPECT_EQ(client.CloseConnection(), c.result);
        EXPECT_EQ(client.GetSocket(), platform::kInvalidSocket);
        // The handles are cleared even when closing them failed, so a second call finds nothing
        // open and does not report the same failures again.
        EXPECT_EQ(client.CloseConnection(), 0);
    }
}

TEST(SocketClientTest, ConnectionProbe) {
    CSocketClient client;
    EXPECT_FALSE(client.IsConnected());
    LoopbackPeer peer;
    peer.Attach(client);
    EXPECT_TRUE(client.IsConnected());
    peer.Send("x");
    peer.Close();
    EXPECT_EQ(client.WaitForReceive(10, 0), 0);
    EXPECT_TRUE(client.IsConnected());  // unread data still counts as alive
    // Once the unread byte is dropped only the peer's close is left, and the probe turns false.
    EXPECT_EQ(client.DiscardPending(), 0);
    EXPECT_FALSE(client.HasPendingData());
    EXPECT_FALSE(client.IsConnected());
}

TEST(SocketClientTest, TextHelpers) {
    struct Case {
        const char* name;
        const char* text;
        int index;
        long size;
        int result;
        const char* field;  // nullptr: the buffer untouched
    };
    const char* text = ",,alpha, beta,,gamma,";
    // "beta" needs 5 bytes with its zero, so 5 fits and 4 fails. A failure leaves an empty string
    // as long as the buffer has at least one byte.
    const Case cases[] = {
        {"first field after a leading run", text, 0, 16, 0, "alpha"},
        {"a run of mixed separators is one", text, 1, 16, 0, "beta"},
        {"last field", text, 2, 16, 0, "gamma"},
        {"past the last field", text, 3, 16, 1, ""},
        {"negative index", text, -1, 16, 1, ""},
        {"exact fit", text, 1, 5, 0, "beta"},
        {"one byte short", text, 1, 4, 1, ""},
        {"buffer of 1", text, 0, 1, 1, ""},
        {"buffer of 0", text, 0, 0, 1, nullptr},
        {"only separators", ", ,", 0, 16, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(CSocketClient::GetField(c.text, ", ", c.index, buffer, c.size), c.result);
        if (c.field) {
            EXPECT_STREQ(buffer, c.field);
        } else {
            EXPECT_EQ(buffer[0], '#');
        }
        // Rows of size 16 use the whole array and have no byte after it to look at.
        if (c.size < 16) {
            EXPECT_EQ(buffer[c.size], '#');  // nothing past the buffer's end
        }
    }
    EXPECT_EQ(CSocketClient::CountFields(text, ", "), 3);
    EXPECT_EQ(CSocketClient::CountFields("", ", "), 0);
    long number = 0;
    EXPECT_EQ(CSocketClient::GetFieldNumber("id:42:-7", ":", 2, &number), 0);
    EXPECT_EQ(number, -7);
    EXPECT_EQ(CSocketClient::GetFieldNumber("id:42:-7", ":", 3, &number), 1);

    // A call removes at most two characters, so the two line ends take two calls: length 6 becomes
    // 4, then 2.
    char line[] = "ab\r\n\r\n";
    EXPECT_EQ(CSocketClient::TrimLineEnd(line), 4);
    EXPECT_STREQ(line, "ab\r\n");
    EXPECT_TRUE(CSocketClient::EndsWithLineBreak(line));
    EXPECT_EQ(CSocketClient::TrimLineEnd(line), 2);
    EXPECT_FALSE(CSocketClient::EndsWithLineBreak(line));
}

// Records the notifications and signals each one.
class NotifiedClient : public CSocketClient {
public:
    std::vector<std::pair<int, int>> selects;  // event, error
    std::vector<int> byAddr;
    std::vector<int> byName;
    // The tests wait on this repeatedly without resetting it, so they count on each wait using up
    // the signal; otherwise the next wait would return before its notification came.
    platform::Event notified{false};

protected:
    // Runs inside the pumping wait on the test's thread, so the vectors need no lock.
    void OnAsyncSelect(int event, int error) override {
        selects.emplace_back(event, error);
        notified.Set();
    }
    void OnAsyncGetHostByAddr(int error) override {
        byAddr.push_back(error);
        notified.Set();
    }
    void OnAsyncGetHostByName(int error) override {
        byName.push_back(error);
        notified.Set();
    }
};

// Pumps the queue until the client was notified.
bool AwaitNotification(platform::QueuePump& pump, NotifiedClient& client) {
    // Any result but 0 counts as not notified, so a missing notification fails the test after the
    // 10000 ms limit instead of hanging it.
    return pump.PumpingWait({&client.notified}, kGenerousMs) == 0;
}

TEST(SocketClientTest, AsyncSelectPostsReadWriteAndClose) {
    // Declared before the client so that it is destroyed after it, as CreateNotifyWindow requires.
    platform::QueuePump pump;
    NotifiedClient client;
    LoopbackPeer peer;
    EXPECT_EQ(client.AsyncSelect(CSocketClient::kFdRead), 1);  // no window
    ASSERT_EQ(client.CreateNotifyWindow(pump), 0);
    EXPECT_EQ(client.CreateNotifyWindow(pump), 1);
    EXPECT_EQ(client.AsyncSelect(CSocketClient::kFdRead), 1);  // no socket
    peer.Attach(client);
    const long all = CSocketClient::kFdRead | CSocketClient::kFdWrite | CSocketClient::kFdClose;
    ASSERT_EQ(client.AsyncSelect(all), 0);

    ASSERT_TRUE(AwaitNotification(pump, client));
    // A new connection is writable at once and has nothing to read, so the write event must come
    // first and alone.
    EXPECT_THAT(client.selects, testing::ElementsAre(std::make_pair(CSocketClient::kFdWrite, 0)));

    peer.Send("one");
    ASSERT_TRUE(AwaitNotification(pump, client));
    EXPECT_EQ(client.selects.back(), std::make_pair(static_cast<int>(CSocketClient::kFdRead), 0));
    char buffer[8] = {};
    EXPECT_EQ(client.Receive(buffer, sizeof buffer), 3);  // the receive asks for the next read event

    peer.Send("two");
    ASSERT_TRUE(AwaitNotification(pump, client));
    EXPECT_EQ(client.selects.back(), std::make_pair(static_cast<int>(CSocketClient::kFdRead), 0));
    EXPECT_EQ(client.Receive(buffer, sizeof buffer), 3);

    peer.Close();
    ASSERT_TRUE(AwaitNotification(pump, client));
    EXPECT_EQ(client.selects.back(), std::make_pair(static_cast<int>(CSocketClient::kFdClose), 0));
    // One write, two reads and one close. A repeated write event, or a read event without a
    // receive before it, would raise the count.
    EXPECT_EQ(client.selects.size(), 4u);
}

TEST(SocketClientTest, AsyncSelectReportsAResetWithItsError) {
    platform::QueuePump pump;
    NotifiedClient client;
    LoopbackPeer peer;
    ASSERT_EQ(client.CreateNotifyWindow(pump), 0);
    peer.Attach(client);
    // Write events are left out because a new connection would post one at once; the reset is then
    // the only thing to report, and it must come as a close and not also as a read.
    ASSERT_EQ(client.AsyncSelect(CSocketClient::kFdRead | CSocketClient::kFdClose), 0);
    peer.Reset();
    ASSERT_TRUE(AwaitNotification(pump, client));
    EXPECT_THAT(client.selects,
                testing::ElementsAre(std::make_pair(static_cast<int>(CSocketClient::kFdClose), ECONNRESET)));
}

// Answers from a table; ByName may be held until the test releases it.
class FakeResolver : public CSocketClient::Resolver {
public:
    // An empty name stands for an unknown host. Without a release event ByName answers
    // immediately.
    FakeResolver(std::string name, platform::Event* release, platform::Event* destroyed)
        : name_(std::move(name)), release_(release), destroyed_(destroyed) {}
    // Runs on whichever thread drops the last reference, which can be a look-up's helper thread.
    ~FakeResolver() override {
        if (destroyed_) destroyed_->Set();
    }
    bool ByName(const std::string& name, std::string* officialName,
                std::vector<uint32_t>* addresses) override {
        // Holds the helper thread, not the test's, and the limit lets the thread finish even if
        // the test fails before it sets the event.
        if (release_) release_->Wait(kGenerousMs);
        if (name_.empty()) return false;
        *officialName = name_;
        *addresses = {platform::LoopbackAddress()};
        return true;
    }
    bool ByAddress(uint32_t, std::string* officialName) override {
        if (name_.empty()) return false;
        *officialName = name_;
        return true;
    }

private:
    std::string name_;
    // Both events belong to the test and must outlive the last reference to the resolver; either
    // may be null.
    platform::Event* release_;
    platform::Event* destroyed_;
};

TEST(SocketClientTest, AsyncLookUpsAnswerThroughTheWindow) {
    platform::QueuePump pump;
    NotifiedClient client;
    EXPECT_EQ(client.AsyncGetHostByName("localhost"), 1);  // no window
    ASSERT_EQ(client.CreateNotifyWindow(pump), 0);
    EXPECT_EQ(client.AsyncGetHostByAddr("localhost"), 1);  // not a dotted address

    // Only the part after the last '@' is looked up.
    ASSERT_EQ(client.AsyncGetHostByName("user@localhost"), 0);
    ASSERT_TRUE(AwaitNotification(pump, client));
    EXPECT_THAT(client.byName, testing::ElementsAre(0));
    EXPECT_EQ(client.GetHostEntryName(), "localhost");
    // The system may list further addresses for localhost, so only the presence of this one is
    // required.
    EXPECT_THAT(client.GetHostEntryAddresses(), testing::Contains(platform::LoopbackAddress()));

    ASSERT_EQ(client.AsyncGetHostByAddr("127.0.0.1"), 0);
    ASSERT_TRUE(AwaitNotification(pump, client));
    EXPECT_THAT(client.byAddr, testing::ElementsAre(0));
    EXPECT_EQ(client.GetHostEntryName(), "localhost");

    struct Case {
        const char* name;
        std::string answer;
        int error;
    };
    // A name of 1100 characters cannot fit the 1024-byte host entry, whatever its addresses take.
    const Case cases[] = {
        {"unknown host", "", CSocketClient::kErrorHostNotFound},
        {"entry larger than the buffer", std::string(1100, 'h'), CSocketClient::kErrorNoBuffers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.SetResolver(std::make_shared<FakeResolver>(c.answer, nullptr, nullptr));
        ASSERT_EQ(client.AsyncGetHostByName("somewhere"), 0);
        ASSERT_TRUE(AwaitNotification(pump, client));
        EXPECT_EQ(client.byName.back(), c.error);
        EXPECT_EQ(client.GetHostEntryName(), "localhost");  // the last answer stays
    }
}

// The look-up is held inside the resolver while its client is destroyed, and is then released to
// post its answer to a window that has been closed.
TEST(SocketClientTest, ClientDestroyedWhileItsLookUpRuns) {
    platform::QueuePump pump;
    platform::Event release(true);
    platform::Event resolverGone(true);
    auto client = std::make_unique<NotifiedClient>();
    ASSERT_EQ(client->CreateNotifyWindow(pump), 0);
    client->SetResolver(std::make_shared<FakeResolver>("late.example", &release, &resolverGone));
    ASSERT_EQ(client->AsyncGetHostByName("late.example"), 0);
    client->SetResolver(nullptr);  // the look-up's thread now holds the only reference

    // Must come before the release; otherwise the answer could be posted while the window is still
    // open and the case under test would not arise.
    client.reset();
    release.Set();
    ASSERT_TRUE(resolverGone.Wait(kGenerousMs));  // the thread has answered and let go of its job
    EXPECT_TRUE(
        pump.DeliverPending());  // the late answer is dropped, nothing is delivered to the dead client
}

}  // namespace
