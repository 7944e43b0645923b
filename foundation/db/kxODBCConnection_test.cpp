// Runs against the SQLite ODBC driver on a database file in a temporary folder. The driver is named by its
// library path in the connect text, so neither a DSN nor the machine's ODBC configuration is involved.
#include "foundation/db/kxODBCConnection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/db/kxConnectionFactory.h"
#include "foundation/db/kxSQLiteConnection.h"
#include "foundation/kxArray.h"
#include "foundation/kxBase64Buffer.h"
#include "foundation/kxDate.h"
#include "foundation/kxException.h"
#include "foundation/kxStructure.h"
#include "foundation/kxTimeOfDay.h"
#include "foundation/kxVariant.h"
#include "tests/support/TempDir.h"

#ifndef KX_SQLITE_ODBC_DRIVER
// Without a path from the build the tests still compile, and this text becomes the driver name in
// the connect text. The fixture's SetUp then fails at Connect, so its tests are reported as failed
// rather than skipped. The tests that need no working driver are not affected.
#define KX_SQLITE_ODBC_DRIVER "libsqlite3odbc.so (not found at configure time)"
#endif

namespace {

// Wraps a plain literal or path for the connection's calls, which take their texts as secured
// strings. The length is passed explicitly instead of being left to a terminating zero.
kxSecuredString S(const std::string& text) {
    kxSecuredString secured;
    kxSecuredString::SetText(secured, text.c_str(), static_cast<kxString::size_type>(text.size()));
    return secured;
}

// Runs f and returns the message of the kxDatabaseException it throws, so that a test can compare
// the full text. If nothing is thrown, a non-fatal failure is recorded and the empty result
// usually makes the caller's comparison fail as well. An exception of another type is not caught
// here and ends the test.
template <typename F>
std::string ErrorOf(F f) {
    try {
        f();
    } catch (const kxDatabaseException& e) {
        return e.Message().Str();
    }
    ADD_FAILURE() << "no kxDatabaseException";
    return {};
}

// The plain text of a String or SecuredString element, the text form of any other.
std::string Text(const kxVariant* element) {
    // An absent element, such as a structure member that was not found, shows up as a readable
    // mismatch instead of a null dereference.
    if (!element) return "<none>";
    // A null SecuredString skips the secured branch, because there is no secured text to take from
    // it, and falls through to GetString.
    if (element->GetType() == kxVariant::eSecuredString && !element->IsNull()) {
        return element->GetSecuredString()->GetText().Str();
    }
    return element->GetString().Str();
}

// Gives each test a fresh database file and one open connection to it. Tests that need other flags
// or a second view of the data open a further kxODBCConnection on the same file through Open. Exec
// and Count share the single statement handle of connection_, so calling either one replaces a
// result that is still being read.
class ODBCConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { Open(connection_); }
    // User and server are given only because Connect refuses empty ones; the database attribute
    // carries the file that is opened. The password is empty, which Connect accepts.
    void Open(kxODBCConnection& connection) {
        connection.Connect(S("test"), S(""), S(KX_SQLITE_ODBC_DRIVER), S("localhost"), S(path_), 0, 0);
    }
    void Exec(const std::string& sql) { connection_.Execute(S(sql), false); }
    // The argument is pasted in after FROM, so it may carry a WHERE clause as well as a table
    // name. When the row does not hold exactly one value the result is -1, which no real count can
    // equal.
    int Count(const std::string& table) {
        kxArray values;
        Exec("SELECT COUNT(*) FROM " + table);
        EXPECT_TRUE(connection_.FetchValues(values));
        return values.GetCount() == 1 ? values.GetAt(0)->GetInteger() : -1;
    }

    // The declaration order matters: path_ is built from dir_, and members are destroyed in
    // reverse, so the connection is closed before the folder object goes away.
    testsupport::TempDir dir_;
    std::string path_ = dir_ / "test.db";
    // With secure results off, text columns arrive as plain String values. The SQLite engine type
    // is what lets the inherited GetLastInsertKey send a query that this database understands.
    kxODBCConnection connection_{false, kxDatabaseConnection::kEngineSQLite};
};

TEST(ODBCConnectTextTest, EmptyTextsAreRefusedInOrderBeforeAnyHandle) {
    struct Case {
        const char* user;
        const char* driver;
        const char* server;
        const char* message;
    };
    // Each message is reached with later fields both empty and filled. The row with three empty
    // texts shows that the user is checked first, and {"u", "", ""} shows that the driver is
    // checked before the server.
    const Case cases[] = {
        {"", "", "", "User name cannot be empty."},
        {"", "d", "s", "User name cannot be empty."},
        {"u", "", "", "ODBC driver name cannot be empty."},
        {"u", "", "s", "ODBC driver name cannot be empty."},
        {"u", "d", "", "Database server name/ip cannot be empty."},
    };
    for (const Case& c : cases) {
        kxODBCConnection connection;
        EXPECT_EQ(
            ErrorOf([&] { connection.Connect(S(c.user), S(""), S(c.driver), S(c.server), S(""), 0, 0); }),
            c.message)
            << c.user << "/" << c.driver << "/" << c.server;
        EXPECT_FALSE(connection.IsConnected());
    }
}

TEST(ODBCConnectTextTest, ValuesThatCouldAddAttributesAreBraced) {
    struct Case {
        const char* value;
        const char* written;
    };
    // Only ';', '{' and '}' cause bracing, so a blank alone does not. In "a}b" the inner brace is
    // doubled and the whole enclosed, giving {a}}b}. An opening brace causes the enclosure but is
    // not doubled, so "{x" becomes {{x}. An empty value stays empty, without braces.
    const Case cases[] = {
        {"plain value", "plain value"},
        {"pw;database=other", "{pw;database=other}"},
        {"a}b", "{a}}b}"},
        {"{x", "{{x}"},
        {"}", "{}}}"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const kxString v(c.value);
        const std::string w(c.written);
        EXPECT_EQ(kxODBCConnection::BuildConnectText(kxString("sa"), v, kxString("SQL Server"),
                                                     kxString("host"), kxString("db"))
                      .Str(),
                  "uid=sa;pwd=" + w + ";driver=SQL Server;server=host;database=db")
            << c.value;
        // The same value is put into all five attributes, so none of them can be written without
        // the bracing rule.
        EXPECT_EQ(kxODBCConnection::BuildConnectText(v, v, v, v, v).Str(),
                  "uid=" + w + ";pwd=" + w + ";driver=" + w + ";server=" + w + ";database=" + w)
            << c.value;
    }
}

TEST(ODBCConnectTextTest, DiagnosticRebuiltAroundItsState) {
    struct Case {
        const char* message;
        const char* state;
        const char* text;
    };
    // In "  [A]  first ] second  " the part "[A]" opens with a bracket and is kept as a prefix.
    // "first" is closed by a bracket it never opened, so it loses that bracket and gets the state,
    // as does the trailing "second"; outer blanks are trimmed. In "[A]]][B]" the empty parts
    // between brackets vanish, and with no text left the state does not appear at all.
    const Case cases[] = {
        {"[unixODBC][Driver Manager]Data source name not found", "IM002",
         "[unixODBC] [Driver Manager] [IM002] Data source name not found"},
        {"[Vendor][Driver][Server]Login failed for user 'sa'.", "28000",
         "[Vendor] [Driver] [Server] [28000] Login failed for user 'sa'."},
        {"no prefix at all", "HY000", "[HY000] no prefix at all"},
        {"  [A]  first ] second  ", "42000", "[A] [42000] first [42000] second"},
        {"[A]]][B]", "01000", "[A] [B]"},
        {"", "HY000", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kxODBCConnection::RebuildDiagnostic(kxString(c.message), kxString(c.state)).Str(), c.text)
            << c.message;
    }
}

TEST(ODBCConnectTextTest, FailedConnectReportsTheDriverManagerAndStaysDisconnected) {
    testsupport::TempDir dir;
    kxODBCConnection connection;
    // A name inside a newly made folder cannot exist, so the load is sure to fail, and the path is
    // known for the comparison.
    const std::string missing = dir / "no-such-driver.so";
    const std::string message =
        ErrorOf([&] { connection.Connect(S("u"), S("p"), S(missing), S("s"), S(dir / "x.db"), 0, 0); });
    // rfind with position 0 tests for a prefix. The message goes on after the library name with
    // the system loader's own words, which differ between machines and are therefore only printed
    // on failure.
    EXPECT_EQ(message.rfind("[unixODBC] [Driver Manager] [01000] Can't open lib '" + missing + "'", 0), 0u)
        << message;
    EXPECT_FALSE(connection.IsConnected());
    // The failed attempt must leave no connection handle behind; otherwise this call would go on
    // to the driver manager instead of being refused.
    EXPECT_EQ(ErrorOf([&] { connection.Execute(S("SELECT 1"), false); }),
              "Method \"Connect\" must be executed first.");
}

TEST(ODBCConnectTextTest, FactoryCreatesOdbcForEveryTypeButSQLite) {
    // The type only decides between the two connection classes. An ODBC connection gets the
    // constructor's defaults, secure results and the SQL Server engine, even when the MySQL type
    // is asked for. Nothing is connected here, so no driver is needed.
    for (const int32_t type : {kLocalBatchSqlServer, kLocalBatchMySql, 0}) {
        const auto connection = CreateLocalBatchConnection(type);
        ASSERT_NE(dynamic_cast<kxODBCConnection*>(connection.get()), nullptr) << type;
        EXPECT_TRUE(connection->GetSecureResults());
        EXPECT_EQ(connection->GetEngineType(), kxDatabaseConnection::kEngineSqlServer);
    }
    const auto sqlite = CreateLocalBatchConnection(kLocalBatchSQLite);
    EXPECT_NE(dynamic_cast<kxSQLiteConnection*>(sqlite.get()), nullptr);
    EXPECT_EQ(kxString(kxODBCConnection::kSqlServerDriver).Str(), "SQL Server");
}

TEST_F(ODBCConnectionTest, ConnectsAndDisconnectsHarmlessly) {
    EXPECT_TRUE(connection_.IsConnected());
    Exec("CREATE TABLE t (n INTEGER)");
    Exec("SELECT n FROM t");  // a statement and a cursor to release
    connection_.Disconnect();
    EXPECT_FALSE(connection_.IsConnected());
    connection_.Disconnect();
    // Without a connection the two counts answer 0 and a fetch answers false, while the calls in
    // the loop below throw.
    EXPECT_EQ(connection_.RowsAffected(), 0);
    EXPECT_EQ(connection_.ColumnCount(), 0);
    kxArray values;
    // The array is filled beforehand to show that a fetch without a result also empties it, so a
    // caller cannot mistake old values for a row.
    values.AddInteger(1);
    EXPECT_FALSE(connection_.FetchValues(values));
    EXPECT_EQ(values.GetCount(), 0u);
    // The unary plus turns each captureless lambda into a plain function pointer. Without it every
    // lambda has its own type and the braced list has no common element type to loop over.
    for (auto call :
         {+[](kxODBCConnection& c) { c.SetAutoCommit(true); }, +[](kxODBCConnection& c) { c.Commit(); },
          +[](kxODBCConnection& c) { c.Rollback(); }, +[](kxODBCConnection& c) { c.ExecutePrepared(); }}) {
        EXPECT_EQ(ErrorOf([&] { call(connection_); }), "Method \"Connect\" must be executed first.");
    }
}

TEST_F(ODBCConnectionTest, FailuresCarryTheRebuiltDiagnosticAndOptionallyTheStatement) {
    EXPECT_EQ(ErrorOf([&] { Exec("SELEC 1"); }), "[SQLite] [HY000] near \"SELEC\": syntax error (1)");
    // The statement text is added only on request, after the diagnostic and on its own lines, so a
    // caller decides whether SQL and the literals in it may reach an error message.
    EXPECT_EQ(ErrorOf([&] { connection_.Execute(S("SELEC 1"), true); }),
              "[SQLite] [HY000] near \"SELEC\": syntax error (1)\r\nSQL STATEMENT\r\nSELEC 1");
    // This driver compiles a prepared statement when it runs, so the failure comes from the execution.
    EXPECT_EQ(ErrorOf([&] { connection_.ExecuteWithParams(S("SELEC 3"), kxArray(), false, true); }),
              "[SQLite] [HY000] near \"SELEC\": syntax error (1)\r\nSQL STATEMENT\r\nSELEC 3");
}

TEST_F(ODBCConnectionTest, DiagnosticTextIsCappedAtItsBuffer) {
    // The driver's message for this name is longer than the 512-character buffer; only what the buffer holds
    // (511 characters and its terminating zero) is taken.
    const std::string name = "no_such_" + std::string(900, 'x');
    const std::string message = ErrorOf([&] { Exec("SELECT * FROM " + name); });
    const std::string driverText = "[SQLite]no such table: " + name;
    // The cap applies to the driver's raw text, before the rebuild. "[SQLite]" takes 8 of the 511
    // characters, which leaves 503 for the rest. The rebuilt message is 520 characters long,
    // because the two blanks and the bracketed state are added afterwards.
    EXPECT_EQ(message, "[SQLite] [HY000] " + driverText.substr(8, 511 - 8));
}

TEST_F(ODBCConnectionTest, FetchesEachDriverTypeIntoItsValueType) {
    Exec(
        "CREATE TABLE t (i INT, ti TINYINT, si SMALLINT, bi BIGINT, d DOUBLE, dt DATE, tm TIME, ts "
        "TIMESTAMP, "
        "vc VARCHAR(20), lv TEXT, cut VARCHAR(5))");
    // SQLite does not enforce a declared length, so all ten characters of the last value are
    // stored although the column is VARCHAR(5). The shortening happens on the way out.
    Exec(
        "INSERT INTO t VALUES (-7, -3, 300, 4294967301, 2.25, '2024-02-29', '23:59:58', "
        "'2024-01-05 14:03:07.250', 'text', 'long text', 'abcdefghij')");
    Exec("INSERT INTO t VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'long text 2', NULL)");
    // SQLite sorts NULL below every number, so descending order returns the filled row first and
    // the row of NULLs second.
    Exec("SELECT * FROM t ORDER BY i DESC");

    kxArray row;
    ASSERT_TRUE(connection_.FetchValues(row));
    ASSERT_EQ(row.GetCount(), 11u);
    struct Expected {
        int type;
        std::string text;
    };
    // An empty text means that no text is compared in the loop. The double and the time are
    // checked by value after it, and the column that is not bound has only its type and null flag
    // checked.
    const Expected first[] = {
        {kxVariant::eLong, "-7"},      {kxVariant::eInteger, "-3"},
        {kxVariant::eInteger, "300"},  {kxVariant::eInteger, "5"},  // the low 32 bits of 2^32 + 5
        {kxVariant::eDouble, ""},      {kxVariant::eDateTime, "2024-02-29T00:00:00.000"},
        {kxVariant::eTime, ""},        {kxVariant::eDateTime, "2024-01-05T14:03:07.250"},
        {kxVariant::eString, "text"},  {kxVariant::eInvalid, ""},  // TEXT is a LONGVARCHAR: never bound
        {kxVariant::eString, "abcde"},  // cut by the driver to the declared size, read within the buffer
    };
    for (uint32_t i = 0; i < 11; ++i) {
        const kxVariant* element = row.GetAt(i);
        EXPECT_EQ(element->GetType(), first[i].type) << i;
        EXPECT_FALSE(element->IsNull()) << i;
        if (first[i].type == kxVariant::eDateTime) {
            EXPECT_EQ(element->GetDate()->ToString().Str(), first[i].text) << i;
        } else if (!first[i].text.empty()) {
            EXPECT_EQ(Text(element), first[i].text) << i;
        }
    }
    EXPECT_EQ(row.GetAt(4)->GetDouble(), 2.25);
    // A time of day is held as seconds since midnight: 23:59:58 is 82800 + 3540 + 58 = 86398.
    EXPECT_EQ(row.GetAt(6)->GetTime()->GetValue(), 23 * 3600 + 59 * 60 + 58);

    // The same elements are reused for the next row: NULLs take their type, nothing keeps the first row's
    // value.
    const kxVariant* reused = row.GetAt(0);
    ASSERT_TRUE(connection_.FetchValues(row));
    // This compares pointers, not values. A caller that keeps an element from one row will see it
    // change with the next fetch and must copy what it wants to keep.
    EXPECT_EQ(row.GetAt(0), reused);
    const int nullTypes[] = {kxVariant::eLong,    kxVariant::eInteger,  kxVariant::eInteger,
                             kxVariant::eInteger, kxVariant::eDouble,   kxVariant::eDateTime,
                             kxVariant::eTime,    kxVariant::eDateTime, kxVariant::eString,
                             kxVariant::eInvalid, kxVariant::eString};
    for (uint32_t i = 0; i < 11; ++i) {
        const kxVariant* element = row.GetAt(i);
        EXPECT_EQ(element->GetType(), nullTypes[i]) << i;
        // Column 9 is the unbound TEXT column. It holds text in this row too, yet comes back as
        // invalid rather than null, so a caller can tell "not fetched" from a database NULL.
        EXPECT_EQ(element->IsNull(), i != 9) << i;
        EXPECT_FALSE(element->HasValue()) << i;
    }
    EXPECT_FALSE(connection_.FetchValues(row));
}

TEST_F(ODBCConnectionTest, SecureResultsGiveSecuredText) {
    kxODBCConnection secure;  // the factory's flags: secure results, SQL Server
    Open(secure);
    secure.Execute(S("CREATE TABLE t (s VARCHAR(10))"), false);
    secure.Execute(S("INSERT INTO t VALUES ('secret'), (NULL)"), false);
    secure.Execute(S("SELECT s FROM t ORDER BY s DESC"), false);
    kxArray row;
    ASSERT_TRUE(secure.FetchValues(row));
    EXPECT_EQ(row.GetAt(0)->GetType(), kxVariant::eSecuredString);
    EXPECT_EQ(Text(row.GetAt(0)), "secret");
    ASSERT_TRUE(secure.FetchValues(row));
    // A NULL keeps the secured type as well, so code that branches on the type handles both rows
    // alike.
    EXPECT_EQ(row.GetAt(0)->GetType(), kxVariant::eSecuredString);
    EXPECT_TRUE(row.GetAt(0)->IsNull());
}

TEST_F(ODBCConnectionTest, BindsEachParameterType) {
    Exec("CREATE TABLE t (k INT, i INT, r DOUBLE, s VARCHAR(40), dt DATE, ts TIMESTAMP, tm TIME)");
    const std::string insert = "INSERT INTO t (k, i, r, s, dt, ts, tm) VALUES (?, ?, ?, ?, ?, ?, ?)";
    // Inserts one row whose key, date, timestamp and time are fixed, while the three middle values
    // vary in type. Placeholders are bound by position, so the order of the additions must match
    // the column list in insert.
    auto run = [&](int key, kxVariant* i, kxVariant* r, kxVariant* s) {
        kxArray params;
        params.AddInteger(key);
        params.Add(i);
        params.Add(r);
        params.Add(s);
        params.AddDate(kxDate(2024, 3, 1));
        params.AddDate(kxDate(2024, 3, 1, 8, 9, 10, 125));
        auto time = std::make_unique<kxTimeOfDay>();
        time->Set(7, 8, 9);
        // release gives up the unique_ptr's hold on the object at the moment the variant takes it,
        // so it is not deleted twice.
        params.Add(new kxVariant())->Attach(time.release(), kxVariant::eTime, true);
        connection_.ExecuteWithParams(S(insert), params, false, false);
    };
    // CopyValue receives an untyped pointer, so the compiler cannot check the pair: the object
    // pointed to must match the type tag, for instance int32_t for eLong and eInteger, or float
    // for eFloat.
    auto typed = [](const void* value, int type) {
        auto variant = new kxVariant();
        variant->CopyValue(value, type);
        return variant;
    };
    const int32_t minusOne = -1;
    const uint32_t big = 3000000000u;
    // 1.5 and 0.125 are exact in binary, so they can be compared for equality after the trip
    // through float or double and the database.
    const float half = 1.5f;
    const double third = 0.125;
    const kxString text("it's text");
    kxSecuredString secured;
    kxSecuredString::SetText(secured, "secured");
    kxBase64Buffer bytes;
    bytes.SetFromBase64(kxString("AQID"));
    run(1, typed(&minusOne, kxVariant::eLong), typed(&half, kxVariant::eFloat),
        typed(&text, kxVariant::eString));
    // 3000000000 does not fit a signed 32-bit integer. Its bits read as signed give 3000000000 -
    // 4294967296 = -1294967296, the value expected below. The secured text is stored as ordinary
    // text and read back as such.
    run(2, typed(&big, kxVariant::eUnsignedLong), typed(&third, kxVariant::eDouble), new kxVariant(secured));
    // The buffer goes into the text column in its base64 form, so the row returns the same
    // characters the buffer was set from.
    run(3, typed(&minusOne, kxVariant::eInteger), typed(&third, kxVariant::eDouble),
        typed(&bytes, kxVariant::eBase64));

    kxArray rows;
    // asStructures is false, so each element of rows is an array in select order, and the return
    // value is the number of rows.
    ASSERT_EQ(connection_.FetchAll(S("SELECT k, i, r, s, dt, ts, tm FROM t ORDER BY k"), kxArray(), rows,
                                   false, false),
              3);
    const char* expected[3][4] = {
        {"1", "-1", "1.5", "it's text"},
        {"2", "-1294967296", "0.125", "secured"},  // unsigned, stored as SQL INTEGER
        {"3", "-1", "0.125", "AQID"}};
    for (uint32_t r = 0; r < 3; ++r) {
        const kxArray* row = rows.GetAt(r)->GetArray();
        EXPECT_EQ(Text(row->GetAt(0)), expected[r][0]);
        EXPECT_EQ(row->GetAt(1)->GetLong(), std::stoll(expected[r][1])) << r;
        EXPECT_EQ(row->GetAt(2)->GetDouble(), std::stod(expected[r][2])) << r;
        EXPECT_EQ(Text(row->GetAt(3)), expected[r][3]) << r;
        EXPECT_EQ(row->GetAt(4)->GetDate()->ToString().Str(), "2024-03-01T00:00:00.000") << r;
        EXPECT_EQ(row->GetAt(5)->GetDate()->ToString().Str(), "2024-03-01T08:09:10.125") << r;
        EXPECT_EQ(row->GetAt(6)->GetTime()->GetValue(), 7 * 3600 + 8 * 60 + 9) << r;
    }
}

TEST_F(ODBCConnectionTest, BindsNullsOfEveryTypeAndRefusesAnUnboundType) {
    Exec("CREATE TABLE t (i INT, u INT, r DOUBLE, d DOUBLE, s VARCHAR(9), dt DATE, tm TIME, b VARCHAR(9))");
    kxArray params;
    for (const int type :
         {kxVariant::eInteger, kxVariant::eUnsignedInteger, kxVariant::eFloat, kxVariant::eDouble,
          kxVariant::eString, kxVariant::eDateTime, kxVariant::eTime, kxVariant::eBase64}) {
        // SetNull keeps a type beside the null state, and the binding depends on it: even a NULL
        // needs a type that can be bound.
        params.Add(new kxVariant())->SetNull(type);
    }
    connection_.ExecuteWithParams(S("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?)"), params, false, false);
    EXPECT_EQ(
        Count("t WHERE i IS NULL AND u IS NULL AND r IS NULL AND d IS NULL AND s IS NULL AND dt IS NULL "
              "AND tm IS NULL AND b IS NULL"),
        1);

    // A Boolean (like an Array or a Structure) is not bound at all, so its placeholder has no value.
    kxArray withBoolean;
    withBoolean.AddInteger(1);
    const bool yes = true;
    withBoolean.Add(new kxVariant())->CopyValue(&yes, kxVariant::eBoolean);
    EXPECT_EQ(ErrorOf([&] {
                  connection_.ExecuteWithParams(S("INSERT INTO t (i, u) VALUES (?, ?)"), withBoolean, false,
                                                false);
              }),
              "[SQLite] [HY000] unbound parameters in query");
    // The count is still that of the first insert, so the refused execution has added no row.
    EXPECT_EQ(Count("t"), 1);
}

TEST_F(ODBCConnectionTest, StatementsReusedWithAndWithoutParameters) {
    Exec("CREATE TABLE t (n INT)");
    const kxSecuredString insert = S("INSERT INTO t VALUES (?)");
    kxArray params;
    params.AddInteger(1);
    connection_.ExecuteWithParams(insert, params, false, false);
    params.GetAt(0)->SetValue(new int32_t(2), kxVariant::eInteger, false);
    // The parameters are bound afresh on each run, so changing the element in place is enough for
    // the kept statement to insert 2.
    connection_.ExecuteWithParams(insert, params, true, false);
    // With reuse the old statement runs, whatever text is given.
    params.GetAt(0)->SetValue(new int32_t(3), kxVariant::eInteger, false);
    connection_.ExecuteWithParams(S("DELETE FROM t"), params, true, false);
    // Reused with fewer parameters: no binding of the earlier run is left to supply a value.
    EXPECT_EQ(ErrorOf([&] { connection_.ExecuteWithParams(insert, kxArray(), true, false); }),
              "[SQLite] [HY000] unbound parameters in query");
    // ExecutePrepared runs the prepared statement without the earlier parameter bindings.
    EXPECT_EQ(ErrorOf([&] { connection_.ExecutePrepared(); }),
              "[SQLite] [HY000] unbound parameters in query");

    // A statement without parameters runs again through ExecutePrepared.
    connection_.ExecuteWithParams(S("INSERT INTO t VALUES (10)"), kxArray(), false, false);
    // Together with the first execution these two runs leave three rows of 10, which the query
    // further down relies on.
    EXPECT_EQ(connection_.ExecutePrepared(), 0);
    EXPECT_EQ(connection_.ExecutePrepared(), 0);

    // A query reused with a new parameter value, its cursor still open from the first run.
    kxArray limit;
    limit.AddInteger(2);
    connection_.ExecuteWithParams(S("SELECT n FROM t WHERE n > ? ORDER BY n"), limit, false, false);
    kxArray row;
    ASSERT_TRUE(connection_.FetchValues(row));
    // Reading 3 as the first value above 2 also proves that the third run above inserted its
    // parameter and did not execute the DELETE text it was given.
    EXPECT_EQ(Text(row.GetAt(0)), "3");
    limit.GetAt(0)->SetValue(new int32_t(3), kxVariant::eInteger, false);
    // ODBC refuses to execute a statement while its cursor is open, so the reuse has to close the
    // earlier result first. With the limit now 3, only the three rows of 10 remain.
    connection_.ExecuteWithParams(S("ignored"), limit, true, false);
    std::string seen;
    while (connection_.FetchValues(row)) seen += Text(row.GetAt(0)) + " ";
    EXPECT_EQ(seen, "10 10 10 ");

    // Execute after a prepared statement: ExecutePrepared has nothing prepared to run.
    Exec("SELECT 1");
    // The direct execution took over the shared statement handle and dropped the prepared text.
    // The refusal comes from the driver manager itself, before the SQLite driver is asked.
    EXPECT_EQ(ErrorOf([&] { connection_.ExecutePrepared(); }),
              "[unixODBC] [Driver Manager] [HY010] Function sequence error");
}

TEST_F(ODBCConnectionTest, RowCountsAndUnmatchedUpdatesSucceed) {
    Exec("CREATE TABLE t (n INT)");
    Exec("INSERT INTO t VALUES (1)");
    EXPECT_EQ(connection_.RowsAffected(), 1);
    // The table grows from {1} to {1, 2}, and the next insert adds 3 and 4. That one reports 2,
    // the rows of its own run and not a running total.
    Exec("INSERT INTO t SELECT n + 1 FROM t");
    Exec("INSERT INTO t SELECT n + 2 FROM t");
    EXPECT_EQ(connection_.RowsAffected(), 2);
    // This turns 3 and 4 into 30 and 40, which keeps them clear of the n < 3 deletion near the
    // end.
    Exec("UPDATE t SET n = n * 10 WHERE n > 2");
    EXPECT_EQ(connection_.RowsAffected(), 2);
    // The driver reports "no data" for a searched UPDATE or DELETE that matches no row: 0 rows, no failure.
    Exec("UPDATE t SET n = 0 WHERE n = 99");
    EXPECT_EQ(connection_.RowsAffected(), 0);
    Exec("DELETE FROM t WHERE n = 99");
    EXPECT_EQ(connection_.RowsAffected(), 0);
    kxArray params;
    params.AddInteger(99);
    connection_.ExecuteWithParams(S("DELETE FROM t WHERE n = ?"), params, false, false);
    EXPECT_EQ(connection_.RowsAffected(), 0);
    connection_.ExecuteWithParams(S("UPDATE t SET n = 5 WHERE n = ?"), params, true, false);
    EXPECT_EQ(connection_.RowsAffected(), 0);
    // This removes 1 and 2, so the final count of 2 stands for 30 and 40.
    connection_.ExecuteWithParams(S("DELETE FROM t WHERE n < 3"), kxArray(), false, false);
    EXPECT_EQ(connection_.RowsAffected(), 2);
    EXPECT_EQ(connection_.ExecutePrepared(), 0);  // nothing left to delete
    EXPECT_EQ(connection_.RowsAffected(), 0);
    EXPECT_EQ(Count("t"), 2);
}

TEST_F(ODBCConnectionTest, FetchRowAndFetchAllByColumnName) {
    Exec("CREATE TABLE t (id INT, name VARCHAR(10))");
    Exec("INSERT INTO t VALUES (1, 'one'), (2, 'two')");
    kxArray rows;
    kxArray params;
    params.AddInteger(0);
    // With asStructures true each row is a structure whose members are looked up by column name
    // instead of by position.
    ASSERT_EQ(
        connection_.FetchAll(S("SELECT id, name FROM t WHERE id > ? ORDER BY id"), params, rows, true, false),
        2);
    const kxStructure* second = rows.GetAt(1)->GetStructure();
    EXPECT_EQ(Text(second->GetMember(kxString("id"))), "2");
    EXPECT_EQ(Text(second->GetMember(kxString("name"))), "two");

    Exec("SELECT id, name FROM t ORDER BY id");
    kxStructure row;
    // A member that matches no column shows that FetchRow sets the columns' members and leaves the
    // others alone. A structure reused across queries therefore keeps members of earlier results.
    row.SetMember(kxString("other"), new kxVariant(kxString("kept")));
    ASSERT_TRUE(connection_.FetchRow(row));
    EXPECT_EQ(Text(row.GetMember(kxString("name"))), "one");
    EXPECT_EQ(Text(row.GetMember(kxString("other"))), "kept");
    ASSERT_TRUE(connection_.FetchRow(row));
    EXPECT_EQ(Text(row.GetMember(kxString("id"))), "2");
    EXPECT_FALSE(connection_.FetchRow(row));
}

TEST_F(ODBCConnectionTest, ColumnNamesTypesTablesAndColumns) {
    Exec("CREATE TABLE t (id INT, amount DOUBLE, name VARCHAR(10), note TEXT)");
    Exec("CREATE TABLE u (x INT)");
    Exec("SELECT id, amount, name, note FROM t");
    kxArray types;
    // Executing a query does not describe its columns. GetColumnNames does so without fetching a
    // row, which is why the types are available after it.
    EXPECT_FALSE(connection_.GetColumnTypes(types));  // nothing described before a fetch or the names
    kxArray names;
    EXPECT_EQ(connection_.GetColumnNames(names), 4);
    EXPECT_EQ(Text(names.GetAt(0)), "id");
    EXPECT_EQ(Text(names.GetAt(3)), "note");
    ASSERT_TRUE(connection_.GetColumnTypes(types));
    // The unbound column is left out rather than marked, so an index into types equals the column
    // index only as long as no such column comes earlier. Here it is the last one.
    ASSERT_EQ(types.GetCount(), 3u);  // the LONGVARCHAR column reports no type
    // The INT column is reported as Integer here, although a fetched value of such a column has
    // the type Long.
    EXPECT_EQ(types.GetAt(0)->GetInteger(), kxVariant::eInteger);
    EXPECT_EQ(types.GetAt(1)->GetInteger(), kxVariant::eDouble);
    EXPECT_EQ(types.GetAt(2)->GetInteger(), kxVariant::eString);

    // The catalog calls replace the open result, with its own columns.
    kxArray tables;
    ASSERT_EQ(connection_.GetTables(tables), 2);
    EXPECT_EQ(Text(tables.GetAt(0)) + "," + Text(tables.GetAt(1)), "t,u");
    kxArray columns;
    ASSERT_EQ(connection_.GetColumns(S("t"), columns), 4);
    // The structures follow the order of the table's columns, so index 1 is amount. Their members
    // carry the column names of the ODBC catalog result.
    const kxStructure* amount = columns.GetAt(1)->GetStructure();
    EXPECT_EQ(Text(amount->GetMember(kxString("COLUMN_NAME"))), "amount");
    EXPECT_EQ(Text(amount->GetMember(kxString("TABLE_NAME"))), "t");
    EXPECT_NE(amount->GetMember(kxString("DATA_TYPE")), nullptr);

    EXPECT_EQ(connection_.RowIdColumnName().Str(), "");
    kxArray keys;
    // The array starts with an element so that a call that cleared it would be noticed.
    keys.AddInteger(7);
    connection_.GetPrimaryKeyColumns(S("t"), keys);
    EXPECT_EQ(keys.GetCount(), 1u);
}

TEST_F(ODBCConnectionTest, CommitAndRollbackOutsideAutoCommit) {
    Exec("CREATE TABLE t (n INT)");
    connection_.SetAutoCommit(false);
    Exec("INSERT INTO t VALUES (1)");
    connection_.Rollback();
    // The count runs on the same connection, so it would still see the inserted row if the
    // rollback had not undone it.
    EXPECT_EQ(Count("t"), 0);
    Exec("INSERT INTO t VALUES (2)");
    connection_.Commit();
    connection_.SetAutoCommit(true);

    // A second connection sees only what has been committed to the file, so it proves more than a
    // count on the writing connection could. It must find 2 alone, since 1 was rolled back.
    kxODBCConnection other;
    Open(other);
    other.Execute(S("SELECT n FROM t"), false);
    kxArray row;
    ASSERT_TRUE(other.FetchValues(row));
    EXPECT_EQ(Text(row.GetAt(0)), "2");
    EXPECT_FALSE(other.FetchValues(row));
}

TEST_F(ODBCConnectionTest, LastInsertKeyThroughTheInheritedQuery) {
    Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, n INT)");
    Exec("INSERT INTO t (n) VALUES (5)");
    Exec("INSERT INTO t (n) VALUES (6)");
    // SQLite numbers an INTEGER PRIMARY KEY itself when none is given, so the two inserts get 1
    // and 2.
    EXPECT_EQ(connection_.GetLastInsertKey(), 2);
    // The SQL Server query of the factory's connections is not SQLite's: the driver's error comes through.
    kxODBCConnection sqlServer;
    Open(sqlServer);
    EXPECT_EQ(ErrorOf([&] { sqlServer.GetLastInsertKey(); }),
              "[SQLite] [HY000] unrecognized token: \"@\" (1)");
}

TEST_F(ODBCConnectionTest, CloseStatementKeepsTheConnectionUsable) {
    Exec("CREATE TABLE t (n INT)");
    Exec("INSERT INTO t VALUES (1), (2)");
    Exec("SELECT n FROM t");
    // Both rows are still unread at this point. The cancelled result must not block the next
    // execution on the same connection.
    connection_.CloseStatement();
    EXPECT_EQ(Count("t"), 2);
}

}  // namespace
