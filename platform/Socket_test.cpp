#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

// A connected loop-back pair: the client end and the end the listener accepted.
struct LoopbackPair {
    Socket client;
    Socket server;
};

// Works on one thread because the kernel completes the connection from the listener's backlog
// before Accept is called. The listener closes on return; the accepted connection does not depend
// on it.
LoopbackPair MakePair() {
    Socket listener(CreateStreamSocket());
    EXPECT_EQ(Bind(listener.Handle(), kAddressFamilyIpv4, LoopbackAddress(), 0), 0);
    EXPECT_EQ(Listen(listener.Handle(), 1), 0);
    LoopbackPair pair;
    pair.client = Socket(ConnectTcp(LoopbackAddress(), static_cast<uint16_t>(LocalPort(listener.Handle()))));
    Ipv4Endpoint peer;
    pair.server = Socket(Accept(listener.Handle(), &peer));
    EXPECT_TRUE(pair.client.IsValid());
    EXPECT_TRUE(pair.server.IsValid());
    EXPECT_EQ(AddressToText(peer.address), "127.0.0.1");
    return pair;
}

TEST(SocketTest, SendAllDeliversEveryByteOfALargeBuffer) {
    LoopbackPair pair = MakePair();
    SetBufferSize(pair.client.Handle(), true, 4096);  // forces many partial sends
    std::string data(1 << 20, 'x');
    // The pattern repeats every 26 bytes, and 8192 % 26 is 2, so losing or repeating one full read
    // would shift the letters and show up in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    long sent = 0;
    std::thread writer([&] { sent = SendAll(pair.client.Handle(), data.data(), data.size()); });
    std::string got;
    char buf[8192];
    while (got.size() < data.size() && WaitReadable(pair.server.Handle(), 10000) == WaitResult::kReady) {
        // A receive returns whatever has arrived, so the loop counts bytes and not calls: 1 MiB
        // takes at least 128 reads of 8192.
        long n = Receive(pair.server.Handle(), buf, sizeof buf);
        ASSERT_GT(n, 0);
        got.append(buf, static_cast<size_t>(n));
    }
    // `sent` may be read only after the join, which makes the writer's result visible to this
    // thread.
    writer.join();
    EXPECT_EQ(sent, static_cast<long>(data.size()));
    EXPECT_EQ(got, data);
}

TEST(SocketTest, WritingToAGonePeerFailsWithoutEndingTheProcess) {
    // Even with the default SIGPIPE action, sends carry MSG_NOSIGNAL.
    auto previous = ::signal(SIGPIPE, SIG_DFL);
    LoopbackPair pair = MakePair();
    pair.server.Close();
    std::string chunk(65536, 'z');
    long result = 0;
    // The first sends can still succeed, because the client learns of the close only when the
    // peer's reset arrives. A hundred chunks of 64 KiB leave ample room for that.
    for (int i = 0; i < 100 && result >= 0; ++i)
        result = SendAll(pair.client.Handle(), chunk.data(), chunk.size());
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Send(pair.client.Handle(), "a", 1), -1);
    ::signal(SIGPIPE, previous);
}

TEST(SocketTest, NonBlockingSendWaitsForRoomWhenAllowed) {
    LoopbackPair pair = MakePair();
    ASSERT_EQ(SetBufferSize(pair.client.Handle(), true, 4096), 0);  // a small send buffer fills at once
    ASSERT_EQ(SetNonBlocking(pair.client.Handle(), true), 0);
    std::string data(1 << 20, 'q');
    long sent = 0;
    // The small buffer fills again and again during 1 MiB; each time SendAll may wait up to 5000
    // ms for the reader to make room.
    std::thread writer([&] { sent = SendAll(pair.client.Handle(), data.data(), data.size(), 0, 5000); });
    size_t total = 0;
    char buf[65536];
    while (total < data.size() && WaitReadable(pair.server.Handle(), 10000) == WaitResult::kReady) {
        long n = Receive(pair.server.Handle(), buf, sizeof buf);
        ASSERT_GT(n, 0);
        total += static_cast<size_t>(n);
    }
    writer.join();
    EXPECT_EQ(sent, static_cast<long>(data.size()));
    // Without permission to wait, a full buffer is an error.
    std::vector<char> big(32 << 20, 'w');  // more than the peer's receive buffer can ever take
    // Nobody reads any more, so the buffers fill up and stay full. The result is -1 even though
    // part of the 32 MiB has gone out.
    EXPECT_EQ(SendAll(pair.client.Handle(), big.data(), big.size(), 0, -1), -1);
}

TEST(SocketTest, WaitsReportReadinessTimeoutAndEndOfStream) {
    LoopbackPair pair = MakePair();
    EXPECT_EQ(WaitReadable(pair.server.Handle(), 20), WaitResult::kTimeout);
    // A time-out of 0 only asks for the present state; with nothing sent yet there is room to
    // write.
    EXPECT_EQ(WaitWritable(pair.server.Handle(), 0), WaitResult::kReady);
    ASSERT_EQ(Send(pair.client.Handle(), "hello", 5), 5);
    EXPECT_EQ(WaitReadable(pair.server.Handle(), kWaitForever), WaitResult::kReady);
    char buf[8] = {};
    // Peeking leaves the five bytes queued, so the count and the second receive below still see
    // them.
    EXPECT_EQ(Receive(pair.server.Handle(), buf, sizeof buf, kPeekFlag), 5);
    EXPECT_EQ(PendingBytes(pair.server.Handle()), 5);
    EXPECT_EQ(Receive(pair.server.Handle(), buf, sizeof buf), 5);
    EXPECT_EQ(PendingBytes(pair.server.Handle()), 0);
    pair.client.Close();
    // End of stream also counts as readable; only the 0 from Receive tells it apart from data.
    EXPECT_EQ(WaitReadable(pair.server.Handle(), kWaitForever), WaitResult::kReady);
    EXPECT_EQ(Receive(pair.server.Handle(), buf, sizeof buf), 0);
}

TEST(SocketTest, ReuseAddressLetsARestartedListenerBindAtOnce) {
    uint16_t port = 0;
    {
        Socket listener(CreateStreamSocket());
        ASSERT_EQ(SetReuseAddress(listener.Handle()), 0);
        ASSERT_EQ(Bind(listener.Handle(), kAddressFamilyIpv4, LoopbackAddress(), 0), 0);
        ASSERT_EQ(Listen(listener.Handle(), 1), 0);
        port = static_cast<uint16_t>(LocalPort(listener.Handle()));
        Socket client(ConnectTcp(LoopbackAddress(), port));
        Socket accepted(Accept(listener.Handle(), nullptr));
        accepted.Close();  // the server side closes first and keeps the port in TIME_WAIT
        char c;
        // Reading 0 shows that the server's close has arrived. The client closes later, at the end
        // of the scope, so the order of closing is fixed.
        EXPECT_EQ(Receive(client.Handle(), &c, 1), 0);
    }
    Socket again(CreateStreamSocket());
    // Has to come before Bind, which is where the option takes effect; without it the port in
    // TIME_WAIT would be refused as in use.
    ASSERT_EQ(SetReuseAddress(again.Handle()), 0);
    EXPECT_EQ(Bind(again.Handle(), kAddressFamilyIpv4, LoopbackAddress(), port), 0);
    EXPECT_EQ(Listen(again.Handle(), 1), 0);
}

TEST(SocketTest, WakerEndsAWaitOnASilentSocket) {
    LoopbackPair pair = MakePair();
    SocketWaker waker;
    // Proves the socket is silent, so the next wait can end only through the waker.
    EXPECT_EQ(waker.WaitReadable(pair.server.Handle(), 10), SocketWaker::Result::kTimeout);
    // The wake may come before or during the wait below; it holds until Clear, so both orders
    // pass.
    std::thread other([&] { waker.Wake(); });
    EXPECT_EQ(waker.WaitReadable(pair.server.Handle(), kWaitForever), SocketWaker::Result::kWoken);
    other.join();
    // The wait above did not use up the wake; Clear has to do that.
    EXPECT_TRUE(waker.WaitWoken(0));
    waker.Clear();
    EXPECT_FALSE(waker.WaitWoken(0));
    ASSERT_EQ(Send(pair.client.Handle(), "x", 1), 1);
    EXPECT_EQ(waker.WaitReadable(pair.server.Handle(), kWaitForever), SocketWaker::Result::kReadable);
}

TEST(SocketTest, PortNumberIsPlainDecimalOneTo65535) {
    // The limit of five digits counts leading zeros: "00080" is port 80, but "000080" is refused.
    // "65536" and "99999" have a valid length and fail on the range.
    const std::pair<const char*, int> cases[] = {
        {"1", 1},  {"6661", 6661}, {"65535", 65535}, {"00080", 80}, {"", 0},     {"0", 0},      {"65536", 0},
        {"-1", 0}, {"+80", 0},     {" 80", 0},       {"80 ", 0},    {"9o00", 0}, {"000080", 0}, {"99999", 0},
    };
    // The quotes in the message make blanks and the empty text visible when a case fails.
    for (const auto& [text, port] : cases) EXPECT_EQ(ParsePortNumber(text), port) << "'" << text << "'";
}

TEST(SocketTest, AddressTextRoundTripsAndRejectsNonsense) {
    uint32_t a = 0;
    ASSERT_TRUE(AddressFromText("10.1.2.3", &a));
    EXPECT_EQ(AddressToText(a), "10.1.2.3");
    for (const char* bad : {"", "10.1.2", "10.1.2.256", "host", "::1"})
        EXPECT_FALSE(AddressFromText(bad, &a)) << bad;
    Socket bound(CreateStreamSocket());  // bound but not listening: a connect is refused
    ASSERT_EQ(Bind(bound.Handle(), kAddressFamilyIpv4, LoopbackAddress(), 0), 0);
    // `bound` still holds the port, so no other process can be listening there and accept the
    // connection by chance.
    EXPECT_EQ(ConnectTcp(LoopbackAddress(), static_cast<uint16_t>(LocalPort(bound.Handle()))),
              kInvalidSocket);
}

}  // namespace
}  // namespace platform
