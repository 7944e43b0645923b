/*
 * Compares the catalogue's lookups with lists written out by hand, and runs CheckTableSchema on
 * the columns of real SQLite tables. The lookup tests need no database. The TableCheck fixture
 * builds a database file from the schema script for each test, opens it, and passes the rows of
 * its column query to the check. Failing input is made in two ways: by creating altered copies of
 * BATCH in that file, or by editing the rows after they were read. The engine type 3 in many calls
 * is SQLite's.
 */
#include "localbatch/kxSchemaCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/db/kxConnectionFactory.h"
#include "foundation/db/kxSQLiteConnection.h"
#include "foundation/db/kxScriptResource.h"
#include "foundation/kxArray.h"
#include "foundation/kxException.h"
#include "foundation/kxStructure.h"
#include "foundation/kxVariant.h"
#include "tests/support/BatchSchema.h"
#include "tests/support/TempDir.h"

namespace {

// The expected names are repeated here instead of being taken from the catalogue, so a swapped or
// misspelt entry shows up. The assertions beside the catalogue's arrays compare only counts and
// would miss it.
TEST(SchemaCatalogue, NamesOfTablesColumnsTypesAndVersions) {
    const char* tables[] = {"VERSION", "BATCH", "DECLINE", "STORE_AND_FORWARD", "STORE_AND_FORWARD_DETAIL"};
    for (int32_t id = 1; id <= 5; ++id) EXPECT_EQ(kxString(tables[id - 1]), GetTableNameById(id));
    // One id below and one above the valid range: both give an empty string, not an error.
    EXPECT_EQ(kxString(), GetTableNameById(0));
    EXPECT_EQ(kxString(), GetTableNameById(6));

    const char* columns[] = {
        "Account",
        "eAccount",
        "AccountSource",
        "Address",
        "Arrival",
        "AuthAmount",
        "AuthCode",
        "AVSResult",
        "BatchNo",
        "CardType",
        "CashBackAmount",
        "CheckData",
        "ClientAddress",
        "CustomerCode",
        "CVVResult",
        "DateCreated",
        "DateUpdated",
        "Departure",
        "Expiration",
        "eExpiration",
        "FreeText",
        "GratuityAmount",
        "Id",
        "InvoiceNo",
        "Is250",
        "IsHeld",
        "IsOpen",
        "Memo",
        "Name",
        "NetDate",
        "NetTime",
        "OperatorId",
        "ParentId",
        "PostDate",
        "PostTime",
        "PS2000Data",
        "PurchaseAmount",
        "Reference",
        "Release",
        "Request",
        "Response",
        "Sequence",
        "SettleData",
        "Status",
        "TaxAmount",
        "TraceData",
        "TranAmount",
        "TranCode",
        "TransDateTime",
        "ZipCode",
        "TextResponse",
        "IsSAF",
    };
    // A fatal assertion, because the loop below indexes the array up to 51 and must not run on a
    // shorter list.
    ASSERT_EQ(52u, std::size(columns));
    // Both directions are checked for every id, so a name that appeared twice in the catalogue
    // would fail on the way back from name to id.
    for (int32_t id = 1; id <= 52; ++id) {
        EXPECT_EQ(kxString(columns[id - 1]), GetColumnNameById(id));
        EXPECT_EQ(id, GetColumnIdByName(kxString(columns[id - 1])));
    }
    EXPECT_EQ(kxString(), GetColumnNameById(53));
    // "Id" is the 23rd name; the lower-case spelling is unknown because column names are looked up
    // exactly.
    EXPECT_EQ(23, GetColumnIdByName(kxString("Id")));
    EXPECT_EQ(-1, GetColumnIdByName(kxString("id")));

    const char* types[] = {"integer", "real", "datetime", "varchar", "char", "money", "tinyint"};
    for (int32_t id = 1; id <= 7; ++id) EXPECT_EQ(kxString(types[id - 1]), GetTypeNameById(id));
    EXPECT_EQ(kxString(), GetTypeNameById(8));

    EXPECT_EQ(kxString("DB_STAMP"), GetVersionKindName(1));
    EXPECT_EQ(kxString("Corvane ML/XML Version VT"), GetVersionKindName(2));
    EXPECT_EQ(kxString("CORVANE Administrator Version"), GetVersionKindName(3));
    EXPECT_EQ(kxString("Store And Forward"), GetVersionKindName(4));
    EXPECT_EQ(kxString(), GetVersionKindName(5));
}

TEST(SchemaCatalogue, TableAndTypeNameTests) {
    EXPECT_TRUE(IsTableName(kxString("BATCH"), true));
    EXPECT_FALSE(IsTableName(kxString("batch"), true));
    EXPECT_TRUE(IsTableName(kxString("batch"), false));
    // Table names must match in full: "BATCHES" begins with a table name but is not one.
    EXPECT_FALSE(IsTableName(kxString("BATCHES"), false));

    struct Case {
        const char* text;
        bool caseSensitive;
        bool type;
    };
    // Covers the prefix rule from both sides. "char(10)" passes because text may follow the type
    // name, " integer" fails because leading white space is not skipped, and "int" fails because
    // it is only the start of a type name. "Tinyint" fails only because its case counts.
    const Case cases[] = {
        {"VARCHAR (6000)", false, true}, {"INTEGER", false, true},  {"money", false, true},
        {"tinyint", true, true},         {"Tinyint", true, false},  {"char(10)", false, true},
        {"text", false, false},          {"numeric", false, false}, {"", false, false},
        {" integer", false, false},      {"int", false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.type, IsTypeName(kxString(c.text), c.caseSensitive)) << c.text;
}

// A definition written as "Name type, Name type, ...".
std::string Describe(const kxColumnList* columns) {
    // A null list gives "none", which keeps a missing definition apart from an empty one,
    // described as an empty string.
    if (!columns) return "none";
    std::string out;
    for (const kxColumnDef& column : *columns) {
        if (!out.empty()) out += ", ";
        out += GetColumnNameById(column.columnId).Str() + " " + GetTypeNameById(column.typeId).Str();
    }
    return out;
}

// Comparing one string per table fixes the order and type of each column as well as its name.
// CheckTableSchema ignores the order and the catalogued type, so a mistake in either would not
// show in the TableCheck tests.
TEST(SchemaCatalogue, TableDefinitions) {
    EXPECT_EQ(
        "Id integer, DateCreated datetime, DateUpdated datetime, Status integer, Request varchar, "
        "Response varchar, ParentId integer",
        Describe(GetTableColumns(kxTable::StoreAndForward)));
    EXPECT_EQ(
        "Id integer, CardType varchar, TranCode varchar, Account varchar, Expiration varchar, "
        "PurchaseAmount money, GratuityAmount money, CashBackAmount money, AuthAmount money, "
        "AuthCode varchar, Reference varchar, OperatorId varchar, InvoiceNo varchar",
        Describe(GetTableColumns(kxTable::StoreAndForwardDetail)));
    EXPECT_EQ(
        "Id integer, IsOpen tinyint, IsHeld tinyint, Is250 tinyint, BatchNo varchar, Sequence varchar, "
        "Status varchar, TranCode varchar, CardType varchar, Account varchar, Expiration varchar, "
        "AccountSource varchar, TranAmount money, PurchaseAmount money, GratuityAmount money, "
        "CashBackAmount money, AuthAmount money, TaxAmount money, OperatorId varchar, AuthCode varchar, "
        "Reference varchar, CustomerCode varchar, Arrival varchar, Departure varchar, ZipCode varchar, "
        "Address varchar, Memo varchar, Response varchar, TransDateTime datetime, PostDate varchar, "
        "PostTime varchar, NetDate varchar, NetTime varchar, ClientAddress varchar, FreeText varchar, "
        "CheckData varchar, SettleData varchar, AVSResult varchar, CVVResult varchar, PS2000Data varchar, "
        "TraceData varchar, InvoiceNo varchar, eAccount varchar, eExpiration varchar",
        Describe(GetTableColumns(kxTable::Batch)));
    EXPECT_EQ(
        "Id integer, IsSAF tinyint, Status varchar, TranCode varchar, CardType varchar, Account varchar, "
        "AccountSource varchar, PurchaseAmount money, GratuityAmount money, CashBackAmount money, "
        "OperatorId varchar, Reference varchar, InvoiceNo varchar, NetDate varchar, NetTime varchar, "
        "TextResponse varchar",
        Describe(GetTableColumns(kxTable::Decline)));
    // VERSION is a known table without a definition, while 0 and 6 are unknown ids; callers get
    // null for all three.
    EXPECT_EQ("none", Describe(GetTableColumns(kxTable::Version)));
    EXPECT_EQ("none", Describe(GetTableColumns(0)));
    EXPECT_EQ("none", Describe(GetTableColumns(6)));
}

// A SQLite file built from the program's batch schema script, read through the store's own connection kind.
class TableCheck : public ::testing::Test {
protected:
    // The script is run on the file first, so the tables already exist when the connection under
    // test opens it. The ASSERT lines end SetUp early on a failure, and GoogleTest then skips the
    // test body, so no test uses a connection that was never made.
    void SetUp() override {
        testsupport::UseBatchSchema();
        std::string script;
        ASSERT_TRUE(LoadScriptResource(kBatchSchemaScriptId, script));
        kxString error;
        ASSERT_TRUE(kxSQLiteConnection::RunScript(path_.c_str(), script.c_str(), &error)) << error.Text();
        connection_ = CreateLocalBatchConnection(kLocalBatchSQLite);
        kxSecuredString database;
        kxSecuredString::SetText(database, path_.c_str());
        connection_->Connect(kxSecuredString(), kxSecuredString(), kxSecuredString(), kxSecuredString(),
                             database, 0, 0);
    }

    // FAIL leaves only this helper. The calling test is marked as failed but goes on, so a refused
    // CREATE TABLE can be followed by a second failure from the check itself.
    void Run(const std::string& sql) {
        kxSecuredString text;
        kxSecuredString::SetText(text, sql.c_str());
        try {
            connection_->Execute(text, true);
            connection_->CloseStatement();
        } catch (const kxException& e) {
            FAIL() << e.Message().Text();  // a test statement that SQLite refused
        }
    }

    kxArray Columns(const char* table) {
        kxArray rows;
        kxSecuredString name;
        kxSecuredString::SetText(name, table);
        connection_->GetColumns(name, rows);
        return rows;
    }

    // Takes the names from the catalogue, so a table built from them differs from the definition
    // only where a case changes it. The pointer can be dereferenced because Batch has a
    // definition.
    static std::vector<std::string> BatchColumnNames() {
        std::vector<std::string> names;
        for (const kxColumnDef& column : *GetTableColumns(kxTable::Batch)) {
            names.push_back(GetColumnNameById(column.columnId).Str());
        }
        return names;
    }

    // The order of these members matters: path_ is built from dir_, so dir_ comes first.
    // Destruction runs the other way, so the connection is gone before the directory object is.
    testsupport::TempDir dir_;
    std::string path_ = dir_ / "batch.db";
    std::unique_ptr<kxDatabaseConnection> connection_;
};

TEST_F(TableCheck, TablesOfTheSchemaScriptPass) {
    EXPECT_TRUE(CheckTableSchema(kxTable::Batch, Columns("BATCH"), kxDatabaseConnection::kEngineSQLite));
    EXPECT_TRUE(CheckTableSchema(kxTable::Decline, Columns("DECLINE"), kxDatabaseConnection::kEngineSQLite));
    EXPECT_TRUE(CheckTableSchema(kxTable::StoreAndForward, Columns("STORE_AND_FORWARD"), 3));
    EXPECT_TRUE(CheckTableSchema(kxTable::StoreAndForwardDetail, Columns("STORE_AND_FORWARD_DETAIL"), 3));
    // Another table's columns, the VERSION table and unknown ids fail.
    EXPECT_FALSE(CheckTableSchema(kxTable::Batch, Columns("DECLINE"), 3));
    EXPECT_FALSE(CheckTableSchema(kxTable::Version, Columns("VERSION"), 3));
    EXPECT_FALSE(CheckTableSchema(0, Columns("BATCH"), 3));
    EXPECT_FALSE(CheckTableSchema(6, Columns("BATCH"), 3));
    EXPECT_FALSE(CheckTableSchema(kxTable::Batch, kxArray(), 3));
    // Only SQLite's rows are read.
    EXPECT_FALSE(CheckTableSchema(kxTable::Batch, Columns("BATCH"), kxDatabaseConnection::kEngineSqlServer));
}

// Builds one table per case from the BATCH names and varies a single property. The columns other
// than IsOpen are all declared varchar (50), even those catalogued as integer or money, so the
// passing cases also show that the catalogued type is not compared.
TEST_F(TableCheck, VariantsOfTheBatchTable) {
    struct Case {
        const char* name;
        std::string rename;    // the column IsOpen is declared under this name
        std::string openType;  // and with this type
        bool extra;            // a 45th column
        bool drop;             // eExpiration left out
        bool reverse;          // columns in reverse order
        bool passes;
    };
    const Case cases[] = {
        {"as catalogued", "IsOpen", "tinyint", false, false, false, true},
        {"in reverse order", "IsOpen", "tinyint", false, false, true, true},
        {"declared VARCHAR (6000)", "IsOpen", "VARCHAR (6000)", false, false, false, true},
        {"declared INTEGER", "IsOpen", "INTEGER", false, false, false, true},
        {"declared money", "IsOpen", "money", false, false, false, true},
        {"declared datetime", "IsOpen", "datetime", false, false, false, true},  // any of the seven passes
        {"declared text", "IsOpen", "text", false, false, false, false},
        {"declared numeric", "IsOpen", "numeric", false, false, false, false},
        {"declared without a type", "IsOpen", "", false, false, false, false},
        {"named isopen", "isopen", "tinyint", false, false, false, false},
        {"with a 45th column", "IsOpen", "tinyint", true, false, false, false},
        {"with a column missing", "IsOpen", "tinyint", false, true, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database file, so each gets a table name of its own, T1 to T12.
        const std::string table = "T" + std::to_string(++n);
        std::vector<std::string> columns;
        for (const std::string& name : BatchColumnNames()) {
            if (c.drop && name == "eExpiration") continue;
            // With an empty openType the column is declared by name alone, which SQLite allows.
            // Its declared type is then no type name, and the check fails.
            columns.push_back(name == "IsOpen" ? c.rename + " " + c.openType : name + " varchar (50)");
        }
        // An extra column makes 45 against 44 and a dropped one 43, so both cases end at the
        // count, before a row is read.
        if (c.extra) columns.push_back("Extra varchar (50)");
        if (c.reverse) std::reverse(columns.begin(), columns.end());
        std::string sql = "CREATE TABLE " + table + " (";
        for (size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + columns[i];
        Run(sql + ")");
        EXPECT_EQ(c.passes, CheckTableSchema(kxTable::Batch, Columns(table.c_str()), 3));
    }
}

TEST_F(TableCheck, RowsThatAreNotStructuresCountButNeverMatch) {
    kxArray rows = Columns("BATCH");
    // Fixes the count that the edits below rely on: index 43 has to be the last row.
    ASSERT_EQ(44u, rows.GetCount());
    kxArray extra = rows;
    extra.AddInteger(1);
    EXPECT_FALSE(CheckTableSchema(kxTable::Batch, extra, 3));  // 45 rows

    kxArray replaced = rows;
    // Removing one row and adding an integer brings the count back to 44, so the check gets past
    // the count and has to fail in the search. eExpiration is the last column looked for, so the
    // other 43 are found first.
    replaced.RemoveAt(43);
    replaced.AddInteger(1);
    EXPECT_FALSE(CheckTableSchema(kxTable::Batch, replaced, 3));  // 44 rows, eExpiration missing
}

TEST_F(TableCheck, RowsWithoutTheirMembersThrow) {
    kxArray noName = Columns("BATCH");
    // Id is found at row 0 before the search gets to row 5, so the exception comes from a later
    // column. It comes at the latest when the column of row 5 itself is looked for, since no row
    // carries that name and the search runs into the nameless one.
    noName.GetAt(5)->GetStructure()->Remove(kxString("name"));
    EXPECT_THROW(CheckTableSchema(kxTable::Batch, noName, 3), kxException);

    kxArray noType = Columns("BATCH");
    noType.GetAt(0)->GetStructure()->Remove(kxString("type"));  // Id, the first column looked for
    EXPECT_THROW(CheckTableSchema(kxTable::Batch, noType, 3), kxException);

    // A connection without secure results gives plain String names.
    kxSQLiteConnection plain;
    kxSecuredString database;
    kxSecuredString::SetText(database, path_.c_str());
    plain.Connect(kxSecuredString(), kxSecuredString(), kxSecuredString(), kxSecuredString(), database, 0, 0);
    kxArray plainRows;
    kxSecuredString table;
    kxSecuredString::SetText(table, "BATCH");
    plain.GetColumns(table, plainRows);
    EXPECT_THROW(CheckTableSchema(kxTable::Batch, plainRows, 3), kxException);
}

}  // namespace
