/*
 * Checks how the database thread starts, refuses to start, stops and hands over unfinished work,
 * by running it against real SQLite files in the working folder. Most cases seed or damage a file,
 * run Start, and then compare the error text, the restart verdict and the objects shared with the
 * thread: the batch number, open-item counter, sequencer, queue and log. Those objects outlive
 * each controller, so a case must set or clear what an earlier one left. The raw SQLite helpers
 * work on the file behind the thread's back and are used while no controller runs.
 */
#include "processor/db/DBProcessingThread.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>

#include "platform/FileSystem.h"
#include "processor/batch/BatchCloseNote.h"
#include "processor/db/BatchNumber.h"
#include "server/log/LogWriter.h"
#include "tests/support/DBThreadFixture.h"
#include "tests/support/ImmutableFile.h"
#include "tests/support/PollUntil.h"
#include "tests/support/ServerOutput.h"
#include "tests/support/TestLog.h"

namespace {

using dbtest::DBThreadFixture;
using dbtest::TestDBThread;

// The same calls the thread makes for its day text, so expected numbers match as long as the day
// does not change between this call and the start.
std::string Today() {
    return BatchDayText(platform::Now());
}

// Columns not named here keep the schema's defaults. The texts go into the SQL unescaped, so
// callers pass digits only.
std::string Row(int open, int held, const std::string& batchNo, const std::string& sequence) {
    return "INSERT INTO BATCH (IsOpen, IsHeld, BatchNo, Sequence) VALUES (" + std::to_string(open) + ", " +
           std::to_string(held) + ", '" + batchNo + "', '" + sequence + "')";
}

// A batch number is a six-digit day followed by a three-digit count, and the second argument of
// NextBatchNumber is today's day. The count moves on only within the same day.
TEST(BatchNumberTest, FollowingNumbers) {
    struct Case {
        const char* name;
        const char* batchNo;
        const char* expected;
    };
    // After 999 the count returns to 001, which keeps the number at nine characters. Text without
    // a usable count, or none at all, also gives the day's first number.
    const Case cases[] = {
        {"same day moves on", "261212007", "261212008"},
        {"999 starts the day again", "261212999", "261212001"},
        {"earlier day", "261211007", "261212001"},
        {"no digits", "261212abc", "261212001"},
        {"empty", "", "261212001"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, NextBatchNumber(c.batchNo, "261212")) << c.name;
    EXPECT_EQ("261212001", FirstBatchNumber("261212"));
}

// Runs one complete start and stop per seed and leaves the results in the fixture's members, where
// the tests read them after the thread has ended.
class DBThreadStartTest : public DBThreadFixture {
protected:
    // Starts a controller on a fresh database seeded with `seed`; the batch number found, after Stop.
    std::string StartWith(const std::vector<std::string>& seed) {
        // The seed must run after PrepareDatabase has made the schema and before the thread first
        // reads its rows, since the statements name tables of that schema.
        TestDBThread thread(Context(), pump_, Reversals(), Reports());
        thread.seed = seed;
        EXPECT_TRUE(thread.Start()) << thread.GetErrorText();
        // StartUp sets the flag before it signals that it has started, so it can be read as soon
        // as Start has returned true.
        version_ = thread.IsDatabaseVersionCurrent();
        EXPECT_TRUE(thread.Stop());
        return batchNo_.Get();
    }
    // The version flag of the last StartWith, kept here because the return value is the batch
    // number.
    bool version_ = false;
};

// Follows FindCurrentBatchNumber through its order of choice: the newest open row not held, then
// the number already known, then the one after the newest row not held.
TEST_F(DBThreadStartTest, CurrentBatchNumberAtStart) {
    const std::string today = Today();
    struct Case {
        const char* name;
        std::string preset;  // the number an earlier start in this process found
        std::vector<std::string> seed;
        std::string expected;
    };
    // Where several rows compete, the wrong choice would show. The closed row with sequence 00009
    // must not beat the open 00003. The held row ending in 009 has the newest Id, yet 003 decides
    // and gives 004. A ten-character number is not taken over, so the day's first number is used.
    // A preset number ends the search before today's 007 is looked at.
    const Case cases[] = {
        {"new database", "", {}, today + "001"},
        {"earlier day's open row is kept",
         "",
         {Row(1, 0, "201231005", "00003"), Row(0, 0, "201230002", "00009")},
         "201231005"},
        {"newest open row decides",
         "",
         {Row(1, 0, "201231005", "00003"), Row(1, 0, "201231006", "00004")},
         "201231006"},
        {"open row of the wrong length", "", {Row(1, 0, "2012310051", "00003")}, today + "001"},
        {"today's 007 closed",
         "",
         {Row(0, 0, today + "006", "00001"), Row(0, 0, today + "007", "00001")},
         today + "008"},
        {"today's 999 closed", "", {Row(0, 0, today + "999", "00001")}, today + "001"},
        {"earlier day closed", "", {Row(0, 0, "201231007", "00001")}, today + "001"},
        {"held rows do not count",
         "",
         {Row(0, 0, today + "003", "00001"), Row(1, 1, today + "009", "10001")},
         today + "004"},
        {"restart without open rows keeps the number",
         "201231004",
         {Row(0, 0, today + "007", "00001")},
         "201231004"},
    };
    for (const Case& c : cases) {
        // A file that exists is kept by the start, so the rows of the case before would still be
        // there.
        std::filesystem::remove_all(kxCDatabase::kDatabaseFolder);
        // An empty preset matters as much as a filled one: the number found by the case before
        // would otherwise stand, and the search for the newest row would be skipped.
        batchNo_.Set(c.preset);
        EXPECT_EQ(c.expected, StartWith(c.seed)) << c.name;
    }
}

TEST_F(DBThreadStartTest, CountersFromTheOpenRows) {
    struct Case {
        const char* name;
        std::vector<std::string> seed;
        int32_t openItems;
        const char* nextSale;
        const char* nextPreAuth;
    };
    // In the second case two rows are open, one of them held, so the count is 2; sales go on from
    // 00041 and pre-authorisations from 10250, while the closed 00090 plays no part. In the third,
    // 9999 lies below the base of 10000, so the next held number is 10001, and with no open sale
    // row the sales begin at 00001.
    const Case cases[] = {
        {"new database", {}, 0, "00001", "10001"},
        {"held 10250 stays",
         {Row(1, 0, "201231005", "00041"), Row(1, 1, "201231005", "10250"), Row(0, 0, "201230001", "00090")},
         2,
         "00042",
         "10251"},
        {"held 9999 gives the base", {Row(1, 1, "201231005", "09999")}, 1, "00001", "10001"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(kxCDatabase::kDatabaseFolder);
        StartWith(c.seed);
        EXPECT_EQ(c.openItems, openItems_.Get()) << c.name;
        // Taking a number moves the sequencer on. The next case is not affected, because its start
        // resets both sequences from the new rows.
        EXPECT_EQ(c.nextSale, sequencer_.NextForKind(kKindSale)) << c.name;
        EXPECT_EQ(c.nextPreAuth, sequencer_.NextForKind(kKindPreAuth)) << c.name;
    }
}

// An old, missing or unreadable version clears the flag but does not fail the start: StartWith
// expects Start to succeed in each of these cases.
TEST_F(DBThreadStartTest, VersionFlag) {
    struct Case {
        const char* name;
        std::vector<std::string> seed;
        bool expected;
    };
    // The release is compared as a number of hundredths: 1.99 becomes 199, below the required 200,
    // and 5.00 becomes 500. With the table dropped the query throws, and CheckVersion swallows the
    // error with the flag already cleared.
    const Case cases[] = {
        {"schema's own row", {}, true},
        {"1.99", {"UPDATE VERSION SET Release = '1.99' WHERE Name = 'DB_STAMP'"}, false},
        {"5.00", {"UPDATE VERSION SET Release = '5.00' WHERE Name = 'DB_STAMP'"}, true},
        {"no row", {"DELETE FROM VERSION WHERE Name = 'DB_STAMP'"}, false},
        {"no table", {"DROP TABLE VERSION"}, false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(kxCDatabase::kDatabaseFolder);
        StartWith(c.seed);
        EXPECT_EQ(c.expected, version_) << c.name;
    }
}

// A file that cannot be opened gives an empty string, not an error, so callers check first that it
// exists.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The root page of the table or index `name` of the database file at `path` (its WAL folded in first), and
// the page size.
int RootPage(const std::string& path, const std::string& name, int* pageSize = nullptr) {
    sqlite3* db = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    // Until the checkpoint, the newest copy of a page may be in the -wal file, and bytes written
    // into the main file could be hidden by it.
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                       "WHERE name = ?1",
                       -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    const bool found = sqlite3_step(statement) == SQLITE_ROW;
    // A name that is not found gives page 0 and size 0; OverwritePage stops on that.
    const int page = found ? sqlite3_column_int(statement, 0) : 0;
    if (pageSize) *pageSize = found ? sqlite3_column_int(statement, 1) : 0;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return page;
}

// Random bytes over the root page of the table or index `name` of the database file at `path`.
void OverwritePage(const std::string& path, const std::string& name) {
    int pageSize = 0;
    const int page = RootPage(path, name, &pageSize);
    // Page 1 holds the file header and the schema table, so damage there would be a different
    // failure from the one wanted. Page 0 means that the name was not found.
    ASSERT_GT(page, 1);
    // Opening for both reading and writing keeps the existing content; output alone would empty
    // the file.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    // SQLite counts pages from 1: with pages of 4096 bytes, page 3 begins at byte 8192.
    out.seekp(static_cast<std::streamoff>(page - 1) * pageSize);
    // The fixed starting value writes the same bytes in every run, so the page check reports the
    // same error each time. The unsigned product wraps by definition, and the upper bits are used
    // because the low bits of such a generator repeat quickly.
    uint32_t random = 12345;
    for (int i = 0; i < pageSize; ++i) {
        random = random * 1103515245u + 12345u;
        out.put(static_cast<char>(random >> 16));
    }
}

// Runs `sql` on the database file at `path` (made when missing).
void RunOn(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    // EXPECT rather than ASSERT, so that the connection is still closed when the statement fails.
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr)) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Each case puts something unusable at the database path and checks the exact error, whether a
// restart may cure it, and that a regular file is left byte for byte as it was.
TEST_F(DBThreadStartTest, DatabaseThatCannotBePreparedFailsTheStart) {
    // The file of this build, found by a first start, with a batch of a few pages.
    {
        TestDBThread first(Context(), pump_, Reversals(), Reports());
        ASSERT_TRUE(first.Start());
        first.Stop();
    }
    // Start has replaced the connect text with the file's path; the cases use it to place their
    // damage exactly where the next start will look.
    const std::string file = connect_.Get();
    // 300 rows with 200 characters each are at least 60000 bytes, so BATCH spreads over many pages
    // and a file cut to 8192 bytes has really lost some.
    RunOn(file,
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
          "INSERT INTO BATCH (eAccount) SELECT printf('%0200d', i) FROM n");
    // Read after RunOn has closed its connection: on the last close SQLite folds a write-ahead log
    // into the main file, so these bytes include the new rows.
    std::string whole;
    {
        std::ifstream in(file, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(whole.size(), 16384u);
    auto refused = [&](const std::string& reason) {
        return "Failed to create/open/verify the database: (filename: \"" + file + "\"), (error: \"" +
               reason + "\")";
    };
    // The temporary stream is closed at the end of its statement, so the whole file is on disk
    // before a case goes on to damage it.
    auto restore = [&] {
        std::filesystem::create_directory(kxCDatabase::kDatabaseFolder);
        std::ofstream(file, std::ios::binary) << whole;
    };
    restore();
    // Looked up before the table below is built, because one expected text contains the page
    // number. It holds for that case since restore writes these same bytes back.
    const std::string indexPage = std::to_string(RootPage(file, "idx_TransDateTime"));
    // Something a case keeps while the start runs (a lock, an attribute), and whether the case could be
    // arranged here at all.
    std::shared_ptr<void> held;
    bool arranged = true;
    // A damaged or misplaced file stays so: a restart cannot cure it. A busy one may pass.
    struct Case {
        const char* name;
        // Runs with the database folder already removed, so a case has to make the folder itself
        // if it needs one.
        std::function<void()> breakIt;
        std::string expected;
        bool lasting;
    };
    const Case cases[] = {
        {"a file where the folder belongs",
         [] { std::ofstream(kxCDatabase::kDatabaseFolder) << "not a folder"; },
         "Failed to create/open/verify the database: (filename: \"" + file +
             "\"), (error: \"Failed to create database directory: KELTRIX_DB\")",
         true},
        {"not a database",
         [&] {
             std::filesystem::create_directory(kxCDatabase::kDatabaseFolder);
             std::ofstream(file) << std::string(4096, 'x');
         },
         "Failed to create/open/verify the database: (filename: \"" + file +
             "\"), (error: \"file is not a database\")",
         true},
        // The open batch such a file held is never taken for a new, empty one.
        {"an empty file",
         [&] {
             std::filesystem::create_directory(kxCDatabase::kDatabaseFolder);
             // The braces are needed: with parentheses this would declare a variable called file
             // and create nothing on disk. SQLite accepts a file of zero length as an empty
             // database, so just the missing BATCH table gives this one away.
             std::ofstream{file};
         },
         refused("no BATCH table in the file"), true},
        {"a file cut short",
         [&] {
             std::filesystem::create_directory(kxCDatabase::kDatabaseFolder);
             // The header survives in the first bytes, but the page count it records no longer
             // fits the shorter file, which SQLite reports as malformed.
             std::ofstream(file, std::ios::binary) << whole.substr(0, 8192);
         },
         refused("database disk image is malformed"), true},
        {"a database without the BATCH table",
         [&] {
             std::filesystem::create_directory(kxCDatabase::kDatabaseFolder);
             RunOn(file, "CREATE TABLE OTHER (x)");
         },
         refused("no BATCH table in the file"), true},
        {"a folder in the file's place", [&] { std::filesystem::create_directories(file); },
         refused("a folder is in the database file's place"), true},
        {"a FIFO in the file's place",
         [&] {
             std::filesystem::create_directory(kxCDatabase::kDatabaseFolder);
             // A failed ASSERT leaves just this lambda, not the test: it is recorded and the loop
             // still tries the start.
             ASSERT_EQ(0, ::mkfifo(file.c_str(), 0600));
         },
         refused("not a plain file: " + file), true},
        {"a FIFO in the -wal file's place",
         [&] {
             restore();
             // The database file itself is sound here. SQLite would use the -wal name beside it,
             // so that path has to be a plain file too.
             ASSERT_EQ(0, ::mkfifo((file + "-wal").c_str(), 0600));
         },
         refused("not a plain file: " + file + "-wal"), true},
        // A page no statement of the start reads: only the page check finds it.
        {"an index page overwritten",
         [&] {
             restore();
             OverwritePage(file, "idx_TransDateTime");
         },
         refused("database disk image is malformed: *** in database main *** Page " + indexPage +
                 ": btreeInitPage() returns error code 11"),
         true},
        {"an immutable file",
         [&] {
             restore();
             auto immutable = std::make_shared<testsupport::ImmutableFile>(file);
             // When the attribute cannot be set, the loop prints a note and skips the case, since
             // the start would then find an ordinary writable file.
             arranged = immutable->Set();
             held = immutable;
         },
         refused("attempt to write a readonly database"), true},
        {"a write lock held by another connection",
         [&] {
             restore();
             sqlite3* db = nullptr;
             ASSERT_EQ(SQLITE_OK, sqlite3_open(file.c_str(), &db));
             // Owned before the transaction begins, so the connection is closed even if BEGIN
             // fails. The lock lasts until held is reset, because closing the connection rolls the
             // open transaction back.
             held = std::shared_ptr<sqlite3>(db, sqlite3_close);
             ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
         },
         refused("database is locked"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(kxCDatabase::kDatabaseFolder);
        // Set again for each case, or one that could not be arranged would make the later ones be
        // skipped as well.
        arranged = true;
        c.breakIt();
        if (!arranged) {
            std::cout << "not arranged here (the file system or the account cannot): " << c.name << "\n";
            held.reset();
            continue;
        }
        const platform::FileStatus before = platform::GetFileStatus(file);
        // Only a regular file is read: opening a FIFO for reading would block until something
        // opened it for writing.
        const std::string bytes = before.isRegular ? FileBytes(file) : std::string();
        TestDBThread thread(Context(), pump_, Reversals(), Reports());
        EXPECT_FALSE(thread.Start());
        EXPECT_EQ(c.expected, thread.GetErrorText());
        EXPECT_EQ(c.lasting, thread.CannotBeCuredByRestart());
        // Stop must also work when Start failed before any thread existed.
        EXPECT_TRUE(thread.Stop());
        // Nothing is written to a file before it is found sound.
        if (before.isRegular) {
            EXPECT_EQ(bytes, FileBytes(file));
        }
        // Let go before the next case removes the folder: an immutable file cannot be deleted, and
        // a lock must not reach into another case.
        held.reset();
    }
    // Only a missing file is made anew.
    std::filesystem::remove_all(kxCDatabase::kDatabaseFolder);
    TestDBThread thread(Context(), pump_, Reversals(), Reports());
    EXPECT_TRUE(thread.Start()) << thread.GetErrorText();
    EXPECT_TRUE(thread.Stop());
}

// The table goes after the preparation has found it, so the failure comes from StartUp on the
// thread and not from PrepareDatabase. It comes before a batch number is looked for, which leaves
// the text empty.
TEST_F(DBThreadStartTest, BatchRowsThatCannotBeReadFailTheStart) {
    TestDBThread thread(Context(), pump_, Reversals(), Reports());
    thread.seed = {"DROP TABLE BATCH"};
    EXPECT_FALSE(thread.Start());
    EXPECT_NE(std::string::npos, thread.GetErrorText().find("no such table")) << thread.GetErrorText();
    EXPECT_TRUE(batchNo_.Get().empty());
}

TEST_F(DBThreadStartTest, FailingBatchCountsFailTheStartAndLeaveTheCounters) {
    // BATCH becomes a view whose Sequence of held rows cannot be computed: the batch number is found (no held
    // row is read for it), but the highest held sequence fails.
    openItems_.Set(7);
    TestDBThread thread(Context(), pump_, Reversals(), Reports());
    // For a held row the view computes abs(-9223372036854775807 - 1). The smallest 64-bit integer
    // has no positive counterpart, so SQLite raises an integer overflow; rows not held keep their
    // real sequence.
    thread.seed = {
        Row(1, 0, "201231005", "00003"), Row(1, 1, "201231005", "10003"),
        "ALTER TABLE BATCH RENAME TO BATCH_ROWS",
        "CREATE VIEW BATCH AS SELECT Id, IsOpen, IsHeld, Is250, BatchNo, CASE WHEN IsHeld = 1 THEN "
        "abs(-9223372036854775807 - IsHeld) ELSE Sequence END AS Sequence, Status, TranCode, CardType, "
        "Account, Expiration, AccountSource, TranAmount, PurchaseAmount, GratuityAmount, CashBackAmount, "
        "AuthAmount, TaxAmount, OperatorId, AuthCode, Reference, CustomerCode, Arrival, Departure, "
        "ZipCode, Address, Memo, Response, TransDateTime, PostDate, PostTime, NetDate, NetTime, "
        "ClientAddress, FreeText, CheckData, SettleData, AVSResult, CVVResult, PS2000Data, TraceData, "
        "InvoiceNo, eAccount, eExpiration, AuthBatchNo FROM BATCH_ROWS"};
    EXPECT_FALSE(thread.Start());
    EXPECT_EQ("The batch database " + connect_.Get() + " cannot be used: integer overflow",
              thread.GetErrorText());
    EXPECT_FALSE(thread.CannotBeCuredByRestart());
    // The number is found before the counters are read, so it stays set although the start fails
    // afterwards.
    EXPECT_EQ("201231005", batchNo_.Get());
    // The count query itself succeeds with 2, but GetBatchCounts sets the counter only after its
    // three reads have succeeded, so 7 remains.
    EXPECT_EQ(7, openItems_.Get());
}

// Random bytes over the journal's page: the page check finds it before anything is written and the start
// ends, naming the file and the reason, as one a restart cannot cure; it never goes on to refuse every sale.
TEST_F(DBThreadStartTest, DamagedJournalEndsTheStart) {
    {
        TestDBThread first(Context(), pump_, Reversals(), Reports());
        first.seed = {
            "INSERT INTO STORE_AND_FORWARD (DateCreated, Status, Request) VALUES "
            "('2026-12-13 01:00:00', 1, 'Type=Authorisation\nTrace=0007')"};
        ASSERT_TRUE(first.Start()) << first.GetErrorText();
        first.Stop();
    }
    const std::string file = connect_.Get();
    // The first controller has closed its database in Stop, so no open connection can write its
    // own copy of the page back over the damage.
    OverwritePage(file, "STORE_AND_FORWARD");
    TestDBThread thread(Context(), pump_, Reversals(), Reports());
    EXPECT_FALSE(thread.Start());
    // Position 0 means that the text begins this way, which places the failure in the preparation.
    // The rest is left open because it carries the page check's details.
    EXPECT_EQ(0u, thread.GetErrorText().find("Failed to create/open/verify the database: (filename: \"" +
                                             file + "\"), (error: \"database disk image is malformed: "))
        << thread.GetErrorText();
    EXPECT_TRUE(thread.CannotBeCuredByRestart());
    EXPECT_TRUE(thread.Stop());
}

// A close the processor confirmed that the start cannot finish ends the start as one a restart may cure; it
// raises no critical stop (which would make every later start end), and the next start finishes it.
TEST_F(DBThreadStartTest, ConfirmedCloseThatCannotBeFinishedEndsTheStart) {
    std::string error;
    // The note names the same batch as the open row seeded below; that is how the start learns
    // that the batch is confirmed but its rows are not yet marked.
    ASSERT_TRUE(CBatchCloseNote().Write("201231005", error));
    const std::string refuse =
        "CREATE TRIGGER refuse BEFORE UPDATE OF Status ON BATCH BEGIN SELECT RAISE(ABORT, 'disk I/O error'); "
        "END";
    {
        TestDBThread thread(Context(), pump_, Reversals(), Reports());
        thread.seed = {Row(1, 0, "201231005", "00003"), refuse};
        EXPECT_FALSE(thread.Start());
        EXPECT_EQ("The batch database " + connect_.Get() +
                      " cannot be used: the close of a batch the processor confirmed could not be finished: "
                      "disk I/O error\r\ndisk I/O error",
                  thread.GetErrorText());
        // The trigger's text speaks of a disk error, but SQLite reports RAISE(ABORT) as a
        // constraint failure, and the verdict goes by the result code, not by the text.
        EXPECT_FALSE(thread.CannotBeCuredByRestart());
        EXPECT_TRUE(thread.Stop());
    }
    EXPECT_FALSE(program_.criticalStop.IsSet());
    EXPECT_FALSE(std::filesystem::exists("CriticalInfo.Dat"));
    bool damaged = false;
    // The note has to survive the failed start, for it is what makes the next one try the close
    // again.
    EXPECT_EQ("201231005", CBatchCloseNote().Read(damaged));

    RunOn(connect_.Get(), "DROP TRIGGER refuse");
    TestDBThread thread(Context(), pump_, Reversals(), Reports());
    EXPECT_TRUE(thread.Start()) << thread.GetErrorText();
    EXPECT_TRUE(thread.Stop());
    // With the trigger gone the rows can be marked, and the note is removed once the close is
    // finished. Left in place, it would be acted on again at the next start.
    EXPECT_EQ(std::nullopt, CBatchCloseNote().Read(damaged));
}

TEST_F(DBThreadStartTest, ThreadThatCannotBeCreatedFailsTheStartWithTheFatalText) {
    TestDBThread thread(Context(), pump_, Reversals(), Reports());
    thread.failThreadCreation = true;
    EXPECT_FALSE(thread.Start());
    // ASSERT, because the next line reads the first entry. The text arrives here through the
    // message sink; Start does not put it into the error text.
    ASSERT_EQ(1u, reports_.size());
    EXPECT_EQ("The Database Processing thread could NOT be started.\r\nThis error is FATAL!", reports_[0]);
    EXPECT_TRUE(thread.Stop());
}

TEST_F(DBThreadStartTest, StopIsHarmlessBeforeStartAndTwiceAndTheControllerStartsAgain) {
    TestDBThread thread(Context(), pump_, Reversals(), Reports());
    EXPECT_TRUE(thread.Stop());
    EXPECT_TRUE(thread.Stop());
    // The two stops above left the stop event set with no loop to take it. Start resets it;
    // otherwise the new poll loop would end after its first pass.
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.Stop());
    EXPECT_TRUE(thread.Stop());
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.Stop());
}

TEST_F(DBThreadStartTest, QuitDuringTheStartLeavesTheThreadToStop) {
    TestDBThread thread(Context(), pump_, Reversals(), Reports());
    // Posted before Start, so the quit is already waiting when Start begins to pump messages.
    // Start then returns false without joining the thread or setting an error text.
    pump_.PostQuit();
    EXPECT_FALSE(thread.Start());
    EXPECT_TRUE(thread.Stop());  // joins the thread that did start
}

// Another version's batch file is counted without being changed: its bytes stay and no file is left beside
// it. A file that cannot be read as a batch database (no database, no BATCH table) is passed over.
TEST_F(DBThreadStartTest, OtherBatchFilesWithOpenRowsAreLogged) {
    std::filesystem::create_directory(kxCDatabase::kDatabaseFolder);
    // The name ends in .db, so the thread does try to open it; the error is swallowed and the file
    // counts as holding no open rows.
    std::ofstream("KELTRIX_DB/Notes.db") << "not a database";
    {
        kxCDatabase other;
        other.Open("KELTRIX_DB/Tables.db");
        other.ExecuteSQL("CREATE TABLE VERSION (Id INTEGER PRIMARY KEY)", true);
    }
    {
        kxCDatabase old;
        old.Open("KELTRIX_DB/Quillon_1_9_0_0.db");
        old.ExecuteSQL("CREATE TABLE BATCH (Id INTEGER PRIMARY KEY, IsOpen tinyint)", true);
        old.ExecuteSQL("INSERT INTO BATCH (IsOpen) VALUES (1)", true);
        old.ExecuteSQL("INSERT INTO BATCH (IsOpen) VALUES (1)", true);
        // A closed row beside the two open ones, so the 2 in the log line shows that open rows are
        // counted and not all rows.
        old.ExecuteSQL("INSERT INTO BATCH (IsOpen) VALUES (0)", true);
        old.Close();
        kxCDatabase settled;
        settled.Open("KELTRIX_DB/Quillon_1_8_0_0.db");
        settled.ExecuteSQL("CREATE TABLE BATCH (Id INTEGER PRIMARY KEY, IsOpen tinyint)", true);
        settled.Close();
    }
    const auto bytesOf = [](const char* path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Taken after the writer has closed, so that its last checkpoint is not mistaken for a change
    // made by the thread.
    const std::string oldBytes = bytesOf("KELTRIX_DB/Quillon_1_9_0_0.db");
    // The folder is not removed first, unlike in the tests above: the thread must find these files
    // beside its own, which it leaves out by comparing paths.
    StartWith({});
    EXPECT_EQ(bytesOf("KELTRIX_DB/Quillon_1_9_0_0.db"), oldBytes);
    for (const char* left : {"KELTRIX_DB/Quillon_1_9_0_0.db-wal", "KELTRIX_DB/Quillon_1_9_0_0.db-shm",
                             "KELTRIX_DB/Tables.db-wal", "KELTRIX_DB/Notes.db-journal"})
        EXPECT_FALSE(std::filesystem::exists(left)) << left;
    // Lines not yet written out would be missing from the files read next.
    program_.log.Flush();
    std::string log;
    for (auto& entry : std::filesystem::directory_iterator("KELTRIX_LOGS")) {
        std::ifstream in(entry.path(), std::ios::binary);
        log.append(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(std::string::npos,
              log.find("Batch database KELTRIX_DB/Quillon_1_9_0_0.db still holds 2 open row(s) "
                       "of a batch that this version will not settle: settle it with the "
                       "version that wrote it"));
    // The bare file names are searched for, so a log line of any wording that mentions one of
    // these files fails the test.
    EXPECT_EQ(std::string::npos, log.find("Quillon_1_8_0_0"));
    EXPECT_EQ(std::string::npos, log.find("Notes.db"));
    EXPECT_EQ(std::string::npos, log.find("Tables.db"));
}

// An approved record still waiting for another attempt to store it when the thread stops is given up as after
// its last attempt: a sale or pre-authorisation goes to the reversal intake (it waits there for the next
// start), a debit sale is answered with its approval and logged to be settled by hand, a voice authorisation
// is answered 1500.
TEST_F(DBThreadStartTest, RecordsStillRetryingAtTheStopAreGivenUpByKind) {
    TestDBThread thread(Context(), pump_, Reversals(), Reports());
    // Makes every insert into BATCH fail while reads go on working, so the thread starts normally
    // and just the storing of approved records is refused.
    thread.seed = {
        "CREATE TRIGGER refuse_row BEFORE INSERT ON BATCH BEGIN SELECT RAISE(ABORT, 'disk full'); END"};
    struct Case {
        int32_t kind;
        const char* cardType;
        // Whether the record must reach the reversal sink when it is given up.
        bool reversed;
        ERequestState state;
        int32_t returnCode;
    };
    const Case cases[] = {
        {kKindSale, "VISA", true, kStateRefused, 1500},
        {kKindPreAuth, "VISA", true, kStateRefused, 1500},
        {kKindDebitSale, "Debit", false, kStateReplyReady, 1000},
        {kKindVoiceAuth, "VISA", false, kStateRefused, 1500},
    };
    std::vector<uint32_t> numbers;
    for (const Case& c : cases) {
        CTranRequest record;
        record.m_Kind = c.kind;
        record.m_KindName = CTranRequest::GetKindName(c.kind);
        record.m_State = kStateApproved;
        record.m_AcctNo = "4111111111111111";
        record.m_CardType = c.cardType;
        record.m_Authorize = "1250";
        record.m_ClientAddress = "127.0.0.1:0042";
        record.m_HostResponse.m_AuthCode = "AUTH01";
        // Items are numbered 1 to 4 in the order of the table, so the debit sale, third in it, is
        // the Item:3 of the log line checked at the end.
        record.m_HostResponse.m_BatchSequenceNo = std::to_string(numbers.size() + 1);
        queue_.Enqueue(record);
        // Enqueue fills in the request number, so it can be read only after that call.
        numbers.push_back(static_cast<uint32_t>(record.m_RequestNumber));
    }
    ASSERT_TRUE(thread.Start()) << thread.GetErrorText();
    // Waits until each of the four records has had one failed attempt logged. Stopping earlier
    // could give up a record that had not been tried at all.
    ASSERT_TRUE(testsupport::PollUntil([this, &cases] {
        size_t failed = 0;
        for (const std::string& line : testsupport::LogLines(program_.log))
            if (line.starts_with("Approved Request not stored")) ++failed;
        return failed == std::size(cases);
    }));
    for (uint32_t number : numbers) {
        CTranRequest out;
        ASSERT_TRUE(queue_.Find(number, out));
        // A failed attempt alone changes nothing for the client: the record stays approved,
        // waiting for the next one.
        EXPECT_EQ(kStateApproved, out.m_State);
    }
    // The thread gives up the waiting records itself, after its poll loop ends, and Stop joins it.
    // The final states and the reversals can therefore be read without waiting.
    EXPECT_TRUE(thread.Stop());
    // Counts through the reversals separately from the cases, because two kinds send none: the
    // sale is entry 0 and the pre-authorisation entry 1.
    size_t reversed = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string name = CTranRequest::GetKindName(c.kind) + " " + c.cardType;
        CTranRequest out;
        ASSERT_TRUE(queue_.Find(numbers[i], out)) << name;
        EXPECT_EQ(c.state, out.m_State) << name;
        EXPECT_EQ(c.returnCode, out.m_ReturnCode) << name;
        if (!c.reversed) continue;
        ASSERT_LT(reversed, reversals_.size()) << name;
        EXPECT_EQ(c.kind, reversals_[reversed].first.m_TargetKind) << name;
        EXPECT_EQ("Not Stored", reversals_[reversed++].second) << name;
    }
    // No reversal is left over, so the debit sale and the voice authorisation sent none.
    EXPECT_EQ(reversed, reversals_.size());
    // The line must let an operator find the sale by hand: the amount 1250 appears as 12.50, and
    // of the account number just the last four digits are shown.
    EXPECT_TRUE(
        testsupport::AwaitLogged(program_.log,
                                 "approved but not stored: settle by hand -- Sale Debit Acct:XXX...1111 "
                                 "Amt:12.50 From:127.0.0.1:0042 App#:AUTH01 Item:3"));
}

}  // namespace
