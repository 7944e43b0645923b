#include "processor/db/StanRepair.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "processor/tcmp/SynchroStan.h"
#include "tests/support/DBThreadFixture.h"
#include "tests/support/ServerOutput.h"

namespace {

using dbtest::DBThreadFixture;
using dbtest::TestDBThread;

// The batch the tests' rows are open in, and an earlier one.
constexpr char kCurrentBatch[] = "201231005";
constexpr char kEarlierBatch[] = "201230002";

// A BATCH row whose settlement data carries item number `item`, in batch `batchNo` (held when `held`), whose
// authorisation was stored in batch `authBatchNo` (NULL when empty).
std::string RowWithItem(int open, const char* item, const char* batchNo = kCurrentBatch, int held = 0,
                        const std::string& authBatchNo = "") {
    return std::string(
               "INSERT INTO BATCH (IsOpen, IsHeld, BatchNo, AuthBatchNo, Sequence, SettleData) VALUES (") +
           std::to_string(open) + ", " + std::to_string(held) + ", '" + batchNo + "', " +
           (authBatchNo.empty() ? "NULL" : "'" + authBatchNo + "'") + ", '00001', '01010" + item +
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
    // The counter repairs' lines logged so far.
    size_t CounterLines() {
        const std::vector<std::string> lines = testsupport::LogLines(program_.log);
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("Counter file ", 0) == 0;
        }));
    }
    std::string error_;
};

// A counter file that is missing, holds no number or one the counter never writes (signed, above 9999) is
// set at the database thread's start, before any message: the item counter from the current batch's open rows
// and open journal rows (an open authorisation's Item, a pending reversal's RefNo), the trace counter from
// the journal's newest row that went out, or a fresh block when the file is damaged and the journal holds
// none. A file that holds a number (9999 too), or a missing one with nothing to go on, is left to the
// counter.
TEST_F(StanRepairTest, DamagedOrMissingCounterFilesAreSetAtStart) {
    const std::string traceFile = kPrimaryStanFile;
    const std::string itemFile = kSecondaryStanFile;
    const std::string itemLine = " item numbers go on after ";
    const std::string itemEnd = ", the highest held by the open batch and journal rows";
    const std::string traceEnd = ", the last in the authorisation journal";
    const std::string traced = JournalRow("Type=Authorisation\nKind=14\nTrace=0077\nItem=0002");
    // A pending reversal as the journal writes it (its card data cannot be read back here, so the start's
    // recovery leaves it open).
    const std::string reversal = JournalRow(
        "Type=Reversal\nKind=16\nTarget=1\nTrace=0000\nItem=0050\nRefNo=0060\nBatchNo=201231005\n"
        "Authorize=100\nPurchase=100\nSalt=1\neAccount=AB");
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
         {"Counter file " + itemFile + " held no number:" + itemLine + "0042" + itemEnd}},
        {"cut item file, no open rows",
         "500\r\r\n",
         "\r\n",
         {RowWithItem(0, "0099")},
         501,
         1,
         {"Counter file " + itemFile + " held no number:" + itemLine + "0000" + itemEnd}},
        {"empty trace file: after the journal's newest trace",
         "",
         "7\r\r\n",
         {JournalRow("TranCode=Sale\nTrace=0050\nItem=0001"),
          JournalRow("TranCode=Sale\r\nTrace=0077\r\nItem=0002")},
         78,
         8,
         {"Counter file " + traceFile + " held no number: trace numbers go on after 0077" + traceEnd}},
        {"empty trace file: a newer reversal not yet sent is passed over",
         "",
         "7\r\r\n",
         {JournalRow("Type=Authorisation\nTrace=0077\nItem=0002"),
          JournalRow("Type=Reversal\nTrace=0000\nItem=0002")},
         78,
         8,
         {"Counter file " + traceFile + " held no number: trace numbers go on after 0077" + traceEnd}},
        {"damaged trace file, empty journal: a fresh block",
         "abc\r\r\n",
         "7\r\r\n",
         {},
         1,
         8,
         {"Counter file " + traceFile +
          " held no number and the authorisation journal none: trace numbers start a fresh block at 0001"}},
        {"both files missing beside open rows: after the journal's trace and the highest item in use",
         std::nullopt,
         std::nullopt,
         {RowWithItem(1, "0042"), traced, reversal},
         78,
         61,
         {"Counter file " + traceFile + " was missing: trace numbers go on after 0077" + traceEnd,
          "Counter file " + itemFile + " was missing:" + itemLine + "0060" + itemEnd}},
        {"signed and 23 nines",
         "-7\r\r\n",
         std::string(23, '9') + "\r\r\n",
         {RowWithItem(1, "0042"), traced},
         78,
         43,
         {"Counter file " + traceFile +
              " held a number with a sign or above 9999: trace numbers go on after 0077" + traceEnd,
          "Counter file " + itemFile + " held a number with a sign or above 9999:" + itemLine + "0042" +
              itemEnd}},
        {"above 9999, nothing open: the item counter starts again, the trace counter a fresh block",
         "10000\r\r\n",
         "+7\r\r\n",
         {RowWithItem(0, "0099")},
         1,
         1,
         {"Counter file " + traceFile +
              " held a number with a sign or above 9999 and the authorisation journal none: trace numbers "
              "start a fresh block at 0001",
          "Counter file " + itemFile + " held a number with a sign or above 9999:" + itemLine + "0000" +
              itemEnd}},
        {"missing item file beside a pending reversal only: after the item it takes back",
         "500\r\r\n",
         std::nullopt,
         {reversal},
         501,
         61,
         {"Counter file " + itemFile + " was missing:" + itemLine + "0060" + itemEnd}},
        {"items of an earlier batch are passed over: a held pre-authorisation, a captured one, a reversal",
         "500\r\r\n",
         "",
         {RowWithItem(1, "9995", kEarlierBatch, 1), RowWithItem(1, "9990", kCurrentBatch, 0, kEarlierBatch),
          RowWithItem(1, "0042"),
          JournalRow("Type=Reversal\nKind=16\nTarget=1\nTrace=0000\nItem=9996\nRefNo=9997\nBatchNo=" +
                     std::string(kEarlierBatch) + "\nAuthorize=100\nPurchase=100\nSalt=1\neAccount=AB")},
         501,
         43,
         {"Counter file " + itemFile + " held no number:" + itemLine + "0042" + itemEnd}},
        {"files with numbers are left alone, 9999 wraps to 0001",
         "9999\r\r\n",
         "9999\r\r\n",
         {RowWithItem(1, "0042"), traced},
         1,
         1,
         {}},
        {"no files in a new working folder: the counter creates them",
         std::nullopt,
         std::nullopt,
         {RowWithItem(0, "0042")},
         1,
         1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(kxCDatabase::kDatabaseFolder);
        batchNo_.Set(kCurrentBatch);  // kept by a start whose batch has no open row
        Put(kPrimaryStanFile, c.trace);
        Put(kSecondaryStanFile, c.item);
        const size_t linesBefore = CounterLines();
        {
            TestDBThread thread(Context(), pump_, Reversals(), Reports());
            thread.seed = c.seed;
            ASSERT_TRUE(thread.Start()) << thread.GetErrorText();
            EXPECT_EQ(NextTrace(), c.nextTrace);
            EXPECT_EQ(NextItem(), c.nextItem);
            thread.Stop();
        }
        program_.synchroStan.WriteBackLastIssued();
        for (const std::string& line : c.logged)
            EXPECT_TRUE(testsupport::AwaitLogged(program_.log, line)) << line;
        EXPECT_EQ(CounterLines(), linesBefore + c.logged.size()) << "one line per repair, none without";
    }
}

// A counter file that can never serve (a folder or a FIFO in its place) refuses the start with its reason, as
// one a restart cannot cure; nothing is written.
TEST_F(StanRepairTest, CounterFileThatCannotServeRefusesTheStart) {
    for (const bool primary : {true, false}) {
        for (const bool fifo : {false, true}) {
            const char* name = primary ? kPrimaryStanFile : kSecondaryStanFile;
            SCOPED_TRACE(std::string(name) + (fifo ? " FIFO" : " folder"));
            Put(kPrimaryStanFile, "500\r\r\n");
            Put(kSecondaryStanFile, "7\r\r\n");
            std::filesystem::remove_all(name);
            if (fifo) {
                ASSERT_EQ(0, ::mkfifo(name, 0600));
            } else {
                std::filesystem::create_directory(name);
            }
            TestDBThread thread(Context(), pump_, Reversals(), Reports());
            EXPECT_FALSE(thread.Start());
            EXPECT_EQ(thread.GetErrorText(),
                      std::string("Counter file ") + name + " cannot be used: not a regular file");
            EXPECT_TRUE(thread.CannotBeCuredByRestart());
            EXPECT_EQ(std::filesystem::is_fifo(name), fifo);
            EXPECT_EQ(std::filesystem::is_directory(name), !fifo);
            std::filesystem::remove_all(name);
        }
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
