/*
 * Runs the batch commands and the batch close against a database and compares rows, batch number,
 * item counter, open item count and log with fixed expectations. A test puts rows in with AddRow,
 * then either queues a command and runs it or calls the close directly, and reads single columns
 * back as text. The expected values rest on a clock at 2026-12-07 14:03:27 and, unless a test sets
 * another, the batch number 261207005. Failures come from SQLite triggers that abort chosen
 * updates and from a fault put into durable writes. A row-by-row marking serves as the reference
 * for the close's single statement.
 */
#include <gtest/gtest.h>

#include "foundation/db/kxCDatabase.h"
#include "platform/DurableFile.h"
#include "processor/batch/BatchCloseNote.h"
#include "processor/batch/BatchStatements.h"
#include "processor/db/BatchSet.h"
#include "processor/db/StartFailure.h"
#include "server/request/ReturnCodes.h"
#include "tests/support/BatchFixture.h"
#include "tests/support/ServerOutput.h"

namespace {

// The close's marking done row by row through the record set, as the one statement must repeat it.
void MarkRowByRow(kxCDatabase& db, std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    // With -1, mktime works out for itself whether daylight saving holds at midnight. Keeping the
    // flag of `now` would put the result an hour off on a day when the clocks change in between.
    local.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&local);
    CBatchSet rows(&db);
    // The same rows as the WHERE of the blanket close: held rows stay out, and so do rows already
    // closed.
    rows.m_strFilter = "IsOpen = 1 AND IsHeld = 0";
    ASSERT_TRUE(rows.Open());
    for (; !rows.IsEOF(); rows.MoveNext()) {
        rows.Edit();
        rows.m_IsOpen = 0;
        // A void is closed like the rest but keeps its status, so it can still be told from a
        // settled sale afterwards.
        if (rows.m_Status != kBatchStatusVoid) rows.m_Status = kBatchStatusClosed;
        rows.m_PostDate = midnight;
        rows.m_PostTime = now;
        rows.m_eAccount = MaskAccountNumber(rows.m_eAccount);
        // An expiry that reads as empty stays as it is; "XXXX" would claim that one had been
        // stored.
        if (!rows.m_eExpiration.empty()) rows.m_eExpiration = "XXXX";
        ASSERT_TRUE(rows.Update());
    }
    rows.Close();
}

using batchtest::BatchFixture;
using batchtest::Row;

// Adds nothing to the fixture but the suite name. GoogleTest builds a new fixture object for each
// test, so rows, triggers and queue records have to be set up within the test that needs them.
class BatchCommandsTest : public BatchFixture {};

TEST_F(BatchCommandsTest, StatementsAsTheyRunOnSQLite) {
    struct Case {
        const char* name;
        const char* statement;
        // The exact text after translation, with the times filled in. A change to a statement or
        // to the translation has to be repeated here, down to the spaces.
        const char* translated;
    };
    const Case cases[] = {
        {"BatchClear", kClearStatement,
         "UPDATE BATCH SET IsOpen = 0, IsHeld = 0, Status = 'D', eAccount = 'CLEARED...' || "
         "substr(eAccount,-4) , "
         "eExpiration = 'XXXX', PostTime = '2026-12-07 14:03:27', PostDate = '2026-12-07 00:00:00' WHERE "
         "IsOpen = 1"},
        {"DeleteHolds", kDeleteHoldsStatement,
         "UPDATE BATCH SET IsOpen = 0, IsHeld = 0, Status = 'D', eAccount = 'CLEARED...' || "
         "substr(eAccount,-4) , "
         "eExpiration = 'XXXX', PostTime = '2026-12-07 14:03:27', PostDate = '2026-12-07 00:00:00' WHERE "
         "IsHeld = 1"},
        {"blanket close", kBlanketCloseStatement,
         "UPDATE BATCH SET IsOpen = 0, Status = 'X', PostTime = '2026-12-07 14:03:27', PostDate = "
         "'2026-12-07 "
         "00:00:00' WHERE IsOpen = 1 AND IsHeld = 0"},
    };
    const std::time_t now = std::chrono::system_clock::to_time_t(platform::Now());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxString sql(BatchStatement(c.statement, now));
        // Rewrites `sql` in place, which is why the statement is first copied into a string of its
        // own.
        kxCDatabase::TranslateSql(sql, false);
        EXPECT_EQ(sql.Str(), c.translated);
        // The untranslated statement goes in here. This test adds no rows, so the run shows that
        // SQLite accepts the syntax and the column names; the effect on rows is checked by the
        // tests below.
        thread_->Db().ExecuteSQL(BatchStatement(c.statement, now).c_str(), false);  // runs on SQLite
    }
}

TEST_F(BatchCommandsTest, BatchClearClearsEveryOpenRowHeldOrNot) {
    const int open = AddRow({});
    const int held = AddRow(Row().With(&Row::isHeld, 1));
    const int closed = AddRow(Row().With(&Row::status, "X").With(&Row::isOpen, 0));
    // Read before the command runs, because the clear overwrites all but the last four characters.
    const std::string heldAccount = Column(held, "eAccount");
    const CTranRequest r = RunCommand(QueueCommand(kKindBatchClear));
    EXPECT_EQ(r.m_State, kStateReplyReady);
    EXPECT_TRUE(r.m_HostResponse.m_AdminSuccess);
    EXPECT_EQ(r.m_HostResponse.m_AdminResponseText, "Batch Cleared.");
    for (int id : {open, held}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Column(id, "Status"), "D");
        EXPECT_EQ(Column(id, "IsOpen"), "0");
        EXPECT_EQ(Column(id, "IsHeld"), "0");
        EXPECT_EQ(Column(id, "eExpiration"), "XXXX");
        EXPECT_EQ(Column(id, "PostTime"), "2026-12-07 14:03:27");
        EXPECT_EQ(Column(id, "PostDate"), "2026-12-07 00:00:00");
    }
    EXPECT_EQ(Column(held, "eAccount"), "CLEARED..." + heldAccount.substr(heldAccount.size() - 4));
    // The WHERE asks for IsOpen = 1 alone: that takes in the held row, which is also open, and
    // passes over this one.
    EXPECT_EQ(Column(closed, "Status"), "X");
    EXPECT_EQ(openItems_.Get(), 0);
    // A clear settles nothing, so the number stays at 261207005; a close would have moved it to
    // 261207006.
    EXPECT_EQ(batchNo_.Get(), "261207005");
}

TEST_F(BatchCommandsTest, DeleteHoldsClearsHeldRowsOpenOrClosed) {
    const int open = AddRow({});
    // Closed and held at once. The statement looks at IsHeld alone, so this row is cleared while
    // the open row without a hold stays at "A".
    const int closedHeld = AddRow(Row().With(&Row::isOpen, 0).With(&Row::isHeld, 1));
    const CTranRequest r = RunCommand(QueueCommand(kKindDeleteHolds));
    EXPECT_EQ(r.m_State, kStateReplyReady);
    EXPECT_EQ(r.m_HostResponse.m_AdminResponseText, "Holds Deleted.");
    EXPECT_EQ(Column(closedHeld, "Status"), "D");
    EXPECT_EQ(Column(closedHeld, "IsHeld"), "0");
    EXPECT_EQ(Column(open, "Status"), "A");
    EXPECT_EQ(Column(open, "IsOpen"), "1");
}

TEST_F(BatchCommandsTest, NothingToActOnGives4016) {
    // Neither open nor held, so it matches the WHERE of neither command: the table has a row, yet
    // both commands find nothing to do.
    AddRow(Row().With(&Row::status, "X").With(&Row::isOpen, 0));
    for (int32_t kind : {kKindBatchClear, kKindDeleteHolds}) {
        SCOPED_TRACE(kind);
        const uint32_t number = QueueCommand(kind);
        const CTranRequest r = RunCommand(number);
        EXPECT_EQ(r.m_State, kStateBatchFailed);
        EXPECT_EQ(r.m_ReturnCode, kRcNoRecords);
        // Takes the finished record out, so that the second kind starts without the first one's
        // hold on the queue.
        queue_.RemoveExclusive(number);
    }
    EXPECT_EQ(CountRows("Status = 'X'"), 1);
}

TEST_F(BatchCommandsTest, DatabaseErrorGives1500AndChangesNothing) {
    const int open = AddRow({});
    // RAISE(ABORT) undoes the whole statement and hands its text to the caller as the error
    // message, which is how "disk full" gets into the expected log line.
    thread_->Db().ExecuteSQL(
        "CREATE TRIGGER refuse BEFORE UPDATE ON BATCH BEGIN SELECT RAISE(ABORT, 'disk full'); END", true);
    const CTranRequest r = RunCommand(QueueCommand(kKindBatchClear));
    EXPECT_EQ(r.m_State, kStateBatchFailed);
    EXPECT_EQ(r.m_ReturnCode, kRcDatabaseError);
    EXPECT_EQ(Column(open, "Status"), "A");
    EXPECT_TRUE(testsupport::AwaitLogged(program_.log, "Database Error During Clear Batch [disk full]"));
}

TEST_F(BatchCommandsTest, BatchNumberEndsInAReplyStateAndFreesTheQueue) {
    const uint32_t number = QueueCommand(kKindBatchNumber);
    const CTranRequest r = RunCommand(number);
    // The command is answered with a failure and leaves the batch number alone. What matters is
    // that it ends in a state that gets a reply, since its record holds the queue until it is
    // removed.
    EXPECT_EQ(r.m_State, kStateBatchFailed);
    EXPECT_EQ(r.m_ReturnCode, kRcGeneralFailure);
    EXPECT_EQ(batchNo_.Get(), "261207005");
    // The connection sends the error reply and takes the record out: the hold goes with it.
    EXPECT_TRUE(queue_.IsExclusive());
    queue_.RemoveExclusive(number);
    EXPECT_FALSE(queue_.IsExclusive());
}

TEST_F(BatchCommandsTest, OnlyTheFirstCommandOfASnapshotRuns) {
    AddRow({});
    const uint32_t first = QueueCommand(kKindDeleteHolds, false);
    const uint32_t second = QueueCommand(kKindBatchClear);
    EXPECT_EQ(RunCommand(first).m_State, kStateBatchFailed);  // no held rows: 4016
    CTranRequest waiting;
    ASSERT_TRUE(queue_.Find(second, waiting));
    // Taken together with the first command but not run. Had the clear gone ahead, the count of
    // open rows below would be 0 instead of 1.
    EXPECT_EQ(waiting.m_State, kStateBatchTaken);
    EXPECT_EQ(CountRows("IsOpen = 1"), 1);
}

// The close of an uploaded batch, on its own.
TEST_F(BatchCommandsTest, CloseMarksTheRowsAndMovesTheBatchNumberOn) {
    const int sale = AddRow({});
    const int voided = AddRow(Row().With(&Row::status, "V"));
    const int debit = AddRow(Row().With(&Row::cardType, "Debit"));
    const int held = AddRow(Row().With(&Row::isHeld, 1));
    const int noExpiry = AddRow(Row().With(&Row::expiry, "").With(&Row::eAccount, "ABCD"));
    const std::string account = Column(sale, "eAccount");
    EXPECT_TRUE(thread_->Batch().CloseOpenBatch());
    EXPECT_EQ(Column(sale, "Status"), "X");
    EXPECT_EQ(Column(voided, "Status"), "V");
    EXPECT_EQ(Column(debit, "Status"), "X");
    EXPECT_EQ(Column(held, "IsOpen"), "1");
    EXPECT_EQ(Column(sale, "IsOpen"), "0");
    // All but the last four characters become 'X', and the length stays: 16 characters give twelve
    // 'X' and the last four. The four-character "ABCD" further down has nothing left to mask.
    EXPECT_EQ(Column(sale, "eAccount"),
              std::string(account.size() - 4, 'X') + account.substr(account.size() - 4));
    EXPECT_EQ(Column(sale, "eExpiration"), "XXXX");
    EXPECT_EQ(Column(noExpiry, "eAccount"), "ABCD");
    EXPECT_EQ(Column(noExpiry, "eExpiration"), "");
    EXPECT_EQ(Column(sale, "PostDate"), "2026-12-07 00:00:00");
    EXPECT_EQ(Column(sale, "PostTime"), "2026-12-07 14:03:27");
    // The close is on the same day as the batch, so only the last three digits go up, from 005 to
    // 006, and the item counter starts again at 0 for the new batch.
    EXPECT_EQ(batchNo_.Get(), "261207006");
    EXPECT_EQ(SecondaryStan(), "0");
    EXPECT_EQ(openItems_.Get(), 1);  // the held row
}

// The close marks every row in one statement; each row must come out exactly as the row-by-row marking left
// it, values and their stored types alike.
TEST_F(BatchCommandsTest, OneStatementMarkingGivesWhatRowByRowMarkingGave) {
    using R = Row;
    // Each row is one edge of the marking. "ABCDE" becomes "XBCDE". The accented letter takes two
    // bytes, so that account has seven and becomes "XXX2345"; counting characters would give only
    // "XX2345". The lower-case "v" shows whether both ways compare the status with the same regard
    // to case.
    const Row rows[] = {
        R(),
        R().With(&R::status, "V"),
        R().With(&R::status, "v"),
        R().With(&R::status, "X"),
        R().With(&R::cardType, "Debit"),
        R().With(&R::expiry, ""),         // no stored expiry (NULL)
        R().With(&R::eAccount, "ABCD"),   // four characters: kept
        R().With(&R::eAccount, "AB"),     // shorter: kept
        R().With(&R::eAccount, "ABCDE"),  // five: one 'X'
        R().With(&R::eAccount,
                 "\xc3\xa9"
                 "12345"),        // counted in bytes, as the masking counts them
        R().With(&R::isHeld, 1),  // held: not touched
        R().With(&R::isOpen, 0).With(&R::status, "X"),
    };
    for (const Row& row : rows) AddRow(row);
    const int emptyExpiry = AddRow({});
    // Set directly, because an empty expiry given through Row is stored as NULL, and here an empty
    // string is wanted as a separate case.
    thread_->Db().ExecuteSQL(
        ("UPDATE BATCH SET eExpiration = '' WHERE Id = " + std::to_string(emptyExpiry)).c_str(), true);
    kxCDatabase& db = thread_->Db();
    // The order matters: keep the unmarked rows, mark them one by one, keep that result as
    // EXPECTED, then put the unmarked rows back for the close under test. BATCH is emptied and
    // refilled, not replaced, because CREATE TABLE AS copies neither keys nor constraints. Both
    // markings must see the same clock time, or PostTime would differ.
    db.ExecuteSQL("CREATE TABLE ORIGINAL AS SELECT * FROM BATCH", true);
    MarkRowByRow(db, std::chrono::system_clock::to_time_t(platform::Now()));
    db.ExecuteSQL("CREATE TABLE EXPECTED AS SELECT * FROM BATCH", true);
    db.ExecuteSQL("DELETE FROM BATCH", true);
    db.ExecuteSQL("INSERT INTO BATCH SELECT * FROM ORIGINAL", true);

    EXPECT_TRUE(thread_->Batch().CloseOpenBatch());

    // EXCEPT takes 1 and 1.0 as equal, so the storage types are added as columns of their own. It
    // also takes two NULLs as equal, so a missing expiry matches a missing expiry.
    const std::string typed =
        ", typeof(Status), typeof(eAccount), typeof(eExpiration), typeof(PostDate), typeof(PostTime), "
        "typeof(IsOpen)";
    const std::string batch = "SELECT *" + typed + " FROM BATCH";
    const std::string expected = "SELECT *" + typed + " FROM EXPECTED";
    // EXCEPT finds only what the left side has and the right side lacks, so it is asked both ways
    // round.
    EXPECT_EQ(Query("SELECT Count(*) AS v FROM (" + batch + " EXCEPT " + expected + ")"), "0");
    EXPECT_EQ(Query("SELECT Count(*) AS v FROM (" + expected + " EXCEPT " + batch + ")"), "0");
    // Names the differing rows when the counts above fail. Without ifnull a NULL expiry would turn
    // the whole joined text into NULL, and group_concat would skip that row.
    EXPECT_EQ(Query("SELECT group_concat(Id || ':' || Status || ':' || eAccount || ':' || "
                    "ifnull(eExpiration, 'null'), ' ') AS v FROM (SELECT * FROM BATCH EXCEPT SELECT * FROM "
                    "EXPECTED)"),
              "");
    EXPECT_EQ(CountRows("IsOpen = 1"), 1);  // the held row and nothing else
    // The blanket close would also leave just the held row open, so the log has to show that the
    // normal marking did the work.
    EXPECT_FALSE(testsupport::Logged(program_.log, "Blanket"));
}

TEST_F(BatchCommandsTest, NextBatchNumber) {
    // Six digits of date, then a three-digit sequence. The same day counts on, an earlier day's
    // number restarts at 001 under today's date, and 999 wraps to 001.
    const struct {
        const char* closed;
        const char* next;
    } cases[] = {{"261207005", "261207006"}, {"261206005", "261207001"}, {"261207999", "261207001"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closed);
        batchNo_.Set(c.closed);
        // No rows are added, so the number moves on even when there is nothing to mark.
        thread_->Batch().CloseOpenBatch();
        EXPECT_EQ(batchNo_.Get(), c.next);
    }
}

TEST_F(BatchCommandsTest, FailedMarkingFallsBackToTheBlanketClose) {
    const int sale = AddRow({});
    const int voided = AddRow(Row().With(&Row::status, "V"));
    // Fires only for an UPDATE that sets eAccount. The marking does so and fails; the blanket
    // statement sets IsOpen, Status and the two times, and gets through.
    thread_->Db().ExecuteSQL(
        "CREATE TRIGGER refuse BEFORE UPDATE OF eAccount ON BATCH BEGIN "
        "SELECT RAISE(ABORT, 'disk I/O error'); END",
        true);
    EXPECT_TRUE(thread_->Batch().CloseOpenBatch());
    EXPECT_TRUE(testsupport::AwaitLogged(
        program_.log,
        "Database Error During Close Batch (Exception Marking # 0) Attempting Blanket "
        "Close\ndisk I/O error"));
    EXPECT_TRUE(testsupport::AwaitLogged(program_.log,
                                         " Blanket Batch Close Worked - Warning - Voids Also Marked 'X'"));
    EXPECT_EQ(Column(sale, "Status"), "X");
    // The blanket statement sets 'X' without looking at the old status, so the void loses its "V";
    // the logged warning says so.
    EXPECT_EQ(Column(voided, "Status"), "X");
    EXPECT_EQ(Column(sale, "IsOpen"), "0");
    EXPECT_NE(Column(sale, "eAccount").substr(0, 4), "XXXX");  // the blanket statement leaves it
    EXPECT_FALSE(criticalStop_.IsSet());
    EXPECT_EQ(batchNo_.Get(), "261207006");
}

TEST_F(BatchCommandsTest, FailedBlanketCloseRaisesTheCriticalStop) {
    const int sale = AddRow({});
    AddRow({});
    // Both the marking and the blanket statement set Status, so this trigger stops the fallback as
    // well.
    thread_->Db().ExecuteSQL(
        "CREATE TRIGGER refuse BEFORE UPDATE OF Status ON BATCH BEGIN SELECT RAISE(ABORT, 'disk I/O error'); "
        "END",
        true);
    EXPECT_FALSE(thread_->Batch().CloseOpenBatch());
    EXPECT_TRUE(criticalStop_.IsSet());
    EXPECT_TRUE(testsupport::AwaitLogged(
        program_.log,
        "Database Error During Blanket Batch Attempting to Set Critical Stop Trigger\ndisk I/O error"));
    // Marked rows went back with the failed transaction: nothing half closed.
    EXPECT_EQ(CountRows("IsOpen = 1"), 2);
    EXPECT_EQ(Column(sale, "Status"), "A");
}

TEST_F(BatchCommandsTest, FailedItemNumberResetIsLoggedNotFailed) {
    AddRow({});
    // Only paths containing the item counter's file name fail, at the write step. Other durable
    // writes go through while `full` is in scope, so the rest of the close can succeed.
    platform::ScopedDurableFault full([](const std::string& path) {
        return path.find(kSecondaryStanFile) != std::string::npos ? platform::DurableStep::kWrite
                                                                  : platform::DurableStep::kNone;
    });
    EXPECT_TRUE(thread_->Batch().CloseOpenBatch());
    EXPECT_TRUE(testsupport::AwaitLogged(
        program_.log,
        "Batch 261207005 closed, but the item number counter could not be set back to "
        "0: it goes on from where it was"));
    EXPECT_EQ(CountRows("IsOpen = 1"), 0);
}

// A close note at start: only the noted batch's rows are closed. When the batch number has moved past it (its
// close failed after the processor confirmed it, and sales went on in the next batch), those sales stay open
// and the batch number and the item counter stay; a failed marking falls back to a blanket close of the noted
// batch alone.
TEST_F(BatchCommandsTest, CloseNoteAtStartFinishesOnlyTheNotedBatch) {
    // Three rows go in each round: a sale and a void of 261207005 and a sale of 261207006. A note
    // for 261207005 leaves one open; a note for 261207004 matches none, so all three stay open.
    const struct {
        const char* name;
        const char* noteBatch;
        const char* current;
        bool markingFails;
        int openAfter;  // of the noted batch's sale, the voided sale and the next batch's sale
        const char* batchNoAfter;
        // True only where the noted batch is still the current one. Once sales have gone on in
        // 261207006, setting the counter back would give out item numbers that batch has already
        // used.
        bool itemsRestart;
    } cases[] = {
        {"noted batch is the current one", "261207005", "261207005", false, 1, "261207006", true},
        {"current batch past the noted one", "261207005", "261207006", false, 1, "261207006", false},
        {"marking fails, blanket close of the noted batch", "261207005", "261207006", true, 1, "261207006",
         false},
        {"noted batch already closed", "261207004", "261207006", false, 3, "261207006", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        thread_->Db().ExecuteSQL("DELETE FROM BATCH", true);
        // The rounds share one database, so a trigger left by the failing case would also break
        // the round after it. IF EXISTS covers the rounds that have none to drop.
        thread_->Db().ExecuteSQL("DROP TRIGGER IF EXISTS refuse", true);
        const int sale = AddRow({});
        const int voided = AddRow(Row().With(&Row::status, "V"));
        const int next = AddRow(Row().With(&Row::batchNo, "261207006"));
        if (c.markingFails)
            thread_->Db().ExecuteSQL(
                "CREATE TRIGGER refuse BEFORE UPDATE OF eAccount ON BATCH BEGIN "
                "SELECT RAISE(ABORT, 'disk I/O error'); END",
                true);
        batchNo_.Set(c.current);
        std::string error;
        // Draws one number so that the counter is not at 0; otherwise a counter set back and one
        // left alone would look the same.
        ASSERT_GT(stan_.NextSecondary(error, 9999), 0);
        const std::string items = SecondaryStan();
        ASSERT_NE(items, "0");
        CBatchCloseNote note(dir_.path().string());
        ASSERT_TRUE(note.Write(c.noteBatch, error));

        EXPECT_EQ(thread_->Batch().FinishConfirmedClose(), std::nullopt);
        EXPECT_EQ(CountRows("IsOpen = 1"), c.openAfter);
        EXPECT_EQ(Column(next, "IsOpen"), "1");
        EXPECT_EQ(Column(next, "Status"), "A");
        if (c.openAfter == 1) {
            EXPECT_EQ(Column(sale, "Status"), "X");
            EXPECT_EQ(Column(voided, "Status"), c.markingFails ? "X" : "V");
        }
        EXPECT_EQ(batchNo_.Get(), c.batchNoAfter);
        EXPECT_EQ(SecondaryStan(), c.itemsRestart ? "0" : items);
        bool damaged = false;
        // The note is gone after every round, including the one with no rows to close; left in
        // place, it would be worked through again at the next start.
        EXPECT_EQ(note.Read(damaged), std::nullopt);
        EXPECT_FALSE(criticalStop_.IsSet());
    }
}

// A noted batch whose rows cannot be closed at start: the failure goes back to the start, which ends by its
// kind; the critical stop is not raised (every later start would end on it), and the note stays for the next
// start.
TEST_F(BatchCommandsTest, CloseNoteThatCannotBeFinishedAtStartIsReportedNotACriticalStop) {
    // A row of the noted batch 261207005, while the current number is already 261207006. The
    // trigger on Status refuses both the marking and the blanket close, so the row must stay open.
    const int sale = AddRow({});
    AddRow(Row().With(&Row::batchNo, "261207006"));
    batchNo_.Set("261207006");
    thread_->Db().ExecuteSQL(
        "CREATE TRIGGER refuse BEFORE UPDATE OF Status ON BATCH BEGIN SELECT RAISE(ABORT, 'disk I/O error'); "
        "END",
        true);
    CBatchCloseNote note(dir_.path().string());
    std::string error;
    ASSERT_TRUE(note.Write("261207005", error));

    const std::optional<kxDBFailure> failure = thread_->Batch().FinishConfirmedClose();
    ASSERT_TRUE(failure.has_value());
    // The text appears twice because both attempts failed, first the marking and then the blanket
    // close, joined by a line break.
    EXPECT_EQ(failure->text, "disk I/O error\r\ndisk I/O error");
    EXPECT_FALSE(IsLastingDatabaseFailure(*failure));  // a refusing statement: a later start may pass
    EXPECT_FALSE(criticalStop_.IsSet());
    EXPECT_EQ(Column(sale, "IsOpen"), "1");
    EXPECT_EQ(batchNo_.Get(), "261207006");
    bool damaged = false;
    // The note still names the batch, so the next start can try the same close again.
    EXPECT_EQ(note.Read(damaged), "261207005");
    EXPECT_TRUE(
        testsupport::AwaitLogged(program_.log,
                                 "Batch 261207005: the close the processor confirmed could not be finished; "
                                 "the close note stays\ndisk I/O error\ndisk I/O error"));
}

TEST_F(BatchCommandsTest, TrailerMarkAtStart) {
    AddRow({});
    batchNo_.Set("261207005");
    CBatchTrailerMark mark(dir_.path().string());
    std::string error;
    bool damaged = false;
    // Its answer lost: the operator hears of it at once, and the mark stays for the next BatchClose.
    ASSERT_TRUE(mark.Write("261207005", error));
    // With the mark but no close note, it is not known whether the processor closed the batch. The
    // start therefore only warns, and the row stays open.
    thread_->FinishConfirmedClose();
    EXPECT_TRUE(testsupport::AwaitLogged(
        program_.log, "batch 261207005 may already be closed at the processor: ask it before closing again"));
    EXPECT_EQ(mark.Read(damaged), "261207005");
    EXPECT_EQ(CountRows("IsOpen = 1"), 1);

    // Confirmed before the stop (the close note): the close is finished and the mark goes with the note.
    ASSERT_TRUE(CBatchCloseNote(dir_.path().string()).Write("261207005", error));
    thread_->FinishConfirmedClose();
    EXPECT_EQ(mark.Read(damaged), std::nullopt);
    EXPECT_EQ(CountRows("IsOpen = 1"), 0);
}

}  // namespace
