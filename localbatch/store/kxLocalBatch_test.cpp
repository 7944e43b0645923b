// The store on temporary SQLite files (and through ODBC with the SQLite ODBC driver), with the platform clock
// fixed by the test. Rows are written and read back through a connection of the test's own.
#include "localbatch/store/kxLocalBatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/db/kxODBCConnection.h"
#include "foundation/db/kxSQLiteConnection.h"
#include "foundation/db/kxScriptResource.h"
#include "foundation/kxArray.h"
#include "foundation/kxCryptoApiCipher.h"
#include "localbatch/kxLookupTables.h"
#include "platform/Clock.h"
#include "tests/support/BatchSchema.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TempDir.h"

#ifndef KX_SQLITE_ODBC_DRIVER
// Keeps the file compiling when the build supplies no driver; the ODBC tests then pass this text
// to the store as the driver name.
#define KX_SQLITE_ODBC_DRIVER "libsqlite3odbc.so (not found at configure time)"
#endif

namespace {

// The test's connection takes its path and statements as kxSecuredString, so plain text is wrapped
// here first.
kxSecuredString S(const std::string& text) {
    kxSecuredString secured;
    kxSecuredString::SetText(secured, text.c_str(), static_cast<kxString::size_type>(text.size()));
    return secured;
}

// "code message", or "0" for a result block left reset.
std::string Outcome(const kxLocalBatchResult& result) {
    // Failed flag, code and message must all be untouched to count as "0". A block with code 6002
    // and message "x" but failed still 0 gives "6002 x (not failed)", so a half-filled block
    // cannot pass for either a success or a proper failure.
    if (result.failed == 0 && result.code == 0 && result.message[0] == '\0') return "0";
    return std::to_string(result.code) + " " + result.message + (result.failed == 1 ? "" : " (not failed)");
}

// Runs the callable and turns a thrown kxException into its text. Other exception types pass
// through and fail the test. The marker for success is a text of its own, so an exception with an
// empty message is still told apart from no exception.
template <typename F>
std::string ErrorOf(F f) {
    try {
        f();
    } catch (const kxException& e) {
        return e.Message().Str();
    }
    return "<no error>";
}

// Gives each test a fresh database file with two connections to it: db_ belongs to the test and
// prepares and inspects rows, while store_ opens its own through Open. What a test reads back
// through db_ is therefore what the store has really written to the file, not what it holds in
// memory.
class LocalBatchStore : public ::testing::Test {
protected:
    void SetUp() override {
        // 3 October 2018 is day 276 of the year (273 days up to the end of September, plus 3). The
        // generated ids expected below, such as 276001 and 2018276001, depend on this date.
        At(2018, 10, 3, 10, 15, 30);
        testsupport::UseBatchSchema();
        std::string script;
        ASSERT_TRUE(LoadScriptResource(kBatchSchemaScriptId, script));
        kxString error;
        ASSERT_TRUE(kxSQLiteConnection::RunScript(path_.c_str(), script.c_str(), &error)) << error.Text();
        db_.Connect(S(""), S(""), S(""), S(""), S(path_), 0, 0);
    }

    // The time is local to the zone fixed by zone_. The default of 250 milliseconds is what shows
    // up as the fraction in the expected PostTime "10:15:30.250".
    void At(int year, int month, int day, int hour, int minute, int second, int millisecond = 250) {
        clock_.SetNow(platform::FromLocalTime(year, month, day, hour, minute, second) +
                      std::chrono::milliseconds(millisecond));
    }

    kxLocalBatchOpenParams Params() {
        kxLocalBatchOpenParams params;
        params.database = path_.c_str();
        params.encryptionPassword = "store password";
        params.databaseVersion = 1;
        return params;
    }

    // Takes the record by value, because the store writes its outcome into the record's result
    // block. The caller's record stays clean and can be changed and opened again.
    std::string Open(kxLocalBatchOpenParams params) {
        store_.Open(&params);
        return Outcome(params.result);
    }

    std::string CloseBatch() {
        kxLocalBatchResult result;
        store_.CloseBatch(&result);
        return Outcome(result);
    }

    void Sql(const std::string& sql) {
        db_.Execute(S(sql), true);
        // SQLite can keep a lock on the file while a statement is unfinished, which would get in
        // the way of the store's own connection. Rows ends its query for the same reason.
        db_.CloseStatement();
    }

    // A BATCH row: id, tran code (NULL when null), amounts, account, approval code, invoice, record number.
    void Row(int id, const char* tranCode, const char* purchase, const char* authorized, const char* account,
             const char* authCode, const char* invoice, const char* sequence, const char* batchNo = "100",
             int isOpen = 1, int isHeld = 0, const char* status = "A",
             const char* time = "2018-10-03 09:00:00") {
        // The value goes between the quotes as it is, so a test value must not contain a single
        // quote itself.
        auto text = [](const char* value) {
            return value ? "'" + std::string(value) + "'" : std::string("NULL");
        };
        // Amounts are written as bare numeric literals, not quoted text, so refunds can be given
        // as negative numbers such as -1234.56.
        auto number = [](const char* value) { return value ? std::string(value) : std::string("NULL"); };
        // PostDate and PostTime are not in the column list. They stay NULL until a close fills
        // them, which is how the tests tell a row that was closed by the store from one that was
        // left alone.
        Sql("INSERT INTO BATCH "
            "(Id,TranCode,PurchaseAmount,AuthAmount,Account,AuthCode,InvoiceNo,Sequence,BatchNo,"
            "IsOpen,IsHeld,Status,TransDateTime) VALUES (" +
            std::to_string(id) + "," + text(tranCode) + "," + number(purchase) + "," + number(authorized) +
            "," + text(account) + "," + text(authCode) + "," + text(invoice) + "," + text(sequence) + "," +
            text(batchNo) + "," + std::to_string(isOpen) + "," + std::to_string(isHeld) + "," + text(status) +
            ",'" + time + "')");
    }

    // Each row of the query as its values joined by "|" (NULL as "NULL").
    std::vector<std::string> Rows(const std::string& sql) {
        std::vector<std::string> rows;
        db_.Execute(S(sql), true);
        kxArray values;
        while (db_.FetchValues(values)) {
            std::string row;
            for (uint32_t i = 0; i < values.GetCount(); ++i) {
                const kxVariant* value = values.GetAt(i);
                // NULL is tested before the text is taken, so an empty text and a NULL column give
                // different results.
                row += (i ? "|" : "") + (value->IsNull() ? std::string("NULL") : value->GetString().Str());
            }
            rows.push_back(row);
        }
        db_.CloseStatement();
        return rows;
    }

    // The request id of the original the fields name, or the failure's text.
    std::string Original(int32_t tranCode, std::initializer_list<std::pair<const char*, const char*>> pairs) {
        kxNameValueFields fields;
        for (const auto& [name, text] : pairs) kxSecuredString::SetText(fields[kxString(name)], text);
        kxLocalBatchEntry* original = nullptr;
        const std::string error = ErrorOf([&] { store_.Index().FindOriginal(fields, tranCode, &original); });
        // A failed lookup gives its text. The "0" covers a lookup that neither throws nor sets the
        // pointer, so such a result shows up as a mismatch instead of a crash.
        return error != "<no error>" ? error : std::to_string(original ? original->requestId : 0);
    }

    // CheckBatchNumber as the recording step runs it.
    std::string CheckBatchNumber(const char* number) {
        // Held until the function returns, so the operation and the reading of the current number
        // afterwards form one step under the store's lock.
        kxScopedLock lock(&store_.Lock());
        // The check can close the open batch in the database, so it has to run between
        // BeginOperation and EndOperation.
        const std::string error = ErrorOf([&] {
            store_.BeginOperation();
            store_.CheckBatchNumber(number);
        });
        // Reached after a failure too, because ErrorOf has already caught the kxException. Without
        // it, a refused number would leave the operation begun for the next call.
        store_.EndOperation();
        return error == "<no error>" ? store_.CurrentBatchNumber().Str() : error;
    }

    // The order of these members matters. scoped_ refers to clock_, and path_ is built from dir_,
    // so each must come after the one it uses. Destruction runs in reverse: the store and the
    // test's connection are gone before the temporary folder, and the clock outlives both.
    testsupport::ScopedTimeZone zone_{testsupport::kEasternTime};
    platform::ManualClock clock_;
    platform::ScopedClock scoped_{clock_};
    testsupport::TempDir dir_;
    std::string path_ = dir_ / "batch.db";
    kxSQLiteConnection db_;
    kxLocalBatch store_;
};

// The outcomes fall into two groups. Parameters that are refused before any connection is made
// give 6001 with the "Failed to initialize" text, while failures found at or after connecting give
// 6002 with the DATABASE prefix.
TEST_F(LocalBatchStore, OpenFailures) {
    // SQLite creates a missing file but not a missing folder. The first path therefore connects
    // and fails on the absent table, and the second cannot be opened at all.
    const std::string empty = dir_ / "empty.db";
    const std::string missingFolder = dir_ / "no/such/folder/batch.db";
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything; the two
        // paths are handed to them as arguments instead.
        void (*change)(kxLocalBatchOpenParams&, const std::string&, const std::string&);
        const char* outcome;
    };
    const Case cases[] = {
        {"no encryption password", [](auto& p, auto&, auto&) { p.encryptionPassword = nullptr; },
         "6001 Failed to initialize \"LocalBatchReport\".: Encryption password required."},
        {"version 0", [](auto& p, auto&, auto&) { p.databaseVersion = 0; },
         "6001 Failed to initialize \"LocalBatchReport\".: Database version number required."},
        {"table name with a statement", [](auto& p, auto&, auto&) { p.table = "BATCH; DROP TABLE BATCH"; },
         "6001 Failed to initialize \"LocalBatchReport\".: Invalid table name: \"BATCH; DROP TABLE BATCH\" "
         "(only "
         "letters, digits and underscores are allowed)."},
        {"empty table name", [](auto& p, auto&, auto&) { p.table = ""; },
         "6001 Failed to initialize \"LocalBatchReport\".: Invalid table name: \"\" (only letters, digits "
         "and "
         "underscores are allowed)."},
        {"invalid auto-close time",
         [](auto& p, auto&, auto&) {
             // Batch numbers are switched on in this case and the next, as the auto-close time and
             // the date format serve generated numbers.
             p.generateBatchNumbers = 1;
             p.autoCloseTime = "later";
         },
         "6001 Failed to initialize \"LocalBatchReport\".: Invalid auto-close time: \"later\", "},
        {"invalid date format",
         [](auto& p, auto&, auto&) {
             p.generateBatchNumbers = 1;
             // The letter case is the whole difference: "YYYY999" is accepted in
             // GeneratedBatchIds, so format letters have to be upper case.
             p.batchIdDateFormat = "yyyy999";
         },
         "6001 Failed to initialize \"LocalBatchReport\".: Invalid Batch Id date format: \"yyyy999\", "
         "(format: "
         "999, YYYY999, YY999, 999YYYY, 999YY, or any combination of YY, YYYY, MM, DD)."},
        {"database without the table", [](auto& p, auto& e, auto&) { p.database = e.c_str(); },
         "6002 DATABASE: Database table \"BATCH\" does not exist."},
        {"table name in other letter case", [](auto& p, auto&, auto&) { p.table = "batch"; },
         "6002 DATABASE: Database table \"batch\" does not exist."},
        {"table of another shape", [](auto& p, auto&, auto&) { p.table = "DECLINE"; },
         "6002 DATABASE: Database table \"DECLINE\" does not have the correct schema."},
        {"database that cannot be opened", [](auto& p, auto&, auto& m) { p.database = m.c_str(); },
         "6002 DATABASE: unable to open database file"},
    };
    for (const Case& c : cases) {
        // A new record for each case keeps one case's change out of the next, while the store
        // itself is reopened again and again without a Close between.
        kxLocalBatchOpenParams params = Params();
        c.change(params, empty, missingFolder);
        EXPECT_EQ(c.outcome, Open(params)) << c.name;
        // A failed Open still leaves the store opened. Later operations then report the database
        // failure, not that "Open" must be called first, as the end of this test shows.
        EXPECT_TRUE(store_.IsOpened()) << c.name;
        EXPECT_EQ(0u, store_.Index().Count()) << c.name;
    }
    // A store whose parameters failed has no connection: its operations fail at their connect.
    kxLocalBatchOpenParams params = Params();
    params.encryptionPassword = nullptr;
    Open(params);
    EXPECT_EQ("6002 DATABASE: Not connected to the database.", CloseBatch());
}

// The opened state is checked ahead of the connection. Before the first Open and again after
// Close, an operation gets 6001 with no DATABASE prefix, whereas an opened store with no rows
// closes its empty batch without error.
TEST_F(LocalBatchStore, OperationsBeforeOpen) {
    store_.CloseBatch(nullptr);  // nothing happens
    EXPECT_EQ("6001 Function \"Open\" must be called first.", CloseBatch());
    EXPECT_EQ("0", Open(Params()));
    EXPECT_EQ("0", CloseBatch());
    store_.Close();
    EXPECT_FALSE(store_.IsOpened());
    EXPECT_EQ("6001 Function \"Open\" must be called first.", CloseBatch());
}

// Without a parameter record the store connects with the defaults: the SQLite file KtxLBatch in the working
// folder, which has no BATCH table.
TEST_F(LocalBatchStore, OpenWithoutParameters) {
    // Makes the temporary folder the working folder while the object lives, so the default
    // database file is created there and not where the tests were started.
    testsupport::TempDir workingFolder(true);
    store_.Open(nullptr);
    EXPECT_TRUE(store_.IsOpened());
    // With no record there is no result block either, so the outcome can be read only from the
    // store's last error.
    EXPECT_EQ(6002, store_.LastErrorCode());
    EXPECT_EQ("DATABASE: Database table \"BATCH\" does not exist.", store_.LastError().Str());
    EXPECT_EQ(nullptr, store_.EncryptionPassword());
    // The file exists although Open failed: connecting creates it, and the missing table is
    // noticed afterwards.
    EXPECT_TRUE(std::filesystem::exists(workingFolder / "KtxLBatch"));
}

TEST_F(LocalBatchStore, KeepConnected) {
    // With 0, the connection is dropped at the end of each operation, Open included, and made
    // again for the next one. With 1, it lasts from Open until Close.
    for (uint8_t keep : {0, 1}) {
        kxLocalBatchOpenParams params = Params();
        params.keepConnected = keep;
        EXPECT_EQ("0", Open(params));
        // The cast is for the failure message, since a uint8_t would be printed as a character and
        // not as a number.
        EXPECT_EQ(keep == 1, store_.IsConnected()) << int(keep);
        EXPECT_EQ("0", CloseBatch());
        EXPECT_EQ(keep == 1, store_.IsConnected()) << int(keep);
        store_.Close();
        EXPECT_FALSE(store_.IsConnected());
    }
}

// Each operation holds the store's lock: an open that replaces the connection never meets a close using it.
TEST_F(LocalBatchStore, OperationsFromTwoThreadsTakeTurns) {
    // A held pre-authorization survives a close, so whichever thread finishes last, a reload or a
    // close, the index must end with exactly this one entry.
    Row(1, "PreAuth", "5.00", nullptr, "5555", "A5", "5", "7", "100", 1, 1, "-");
    kxLocalBatchOpenParams params = Params();
    // With a lasting connection, each Open in the other thread replaces the very object that the
    // closes here are using.
    params.keepConnected = 1;
    ASSERT_EQ("0", Open(params));
    constexpr int kRounds = 10;
    // Both lists have their full size before the thread starts, and each thread writes to one of
    // them, so the outcomes need no lock of their own.
    std::vector<std::string> opens(kRounds);
    std::vector<std::string> closes(kRounds);
    std::thread opener([&] {
        for (std::string& outcome : opens) {
            // Each Open gets its own copy, because the store writes the result block inside the
            // record.
            kxLocalBatchOpenParams copy = params;
            store_.Open(&copy);
            outcome = Outcome(copy.result);
        }
    });
    for (std::string& outcome : closes) outcome = CloseBatch();
    // The opener's outcomes may be read only after the join.
    opener.join();
    EXPECT_EQ(std::vector<std::string>(kRounds, "0"), opens);
    EXPECT_EQ(std::vector<std::string>(kRounds, "0"), closes);
    EXPECT_EQ(1u, store_.Index().Count());
}

// Keys of reloaded rows equal keys built from requests: cents, thousands separators and refunds stored
// negated.
TEST_F(LocalBatchStore, OpenTransactionsAreFoundAfterARestart) {
    Row(1, "Sale", "12.34", "12.34", "XXXXXXXXXXXX1234", "A1", "1001", "5");
    Row(2, "Return", "-1234.56", "-1234.56", "XXXXXXXXXXXX5678", "B2", "1002", "6");
    Row(3, "Sale", "7.00", nullptr, "XXXXXXXXXXXX1234", "C3", "1003", "7", "099", 0);  // closed
    Row(4, "PreAuth", "50.00", "40.00", "XXXXXXXXXXXX9999", "D4", "1004", "8", "100", 1, 1, "-");
    EXPECT_EQ("0", Open(Params()));
    // Three of the four rows: the third is closed and is not loaded.
    EXPECT_EQ(3u, store_.Index().Count());
    EXPECT_EQ(1, store_.Index().OpenPreAuths());

    using T = kxTranCode::Id;
    // The full account number in the request matches the masked one in the row because both end in
    // 1234. In the next check "5678" alone is enough, and "1,234.56" finds the row stored as
    // -1234.56.
    EXPECT_EQ("1", Original(T::VoidSale, {{"AcctNo", "4111111111111234"},
                                          {"Purchase", "12.34"},
                                          {"AuthCode", "A1"},
                                          {"InvoiceNo", "1001"}}));
    EXPECT_EQ(
        "2",
        Original(T::VoidReturn,
                 {{"AcctNo", "5678"}, {"Purchase", "1,234.56"}, {"AuthCode", "B2"}, {"InvoiceNo", "1002"}}));
    EXPECT_EQ("2", Original(T::VoidReturnByRecordNo, {{"RecordNo", "6"}, {"Purchase", "1234.56"}}));
    // Amounts are compared as amounts, not as typed: "50" finds the row stored with 50.00.
    EXPECT_EQ("4", Original(T::VoidSaleByRecordNo,
                            {{"RecordNo", "8"}, {"Purchase", "50"}, {"OriginalAuthorized", "40.00"}}));
    // Row 3 has this record number and amount but is closed, so it was never indexed. The key in
    // the text shows how it is built: record number, colon, amount with two decimals.
    EXPECT_EQ(
        "For a \"adjust\" transaction, cannot find the original request using the record key: \"7:7.00\".",
        Original(T::AdjustByRecordNo, {{"RecordNo", "7"}, {"Purchase", "7.00"}}));
}

TEST_F(LocalBatchStore, CloseClosesEveryOpenRowAfterALoadStoppedByABadRow) {
    Row(1, "Sale", "1.00", nullptr, "1111", "A1", "1", "1");
    Row(2, nullptr, "2.00", nullptr, "2222", "A2", "2", "2");  // no TranCode
    Row(3, "Sale", "3.00", nullptr, "3333", "A3", "3", "3");
    Row(4, "VoidSale", "4.00", nullptr, "4444", "A4", "4", "4", "100", 1, 0, "V");
    Row(5, "PreAuth", "5.00", nullptr, "5555", "A5", "5", "5", "100", 1, 1, "-");
    Row(6, "Sale", "6.00", nullptr, "6666", "A6", "6", "6", "099", 0, 0, "X", "2018-10-02 09:00:00");
    EXPECT_EQ("6000 Could not add request to container, \"TranCode\" could not be found.", Open(Params()));
    // The load keeps what it had indexed before the bad row, here row 1, and does not go on to
    // rows 3 to 5.
    EXPECT_EQ(1u, store_.Index().Count());

    // The close works on the table and not on the index, so rows that were never loaded are closed
    // too. A sale becomes X, a voided row keeps its V, the held pre-authorization stays open, and
    // row 6, closed earlier, gets no posting date.
    EXPECT_EQ("0", CloseBatch());
    EXPECT_EQ((std::vector<std::string>{"1|0|X|2018-10-03|10:15:30.250", "2|0|X|2018-10-03|10:15:30.250",
                                        "3|0|X|2018-10-03|10:15:30.250", "4|0|V|2018-10-03|10:15:30.250",
                                        "5|1|-|NULL|NULL", "6|0|X|NULL|NULL"}),
              Rows("SELECT Id,IsOpen,Status,PostDate,PostTime FROM BATCH ORDER BY Id"));
    // Row 5 is still open in the table, but it lay behind the bad row and was never indexed, so
    // nothing remains here.
    EXPECT_EQ(0u, store_.Index().Count());
    EXPECT_EQ("100", store_.CurrentBatchNumber().Str());  // a close keeps the current number
}

TEST_F(LocalBatchStore, CurrentBatchNumberIsTheNewestOpenRowsElseTheNewestClosedRows) {
    struct Case {
        const char* name;
        bool rows;
        // Used as the IsOpen values of the two rows, so one table covers both open, one open and
        // both closed.
        int open099, open100;
        const char* current;
    };
    const Case cases[] = {
        {"newest open row", true, 1, 1, "099"},
        {"only open row", true, 0, 1, "100"},
        {"newest closed row", true, 0, 0, "099"},
        {"no rows", false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        Sql("DELETE FROM BATCH");
        if (c.rows) {
            Row(1, "Sale", "1.00", nullptr, "1111", "A1", "1", "1", "100", c.open100, 0, "A",
                "2018-10-03 09:00:00");
            // The smaller number gets the later time, so "099" is found by the row's time and not
            // by the size of the number. In the second case the open "100" still wins over the
            // later but closed "099".
            Row(2, "Sale", "1.00", nullptr, "1111", "A1", "1", "1", "099", c.open099, 0, "A",
                "2018-10-03 09:30:00");
        }
        EXPECT_EQ("0", Open(Params())) << c.name;
        EXPECT_EQ(c.current, store_.CurrentBatchNumber().Str()) << c.name;
    }
}

TEST_F(LocalBatchStore, BatchNumbersFromTheCaller) {
    Row(1, "Sale", "1.00", nullptr, "1111", "A1", "1", "1");
    Row(2, "Sale", "2.00", nullptr, "2222", "A2", "2", "2");
    EXPECT_EQ("0", Open(Params()));
    // The number of the open batch is accepted and closes nothing, which the row count below
    // confirms.
    EXPECT_EQ("100", CheckBatchNumber("100"));
    EXPECT_EQ(2u, Rows("SELECT Id FROM BATCH WHERE IsOpen = 1").size());
    // A blank counts as no number, the same as null.
    EXPECT_EQ("Batch Number is required.", CheckBatchNumber(" "));
    EXPECT_EQ("Batch Number is required.", CheckBatchNumber(nullptr));

    EXPECT_EQ("101", CheckBatchNumber("101"));  // another number closes the batch first
    EXPECT_EQ(0u, Rows("SELECT Id FROM BATCH WHERE IsOpen = 1").size());
    // Nothing is open any more; a close of an empty batch succeeds and leaves 101 as the current
    // number.
    EXPECT_EQ("0", CloseBatch());
    EXPECT_EQ("101", store_.CurrentBatchNumber().Str());
}

TEST_F(LocalBatchStore, GeneratedBatchIds) {
    Row(1, "Sale", "1.00", nullptr, "1111", "A1", "1", "1", "2018276998");  // the open batch
    kxLocalBatchOpenParams params = Params();
    params.generateBatchNumbers = 1;
    params.batchIdDateFormat = "YYYY999";
    EXPECT_EQ("0", Open(params));
    // The stored id splits into year 2018, day 276 and sequence 998, and the sequence is taken
    // over from the open row.
    EXPECT_EQ(998, store_.Numbering().Sequence());
    // When the store generates the numbers, the caller may not pass one, not even the one that is
    // current.
    EXPECT_EQ("Batch Numbers are not permitted.", CheckBatchNumber("2018276998"));
    EXPECT_EQ("2018276998", CheckBatchNumber(nullptr));
    // Each close moves the sequence on, the second one too although no row is open by then: 998,
    // 999, and then 1.
    EXPECT_EQ("0", CloseBatch());
    EXPECT_EQ("0", CloseBatch());
    EXPECT_EQ(1, store_.Numbering().Sequence());  // 999 is followed by 1
    EXPECT_EQ("2018276001", CheckBatchNumber(""));

    // The same stored id does not fit the format 999.
    params.batchIdDateFormat = "999";
    // The format 999 makes ids of three day digits and three sequence digits, such as 276001, so
    // the ten digits stored do not fit. The id is read from the database, hence 6002 and not the
    // 6001 of a bad parameter.
    EXPECT_EQ(
        "6002 DATABASE: Invalid Batch Id value: \"2018276998\", based on date format: \"999\", and "
        "increment position: \"right\".",
        Open(params));

    // Without stored rows the ids start at today and 1.
    Sql("DELETE FROM BATCH");
    // Puts the sequence in front of the date: 001 followed by 20181003 gives 00120181003.
    params.sequenceFirst = 1;
    params.batchIdDateFormat = "YYYYMMDD";
    EXPECT_EQ("0", Open(params));
    EXPECT_EQ("00120181003", CheckBatchNumber(nullptr));
}

// A generated id whose batch was closed is never handed out again, whichever row the id is restored from.
TEST_F(LocalBatchStore, ClosedBatchIdsAreNotGivenAgain) {
    kxLocalBatchOpenParams params = Params();
    params.generateBatchNumbers = 1;
    ASSERT_EQ("0", Open(params));
    ASSERT_EQ("276001", CheckBatchNumber(nullptr));
    // The number check hands out an id but writes no row, so the test stores the row that a
    // recorded sale would have left.
    Row(1, "Sale", "1.00", nullptr, "1111", "A1", "1", "1", "276001");
    ASSERT_EQ("0", CloseBatch());
    // Opening again restores the numbering from the table, where 276001 now belongs to a closed
    // row, so the next id is 276002.
    ASSERT_EQ("0", Open(params));
    EXPECT_EQ("276002", CheckBatchNumber(nullptr));

    struct Row {
        const char* batchNo;
        int isOpen, isHeld;
        const char* time;
    };
    struct Case {
        const char* name;
        std::vector<Row> rows;
        // The clock stands at 10:15 on day 276. With 23:00, the batch day that began on day 275 is
        // still running, so 275001 is followed by 275002. Without a time, day 276 has begun and
        // its ids start at 001.
        const char* autoClose;
        const char* next;
    };
    // In the first case the open row alone would give back 276001, but that batch has been closed
    // and the row is merely held. The highest closed id, 276002, decides, and the next is 276003.
    // In the second case 276002 is open and not closed, so it is continued.
    const Case cases[] = {
        {"closed batches and a held pre-authorization of the first",
         {{"276001", 0, 0, "2018-10-03 09:00:00"},
          {"276002", 0, 0, "2018-10-03 09:30:00"},
          {"276001", 1, 1, "2018-10-03 08:00:00"}},
         nullptr,
         "276003"},
        {"an open batch beside closed ones",
         {{"276001", 0, 0, "2018-10-03 09:00:00"}, {"276002", 1, 0, "2018-10-03 09:30:00"}},
         nullptr,
         "276002"},
        {"a closed batch of yesterday whose batch day runs until 23:00",
         {{"275001", 0, 0, "2018-10-02 09:00:00"}},
         "23:00",
         "275002"},
        {"a closed batch of yesterday without an auto-close time",
         {{"275001", 0, 0, "2018-10-02 09:00:00"}},
         nullptr,
         "276001"},
    };
    for (const Case& c : cases) {
        Sql("DELETE FROM BATCH");
        int id = 0;
        for (const Row& row : c.rows) {
            ++id;
            // The local struct Row hides the fixture's function of the same name, so the call has
            // to go through this.
            this->Row(id, row.isHeld ? "PreAuth" : "Sale", "1.00", nullptr, "1111", "A1",
                      std::to_string(id).c_str(), "1", row.batchNo, row.isOpen, row.isHeld,
                      row.isOpen ? "A" : "X", row.time);
        }
        params.autoCloseTime = c.autoClose;
        EXPECT_EQ("0", Open(params)) << c.name;
        EXPECT_EQ(c.next, CheckBatchNumber(nullptr)) << c.name;
    }
}

// A public close is one transaction: when its second update fails, the voided row that the first one closed
// is open again, and the index and the sequence are as they were.
TEST_F(LocalBatchStore, CloseIsOneTransaction) {
    Row(1, "Sale", "1.00", nullptr, "1111", "A1", "1", "1", "276001");
    Row(2, "VoidSale", "2.00", nullptr, "2222", "A2", "2", "2", "276001", 1, 0, "V");
    kxLocalBatchOpenParams params = Params();
    params.generateBatchNumbers = 1;
    ASSERT_EQ("0", Open(params));
    // The trigger refuses just the change to X, so the update of the voided row goes through and
    // the one of the sale fails. ABORT undoes the failing statement but not the earlier ones of
    // the transaction, so row 2 is open again only if the store rolls back.
    Sql("CREATE TRIGGER refuse BEFORE UPDATE OF Status ON BATCH WHEN NEW.Status = 'X' "
        "BEGIN SELECT RAISE(ABORT, 'closing refused'); END");
    EXPECT_EQ("6002 DATABASE: closing refused", CloseBatch());
    EXPECT_EQ((std::vector<std::string>{"1|1|A", "2|1|V"}),
              Rows("SELECT Id,IsOpen,Status FROM BATCH ORDER BY Id"));
    EXPECT_EQ(2u, store_.Index().Count());
    // The sequence may move on only once the close is committed; otherwise the open batch 276001
    // would go on under another number.
    EXPECT_EQ(1, store_.Numbering().Sequence());

    Sql("DROP TRIGGER refuse");
    EXPECT_EQ("0", CloseBatch());
    EXPECT_EQ((std::vector<std::string>{"1|0|X", "2|0|V"}),
              Rows("SELECT Id,IsOpen,Status FROM BATCH ORDER BY Id"));
    EXPECT_EQ(0u, store_.Index().Count());
    EXPECT_EQ(2, store_.Numbering().Sequence());
}

TEST_F(LocalBatchStore, RowCountTexts) {
    struct Case {
        int count;
        bool insert;
        const char* text;
    };
    const Case cases[] = {
        {1, true, "<no error>"},
        {0, true, "DATABASE: Insert failed."},
        {2, true, "DATABASE: Only one row should have been inserted, 2 were inserted."},
        {0, false, "DATABASE: Update failed."},
        {3, false, "DATABASE: Only one row should have been updated, 3 were updated."},
    };
    for (const Case& c : cases) {
        // The flag chooses between the insert and update texts. A count of 0 has a text of its
        // own, without a number, and larger counts are reported with theirs.
        EXPECT_EQ(c.text, ErrorOf([&] { kxLocalBatch::CheckRowCount(c.count, c.insert); })) << c.count;
    }
    // The shared catch routine does not put a prefix in front twice.
    kxLocalBatchResult result;
    // The call has to accept null for the exception, the prefix and the result block together.
    store_.SetError(nullptr, nullptr, 0, nullptr);
    const kxDatabaseException prefixed(kxString("DATABASE: Update failed."));
    store_.SetError(&prefixed, "DATABASE", 6002, &result);
    EXPECT_EQ("6002 DATABASE: Update failed.", Outcome(result));
    const kxValidationException plain(kxString("Batch Number is required."));
    store_.SetError(&plain, "VALIDATION", 6003, &result);
    EXPECT_EQ("6003 VALIDATION: Batch Number is required.", Outcome(result));
    // Without an exception the text is "Unknown Error", still prefixed; without a result block it
    // can be read only as the last error.
    store_.SetError(nullptr, "DATABASE", 6000, nullptr);
    EXPECT_EQ("DATABASE: Unknown Error", store_.LastError().Str());
}

TEST_F(LocalBatchStore, ResultBlock) {
    kxLocalBatchResult result;
    // One call fills both the caller's block and the store's last error, so the two agree.
    store_.SetResult(&result, 6005, "Response cannot be empty.");
    EXPECT_EQ("6005 Response cannot be empty.", Outcome(result));
    EXPECT_EQ(6005, store_.LastErrorCode());
    store_.SetResult(&result, 6002);  // keeps the last error text
    EXPECT_EQ("6002 Response cannot be empty.", Outcome(result));

    // The message field holds 4096 characters with the terminator, so 5000 are cut to 4095 and the
    // text stays terminated.
    const std::string longText(5000, 'x');
    store_.SetResult(&result, 6000, longText.c_str());
    EXPECT_EQ(std::string(4095, 'x'), result.message);
    kxLocalBatchResult copy;
    copy.CopyResult(result);
    EXPECT_EQ(Outcome(result), Outcome(copy));
    copy.ResetResult();
    EXPECT_EQ("0", Outcome(copy));

    store_.ClearLastError();
    EXPECT_EQ(0, store_.LastErrorCode());
    EXPECT_EQ("", store_.LastError().Str());
}

// Database types 1 and 2 through ODBC, on the SQLite ODBC driver; the version check reads "Store And
// Forward".
class LocalBatchStoreOdbc : public LocalBatchStore {
protected:
    // Hides the fixture's Params and starts from its record, so file and password stay the same.
    // Both database types reach the same SQLite file through the driver.
    kxLocalBatchOpenParams Params(int32_t type, float version) {
        kxLocalBatchOpenParams params = LocalBatchStore::Params();
        params.databaseType = type;
        params.driver = KX_SQLITE_ODBC_DRIVER;
        params.server = "localhost";
        params.databaseVersion = version;
        return params;
    }
    // A sale of 4.00 with the reply's command status, in batch batchNumber.
    std::string Record(const char* status, const char* batchNumber = "100") {
        kxLocalBatchTransaction transaction;
        kxString ciphered;
        kxCryptoApiCipher::CryptOnce(kxString("TranCode=Sale\x1cInvoiceNo=9"), ciphered,
                                     kxString("store password"), true, kxString(),
                                     kxCryptoApiCipher::kHashSha1, kxCryptoApiCipher::kCipherTripleDes);
        // Copied by length, with requestLength set to match, so the enciphered request does not
        // depend on a terminator.
        std::memcpy(transaction.request, ciphered.Text(), ciphered.Length());
        transaction.requestLength = static_cast<int32_t>(ciphered.Length());
        // The command status decides where the transaction goes: "Approved" is recorded in BATCH
        // and "Declined" in DECLINE.
        const std::string reply = std::string("<RStream><CmdResponse><CmdStatus>") + status +
                                  "</CmdStatus></CmdResponse><TranResponse><TranCode>Sale</TranCode>"
                                  "<Purchase>4.00</Purchase></TranResponse></RStream>";
        std::strcpy(transaction.reply, reply.c_str());
        std::strcpy(transaction.batchNumber, batchNumber);
        store_.RecordTransaction(&transaction);
        return Outcome(transaction.result);
    }
    // Replaces the version row, so each case has at most one; null leaves the table without it.
    void Version(const char* release) {
        Sql("DELETE FROM VERSION WHERE Name = 'Store And Forward'");
        if (release)
            Sql(std::string("INSERT INTO VERSION (Name,Release) VALUES ('Store And Forward','") + release +
                "')");
    }
};

TEST_F(LocalBatchStoreOdbc, VersionCheck) {
    struct Case {
        const char* release;  // null: no row
        float expected;
        const char* outcome;
    };
    // The stored version must be at least the expected one: 2.50 passes for 2.00, and 2.19 fails
    // for 2.20. The equal pair 2.20 and 2.2f matters because 2.2f widened to double is slightly
    // above 2.2, so a plain comparison with the double would refuse it.
    const Case cases[] = {
        {"1.00", 2.0f, "6002 DATABASE: Unexpected database version, expecting 2.00, found 1.00."},
        {"2.50", 2.0f, "0"},
        {"2.00", 2.0f, "0"},
        {"2.20", 2.2f, "0"},
        {"2.19", 2.2f, "6002 DATABASE: Unexpected database version, expecting 2.20, found 2.19."},
        {nullptr, 1.0f, "6002 DATABASE: Cannot find the database version information."},
    };
    for (const Case& c : cases) {
        Version(c.release);
        for (int32_t type : {kLocalBatchSqlServer, kLocalBatchMySql}) {
            EXPECT_EQ(c.outcome, Open(Params(type, c.expected)))
                << (c.release ? c.release : "none") << " " << type;
        }
    }
}

TEST_F(LocalBatchStoreOdbc, OpenAndClose) {
    Version("2.00");
    Row(1, "Sale", "12.34", "10.00", "XXXXXXXXXXXX1234", "A1", "1001", "5");
    Row(2, "VoidSale", "3.00", nullptr, "XXXXXXXXXXXX5678", "B2", "1002", "6", "100", 1, 0, "V");
    Row(3, "PreAuth", "5.00", nullptr, "5555", "A5", "5", "7", "100", 1, 1, "-");
    // The second round opens the store again without a Close. The count of 3 shows that the index
    // is rebuilt and that the rows are not taken for duplicates of the first load.
    for (uint8_t keep : {0, 1}) {
        kxLocalBatchOpenParams params = Params(kLocalBatchSqlServer, 2.0f);
        params.keepConnected = keep;
        EXPECT_EQ("0", Open(params));
        EXPECT_EQ(3u, store_.Index().Count());
        EXPECT_EQ("100", store_.CurrentBatchNumber().Str());
        EXPECT_EQ("1", Original(kxTranCode::VoidSaleByRecordNo,
                                {{"RecordNo", "5"}, {"Purchase", "12.34"}, {"OriginalAuthorized", "10"}}));
        EXPECT_EQ(keep == 1, store_.IsConnected());
    }
    EXPECT_EQ("0", CloseBatch());
    EXPECT_EQ((std::vector<std::string>{"1|0|X|2018-10-03|10:15:30.250", "2|0|V|2018-10-03|10:15:30.250",
                                        "3|1|-|NULL|NULL"}),
              Rows("SELECT Id,IsOpen,Status,PostDate,PostTime FROM BATCH ORDER BY Id"));
    // The held pre-authorization was loaded and stays open, so its entry outlives the close.
    EXPECT_EQ(1u, store_.Index().Count());
}

// Recording through ODBC runs in the driver's manual-commit mode. SQLite knows no @@IDENTITY, so an insert
// into BATCH fails after its row was written and is rolled back; a DECLINE row, which needs no key, is
// committed, and the connection is back in auto-commit mode for whatever runs next.
TEST_F(LocalBatchStoreOdbc, RecordingIsOneTransaction) {
    Version("2.00");
    for (uint8_t keep : {0, 1}) {
        kxLocalBatchOpenParams params = Params(kLocalBatchSqlServer, 2.0f);
        params.keepConnected = keep;
        ASSERT_EQ("0", Open(params));
        EXPECT_EQ("6000 [SQLite] [HY000] unrecognized token: \"@\" (1)", Record("Approved")) << int(keep);
        // Read through the test's own connection, which sees committed rows only.
        EXPECT_TRUE(Rows("SELECT Id FROM BATCH").empty()) << int(keep);
        EXPECT_EQ("0", Record("Declined")) << int(keep);
        CloseBatch();
    }
    // One declined row from each round, so the rollback just before did not take the later work
    // with it.
    EXPECT_EQ((std::vector<std::string>{"Sale|Declined", "Sale|Declined"}),
              Rows("SELECT TranCode,Status FROM DECLINE ORDER BY Id"));
}

// A driver that will not go back to auto-commit after a good commit fails nothing of the committed work: the
// sale is recorded and indexed, the close closes and empties the index, and what follows is committed too.
// The ODBC connection here takes the new row's id as SQLite gives it.
TEST_F(LocalBatchStoreOdbc, AutoCommitNotSwitchedBackOnAfterACommit) {
    class Connection : public kxODBCConnection {
    public:
        Connection() : kxODBCConnection(true, kEngineSQLite) {}
        // Switching off still works, so a transaction can begin; it is the return to auto-commit,
        // after the commit, that throws.
        void SetAutoCommit(bool on) override {
            if (on) throw kxDatabaseException(kxString("auto-commit refused"));
            kxODBCConnection::SetAutoCommit(on);
        }
    };
    // Must be set before Open, which makes the connection. The factory ignores the database type
    // it is given.
    store_.SetConnectionFactory([](int32_t) { return std::make_unique<Connection>(); });
    Version("2.00");
    for (uint8_t keep : {0, 1}) {
        // Each round starts with an empty table, so the two rows expected at the end come from
        // that round alone.
        Sql("DELETE FROM BATCH");
        kxLocalBatchOpenParams params = Params(kLocalBatchSqlServer, 2.0f);
        params.keepConnected = keep;
        ASSERT_EQ("0", Open(params));
        EXPECT_EQ("0", Record("Approved")) << int(keep);
        EXPECT_EQ(1u, store_.Index().Count()) << int(keep);
        EXPECT_EQ("0", CloseBatch()) << int(keep);
        EXPECT_EQ(0u, store_.Index().Count()) << int(keep);
        // Batch 100 is closed by now, so this sale starts batch 101. Its row is open at the end
        // while the first stays closed, which shows that both commits and the close took effect.
        EXPECT_EQ("0", Record("Approved", "101")) << int(keep);
        EXPECT_EQ((std::vector<std::string>{"100|0|X", "101|1|A"}),
                  Rows("SELECT BatchNo,IsOpen,Status FROM BATCH ORDER BY Id"))
            << int(keep);
    }
}

}  // namespace
