#include "foundation/kxPipeServer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/LocalPipe.h"
#include "platform/PeerCredentials.h"
#include "tests/support/TempDir.h"

namespace {

using platform::LocalPipeConnection;
using platform::PipeIo;

// The owner handed to the server: forwards each request to the test's handler.
struct Owner {
    std::function<void(const char* request, char* reply, uint32_t capacity)> handler;
    std::atomic<int> calls{0};
};

void ForwardRequest(void* owner, const char* request, char* reply, uint32_t capacity) {
    auto* self = static_cast<Owner*>(owner);
    ++self->calls;
    if (self->handler) self->handler(request, reply, capacity);
}

void CopyReply(char* reply, uint32_t capacity, const std::string& text) {
    std::snprintf(reply, capacity, "%s", text.c_str());
}

class PipeServerTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetLocalPipeFolder(folder_ / "pipes"); }
    void TearDown() override { platform::SetLocalPipeFolder(""); }

    // Starts the server on `name` with the echoing owner unless the test set another handler.
    void StartServer(const std::string& name = "TestPipe") {
        server_.SetOwner(&owner_);
        server_.SetRequestCallback(ForwardRequest);
        ASSERT_TRUE(server_.Start(kxString(name)));
    }

    // Connects once the server thread listens (it starts listening just after Start returns).
    static LocalPipeConnection Connect(const std::string& name = "TestPipe") {
        for (int attempt = 0; attempt < 5000; ++attempt) {
            LocalPipeConnection c = LocalPipeConnection::Connect(name);
            if (c.IsOpen()) {
                c.SetReceiveTimeout(10000);
                return c;
            }
            platform::Sleep(1);
        }
        ADD_FAILURE() << "pipe " << name << " never became ready";
        return LocalPipeConnection();
    }

    // Sends one request message of exactly `request` (terminator included when the text has it) and returns
    // the reply's bytes, or "<closed>" when the server closed the connection.
    static std::string Exchange(LocalPipeConnection& client, const std::string& request) {
        if (client.Write(request.data(), request.size()) != PipeIo::kDone) return "<write failed>";
        char buffer[8192];
        size_t n = 0;
        switch (client.Read(buffer, sizeof(buffer), n)) {
            case PipeIo::kDone:
                return std::string(buffer, n);
            case PipeIo::kClosed:
                return "<closed>";
            default:
                return "<no reply>";
        }
    }

    static std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

    testsupport::TempDir folder_;
    Owner owner_;
    kxPipeServer server_;
};

TEST(EncodeProcessIdNameTest, ReversedDigitsAsLetters) {
    struct Case {
        uint32_t processId;
        const char* expected;
    };
    const Case cases[] = {
        {1230, "JCBA"}, {7, "G"}, {100, "JJA"}, {0, "J"}, {4294967295u, "EIBGFIDIBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.processId);
        kxString out("previous text");
        EncodeProcessIdName(c.processId, out);
        EXPECT_STREQ(out.Text(), c.expected);
    }
}

TEST(PipeNameTest, FullNameIsCutTo255Characters) {
    EXPECT_STREQ(kxPipeServer::FullPipeName(kxString("JCBA_KeltrixAppDirectory")).Text(),
                 "\\\\.\\pipe\\JCBA_KeltrixAppDirectory");
    EXPECT_EQ(kxPipeServer::FullPipeName(kxString(std::string(300, 'n'))).Length(), 255u);
}

TEST_F(PipeServerTest, LongNameIsServedUnderItsCut) {
    StartServer(std::string(300, 'n'));
    EXPECT_EQ(server_.GetPipeName().Length(), 246u);
    LocalPipeConnection client = Connect(std::string(246, 'n'));
    EXPECT_EQ(Exchange(client, Z("hello")), Z(""));
}

TEST_F(PipeServerTest, RequestsOnOneConnectionAreAnsweredInOrder) {
    owner_.handler = [](const char* request, char* reply, uint32_t capacity) {
        EXPECT_EQ(reply[0], '\0');
        EXPECT_EQ(capacity, 4096u);
        CopyReply(reply, capacity, std::string("re:") + request);
    };
    StartServer();
    LocalPipeConnection client = Connect();
    EXPECT_EQ(Exchange(client, Z("one")), Z("re:one"));
    EXPECT_EQ(Exchange(client, Z("two")), Z("re:two"));
    EXPECT_EQ(Exchange(client, Z("three")), Z("re:three"));
    EXPECT_EQ(owner_.calls.load(), 3);
}

TEST_F(PipeServerTest, UnansweredRequestGetsOneZeroByte) {
    struct Case {
        const char* name;
        bool withCallback;
    };
    const Case cases[] = {{"callback leaves the reply empty", true}, {"no callback set", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kxPipeServer server;
        server.SetOwner(&owner_);
        if (c.withCallback) server.SetRequestCallback(ForwardRequest);
        ASSERT_TRUE(server.Start(kxString("Quiet")));
        LocalPipeConnection client = Connect("Quiet");
        // clang-format off
        EXPECT_EQ(Exchange(client, Z("COMMAND\x1E" "APP NAME")), std::string(1, '\0'));
        // clang-format on
        EXPECT_TRUE(server.Stop());
    }
}

TEST_F(PipeServerTest, ClientLeavingMidCallbackDoesNotStopOthers) {
    platform::Event entered(true);
    platform::Event release(true);
    owner_.handler = [&](const char* request, char* reply, uint32_t capacity) {
        if (std::strcmp(request, "slow") == 0) {
            entered.Set();
            release.Wait();
        }
        CopyReply(reply, capacity, "done");
    };
    StartServer();
    LocalPipeConnection leaving = Connect();
    LocalPipeConnection staying = Connect();
    ASSERT_EQ(leaving.Write("slow", 5), PipeIo::kDone);
    ASSERT_TRUE(entered.Wait(10000));
    leaving.Close();
    release.Set();
    EXPECT_EQ(Exchange(staying, Z("fast")), Z("done"));
    LocalPipeConnection later = Connect();
    EXPECT_EQ(Exchange(later, Z("fast")), Z("done"));
}

TEST_F(PipeServerTest, RequestsAndRepliesStayTerminatedInTheirBuffers) {
    std::string seen;
    owner_.handler = [&](const char* request, char* reply, uint32_t capacity) {
        seen = request;
        if (seen == "fill") std::memset(reply, 'R', capacity);  // no terminator at all
    };
    StartServer();
    LocalPipeConnection client = Connect();

    // A full buffer without a terminator: the callback sees its first 4095 characters.
    EXPECT_EQ(Exchange(client, std::string(4096, 'q')), Z(""));
    EXPECT_EQ(seen, std::string(4095, 'q'));

    // An unterminated request shorter than an earlier one sees nothing of the earlier one.
    EXPECT_EQ(Exchange(client, "XY"), Z(""));
    EXPECT_EQ(seen, "XY");

    // An unterminated reply filling the buffer is sent as 4095 characters and its terminator.
    EXPECT_EQ(Exchange(client, Z("fill")), Z(std::string(4095, 'R')));

    // A request longer than the buffer closes that client; others are still served.
    EXPECT_EQ(Exchange(client, std::string(5000, 'x')), "<closed>");
    LocalPipeConnection next = Connect();
    EXPECT_EQ(Exchange(next, Z("ok")), Z(""));
    EXPECT_EQ(seen, "ok");
}

TEST_F(PipeServerTest, StopBeforeAndAfterStart) {
    kxPipeServer server;
    EXPECT_FALSE(server.Stop());  // never started

    ASSERT_TRUE(server.Start(kxString("Cycle")));
    EXPECT_FALSE(server.Start(kxString("Cycle")));  // already running
    EXPECT_EQ(server.GetStartError(), EBUSY);
    LocalPipeConnection client = Connect("Cycle");
    EXPECT_EQ(Exchange(client, Z("a")), Z(""));
    EXPECT_TRUE(server.Stop());
    EXPECT_TRUE(server.Stop());  // stopping again only finds it stopped
    EXPECT_FALSE(LocalPipeConnection::Connect("Cycle").IsOpen());

    ASSERT_TRUE(server.Start(kxString("Cycle")));  // a stopped server starts again
    LocalPipeConnection again = Connect("Cycle");
    EXPECT_EQ(Exchange(again, Z("b")), Z(""));
}

TEST_F(PipeServerTest, StopClosesConnectedClientsAndTheSocketFile) {
    StartServer();
    LocalPipeConnection idle = Connect();
    EXPECT_EQ(Exchange(idle, Z("hello")), Z(""));  // accepted and answered
    LocalPipeConnection waiting = Connect();
    ASSERT_TRUE(server_.Stop());
    char buffer[16];
    size_t n = 0;
    EXPECT_EQ(idle.Read(buffer, sizeof(buffer), n), PipeIo::kClosed);
    EXPECT_EQ(waiting.Read(buffer, sizeof(buffer), n), PipeIo::kClosed);
    struct stat info {};
    EXPECT_NE(::stat(platform::LocalPipePath("TestPipe").c_str(), &info), 0);
}

TEST_F(PipeServerTest, DestructorStopsARunningServer) {
    LocalPipeConnection client;
    {
        kxPipeServer server;
        ASSERT_TRUE(server.Start(kxString("Scoped")));
        client = Connect("Scoped");
        EXPECT_EQ(Exchange(client, Z("x")), Z(""));
    }
    char buffer[16];
    size_t n = 0;
    EXPECT_EQ(client.Read(buffer, sizeof(buffer), n), PipeIo::kClosed);
}

TEST_F(PipeServerTest, SocketFileModeFollowsSecuredFlag) {
    struct Case {
        const char* name;
        bool secured;
        mode_t mode;
    };
    const Case cases[] = {{"default: owner only", false, 0600}, {"secured: every local user", true, 0666}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kxPipeServer server;
        server.SetSecured(c.secured);
        ASSERT_TRUE(server.Start(kxString("Mode")));
        LocalPipeConnection client = Connect("Mode");
        struct stat info {};
        ASSERT_EQ(::stat(platform::LocalPipePath("Mode").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_TRUE(server.Stop());
    }
}

TEST_F(PipeServerTest, PipeThatCannotBeListenedOnFailsTheStart) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        int error;
    };
    platform::LocalPipeListener holder;
    const Case cases[] = {
        {"name held by a live server", [&] { ASSERT_TRUE(holder.Listen("Busy", false)); }, EADDRINUSE},
        {"folder other users may replace files in",
         [&] {
             platform::SetLocalPipeFolder(folder_ / "open");
             std::filesystem::create_directory(folder_ / "open");
             std::filesystem::permissions(folder_ / "open", std::filesystem::perms::all);
         },
         EPERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        kxPipeServer server;
        errno = 0;
        EXPECT_FALSE(server.Start(kxString("Busy")));
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(server.GetStartError(), c.error);
        EXPECT_FALSE(server.Stop());  // nothing was started
    }
    // Once the name is free again, a start takes it at once.
    platform::SetLocalPipeFolder(folder_ / "pipes");
    holder.Close();
    StartServer("Busy");
    EXPECT_EQ(server_.GetStartError(), 0);
    LocalPipeConnection client = LocalPipeConnection::Connect("Busy");
    ASSERT_TRUE(client.IsOpen());  // listening before Start returned
    EXPECT_EQ(Exchange(client, Z("who")), Z(""));
}

TEST_F(PipeServerTest, FullAndShortNamesReachOneServer) {
    owner_.handler = [](const char* request, char* reply, uint32_t capacity) {
        CopyReply(reply, capacity, "me");
    };
    StartServer("JCBA_KeltrixAppDirectory");
    LocalPipeConnection shortClient = Connect("JCBA_KeltrixAppDirectory");
    LocalPipeConnection fullClient = Connect("\\\\.\\pipe\\JCBA_KeltrixAppDirectory");
    EXPECT_EQ(Exchange(shortClient, Z("a")), Z("me"));
    EXPECT_EQ(Exchange(fullClient, Z("b")), Z("me"));
    EXPECT_EQ(owner_.calls.load(), 2);
}

// True once the server has closed `client` (its read ends with the close, not a reply or the time-out).
bool ClosedByServer(LocalPipeConnection& client) {
    char buffer[16];
    size_t n = 0;
    return client.Read(buffer, sizeof(buffer), n) == PipeIo::kClosed;
}

// Past the client limit a new client closes the one idle longest (not simply the oldest); the first such
// close of a run is reported, later ones are not; a flood of clients never keeps a new one from its answer.
TEST_F(PipeServerTest, ClientPastTheLimitClosesTheLongestIdle) {
    platform::ManualClock clock;
    platform::ScopedClock installed(clock);
    owner_.handler = [](const char*, char* reply, uint32_t capacity) { CopyReply(reply, capacity, "ok"); };
    std::atomic<int> reports{0};
    std::atomic<uint32_t> reportedLimit{0};
    server_.SetClientLimits(3, kxPipeServer::kNoIdleClose);
    server_.SetLimitCallback([&](const kxPipeServer::LimitEvent& event) {
        EXPECT_EQ(event.kind, kxPipeServer::LimitEvent::Kind::kClosedIdle);
        reportedLimit = event.limit;
        ++reports;
    });
    StartServer();
    LocalPipeConnection a = Connect(), b = Connect(), c = Connect();
    for (LocalPipeConnection* client : {&a, &b, &c}) {
        ASSERT_EQ(Exchange(*client, Z("hello")), Z("ok"));
        clock.Advance(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(Exchange(a, Z("again")), Z("ok"));  // a is the oldest, b now the longest idle
    EXPECT_EQ(reports.load(), 0);

    LocalPipeConnection d = Connect();
    EXPECT_EQ(Exchange(d, Z("new")), Z("ok"));
    EXPECT_TRUE(ClosedByServer(b));
    EXPECT_EQ(Exchange(a, Z("still")), Z("ok"));
    EXPECT_EQ(Exchange(c, Z("still")), Z("ok"));
    EXPECT_EQ(reports.load(), 1);
    EXPECT_EQ(reportedLimit.load(), 3u);

    std::vector<LocalPipeConnection> flood;
    for (int i = 0; i < 50; ++i) flood.push_back(Connect());
    LocalPipeConnection last = Connect();
    EXPECT_EQ(Exchange(last, Z("after the flood")), Z("ok"));
    // Every client was closed to make room for a later one, but for the two newest beside `last`.
    std::vector<platform::PipeWaitItem> items(flood.size());
    for (size_t i = 0; i < flood.size(); ++i) {
        items[i].handle = flood[i].Handle();
        items[i].wantRead = true;
    }
    EXPECT_EQ(platform::WaitForPipes(items, 0), static_cast<int>(flood.size()) - 2);
    EXPECT_FALSE(items[flood.size() - 1].failed || items[flood.size() - 2].failed);
    EXPECT_EQ(reports.load(), 1);
}

// Clients seen as the user the test names before each connect, through the credentials seam; kUnread plays
// a client whose credentials the system would not give.
class FedUsers {
public:
    static constexpr uid_t kUnread = static_cast<uid_t>(-1);
    FedUsers() {
        platform::SetPeerCredentialsReader([this](int) {
            platform::PeerCredentials peer;
            peer.known = next_.load() != kUnread;
            peer.uid = next_.load();
            peer.gid = peer.uid;
            return peer;
        });
    }
    ~FedUsers() { platform::SetPeerCredentialsReader({}); }
    FedUsers(const FedUsers&) = delete;
    FedUsers& operator=(const FedUsers&) = delete;
    void Next(uid_t uid) { next_ = uid; }

private:
    std::atomic<uid_t> next_{0};
};

void AnswerWithUser(void*, const platform::PeerCredentials& peer, const char*, char* reply,
                    uint32_t capacity) {
    CopyReply(reply, capacity, "uid " + std::to_string(peer.uid));
}

// The limit is shared by user: another user's flood never closes a held client, a new client at the limit
// with none of its own user's connected is refused (the first refusal reported with its user), and a client
// of the held one's user closes that one. Each request is answered with its client's credentials.
TEST_F(PipeServerTest, AtTheLimitANewClientPushesOutOnlyItsOwnUsersClient) {
    platform::ManualClock clock;
    platform::ScopedClock installed(clock);
    FedUsers users;
    std::vector<kxPipeServer::LimitEvent> events;
    std::mutex eventsLock;
    server_.SetClientLimits(3, kxPipeServer::kNoIdleClose);
    server_.SetLimitCallback([&](const kxPipeServer::LimitEvent& event) {
        std::lock_guard lock(eventsLock);
        events.push_back(event);
    });
    server_.SetOwner(&owner_);
    server_.SetPeerRequestCallback(AnswerWithUser);
    ASSERT_TRUE(server_.Start(kxString("TestPipe")));
    // Each client's first exchange makes sure it was accepted as the user named for it.
    auto connectAs = [&](uid_t uid) {
        users.Next(uid);
        LocalPipeConnection client = Connect();
        clock.Advance(std::chrono::milliseconds(10));
        return client;
    };
    auto refused = [](const std::string& reply) { return reply == "<closed>" || reply == "<write failed>"; };

    LocalPipeConnection held = connectAs(1000);
    ASSERT_EQ(Exchange(held, Z("held")), Z("uid 1000"));
    std::vector<LocalPipeConnection> flood;
    for (int i = 0; i < 10; ++i) {
        flood.push_back(connectAs(2000));
        EXPECT_EQ(Exchange(flood.back(), Z("flood")), Z("uid 2000")) << i;
    }
    EXPECT_EQ(Exchange(held, Z("still held")), Z("uid 1000"));

    LocalPipeConnection stranger = connectAs(3000);
    EXPECT_TRUE(refused(Exchange(stranger, Z("in?"))));
    LocalPipeConnection again = connectAs(3000);
    EXPECT_TRUE(refused(Exchange(again, Z("in?"))));
    EXPECT_EQ(Exchange(held, Z("still held")), Z("uid 1000"));

    LocalPipeConnection own = connectAs(1000);
    EXPECT_EQ(Exchange(own, Z("mine")), Z("uid 1000"));
    EXPECT_TRUE(ClosedByServer(held));

    std::lock_guard lock(eventsLock);
    ASSERT_EQ(events.size(), 2u) << "each kind reported once";
    EXPECT_EQ(events[0].kind, kxPipeServer::LimitEvent::Kind::kClosedIdle);
    EXPECT_EQ(events[0].peer.uid, 2000u);
    EXPECT_EQ(events[1].kind, kxPipeServer::LimitEvent::Kind::kRefused);
    EXPECT_EQ(events[1].peer.uid, 3000u);
    EXPECT_EQ(events[1].limit, 3u);
}

// The management pipe's shape: 16 places, 8 for one unprivileged account, room kept for uids 0 and 1000.
class PrivilegedPipeTest : public PipeServerTest {
protected:
    static constexpr uid_t kPrivileged = 1000;
    static constexpr uid_t kForeignA = 2000;
    static constexpr uid_t kForeignB = 3000;

    static bool Privileged(void* owner, const platform::PeerCredentials& peer) {
        auto* self = static_cast<PrivilegedPipeTest*>(owner);
        ++self->asked_;
        return self->everyoneIsPrivileged_ || peer.uid == 0 || peer.uid == kPrivileged;
    }

    void Start() {
        server_.SetClientLimits(16, kxPipeServer::kNoIdleClose, 8);
        server_.SetLimitCallback([this](const kxPipeServer::LimitEvent& event) {
            std::lock_guard lock(eventsLock_);
            events_.push_back(event);
        });
        server_.SetOwner(this);
        server_.SetPeerRequestCallback(AnswerWithUser);
        server_.SetPrivilegedPeerCallback(Privileged);
        ASSERT_TRUE(server_.Start(kxString("TestPipe")));
    }
    // A client of `uid`, answered once (so the server took it as that user), then idle from that moment on.
    LocalPipeConnection ConnectAs(uid_t uid) {
        users_.Next(uid);
        LocalPipeConnection client = Connect();
        EXPECT_EQ(Exchange(client, Z("hello")), Z("uid " + std::to_string(uid))) << uid;
        clock_.Advance(std::chrono::milliseconds(10));
        return client;
    }
    std::vector<kxPipeServer::LimitEvent> Events() {
        std::lock_guard lock(eventsLock_);
        return events_;
    }

    platform::ManualClock clock_;
    platform::ScopedClock installed_{clock_};
    FedUsers users_;
    std::atomic<int> asked_{0};
    bool everyoneIsPrivileged_ = false;
    std::mutex eventsLock_;
    std::vector<kxPipeServer::LimitEvent> events_;
};

// Two foreign accounts, 8 clients each, fill the 16 places and keep polling: a privileged newcomer still gets
// in, by closing the unprivileged client idle longest (not the oldest), every time it comes; a 9th client of
// one foreign account closes that account's own idle longest; a third foreign account is refused.
TEST_F(PrivilegedPipeTest, PrivilegedNewcomerTakesThePlaceOfTheForeignClientIdleLongest) {
    Start();
    std::vector<LocalPipeConnection> a, b;
    for (int i = 0; i < 8; ++i) a.push_back(ConnectAs(kForeignA));
    for (int i = 0; i < 8; ++i) b.push_back(ConnectAs(kForeignB));
    // Both accounts poll: a[0] and b[0] are the oldest but asked last, so a[1] is idle longest.
    ASSERT_EQ(Exchange(a[0], Z("poll")), Z("uid 2000"));
    ASSERT_EQ(Exchange(b[0], Z("poll")), Z("uid 3000"));
    clock_.Advance(std::chrono::milliseconds(10));

    LocalPipeConnection first = ConnectAs(kPrivileged);
    EXPECT_TRUE(ClosedByServer(a[1]));
    LocalPipeConnection second = ConnectAs(0);  // the next longest idle: a[2]
    EXPECT_TRUE(ClosedByServer(a[2]));

    // B at its share of 8: its 9th closes its own idle longest, b[1], and nobody else's.
    LocalPipeConnection ninth = ConnectAs(kForeignB);
    EXPECT_TRUE(ClosedByServer(b[1]));
    // A third account at the limit has none of its own to close.
    users_.Next(4000);
    LocalPipeConnection stranger = Connect();
    const std::string refused = Exchange(stranger, Z("in?"));
    EXPECT_TRUE(refused == "<closed>" || refused == "<write failed>") << refused;

    for (LocalPipeConnection* client : {&first, &second})
        EXPECT_EQ(Exchange(*client, Z("still")), Z(client == &first ? "uid 1000" : "uid 0"));
    for (size_t i : {0u, 3u, 7u}) EXPECT_EQ(Exchange(a[i], Z("still")), Z("uid 2000")) << i;
    for (size_t i : {0u, 2u, 7u}) EXPECT_EQ(Exchange(b[i], Z("still")), Z("uid 3000")) << i;

    using Kind = kxPipeServer::LimitEvent::Kind;
    const std::vector<kxPipeServer::LimitEvent> events = Events();
    ASSERT_EQ(events.size(), 3u) << "each kind reported once";
    EXPECT_EQ(events[0].kind, Kind::kClosedOther);
    EXPECT_EQ(events[0].limit, 16u);
    EXPECT_EQ(events[0].peer.uid, kPrivileged);
    EXPECT_EQ(events[0].closed.uid, kForeignA);
    EXPECT_EQ(events[1].kind, Kind::kAccountFull);
    EXPECT_EQ(events[1].limit, 8u);
    EXPECT_EQ(events[1].closed.uid, kForeignB);
    EXPECT_EQ(events[2].kind, Kind::kRefused);
    EXPECT_EQ(events[2].peer.uid, 4000u);
}

// Clients whose credentials could not be read are one account that gets no room kept, even under a rule
// that would keep room for everyone: its 9th client closes its own idle longest, and a privileged newcomer at
// the limit closes one of them. The rule is never asked about them.
TEST_F(PrivilegedPipeTest, UnreadCredentialsAreOneUnprivilegedAccount) {
    everyoneIsPrivileged_ = true;
    Start();
    std::vector<LocalPipeConnection> unread;
    for (int i = 0; i < 9; ++i) unread.push_back(ConnectAs(FedUsers::kUnread));
    EXPECT_TRUE(ClosedByServer(unread[0]));
    EXPECT_EQ(asked_.load(), 0);

    std::vector<LocalPipeConnection> held;
    for (int i = 0; i < 8; ++i) held.push_back(ConnectAs(kPrivileged));  // 16 places taken
    EXPECT_EQ(asked_.load(), 8);
    LocalPipeConnection newcomer = ConnectAs(kForeignA);
    EXPECT_TRUE(ClosedByServer(unread[1]));
    for (LocalPipeConnection& client : held) EXPECT_EQ(Exchange(client, Z("still")), Z("uid 1000"));
}

// A client that sends nothing for the idle time of the installed clock is closed; one that asked in between
// is not.
TEST_F(PipeServerTest, IdleClientIsClosedAfterTheIdleTime) {
    platform::ManualClock clock;
    platform::ScopedClock installed(clock);
    owner_.handler = [](const char*, char* reply, uint32_t capacity) { CopyReply(reply, capacity, "ok"); };
    server_.SetClientLimits(kxPipeServer::kMaxInstances, 60000);
    StartServer();
    LocalPipeConnection idle = Connect();
    ASSERT_EQ(Exchange(idle, Z("first")), Z("ok"));
    clock.Advance(std::chrono::milliseconds(59999));
    LocalPipeConnection busy = Connect();
    ASSERT_EQ(Exchange(busy, Z("first")), Z("ok"));  // a turn of the server after the move
    std::vector<platform::PipeWaitItem> items(1);
    items[0].handle = idle.Handle();
    items[0].wantRead = true;
    EXPECT_EQ(platform::WaitForPipes(items, 0), 0) << "closed 1 ms early";

    clock.Advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(ClosedByServer(idle));
    EXPECT_EQ(Exchange(busy, Z("second")), Z("ok"));
}

TEST(PipeServerSettingsTest, TimeoutDefaultsTo2000) {
    kxPipeServer server;
    EXPECT_EQ(server.GetTimeout(), 2000u);
    server.SetTimeout(500);
    EXPECT_EQ(server.GetTimeout(), 500u);
}

}  // namespace
