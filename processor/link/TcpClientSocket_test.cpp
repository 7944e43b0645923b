/*
 * Runs CTcpClientSocket against real loop-back sockets while its time comes from a manual clock,
 * so time-outs of 5 or 35 seconds need no real waiting. The fixture holds the clock, the stop
 * event and the client, and ConnectPair adds a listener and a peer socket with which a test plays
 * the other end. Calls that block run on a std::async thread while the test moves the clock,
 * closes the peer or sets the stop event. The tests then check the result and the error code or
 * text the client has recorded.
 */
#include "processor/link/TcpClientSocket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Socket.h"
#include "tests/support/AdvanceUntil.h"

namespace {

using namespace std::chrono_literals;

// A loop-back port bound by a socket that does not listen: connects to it are refused.
struct RefusingPort {
    // The socket stays a member so that the port remains taken for the life of the struct; once it
    // closed, another process could bind the port and listen there.
    platform::Socket socket{platform::CreateStreamSocket()};
    int port = 0;
    RefusingPort() {
        platform::Bind(socket.Handle(), platform::kAddressFamilyIpv4, platform::LoopbackAddress(), 0);
        port = platform::LocalPort(socket.Handle());
    }
};

// The members are public because the case table in one test reaches them through a
// TcpClientSocketTest reference, which protected access would not allow from the derived test
// class.
class TcpClientSocketTest : public ::testing::Test {
public:
    // A client connected to a loop-back listener, and the listener's end of the connection.
    void ConnectPair() {
        listener_ = platform::Socket(platform::CreateStreamSocket());
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(0, platform::Bind(listener_.Handle(), platform::kAddressFamilyIpv4,
                                    platform::LoopbackAddress(), 0));
        ASSERT_EQ(0, platform::Listen(listener_.Handle(), 4));
        // Connecting before accepting works on one thread: the kernel completes the handshake and
        // keeps the connection in the backlog until Accept takes it.
        ASSERT_TRUE(client_.ConnectToAddress(platform::LoopbackAddress(),
                                             platform::LocalPort(listener_.Handle()), 5000));
        peer_ = platform::Socket(platform::Accept(listener_.Handle(), nullptr));
        ASSERT_TRUE(peer_.IsValid());
    }

    // Members are destroyed in reverse order, so the client goes before the stop event it was
    // given, and the scoped clock before the clock it refers to.
    platform::ManualClock clock_;
    platform::ScopedClock scoped_{clock_};
    platform::Event stop_{true};
    CTcpClientSocket client_{stop_};
    platform::Socket listener_, peer_;
};

TEST_F(TcpClientSocketTest, NewClientHasNoErrorAndNothingToClose) {
    EXPECT_EQ(9999, client_.GetErrorCode());
    EXPECT_EQ("", client_.GetErrorText());
    EXPECT_TRUE(client_.Close());
    char byte;
    // Without a connection the receive must return at once: nothing moves the clock here, so a
    // real wait would never end.
    EXPECT_EQ(0, client_.ReceiveWithTimeout(&byte, 1, 1000));
    EXPECT_FALSE(client_.IsConnectionAlive());
}

TEST_F(TcpClientSocketTest, RefusedConnectFailsAtOnce) {
    RefusingPort refusing;
    // The manual clock never moves: the refusal ends the wait, not the time-out.
    EXPECT_FALSE(client_.ConnectToServerByHostName("127.0.0.1", refusing.port, 30000));
    EXPECT_EQ(3006, client_.GetErrorCode());
    EXPECT_EQ("Socket Error Trying to Connect Error 3006", client_.GetErrorText());
    EXPECT_FALSE(client_.IsConnectionAlive());
}

TEST_F(TcpClientSocketTest, ConnectToAFullBacklogTimesOut) {
    platform::Socket listener(platform::CreateStreamSocket());
    ASSERT_EQ(
        0, platform::Bind(listener.Handle(), platform::kAddressFamilyIpv4, platform::LoopbackAddress(), 0));
    ASSERT_EQ(0, platform::Listen(listener.Handle(), 0));
    const int port = platform::LocalPort(listener.Handle());
    // Fill the accept queue: later connection requests are dropped, so a connect waits for ever.
    std::vector<platform::Socket> fillers;
    for (int i = 0; i < 4; ++i) {
        fillers.emplace_back(platform::CreateStreamSocket());
        // Non-blocking, because a filler that meets the full queue would otherwise hang the test
        // in its own connect.
        platform::SetNonBlocking(fillers.back().Handle(), true);
        platform::Connect(fillers.back().Handle(),
                          {platform::LoopbackAddress(), static_cast<uint16_t>(port)});
    }

    auto result = std::async(std::launch::async, [&] {
        return client_.ConnectToAddress(platform::LoopbackAddress(), port, 5000);
    });
    // The clock moves in steps of 500 ms, so at least ten are needed for 5000 ms. Only the lower
    // bound is checked: it proves that the client did not give up early.
    auto moved = testsupport::AdvanceUntil(clock_, result, 500ms);
    EXPECT_FALSE(result.get());
    EXPECT_GE(moved, 5000ms);
    // The same code and text as for a refused connect, so a caller cannot tell the two apart by
    // them.
    EXPECT_EQ(3006, client_.GetErrorCode());
    EXPECT_EQ("Socket Error Trying to Connect Error 3006", client_.GetErrorText());
}

TEST_F(TcpClientSocketTest, UnknownHostNameGivesTheLookUpText) {
    EXPECT_FALSE(client_.ConnectToServerByHostName("no-such-host.invalid", 6661, 1000));
    // The code depends on the system's resolver, so the test only requires that one was recorded
    // and that the text quotes the same number.
    const int code = client_.GetErrorCode();
    EXPECT_NE(9999, code);
    EXPECT_EQ("DNS Lookup of 'no-such-host.invalid' Failed with Error " + std::to_string(code) + ".",
              client_.GetErrorText());
}

TEST_F(TcpClientSocketTest, ConnectedSocketSendsSmallWritesAtOnce) {
    // Makes the inherited constructor and Handle usable from the test, which needs the raw handle
    // to query the socket option.
    struct Probe : CTcpClientSocket {
        using CTcpClientSocket::CTcpClientSocket;
        using CTcpClientSocket::Handle;
    };
    platform::Socket listener(platform::CreateStreamSocket());
    ASSERT_EQ(
        0, platform::Bind(listener.Handle(), platform::kAddressFamilyIpv4, platform::LoopbackAddress(), 0));
    ASSERT_EQ(0, platform::Listen(listener.Handle(), 4));
    Probe probe(stop_);
    ASSERT_TRUE(
        probe.ConnectToAddress(platform::LoopbackAddress(), platform::LocalPort(listener.Handle()), 5000));
    EXPECT_TRUE(platform::IsNoDelay(probe.Handle())) << "TCP_NODELAY on the connected socket";
}

TEST_F(TcpClientSocketTest, ReceiveReadsWhatArrives) {
    ConnectPair();
    char buffer[16];
    EXPECT_EQ(0, client_.ReceiveWithTimeout(buffer, sizeof buffer, 0)) << "nothing pending, no wait";
    ASSERT_EQ(5, platform::Send(peer_.Handle(), "hello", 5));
    EXPECT_EQ(5, client_.ReceiveWithTimeout(buffer, sizeof buffer, 35000));
    EXPECT_EQ("hello", std::string(buffer, 5));
    EXPECT_TRUE(client_.IsConnectionAlive());
}

// Each way a waiting receive ends without data, and whether the manual clock had to move for it.
TEST_F(TcpClientSocketTest, ReceiveEndsOnCloseStopOrTimeOut) {
    struct Case {
        const char* name;
        void (*end)(TcpClientSocketTest&);
        bool needsTime;
    };
    const Case cases[] = {
        {"peer closes", [](TcpClientSocketTest& t) { t.peer_.Close(); }, false},
        {"stop event", [](TcpClientSocketTest& t) { t.stop_.Set(); }, false},
        {"time-out", [](TcpClientSocketTest&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left the event set, which would end this receive at once.
        stop_.Reset();
        ConnectPair();
        auto result = std::async(std::launch::async, [&] {
            char buffer[16];
            return client_.ReceiveWithTimeout(buffer, sizeof buffer, 35000);
        });
        // This may happen before the other thread has begun to wait; the receive must give the
        // same result in either order.
        c.end(*this);
        if (c.needsTime) {
            EXPECT_GE(testsupport::AdvanceUntil(clock_, result, 5000ms), 35000ms);
        } else {
            // This limit is real time, which the manual clock does not affect.
            ASSERT_EQ(std::future_status::ready, result.wait_for(10s));
        }
        EXPECT_EQ(0, result.get());
        EXPECT_EQ(9999, client_.GetErrorCode()) << "an empty receive records nothing";
        client_.Close();
    }
}

TEST_F(TcpClientSocketTest, SendDeliversEveryByte) {
    ConnectPair();
    EXPECT_EQ(0, client_.Send("x", 0));
    // Far more than the socket buffers hold: the send goes out in pieces while the peer reads.
    std::string data(8 * 1024 * 1024, 'k');
    // Marks the start of each 4096-byte stretch with a letter in turn: 'a' at 0, 'b' at 4096, and
    // 'a' again at 26 * 4096. A lost or swapped stretch then shows, which equal bytes would hide.
    for (size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<char>('a' + (i / 4096) % 26);
    auto received = std::async(std::launch::async, [&] {
        std::string got;
        char buffer[65536];
        while (got.size() < data.size()) {
            long n = platform::Receive(peer_.Handle(), buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    });
    EXPECT_EQ(static_cast<int>(data.size()), client_.Send(data.data(), static_cast<int>(data.size())));
    // Compared inside EXPECT_TRUE so that a failure does not print both strings of 8 MB.
    EXPECT_TRUE(received.get() == data);
}

TEST_F(TcpClientSocketTest, SendToAPeerThatStopsReadingGivesUp) {
    ConnectPair();
    std::string data(64 * 1024 * 1024, 'x');  // far beyond what the socket buffers hold
    auto result = std::async(std::launch::async,
                             [&] { return client_.Send(data.data(), static_cast<int>(data.size())); });
    EXPECT_GE(testsupport::AdvanceUntil(clock_, result, 5000ms), 35000ms);
    // The result is -1 although part of the data has already gone into the socket buffers.
    EXPECT_EQ(-1, result.get());
    EXPECT_EQ(3003, client_.GetErrorCode());
}

TEST_F(TcpClientSocketTest, StopEndsASendThatWaitsForRoom) {
    ConnectPair();
    std::string data(64 * 1024 * 1024, 'x');  // far beyond what the socket buffers hold
    auto result = std::async(std::launch::async,
                             [&] { return client_.Send(data.data(), static_cast<int>(data.size())); });
    EXPECT_NE(std::future_status::ready, result.wait_for(50ms));  // the clock never moves: it waits for room
    stop_.Set();
    ASSERT_EQ(std::future_status::ready, result.wait_for(10s));
    EXPECT_EQ(-1, result.get());
}

TEST_F(TcpClientSocketTest, SendOnAResetConnectionFails) {
    ConnectPair();
    // Lingering switched on with a time of zero makes close reset the connection instead of ending
    // it in order. Release hands over the handle, so the Socket object does not close it a second
    // time.
    linger hard{1, 0};
    ::setsockopt(peer_.Handle(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(peer_.Release());
    std::string data(1024 * 1024, 'x');
    EXPECT_EQ(-1, client_.Send(data.data(), static_cast<int>(data.size())));
    EXPECT_EQ(3003, client_.GetErrorCode());
    EXPECT_EQ("Socket Error Sending 3003", client_.GetErrorText());
    EXPECT_FALSE(client_.IsConnectionAlive());
}

}  // namespace
