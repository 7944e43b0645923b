/*
 * Tests CSocketConnection over real loop-back TCP, and the field and line-end helpers of
 * SocketFields.h on plain strings. The fixture plays the peer at one end and attaches the
 * connection to the other. Since TCP may deliver late or in parts, several tests poll the pending
 * byte count before relying on what has arrived. Waits of 30 seconds run in EndsAfterSeconds under
 * a manual clock; the limits of 5 seconds are only upper bounds while data is on its way.
 */
#include "server/net/SocketConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Socket.h"
#include "server/net/SocketFields.h"
#include "tests/support/PollUntil.h"
#include "tests/support/TempDir.h"

namespace {

// A connection attached to the accepted end of a loop-back pair; `peer` is the client end.
struct ConnectionFixture : ::testing::Test {
    // One thread can play both ends: the kernel completes the connect into the listen backlog of 1
    // before Accept is called. Port 0 gets a free port, which LocalPort reads back. The listener
    // is gone after the constructor, and the accepted socket lives on without it.
    ConnectionFixture() {
        platform::Socket listener(platform::CreateStreamSocket());
        EXPECT_EQ(
            platform::Bind(listener.Handle(), platform::kAddressFamilyIpv4, platform::LoopbackAddress(), 0),
            0);
        EXPECT_EQ(platform::Listen(listener.Handle(), 1), 0);
        peer = platform::Socket(platform::ConnectTcp(
            platform::LoopbackAddress(), static_cast<uint16_t>(platform::LocalPort(listener.Handle()))));
        platform::Ipv4Endpoint from;
        accepted = platform::Socket(platform::Accept(listener.Handle(), &from));
        connection.Attach(accepted.Handle(), platform::kInvalidSocket, from, nullptr);
    }
    void PeerSends(const std::string& text) {
        ASSERT_EQ(platform::SendAll(peer.Handle(), text.data(), text.size()), static_cast<long>(text.size()));
    }
    // Sends a piece once the connection has taken everything sent before, so each piece arrives on its own.
    void PeerSendsAfterDrain(const std::string& text) {
        // Peeked bytes still count as pending, so the count reaches 0 only after ReceiveLine has
        // really taken the previous piece.
        ASSERT_TRUE(testsupport::PollUntil([&] { return platform::PendingBytes(accepted.Handle()) == 0; }));
        PeerSends(text);
    }
    std::string Unread() {
        // A peek, so the bytes stay for the next receive; on a blocking socket it waits when
        // nothing has arrived.
        char buf[256];
        long n = platform::Receive(accepted.Handle(), buf, sizeof buf, platform::kPeekFlag);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    std::string PeerReads(size_t length) {
        // MSG_WAITALL waits until the full length is there, so callers ask for exactly what was
        // sent. The case that sends nothing asks for 0 and returns here.
        if (length == 0) return {};
        std::string got(length, '\0');
        long n = platform::Receive(peer.Handle(), got.data(), length, 0x100 /* MSG_WAITALL */);
        got.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return got;
    }

    // The sockets own the handles and connection only borrows one; declared last, it is destroyed
    // first, while the handle is still open.
    platform::Socket peer;
    platform::Socket accepted;
    CSocketConnection connection;
};

using SocketConnectionTest = ConnectionFixture;

// Runs `wait` on a thread of its own under a manual clock: it must still be waiting when the clock has moved
// `seconds` less a millisecond, and end once the clock has moved the full time. The waits given are far
// longer than the test's real time.
void EndsAfterSeconds(int seconds, const std::function<void()>& wait) {
    using namespace std::chrono_literals;
    platform::ManualClock clock;
    platform::ScopedClock use(clock);
    std::atomic<bool> ended{false};
    std::thread waiter([&] {
        wait();
        ended = true;
    });
    // The clock must not move before the thread waits: a wait begun after an Advance would have
    // its deadline that much later, and the join could hang.
    EXPECT_TRUE(clock.AwaitWaiters(1));
    clock.Advance(std::chrono::seconds(seconds) - 1ms);
    EXPECT_TRUE(clock.AwaitWaiters(1));
    EXPECT_FALSE(ended);
    clock.Advance(1ms);
    waiter.join();
    EXPECT_TRUE(ended);
}

TEST_F(SocketConnectionTest, ReceiveLineStopsAfterTheLineEndAndLeavesTheRest) {
    PeerSends("AB\r\nCD");
    ASSERT_TRUE(testsupport::PollUntil([&] { return platform::PendingBytes(accepted.Handle()) == 6; }));
    char line[100];
    EXPECT_EQ(connection.ReceiveLine(line, sizeof line, 0), 4);
    EXPECT_STREQ(line, "AB\r\n");
    EXPECT_EQ(Unread(), "CD");
}

TEST_F(SocketConnectionTest, ReceiveLineJoinsALineSplitAcrossSegments) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
    } cases[] = {
        {"split inside the text", {"A", "B\r\nC"}},
        {"split between CR and LF", {"AB\r", "\nC"}},
        {"every byte alone", {"A", "B", "\r", "\n", "C"}},
    };
    for (const Case& c : cases) {
        char line[100] = {};
        int n = 0;
        // The reader needs its own thread, as each piece is sent only after ReceiveLine has
        // emptied the socket of the one before.
        std::thread reader([&] { n = connection.ReceiveLine(line, sizeof line, 5); });
        for (const std::string& piece : c.pieces) PeerSendsAfterDrain(piece);
        reader.join();
        EXPECT_EQ(n, 4) << c.name;
        EXPECT_STREQ(line, "AB\r\n") << c.name;
        ASSERT_TRUE(testsupport::PollUntil([&] { return Unread() == "C"; })) << c.name;
        char rest[4];
        ASSERT_EQ(connection.Receive(rest, 1, 0), 1);
    }
}

TEST_F(SocketConnectionTest, ReceiveLineStopsAtAFullBufferTheEndOfStreamOrSilence) {
    PeerSends("ABCDEF");
    ASSERT_TRUE(testsupport::PollUntil([&] { return platform::PendingBytes(accepted.Handle()) == 6; }));
    char small[3];
    EXPECT_EQ(connection.ReceiveLine(small, sizeof small, 0), 2);
    EXPECT_STREQ(small, "AB");
    char line[100];
    EndsAfterSeconds(30, [&] {
        EXPECT_EQ(connection.ReceiveLine(line, sizeof line, 30), 4);  // no line end: the second wait runs out
    });
    EXPECT_STREQ(line, "CDEF");
    PeerSends("xyz");
    peer.Close();
    EXPECT_EQ(connection.ReceiveLine(line, sizeof line, 0), 3);
    EXPECT_STREQ(line, "xyz");
}

TEST_F(SocketConnectionTest, ReceiveWaitsOnlyAsLongAsAskedAndTellsSilenceFromData) {
    char buf[16];
    // 20000 microseconds are a real 20 ms wait here, since no manual clock is in force.
    EXPECT_EQ(connection.WaitReadable(0, 20000), 1);
    EndsAfterSeconds(30, [&] { EXPECT_EQ(connection.Receive(buf, sizeof buf, 30), 0); });  // silence
    EXPECT_EQ(connection.WaitWritable(0, 0), 0);
    PeerSends("data");
    EXPECT_EQ(connection.Receive(buf, sizeof buf, 5), 4);
    EXPECT_EQ(std::string(buf, 4), "data");
    peer.Close();
    EXPECT_EQ(connection.Receive(buf, sizeof buf, 5), 0);  // end of stream
}

TEST_F(SocketConnectionTest, IsConnectedTurnsFalseOnlyAfterThePeersDataIsRead) {
    EXPECT_TRUE(connection.IsConnected());
    PeerSends("last words");
    peer.Close();
    ASSERT_TRUE(testsupport::PollUntil([&] { return platform::PendingBytes(accepted.Handle()) == 10; }));
    // The peek still finds a byte, so the closed peer does not count yet; after the discard the
    // socket is readable with nothing to read, which does.
    EXPECT_TRUE(connection.IsConnected());
    EXPECT_TRUE(connection.HasPendingInput());
    EXPECT_EQ(connection.DiscardPendingInput(), 0);
    EXPECT_FALSE(connection.HasPendingInput());
    EXPECT_FALSE(connection.IsConnected());
    connection.Attach(platform::kInvalidSocket, platform::kInvalidSocket, {}, nullptr);
    EXPECT_FALSE(connection.IsConnected());
}

// IsConnected switches to non-blocking for its peek. Had it always switched back to blocking, the
// first Receive would hang instead of giving -1; had it stayed non-blocking, the second could fail
// with -1 before the byte came.
TEST_F(SocketConnectionTest, IsConnectedKeepsTheBlockingModeTheConnectionChose) {
    ASSERT_EQ(connection.SetNonBlocking(true), 0);
    EXPECT_TRUE(connection.IsConnected());
    char buf[4];
    EXPECT_EQ(connection.Receive(buf, sizeof buf, 0), -1);  // still non-blocking: nothing there
    ASSERT_EQ(connection.SetNonBlocking(false), 0);
    EXPECT_TRUE(connection.IsConnected());
    std::thread later([&] { PeerSendsAfterDrain("z"); });
    EXPECT_EQ(connection.Receive(buf, sizeof buf, 0), 1);  // blocking again: waits for the byte
    later.join();
}

TEST_F(SocketConnectionTest, SendForms) {
    const char withZero[] = "abc\0def";
    EXPECT_EQ(connection.Send(withZero, -1, 0), 3);
    EXPECT_EQ(connection.Send(withZero, 7), 7);
    EXPECT_EQ(connection.Send("text"), 4);
    EXPECT_EQ(connection.Send(std::string("str")), 3);
    // 3 + 7 + 4 + 3 = 17 bytes. The expected text needs its length spelled out, or it would end at
    // the embedded zero.
    EXPECT_EQ(PeerReads(17), std::string("abcabc\0deftextstr", 17));
    EXPECT_EQ(connection.PeerAddressText(), "127.0.0.1");
}

TEST_F(SocketConnectionTest, SendToAGonePeerFails) {
    peer.Close();
    std::string chunk(65536, 'x');
    int result = 0;
    // The first sends may succeed, as the system accepts bytes until the closed end has answered
    // with a reset; the loop repeats until one fails.
    for (int i = 0; i < 100 && result >= 0; ++i) result = connection.Send(chunk);
    EXPECT_EQ(result, -1);
}

TEST_F(SocketConnectionTest, SendInLinesCutsTheTextIntoLines) {
    struct Case {
        const char* name;
        const char* text;
        int length;
        int lineLength;
        int result;
        std::string wire;
    } cases[] = {
        {"even pieces", "ABCDEF", 0, 3, 10, "ABC\r\nDEF\r\n"},
        {"short last piece", "ABCDE", -1, 2, 11, "AB\r\nCD\r\nE\r\n"},
        {"length limits the text", "ABCDEF", 4, 10, 6, "ABCD\r\n"},
        {"bad line length", "ABC", 0, 0, -1, ""},
    };
    // Each piece gains two bytes: ABCDEF in threes is 2 x 5 = 10, and four characters in one line
    // of up to ten give 6. The wire is read back in each round so that no bytes are left for the
    // next.
    for (const Case& c : cases) {
        EXPECT_EQ(connection.SendInLines(c.text, c.length, c.lineLength), c.result) << c.name;
        EXPECT_EQ(PeerReads(c.wire.size()), c.wire) << c.name;
    }
}

TEST_F(SocketConnectionTest, FileSendAndReceive) {
    testsupport::TempDir dir;
    std::string source = dir.path() / "source.bin";
    std::string target = dir.path() / "target.bin";
    std::string content;
    // Both transfers need several pieces, 255 x 3 + 235 for the send. Modulo 251, bytes one piece
    // apart differ, so a lost or swapped piece shows up in the comparison.
    for (int i = 0; i < 1000; ++i) content += static_cast<char>(i % 251);
    std::ofstream(source, std::ios::binary) << content;

    long sent = 0;
    EXPECT_EQ(connection.SendFileContents(source, &sent), 0);
    EXPECT_EQ(sent, 1000);
    EXPECT_EQ(PeerReads(1000), content);
    EXPECT_EQ(connection.SendFileContents((dir.path() / "missing").string(), &sent), 1);

    PeerSends(content);
    peer.Close();
    long received = 0;
    EXPECT_EQ(connection.ReceiveIntoFile(target, &received, 1, 5), 0);
    EXPECT_EQ(received, 1000);
    std::stringstream written;
    written << std::ifstream(target, std::ios::binary).rdbuf();
    EXPECT_EQ(written.str(), content);
    EXPECT_EQ(connection.ReceiveIntoFile(target, &received, 3, 5), 1);
    EXPECT_EQ(connection.ReceiveIntoFile((dir.path() / "no" / "such").string(), &received, 1, 5), 2);
}

TEST_F(SocketConnectionTest, ReceiveIntoFileStopsOnSilenceOrWhenProgressSaysSo) {
    struct Stopper : CSocketConnection {
        int OnReceiveProgress(long total) override { return total < 4 ? 1 : 0; }
    } stopper;
    // Shares the accepted socket with the fixture's connection, which works because neither object
    // closes it.
    stopper.Attach(accepted.Handle(), platform::kInvalidSocket, {}, nullptr);
    testsupport::TempDir dir;
    std::string target = dir.path() / "t.bin";
    long total = 0;
    EndsAfterSeconds(30, [&] { EXPECT_EQ(stopper.ReceiveIntoFile(target, &total, 2, 30), 3); });  // silence
    PeerSends("12345");
    EXPECT_EQ(stopper.ReceiveIntoFile(target, &total, 2, 5), 6);
    EXPECT_EQ(total, 5);
}

TEST_F(SocketConnectionTest, AddressTextsAndLookUpsReportWhetherTheyFit) {
    char buf[64];
    EXPECT_EQ(connection.CopyPeerAddress(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "127.0.0.1");
    EXPECT_EQ(connection.CopyPeerAddress(buf, 9), 1);  // nine characters need ten bytes
    EXPECT_EQ(CSocketConnection::AddressOf("someone@localhost", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "127.0.0.1");
    EXPECT_EQ(CSocketConnection::AddressOf("localhost", buf, 4), 1);
    EXPECT_EQ(CSocketConnection::HostNameOf("not dotted", buf, sizeof buf), 2);
    EXPECT_EQ(CSocketConnection::HostNameOf("127.0.0.1", buf, sizeof buf), 0);
    EXPECT_GT(std::strlen(buf), 0u);
    EXPECT_EQ(CSocketConnection::HostNameOf("127.0.0.1", buf, 1), 1);
    EXPECT_GT(connection.GetReceiveBufferSize(), 0);
    EXPECT_EQ(connection.SetSendBufferSize(8192), 0);
    // Not an exact match, because Linux reserves and reports twice the size asked for.
    EXPECT_GE(connection.GetSendBufferSize(), 8192);
}

TEST(SocketFieldsTest, FieldsAreRunsBetweenSeparators) {
    // Runs of separators make no empty fields: "a,,b;c;" holds a, b and c.
    EXPECT_EQ(CountFields("", ",;"), 0);
    EXPECT_EQ(CountFields(",,;", ",;"), 0);
    EXPECT_EQ(CountFields("a,,b;c;", ",;"), 3);
    struct Case {
        const char* name;
        const char* text;
        int index;
        int size;
        int result;
        const char* field;
    } cases[] = {
        {"first", ",,alpha,beta", 0, 16, 0, "alpha"},   {"second", ",,alpha,beta", 1, 16, 0, "beta"},
        {"past the end", ",,alpha,beta", 2, 16, 1, ""}, {"negative index", "alpha", -1, 16, 1, ""},
        {"exact fit", "alpha", 0, 6, 0, "alpha"},       {"no room for the terminator", "alpha", 0, 5, 1, ""},
    };
    // "alpha" needs 6 bytes with its terminator, so size 6 succeeds and 5 gives 1. The buffer is
    // compared only on success; what a failed call leaves in it is not pinned down.
    for (const Case& c : cases) {
        char buf[16] = {};
        EXPECT_EQ(ExtractField(c.text, ",", c.index, buf, c.size), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_STREQ(buf, c.field) << c.name;
        }
    }
    long value = 0;
    EXPECT_EQ(ExtractFieldAsLong("x 42 -7", " ", 1, &value), 0);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(ExtractFieldAsLong("x 42 -7", " ", 2, &value), 0);
    EXPECT_EQ(value, -7);
    EXPECT_EQ(ExtractFieldAsLong("x 42 -7", " ", 3, &value), 1);
}

TEST(SocketFieldsTest, TrimLineEndCutsOneLineEnd) {
    struct Case {
        const char* text;
        const char* trimmed;
    } cases[] = {
        {"abc\r\n", "abc"},   {"abc\r", "abc"}, {"abc\n", "abc"}, {"abc\n\n", "abc\n"},
        {"abc\n\r", "abc\n"}, {"abc", "abc"},   {"", ""},         {"\r\n", ""},
    };
    // "\r\n" counts as one line end and goes whole, but "\n\r" loses only its CR and "\n\n" one
    // LF. Both overloads must agree.
    for (const Case& c : cases) {
        char buf[16];
        std::strcpy(buf, c.text);
        TrimLineEnd(buf);
        EXPECT_STREQ(buf, c.trimmed) << c.text;
        std::string s = c.text;
        TrimLineEnd(s);
        EXPECT_EQ(s, c.trimmed) << c.text;
    }
}

}  // namespace
