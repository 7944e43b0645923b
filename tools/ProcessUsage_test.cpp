/*
 * Runs the two /proc parsers on fixed text, then reads the test's own process for real.
 */
#include "tools/ProcessUsage.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tools {
namespace {

// Fields 14 and 15 are added: 250 and 75 give 325, 7 and 3 give 10. The cut-short line ends at
// field 14, so a lone user time is not taken for the sum.
TEST(ProcessUsageTest, CpuTicksOfStatLines) {
    const struct {
        const char* name;
        std::string line;
        std::optional<long long> ticks;
    } cases[] = {
        {"plain", "42 (ktxquillon) S 1 42 42 0 -1 4194560 100 0 0 0 250 75 0 0 20 0 9 0", 325},
        {"name with spaces and parentheses", "42 (a (b) c) R 1 42 42 0 -1 0 0 0 0 0 7 3 0 0", 10},
        {"cut short", "42 (x) S 1 42 42 0 -1 0 0 0 0 0 7", std::nullopt},
        {"not a number", "42 (x) S 1 42 42 0 -1 0 0 0 0 0 7x 3", std::nullopt},
        {"no name", "garbage", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.ticks, CpuTicksOfStat(c.line)) << c.name;
}

TEST(ProcessUsageTest, ResidentMemoryOfStatusText) {
    // The VmPeak line comes first with another number, which shows that the label decides and not
    // the first kB value.
    EXPECT_EQ(12345, ResidentKbOfStatus("Name:\tx\nVmPeak:\t 99999 kB\nVmRSS:\t   12345 kB\nThreads:\t3\n"));
    EXPECT_EQ(std::nullopt, ResidentKbOfStatus("Name:\tx\nThreads:\t3\n"));
}

TEST(ProcessUsageTest, ReadsARunningProcessOnly) {
    auto own = ReadProcessUsage(::getpid());
    ASSERT_TRUE(own);
    EXPECT_GT(own->residentKb, 0);
    // A process that has used less than one clock tick reports 0, so zero is allowed here but not
    // for memory.
    EXPECT_GE(own->cpuSeconds, 0);
    // No process has a negative id, so its /proc folder cannot exist.
    EXPECT_FALSE(ReadProcessUsage(-5));
}

}  // namespace
}  // namespace tools
