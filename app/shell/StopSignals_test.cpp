#include "app/shell/StopSignals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A stop-signal descriptor that cannot be made (no descriptor left) leaves the stop signals unblocked, so a
// SIGTERM still ends the process, and says why. Run in a child, which the signal may end.
TEST(StopSignalsTest, AWatchThatCannotBeMadeUnblocksTheStopSignals) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CStopSignals::Block();
        platform::QueuePump pump;
        // The next descriptor the process would make is past the limit.
        const int next = ::open("/dev/null", O_RDONLY);
        if (next < 0) ::_exit(10);
        ::close(next);
        const rlimit limit{static_cast<rlim_t>(next), static_cast<rlim_t>(next)};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(11);
        CStopSignals signals;
        if (signals.Watch(pump, [] {})) ::_exit(12);
        if (signals.Error().empty()) ::_exit(13);
        ::raise(SIGTERM);  // ends the child here unless the signal is still blocked
        ::_exit(14);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
