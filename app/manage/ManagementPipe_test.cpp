#include "app/manage/ManagementPipe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

#include "app/manage/SettingsFormCapture.h"
#include "platform/Clock.h"
#include "platform/LocalPipe.h"
#include "platform/PeerCredentials.h"
#include "platform/RuntimeFolder.h"
#include "tests/support/EdgeCaseForm.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempDir.h"
#include "tools/ManagementClient.h"

namespace {

using platform::LocalPipeConnection;
using platform::PipeIo;

constexpr uint32_t kProcessId = 1230;
constexpr char kPipeName[] = "JCBA_KeltrixAppDirectory";

class FakeModel : public IManagementModel {
public:
    std::string Caption() const override { return "QN 5.20 - OFFLINE"; }
    std::vector<std::string> Rows() const override { return rows; }
    std::vector<std::string> rows;
};

std::string Cmd(const std::string& keyword) {
    return "COMMAND\x1E" + keyword + std::string(1, '\0');
}

// One request and its reply, as the management program exchanges them; "<...>" when the pipe fails.
std::string Exchange(LocalPipeConnection& client, const std::string& request) {
    if (client.Write(request.data(), request.size()) != PipeIo::kDone) return "<write failed>";
    char buffer[8192];
    size_t n = 0;
    if (client.Read(buffer, sizeof(buffer), n) != PipeIo::kDone) return "<no reply>";
    if (n == 0 || buffer[n - 1] != '\0') return "<unterminated>";
    return std::string(buffer, n - 1);
}

LocalPipeConnection Connect(const std::string& name = kPipeName) {
    LocalPipeConnection client = LocalPipeConnection::Connect(name);
    if (client.IsOpen()) client.SetReceiveTimeout(20000);
    return client;
}

std::vector<uint8_t> FileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Read32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Runs the GUI thread's events (this test's thread) until the client's answer is in. The limit only keeps a
// broken test from hanging.
std::string PumpUntilAnswered(std::future<std::string>& answer) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        QCoreApplication::processEvents();
        if (std::chrono::steady_clock::now() > end) return "<hung>";
    }
    return answer.get();
}

class ManagementPipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::QtApp();
        platform::SetLocalPipeFolder(folder_ / "run");
        std::filesystem::create_directory(documents_);
    }
    void TearDown() override {
        pipe_.Stop();
        platform::SetLocalPipeFolder("");
    }

    // Asks on a client thread while this thread serves the GUI jobs.
    std::string AskPumping(const std::string& keyword) {
        std::future<std::string> answer = std::async(std::launch::async, [keyword] {
            LocalPipeConnection client = Connect();
            return client.IsOpen() ? Exchange(client, Cmd(keyword)) : "<no pipe>";
        });
        return PumpUntilAnswered(answer);
    }

    size_t FilesInDocuments() const {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(documents_),
                                                 std::filesystem::directory_iterator()));
    }

    CManagementSources Sources() {
        CManagementSources sources;
        sources.model = &model_;
        sources.capture = &capture_;
        sources.logFolder = [] { return std::string("/work/folder/KELTRIX_LOGS"); };
        sources.documentsFolder = [this] { return documentsSetting_; };
        sources.log = [this](const std::string& line) {
            std::lock_guard lock(loggedLock_);
            logged_.push_back(line);
        };
        return sources;
    }

    testsupport::TempDir folder_;
    std::string documents_ = folder_ / "documents";
    std::string documentsSetting_ = documents_;
    FakeModel model_;
    std::atomic<int> formsMade_{0};
    std::function<void()> onFormMade_;
    bool formFails_ = false;
    SettingsFormFactory factory_ = [this] {
        ++formsMade_;
        if (onFormMade_) onFormMade_();
        return formFails_ ? SettingsForm{} : testsupport::MakeEdgeCaseForm();
    };
    CQtGuiJobRunner runner_;
    CSettingsFormCapture capture_{factory_, runner_};
    std::mutex loggedLock_;  // the limit's lines come from the pipe server's thread
    std::vector<std::string> logged_;
    std::vector<std::string> Logged() {
        std::lock_guard lock(loggedLock_);
        return logged_;
    }
    CManagementPipe pipe_{Sources(), [this](const std::string& line) {
                              std::lock_guard lock(loggedLock_);
                              logged_.push_back(line);
                          }};
};

// Clients seen as the user the test names before each connect, through the credentials seam.
class FedUsers {
public:
    FedUsers() {
        platform::SetPeerCredentialsReader([this](int) {
            platform::PeerCredentials peer;
            peer.known = true;
            peer.uid = next_.load();
            peer.gid = 100;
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

TEST_F(ManagementPipeTest, KeywordsAndNearMissesOverThePipe) {
    model_.rows.assign(25, std::string(60, 'r'));
    ASSERT_TRUE(pipe_.Start(kProcessId));
    LocalPipeConnection client = Connect();
    ASSERT_TRUE(client.IsOpen());

    // Without the GUI thread's help: this thread does not pump.
    EXPECT_EQ(Exchange(client, Cmd("APP NAME")), "Corvane 5.07 for Quillon");
    EXPECT_EQ(Exchange(client, Cmd("APP CAPTION")), "QN 5.20 - OFFLINE");
    EXPECT_EQ(Exchange(client, Cmd("APP LOG LOCATION")), "/work/folder/KELTRIX_LOGS");
    const std::string view = Exchange(client, Cmd("APP VIEW"));
    EXPECT_EQ(view.size(), 25u * 60 + 24);
    EXPECT_EQ(std::count(view.begin(), view.end(), '\x1F'), 24);

    const std::string nearMisses[] = {
        Cmd("app name"),        std::string("COMMAND APP NAME") + '\0',
        Cmd("APP NAME "),       std::string("\x01\xFE\x1E\x1F garbage", 12),
        std::string(4096, 'x'),  // no terminator: cut by the pipe server
    };
    for (const auto& request : nearMisses) {
        SCOPED_TRACE(request.substr(0, 20));
        EXPECT_EQ(Exchange(client, request), "");
    }
    EXPECT_EQ(Exchange(client, Cmd("APP NAME")), "Corvane 5.07 for Quillon");  // still serving

    // The management client written from the published notes finds the pipe by the full name too.
    tools::ManagementClient published;
    std::string error;
    ASSERT_TRUE(published.Connect(tools::ManagementRuntimeFolder(folder_ / "run"),
                                  "\\\\.\\pipe\\" + tools::ManagementPipeNameFor(kProcessId), error))
        << error;
    EXPECT_EQ(published.Ask("APP NAME"), "Corvane 5.07 for Quillon");
    EXPECT_EQ(published.Ask("APP VIEW"), view);
    EXPECT_EQ(formsMade_.load(), 0);
}

TEST_F(ManagementPipeTest, TwoPicturesOfTheFormAreTwoReadableBitmaps) {
    ASSERT_TRUE(pipe_.Start(kProcessId));
    const std::string first = AskPumping("APP SETTINGS FORM");
    const std::string second = AskPumping("APP SETTINGS FORM");
    EXPECT_NE(first, second);
    for (const std::string& path : {first, second}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(std::filesystem::path(path).parent_path(), documents_);
        EXPECT_EQ(std::filesystem::path(path).extension(), ".tmp");
        const std::vector<uint8_t> file = FileContent(path);
        const uint32_t width = testsupport::kEdgeFormWidth, height = testsupport::kEdgeFormHeight;
        ASSERT_EQ(file.size(), 54 + 4 * width * height);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(Read32(file, 2), file.size());
        EXPECT_EQ(Read32(file, 10), 54u);
        EXPECT_EQ(Read32(file, 18), width);
        EXPECT_EQ(Read32(file, 22), height);
        EXPECT_EQ(Read32(file, 28) & 0xFFFF, 32u);
    }
    EXPECT_EQ(FilesInDocuments(), 2u);  // the management program deletes them, not the server
}

TEST_F(ManagementPipeTest, PictureErrorsLeaveNoFile) {
    ASSERT_TRUE(pipe_.Start(kProcessId));
    documentsSetting_ = "";
    EXPECT_EQ(AskPumping("APP SETTINGS FORM"),
              "ERROR\x1E"
              "Cannot determine common documents folder for BMP file.");

    documentsSetting_ = documents_ + "/missing";
    const std::string missing = AskPumping("APP SETTINGS FORM");
    const std::string head =
        "ERROR\x1E"
        "Failed to create BMP file: \"" +
        documents_ + "/missing/";
    EXPECT_EQ(missing.substr(0, head.size()), head);
    EXPECT_EQ(missing.substr(head.size() + 36), ".tmp\"");
    EXPECT_FALSE(std::filesystem::exists(documents_ + "/missing"));

    documentsSetting_ = documents_;
    formFails_ = true;
    EXPECT_EQ(AskPumping("APP SETTINGS FORM"),
              "ERROR\x1E"
              "Failed to create dialog window.");
    EXPECT_EQ(FilesInDocuments(), 0u);
}

TEST_F(ManagementPipeTest, GuiThreadThatDoesNotComeInTimeGetsTheDialogError) {
    platform::ManualClock clock;
    platform::ScopedClock useClock(clock);
    ASSERT_TRUE(pipe_.Start(kProcessId));
    std::future<std::string> answer = std::async(std::launch::async, [] {
        LocalPipeConnection client = Connect();
        return Exchange(client, Cmd("APP SETTINGS FORM"));
    });
    // The pipe thread waits for the GUI thread, which does not pump: its wait for the form and its watch
    // over the idle clients have both looked at the clock.
    ASSERT_TRUE(clock.AwaitWaiters(2));
    clock.Advance(std::chrono::milliseconds(CSettingsFormCapture::kDefaultWaitMs));
    EXPECT_EQ(answer.get(),
              "ERROR\x1E"
              "Failed to create dialog window.");

    QCoreApplication::processEvents();  // the late job finds the capture given up and does nothing
    EXPECT_EQ(formsMade_.load(), 0);
    EXPECT_EQ(FilesInDocuments(), 0u);
}

TEST_F(ManagementPipeTest, StopWhileAPictureIsMadeAnswersTheErrorAndLeavesNoFile) {
    ASSERT_TRUE(pipe_.Start(kProcessId));
    // The stop arrives on the GUI thread while it makes the form: the pipe thread lets go and is joined, and
    // the picture, written after all, is removed.
    onFormMade_ = [this] { pipe_.Stop(); };
    EXPECT_EQ(AskPumping("APP SETTINGS FORM"),
              "ERROR\x1E"
              "Failed to create dialog window.");
    EXPECT_FALSE(pipe_.IsRunning());
    EXPECT_EQ(formsMade_.load(), 1);
    EXPECT_EQ(FilesInDocuments(), 0u);
    EXPECT_FALSE(Connect().IsOpen());
}

// Each client is answered as the user it connected as. Another account's pictures are refused with the file
// error and leave no file, while the server's user gets its own. Two other accounts fill the places: each
// holds at most 8, its flood pushes out only its own clients, never the server's user's held one; at the
// limit a client of a fourth account, with none of its own, is refused, while a new client of the server's
// user gets in. The first event of each kind is logged with its user, and so is a picture group the system
// does not know, at the start.
TEST_F(ManagementPipeTest, EachClientIsAnsweredAsTheUserItConnectedAs) {
    FedUsers users;
    const uid_t own = ::geteuid();
    const uid_t other = own == 65534 ? 65533 : 65534;
    const uid_t third = 4242;
    const uid_t fourth = 4343;
    ::setenv("KTX_MANAGEMENT_GROUP", "no-such-ktx-group", 1);
    ASSERT_TRUE(pipe_.Start(kProcessId));
    ::unsetenv("KTX_MANAGEMENT_GROUP");
    auto connectAs = [&](uid_t uid) {
        users.Next(uid);
        LocalPipeConnection client = Connect();
        // The first answer shows that the server accepted it, as `uid`.
        EXPECT_EQ(Exchange(client, Cmd("APP NAME")), "Corvane 5.07 for Quillon") << uid;
        return client;
    };

    LocalPipeConnection held = connectAs(own);
    std::vector<LocalPipeConnection> flood;
    for (uint32_t i = 0; i < kManagementPipeMaxClients + 10; ++i) flood.push_back(connectAs(other));
    for (int i = 0; i < 10; ++i) {
        const std::string refused = Exchange(flood.back(), Cmd("APP SETTINGS FORM"));
        EXPECT_EQ(refused,
                  "ERROR\x1E"
                  "Failed to create BMP file: \"\"");
    }
    EXPECT_EQ(FilesInDocuments(), 0u);
    EXPECT_EQ(formsMade_.load(), 0);

    // The held client still answers, and gets its picture.
    std::future<std::string> picture =
        std::async(std::launch::async, [&held] { return Exchange(held, Cmd("APP SETTINGS FORM")); });
    const std::string path = PumpUntilAnswered(picture);
    EXPECT_EQ(std::filesystem::path(path).parent_path(), documents_) << path;
    EXPECT_EQ(FilesInDocuments(), 1u);

    // 1 + 8 + 8: the third account's 8th client finds the places taken and closes its own idle longest.
    std::vector<LocalPipeConnection> thirds;
    for (uint32_t i = 0; i < kManagementPipeMaxClientsPerUser; ++i) thirds.push_back(connectAs(third));
    users.Next(fourth);
    LocalPipeConnection stranger = Connect();
    const std::string refused = Exchange(stranger, Cmd("APP NAME"));
    EXPECT_TRUE(refused == "<no reply>" || refused == "<write failed>") << refused;
    LocalPipeConnection fresh = connectAs(own);
    EXPECT_EQ(Exchange(held, Cmd("APP NAME")), "Corvane 5.07 for Quillon");

    const std::vector<std::string> expected = {
        "Management pipe: KTX_MANAGEMENT_GROUP names the group no-such-ktx-group, which the system does not "
        "know: settings pictures are made only for root and the server's user.",
        "Management pipe: " + platform::UserText(other) +
            " holds 8 clients, the most a user who gets no settings pictures may hold; its new client closes "
            "its own idle longest (further such closes are not logged).",
        "Management pipe: APP SETTINGS FORM refused to " + platform::UserText(other) +
            ": settings pictures are made only for root and the server's user (further refusals to such "
            "users are not logged).",
        "Management pipe: 16 clients connected at once, the most it serves; a new client closes the one of "
        "its own user idle longest (further closes are not logged).",
        "Management pipe: 16 clients connected at once, the most it serves, none of them of " +
            platform::UserText(fourth) +
            ": a new client of that user is refused (further refusals are not logged).",
        "Management pipe: 16 clients connected at once, the most it serves; a new client of a user who gets "
        "settings pictures closes the client idle longest of the users who get none, here of " +
            platform::UserText(other) + " (further such closes are not logged).",
    };
    EXPECT_EQ(expected, Logged());
}

TEST_F(ManagementPipeTest, PipeThatCannotListenIsLogged) {
    platform::LocalPipeListener holder;
    ASSERT_TRUE(holder.Listen(kPipeName, false));
    EXPECT_FALSE(pipe_.Start(kProcessId));
    ASSERT_EQ(logged_.size(), 2u);
    EXPECT_EQ(logged_[0], "Management pipe not started: the pipe name " + holder.Path() +
                              " is taken by a live pipe of " + platform::UserText(::geteuid()) + ".");
    EXPECT_EQ(logged_[1],
              "Failed to initialize Pipe Server. Interface return code: " + std::to_string(EADDRINUSE) + ".");
}

}  // namespace
