/*
 * Tests a SQLite connection class against real database files in a temporary folder. The fixture
 * opens one connection per test; Exec and Scalar send SQL through it, and ErrorOf turns an
 * expected exception into its text so that exact messages can be compared. Execute makes its
 * statement the current one and already takes the first step, and FetchValues, FetchRow,
 * ColumnCount and ExecutePrepared then work on that statement, so the order of calls within a test
 * matters. Some tests open a second connection on the same file to try other constructor arguments
 * or to hold a lock. The last two use the static RunScript, which is given a path instead of a
 * connection.
 */
#include "foundation/db/kxSQLiteConnection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "foundation/kxArray.h"
#include "foundation/kxBase64Buffer.h"
#include "foundation/kxDate.h"
#include "foundation/kxException.h"
#include "foundation/kxStructure.h"
#include "foundation/kxTimeOfDay.h"
#include "foundation/kxVariant.h"
#include "tests/support/TempDir.h"

namespace {

kxSecuredString S(const std::string& text) {
    kxSecuredString secured;
    kxSecuredString::SetText(secured, text.c_str(), static_cast<kxString::size_type>(text.size()));
    return secured;
}

// The message of the kxDatabaseException that f throws; fails the test when it throws none.
template <typename F>
std::string ErrorOf(F f) {
    // Only kxDatabaseException is caught here; an exception of another type leaves the helper and
    // fails the test in GoogleTest itself.
    try {
        f();
    } catch (const kxDatabaseException& e) {
        return e.Message().Str();
    }
    // ADD_FAILURE does not stop the test, so the empty string goes back to the caller and its
    // comparison with the expected text is reported too.
    ADD_FAILURE() << "no kxDatabaseException";
    return {};
}

class SQLiteConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { Open(connection_); }
    void Open(kxSQLiteConnection& connection) {
        // The path goes in the fifth argument; the four before it are passed as empty secured
        // strings.
        const kxSecuredString none;
        connection.Connect(none, none, none, none, S(path_), 0, 0);
    }
    // The false keeps the SQL text out of the exception message, so tests can compare against
    // SQLite's bare message.
    void Exec(const std::string& sql) { connection_.Execute(S(sql), false); }
    // The single value of the first row of a query.
    std::string Scalar(const std::string& sql) {
        // Only the first row is read. The result is also an empty string when there is no row,
        // which fails the test, or when the row does not have exactly one column.
        kxArray values;
        connection_.Execute(S(sql), false);
        EXPECT_TRUE(connection_.FetchValues(values));
        return values.GetCount() == 1 ? values.GetAt(0)->GetString().Str() : "";
    }

    // The order of these members matters: path_ is built from dir_, and since members are
    // destroyed in reverse, the connection goes before the folder that holds its file.
    testsupport::TempDir dir_;
    std::string path_ = dir_ / "test.db";
    kxSQLiteConnection connection_;
};

TEST_F(SQLiteConnectionTest, OpensDurableAndReportsConnection) {
    EXPECT_TRUE(connection_.IsConnected());
    // The journal mode is stored in the database file, but synchronous and busy_timeout belong to
    // the connection, so they have to be asked through the connection under test.
    EXPECT_EQ(Scalar("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(Scalar("PRAGMA synchronous"), "2");  // FULL
    EXPECT_EQ(Scalar("PRAGMA secure_delete"), "1");
    EXPECT_EQ(Scalar("PRAGMA busy_timeout"), std::to_string(kxSQLiteConnection::kBusyTimeoutMs));
    connection_.Disconnect();
    EXPECT_FALSE(connection_.IsConnected());
    connection_.Disconnect();  // harmless the second time
    EXPECT_FALSE(connection_.IsConnected());
}

TEST_F(SQLiteConnectionTest, OpenFailureThrowsAndStaysDisconnected) {
    kxSQLiteConnection other;
    const kxSecuredString none;
    // SQLite creates a missing file but not a missing folder, which makes this path a sure way to
    // fail the open.
    const std::string missing = dir_ / "no-such-folder/x.db";
    EXPECT_EQ(ErrorOf([&] { other.Connect(none, none, none, none, S(missing), 0, 0); }),
              "unable to open database file");
    EXPECT_FALSE(other.IsConnected());
}

// The connection named other is never opened, while connection_ is open but has prepared nothing;
// the two reach different checks and so different messages.
TEST_F(SQLiteConnectionTest, NotConnectedTexts) {
    kxSQLiteConnection other;
    kxArray names;
    EXPECT_EQ(ErrorOf([&] { other.Execute(S("SELECT 1"), false); }),
              "Method \"Connect\" must be executed first.");
    EXPECT_EQ(ErrorOf([&] { other.ExecutePrepared(); }), "Method \"Connect\" must be executed first.");
    EXPECT_EQ(ErrorOf([&] { other.GetTables(names); }), "Method \"Connect\" must be executed first.");
    // This method has its own wording for the missing connection, unlike the three calls above.
    EXPECT_EQ(ErrorOf([&] { other.GetLastInsertKey(); }), "Not connected to database.");
    EXPECT_EQ(ErrorOf([&] { connection_.ExecutePrepared(); }),
              "Method \"PrepareStatement\" must be called before execution.");
    // The two counters answer 0 without a connection instead of throwing.
    EXPECT_EQ(other.RowsAffected(), 0);
    EXPECT_EQ(other.ColumnCount(), 0);
}

TEST_F(SQLiteConnectionTest, PrepareErrorWithAndWithoutStatementText) {
    EXPECT_EQ(ErrorOf([&] { connection_.Execute(S("SELEC 1"), false); }), "near \"SELEC\": syntax error");
    // With true the message is followed by a CRLF, a heading line, another CRLF and the SQL as it
    // was sent.
    EXPECT_EQ(ErrorOf([&] { connection_.Execute(S("SELEC 1"), true); }),
              "near \"SELEC\": syntax error\r\nSQL STATEMENT\r\nSELEC 1");
    // A '%' in the message stays as it is.
    EXPECT_EQ(ErrorOf([&] { connection_.Execute(S("SELECT %d"), false); }), "near \"%\": syntax error");
    EXPECT_EQ(connection_.ColumnCount(), 0);  // no statement after a failed prepare
}

TEST_F(SQLiteConnectionTest, InsertLeavesStatementCurrentAndCountsRows) {
    Exec("CREATE TABLE t (a INTEGER, b TEXT)");
    Exec("INSERT INTO t VALUES (1, 'x')");
    // The INSERT has already run inside Execute, so the count is there before anything is fetched.
    EXPECT_EQ(connection_.RowsAffected(), 1);
    kxArray values;
    // sqlite3_step on a finished statement starts it over, so the connection must remember that it
    // reached the end. If it stepped again, the count at the end of this test would be higher than
    // 1.
    EXPECT_FALSE(connection_.FetchValues(values));
    // Fetching again after "done" must not run the INSERT a second time.
    EXPECT_FALSE(connection_.FetchValues(values));
    kxStructure row;
    EXPECT_FALSE(connection_.FetchRow(row));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM t"), "1");
}

TEST_F(SQLiteConnectionTest, FetchProtocolReadsEveryRowOnce) {
    Exec("CREATE TABLE t (n INTEGER)");
    for (int i = 1; i <= 3; ++i) Exec("INSERT INTO t VALUES (" + std::to_string(i) + ")");
    Exec("SELECT n FROM t ORDER BY n");
    // Execute already stands on the first row, so the first fetch must hand out that row before
    // stepping on. Losing it would give "23", and reading it twice "1123".
    kxArray values;
    std::string seen;
    while (connection_.FetchValues(values)) seen += values.GetAt(0)->GetString().Str();
    EXPECT_EQ(seen, "123");
    EXPECT_FALSE(connection_.FetchValues(values));

    // No row: the array is left as it was.
    Exec("SELECT n FROM t WHERE n > 10");
    kxArray untouched;
    untouched.AddString(kxString("keep"));
    EXPECT_FALSE(connection_.FetchValues(untouched));
    ASSERT_EQ(untouched.GetCount(), 1u);
    EXPECT_EQ(untouched.GetAt(0)->GetString(), "keep");
}

TEST_F(SQLiteConnectionTest, ReadsEachColumnType) {
    Exec("CREATE TABLE t (i INTEGER, f REAL, s TEXT, n TEXT, b BLOB, big INTEGER)");
    // 4294967297 is 2^32 + 1, so keeping the low 32 bits leaves 1, the text expected for the last
    // column.
    Exec("INSERT INTO t VALUES (-7, 2.5, 'abc', NULL, x'0102', 4294967297)");
    Exec("SELECT i, f, s, n, b, big FROM t");
    kxArray values;
    ASSERT_TRUE(connection_.FetchValues(values));
    // Stops the test here when the count is wrong, because the loop below dereferences six
    // elements.
    ASSERT_EQ(values.GetCount(), 6u);
    struct Case {
        const char* name;
        int type;
        bool hasValue;
        const char* text;
    };
    // The cases stand in the order of the SELECT list, so the loop index serves both as column
    // number and as case number. A double turned into text carries its sign and ten decimals: 2.5
    // reads "+2.5000000000".
    const Case cases[] = {
        {"integer", kxVariant::eInteger, true, "-7"},
        {"float", kxVariant::eDouble, true, "+2.5000000000"},
        {"text", kxVariant::eString, true, "abc"},
        // A fresh element made NULL stays untyped; a typed one becomes NULL of its type (next test).
        {"null", kxVariant::eInvalid, false, ""},
        {"blob is not read", kxVariant::eInvalid, false, ""},
        {"integer cut to 32 bits", kxVariant::eInteger, true, "1"},
    };
    for (uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(cases[i].name);
        const kxVariant* value = values.GetAt(i);
        EXPECT_EQ(value->GetType(), cases[i].type);
        EXPECT_EQ(value->HasValue(), cases[i].hasValue);
        EXPECT_EQ(value->GetString(), cases[i].text);
    }
}

TEST_F(SQLiteConnectionTest, ReusedRowElementsNeverKeepAnEarlierValue) {
    // Column v has no declared type, so SQLite stores each value as given and one column can
    // deliver an integer, a NULL and a BLOB in turn.
    Exec("CREATE TABLE t (k INTEGER, v)");
    Exec("INSERT INTO t VALUES (1, 5)");
    Exec("INSERT INTO t VALUES (2, NULL)");
    Exec("INSERT INTO t VALUES (3, 9)");
    Exec("INSERT INTO t VALUES (4, x'00ff')");
    Exec("SELECT v FROM t ORDER BY k");
    kxArray values;
    ASSERT_TRUE(connection_.FetchValues(values));
    // The pointer is kept across the fetches to show that later rows are written into this same
    // element.
    kxVariant* element = values.GetAt(0);
    EXPECT_EQ(element->GetInteger(), 5);
    ASSERT_TRUE(connection_.FetchValues(values));
    EXPECT_EQ(values.GetAt(0), element);  // the same element, reused
    EXPECT_TRUE(element->IsNull());
    // The NULL keeps the integer type that the 5 gave the element, whereas an element that never
    // had a value stays eInvalid.
    EXPECT_EQ(element->GetType(), kxVariant::eInteger);
    ASSERT_TRUE(connection_.FetchValues(values));
    EXPECT_FALSE(element->IsNull());
    EXPECT_EQ(element->GetInteger(), 9);
    ASSERT_TRUE(connection_.FetchValues(values));
    EXPECT_TRUE(element->IsNull());  // a BLOB does not leave the 9 behind
}

TEST_F(SQLiteConnectionTest, SecureResultsGiveSecuredText) {
    Exec("CREATE TABLE t (s TEXT)");
    Exec("INSERT INTO t VALUES ('4111111111111111')");
    // With true as first argument, text columns come back as secured strings; the fixture's
    // connection, built without arguments, gives plain ones.
    kxSQLiteConnection secure(true, kxDatabaseConnection::kEngineSQLite);
    Open(secure);
    secure.Execute(S("SELECT s FROM t"), false);
    kxArray values;
    ASSERT_TRUE(secure.FetchValues(values));
    ASSERT_EQ(values.GetAt(0)->GetType(), kxVariant::eSecuredString);
    EXPECT_EQ(values.GetAt(0)->GetSecuredString()->GetText(), "4111111111111111");
    // Asking a secured value for its plain string gives a fixed mask, so the real text is reached
    // only through GetSecuredString.
    EXPECT_EQ(values.GetAt(0)->GetString(), "--SECURED--");
}

TEST_F(SQLiteConnectionTest, BindsEachParameterType) {
    kxBase64Buffer bytes;
    // The two bytes of "hi" are bound as their Base64 text, aGk=, and not as a BLOB.
    bytes.SetBytes("hi", 2, true, true);
    kxSecuredString secret = S("pan");

    kxArray params;
    params.AddInteger(-3);
    // CopyValue takes an untyped pointer, so the type given must match what the pointer refers to.
    // The lambda covers the types for which this test uses no Add method of the array.
    auto add = [&](void* value, int type) {
        auto* v = new kxVariant();
        v->CopyValue(value, type);
        params.Add(v);
    };
    // Larger than the signed 32-bit maximum of 2147483647; bound as a signed 32-bit integer it
    // would arrive as -294967296.
    uint32_t big = 4000000000u;
    add(&big, kxVariant::eUnsignedInteger);
    // 0.5 has an exact binary form, so widening the float to a double adds no stray digits to the
    // expected text.
    float half = 0.5f;
    add(&half, kxVariant::eFloat);
    params.AddDouble(1.25);
    params.AddString(kxString("it's"));
    add(&secret, kxVariant::eSecuredString);
    add(&bytes, kxVariant::eBase64);
    // A Boolean is bound as NULL even though it holds true, which is why column h is expected to
    // be NULL just like the real NULL in column i.
    bool yes = true;
    add(&yes, kxVariant::eBoolean);
    auto* nullText = new kxVariant();
    nullText->SetNull(kxVariant::eString);
    params.Add(nullText);

    // Without declared types no column converts what it is given, so the quote() calls below show
    // how each parameter was really bound: numbers bare, text in quotes.
    Exec("CREATE TABLE t (a, b, c, d, e, f, g, h, i)");
    connection_.ExecuteWithParams(S("INSERT INTO t VALUES (?,?,?,?,?,?,?,?,?)"), params, false, false);
    EXPECT_EQ(connection_.RowsAffected(), 1);

    Exec(
        "SELECT quote(a), quote(b), quote(c), quote(d), quote(e), quote(f), quote(g), quote(h), quote(i) "
        "FROM t");
    kxArray row;
    ASSERT_TRUE(connection_.FetchValues(row));
    const char* expected[] = {"-3",    "4000000000", "0.5",  "1.25", "'it''s'",
                              "'pan'", "'aGk='",     "NULL", "NULL"};
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(row.GetAt(i)->GetString(), expected[i]) << "parameter " << i + 1;
}

TEST_F(SQLiteConnectionTest, BindsDatesAndTimesAsText) {
    Exec("CREATE TABLE t (d, h)");
    kxDate date(2024, 1, 5, 14, 3, 7, 250);
    kxTimeOfDay time;
    ASSERT_TRUE(time.Set(9, 5, 7));
    kxArray params;
    params.Add(new kxVariant())->Attach(&date, kxVariant::eDateTime, false);  // not owned: stays on the stack
    params.Add(new kxVariant())->Attach(&time, kxVariant::eTime, false);
    connection_.ExecuteWithParams(S("INSERT INTO t VALUES (?, ?)"), params, false, false);
    // The date and time are joined by a "T" and carry milliseconds, the time of day has none, and
    // single digits are padded with a zero. The blank between the two values comes from the query.
    EXPECT_EQ(Scalar("SELECT d || ' ' || h FROM t"), "2024-01-05T14:03:07.250 09:05:07");
}

TEST_F(SQLiteConnectionTest, ReuseRunsTheOldStatementAndNeverKeepsAStaleValue) {
    Exec("CREATE TABLE t (a, b)");
    kxArray first;
    first.AddInteger(1);
    first.AddInteger(2);
    connection_.ExecuteWithParams(S("INSERT INTO t VALUES (?, ?)"), first, false, false);

    kxArray second;
    second.AddInteger(3);
    // SQLite keeps bindings when a statement is reset. If the Boolean were merely skipped, the
    // second parameter would still hold the 2 from the first run.
    bool flag = true;
    auto* boolean = new kxVariant();
    boolean->CopyValue(&flag, kxVariant::eBoolean);
    second.Add(boolean);
    // A different text with reuse: the INSERT runs again; the Boolean binds NULL, not the earlier 2.
    EXPECT_EQ(connection_.ExecuteWithParams(S("DELETE FROM t"), second, true, false), SQLITE_DONE);

    // FetchAll returns the number of rows. With false as its fourth argument each row is an array;
    // the rows expected are (1, 2) and (3, NULL).
    kxArray rows;
    EXPECT_EQ(connection_.FetchAll(S("SELECT a, quote(b) FROM t ORDER BY a"), kxArray(), rows, false, false),
              2);
    EXPECT_EQ(rows.GetAt(0)->GetArray()->GetAt(1)->GetString(), "2");
    EXPECT_EQ(rows.GetAt(1)->GetArray()->GetAt(0)->GetString(), "3");
    EXPECT_EQ(rows.GetAt(1)->GetArray()->GetAt(1)->GetString(), "NULL");
}

TEST_F(SQLiteConnectionTest, TooManyParametersIsAnError) {
    Exec("CREATE TABLE t (a)");
    kxArray params;
    params.AddInteger(1);
    params.AddInteger(2);
    // The second value has no placeholder, and binding it fails with SQLite's range error. This
    // happens before the first step, so the table stays empty.
    EXPECT_EQ(
        ErrorOf([&] { connection_.ExecuteWithParams(S("INSERT INTO t VALUES (?)"), params, false, false); }),
        "column index out of range");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM t"), "0");
}

TEST_F(SQLiteConnectionTest, FetchRowAndFetchAllByColumnName) {
    Exec("CREATE TABLE t (Id INTEGER PRIMARY KEY, Name TEXT)");
    Exec("INSERT INTO t VALUES (1, 'a')");
    Exec("INSERT INTO t VALUES (2, 'b')");

    // Filled beforehand to show how FetchRow merges: Id is added, Name is overwritten, and Other,
    // which is no column of the query, is left alone.
    kxStructure row;
    row.SetMember(kxString("Other"), new kxVariant(kxString("kept")));
    row.SetMember(kxString("Name"), new kxVariant(kxString("old")));
    Exec("SELECT Id, Name FROM t ORDER BY Id");
    // The count is checked before the fetch because && evaluates from left to right, so it proves
    // that Id was not yet there.
    ASSERT_TRUE(row.GetCount() == 2 && connection_.FetchRow(row));
    EXPECT_EQ(row.GetMember(kxString("Id"))->GetInteger(), 1);
    EXPECT_EQ(row.GetMember(kxString("Name"))->GetString(), "a");
    EXPECT_EQ(row.GetMember(kxString("Other"))->GetString(), "kept");

    kxArray names;
    EXPECT_EQ(connection_.GetColumnNames(names), 2);
    EXPECT_EQ(names.GetAt(1)->GetString(), "Name");

    kxArray rows;
    kxArray params;
    params.AddInteger(2);
    // True as fourth argument makes each row a structure keyed by column name. The bound 2 lets
    // both rows through.
    EXPECT_EQ(connection_.FetchAll(S("SELECT Id, Name FROM t WHERE Id <= ?"), params, rows, true, false), 2);
    EXPECT_EQ(rows.GetAt(1)->GetStructure()->GetMember(kxString("Name"))->GetString(), "b");
}

TEST_F(SQLiteConnectionTest, TablesColumnsAndPrimaryKeys) {
    kxArray names;
    EXPECT_EQ(connection_.GetTables(names), 0);
    // SQLite has no type called money, but it keeps the declared type as text, and GetColumns must
    // return that text unchanged.
    Exec("CREATE TABLE one (a INTEGER PRIMARY KEY, b money NOT NULL)");
    Exec("CREATE TABLE two (x, y, PRIMARY KEY (x, y))");
    ASSERT_EQ(connection_.GetTables(names), 2);
    // Table names come as secured strings even on this connection, whose text columns are plain.
    EXPECT_EQ(names.GetAt(0)->GetType(), kxVariant::eSecuredString);
    EXPECT_EQ(names.GetAt(0)->GetSecuredString()->GetText(), "one");

    kxArray columns;
    ASSERT_EQ(connection_.GetColumns(S("one"), columns), 2);
    const kxStructure* b = columns.GetAt(1)->GetStructure();
    EXPECT_EQ(b->GetMember(kxString("name"))->GetString(), "b");
    EXPECT_EQ(b->GetMember(kxString("type"))->GetString(), "money");
    EXPECT_EQ(b->GetMember(kxString("notnull"))->GetInteger(), 1);

    kxArray keys;
    connection_.GetPrimaryKeyColumns(S("one"), keys);
    ASSERT_EQ(keys.GetCount(), 1u);
    EXPECT_EQ(keys.GetAt(0)->GetString(), "a");
    // The array still holds "a" from the call before; a count of 1 afterwards shows that the call
    // replaces its content instead of adding to it.
    connection_.GetPrimaryKeyColumns(S("two"), keys);  // a composite key gives its first column
    ASSERT_EQ(keys.GetCount(), 1u);
    EXPECT_EQ(keys.GetAt(0)->GetString(), "x");
    EXPECT_EQ(connection_.RowIdColumnName(), "rowid");
    EXPECT_FALSE(connection_.GetColumnTypes(keys));
}

TEST_F(SQLiteConnectionTest, LastInsertKeyByEngineType) {
    Exec("CREATE TABLE t (Id INTEGER PRIMARY KEY, v)");
    // The explicit key 41 fixes the next one: SQLite gives a new row the largest key plus one, so
    // the insert below gets 42.
    Exec("INSERT INTO t (Id, v) VALUES (41, 'a')");
    EXPECT_EQ(ErrorOf([&] { connection_.GetLastInsertKey(); }), "No database type specified.");
    // The last inserted key belongs to a connection, so the insert and the question must both go
    // through this one.
    kxSQLiteConnection sqlite(true, kxDatabaseConnection::kEngineSQLite);
    Open(sqlite);
    sqlite.Execute(S("INSERT INTO t (v) VALUES ('b')"), false);
    EXPECT_EQ(sqlite.GetLastInsertKey(), 42);
    // The engine type given to the constructor decides which SQL asks for the key, whatever
    // database is really open. Here that text fails to parse, which shows that the choice was
    // followed.
    kxSQLiteConnection sqlServer(false, kxDatabaseConnection::kEngineSqlServer);
    Open(sqlServer);  // SQLite has no @@IDENTITY
    EXPECT_EQ(ErrorOf([&] { sqlServer.GetLastInsertKey(); }), "unrecognized token: \"@\"");
}

TEST_F(SQLiteConnectionTest, CloseStatementAndExecutePrepared) {
    Exec("CREATE TABLE t (n)");
    kxArray params;
    params.AddInteger(7);
    connection_.ExecuteWithParams(S("INSERT INTO t VALUES (?)"), params, false, false);
    // The binding of 7 is still in place, so the table now holds two equal rows; the two
    // successful fetches at the end rely on that.
    EXPECT_EQ(connection_.ExecutePrepared(), SQLITE_DONE);  // the same INSERT once more
    Exec("SELECT n FROM t");
    kxArray values;
    ASSERT_TRUE(connection_.FetchValues(values));
    connection_.CloseStatement();
    EXPECT_FALSE(connection_.FetchValues(values));  // nothing to read from a reset statement
    // The statement survives CloseStatement, so it can start again from its first row without a
    // new prepare.
    EXPECT_EQ(connection_.ExecutePrepared(), SQLITE_ROW);
    // The row of ExecutePrepared is read, not skipped.
    ASSERT_TRUE(connection_.FetchValues(values));
    ASSERT_TRUE(connection_.FetchValues(values));
    EXPECT_FALSE(connection_.FetchValues(values));
}

TEST_F(SQLiteConnectionTest, StepErrorsThrowOnWritesAndReads) {
    Exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v NOT NULL)");
    Exec("INSERT INTO t VALUES (1, 'a')");
    // Both constraint errors come up while the statement runs, not while it is prepared, so this
    // covers a different path from the syntax errors tested earlier.
    EXPECT_EQ(ErrorOf([&] { Exec("INSERT INTO t VALUES (1, 'b')"); }), "UNIQUE constraint failed: t.k");
    EXPECT_EQ(ErrorOf([&] { Exec("INSERT INTO t VALUES (2, NULL)"); }), "NOT NULL constraint failed: t.v");
    // The smallest 64-bit integer has no positive counterpart, so abs() fails when the query runs.
    // It is written as a subtraction because the literal 9223372036854775808 would be read as a
    // floating-point number.
    EXPECT_EQ(ErrorOf([&] { Scalar("SELECT abs(-9223372036854775807 - 1)"); }), "integer overflow");
}

TEST_F(SQLiteConnectionTest, BusyDatabaseThrowsInsteadOfPassingAsDone) {
    Exec("CREATE TABLE t (n)");
    // Another connection holds the write lock; the busy time-out runs out and the write is reported.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first write and
    // leave the file free.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    Exec("PRAGMA busy_timeout = 1");  // shorten the wait for the test
    EXPECT_EQ(ErrorOf([&] { Exec("INSERT INTO t VALUES (1)"); }), "database is locked");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The same connection must work again once the lock is gone, and the count of 1 shows that the
    // refused insert left nothing behind.
    Exec("INSERT INTO t VALUES (1)");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM t"), "1");
}

TEST_F(SQLiteConnectionTest, RunScriptReportsSqliteMessage) {
    // Starts with some text so that a message has to replace what the string held before.
    kxString error("previous");
    EXPECT_TRUE(kxSQLiteConnection::RunScript((dir_ / "s.db").c_str(), "CREATE TABLE a (x);", &error));
    EXPECT_FALSE(kxSQLiteConnection::RunScript((dir_ / "s.db").c_str(), "CREATE TABLE b (x); BAD;", &error));
    EXPECT_EQ(error, "near \"BAD\": syntax error");
    // An empty script counts as a failure but has no message, so the error text of the call before
    // must be cleared.
    EXPECT_FALSE(kxSQLiteConnection::RunScript((dir_ / "s.db").c_str(), "", &error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(kxSQLiteConnection::RunScript((dir_ / "none/s.db").c_str(), "SELECT 1;", &error));
    EXPECT_EQ(error, "unable to open database file");
}

// A script that adds columns runs again on a file that has them: each such statement is passed over, the
// statements around it run, and any other failure is reported as before.
TEST_F(SQLiteConnectionTest, RunScriptPassesOverAColumnTheTableHas) {
    // The scripts below go through RunScript to this same file while the fixture's connection
    // stays open.
    Exec("CREATE TABLE t (a, [b c])");
    struct Case {
        const char* name;
        const char* script;
        const char* error;  // nullptr: the script ran
    };
    // The cases run in order on one table and build on each other: the fourth adds d, and the last
    // adds e before it fails. The ';' inside the default 'x;y' must not be taken for the end of
    // the statement that is passed over.
    const Case cases[] = {
        {"the column there, the next statement runs",
         "ALTER TABLE t ADD COLUMN a integer; INSERT INTO t (a) VALUES (1);", nullptr},
        {"any letter case, a comment before, no COLUMN word",
         "-- again\r\nalter table T add A varchar (50) NULL;", nullptr},
        {"schema and quoted names", "ALTER TABLE main.\"t\" ADD COLUMN [b c] text;", nullptr},
        {"added once, then passed over; a ';' in its default",
         "ALTER TABLE t ADD COLUMN d text DEFAULT 'x;y'; ALTER TABLE t ADD d text DEFAULT 'x;y'; "
         "INSERT INTO t (a) VALUES (2);",
         nullptr},
        {"a table that is not there", "ALTER TABLE missing ADD COLUMN a;", "no such table: missing"},
        {"a later failure keeps what ran before it", "ALTER TABLE t ADD COLUMN e; BAD;",
         "near \"BAD\": syntax error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxString error;
        EXPECT_EQ(c.error == nullptr, kxSQLiteConnection::RunScript(path_.c_str(), c.script, &error));
        if (c.error) {
            EXPECT_EQ(error.Str(), c.error);
        }
    }
    // Column d appears once although two statements add it, and e is there although its script
    // failed afterwards.
    EXPECT_EQ(Scalar("SELECT group_concat(name, '|') FROM pragma_table_info('t')"), "a|b c|d|e");
    // The two rows come from the INSERTs that follow a passed-over ALTER, so skipping did not
    // swallow the next statement.
    EXPECT_EQ(Scalar("SELECT group_concat(a, '|') FROM t"), "1|2");
}

}  // namespace
