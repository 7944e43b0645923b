/*
 * Exercises the database object on real SQLite files. The statement rewriting is tested as plain
 * text without a database; the remaining tests share a fixture that selects the batch schema and
 * works in a temporary folder, so relative paths such as KELTRIX_DB start fresh. Most of these
 * prepare or open a file, run statements through the object, and compare query results, error
 * texts or a picture of the folder with what is expected. Small helpers turn a query, a table
 * layout or a thrown exception into one string, which keeps each expectation to a single
 * comparison.
 */
#include "foundation/db/kxCDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "foundation/db/kxCRecordset.h"
#include "foundation/db/kxDBErrorGuard.h"
#include "foundation/db/kxScriptResource.h"
#include "foundation/kxArray.h"
#include "foundation/kxStructure.h"
#include "foundation/kxVariant.h"
#include "tests/support/BatchSchema.h"
#include "tests/support/TempDir.h"

namespace {

// The text of the kxCDBException that f throws (released here); fails the test when it throws none.
template <typename F>
std::string CDBErrorOf(F f) {
    try {
        f();
    } catch (kxCDBException* e) {
        // Copied before the release, because GetErrorText returns a reference into the exception.
        // When nothing is thrown the test is marked failed but goes on with an empty text.
        std::string text = e->GetErrorText();
        kxCDBException::Delete(e);
        return text;
    }
    ADD_FAILURE() << "no kxCDBException";
    return {};
}

// Every value of a one-column query, joined with '|'.
std::string Column(kxCDatabase& db, const char* sql) {
    // The statement stays current after execution, so the loop can read it row by row until
    // FetchValues returns false. The text passes through TranslateSql like any other statement.
    db.ExecuteSQL(sql, true);
    kxArray values;
    std::string out;
    while (db.FetchValues(&values)) out += (out.empty() ? "" : "|") + values.GetAt(0)->GetString().Str();
    return out;
}

// "name type" of each column of a table, joined with '|'.
std::string Columns(kxCDatabase& db, const char* table) {
    kxArray columns;
    db.GetColumns(kxString(table), columns);
    std::string out;
    for (uint32_t i = 0; i < columns.GetCount(); ++i) {
        const kxStructure* column = columns.GetAt(i)->GetStructure();
        out += (i ? "|" : "") + column->GetMember(kxString("name"))->GetString().Str() + " " +
               column->GetMember(kxString("type"))->GetString().Str();
    }
    return out;
}

TEST(TranslateSqlTest, RewritesSqlServerStatementsForSQLite) {
    struct Case {
        const char* name;
        const char* sql;
        bool keepQualifiers;
        const char* expected;
    };
    // The first case goes through nearly all the steps: the literal is set aside, the plus becomes
    // ||, RIGHT(BATCH.eAccount,4) becomes substr(BATCH.eAccount,-4), BATCH is read after "UPDATE
    // ", each "BATCH." is dropped, and the literal comes back. In the comma-less case, right(x)
    // ends at its own bracket, so the comma that follows it is not taken for an argument separator
    // and only the second call changes.
    const Case cases[] = {
        {"batch clearing update",
         "UPDATE BATCH SET BATCH.eAccount = 'CLEARED...' + RIGHT(BATCH.eAccount,4) WHERE BATCH.IsOpen = 0",
         false, "UPDATE BATCH SET eAccount = 'CLEARED...' || substr(eAccount,-4) WHERE IsOpen = 0"},
        {"qualifiers kept", "SELECT BATCH.Id FROM BATCH", true, "SELECT BATCH.Id FROM BATCH"},
        {"select keeps qualifiers anyway", "SELECT BATCH.Id FROM BATCH", false, "SELECT BATCH.Id FROM BATCH"},
        {"plus on numbers too", "SELECT a + b FROM t", true, "SELECT a || b FROM t"},
        {"plus between literals", "SELECT 'x' + 'y'", true, "SELECT 'x' || 'y'"},
        {"bracketed owner", "SELECT * FROM [dbo].BATCH, dbo.DECLINE", true,
         "SELECT * FROM BATCH, dbo.DECLINE"},
        {"plain owner", "SELECT * FROM dbo.BATCH", true, "SELECT * FROM BATCH"},
        {"time-stamp escape", "SELECT Id FROM BATCH WHERE TransDateTime > { ts '2024-01-05 14:03:07' }", true,
         "SELECT Id FROM BATCH WHERE TransDateTime > '2024-01-05 14:03:07'"},
        {"brace without escape kept", "SELECT ' }' }", true, "SELECT ' }' }"},
        {"only the number after the comma", "SELECT RIGHT(Field4,4) FROM t", true,
         "SELECT substr(Field4,-4) FROM t"},
        {"blank after the comma", "SELECT right(a, 12) FROM t", true, "SELECT substr(a, -12) FROM t"},
        {"call without comma skipped", "SELECT right(x) , Right(y,2) FROM t", true,
         "SELECT right(x) , substr(y,-2) FROM t"},
        {"no blank before right", "SELECT(RIGHT(a,2))", true, "SELECT(RIGHT(a,2))"},
        {"delete loses qualifiers", "DELETE from VERSION where VERSION.Name = 'DB_SCRATCH'", false,
         "DELETE from VERSION where Name = 'DB_SCRATCH'"},
        {"qualifier in any case", "update Batch set batch.IsOpen = 0", false, "update Batch set IsOpen = 0"},
        {"leading blank is no update", " UPDATE BATCH SET BATCH.IsOpen = 0", false,
         " UPDATE BATCH SET BATCH.IsOpen = 0"},
        {"quoted text untouched",
         "UPDATE BATCH SET Memo = 'a+b BATCH.x [dbo].y { ts RIGHT(y,2)' WHERE BATCH.Id = 1", false,
         "UPDATE BATCH SET Memo = 'a+b BATCH.x [dbo].y { ts RIGHT(y,2)' WHERE Id = 1"},
        {"doubled quote inside text", "UPDATE t SET a = 'it''s + t.x' WHERE t.b = 1", false,
         "UPDATE t SET a = 'it''s + t.x' WHERE b = 1"},
        {"unclosed quote", "SELECT 'a+b", true, "SELECT 'a+b"},
    };
    for (const Case& c : cases) {
        kxString sql(c.sql);
        kxCDatabase::TranslateSql(sql, c.keepQualifiers);
        // A mismatch is reported with the case's name and the remaining cases still run.
        EXPECT_EQ(sql, c.expected) << c.name;
    }
}

TEST(TranslateSqlTest, StripOwnerAndTableName) {
    // Two bracketed prefixes are removed, which makes the replacement count nonzero, so the plain
    // dbo. form is not looked for and dbo.C stays.
    kxString sql("[dbo].A JOIN [dbo].B ON dbo.C");
    kxCDatabase::StripOwner(sql);
    EXPECT_EQ(sql, "A JOIN B ON dbo.C");

    struct Case {
        const char* sql;
        const char* expected;
    };
    const Case cases[] = {
        {"SELECT * FROM BATCH WHERE x = 1", "BATCH"},
        {"UPDATE BATCH SET a = 1", "BATCH"},
        {"delete VERSION where a = 1", "VERSION"},
        {"UPDATE A SET x = (SELECT y FROM B WHERE 1)", "B"},  // " from " is looked for first
        {"DELETE FROM BATCH", "unchanged"},                   // no blank after the name
        {"SELECT 1", "unchanged"},
    };
    for (const Case& c : cases) {
        // Starting from a known word shows whether the function assigned anything: where no name
        // is found it must still read unchanged.
        kxString table("unchanged");
        kxCDatabase::ExtractTableName(kxString(c.sql), table);
        EXPECT_EQ(table, c.expected) << c.sql;
    }
}

// Every file of a folder with a hash of its bytes, "name=hash" joined with '|'. The WAL index (-shm) is shown
// by name only: it is SQLite's shared memory, which a reader may write, not data of the database.
std::string FolderPicture(const std::string& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        std::string bytes;
        // The length test comes first because size() - 4 would wrap around for a shorter name and
        // compare would throw. For a -shm file bytes stays empty, so its entry depends on its name
        // alone.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, "-shm") != 0) {
            std::ifstream in(entry.path(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        entries.push_back(name + "=" + std::to_string(std::hash<std::string>{}(bytes)));
    }
    // A directory iterator gives entries in no fixed order; sorted, two pictures of an unchanged
    // folder are equal strings.
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const std::string& entry : entries) out += entry + "|";
    return out;
}

class DatabaseTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so the temporary folder is already the
    // working folder when the schema is selected.
    DatabaseTest() { testsupport::UseBatchSchema(); }

    testsupport::TempDir dir_{true};  // entered: the database folder is made in the working folder
};

TEST_F(DatabaseTest, PreparesTheBatchSchema) {
    // Both strings start with old content to show that the preparation overwrites them, the error
    // text with an empty one on success.
    std::string path = "old";
    std::string error = "old";
    ASSERT_TRUE(kxCDatabase::PrepareDatabase(path, error, kBatchSchemaScriptId, kBatchSchemaExtraScriptId,
                                             "Quillon", false));
    // The program's file version 5.07.20-0001 gives this name: dots become underscores and the
    // hyphen is kept.
    EXPECT_EQ(path, "KELTRIX_DB/Quillon_5_07_20-0001.db");
    EXPECT_EQ(error, "");

    kxCDatabase db;
    db.Open(path.c_str());
    // Ordering by rowid lists the tables in the order the script created them in a new file.
    EXPECT_EQ(Column(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid"),
              "STORE_AND_FORWARD|STORE_AND_FORWARD_DETAIL|BATCH|DECLINE|VERSION");
    // The subquery gives the first column of each index. Indexes that SQLite makes itself for keys
    // and unique constraints have no SQL text, so the condition leaves them out.
    EXPECT_EQ(Column(db,
                     "SELECT name || ' ' || tbl_name || '.' || (SELECT name FROM pragma_index_info(m.name)) "
                     "FROM sqlite_master m WHERE type='index' AND sql IS NOT NULL ORDER BY rowid"),
              "idx_TransDateTime BATCH.TransDateTime|idx_IsOpen BATCH.IsOpen");
    // SQLite reports the declared type "integer" as "INTEGER"; the script declares it in lower case.
    EXPECT_EQ(Columns(db, "STORE_AND_FORWARD"),
              "Id INTEGER|DateCreated DATETIME|DateUpdated DATETIME|Status INTEGER|Request VARCHAR (6000)|"
              "Response VARCHAR(6000)|ParentId INTEGER");
    EXPECT_EQ(Columns(db, "STORE_AND_FORWARD_DETAIL"),
              "Id INTEGER|CardType varchar (50)|TranCode varchar (50)|Account varchar (50)|"
              "Expiration varchar (50)|PurchaseAmount money|GratuityAmount money|CashBackAmount money|"
              "AuthAmount money|AuthCode varchar (50)|Reference varchar (50)|OperatorId varchar (50)|"
              "InvoiceNo varchar (50)");
    // AuthBatchNo stands last because the second script adds it with ALTER TABLE, which appends a
    // column at the end of the table.
    EXPECT_EQ(
        Columns(db, "BATCH"),
        "Id INTEGER|IsOpen tinyint|IsHeld tinyint|Is250 tinyint|BatchNo varchar (50)|Sequence varchar (50)|"
        "Status varchar (50)|TranCode varchar (50)|CardType varchar (50)|Account varchar (50)|"
        "Expiration varchar (50)|AccountSource varchar (50)|TranAmount money|PurchaseAmount money|"
        "GratuityAmount money|CashBackAmount money|AuthAmount money|TaxAmount money|"
        "OperatorId varchar (50)|AuthCode varchar (50)|Reference varchar (50)|CustomerCode varchar (50)|"
        "Arrival varchar (50)|Departure varchar (50)|ZipCode varchar (50)|Address varchar (50)|"
        "Memo varchar (50)|Response varchar (255)|TransDateTime datetime|PostDate datetime|"
        "PostTime datetime|NetDate varchar (50)|NetTime varchar (50)|ClientAddress varchar (50)|"
        "FreeText varchar (50)|CheckData varchar (50)|SettleData varchar (50)|AVSResult varchar (10)|"
        "CVVResult varchar (10)|PS2000Data varchar (250)|TraceData varchar (50)|InvoiceNo varchar (50)|"
        "eAccount varchar (50)|eExpiration varchar (50)|AuthBatchNo varchar (50)");
    EXPECT_EQ(Columns(db, "DECLINE"),
              "Id INTEGER|IsSAF varchar (50)|Status varchar (50)|TranCode varchar (50)|CardType varchar (50)|"
              "Account varchar (50)|AccountSource varchar (50)|PurchaseAmount money|GratuityAmount money|"
              "CashBackAmount money|OperatorId varchar (50)|Reference varchar (50)|InvoiceNo varchar (50)|"
              "NetDate varchar (50)|NetTime varchar (50)|TextResponse varchar (200)");
    EXPECT_EQ(Columns(db, "VERSION"), "Id INTEGER|Name VARCHAR (50)|Release VARCHAR (20)");
    // Row 4 comes from the second script and is the one IsDatabaseVersionCurrent reads, so this
    // list also shows that both scripts ran.
    EXPECT_EQ(Column(db, "SELECT Id || ',' || Name || ',' || Release FROM VERSION ORDER BY Id"),
              "1,DB_STAMP,2.00|2,Corvane QL/XML Version VT,4.00|3,CORVANE Administrator Version,4.00|"
              "4,TERMINAL DATABASE,5.00");
    // Defaults and constraints the batch code relies on.
    db.ExecuteSQL("INSERT INTO BATCH (Id) VALUES (1)", true);
    // The inserted row gives only Id; the other values are defaults: IsOpen 1, IsHeld 0, Is250 0,
    // Status A and eAccount XXXX, joined to 100AXXXX.
    EXPECT_EQ(Column(db, "SELECT IsOpen || IsHeld || Is250 || Status || eAccount FROM BATCH"), "100AXXXX");
    EXPECT_EQ(
        CDBErrorOf([&] { db.ExecuteSQL("INSERT INTO STORE_AND_FORWARD_DETAIL (Id) VALUES (1)", true); }),
        "NOT NULL constraint failed: STORE_AND_FORWARD_DETAIL.Account");
    // Opens a second connection to the same file while db is still open.
    EXPECT_TRUE(kxCDatabase::IsDatabaseVersionCurrent(path.c_str()));
}

TEST_F(DatabaseTest, SecondPreparationKeepsDataRows) {
    std::string path;
    std::string error;
    ASSERT_TRUE(kxCDatabase::PrepareDatabase(path, error, 144, 157, "Quillon", false));
    {
        // The block closes this connection before the file is prepared again.
        kxCDatabase db;
        db.Open(path.c_str());
        db.ExecuteSQL("INSERT INTO BATCH (Id, Account) VALUES (7, 'kept')", true);
        db.ExecuteSQL("INSERT INTO VERSION (Id, Name, Release) VALUES (9, 'DB_SCRATCH', '1')", true);
        // Changes a row the script itself writes, unlike row 9, which is the test's own.
        db.ExecuteSQL("UPDATE VERSION SET Release = 'x' WHERE Id = 1", false);
    }
    ASSERT_TRUE(kxCDatabase::PrepareDatabase(path, error, 144, 157, "Quillon", false));
    kxCDatabase db;
    db.Open(path.c_str());
    EXPECT_EQ(Column(db, "SELECT Account FROM BATCH"), "kept");
    // Rows 1 to 4 are back at the script's values, so the x written to row 1 is gone, while row 9
    // with release 1 is untouched.
    EXPECT_EQ(Column(db, "SELECT Release FROM VERSION ORDER BY Id"), "2.00|4.00|4.00|5.00|1");
}

// A batch file of the layout before the batch of an authorisation was kept on its row: the column is added in
// place, the rows stay as they were (the new column empty), and later starts pass over the addition.
TEST_F(DatabaseTest, EarlierLayoutGainsTheAuthorisationBatchColumnAndKeepsItsRows) {
    std::string script, path, error;
    ASSERT_TRUE(LoadScriptResource(kBatchSchemaScriptId, script));
    // Has to equal the version PrepareDatabase reads from the program, or the two calls would name
    // different files and the later starts would prepare a new one. The comparison of prepared
    // with path guards this.
    const std::string version = "5.07.20-0001";
    // The second script is left empty, so the table is made without AuthBatchNo; the count of 0
    // below confirms that starting point.
    ASSERT_TRUE(kxCDatabase::PrepareDatabaseFrom(path, error, &script, "", "Quillon", &version, false))
        << error;
    {
        kxCDatabase db;
        db.Open(path.c_str());
        db.ExecuteSQL("INSERT INTO BATCH (Id, BatchNo, Sequence) VALUES (7, '261207005', '10001')", true);
        EXPECT_EQ(Column(db, "SELECT count(*) FROM pragma_table_info('BATCH') WHERE name = 'AuthBatchNo'"),
                  "0");
    }
    // The first start adds the column and the second repeats the same statement on a table that
    // already has it. SQLite has no IF NOT EXISTS for ADD COLUMN, so the second pass shows that
    // the repeated addition does not make the preparation fail.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        std::string prepared;
        // Naming BATCH as the required table makes each start check the existing file before
        // running the scripts on it.
        ASSERT_TRUE(kxCDatabase::PrepareDatabase(prepared, error, kBatchSchemaScriptId,
                                                 kBatchSchemaExtraScriptId, "Quillon", false, "BATCH"))
            << error;
        EXPECT_EQ(prepared, path);
        kxCDatabase db;
        db.Open(path.c_str());
        // Joining a NULL with || would make the whole value NULL, so the new column is shown
        // through IS NULL, which gives the final 1.
        EXPECT_EQ(Column(db,
                         "SELECT Id || ',' || BatchNo || ',' || Sequence || ',' || (AuthBatchNo IS NULL) "
                         "FROM BATCH"),
                  "7,261207005,10001,1");
        EXPECT_EQ(Column(db, "SELECT Release FROM VERSION WHERE Name = 'TERMINAL DATABASE'"), "5.00");
    }
}

TEST_F(DatabaseTest, FileNameRule) {
    std::string path;
    std::string error;
    // With appendR set, the R follows the version directly and comes before the .db ending.
    ASSERT_TRUE(kxCDatabase::PrepareDatabase(path, error, 144, 157, "Quillon", true));
    EXPECT_EQ(path, "KELTRIX_DB/Quillon_5_07_20-0001R.db");
    EXPECT_TRUE(std::filesystem::is_regular_file(path));

    const std::string script = "CREATE TABLE a (x);";
    const std::string version = "1.2.3";
    // Giving the script and version directly shows the rule apart from the program's own
    // resources: 1.2.3 becomes 1_2_3.
    ASSERT_TRUE(kxCDatabase::PrepareDatabaseFrom(path, error, &script, "", "Base", &version, false));
    EXPECT_EQ(path, "KELTRIX_DB/Base_1_2_3.db");
}

TEST_F(DatabaseTest, PreparationFailures) {
    const std::string script = "CREATE TABLE a (x);";
    const std::string version = "5.07";
    const std::string empty;
    struct Case {
        const char* name;
        const std::string* script;
        const char* baseName;
        const std::string* version;
        const char* error;
    };
    // A missing or empty script has a message of its own. A missing version or base name only
    // returns false, and the error text must then be empty. All six fail before the file name is
    // composed, so path has to come back empty too.
    const Case cases[] = {
        {"no script", nullptr, "Quillon", &version, "Failed to locate the SQL create script resource."},
        {"empty script", &empty, "Quillon", &version, "Failed to locate the SQL create script resource."},
        {"empty file version", &script, "Quillon", &empty, ""},
        {"no version table", &script, "Quillon", nullptr, ""},
        {"no base name", &script, nullptr, &version, ""},
        {"empty base name", &script, "", &version, ""},
    };
    for (const Case& c : cases) {
        // Old content shows that a failing call clears both strings rather than leaving them from
        // an earlier one.
        std::string path = "old";
        std::string error = "old";
        EXPECT_FALSE(kxCDatabase::PrepareDatabaseFrom(path, error, c.script, "", c.baseName, c.version, true))
            << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(path, "") << c.name;
    }
    std::string path;
    std::string error;
    // No script has this id, so PrepareDatabase passes a null script on and the failure is the
    // same as in the first case.
    EXPECT_FALSE(kxCDatabase::PrepareDatabase(path, error, 999, 157, "Quillon", false));
    EXPECT_EQ(error, "Failed to locate the SQL create script resource.");
}

TEST_F(DatabaseTest, FileInPlaceOfTheFolder) {
    // The temporary stream closes at the end of the statement, which leaves a plain file under the
    // folder's name. Creating the folder then fails, and the status shows something that exists
    // but is no folder.
    std::ofstream("KELTRIX_DB") << "x";
    std::string path = "old";
    std::string error;
    kxDBFailure failure;
    // The null required table turns off the checks of the database file; the folder is tested
    // regardless.
    EXPECT_FALSE(kxCDatabase::PrepareDatabase(path, error, 144, 157, "Quillon", false, nullptr, &failure));
    EXPECT_EQ(error, "Failed to create database directory: KELTRIX_DB");
    EXPECT_EQ(kxDBFailure::EClass::kRefused, failure.kind);
    EXPECT_EQ(path, "");
}

// A failure carries SQLite's extended result code and the errno behind it, whichever road it takes: the
// database object, a record set on it, the guard, the preparation; refusals of the program's own are a
// class of their own.
TEST_F(DatabaseTest, FailuresCarrySQLitesCodes) {
    std::filesystem::create_directory("KELTRIX_DB");
    // These bytes do not begin with SQLite's header, so the engine rejects the file as no
    // database. An empty file would not do, since SQLite takes it for an empty database.
    std::ofstream("KELTRIX_DB/junk.db") << std::string(4096, 'x');
    kxCDatabase db;
    db.Open("t.db");
    db.ExecuteSQL("CREATE TABLE t (x NOT NULL)", true);
    struct Case {
        const char* name;
        std::function<void()> fail;
        int code;
        int systemErrno;
    };
    // An errno is expected only where a system call failed, here for the missing folder. The
    // constraint case expects the extended code, which names NOT NULL, instead of the general
    // SQLITE_CONSTRAINT.
    const Case cases[] = {
        {"a folder that is not there", [] { kxCDatabase().Open("missing/t.db"); }, SQLITE_CANTOPEN, ENOENT},
        {"not a database", [] { kxCDatabase().Open("KELTRIX_DB/junk.db"); }, SQLITE_NOTADB, 0},
        {"a constraint, by its extended code", [&] { db.ExecuteSQL("INSERT INTO t VALUES (NULL)", true); },
         SQLITE_CONSTRAINT_NOTNULL, 0},
        {"through a record set",
         [&] {
             // The set works on db, and its failing query names a table that does not exist, which
             // SQLite reports as a plain SQLITE_ERROR.
             kxCRecordset set(&db);
             set.Open(kxCRecordset::kDefaultOpenType, "SELECT * FROM none");
         },
         SQLITE_ERROR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<kxDBFailure> failure = kxCatchDBFailure(c.fail);
        // Stops the test when nothing was thrown, because the lines below read through the
        // optional.
        ASSERT_TRUE(failure);
        EXPECT_EQ(c.code, failure->code);
        EXPECT_EQ(c.systemErrno, failure->systemErrno);
        EXPECT_EQ(kxDBFailure::EClass::kEngine, failure->kind);
        EXPECT_FALSE(failure->text.empty());
    }
    db.Close();

    // The preparation: SQLite's code, or the refusal of what is not of its kind.
    const std::string version = "1.0";
    const std::string script = "CREATE TABLE BATCH (x);";
    std::string path, error;
    kxDBFailure failure;
    // Base and version 1.0 compose exactly this path, so the preparation meets the bad file and
    // checks it because BATCH is required.
    std::ofstream("KELTRIX_DB/Base_1_0.db") << std::string(4096, 'x');
    EXPECT_FALSE(kxCDatabase::PrepareDatabaseFrom(path, error, &script, "", "Base", &version, false, "BATCH",
                                                  &failure));
    EXPECT_EQ(SQLITE_NOTADB, failure.code);
    EXPECT_EQ(kxDBFailure::EClass::kEngine, failure.kind);
    std::filesystem::remove("KELTRIX_DB/Base_1_0.db");
    // With the bad file removed, the -shm name is all that is in the way. Opening a FIFO can block
    // until another process opens its other end, so it has to be refused from its status alone.
    ASSERT_EQ(0, ::mkfifo("KELTRIX_DB/Base_1_0.db-shm", 0600));
    EXPECT_FALSE(kxCDatabase::PrepareDatabaseFrom(path, error, &script, "", "Base", &version, false, "BATCH",
                                                  &failure));
    // The same record is used for both calls. The preparation resets it at the start, so this kind
    // belongs to the second failure.
    EXPECT_EQ(kxDBFailure::EClass::kRefused, failure.kind);
    EXPECT_EQ("not a plain file: KELTRIX_DB/Base_1_0.db-shm", error);
    EXPECT_FALSE(std::filesystem::exists("KELTRIX_DB/Base_1_0.db")) << "nothing made beside a FIFO";
}

TEST_F(DatabaseTest, FailingStatementLeavesTheFileUpToIt) {
    // The middle statement fails: a has been created by then and stays, and b after it is not
    // reached.
    const std::string script = "CREATE TABLE a (x);\r\nBAD STATEMENT;\r\nCREATE TABLE b (y);";
    const std::string version = "1.0";
    std::string path;
    std::string error;
    EXPECT_FALSE(kxCDatabase::PrepareDatabaseFrom(path, error, &script, "", "Base", &version, false));
    EXPECT_EQ(error, "near \"BAD\": syntax error");
    // The path is given even though the call failed, because it is composed before the script
    // runs.
    EXPECT_EQ(path, "KELTRIX_DB/Base_1_0.db");
    kxCDatabase db;
    db.Open(path.c_str());
    EXPECT_TRUE(db.TableExists("a"));
    EXPECT_FALSE(db.TableExists("b"));
}

TEST_F(DatabaseTest, ExtraScriptRunsAfterTheScript) {
    const std::string script = "CREATE TABLE a (x);\r\nINSERT INTO a VALUES (1);";
    const std::string version = "1.0";
    std::string path;
    std::string error;
    // The update changes a row only if the first script's insert has already run, so reading 2
    // proves the order.
    ASSERT_TRUE(kxCDatabase::PrepareDatabaseFrom(path, error, &script, "UPDATE a SET x = 2;", "Base",
                                                 &version, false));
    kxCDatabase db;
    db.Open(path.c_str());
    EXPECT_EQ(Column(db, "SELECT x FROM a"), "2");
    EXPECT_FALSE(kxCDatabase::IsDatabaseVersionCurrent(path.c_str()));  // no VERSION table
}

TEST_F(DatabaseTest, ScriptResourcesHaveCrLfLineEnds) {
    std::string script;
    ASSERT_TRUE(LoadScriptResource(kBatchSchemaScriptId, script));
    // A backwards search limited to position 0 can match only at the start, so this tests that the
    // script begins with the text.
    EXPECT_EQ(script.rfind("CREATE TABLE IF NOT EXISTS STORE_AND_FORWARD (\r\n\tId INTEGER", 0), 0u);
    // The first line feed followed by a tab must sit one place behind a carriage return, otherwise
    // the two searches would find different spots.
    EXPECT_EQ(script.find("\n\t", 0), script.find("\r\n\t", 0) + 1);
    std::string extra;
    ASSERT_TRUE(LoadScriptResource(kBatchSchemaExtraScriptId, extra));
    EXPECT_NE(extra.find("\r\nALTER TABLE BATCH ADD COLUMN AuthBatchNo varchar (50) NULL;\r\n"),
              std::string::npos);
    const std::string stamp =
        "\r\nINSERT OR REPLACE INTO VERSION (Id,Name,Release ) VALUES (4,'TERMINAL DATABASE','5.00');\r\n";
    // The stamp of the release has to be the last thing in the script. As a failing statement ends
    // the run, a script that breaks off earlier does not write release 5.00.
    EXPECT_EQ(extra.rfind(stamp), extra.size() - stamp.size());
    // Equal counts catch a line feed without its carriage return, or the reverse, anywhere in the
    // text.
    EXPECT_EQ(std::count(extra.begin(), extra.end(), '\n'), std::count(extra.begin(), extra.end(), '\r'));
    // extra still holds the second script here, so the next line shows that an unknown id also
    // empties the output.
    EXPECT_FALSE(LoadScriptResource(1, extra));
    EXPECT_EQ(extra, "");
}

TEST_F(DatabaseTest, ExecuteSqlTranslatesAndKeepsTheStatementCurrent) {
    std::string path;
    std::string error;
    ASSERT_TRUE(kxCDatabase::PrepareDatabase(path, error, 144, 157, "Quillon", false));
    kxCDatabase db;
    // Option 8 has no bit in common with kOpenReadOnly (8 & 2 is 0), so the database opens for
    // writing and the inserts below work.
    EXPECT_TRUE(db.Open(path.c_str(), 8));
    EXPECT_EQ(db.GetConnectText()->GetText(), path.c_str());
    db.ExecuteSQL("INSERT INTO [dbo].BATCH (Id, eAccount) VALUES (1, 'ENC00001234')", true);
    EXPECT_EQ(db.RowsAffected(), 1);
    db.ExecuteSQL(
        "UPDATE BATCH SET BATCH.eAccount = 'CLEARED...' + RIGHT(BATCH.eAccount,4) WHERE BATCH.IsOpen = 1",
        false);
    // The last four characters of ENC00001234 are 1234, joined to the fixed text.
    EXPECT_EQ(Column(db, "SELECT eAccount FROM BATCH"), "CLEARED...1234");

    kxArray params;
    params.AddString(kxString("A+B"));
    // The plus in the statement becomes ||, while the one inside the bound value stays, giving
    // xA+B.
    db.ExecuteSQL("SELECT 'x' + ? AS v", params);
    kxStructure row;
    ASSERT_TRUE(db.FetchRow(&row));
    EXPECT_EQ(row.GetMember(kxString("v"))->GetString(), "xA+B");
    // The query yields a single row, so the second fetch finds the end. Null targets are turned
    // away before the connection is asked.
    EXPECT_FALSE(db.FetchRow(&row));
    EXPECT_FALSE(db.FetchRow(nullptr));
    EXPECT_FALSE(db.FetchValues(nullptr));

    std::vector<kxString> keys;
    // The bracketed owner is removed before the table is looked up; the call for VERSION below
    // does the same with the plain form.
    EXPECT_EQ(db.GetPrimaryKeyColumns(kxString("[dbo].BATCH"), keys), 1);
    EXPECT_EQ(keys.at(0), "Id");
    kxArray columns;
    EXPECT_EQ(db.GetColumns(kxString("dbo.VERSION"), columns), 3);
    // Both sides of the comparison are lowered, so batch finds BATCH. The name with a quote in the
    // next line is bound as one value and matches no table.
    EXPECT_TRUE(db.TableExists("batch"));
    EXPECT_FALSE(db.TableExists("x') OR 1=1 --"));
}

TEST_F(DatabaseTest, ClosedDatabaseReconnectsOrThrows) {
    // An object that was never opened: queries and closes answer false, zero or nothing, and only
    // executing a statement throws.
    kxCDatabase never;
    EXPECT_FALSE(never.IsOpen());
    EXPECT_EQ(never.GetConnectText(), nullptr);
    EXPECT_EQ(CDBErrorOf([&] { never.ExecuteSQL("CREATE TABLE t (x)", false); }),
              "Method \"Connect\" must be executed first.");
    EXPECT_FALSE(never.TableExists("t"));
    EXPECT_EQ(never.RowsAffected(), 0);
    never.Close();
    never.CloseStatement();

    kxCDatabase db;
    db.Open("plain.db");
    db.ExecuteSQL("CREATE TABLE t (x)", false);
    db.Close();
    EXPECT_FALSE(db.IsOpen());
    // This has to come before the insert, which reopens the database; it shows that asking for a
    // table does not.
    EXPECT_FALSE(db.TableExists("t"));
    // An UPDATE on the closed database is not skipped: the database is opened again first.
    db.ExecuteSQL("INSERT INTO t VALUES (1)", false);
    EXPECT_TRUE(db.IsOpen());
    // One row proves that the insert reached the same file after the reopen.
    EXPECT_EQ(Column(db, "SELECT COUNT(*) FROM t"), "1");

    kxCDatabase bad;
    EXPECT_EQ(CDBErrorOf([&] { bad.Open("no-such-folder/x.db"); }), "unable to open database file");
    // The failed open kept its connect text, so the statement tries the file again and reports the
    // open failure, not the message about connecting first.
    EXPECT_EQ(CDBErrorOf([&] { bad.ExecuteSQL("SELECT 1", false); }), "unable to open database file");
    EXPECT_EQ(CDBErrorOf([&] { db.ExecuteSQL("SELECT * FROM missing", false); }), "no such table: missing");
}

// A read-only open never makes a file: one that is missing or is no database fails, at the open and at the
// reopen a statement makes, and the folder is as it was.
TEST_F(DatabaseTest, ReadOnlyOpenOfAFileItCannotReadFailsAndMakesNothing) {
    std::filesystem::create_directory("KELTRIX_DB");
    std::ofstream("KELTRIX_DB/Notes.db") << "not a database";
    struct Case {
        const char* path;
        const char* error;
    };
    const Case cases[] = {
        {"KELTRIX_DB/Missing.db", "unable to open database file"},
        {"KELTRIX_DB/Notes.db", "file is not a database"},
    };
    // Taken once before the loop, so what either case leaves behind would show up in the
    // comparison.
    const std::string before = FolderPicture("KELTRIX_DB");
    for (const Case& c : cases) {
        kxCDatabase db;
        EXPECT_EQ(CDBErrorOf([&] { db.Open(c.path, kxCDatabase::kOpenReadOnly); }), c.error) << c.path;
        EXPECT_FALSE(db.IsOpen()) << c.path;
        // The statement reopens with the stored mode. If the read-only mode were lost here, the
        // missing file would be created and SELECT 1 would succeed.
        EXPECT_EQ(CDBErrorOf([&] { db.ExecuteSQL("SELECT 1", true); }), c.error) << c.path;
        EXPECT_EQ(FolderPicture("KELTRIX_DB"), before) << c.path;
    }
}

// A batch file another program wrote and closed (WAL journal, no -wal file beside it) is read as it is; a
// write through the read-only database fails, also after a reopen, and the folder keeps its files and bytes.
TEST_F(DatabaseTest, ReadOnlyOpenReadsAClosedWalFileAndChangesNothing) {
    std::filesystem::create_directory("KELTRIX_DB");
    {
        // The writer lives in its own block: when the last connection to a WAL database closes,
        // SQLite moves the rows into the file and removes the -wal file.
        kxCDatabase writer;
        writer.Open("KELTRIX_DB/Other.db");
        writer.ExecuteSQL("CREATE TABLE BATCH (Id INTEGER PRIMARY KEY, IsOpen tinyint)", true);
        writer.ExecuteSQL("INSERT INTO BATCH (IsOpen) VALUES (1)", true);
        writer.ExecuteSQL("INSERT INTO BATCH (IsOpen) VALUES (0)", true);
        EXPECT_EQ(Column(writer, "PRAGMA journal_mode"), "wal");
    }
    const std::string before = FolderPicture("KELTRIX_DB");
    // Checks the starting point; with a -wal file still there the test would be about another
    // situation.
    ASSERT_EQ(before.find("-wal"), std::string::npos);
    {
        kxCDatabase reader;
        ASSERT_TRUE(reader.Open("KELTRIX_DB/Other.db", kxCDatabase::kOpenReadOnly));
        EXPECT_EQ(Column(reader, "SELECT IsOpen FROM BATCH ORDER BY Id"), "1|0");
        EXPECT_EQ(CDBErrorOf([&] { reader.ExecuteSQL("INSERT INTO BATCH (IsOpen) VALUES (1)", true); }),
                  "attempt to write a readonly database");
        // After this the next statement has to reopen the file, which shows that the reopened
        // connection is read-only as well.
        reader.Close();
        EXPECT_EQ(CDBErrorOf([&] { reader.ExecuteSQL("DELETE FROM BATCH", true); }),
                  "attempt to write a readonly database");
        EXPECT_EQ(Column(reader, "SELECT COUNT(*) FROM BATCH"), "2");
    }
    // Compared after the reader is gone, so anything its closing might leave or remove is covered
    // too.
    EXPECT_EQ(FolderPicture("KELTRIX_DB"), before);

    // A later plain open of the same object writes again.
    kxCDatabase db;
    db.Open("KELTRIX_DB/Other.db", kxCDatabase::kOpenReadOnly);
    // The second open reuses the connection object and clears its read-only flag; the insert would
    // fail otherwise. Two rows from the writer and this one make 3.
    db.Open("KELTRIX_DB/Other.db");
    db.ExecuteSQL("INSERT INTO BATCH (IsOpen) VALUES (1)", true);
    EXPECT_EQ(Column(db, "SELECT COUNT(*) FROM BATCH"), "3");
}

// A file left by a writer that died holds its last rows in the -wal file beside it: the read-only open reads
// them, and leaves the -wal file there and the database's bytes as they were (moving the rows into the file
// is left to its own program).
TEST_F(DatabaseTest, ReadOnlyOpenReadsTheRowsOfAWriterThatDiedAndMovesNothing) {
    std::filesystem::create_directory("KELTRIX_DB");
    kxCDatabase writer;
    writer.Open("KELTRIX_DB/Live.db");
    writer.ExecuteSQL("CREATE TABLE BATCH (Id INTEGER PRIMARY KEY, IsOpen tinyint)", true);
    writer.ExecuteSQL("INSERT INTO BATCH (IsOpen) VALUES (1)", true);
    // The files as a kill would leave them: the writer is still open, so nothing has moved into the file.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        // Nothing is written between the copies, so the three files belong to the same state. The
        // row just inserted is still in the -wal file, so copying the database file alone would
        // lose it.
        std::filesystem::copy_file(std::string("KELTRIX_DB/Live.db") + suffix,
                                   std::string("KELTRIX_DB/Left.db") + suffix);
    }
    // Closing the writer changes only its own files. With Live.db removed as well, the picture
    // below is of the copies.
    writer.Close();
    std::filesystem::remove("KELTRIX_DB/Live.db");
    const std::string before = FolderPicture("KELTRIX_DB");
    // Without a copied -wal file there would be no pending rows and the test would prove nothing.
    ASSERT_NE(before.find("Left.db-wal="), std::string::npos);
    {
        kxCDatabase reader;
        reader.Open("KELTRIX_DB/Left.db", kxCDatabase::kOpenReadOnly);
        EXPECT_EQ(Column(reader, "SELECT COUNT(*) FROM BATCH"), "1");
    }
    // The hashes cover the database and its -wal file, so moving the row from one to the other, or
    // removing the -wal file at close, would show here.
    EXPECT_EQ(FolderPicture("KELTRIX_DB"), before);
}

}  // namespace
