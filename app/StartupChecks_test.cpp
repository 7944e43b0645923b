/*
 * Runs the start-up checks against real files in a temporary working folder and compares both the
 * verdict and the exact text an administrator would see. The configuration test takes one store
 * through never set, set and unreadable. The critical stop test puts different things under the
 * one file name, so each step must clear away or overwrite what the step before it left.
 */
#include "app/StartupChecks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "server/log/ArchivedString.h"
#include "server/params/ParamStore.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"

namespace {

TEST(StartupChecksTest, ConfigurationMustBeSetAndReadable) {
    testsupport::TempDir dir(true);
    CParamStore store{testsupport::TestLog()};
    ASSERT_TRUE(store.Load());  // a first start stores and loads the defaults
    std::string message;
    // The live record equals the defaults in fields and version, which counts as never set.
    EXPECT_FALSE(CheckConfigurationSet(store, message));
    EXPECT_EQ("Configuration not Set! - Use Setup | Merchant Parameters", message);

    CParamSettings changed;
    ASSERT_TRUE(
        changed.Parse("3;17;123456789012345;12345678;7;1;Y;N;N;;N;Y;N;1;2;9;19995551234;30;Corner Shop;"));
    ASSERT_TRUE(store.SetParamSettings(changed));
    EXPECT_TRUE(CheckConfigurationSet(store, message));
    EXPECT_EQ("", message);

    // A stored text of another version leaves the defaults live under that version.
    changed.SetVersion("2");
    ASSERT_TRUE(store.SetParamSettings(changed));
    // The fields match the defaults again, so only the version comparison tells this case from the
    // never-set one.
    EXPECT_FALSE(CheckConfigurationSet(store, message));
    EXPECT_EQ("Problem reading Configuration File - Use Setup | Merchant Parameters", message);
}

TEST(StartupChecksTest, CriticalStopFileKeepsTheServerFromStarting) {
    testsupport::TempDir dir(true);
    // The old text shows that a passing check clears the message.
    std::string message = "old";
    EXPECT_TRUE(CheckCriticalStop(message));
    EXPECT_EQ("", message);

    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // The last literal is split because "\x20abc" would be read as one long hex escape; the length
    // 4 counts the first byte and the three letters.
    const Case cases[] = {
        {"stored reason", ArchiveString("Database Error During Blanket Batch"),
         "Database Error During Blanket Batch"},
        {"empty file", "", "Could not start Server - Critical Stop Information Unreadable."},
        {"cut short",
         std::string("\x20"
                     "abc",
                     4),
         "Could not start Server - Critical Stop Information Unreadable."},
    };
    for (const Case& c : cases) {
        // Opening truncates the file and the temporary stream closes at once, so each case is
        // checked with its own bytes only.
        std::ofstream("CriticalInfo.Dat", std::ios::binary) << c.bytes;
        EXPECT_FALSE(CheckCriticalStop(message)) << c.name;
        EXPECT_EQ(c.message, message) << c.name;
        EXPECT_TRUE(std::filesystem::exists("CriticalInfo.Dat")) << c.name;  // never deleted here
    }

    std::filesystem::remove("CriticalInfo.Dat");
    // The file had to go first, since a folder cannot be made over it. A folder exists but cannot
    // be read as a file, so it must not pass as missing.
    std::filesystem::create_directory("CriticalInfo.Dat");
    EXPECT_FALSE(CheckCriticalStop(message));
    EXPECT_EQ("CriticalInfo.Dat Exists but could not be Opened.  Server will not be permitted to Start!",
              message);
    // A FIFO with no writer in its place is refused at once, not waited on.
    std::filesystem::remove("CriticalInfo.Dat");
    ASSERT_EQ(0, ::mkfifo("CriticalInfo.Dat", 0600));
    EXPECT_FALSE(CheckCriticalStop(message));
    EXPECT_EQ("CriticalInfo.Dat Exists but could not be Opened.  Server will not be permitted to Start!",
              message);
}

}  // namespace
