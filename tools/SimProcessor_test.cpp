/*
 * Checks the simulated processor from the client's side, over real loop-back connections. A small
 * OpenSSL client verifies the server's certificate, sends framed messages and returns the reply
 * text, while the simulator's own counters and records confirm what arrived. Each test gets a
 * temporary folder for the CA, which must exist before a simulator starts and is removed after the
 * test. The tests cover echo and chosen replies, version limits, refused connections, joining of
 * ended threads, session resumption and a failed start.
 */
#include "tools/SimProcessor.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace {

// A bare OpenSSL client trusting the simulator's CA, limited to the versions given.
class TestTlsClient {
public:
    // `session`, when given, is offered for resumption.
    TestTlsClient(const tools::SimProcessor& sim, int minVersion, int maxVersion,
                  SSL_SESSION* session = nullptr) {
        ctx_ = SSL_CTX_new(TLS_client_method());
        // Lets the client offer TLS 1.1 at all, so that the version range alone decides what it
        // speaks.
        SSL_CTX_set_security_level(ctx_, 0);
        SSL_CTX_set_cipher_list(ctx_, "DEFAULT:@SECLEVEL=0");
        SSL_CTX_set_min_proto_version(ctx_, minVersion);
        SSL_CTX_set_max_proto_version(ctx_, maxVersion);
        SSL_CTX_load_verify_locations(ctx_, sim.CaFile().c_str(), nullptr);
        // The handshake fails unless the certificate chains to the simulator's CA and, through
        // SSL_set1_host below, is issued for localhost.
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        fd_ = ConnectTo(sim.Port());
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        SSL_set1_host(ssl_, "localhost");
        // A session must be set before SSL_connect, which offers it in the hello.
        if (session) SSL_set_session(ssl_, session);
        connected_ = fd_ >= 0 && SSL_connect(ssl_) == 1;
    }
    ~TestTlsClient() {
        if (connected_) SSL_shutdown(ssl_);  // a session left without close_notify is not resumed
        SSL_free(ssl_);
        if (fd_ >= 0) ::close(fd_);
        SSL_CTX_free(ctx_);
    }

    // Static, so that a test can try a plain connect without TLS. Returns -1 on failure with
    // connect's errno, which is saved because close may change it.
    static int ConnectTo(uint16_t port) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        return fd;
    }

    bool connected() const { return connected_; }
    int version() const { return SSL_version(ssl_); }
    bool resumed() const { return SSL_session_reused(ssl_) == 1; }
    // Returns a counted reference that outlives this client; the caller frees it with
    // SSL_SESSION_free.
    SSL_SESSION* Session() const { return SSL_get1_session(ssl_); }
    // Failures come back as text, so a comparison with the expected reply fails and shows what
    // happened.
    std::string Exchange(const std::string& text) {
        std::string frame = tools::FrameMessage(text);
        SSL_write(ssl_, frame.data(), static_cast<int>(frame.size()));
        char header[2];
        // Expects both length bytes from one read, and SSL_read does not join records: this suits
        // a reply sent in one record, while a split or trickled one would end here.
        if (SSL_read(ssl_, header, 2) != 2) return "(no reply)";
        size_t length = (static_cast<unsigned char>(header[0]) << 8) | static_cast<unsigned char>(header[1]);
        std::string reply(length, '\0');
        size_t have = 0;
        while (have < length) {
            int n = SSL_read(ssl_, reply.data() + have, static_cast<int>(length - have));
            if (n <= 0) return "(cut)";
            have += static_cast<size_t>(n);
        }
        return reply;
    }

private:
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
    bool connected_ = false;
};

class SimProcessorTest : public ::testing::Test {
protected:
    tools::SimProcessorOptions Options() {
        tools::SimProcessorOptions options;
        options.folder = folder_.string();
        return options;
    }
    // Runs after the test body, when the simulators local to it are already gone.
    ~SimProcessorTest() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_ = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "simproc.XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer.
        return std::filesystem::path(::mkdtemp(pattern.data()));
    }();
};

TEST_F(SimProcessorTest, EchoesAndRecordsEveryMessageWithItsConnection) {
    tools::SimProcessor sim(Options());
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    TestTlsClient first(sim, TLS1_2_VERSION, TLS1_3_VERSION), second(sim, TLS1_2_VERSION, TLS1_3_VERSION);
    ASSERT_TRUE(first.connected() && second.connected());
    EXPECT_EQ("ONE", first.Exchange("ONE"));
    EXPECT_EQ("TWO", second.Exchange("TWO"));
    EXPECT_EQ("THREE", first.Exchange("THREE"));

    auto messages = sim.Messages();
    ASSERT_EQ(3u, messages.size());
    EXPECT_EQ(messages[0].connection, messages[2].connection);
    EXPECT_NE(messages[0].connection, messages[1].connection);
    // The explicit size is needed because the frame begins with a zero byte, which would end a
    // plain literal.
    EXPECT_EQ(std::string("\x00\x03TWO", 5), messages[1].frame);
}

TEST_F(SimProcessorTest, ResponderChoosesTheReply) {
    auto options = Options();
    options.responder = [](const tools::SimMessage& m) { return std::optional<std::string>("RE:" + m.text); };
    tools::SimProcessor sim(options);
    TestTlsClient client(sim, TLS1_2_VERSION, TLS1_3_VERSION);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ("RE:AUTH", client.Exchange("AUTH"));
}

TEST_F(SimProcessorTest, OldPeerModeSpeaksOnlyTls11) {
    auto options = Options();
    options.versions = tools::SimTlsVersions::kTls11Only;
    tools::SimProcessor sim(options);
    // The client offers everything from TLS 1.0 to 1.3, so the version agreed on is the server's
    // choice. The second client starts at 1.2 and shares no version with it.
    TestTlsClient old(sim, TLS1_VERSION, TLS1_3_VERSION);
    ASSERT_TRUE(old.connected());
    EXPECT_EQ(TLS1_1_VERSION, old.version());
    TestTlsClient modern(sim, TLS1_2_VERSION, TLS1_3_VERSION);
    EXPECT_FALSE(modern.connected());
}

TEST_F(SimProcessorTest, RefusingModeRefusesConnections) {
    auto options = Options();
    options.fault = tools::SimFault::kRefuseConnections;
    tools::SimProcessor sim(options);
    // Running here means the port is bound, though nothing listens on it.
    ASSERT_TRUE(sim.IsRunning());
    EXPECT_EQ(-1, TestTlsClient::ConnectTo(sim.Port()));
    EXPECT_EQ(ECONNREFUSED, errno);
}

TEST_F(SimProcessorTest, EndedConnectionThreadsAreJoinedAsTheyEnd) {
    tools::SimProcessor sim(Options());
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    TestTlsClient open(sim, TLS1_2_VERSION, TLS1_3_VERSION);
    ASSERT_EQ("OPEN", open.Exchange("OPEN"));
    // Each client is destroyed at the end of its round, but its server thread ends a little later,
    // hence the wait below instead of a direct comparison.
    for (int i = 0; i < 5; ++i) {
        TestTlsClient client(sim, TLS1_2_VERSION, TLS1_3_VERSION);
        ASSERT_EQ("X", client.Exchange("X"));
    }
    // The open connection's thread, and at most the last one that ended.
    EXPECT_TRUE(sim.WaitForConnectionThreads(2)) << sim.ConnectionThreads();
    // The one held open and the five from the loop. The held one must still answer after the
    // others were joined.
    EXPECT_EQ(6, sim.AcceptedConnections());
    EXPECT_EQ("OPEN", open.Exchange("OPEN"));
}

TEST_F(SimProcessorTest, SessionsResumeUnlessSwitchedOff) {
    for (const bool resumption : {true, false}) {
        for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
            auto options = Options();
            options.resumption = resumption;
            tools::SimProcessor sim(options);
            SSL_SESSION* session = nullptr;
            {
                // The inner scope closes the first connection properly before the second offers
                // its session.
                TestTlsClient first(sim, version, version);
                ASSERT_EQ("A", first.Exchange("A"));  // a TLS 1.3 ticket comes after the handshake
                session = first.Session();
            }
            TestTlsClient second(sim, version, version, session);
            ASSERT_EQ("B", second.Exchange("B"));  // answered after its handshake was counted
            EXPECT_EQ(resumption, second.resumed()) << "resumption " << resumption << ", version " << version;
            // A resumed handshake counts in both numbers: with resumption 2 and 1, without it 2
            // and 0.
            EXPECT_EQ(2, sim.Handshakes());
            EXPECT_EQ(resumption ? 1 : 0, sim.ResumedHandshakes());
            SSL_SESSION_free(session);
        }
    }
}

TEST_F(SimProcessorTest, WithoutAFolderItDoesNotStart) {
    // The default options leave the folder empty, which Start refuses before it makes certificates
    // or a socket.
    tools::SimProcessor sim(tools::SimProcessorOptions{});
    EXPECT_FALSE(sim.IsRunning());
    EXPECT_EQ("no folder for the CA certificate", sim.Error());
}

}  // namespace
