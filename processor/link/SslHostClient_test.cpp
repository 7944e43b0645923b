/*
 * Runs the link's TLS client against a simulated processor, while the client's deadlines follow a
 * clock that the tests move by hand. StartSim starts a simulator with a chosen fault or
 * certificate and reloads the provider to trust it, so it must come before a client that is meant
 * to connect is built. Connected then gives a ready client, and the tests compare the frames the
 * simulator took in, the reply, the error code and text, and the logged line. The time-out tests
 * run the client on a second thread, so that the first can move the clock.
 */
#include "processor/link/SslHostClient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "processor/link/HostAddressCache.h"
#include "processor/link/SspiProvider.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamSettings.h"
#include "server/params/ParamStore.h"
#include "server/request/TranRequest.h"
#include "tests/support/AdvanceUntil.h"
#include "tests/support/ServerOutput.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"
#include "tools/SimProcessor.h"

namespace {

using namespace std::chrono_literals;
using tools::SimCertificate;
using tools::SimFault;

// Measured on the hand-moved clock, so it does not run out in tests that leave the clock alone.
constexpr uint32_t kConnectMs = 30000;

class SslHostClientTest : public ::testing::Test {
protected:
    SslHostClientTest() { std::filesystem::create_directory(kLogFolder); }
    ~SslHostClientTest() override {
        sim_.reset();
        ::unsetenv("SSL_CERT_FILE");
    }

    // A simulated processor for this test, trusted through its CA, and the provider loaded to trust it.
    void StartSim(tools::SimProcessorOptions options = {}) {
        options.folder = dir_.path().string();
        // The old simulator is gone before its successor starts, since both are given the same
        // folder.
        sim_.reset();
        sim_ = std::make_unique<tools::SimProcessor>(options);
        // A failed ASSERT leaves only StartSim; the test that called it runs on.
        ASSERT_TRUE(sim_->IsRunning()) << sim_->Error();
        ::setenv("SSL_CERT_FILE", sim_->CaFile().c_str(), 1);
        // Reloaded because the CA file has just changed. Clients built before this hold a
        // credential that is no longer current and cannot connect with it.
        provider_.Unload();
        ASSERT_TRUE(provider_.Load());
    }

    // Starts from the default settings and replaces one value, keeping the field's type and name.
    // The new field is built from the old one before SetAt replaces that entry.
    void SetVerify(const std::string& value) {
        CParamSettings settings;
        settings.SetDefaults();
        CParmFieldMap map;
        settings.GetParmMap(map);
        const CParmField* field = map.Lookup(kParmVerifySslCertificate);
        map.SetAt(kParmVerifySslCertificate, CParmField(field->GetType(), field->GetName(), value));
        settings.SetParmMap(map);
        ASSERT_TRUE(params_.SetParamSettings(settings));
    }

    // What a client works with: the provider, the stop event, the parameters and the log.
    CProcessorContext Context() {
        // The address cache is not set here; the test that counts look-ups puts in its own.
        CProcessorContext context{};
        context.provider = &provider_;
        context.server.shutdown = &stop_;
        context.server.params = &params_;
        context.server.log = &testsupport::TestLog();
        return context;
    }

    // Uses EXPECT because ASSERT does not compile in a function that returns a value, so a client
    // that failed to connect is still handed back.
    std::unique_ptr<CSslHostClient> Connected(const std::string& host = "localhost") {
        auto client = std::make_unique<CSslHostClient>(Context());
        EXPECT_TRUE(client->Connect(host, sim_->Port(), kConnectMs))
            << client->GetErrorCode() << " " << client->GetErrorText();
        return client;
    }

    // Members are destroyed in the reverse of this order, so the folder and the clock outlive the
    // objects declared after them, the simulator being the first to go.
    testsupport::TempDir dir_{true};
    platform::ManualClock clock_;
    platform::ScopedClock scoped_{clock_};
    platform::Event stop_{true};
    CParamStore params_{testsupport::TestLog(), dir_ / "KTXQuillon.cfg"};
    CSspiProvider provider_;
    std::unique_ptr<tools::SimProcessor> sim_;
};

// 300 is 0x012C, so the frame must begin with the bytes 0x01 0x2C. The simulator answers with the
// message itself unless told otherwise, which is why the message is expected back as the reply.
TEST_F(SslHostClientTest, FramedMessageAndReplyByteForByte) {
    StartSim();
    auto client = Connected();
    const std::string message(300, 'M');
    ASSERT_TRUE(client->SendMessage(message)) << client->GetErrorText();
    auto received = sim_->Messages();
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ(std::string("\x01\x2C", 2) + message, received[0].frame);
    EXPECT_EQ(message, client->GetReplyText());
    EXPECT_FALSE(client->IsNoReply());
    EXPECT_TRUE(client->Disconnect());
}

// A refused text also clears the frame of the earlier request. Exchange then has zero bytes to
// send and fails in EncryptAndSend, so the simulator's count stays at one.
TEST_F(SslHostClientTest, RequestOfTheRecordIsFramedAndTooShortOnesAreRefused) {
    StartSim();
    auto client = Connected();
    CTranRequest record;
    record.m_HostResponse.m_OutgoingMessage = "AB";
    ASSERT_TRUE(client->SetRequest(record));
    ASSERT_TRUE(client->Exchange());
    for (const char* tooShort : {"", "A"}) {
        record.m_HostResponse.m_OutgoingMessage = tooShort;
        EXPECT_FALSE(client->SetRequest(record)) << '"' << tooShort << '"';
        EXPECT_FALSE(client->Exchange()) << "the earlier request is not framed any more";
        EXPECT_FALSE(client->SendMessage(tooShort));
    }
    auto received = sim_->Messages();
    ASSERT_EQ(1u, received.size()) << "nothing went out for the refused texts";
    // The literal is split so that A and B are not read as further hex digits of the second
    // escape, and the length 4 is given because the first byte is a NUL.
    EXPECT_EQ(std::string("\x00\x02"
                          "AB",
                          4),
              received[0].frame);
}

// 16382 characters and 2 length bytes make exactly the limit of 16384, and one character more is
// refused. The second send works on the same connection because the refusal came before anything
// was encrypted; for the same reason the no-reply flag is clear.
TEST_F(SslHostClientTest, MessageLargerThanOneRecordIsRefusedBeforeSending) {
    StartSim();
    auto client = Connected();
    EXPECT_FALSE(client->SendMessage(std::string(16383, 'x')));  // 16385 bytes framed
    EXPECT_EQ(3107, client->GetErrorCode());
    EXPECT_EQ("Message too large to Send!.", client->GetErrorText());
    EXPECT_FALSE(client->IsNoReply());
    EXPECT_TRUE(client->SendMessage(std::string(16382, 'x')));
}

// Two zero length bytes already complete the reply, so Exchange succeeds without waiting for text.
TEST_F(SslHostClientTest, ZeroLengthReplyIsACompleteEmptyReply) {
    tools::SimProcessorOptions options;
    options.responder = [](const tools::SimMessage&) { return std::optional<std::string>(""); };
    StartSim(options);
    auto client = Connected();
    ASSERT_TRUE(client->SendMessage("PING"));
    EXPECT_EQ("", client->GetReplyText());
}

// Replies that arrive in unusual shapes: each either completes or is no reply, never a partial answer.
TEST_F(SslHostClientTest, ReplyShapes) {
    struct Case {
        const char* name;
        SimFault fault;
        bool replied;
    };
    // The message goes out in each case, so the no-reply flag is expected to be the opposite of
    // success. An end in mid-reply must leave the reply text empty, whatever had arrived by then.
    const Case cases[] = {
        {"split across records and writes", SimFault::kSplitReply, true},
        {"renegotiated between its halves", SimFault::kRenegotiateMidReply, true},
        {"close_notify in mid-reply", SimFault::kCloseNotifyMidReply, false},
        {"reset in mid-reply", SimFault::kResetMidReply, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tools::SimProcessorOptions options;
        options.fault = c.fault;
        StartSim(options);
        auto client = Connected();
        const std::string message = "TCMP-MESSAGE-" + std::string(40, '7');
        EXPECT_EQ(c.replied, client->SendMessage(message)) << client->GetErrorText();
        EXPECT_EQ(!c.replied, client->IsNoReply());
        EXPECT_EQ(c.replied ? message : "", client->GetReplyText());
        // Shows that the renegotiation took place; the reply alone would look the same without it.
        if (c.fault == SimFault::kRenegotiateMidReply) {
            EXPECT_EQ(1, sim_->RenegotiationsDone());
        }
    }
}

// Replies that never complete end at the deadline counted from the send, however the bytes trickle in.
TEST_F(SslHostClientTest, IncompleteReplyEndsAtItsDeadlineAsNoReply) {
    struct Case {
        const char* name;
        SimFault fault;
        size_t bytesFirst;  // reply bytes the simulator has sent before the clock moves
    };
    const Case cases[] = {
        {"no reply", SimFault::kNoReply, 0},
        {"length announcing more than follows", SimFault::kOverlongLength, 12},
        {"trickled byte by byte", SimFault::kTrickleReply, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tools::SimProcessorOptions options;
        options.fault = c.fault;
        options.trickleDelay = 200ms;
        StartSim(options);
        auto client = Connected();
        auto result =
            std::async(std::launch::async, [&] { return client->SendMessage(std::string(200, 'T')); });
        // Once the message has arrived, the client has already read its start tick, so the clock
        // steps that follow count in full against the deadline. The second wait puts the client in
        // the middle of the reply where the case calls for it.
        ASSERT_TRUE(sim_->WaitForMessages(1));
        ASSERT_TRUE(sim_->WaitForReplyBytes(c.bytesFirst));
        // In steps, so that a wait that reads the clock again as it begins still sees the time pass.
        const std::chrono::milliseconds moved = testsupport::AdvanceUntil(clock_, result, 1000ms, 120000ms);
        ASSERT_EQ(std::future_status::ready, result.wait_for(0s));
        // The reply limit is 35000 ms, so an earlier end would mean that something other than the
        // deadline stopped the wait.
        EXPECT_GE(moved, 35000ms);
        EXPECT_FALSE(result.get());
        EXPECT_TRUE(client->IsNoReply());
        EXPECT_EQ(3010, client->GetErrorCode());
        EXPECT_EQ("", client->GetReplyText());
    }
}

// With the clock standing still, the reply deadline cannot pass, so it is the stop event that ends
// the wait. The 20 seconds are real time and bound a client that hangs. The request had gone out,
// so the result counts as no reply.
TEST_F(SslHostClientTest, StopEventEndsTheReplyWaitAtOnce) {
    tools::SimProcessorOptions options;
    options.fault = SimFault::kNoReply;
    StartSim(options);
    auto client = Connected();
    auto result = std::async(std::launch::async, [&] { return client->SendMessage("WAITING"); });
    ASSERT_TRUE(sim_->WaitForMessages(1));
    stop_.Set();  // the clock never moves
    ASSERT_EQ(std::future_status::ready, result.wait_for(20s));
    EXPECT_FALSE(result.get());
    EXPECT_TRUE(client->IsNoReply());
}

TEST_F(SslHostClientTest, ConnectFailuresAreLoggedWithCodeAndText) {
    StartSim();
    const int port = sim_->Port();
    sim_->Stop();  // nothing listens there now
    CSslHostClient refused(Context());
    EXPECT_FALSE(refused.Connect("localhost", port, kConnectMs));
    CSslHostClient unknown(Context());
    EXPECT_FALSE(unknown.Connect("no-such-host.invalid", port, kConnectMs));

    EXPECT_TRUE(testsupport::AwaitLogged(
        "ConnectToServerByHostName - Faied - [3006]Socket Error Trying to Connect Error 3006 "));
    // The look-up's error number depends on the platform's resolver, so the expected line is built
    // from the code the client reports. The .invalid domain is reserved and does not resolve.
    const int code = unknown.GetErrorCode();
    EXPECT_TRUE(testsupport::AwaitLogged("ConnectToServerByHostName - Faied - [" + std::to_string(code) +
                                         "]DNS Lookup of 'no-such-host.invalid' Failed with Error " +
                                         std::to_string(code) + ". "));
}

TEST_F(SslHostClientTest, HandshakeFailures) {
    struct Case {
        const char* name;
        SimFault fault;
        tools::SimTlsVersions versions;
        int code;
        std::string text;
    };
    // The first and last cases fail inside the TLS engine with 3102 and a status: -2146893054 is
    // kSecUnsupportedFunction (0x80090302) and -2146893018 is kSecIllegalMessage (0x80090326). The
    // reset gives no engine status; the handshake loop sees the connection end and reports 3103.
    const Case cases[] = {
        {"peer offering only TLS 1.1", SimFault::kNone, tools::SimTlsVersions::kTls11Only, 3102,
         "InitializeSecurityContext Failed(B) - Status = -2146893054"},
        {"reset in mid-handshake", SimFault::kResetInHandshake, tools::SimTlsVersions::kAny, 3103,
         "Server disconnected unexpectedly."},
        {"garbage instead of a TLS record", SimFault::kGarbageInHandshake, tools::SimTlsVersions::kAny, 3102,
         "InitializeSecurityContext Failed(B) - Status = -2146893018"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tools::SimProcessorOptions options;
        options.fault = c.fault;
        options.versions = c.versions;
        StartSim(options);
        CSslHostClient client(Context());
        auto result = std::async(std::launch::async,
                                 [&] { return client.Connect("localhost", sim_->Port(), kConnectMs); });
        ASSERT_EQ(std::future_status::ready, result.wait_for(20s)) << "no clock move is needed";
        EXPECT_FALSE(result.get());
        EXPECT_EQ(c.code, client.GetErrorCode());
        EXPECT_EQ(c.text, client.GetErrorText());
        EXPECT_TRUE(testsupport::AwaitLogged("PerformClientHandshake - Faied - [" + std::to_string(c.code) +
                                             "]" + c.text + " "));
    }
}

TEST_F(SslHostClientTest, HostAddressIsKeptUntilAConnectOrHandshakeFails) {
    CHostAddressCache addresses;
    auto connect = [&] {
        CProcessorContext context = Context();
        context.addresses = &addresses;
        CSslHostClient client(context);
        return client.Connect("localhost", sim_->Port(), kConnectMs);
    };
    StartSim();
    EXPECT_TRUE(connect());
    EXPECT_TRUE(connect());
    EXPECT_EQ(1u, addresses.ResolverCalls()) << "the second connection used the kept address";

    // The simulator is replaced but the cache is kept. The first failing handshake still uses the
    // kept address, so the count stays at 1; it then drops the address, so the next connect looks
    // it up again and makes 2.
    tools::SimProcessorOptions garbage;
    garbage.fault = SimFault::kGarbageInHandshake;
    StartSim(garbage);
    EXPECT_FALSE(connect());
    EXPECT_EQ(1u, addresses.ResolverCalls());
    EXPECT_FALSE(connect());
    EXPECT_EQ(2u, addresses.ResolverCalls()) << "looked up again after the failed handshake";

    // The last failed handshake dropped the address as well, so this connect makes 3. Being
    // refused, it drops the address in turn, and the one after it makes 4.
    StartSim();
    const int port = sim_->Port();
    sim_->Stop();
    CProcessorContext context = Context();
    context.addresses = &addresses;
    CSslHostClient refused(context);
    EXPECT_FALSE(refused.Connect("localhost", port, kConnectMs));
    EXPECT_EQ(3u, addresses.ResolverCalls()) << "looked up again after the failed handshake";
    CSslHostClient again(context);
    EXPECT_FALSE(again.Connect("localhost", port, kConnectMs));
    EXPECT_EQ(4u, addresses.ResolverCalls()) << "looked up again after the refused connect";
}

// The simulator takes the connection but does not answer, so the handshake deadline has to end
// Connect. The code and text are those of a closed peer, because the handshake loop treats both as
// a read of zero bytes.
TEST_F(SslHostClientTest, HandshakeThatNeverStartsEndsAfterTenSeconds) {
    tools::SimProcessorOptions options;
    options.fault = SimFault::kNoHandshake;
    StartSim(options);
    CSslHostClient client(Context());
    auto result =
        std::async(std::launch::async, [&] { return client.Connect("localhost", sim_->Port(), kConnectMs); });
    ASSERT_TRUE(sim_->WaitForRawConnections(1));  // the client's hello arrived: its deadline runs
    // In steps, so that a client which reads the clock again as its wait begins still sees the time pass; it
    // must not end before the ten seconds.
    const std::chrono::milliseconds moved = testsupport::AdvanceUntil(clock_, result, 1000ms, 60000ms);
    ASSERT_EQ(std::future_status::ready, result.wait_for(0s));
    EXPECT_GE(moved, 10000ms);
    EXPECT_FALSE(result.get());
    EXPECT_EQ(3103, client.GetErrorCode());
    EXPECT_EQ("Server disconnected unexpectedly.", client.GetErrorText());
}

// The gateway's certificate with parameter 10: checked only for exactly "Y".
TEST_F(SslHostClientTest, CertificateCheck) {
    struct Case {
        const char* name;
        SimCertificate certificate;
        const char* issuedFor;
        const char* connectTo;
        const char* verify;
        int code;  // 0: accepted
        std::string text;
    };
    const Case cases[] = {
        {"valid", SimCertificate::kValid, "localhost", "localhost", "Y", 0, ""},
        {"valid for the dotted address", SimCertificate::kValid, "127.0.0.1", "127.0.0.1", "Y", 0, ""},
        {"expired", SimCertificate::kExpired, "localhost", "localhost", "Y", -2146762495,
         "VerifyCertificateChain Failed (F) - Error = -2146762495 more: SSL Certificate is Expired."},
        {"issued for another name", SimCertificate::kOtherName, "localhost", "localhost", "Y", -2146762481,
         "VerifyCertificateChain Failed (F) - Error = -2146762481 more: SSL Certificate Common Name Does Not "
         "Match."},
        {"name where an address is dialled", SimCertificate::kValid, "localhost", "127.0.0.1", "Y",
         -2146762481,
         "VerifyCertificateChain Failed (F) - Error = -2146762481 more: SSL Certificate Common Name Does Not "
         "Match."},
        {"self-signed", SimCertificate::kSelfSigned, "localhost", "localhost", "Y", -2146762487,
         "VerifyCertificateChain Failed (F) - Error = -2146762487 more: SSL Certificate - Untrusted Root"},
        {"for clients only", SimCertificate::kClientPurpose, "localhost", "localhost", "Y", -2146762490,
         "VerifyCertificateChain Failed (F) - Error = -2146762490 more: CERT_E_PURPOSE"},
        {"expired, lower-case y", SimCertificate::kExpired, "localhost", "localhost", "y", 0, ""},
        {"self-signed, not asked", SimCertificate::kSelfSigned, "localhost", "localhost", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parameter is read during Connect, so it has to be stored before that call.
        SetVerify(c.verify);
        tools::SimProcessorOptions options;
        options.certificate = c.certificate;
        options.hostName = c.issuedFor;
        StartSim(options);
        CSslHostClient client(Context());
        const bool connected = client.Connect(c.connectTo, sim_->Port(), kConnectMs);
        EXPECT_EQ(c.code == 0, connected) << client.GetErrorText();
        if (c.code == 0) {
            EXPECT_TRUE(client.SendMessage("CHECKED"));
            continue;
        }
        EXPECT_EQ(c.code, client.GetErrorCode());
        EXPECT_EQ(c.text, client.GetErrorText());
        EXPECT_TRUE(testsupport::AwaitLogged("VerifyServerCertificate - Failed - [" + std::to_string(c.code) +
                                             "]" + c.text + " "));
    }
}

TEST_F(SslHostClientTest, SecondConnectionResumesTheSession) {
    StartSim();
    // The first client is destroyed before the second connects, so the session must be kept
    // outside the client. Only the second connection can resume, as the first has nothing to
    // resume from.
    for (int i = 0; i < 2; ++i) {
        auto client = Connected();
        ASSERT_TRUE(client->SendMessage("RESUME"));  // also takes in the session tickets of TLS 1.3
        EXPECT_EQ(i == 1, client->IsSessionReused()) << "connection " << i;
    }
}

// Each thread builds, uses and destroys its own client, while the provider and its credential are
// shared. A thread that fails returns the error text, which then shows up in the comparison with
// the expected reply.
TEST_F(SslHostClientTest, ClientsOfSeveralThreadsShareTheCredential) {
    StartSim();
    std::vector<std::future<std::string>> replies;
    for (int i = 0; i < 8; ++i) {
        replies.push_back(std::async(std::launch::async, [this, i] {
            CSslHostClient client(Context());
            const std::string message = "WORKER-" + std::to_string(i);
            if (!client.Connect("localhost", sim_->Port(), kConnectMs) || !client.SendMessage(message))
                return client.GetErrorText();
            return client.GetReplyText();
        }));
    }
    for (int i = 0; i < 8; ++i) EXPECT_EQ("WORKER-" + std::to_string(i), replies[i].get());
    // Eight distinct connection numbers show that no two clients shared a connection.
    std::set<int> connections;
    for (const auto& message : sim_->Messages()) connections.insert(message.connection);
    EXPECT_EQ(8u, connections.size());
}

// Covers two ways of lacking a current credential: nothing was loaded when the client was built,
// or what it took has since been unloaded. Both fail before the first handshake message with
// -2146893055, which is kSecInvalidHandle (0x80090301). The open client goes on working because
// only the handshake asks whether the credential is current.
TEST_F(SslHostClientTest, ConnectionNeedsALoadedProvider) {
    StartSim();
    provider_.Unload();
    CSslHostClient builtBeforeLoad(Context());
    ASSERT_TRUE(provider_.Load());
    CSslHostClient builtWhileLoaded(Context());
    auto open = Connected();
    EXPECT_TRUE(provider_.Unload());
    EXPECT_TRUE(provider_.Unload()) << "twice is harmless";
    EXPECT_FALSE(provider_.IsLoaded());

    for (CSslHostClient* client : {&builtBeforeLoad, &builtWhileLoaded}) {
        EXPECT_FALSE(client->Connect("localhost", sim_->Port(), kConnectMs));
        EXPECT_EQ(3102, client->GetErrorCode());
        EXPECT_EQ("InitializeSecurityContext Failed (A) - Status = -2146893055", client->GetErrorText());
    }
    // A connection made before the unload finishes on its own reference.
    EXPECT_TRUE(open->SendMessage("STILL-OPEN"));

    // A client takes its credential when it is built, so a new one is needed to use the reloaded
    // provider.
    ASSERT_TRUE(provider_.Load());
    EXPECT_TRUE(Connected()->SendMessage("RELOADED"));
}

TEST(SslHostClientHeaderLinesTest, SplitsHeadersFromBody) {
    struct Case {
        const char* text;
        std::list<std::string> lines;
        std::string body;
    };
    // CRs vanish from the header lines but stay in the body. A leading empty line means no headers
    // at all, and without an empty line the body is empty.
    const Case cases[] = {
        {"A: 1\r\nB: 2\r\n\r\nbody\r\nmore", {"A: 1", "B: 2"}, "body\r\nmore"},
        {"only\nlines", {"only", "lines"}, ""},
        {"\nbody first", {}, "body first"},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        // Filled beforehand to show that both outputs are cleared, even for an empty text.
        std::list<std::string> lines{"stale"};
        std::string body = "stale";
        EXPECT_EQ(static_cast<int>(c.lines.size()), CSslHostClient::SplitHeaderLines(c.text, lines, body))
            << c.text;
        EXPECT_EQ(c.lines, lines) << c.text;
        EXPECT_EQ(c.body, body) << c.text;
    }
}

}  // namespace
