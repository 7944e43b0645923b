#include "processor/db/StanRepair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "processor/tcmp/SynchroStan.h"
#include "tests/support/DBThreadFixture.h"
#include "tests/support/ServerOutput.h"

namespace {

using dbtest::DBThreadFixture;
using dbtest::TestDBThread;

// A BATCH row whose settlement data carries item number `item`.
std::string RowWithItem(int open, const char* item) {
    return std::string("INSERT INTO BATCH (IsOpen, IsHeld, BatchNo, Sequence, SettleData) VALUES (") +
           std::to_string(open) + ", 0, '201231005', '00001', '01010" + item +
           "1                   07          ')";
}

std::string JournalRow(const std::string& request) {
    return "INSERT INTO STORE_AND_FORWARD (DateCreated, Status, Request) VALUES ('2026-12-13 01:00:00', 1, "
           "'" +
           request + "')";
}

class StanRepairTest : public DBThreadFixture {
protected:
    void Put(const char* name, const std::optional<std::string>& bytes) {
        std::filesystem::remove_all(name);
        if (bytes) std::ofstream(name, std::ios::binary) << *bytes;
    }
    int NextTrace() { return program_.synchroStan.NextPrimary(error_, 9999); }
    int NextItem() { return program_.synchroStan.NextSecondary(error_, 9999); }
    std::string error_;
};

// A counter file without a number is set at the database thread's start, before any message: the item
// counter from the open rows, the trace counter from the journal's newest row or a fresh block. A file that
// holds a number, or none at all, is left to the counter.
TEST_F(StanRepairTest, CounterFilesWithoutANumberAreSetAtStart) {
    const std::string traceFile = kPrimaryStanFile;
    const std::string itemFile = kSecondaryStanFile;
    struct Case {
        const char* label;
        std::optional<std::string> trace, item;  // file contents; nullopt: no file
        std::vector<std::string> seed;
        int nextTrace, nextItem;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"empty item file: after the highest open item",
         "500\r\r\n",
         "",
         {RowWithItem(1, "0042"), RowWithItem(1, "0017"), RowWithItem(0, "0099")},
         501,
         43,
         {"Counter file " + itemFile +
          " held no number: item numbers go on after 0042, the highest among the open batch rows"}},
        {"cut item file, no open rows",
         "500\r\r\n",
         "\r\n",
         {RowWithItem(0, "0099")},
         501,
         1,
         {"Counter file " + itemFile +
          " held no number: item numbers go on after 0000, the highest among the open batch rows"}},
        {"empty trace file: after the journal's newest trace",
         "",
         "7\r\r\n",
         {JournalRow("TranCode=Sale\nTrace=0050\nItem=0001"),
          JournalRow("TranCode=Sale\r\nTrace=0077\r\nItem=0002")},
         78,
         8,
         {"Counter file " + traceFile +
          " held no number: trace numbers go on after 0077, the last in the authorisation journal"}},
        {"empty trace file: a newer reversal not yet sent is passed over",
         "",
         "7\r\r\n",
         {JournalRow("Type=Authorisation\nTrace=0077\nItem=0002"),
          JournalRow("Type=Reversal\nTrace=0000\nItem=0002")},
         78,
         8,
         {"Counter file " + traceFile +
          " held no number: trace numbers go on after 0077, the last in the authorisation journal"}},
        {"damaged trace file, empty journal: a fresh block",
         "abc\r\r\n",
         "7\r\r\n",
         {},
         1,
         8,
         {"Counter file " + traceFile +
          " held no number and the authorisation journal none: trace numbers start a fresh block at 0001"}},
        {"files with numbers are left alone",
         "500\r\r\n",
         "7\r\r\n",
         {RowWithItem(1, "0042"), JournalRow("Trace=0077")},
         501,
         8,
         {}},
        {"no files: the counter creates them",
         std::nullopt,
         std::nullopt,
         {RowWithItem(1, "0042")},
         1,
         1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(kxCDatabase::kDatabaseFolder);
        Put(kPrimaryStanFile, c.trace);
        Put(kSecondaryStanFile, c.item);
        {
            TestDBThread thread(Context(), pump_, Reversals(), Reports());
            thread.seed = c.seed;
            ASSERT_TRUE(thread.Start()) << thread.GetErrorText();
            EXPECT_EQ(NextTrace(), c.nextTrace);
            EXPECT_EQ(NextItem(), c.nextItem);
            thread.Stop();
        }
        program_.synchroStan.WriteBackLastIssued();
        for (const std::string& line : c.logged) EXPECT_TRUE(testsupport::Logged(program_.log, line)) << line;
    }
}

// A folder where a counter file belongs refuses the start with its reason; nothing is written.
TEST_F(StanRepairTest, FolderInACounterFilesPlaceRefusesTheStart) {
    for (const bool primary : {true, false}) {
        SCOPED_TRACE(primary ? "trace" : "item");
        const char* name = primary ? kPrimaryStanFile : kSecondaryStanFile;
        Put(kPrimaryStanFile, "500\r\r\n");
        Put(kSecondaryStanFile, "7\r\r\n");
        std::filesystem::remove_all(name);
        std::filesystem::create_directory(name);
        TestDBThread thread(Context(), pump_, Reversals(), Reports());
        EXPECT_FALSE(thread.Start());
        EXPECT_EQ(thread.GetErrorText(),
                  std::string("Counter file ") + name + " cannot be used: not a regular file");
        EXPECT_TRUE(std::filesystem::is_directory(name));
        std::filesystem::remove_all(name);
    }
}

TEST(JournalTrace, TraceOfARequestText) {
    const struct {
        const char* request;
        int trace;
    } cases[] = {
        {"Trace=0077", 77},
        {"TranCode=Sale\nTrace=9999\nItem=0001", 9999},
        {"Item=0001\r\nTrace=0012\r\n", 12},
        {"Item=0001", 0},
        {"Trace=", 0},
        {"Trace=12345", 0},
        {"Trace=12a4", 0},
        {"XTrace=0077", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TraceOfJournalRequest(c.request), c.trace) << c.request;
}

}  // namespace
