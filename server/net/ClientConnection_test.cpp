/*
 * Drives the login conversation of a client connection from the client's side and checks the reply
 * codes, texts and log lines that come back. Most of the work runs over a real loop-back socket: a
 * fixture starts the server, a PosClient reads the greeting, encrypts the challenge under a login
 * key and sends its answer. The tests together pin the order of the server's checks: challenge
 * answer, connection limit, then critical stop. A second, smaller fixture calls a connection
 * object directly, with no server or socket. Server threads work alongside the test, so log lines
 * and connection counts are polled for rather than read once.
 */
#include "server/net/ClientConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "server/LockedText.h"
#include "server/OpenItemsCounter.h"
#include "server/crypto/CryptoService.h"
#include "server/log/CriticalStop.h"
#include "server/log/LogWriter.h"
#include "server/net/ClientTcpServer.h"
#include "server/params/ParamSettings.h"
#include "server/params/ParamStore.h"
#include "server/request/RequestQueue.h"
#include "tests/support/PollUntil.h"
#include "tests/support/ServerOutput.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"
#include "tools/PosClient.h"

namespace {

using namespace std::chrono_literals;
using tools::Bytes;
using tools::PosClient;

constexpr int kReadMs = 10000;  // generous bound for a frame the server sends at once

using testsupport::AwaitLogged;

// A context of the test's own crypto service, parameter store and critical-stop switch; the rest is shared by
// the tests of this file.
CServerContext ContextWith(CCryptoService& crypto, CParamStore& params, CCriticalStop& stop) {
    // Function-local statics are built at the first call and live until the program ends, so the
    // pointers handed out here stay valid for later tests. The three arguments are passed on by
    // address and must outlive whatever receives the context.
    static CRequestQueue queue;
    static CRequestQueue reversals;
    static COpenItemsCounter openItems{testsupport::TestLog()};
    static CLockedText batchNo;
    static CLockedText connect;
    static platform::Event shutdown{true};
    return CServerContext{&queue,     &reversals, &crypto,  &params,   &stop,
                          &openItems, &batchNo,   &connect, &shutdown, &testsupport::TestLog()};
}
using testsupport::Reply;
using testsupport::ReplyOf;

// ---- fixture: a working folder of its own, a started crypto service, a parameter store, a critical-stop
// switch and the POS client server on a free loop-back port ----

class ClientLoginTest : public ::testing::Test {
protected:
    // The order matters: the crypto service is running and the parameters are filled in before a
    // server exists that could accept a client. EXPECT is used because the ASSERT macros return
    // from the function, which a constructor does not allow.
    ClientLoginTest() {
        std::filesystem::create_directory("KELTRIX_LOGS");
        EXPECT_TRUE(crypto_.Start());
        EXPECT_TRUE(params_.SetDefaultRecord());
        server_ = std::make_unique<CClientTcpServer>(ContextWith(crypto_, params_, stop_));
        // Port 0 lets the system choose a free port, so parallel test runs do not collide; Connect
        // asks the server which one it got.
        EXPECT_EQ(0, server_->Start(0));
    }
    // The server goes first, because its connections use the crypto service through the context.
    // Stopping crypto_ while a login is still running would pull it from under that login.
    ~ClientLoginTest() override {
        server_.reset();
        crypto_.Stop();
        testsupport::TestLog().Flush();
    }

    // A client connected to the server (with the published login keys unless told otherwise).
    std::unique_ptr<PosClient> Connect(PosClient::Keys keys = PosClient::PublishedLoginKeys()) {
        // This opens the socket and leaves the greeting unread, for tests that want the raw frame
        // or expect a refusal in its place. EXPECT again, as ASSERT cannot be used in a function
        // that returns a value.
        auto client = std::make_unique<PosClient>(std::move(keys));
        EXPECT_TRUE(client->Connect("127.0.0.1", static_cast<uint16_t>(server_->GetPort())));
        return client;
    }
    // A client that has read its greeting.
    std::unique_ptr<PosClient> Greeted(PosClient::Keys keys = PosClient::PublishedLoginKeys()) {
        auto client = Connect(std::move(keys));
        EXPECT_TRUE(client->ReadGreeting(kReadMs)) << "no greeting";
        return client;
    }

    // Reads the current settings, changes the two password fields and writes the whole set back,
    // so the other parameters keep their values. A failing ASSERT leaves this helper but not the
    // test that called it.
    void SetPassword(const std::string& use, const std::string& password) {
        CParamSettings settings = params_.GetParamSettings();
        CParmFieldMap map;
        settings.GetParmMap(map);
        ASSERT_TRUE(map.Lookup(kParmUsePassword)->SetValue(use));
        ASSERT_TRUE(map.Lookup(kParmPassword)->SetValue(password));
        settings.SetParmMap(map);
        ASSERT_TRUE(params_.SetParamSettings(settings));
    }

    // The server changes its count on its own threads, some time after a client connects or
    // leaves. The second look turns a poll that ran out into a failure showing the actual count.
    void WaitForConnectionCount(int count) {
        testsupport::PollUntil([&] { return server_->GetConnectionCount() == count; });
        ASSERT_EQ(count, server_->GetConnectionCount());
    }

    // Declared first so that it is destroyed last, after the members that may still use files in
    // the folder.
    testsupport::TempDir dir_{true};
    // Tests that install it run the login time-out across the wrap of the tick count. It outlives the server,
    // whose threads may still read it.
    platform::ManualClock clock_{platform::TimePoint{}, 0xFFFFF000u};
    CCryptoService crypto_{params_, testsupport::TestLog()};
    CParamStore params_{testsupport::TestLog()};
    CCriticalStop stop_{testsupport::TestLog()};
    // Held by pointer so that it can be built in the constructor body, once the members above are
    // ready, and be destroyed ahead of them.
    std::unique_ptr<CClientTcpServer> server_;
};

TEST_F(ClientLoginTest, GreetingFrameCarriesThePublicKeyAndAFreshChallenge) {
    auto client = Connect();
    // ReadFrame rather than ReadGreeting, because the comparison below needs the frame's raw
    // bytes.
    auto frame = client->ReadFrame(kReadMs);
    ASSERT_TRUE(frame);
    auto greeting = tools::ParseGreeting(*frame);
    ASSERT_TRUE(greeting);
    // The key and challenge differ between runs, so they are parsed out, turned back into hex and
    // put into the expected text. The comparison therefore proves the layout around them and the
    // hex notation; their content is checked separately further down.
    const std::string keyHex = tools::ToHex(greeting->publicKeyBlob);
    const std::string challengeHex = tools::ToHex(greeting->challenge);
    // The literal is split after \x1c because a hex escape takes in all hex digits that follow:
    // "\x1c000" would be read as one oversized character.
    EXPECT_EQ(std::string("\x1c"
                          "000\x02") +
                  "<?xml version=\"1.0\"?>\r\n<RStream>\r\n\t<CmdResponse>\r\n"
                  "\t\t<ResponseOrigin>Server</ResponseOrigin>\r\n"
                  "\t\t<KTXXReturnCode>000000</KTXXReturnCode>\r\n"
                  "\t\t<CmdStatus>Success</CmdStatus>\r\n"
                  "\t\t<TextResponse>CONNECTED to KTX_IP! -- Password ?\x11" +
                  keyHex + "\x12\x1e" + challengeHex +
                  "\x1f</TextResponse>\r\n"
                  "\t\t<UserTraceData></UserTraceData>\r\n"
                  "\t</CmdResponse>\r\n</RStream>\r\n\x03",
              frame->raw);
    // The key is the service's exported public key: a 1024-bit RSA key exchange blob with exponent 65537.
    EXPECT_EQ("\x11" + keyHex + "\x12", crypto_.GetPublicKeyText());
    auto key = tools::ParsePublicKeyBlob(greeting->publicKeyBlob);
    ASSERT_TRUE(key);
    EXPECT_EQ(1024u, key->bits);
    EXPECT_EQ(65537u, key->exponent);
    // 32 upper-case digits stand for a challenge of 16 bytes.
    EXPECT_TRUE(std::regex_match(challengeHex, std::regex("[0-9A-F]{32}")));

    // Every connection gets its own challenge.
    auto second = Greeted();
    EXPECT_NE(greeting->challenge, second->greeting()->challenge);

    // The connect line is written by the server's side, so it may appear after the greeting has
    // been read. regex_match has to cover the whole line, which means the port must be logged as
    // exactly four digits.
    EXPECT_TRUE(testsupport::AwaitLog([] {
        bool connectLogged = false;
        for (const auto& line : testsupport::LogLines())
            connectLogged |=
                std::regex_match(line, std::regex("Socket Connect from 127\\.0\\.0\\.1:[0-9]{4}"));
        return connectLogged;
    }));
}

TEST_F(ClientLoginTest, EachFormLogsInUnderItsKey) {
    // "M" exactly selects key 3; every other form (none included) key 1. The client's own challenge comes
    // back under the same key (checked by the client's `verified`).
    for (const char* form : {"M", "", "m", "MM", "2"}) {
        // A new client for each form, since the answer belongs to the challenge of one connection.
        auto client = Greeted();
        bool verified = false;
        Reply reply = ReplyOf(client->Login(form, "", &verified));
        EXPECT_EQ("002000", reply.code) << "form " << form;
        EXPECT_EQ("Success", reply.status) << "form " << form;
        EXPECT_TRUE(verified) << "form " << form << ": " << reply.text;
    }
    // An answer under the other key is refused, both ways round.
    const PosClient::Keys published = PosClient::PublishedLoginKeys();
    // With the keys exchanged, the client answers form "M" under key 1 and the others under key 3,
    // the opposite of what the server expects.
    const PosClient::Keys swapped{published.loginKey3, published.loginKey1};
    for (const char* form : {"M", "m"}) {
        auto client = Greeted(swapped);
        Reply reply = ReplyOf(client->Login(form, ""));
        EXPECT_EQ("002010", reply.code) << "form " << form;
        EXPECT_EQ("Password Failed!(Challenge/Response) -- Disconnecting.", reply.text);
    }
}

TEST_F(ClientLoginTest, LoginMessageRules) {
    const char kFS = '\x1c', kRS = '\x1e', kUS = '\x1f', kDC1 = '\x11', kDC2 = '\x12', kETX = '\x03';
    const std::string own = "00112233";
    // The message is a function, not a string, because the right answers are known only once the
    // greeting of that case's connection has arrived. A case picks the answer under key 3 or key 1
    // to suit its form.
    struct Case {
        const char* name;
        const char* use;       // parameter 7
        const char* password;  // parameter 8
        std::function<std::string(const std::string& answer3, const std::string& answer1)> message;
        const char* code;
        std::string text;  // expected TextResponse; empty: not compared
    };
    // The proof expected back from the server: the four bytes that `own` spells in hex, encrypted
    // under key 3. The two must be changed together.
    const std::string ownUnderKey3 =
        tools::ToHex(tools::Rc4(PosClient::PublishedLoginKeys().loginKey3, Bytes{0x00, 0x11, 0x22, 0x33}));
    // Builds a well-formed login of form "M": FS M RS answer US DC1 own challenge DC2 tail ETX.
    // The tail is where the password stands.
    auto login = [&](const std::string& answer, const std::string& tail) {
        return std::string(1, kFS) + "M" + kRS + answer + kUS + kDC1 + own + kDC2 + tail + kETX;
    };
    // The parameter is an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold.
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    // Most cases bend one part of a valid login and leave the rest intact, so the code points to
    // the rule that was broken. A right answer has 32 digits, hence the neighbours of 30 and 34.
    // In the case with text after the ETX, the right answer stands behind the ETX, so the message
    // that counts has no RS and must fail.
    const Case cases[] = {
        {"trailing text without a password", "N", "",
         [&](auto a3, auto) { return login(a3, "anything at all"); }, "002000",
         std::string("Login Verified.\x1e") + ownUnderKey3 + "\x1f"},
        {"an answer after the ETX is not read", "N", "",
         [&](auto, auto a1) { return std::string("x") + kETX + kRS + a1 + kUS + kDC1 + own + kDC2 + kETX; },
         "002010", "Password Failed!(Challenge/Response) -- Disconnecting."},
        {"no form, key 1", "N", "",
         [&](auto, auto a1) { return std::string(1, kRS) + a1 + kUS + kDC1 + own + kDC2 + kETX; }, "002000",
         ""},
        {"FS after the RS is no form, key 1", "N", "",
         [&](auto, auto a1) { return std::string(1, kRS) + a1 + kUS + kFS + "M" + kDC1 + own + kDC2 + kETX; },
         "002000", ""},
        {"odd client challenge still counts", "N", "",
         [&](auto a3, auto) {
             // "ABC" has three digits and so does not form whole bytes. The login succeeds, but
             // the proof between RS and US in the reply is empty. Leaving the challenge out
             // altogether, as in the next case, is refused with 002020.
             return std::string(1, kFS) + "M" + kRS + a3 + kUS + kDC1 + "ABC" + kDC2 + kETX;
         },
         "002000", "Login Verified.\x1e\x1f"},
        {"no client challenge: old client", "N", "",
         [&](auto a3, auto) { return std::string(1, kFS) + "M" + kRS + a3 + kUS + kETX; }, "002020",
         "Requires KTXClientX Upgrade to 3.xx or Above. - Failed! -- Disconnecting."},
        {"answer of 30 hex characters", "N", "", [&](auto a3, auto) { return login(a3.substr(0, 30), ""); },
         "002010", "Password Failed!(Challenge/Response) -- Disconnecting."},
        {"answer of 34 hex characters", "N", "", [&](auto a3, auto) { return login(a3 + "00", ""); },
         "002010", "Password Failed!(Challenge/Response) -- Disconnecting."},
        {"lower-case answer", "N", "", [&](auto a3, auto) { return login(lower(a3), ""); }, "002010",
         "Password Failed!(Challenge/Response) -- Disconnecting."},
        {"no RS", "N", "",
         [&](auto a3, auto) { return std::string(1, kFS) + "M" + a3 + kUS + kDC1 + own + kDC2 + kETX; },
         "002010", "Password Failed!(Challenge/Response) -- Disconnecting."},
        {"no US after the RS", "N", "",
         [&](auto a3, auto) { return std::string(1, kFS) + "M" + kUS + kRS + a3 + kDC1 + own + kDC2 + kETX; },
         "002010", "Password Failed!(Challenge/Response) -- Disconnecting."},
        {"password right", "Y", "Secret1", [&](auto a3, auto) { return login(a3, "Secret1"); }, "002000", ""},
        {"password in another case", "Y", "Secret1", [&](auto a3, auto) { return login(a3, "secret1"); },
         "002009", "Password Failed!(Client/Server) -- Disconnecting."},
        {"password missing", "Y", "Secret1", [&](auto a3, auto) { return login(a3, ""); }, "002009",
         "Password Failed!(Client/Server) -- Disconnecting."},
        {"empty password asked for", "Y", "", [&](auto a3, auto) { return login(a3, ""); }, "002000", ""},
        {"password not asked for", "N", "Secret1", [&](auto a3, auto) { return login(a3, "wrong"); },
         "002000", ""},
    };
    for (const Case& c : cases) {
        // Set before the client connects, so the new values hold however early the server reads
        // them.
        SetPassword(c.use, c.password);
        auto client = Greeted();
        const PosClient::Keys keys = PosClient::PublishedLoginKeys();
        // RC4 is a stream cipher, so both answers start from a fresh key stream over the challenge
        // of this very connection.
        const std::string a3 = tools::ToHex(tools::Rc4(keys.loginKey3, client->greeting()->challenge));
        const std::string a1 = tools::ToHex(tools::Rc4(keys.loginKey1, client->greeting()->challenge));
        ASSERT_TRUE(client->SendRaw(c.message(a3, a1))) << c.name;
        Reply reply = ReplyOf(client->ReadFrame(kReadMs));
        EXPECT_EQ(c.code, reply.code) << c.name;
        // Only 002000 counts as success. The code is wrapped in a std::string so that the text is
        // compared and not the pointer.
        EXPECT_EQ(c.code == std::string("002000") ? "Success" : "Error", reply.status) << c.name;
        if (!c.text.empty()) {
            EXPECT_EQ(c.text, reply.text) << c.name;
        }
    }
}

TEST_F(ClientLoginTest, LoginArrivingInPiecesIsReadUpToItsEtx) {
    // Installed before the client connects, so the server measures the whole login on the manual
    // clock.
    platform::ScopedClock useClock(clock_);
    SetPassword("Y", "Secret1");
    auto client = Greeted();
    // The bytes after the ETX follow the password directly. If they were read as part of it, the
    // login would fail with 002009.
    const std::string message = client->BuildLogin("M", "Secret1") + "after the ETX";
    // The three pieces are bytes 0 to 4, bytes 5 to 39 (35 bytes), and the rest with the ETX.
    const size_t cut1 = 5, cut2 = 40;
    ASSERT_TRUE(client->SendRaw(message.substr(0, cut1)));
    std::this_thread::sleep_for(50ms);  // let each piece arrive on its own
    clock_.Advance(15s);
    ASSERT_TRUE(client->SendRaw(message.substr(cut1, cut2 - cut1)));
    std::this_thread::sleep_for(50ms);
    // 15 s and 14 s make 29 s, just inside the limit of thirty. The sleeps add nothing, since they
    // pass in real time and the manual clock moves only through Advance.
    clock_.Advance(14s);
    ASSERT_TRUE(client->SendRaw(message.substr(cut2)));
    bool verified = false;
    Reply reply = ReplyOf(client->ReadLoginReply(&verified, kReadMs));
    EXPECT_EQ("002000", reply.code);
    EXPECT_TRUE(verified) << reply.text;
}

TEST_F(ClientLoginTest, SilentClientIsRefusedAfterThirtySeconds) {
    platform::ScopedClock useClock(clock_);
    auto client = Greeted();
    // The server notices the time-out at its next one-second receive; move the clock until it answers.
    std::optional<tools::Frame> frame;
    // At most 40 reads of 250 ms, about ten seconds of real time. Advancing again in each round
    // also covers a server that takes its starting time only after the first advance.
    for (int i = 0; i < 40 && !frame; ++i) {
        clock_.Advance(30s);
        frame = client->ReadFrame(250);
    }
    Reply reply = ReplyOf(frame);
    EXPECT_EQ("002002", reply.code);
    EXPECT_EQ("Error", reply.status);
    EXPECT_EQ("Login Failed! -- Disconnecting.", reply.text);
    // The logged copy reads "Warning" where the message says "Error". The reply is sent before it is logged.
    auto warned = [] {
        bool found = false;
        for (const auto& line : testsupport::LogLines()) {
            if (line.find("Login Failed! -- Disconnecting.") == std::string::npos) continue;
            // Plain assignment: with several matching lines, the last one decides. "Error" must be
            // gone from the whole line, not just from the status tag.
            found = line.find("<CmdStatus>Warning</CmdStatus>") != std::string::npos &&
                    line.find("Error") == std::string::npos;
        }
        return found;
    };
    EXPECT_TRUE(testsupport::AwaitLog(warned));
}

TEST_F(ClientLoginTest, LoginMessageIsCappedAt32767Bytes) {
    // The longest login message, its ETX included, is read; one byte more without an ETX is refused.
    {
        auto client = Greeted();
        std::string message = client->BuildLogin("M", "");
        // Pads just before the final ETX so that it stays the last byte: a login of 100 bytes
        // would get 32667 letters and end at 32767. The padding stands where the password goes, so
        // this relies on the default parameters not asking for one.
        message.insert(message.size() - 1, std::string(32767 - message.size(), 'P'));
        ASSERT_EQ(32767u, message.size());
        ASSERT_TRUE(client->SendRaw(message));
        EXPECT_EQ("002000", ReplyOf(client->ReadFrame(kReadMs)).code);
    }
    {
        auto client = Greeted();
        // These bytes fill the limit without an ETX. The code is the same as for a silent client,
        // but here the real clock runs and the read gives up after 10 s, so the refusal cannot
        // come from the thirty-second time-out.
        ASSERT_TRUE(client->SendRaw(std::string(32767, 'A')));
        Reply reply = ReplyOf(client->ReadFrame(kReadMs));
        EXPECT_EQ("002002", reply.code);
        EXPECT_EQ("Login Failed! -- Disconnecting.", reply.text);
    }
}

TEST_F(ClientLoginTest, GoingOfflineRefusesNewAndWaitingClients) {
    auto waiting = Greeted();
    // The waiting client has its greeting and has sent nothing, so the server has to break off its
    // wait for a login to deliver this notice.
    server_->SetGoingOffline(true);
    Reply reply = ReplyOf(waiting->ReadFrame(kReadMs));
    EXPECT_EQ("002003", reply.code);
    EXPECT_EQ("Error", reply.status);
    EXPECT_EQ("System going off line - please try again later...", reply.text);

    // A new client is refused before any greeting.
    auto late = Connect();
    reply = ReplyOf(late->ReadFrame(kReadMs));
    EXPECT_EQ("002003", reply.code);
    EXPECT_EQ("System going off line - please try again later...", reply.text);
    EXPECT_FALSE(late->ReadFrame(kReadMs));  // and the connection is closed
}

TEST_F(ClientLoginTest, CriticalStopRefusesVerifiedClientsOnly) {
    // Set before the client connects: the greeting still comes, and the stop shows only in the
    // answer to the login.
    stop_.Trigger("batch database unusable");
    auto client = Greeted();
    Reply reply = ReplyOf(client->Login("M", ""));
    EXPECT_EQ("002022", reply.code);
    EXPECT_EQ("Error", reply.status);
    EXPECT_EQ("Critical Stop Condition Detected -- Failed.", reply.text);

    const PosClient::Keys published = PosClient::PublishedLoginKeys();
    // A wrong answer gets 002010 although the stop is set, which shows that the challenge is
    // checked first and an unverified client does not learn of the stop.
    auto wrong = Greeted(PosClient::Keys{published.loginKey3, published.loginKey1});
    EXPECT_EQ("002010", ReplyOf(wrong->Login("M", "")).code);
}

TEST_F(ClientLoginTest, ClientsOverTheLimitAreRefusedAfterTheirLogin) {
    ASSERT_EQ(2, server_->SetMaxConnections(2));
    // Clients that have been greeted but not logged in already take up a slot, so these two fill
    // the limit of 2.
    auto first = Greeted();
    auto second = Greeted();
    WaitForConnectionCount(2);

    // The third client is still greeted; the limit is applied after its answer has been verified.
    auto over = Greeted();
    Reply reply = ReplyOf(over->Login("M", ""));
    EXPECT_EQ("002006", reply.code);
    EXPECT_EQ("Error", reply.status);
    EXPECT_EQ("REFUSED - Max Connections (Failed)", reply.text);

    // A wrong login over the limit gets its own refusal.
    const PosClient::Keys published = PosClient::PublishedLoginKeys();
    auto wrong = Greeted(PosClient::Keys{published.loginKey3, published.loginKey1});
    EXPECT_EQ("002010", ReplyOf(wrong->Login("M", "")).code);

    // Over the limit the critical stop does not matter; once a slot is free it does.
    stop_.Trigger("batch database unusable");
    // The two clients refused above may still be on their way out, so the count must settle at 2
    // before the next one connects.
    WaitForConnectionCount(2);
    auto overStopped = Greeted();
    EXPECT_EQ("002006", ReplyOf(overStopped->Login("M", "")).code);
    // Destroying the client closes its socket. The next login must wait until the server has
    // noticed, or it would still be refused with 002006.
    first.reset();
    WaitForConnectionCount(1);
    auto admitted = Greeted();
    EXPECT_EQ("002022", ReplyOf(admitted->Login("M", "")).code);
}

// ---- the connection's own operations, without a server ----

class ClientConnectionTest : public ::testing::Test {
protected:
    ClientConnectionTest() { std::filesystem::create_directory("KELTRIX_LOGS"); }

    testsupport::TempDir dir_{true};
    CCryptoService crypto_{params_, testsupport::TestLog()};
    CParamStore params_{testsupport::TestLog()};
    CCriticalStop stop_{testsupport::TestLog()};
    // Declared last, because its context points at the members above. It has no socket, which the
    // test of failed sends depends on.
    CClientConnection connection_{ContextWith(crypto_, params_, stop_)};
};

TEST_F(ClientConnectionTest, VerifyChallengeAnswer) {
    const uint8_t expected[2] = {0x7F, 0xAB};
    // One byte longer than the largest accepted answer, so the case of 129 bytes has real memory
    // to compare with.
    const uint8_t zeros[129] = {};
    struct Case {
        const char* name;
        std::string answer;
        const uint8_t* bytes;
        int count;
        bool result;
    };
    // Two hex digits make one byte, and a lower-case digit counts as 0: "7fAB" reads as 70 AB and
    // misses 7F AB, while "zz" reads as 00 and matches. The 258 zeros spell 129 bytes that do
    // equal the expected ones, so that case fails on the length limit alone.
    const Case cases[] = {
        {"exact", "7FAB", expected, 2, true},
        {"lower-case digit counts 0", "7fAB", expected, 2, false},
        {"odd length", "7FA", expected, 2, false},
        {"one byte more", "7FAB00", expected, 2, false},
        {"one byte less", "7F", expected, 2, false},
        {"wrong byte", "7FAC", expected, 2, false},
        {"128 bytes", std::string(256, '0'), zeros, 128, true},
        {"over 128 bytes", std::string(258, '0'), zeros, 129, false},
        {"lower-case that reads as zeros", "zz", zeros, 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, connection_.VerifyChallengeAnswer(c.answer, c.bytes, c.count)) << c.name;
}

TEST_F(ClientConnectionTest, FailedSendsAreLoggedAndWarningsRelabelled) {
    // Without a socket every send fails.
    const std::string framed =
        "\x1c"
        "000\x02<CmdStatus>Error</CmdStatus>Error\x03";
    EXPECT_EQ(-1, connection_.SendReply(framed));
    EXPECT_EQ(-1, connection_.SendWarningReply(framed));
    // Nothing stands between "sent to " and " ** FAILED", as this connection has no peer; that is
    // why there are two spaces.
    EXPECT_TRUE(
        AwaitLogged("[\x1c"
                    "000\x02<CmdStatus>Error</CmdStatus>Error\x03] sent to  ** FAILED ** "));
    // Both occurrences of "Error" are replaced, the one in the tag and the one in the text after
    // it.
    EXPECT_TRUE(
        AwaitLogged("[\x1c"
                    "000\x02<CmdStatus>Warning</CmdStatus>Warning\x03] sent to  ** FAILED ** "));
    // A frame is logged whole, also past a zero byte, which the log shows escaped.
    // clang-format off
    const char raw[] = "\x1c" "000\x02<T>a\0b</T>\x03";
    // clang-format on
    const std::string withZero(raw, sizeof raw - 1);
    // The string was built with an explicit length: sizeof raw counts the literal's closing zero,
    // so 1 is taken off, while the zero between a and b stays. Built from the pointer alone, it
    // would end at that inner zero.
    connection_.SendReply(withZero);
    EXPECT_TRUE(
        AwaitLogged("[\x1c"
                    "000\x02<T>a\\x00b</T>\x03] sent to  ** FAILED ** "));
}

}  // namespace
