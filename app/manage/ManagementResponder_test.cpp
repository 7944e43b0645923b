#include "app/manage/ManagementResponder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/kxFileSystem.h"
#include "platform/Clock.h"
#include "platform/RuntimeFolder.h"
#include "tests/support/TempDir.h"

namespace {

class FakeModel : public IManagementModel {
public:
    std::string Caption() const override { return caption; }
    std::vector<std::string> Rows() const override { return rows; }
    std::string caption;
    std::vector<std::string> rows;
};

class FakeCapture : public ISettingsFormCapture {
public:
    CaptureOutcome CaptureTo(const std::string& path) override {
        paths.push_back(path);
        return outcome;
    }
    void Cancel() override { cancelled = true; }
    CaptureOutcome outcome = CaptureOutcome::kWritten;
    std::vector<std::string> paths;
    bool cancelled = false;
};

std::string Cmd(const std::string& keyword) {
    return "COMMAND\x1E" + keyword;
}

class ManagementResponderTest : public ::testing::Test {
protected:
    CManagementSources Sources() {
        CManagementSources sources;
        sources.model = &model_;
        sources.capture = &capture_;
        sources.logFolder = [] { return std::string("/srv/ktx/KELTRIX_LOGS"); };
        sources.documentsFolder = [this] { return documents_; };
        return sources;
    }
    // The reply as the pipe server's callback leaves it in a 4096-byte buffer.
    std::string Ask(const std::string& request) {
        char reply[4096];
        reply[0] = 'x';
        clock_.Advance(std::chrono::seconds(1));
        AppDirectoryRequestHandler(&responder_, request.c_str(), reply, sizeof(reply));
        return reply;
    }

    // Each request comes a second after the one before, within the pictures' pace.
    platform::ManualClock clock_;
    platform::ScopedClock installed_{clock_};
    FakeModel model_;
    FakeCapture capture_;
    std::string documents_ = "/srv/documents";
    CManagementResponder responder_{Sources()};
};

TEST_F(ManagementResponderTest, Keywords) {
    model_.caption = "QN 5.20 - Requests: 3 Sockets: 1";
    model_.rows = {"newest", "older"};
    EXPECT_EQ(Ask(Cmd("APP NAME")), "Corvane 5.07 for Quillon");
    EXPECT_EQ(Ask(Cmd("APP CAPTION")), "QN 5.20 - Requests: 3 Sockets: 1");
    EXPECT_EQ(Ask(Cmd("APP LOG LOCATION")), "/srv/ktx/KELTRIX_LOGS");
    EXPECT_EQ(Ask(Cmd("APP VIEW")), "newest\x1Folder");
    model_.rows.clear();
    EXPECT_EQ(Ask(Cmd("APP VIEW")), "");
}

TEST_F(ManagementResponderTest, NearMissesGetTheEmptyReply) {
    const std::string cases[] = {
        "COMMAND\x1E"
        "app name",          // case matters
        "COMMAND APP NAME",  // a blank for RS
        "COMMAND\x1E"
        "APP NAME ",
        " COMMAND\x1E"
        "APP NAME",
        "COMMAND\x1E",
        "COMMAND",
        "command\x1E"
        "APP NAME",
        "COMMAND\x1E\x1E"
        "APP NAME",
        "\xFF\x01garbage\x7F",
        "",
        "COMMAND\x1E"
        "APP VIEWS",
    };
    model_.caption = "title";
    for (const auto& request : cases) {
        SCOPED_TRACE(request);
        EXPECT_EQ(Ask(request), "");
    }
    EXPECT_TRUE(capture_.paths.empty());
}

TEST_F(ManagementResponderTest, RepliesAreCutTo4095Characters) {
    model_.caption = std::string(5000, 'c');
    EXPECT_EQ(Ask(Cmd("APP CAPTION")), std::string(4095, 'c'));
    char small[8];
    responder_.Answer(Cmd("APP NAME").c_str(), small, sizeof(small));
    EXPECT_STREQ(small, "Corvane");
    responder_.Answer(nullptr, small, sizeof(small));  // nothing to answer: the buffer is left alone
    EXPECT_STREQ(small, "Corvane");
    responder_.Answer(Cmd("APP NAME").c_str(), nullptr, 4096);
}

TEST_F(ManagementResponderTest, ViewRowsFitTheReplyBuffer) {
    model_.rows.assign(25, std::string(60, 'r'));
    const std::string view = Ask(Cmd("APP VIEW"));
    EXPECT_EQ(view.size(), 25u * 60 + 24);
    EXPECT_EQ(std::count(view.begin(), view.end(), '\x1F'), 24);

    struct Case {
        const char* name;
        std::vector<std::string> rows;
        uint32_t capacity;
        std::string expected;
    };
    const Case cases[] = {
        {"all fit",
         {"ab", "cd"},
         16,
         "ab\x1F"
         "cd"},
        {"exactly capacity - 1",
         {"ab", "cd"},
         6,
         "ab\x1F"
         "cd"},
        {"last row one too long: no trailing separator", {"ab", "cd"}, 5, "ab"},
        {"no room for the separator", {"abc", "d"}, 5, "abc"},
        {"first row too long", {"abcdef", "x"}, 6, ""},
        {"a row that does not fit ends the list", {"ab", "cdefgh", "i"}, 6, "ab"},
        {"empty rows keep their separators", {"", "", "x"}, 16, "\x1F\x1Fx"},
        {"no rows", {}, 16, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JoinViewRows(c.rows, c.capacity), c.expected);
    }
    // Rows of 100 characters: the newest 40 fit (40 × 100 + 39 = 4039), the 41st would pass 4095.
    const std::string full = JoinViewRows(std::vector<std::string>(60, std::string(100, 'n')), 4096);
    EXPECT_EQ(full.size(), 4039u);
    EXPECT_NE(full.back(), '\x1F');
}

TEST_F(ManagementResponderTest, SettingsFormRepliesAndErrors) {
    struct Case {
        const char* name;
        std::string documents;
        CaptureOutcome outcome;
        std::string expectedStart;  // the path's folder part, or the whole error reply
        bool isPath;
    };
    const Case cases[] = {
        {"written", "/srv/documents", CaptureOutcome::kWritten, "/srv/documents/", true},
        {"folder ending in '/'", "/srv/documents/", CaptureOutcome::kWritten, "/srv/documents/", true},
        {"no folder", "", CaptureOutcome::kWritten,
         "ERROR\x1E"
         "Cannot determine common documents folder for BMP file.",
         false},
        {"no dialog", "/srv/documents", CaptureOutcome::kNoDialog,
         "ERROR\x1E"
         "Failed to create dialog window.",
         false},
        {"not prepared", "/srv/documents", CaptureOutcome::kNotPrepared,
         "ERROR\x1E"
         "Failed to prepare dialog for conversion to BMP file.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        documents_ = c.documents;
        capture_.outcome = c.outcome;
        const std::string reply = Ask(Cmd("APP SETTINGS FORM"));
        if (c.isPath) {
            ASSERT_FALSE(capture_.paths.empty());
            EXPECT_EQ(reply, capture_.paths.back());
            EXPECT_EQ(reply.substr(0, c.expectedStart.size()), c.expectedStart);
            EXPECT_EQ(reply.size(), c.expectedStart.size() + 36 + 4);  // a UUID and ".tmp"
            EXPECT_EQ(reply.substr(reply.size() - 4), ".tmp");
        } else {
            EXPECT_EQ(reply, c.expectedStart);
        }
    }
    documents_ = "/srv/documents";
    capture_.outcome = CaptureOutcome::kNotWritten;
    const std::string failed = Ask(Cmd("APP SETTINGS FORM"));
    EXPECT_EQ(failed,
              "ERROR\x1E"
              "Failed to create BMP file: \"" +
                  capture_.paths.back() + "\"");

    capture_.outcome = CaptureOutcome::kWritten;
    const std::string first = Ask(Cmd("APP SETTINGS FORM"));
    const std::string second = Ask(Cmd("APP SETTINGS FORM"));
    EXPECT_NE(first, second);
}

// The server never deletes a picture, so it makes none while its own waiting pictures reach the count or the
// size bound, and after a burst paces them to one a second; a refusal is the file error, writes nothing, and
// only the first of a run is logged. Files of other names or owners do not count.
TEST(ManagementPictureLimitsTest, WaitingPicturesAndPaceBoundTheDisk) {
    platform::ManualClock clock;
    platform::ScopedClock installed(clock);
    testsupport::TempDir documents;
    const std::string folder = documents.path().string();
    FakeModel model;
    FakeCapture capture;
    std::vector<std::string> logged;
    CManagementSources sources;
    sources.model = &model;
    sources.capture = &capture;
    sources.documentsFolder = [&] { return folder; };
    sources.log = [&](const std::string& line) { logged.push_back(line); };
    CManagementResponder responder(sources);
    auto ask = [&] { return responder.Reply(Cmd("APP SETTINGS FORM"), 4096); };
    // clang-format off
    const std::string refusal = "ERROR\x1E" "Failed to create BMP file: \"" + folder + "/";
    // clang-format on
    auto refused = [&](const std::string& reply) {
        return reply.starts_with(refusal) && reply.ends_with(".tmp\"");
    };
    auto picture = [&](uint64_t bytes = 1000) {
        const std::string path = folder + "/" + CreateUuidString().Str() + ".tmp";
        std::ofstream(path) << "";
        std::filesystem::resize_file(path, bytes);
        return path;
    };

    // A burst of five, then one a second.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(ask().starts_with("ERROR")) << i;
    const std::string sixth = ask();
    EXPECT_TRUE(refused(sixth)) << sixth;
    EXPECT_EQ(capture.paths.size(), 5u) << "a refused picture is not made";
    clock.Advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(refused(ask()));
    clock.Advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(ask().starts_with("ERROR"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("faster than one a second"), std::string::npos) << logged[0];

    // Nineteen of the server's pictures wait, beside files that are not its pictures: one more may come.
    clock.Advance(std::chrono::seconds(10));
    for (int i = 0; i < 19; ++i) picture();
    std::ofstream(folder + "/notes.txt") << "not a picture";
    std::ofstream(folder + "/" + CreateUuidString().Str() + ".bmp") << "not a picture's name";
    if (::geteuid() == 0) {
        const std::string others = picture();
        ASSERT_EQ(0, ::chown(others.c_str(), 65534, 65534));
    }
    EXPECT_EQ(CountWaitingPictures(folder).count, 19u);
    EXPECT_FALSE(ask().starts_with("ERROR"));
    picture();  // the one just allowed, written
    EXPECT_TRUE(refused(ask()));
    EXPECT_EQ(logged.size(), 1u) << "only the first refusal of a run is logged";

    // Read and deleted by the management program: room again, until their bytes reach the size bound.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".tmp") std::filesystem::remove(entry.path());
    picture(kMaxWaitingPictureBytes - 1);
    EXPECT_FALSE(ask().starts_with("ERROR"));
    picture(1);
    const std::string full = ask();
    EXPECT_TRUE(refused(full)) << full;
}

// Settings pictures only for root, the server's user and the members of the picture group (through their
// primary or a supplementary group); anyone else gets the file error with an empty path before anything is
// made (neither the documents folder, which the setting may create, nor a file name), the pictures' pace is
// left to those who get them, and the first such refusal is logged with the user.
TEST(ManagementPictureAccessTest, PicturesOnlyForRootTheServersUserAndTheGroup) {
    platform::ManualClock clock;
    platform::ScopedClock installed(clock);
    testsupport::TempDir documents;
    const std::string folder = documents.path().string();
    FakeModel model;
    FakeCapture capture;
    std::vector<std::string> logged;
    CManagementSources sources;
    sources.model = &model;
    sources.capture = &capture;
    int folderAsked = 0;
    sources.documentsFolder = [&] {
        ++folderAsked;
        return folder;
    };
    sources.log = [&](const std::string& line) { logged.push_back(line); };
    CManagementResponder responder(sources);
    const gid_t group = 4242;
    responder.SetPictureGroup(group, "ktxmanagers");
    auto peer = [](uid_t uid, gid_t gid, std::vector<gid_t> groups = {}, bool known = true) {
        platform::PeerCredentials credentials;
        credentials.known = known;
        credentials.uid = uid;
        credentials.gid = gid;
        credentials.groups = std::move(groups);
        return credentials;
    };
    const uid_t own = ::geteuid();
    const uid_t other = own == 65534 ? 65533 : 65534;
    const struct {
        const char* name;
        platform::PeerCredentials peer;
        bool picture;
    } cases[] = {
        {"root", peer(0, 0), true},
        {"the server's user", peer(own, 100), true},
        {"a member by the primary group", peer(other, group), true},
        {"a member by a supplementary group", peer(other, 100, {27, group}), true},
        {"another user", peer(other, 100, {27}), false},
        {"a peer the system does not name", peer(0, 0, {}, false), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.Advance(std::chrono::seconds(1));
        const size_t made = capture.paths.size();
        const int asked = folderAsked;
        const std::string reply = responder.Reply(Cmd("APP SETTINGS FORM"), 4096, c.peer);
        EXPECT_EQ(c.picture, !reply.starts_with("ERROR")) << reply;
        EXPECT_EQ(c.picture ? made + 1 : made, capture.paths.size());
        EXPECT_EQ(c.picture ? asked + 1 : asked, folderAsked);
        if (!c.picture) {
            EXPECT_EQ(reply,
                      "ERROR\x1E"
                      "Failed to create BMP file: \"\"");
        }
        EXPECT_EQ("Corvane 5.07 for Quillon", responder.Reply(Cmd("APP NAME"), 4096, c.peer));
    }
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ("Management pipe: APP SETTINGS FORM refused to " + platform::UserText(other) +
                  ": settings pictures are made only for root, the server's user and the members of group "
                  "ktxmanagers (further refusals to such users are not logged).",
              logged[0]);

    // A loop of another user's requests leaves the burst to the server's own user.
    clock.Advance(std::chrono::seconds(10));
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(responder.Reply(Cmd("APP SETTINGS FORM"), 4096, peer(other, 100)).starts_with("ERROR"));
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(responder.Reply(Cmd("APP SETTINGS FORM"), 4096, peer(own, 100)).starts_with("ERROR"))
            << i;
    EXPECT_EQ(logged.size(), 1u);

    // Without a group only root and the server's user get pictures.
    responder.SetPictureGroup(std::nullopt, "");
    EXPECT_FALSE(responder.MayHavePictures(peer(other, group)));
    EXPECT_TRUE(responder.MayHavePictures(peer(own, 100)));
}

// KTX_MANAGEMENT_GROUP names the group by its name; unset or empty it names none, and a name the system does
// not know is none too, with the line that says so.
TEST(ManagementPictureAccessTest, TheGroupSetting) {
    std::string name, problem;
    ::unsetenv("KTX_MANAGEMENT_GROUP");
    EXPECT_EQ(std::nullopt, ManagementGroupSetting(name, problem));
    EXPECT_EQ("", problem);
    ::setenv("KTX_MANAGEMENT_GROUP", "root", 1);
    EXPECT_EQ(std::optional<gid_t>(0), ManagementGroupSetting(name, problem));
    EXPECT_EQ("root", name);
    EXPECT_EQ("", problem);
    ::setenv("KTX_MANAGEMENT_GROUP", "no-such-ktx-group", 1);
    EXPECT_EQ(std::nullopt, ManagementGroupSetting(name, problem));
    EXPECT_EQ(
        "Management pipe: KTX_MANAGEMENT_GROUP names the group no-such-ktx-group, which the system does "
        "not know: settings pictures are made only for root and the server's user.",
        problem);
    ::unsetenv("KTX_MANAGEMENT_GROUP");
}

TEST_F(ManagementResponderTest, CancelRefusesPicturesButNotTheOtherKeywords) {
    responder_.Cancel();
    EXPECT_TRUE(capture_.cancelled);
    const size_t asked = capture_.paths.size();
    EXPECT_EQ(Ask(Cmd("APP SETTINGS FORM")),
              "ERROR\x1E"
              "Failed to create dialog window.");
    EXPECT_EQ(capture_.paths.size(), asked);
    EXPECT_EQ(Ask(Cmd("APP NAME")), "Corvane 5.07 for Quillon");
}

TEST(ManagementNamesTest, PipeNameAndTheProgramsFolders) {
    EXPECT_EQ(ManagementPipeName(1230), "JCBA_KeltrixAppDirectory");
    EXPECT_EQ(ManagementPipeName(7), "G_KeltrixAppDirectory");
    testsupport::TempDir work(true);
    const std::string here = std::filesystem::current_path().string();
    EXPECT_EQ(ProgramLogFolder(), here + "/KELTRIX_LOGS");

    FakeModel model;
    FakeCapture capture;
    const CManagementSources sources = ProgramManagementSources(model, capture);
    EXPECT_EQ(sources.logFolder(), here + "/KELTRIX_LOGS");
    ::setenv("KTX_DOCUMENTS_DIR", "/srv/pictures", 1);
    EXPECT_EQ(sources.documentsFolder(), "/srv/pictures");
    ::unsetenv("KTX_DOCUMENTS_DIR");
    EXPECT_EQ(sources.documentsFolder(), here + "/KELTRIX_DOCUMENTS");
}

}  // namespace
