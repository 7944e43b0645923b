/*
 * Runs real shell scripts through kxChildProcess and checks arguments, exit codes, waiting and
 * failed starts. The fixture and the child talk through environment variables and files in a
 * temporary folder: the script writes to the file named by ECHO_OUT, and Output reads it back.
 * Output is complete only after the child has ended, so tests wait before they call it.
 */
#include "foundation/kxChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/kxException.h"
#include "platform/MessagePump.h"
#include "tests/support/TempDir.h"

namespace {

// A child that writes its argument count and arguments, one a line, to $ECHO_OUT, waits for a line on the
// fifo $ECHO_GATE when that is set, reports whether descriptor 57 is open, and exits with $ECHO_CODE.
constexpr char kEchoScript[] =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$#\" \"$@\" > \"$ECHO_OUT\"\n"
    "if [ -e /proc/$$/fd/57 ]; then echo leaked >> \"$ECHO_OUT\"; fi\n"
    "if [ -n \"$ECHO_GATE\" ]; then read line < \"$ECHO_GATE\"; fi\n"
    "exit ${ECHO_CODE:-0}\n";

class kxChildProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        script_ = dir_ / "echo.sh";
        // The temporary stream closes at the end of this statement, so the script is fully written
        // before a child runs it. The exit code 3 set below can't be confused with the 0 that
        // GetExitCode gives when no child has ended.
        std::ofstream(script_) << kEchoScript;
        ::chmod(script_.c_str(), 0755);
        ::setenv("ECHO_OUT", (dir_ / "out.txt").c_str(), 1);
        ::setenv("ECHO_CODE", "3", 1);
        ::unsetenv("ECHO_GATE");
    }
    void TearDown() override {
        ::unsetenv("ECHO_OUT");
        ::unsetenv("ECHO_CODE");
        ::unsetenv("ECHO_GATE");
    }
    std::string Output() const {
        std::ifstream in(dir_ / "out.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    testsupport::TempDir dir_;
    std::string script_;
};

TEST_F(kxChildProcessTest, ChildGetsTheSplitCommandLineAndItsExitCodeIsReported) {
    // The first output line is the argument count, which shows how the line was split: "x y" in
    // quotes and z count as 2, not 3.
    const struct {
        const char* label;
        const char* commandLine;
        const char* output;
    } cases[] = {
        {"two words", "a b", "2\na\nb\n"},
        {"empty command line passes no argument", "", "0\n"},
        {"quoted group", "\"x y\" z", "2\nx y\nz\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        kxChildProcess child;
        EXPECT_EQ(child.GetExitCode(), 0u);  // nothing started yet
        EXPECT_FALSE(child.HasExited());
        ASSERT_TRUE(child.Start(script_, c.commandLine, true));
        EXPECT_TRUE(child.HasExited());
        EXPECT_EQ(child.GetExitCode(), 3u);
        EXPECT_EQ(Output(), c.output);
    }
}

TEST_F(kxChildProcessTest, RunningChildReadsZeroUntilItEnds) {
    const std::string gate = dir_ / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    ::setenv("ECHO_GATE", gate.c_str(), 1);
    // Held open read-write so that opening it never blocks; not close-on-exec, at descriptor 57: the child
    // must not see it.
    const int fifo = ::open(gate.c_str(), O_RDWR);
    ASSERT_GE(fifo, 0);
    // A descriptor made by dup2 is not close-on-exec, so the child would inherit 57 unless the
    // start itself prevents it.
    ASSERT_EQ(::dup2(fifo, 57), 57);

    platform::QueuePump pump;
    bool delivered = false;
    kxChildProcess child(&pump);
    // Must not wait here: the child blocks on the fifo until the line is written below, which also
    // makes the two checks that follow free of timing.
    ASSERT_TRUE(child.Start(script_, "a", false));
    EXPECT_FALSE(child.HasExited());
    EXPECT_EQ(child.GetExitCode(), 0u);

    pump.Post([&] { delivered = true; });
    ASSERT_EQ(::write(fifo, "go\n", 3), 3);
    EXPECT_TRUE(child.WaitWithPaint());
    EXPECT_EQ(child.GetExitCode(), 3u);
    EXPECT_EQ(Output(), "1\na\n");  // descriptor 57 did not leak
    // The wait left the posted message queued, neither run nor dropped.
    EXPECT_FALSE(delivered);
    pump.DeliverPending();
    EXPECT_TRUE(delivered);
    ::close(57);
    ::close(fifo);
}

TEST_F(kxChildProcessTest, FailuresAreReported) {
    kxChildProcess child;
    EXPECT_FALSE(child.Start("", "a", true));
    // The refused start left no child, so there is nothing to wait for.
    EXPECT_FALSE(child.WaitWithPaint());
    const std::string missing = dir_ / "missing";
    try {
        child.Start(missing, "a b", false);
        FAIL() << "no exception";
    } catch (const kxException& e) {
        EXPECT_EQ(e.Message().Str(),
                  "Failed to start application (" + missing + ") with command line (a b).");
    }
    EXPECT_FALSE(child.HasExited());
}

TEST_F(kxChildProcessTest, ChildEndedBySignalReportsTheSignal) {
    std::ofstream(dir_ / "kill.sh") << "#!/bin/sh\nkill -9 $$\n";
    ::chmod((dir_ / "kill.sh").c_str(), 0755);
    kxChildProcess child;
    ASSERT_TRUE(child.Start(dir_ / "kill.sh", "", true));
    // Signal 9 is added to 128, which gives 137.
    EXPECT_EQ(child.GetExitCode(), 128u + 9u);
}

}  // namespace
