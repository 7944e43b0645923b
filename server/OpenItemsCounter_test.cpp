/*
 * Checks what COpenItemsCounter publishes, using a configuration store in a temporary folder, a
 * fixed time zone and a manual clock. Each test sets the publication, changes the count and reads
 * the outcome through the fixture's own registry object on the same store.
 */
#include "server/OpenItemsCounter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/kxRegistry.h"
#include "platform/Clock.h"
#include "server/log/LogWriter.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/ServerOutput.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"

namespace {

const char kManager[] = "SOFTWARE\\Keltrix Applications\\Overseer";
// The last part comes from this test program's own version strings, since Launched leaves
// programPath empty.
const char kServer[] = "SOFTWARE\\Keltrix Applications\\Overseer\\ktxquillon_5.07.20-0001";

class OpenItemsPublishTest : public ::testing::Test {
protected:
    OpenItemsPublishTest() { std::filesystem::create_directory(kLogFolder); }

    COpenItemsPublication Launched() {
        COpenItemsPublication publication;
        publication.launchedByManager = true;
        publication.storePath = store_;
        return publication;
    }
    // A failed read gives "(none)", so a test can compare absent and present values in the same
    // way.
    std::string Text(const char* key, const char* name) {
        std::string text;
        return registry_.GetString(key, name, text, "(none)") ? text : "(none)";
    }

    // The member order matters: the zone is in place before the local time is converted, and
    // store_ and registry_ build on dir_.
    testsupport::TempDir dir_{true};
    testsupport::ScopedTimeZone zone_{testsupport::kEasternTime};
    platform::ManualClock clock_{platform::FromLocalTime(2026, 3, 7, 14, 3, 27)};
    platform::ScopedClock useClock_{clock_};
    std::string store_ = dir_ / "registry.cfg";
    kxRegistry registry_{platform::ConfigKey::LocalMachine(store_)};
    COpenItemsCounter counter_{testsupport::TestLog()};
};

TEST_F(OpenItemsPublishTest, NothingIsWrittenUnlessTheManagerLaunchedTheServer) {
    // With the manager key present, only the launch flag can stop the publication.
    ASSERT_TRUE(registry_.CreateKey(kManager));
    COpenItemsPublication publication = Launched();
    publication.launchedByManager = false;
    counter_.SetPublication(publication);
    counter_.Set(5);
    EXPECT_EQ(counter_.Increment(), 6);
    EXPECT_FALSE(registry_.Exists(kServer, nullptr));
    EXPECT_EQ(Text(kManager, "CurrentCorvane"), "(none)");
}

TEST_F(OpenItemsPublishTest, CreatesTheServerKeyAndWritesTheThreeValues) {
    ASSERT_TRUE(registry_.CreateKey(kManager));
    counter_.SetPublication(Launched());
    counter_.Set(974);
    EXPECT_EQ(registry_.GetDword(kServer, "OpenItemsInBatch", 0), 974u);
    EXPECT_EQ(Text(kManager, "CurrentCorvane"), "ktxquillon_5.07.20-0001");
    EXPECT_EQ(Text(kServer, "DateUpdated"), "03/07/2026 02:03:27 pm");

    // 61 seconds carry into the minutes: 02:03:27 becomes 02:04:28. The server key exists by now,
    // so this covers the path that skips its creation.
    clock_.Advance(std::chrono::seconds(61));
    EXPECT_EQ(counter_.Increment(), 975);
    EXPECT_EQ(counter_.Get(), 975);
    EXPECT_EQ(registry_.GetDword(kServer, "OpenItemsInBatch", 0), 975u);
    EXPECT_EQ(Text(kServer, "DateUpdated"), "03/07/2026 02:04:28 pm");
}

TEST_F(OpenItemsPublishTest, MissingManagerKeyIsLoggedAndTheCountStillChanges) {
    // No manager key is created here, so PublishHeld stops at its first Exists check, after the
    // count has changed.
    counter_.SetPublication(Launched());
    counter_.Set(3);
    EXPECT_EQ(counter_.Get(), 3);
    EXPECT_FALSE(registry_.Exists(kServer, nullptr));
    EXPECT_TRUE(testsupport::AwaitLogged(
        "REGISTRY: Overseer registry key is missing or no access: HKEY_LOCAL_MACHINE\\SOFTWARE\\Keltrix "
        "Applications\\Overseer"));
}

TEST_F(OpenItemsPublishTest, ProgramWithoutVersionStringsPublishesNothing) {
    ASSERT_TRUE(registry_.CreateKey(kManager));
    std::ofstream(dir_ / "plain-program") << "no version table here";
    COpenItemsPublication publication = Launched();
    // The text file replaces the test program as the source of the server's name, so no name can
    // be formed.
    publication.programPath = dir_ / "plain-program";
    counter_.SetPublication(publication);
    counter_.Set(9);
    EXPECT_EQ(counter_.Get(), 9);
    EXPECT_FALSE(registry_.Exists(kServer, nullptr));
}

}  // namespace
