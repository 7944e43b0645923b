/*
 * Drives the critical-stop switch with a hand-set clock and injected disk faults, and checks three
 * things after each trigger: the flag, the stored reason and the log line. Time decides the path:
 * within the window a second trigger is merely logged, later ones replace the file. Storage
 * failures must leave the flag up and the old reason in place.
 */
#include "server/log/CriticalStop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/Clock.h"
#include "platform/DurableFile.h"
#include "server/log/LogWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"

namespace {

using namespace std::chrono_literals;

// A missing file reads as an empty string, so an expected "" also matches a log that was never
// created.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The members are built before the constructor body, so the log folder is created inside the
// temporary directory. useClock_ refers to clock_ and has to stay below it, so that it is
// destroyed first.
class CriticalStopTest : public ::testing::Test {
protected:
    CriticalStopTest() { std::filesystem::create_directory("KELTRIX_LOGS"); }
    // A line a test left queued is written into its own folder, before that folder goes: otherwise the writer
    // finds no file, counts the line lost and reports it in the next test's log.
    ~CriticalStopTest() override { testsupport::TestLog().Flush(); }

    // The day's log as written so far by the program's writer.
    std::string Log() {
        // The writer queues its lines, so without the flush the file could still lack the newest
        // one. The file name carries the date set in clock_, June 30, 2020.
        testsupport::TestLog().Flush();
        return ReadFile("KELTRIX_LOGS/KTX06302020.log");
    }

    testsupport::TempDir dir_{true};
    platform::ManualClock clock_{platform::FromLocalTime(2020, 6, 30, 8, 0, 0), 5000};
    platform::ScopedClock useClock_{clock_};
};

TEST_F(CriticalStopTest, FirstTriggerRaisesTheFlagAndStoresTheReason) {
    CCriticalStop stop{testsupport::TestLog()};
    EXPECT_FALSE(stop.IsSet());
    // The reason has 10 characters, hence the 0A in front of it in the file.
    clock_.Advance(1s);
    stop.Trigger("disk gone!");
    EXPECT_TRUE(stop.IsSet());
    // clang-format off
    EXPECT_EQ("\x0A" "disk gone!", ReadFile("CriticalInfo.Dat"));
    // clang-format on
    EXPECT_FALSE(std::filesystem::exists("CriticalInfo.Dat.tmp"));
}

TEST_F(CriticalStopTest, SecondTriggerInsideTheWindowOnlyLogs) {
    CCriticalStop stop{testsupport::TestLog()};
    clock_.Advance(10s);
    stop.Trigger("first");
    // The %s inside the reason must come out as typed: the reason is an argument of the log
    // format, never the format itself.
    stop.Trigger("second %s");
    // clang-format off
    EXPECT_EQ("\x05" "first", ReadFile("CriticalInfo.Dat"));
    // clang-format on
    EXPECT_EQ(
        "[08:00:10]ShutDown Request->[second %s] !!!ShutDown Called Previously - Amiguous Trigger!!!\r\n"
        "----------\r\n",
        Log());
}

TEST_F(CriticalStopTest, TriggersAfterTheWindowRewriteTheFile) {
    CCriticalStop stop{testsupport::TestLog()};
    // 240000 ms exceed the window of 180000 ms, so each of the two triggers lowers the flag,
    // raises it again and stores its reason. No "Called Previously" line appears.
    clock_.Advance(4min);
    stop.Trigger("first");
    stop.Trigger("second");
    EXPECT_TRUE(stop.IsSet());
    // clang-format off
    EXPECT_EQ("\x06" "second", ReadFile("CriticalInfo.Dat"));
    // clang-format on
    EXPECT_EQ("", Log());
}

TEST_F(CriticalStopTest, WindowIsMeasuredAcrossTheTickWrap) {
    // Set before construction, because the constructor takes the start of the window from it. 100
    // hex minus FFFFFF00 hex is 200 hex in 32-bit arithmetic, so the window is still open; a plain
    // comparison of the two ticks would get this wrong.
    clock_.SetTick(0xFFFFFF00u);
    CCriticalStop stop{testsupport::TestLog()};
    clock_.SetTick(0x100);  // 512 ms later
    stop.Trigger("one");
    stop.Trigger("two");
    // clang-format off
    EXPECT_EQ("\x03" "one", ReadFile("CriticalInfo.Dat"));
    // clang-format on
}

TEST_F(CriticalStopTest, LongReasonUsesTheWordPrefix) {
    CCriticalStop stop{testsupport::TestLog()};
    const std::string reason(300, 'q');
    stop.Trigger(reason);
    // 300 is 012C hex, too long for a one-byte prefix, so FF comes first and then the low byte.
    EXPECT_EQ(std::string("\xFF\x2C\x01") + reason, ReadFile("CriticalInfo.Dat"));
}

TEST_F(CriticalStopTest, FileThatCannotBeOpenedIsLoggedAndTheFlagStaysUp) {
    // The fault hits any path for as long as noRoom lives. Trigger raises the flag before it
    // writes, which is why the stop holds without a file.
    platform::ScopedDurableFault noRoom([](const std::string&) { return platform::DurableStep::kCreate; });
    CCriticalStop stop{testsupport::TestLog()};
    stop.Trigger("reason");
    EXPECT_TRUE(stop.IsSet());
    EXPECT_FALSE(std::filesystem::exists("CriticalInfo.Dat"));
    EXPECT_EQ("[08:00:00]COULD NOT WRITE CRTICAL INFO TO THE DISK! (OpenFile)\r\n----------\r\n", Log());
}

TEST_F(CriticalStopTest, FailedReplaceKeepsTheOldFileAndIsLogged) {
    // Creating the new file still works here and the failure comes at a later step, so the log has
    // the (Write) text and not the (OpenFile) one.
    std::filesystem::create_directories("CriticalInfo.Dat/inside");  // cannot be replaced by a file
    CCriticalStop stop{testsupport::TestLog()};
    stop.Trigger("reason");
    EXPECT_TRUE(stop.IsSet());
    EXPECT_TRUE(std::filesystem::is_directory("CriticalInfo.Dat"));
    EXPECT_FALSE(std::filesystem::exists("CriticalInfo.Dat.tmp"));
    EXPECT_EQ("[08:00:00]COULD NOT WRITE CRTICAL INFO TO THE DISK!(Write)\r\n----------\r\n", Log());
}

TEST_F(CriticalStopTest, DiskFullWhileTheReasonIsStoredKeepsTheOldReasonAndIsLogged) {
    struct Case {
        const char* name;
        platform::DurableStep failing;
        const char* logged;
    };
    // A failure at kCreate has a message of its own; the later steps share the other one.
    const Case cases[] = {
        {"no room for the file", platform::DurableStep::kCreate,
         "COULD NOT WRITE CRTICAL INFO TO THE DISK! (OpenFile)\r\n----------\r\n"},
        {"no room for its bytes", platform::DurableStep::kWrite,
         "COULD NOT WRITE CRTICAL INFO TO THE DISK!(Write)\r\n----------\r\n"},
        {"no room to put it in place", platform::DurableStep::kReplace,
         "COULD NOT WRITE CRTICAL INFO TO THE DISK!(Write)\r\n----------\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with an empty log folder, so that Log() returns the line of this row and
        // nothing from the row before.
        std::filesystem::remove_all("KELTRIX_LOGS");
        std::filesystem::create_directory("KELTRIX_LOGS");
        // A new switch per row restarts the window at the current tick, which is why the clock has
        // to move on by 4 minutes each time.
        CCriticalStop stop{testsupport::TestLog()};
        clock_.Advance(4min);  // past the window: every trigger stores its reason
        stop.Trigger("old");
        // clang-format off
        ASSERT_EQ("\x03" "old", ReadFile("CriticalInfo.Dat"));
        // clang-format on
        {
            // The fault is limited to the reason file, so other durable writes go on as usual, and
            // it ends with the block, so the next row can store "old" again.
            platform::ScopedDurableFault diskFull([&](const std::string& path) {
                return path == "CriticalInfo.Dat" ? c.failing : platform::DurableStep::kNone;
            });
            // The flag is already up from "old", but past the window it is lowered first, so this
            // trigger does attempt the write.
            stop.Trigger("new");
        }
        EXPECT_TRUE(stop.IsSet());
        // clang-format off
        EXPECT_EQ("\x03" "old", ReadFile("CriticalInfo.Dat"));
        // clang-format on
        EXPECT_EQ(c.logged, Log().substr(10));  // after the time stamp
    }
}

}  // namespace
