// The management pipe of the real program started in management mode: each keyword's answer after a sale,
// near misses answered empty, and no card number in the caption or the traffic rows; a flood of idle pipe
// clients and a loop of settings pictures leave the server selling and answering; another account's loop of
// pictures and flood of connects leave the management program's own picture and held connection working.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/acceptance/Scenarios.h"
#include "tests/support/LogWait.h"
#include "tools/ManagementClient.h"

namespace acceptance {
namespace {

using Lines = std::vector<std::string>;

constexpr char kRs = '\x1E';

Lines Rows(const std::string& view) {
    Lines rows;
    std::istringstream in(view);
    for (std::string row; std::getline(in, row, '\x1F');) rows.push_back(row);
    return rows;
}

uint32_t LittleEndian(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

// Raises this process's soft descriptor limit toward `wanted`, as far as the hard limit lets it, and puts the
// limit back when it goes.
class RaisedDescriptorLimit {
public:
    explicit RaisedDescriptorLimit(rlim_t wanted) {
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
        raised_ = saved_;
        if (raised_.rlim_cur < wanted) raised_.rlim_cur = std::min(wanted, raised_.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised_) != 0) raised_ = saved_;
    }
    ~RaisedDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    RaisedDescriptorLimit(const RaisedDescriptorLimit&) = delete;
    RaisedDescriptorLimit& operator=(const RaisedDescriptorLimit&) = delete;
    rlim_t Soft() const { return raised_.rlim_cur; }

private:
    rlimit saved_{};
    rlimit raised_{};
};

size_t PicturesIn(const std::string& folder) {
    size_t count = 0;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(folder, ec))
        count += entry.path().extension() == ".tmp" ? 1 : 0;
    return count;
}

// Another local account (`uid`, as root can become it) that asks the pipe at `path` for settings pictures
// `pictures` times, a connection each, then holds `connects` connections open (each answered once, so the
// server has taken it) until the object goes, polling them when asked. Only as root; the child makes only
// system calls.
class OtherAccount {
public:
    struct Outcome {
        int errorReplies = 0;  // picture requests answered with the file error
        int otherReplies = 0;  // any other answer, or none
        int held = 0;          // connections answered and held
    };

    OtherAccount(const std::string& path, uid_t uid, int pictures, int connects) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof(address.sun_path) - 1));
        const std::string picture = std::string("COMMAND\x1E") + "APP SETTINGS FORM" + '\0';
        const std::string name = std::string("COMMAND\x1E") + "APP NAME" + '\0';
        const std::string refused =
            "ERROR\x1E"
            "Failed to create BMP file: ";
        int report[2], release[2];
        if (::pipe(report) != 0 || ::pipe(release) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(report[0]);
            ::close(release[1]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(1);
            Outcome outcome;
            char reply[4096];
            const timeval limit{20, 0};
            auto open = [&] {
                const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
                if (fd < 0) return -1;
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
                if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
                    ::close(fd);
                    return -1;
                }
                return fd;
            };
            auto ask = [&](int fd, const std::string& request) {
                if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) return ssize_t(-1);
                return ::recv(fd, reply, sizeof(reply), 0);
            };
            for (int i = 0; i < pictures; ++i) {
                const int fd = open();
                const ssize_t got = fd < 0 ? -1 : ask(fd, picture);
                const bool error =
                    got > ssize_t(refused.size()) && ::memcmp(reply, refused.data(), refused.size()) == 0;
                ++(error ? outcome.errorReplies : outcome.otherReplies);
                if (fd >= 0) ::close(fd);
            }
            std::vector<int> held;
            for (int i = 0; i < connects; ++i) {
                const int fd = open();
                if (fd >= 0 && ask(fd, name) > 0) ++outcome.held;  // kept open until the release
                if (fd >= 0) held.push_back(fd);
            }
            if (::write(report[1], &outcome, sizeof(outcome)) != sizeof(outcome)) ::_exit(2);
            // Each byte asks for one poll: APP NAME on every held connection, a closed one connected again,
            // as a program that holds its places would; the number answered goes back.
            char byte;
            while (::read(release[0], &byte, 1) > 0) {
                int answered = 0;
                for (int& fd : held) {
                    if (fd >= 0 && ask(fd, name) > 0) {
                        ++answered;
                        continue;
                    }
                    if (fd >= 0) ::close(fd);
                    fd = open();
                    if (fd >= 0 && ask(fd, name) > 0) ++answered;
                }
                if (::write(report[1], &answered, sizeof(answered)) != sizeof(answered)) ::_exit(2);
            }
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(release[0]);
        release_ = release[1];
        report_ = report[0];
        // Read as bytes, then copied: GCC takes a read into the struct itself for one into its first member.
        char bytes[sizeof(Outcome)];
        done_ = ::read(report_, bytes, sizeof(bytes)) == sizeof(bytes);
        if (done_) std::memcpy(&outcome_, bytes, sizeof(bytes));
    }
    ~OtherAccount() {
        if (release_ >= 0) ::close(release_);
        if (report_ >= 0) ::close(report_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    // Polls every held connection once; how many were answered (-1: the account is gone).
    int Poll() {
        int answered = -1;
        if (::write(release_, "p", 1) != 1 ||
            ::read(report_, &answered, sizeof(answered)) != sizeof(answered))
            return -1;
        return answered;
    }
    OtherAccount(const OtherAccount&) = delete;
    OtherAccount& operator=(const OtherAccount&) = delete;

    // Whether the account did its part; then what it got.
    bool Done() const { return done_; }
    const Outcome& Got() const { return outcome_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    int report_ = -1;
    bool done_ = false;
    Outcome outcome_;
};

class ManagementTest : public AcceptanceTest {
protected:
    void SetUp() override {
        setup_.managementMode = true;
        // The server runs under the descriptor limit a service gets unless its unit raises it.
        rlimit limit{};
        ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &limit));
        const rlimit lowered{std::min<rlim_t>(kServerDescriptors, limit.rlim_max), limit.rlim_max};
        ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &lowered));
        StartServer();
        ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &limit));
        ASSERT_FALSE(HasFatalFailure());
        const std::string name = tools::ManagementPipeNameFor(uint32_t(server_.ProcessId()));
        std::string error;
        ASSERT_TRUE(Eventually([&] { return client_.Connect(Folder() + "/run", name, error); })) << error;
    }
    std::string Ask(const std::string& keyword) { return client_.Ask(keyword).value_or("(no reply)"); }
    bool Sells(const std::string& invoice) {
        PosSession pos(server_.PosPort());
        return pos.Ready() && pos.Send(Fields(Credit("Sale", invoice, "12.50"))).status == "Approved";
    }

    static constexpr rlim_t kServerDescriptors = 1024;
    tools::ManagementClient client_;
};

TEST_F(ManagementTest, KeywordsAnswerAfterASale) {
    auto pos = Session();
    ASSERT_EQ("Approved", pos->Send(Fields(Credit("Sale", "1", "12.50"))).status);

    EXPECT_EQ("Corvane 5.07 for Quillon", Ask("APP NAME"));
    const std::string caption = Ask("APP CAPTION");
    EXPECT_NE(std::string::npos, caption.find("Corvane 5.20")) << caption;
    EXPECT_EQ(std::filesystem::canonical(Folder()).string() + "/KELTRIX_LOGS", Ask("APP LOG LOCATION"));

    // The sale's authorisation went out and came back: two rows, newest first, each stamped.
    std::string view;
    ASSERT_TRUE(Eventually([&] {
        view = Ask("APP VIEW");
        return view.find("Auth Response Received (IP) from WorldPay.") != std::string::npos;
    })) << view;
    const Lines rows = Rows(view);
    ASSERT_GE(rows.size(), 2u) << view;
    EXPECT_TRUE(rows[0].ends_with("] Auth Response Received (IP) from WorldPay.")) << view;
    size_t sent = 0;
    for (const std::string& row : rows) {
        EXPECT_TRUE(row.starts_with("[")) << row;
        if (row.ends_with("] Sending Auth Request (IP) to WorldPay.")) ++sent;
    }
    EXPECT_GE(sent, 1u) << view;

    // Nothing the pipe tells a management program holds the card.
    EXPECT_EQ(Lines{}, CardNumbersIn(caption));
    for (const std::string& row : rows) EXPECT_EQ(Lines{}, CardNumbersIn(row)) << row;

    // The settings picture: a readable 32-bit bitmap in the documents folder, the reader's to delete.
    const std::string path = Ask("APP SETTINGS FORM");
    ASSERT_TRUE(path.ends_with(".tmp")) << path;
    EXPECT_EQ(std::filesystem::canonical(Folder()).string() + "/KELTRIX_DOCUMENTS",
              std::filesystem::path(path).parent_path().string());
    const std::string bitmap = FileText(path);
    ASSERT_GT(bitmap.size(), 54u) << path;
    EXPECT_EQ("BM", bitmap.substr(0, 2));
    EXPECT_EQ(bitmap.size(), LittleEndian(bitmap, 2));  // the file's size
    EXPECT_EQ(54u, LittleEndian(bitmap, 10));           // where the pixels start
    EXPECT_EQ(32u, uint8_t(bitmap[28]));                // bits per pixel
    EXPECT_EQ(0u, LittleEndian(bitmap, 30));            // uncompressed
    const uint32_t width = LittleEndian(bitmap, 18), height = LittleEndian(bitmap, 22);
    EXPECT_GT(width, 0u);
    EXPECT_GT(height, 0u);
    EXPECT_EQ(54u + 4ull * width * height, bitmap.size());
    EXPECT_EQ(0, ::unlink(path.c_str()));
}

TEST_F(ManagementTest, NearMissesGetTheEmptyReply) {
    const std::string misses[] = {
        std::string("COMMAND") + kRs + "app name" + '\0',   // the keyword's case
        std::string("COMMAND") + kRs + "APP NAME " + '\0',  // a blank after it
        std::string("COMMAND APP NAME") + '\0',             // a blank in place of RS
        std::string("COMMAND") + kRs + "APP VIEWS" + '\0',  // a longer keyword
        std::string("COMMAND") + kRs + "APP" + '\0',        // a shorter one
        std::string("COMMAND") + kRs + '\0',                // none
        std::string("command") + kRs + "APP NAME" + '\0',   // the word before RS
        std::string("APP NAME") + '\0',                     // no command word
    };
    for (const std::string& request : misses)
        EXPECT_EQ(std::optional<std::string>(""), client_.Exchange(request)) << request;
    // The connection still answers a proper request after them.
    EXPECT_EQ("Corvane 5.07 for Quillon", Ask("APP NAME"));
}

// Another local account floods the pipe with idle connections, more than the server has descriptors: the
// server keeps only a few, POS clients still log in and buy, and the pipe still answers.
TEST_F(ManagementTest, APipeFloodLeavesSalesAndThePipeAnswering) {
    const size_t flood = kServerDescriptors + 500;
    const RaisedDescriptorLimit limit(flood + 100);
    if (limit.Soft() < flood + 100) GTEST_SKIP() << "the test process may not open " << flood << " sockets";
    const std::string name = tools::ManagementPipeNameFor(uint32_t(server_.ProcessId()));
    std::vector<std::unique_ptr<tools::ManagementClient>> idle;
    for (size_t i = 0; i < flood; ++i) {
        auto client = std::make_unique<tools::ManagementClient>();
        std::string error;
        ASSERT_TRUE(client->Connect(Folder() + "/run", name, error)) << i << ": " << error;
        idle.push_back(std::move(client));
    }
    EXPECT_TRUE(Sells("101"));
    tools::ManagementClient fresh;
    std::string error;
    ASSERT_TRUE(fresh.Connect(Folder() + "/run", name, error)) << error;
    EXPECT_EQ(std::optional<std::string>("Corvane 5.07 for Quillon"), fresh.Ask("APP NAME"));
    EXPECT_TRUE(testsupport::AwaitLogText(Folder(), "Management pipe: 16 clients connected at once"));
}

// A management program that loops on the settings picture and never deletes one fills no disk: the server
// writes a few, refuses the rest with the error reply, logs the first refusal, and sells on.
TEST_F(ManagementTest, APictureLoopIsBoundedAndTheServerSellsOn) {
    const std::string documents = Folder() + "/KELTRIX_DOCUMENTS";
    size_t written = 0, refused = 0;
    for (int i = 0; i < 30; ++i) {
        const std::string reply = Ask("APP SETTINGS FORM");
        if (reply.ends_with(".tmp")) {
            ++written;
        } else if (reply.starts_with("ERROR\x1E"
                                     "Failed to create BMP file: \"" +
                                     documents)) {
            ++refused;
        } else {
            ADD_FAILURE() << reply;
        }
    }
    EXPECT_GT(refused, 0u);
    EXPECT_EQ(written + refused, 30u);
    EXPECT_EQ(written, PicturesIn(documents)) << "a refused picture leaves no file";
    EXPECT_TRUE(testsupport::AwaitLogText(Folder(), "Management pipe: APP SETTINGS FORM refused: "));
    EXPECT_TRUE(Sells("102"));
    EXPECT_EQ("Corvane 5.07 for Quillon", Ask("APP NAME"));
}

// Another local account loops on the settings picture and floods the pipe with connects while the management
// program holds its connection: the account gets the file error for every picture and nothing is written,
// its flood pushes out only its own connections, and the management program's held connection still answers
// and still gets its picture. Both refusals are logged with the account's user. With a second account the two
// take all 16 places and keep polling them, yet the management program connects afresh, twice, and is
// answered, its held connection too.
TEST_F(ManagementTest, AnotherAccountCannotTakePicturesNorPushTheManagementProgramOff) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
    // The other account reaches the runtime folder through the working folder.
    ASSERT_EQ(0, ::chmod(Folder().c_str(), 0711));
    const std::string documents = Folder() + "/KELTRIX_DOCUMENTS";
    const std::string name = tools::ManagementPipeNameFor(uint32_t(server_.ProcessId()));
    const std::string path = Folder() + "/run/" + name;
    const int pictures = 30, connects = 40;
    OtherAccount other(path, 65534, pictures, connects);
    ASSERT_TRUE(other.Done());
    EXPECT_EQ(pictures, other.Got().errorReplies);
    EXPECT_EQ(0, other.Got().otherReplies);
    EXPECT_EQ(connects, other.Got().held) << "each of its connects pushed out one of its own";
    EXPECT_EQ(0u, PicturesIn(documents));

    EXPECT_EQ("Corvane 5.07 for Quillon", Ask("APP NAME"));
    const std::string picture = Ask("APP SETTINGS FORM");
    EXPECT_TRUE(picture.ends_with(".tmp")) << picture;
    EXPECT_EQ(1u, PicturesIn(documents));

    // 1 + 8 + 8: every place is taken, and both accounts poll theirs before each fresh connect.
    OtherAccount second(path, 65533, 0, 8);
    ASSERT_TRUE(second.Done());
    EXPECT_EQ(8, second.Got().held);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_GT(other.Poll(), 0);
        EXPECT_GT(second.Poll(), 0);
        tools::ManagementClient fresh;
        std::string error;
        ASSERT_TRUE(fresh.Connect(Folder() + "/run", name, error)) << error;
        EXPECT_EQ(std::optional<std::string>("Corvane 5.07 for Quillon"), fresh.Ask("APP NAME"));
        EXPECT_EQ("Corvane 5.07 for Quillon", Ask("APP NAME"));
    }

    for (const char* line : {"Management pipe: APP SETTINGS FORM refused to user 65534",
                             " holds 8 clients, the most a user who gets no settings pictures may hold",
                             "Management pipe: 16 clients connected at once, the most it serves; a new "
                             "client of a user who gets "
                             "settings pictures closes the client idle longest of the users who get none"})
        EXPECT_TRUE(testsupport::AwaitLogText(Folder(), line)) << line << "\n" << AllLogText(Folder());
    EXPECT_TRUE(Sells("103"));
}

}  // namespace
}  // namespace acceptance
