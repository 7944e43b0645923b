/*
 * Runs kxCRecordset against a real SQLite file in a temporary directory, with small subclasses
 * whose members are bound to the columns of three test tables. The record sets work on one
 * connection, while a second one prepares rows and reads back what was stored, so a result is
 * checked in the database and not only in the members. Triggers record which columns an UPDATE
 * names, which lets the tests tell a changed column from one merely written again. A typical test
 * adds rows, opens a set, moves or edits, and then compares the members or a query's text.
 */
#include "foundation/db/kxCRecordset.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/kxArray.h"
#include "foundation/kxVariant.h"
#include "platform/Clock.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TempDir.h"

namespace {

// A small keyed table in the batch table's style. Tries and Note carry no declared type, so their stored
// type shows how each value was bound; Tries is bound to a long member and so is never NULL. Every SET of a
// column leaves its name in SETLOG.
constexpr char kSchema[] =
    "CREATE TABLE BATCH (Id INTEGER PRIMARY KEY NOT NULL, IsOpen tinyint NOT NULL DEFAULT 1,"
    " Status varchar (50) NULL DEFAULT 'A', CardType varchar (50) NULL, Account varchar (50) NULL,"
    " PurchaseAmount money NULL, GratuityAmount MONEY NULL, TransDateTime datetime NULL, Tries DEFAULT 0, "
    "Note);"
    "CREATE TABLE SETLOG (Name TEXT);"
    "CREATE TABLE NOKEY (A INTEGER, B TEXT);";
// Holds each column of BATCH except Id. SetUp makes one trigger per name, so a column missing here
// would be updated without leaving a trace in SETLOG.
const char* const kLoggedColumns[] = {"IsOpen",        "Status",         "CardType",
                                      "Account",       "PurchaseAmount", "GratuityAmount",
                                      "TransDateTime", "Tries",          "Note"};

// Converts in the zone the fixture has set for the process, so expected values and the record
// set's own conversions use the same local time.
time_t LocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return std::chrono::system_clock::to_time_t(
        platform::FromLocalTime(year, month, day, hour, minute, second));
}

// The record set the way the batch record sets are written: one bound member per column.
class TestBatchSet : public kxCRecordset {
public:
    using kxCRecordset::kxCRecordset;

    int32_t m_Id = 0;
    uint8_t m_IsOpen = 0;
    std::string m_Status;
    std::string m_CardType;
    std::string m_Account;
    std::string m_PurchaseAmount;
    std::string m_GratuityAmount;
    time_t m_TransDateTime = 0;
    int32_t m_Tries = 0;
    std::string m_Note;

    // The table was created as BATCH; SQLite compares table names without regard to case, so the
    // two spellings meet.
    std::string GetDefaultSQL() override { return "[Batch]"; }
    // The same bindings serve reading, AddNew, Edit's snapshot and the generated statements, so a
    // column that is not bound here is neither read into a member nor written by Update. Id,
    // IsOpen and Tries are bound as numbers and must not be NULL in a row that is read.
    void DoFieldExchange(kxCFieldExchange* fx) override {
        fx->SetFieldType(0);
        kxRFX_Long(fx, "[Id]", m_Id);
        kxRFX_Byte(fx, "[IsOpen]", m_IsOpen);
        kxRFX_Text(fx, "[Status]", m_Status);
        kxRFX_Text(fx, "[CardType]", m_CardType);
        kxRFX_Text(fx, "[Account]", m_Account);
        kxRFX_Text(fx, "[PurchaseAmount]", m_PurchaseAmount);
        kxRFX_Text(fx, "[GratuityAmount]", m_GratuityAmount);
        kxRFX_Date(fx, "[TransDateTime]", m_TransDateTime);
        kxRFX_Long(fx, "[Tries]", m_Tries);
        kxRFX_Text(fx, "[Note]", m_Note);
    }
};

// Card types with their purchase totals, grouped by the filter.
class CardTypeTotals : public kxCRecordset {
public:
    using kxCRecordset::kxCRecordset;
    std::string m_CardType;
    std::string GetDefaultSQL() override { return "[Batch]"; }
    // Binds only the grouped column, so each streamed row carries one card type and nothing that
    // would differ within a group.
    void DoFieldExchange(kxCFieldExchange* fx) override { kxRFX_Text(fx, "[CardType]", m_CardType); }
};

// Bound to a table without a primary key: Open can read its first row, but moving on needs keys
// the table cannot give.
class NoKeySet : public kxCRecordset {
public:
    using kxCRecordset::kxCRecordset;
    int32_t m_A = 0;
    std::string GetDefaultSQL() override { return "NOKEY"; }
    void DoFieldExchange(kxCFieldExchange* fx) override { kxRFX_Long(fx, "[A]", m_A); }
};

// The text of the kxCDBException that f throws (released here); fails the test when it throws none.
template <typename F>
std::string CDBErrorOf(F f) {
    // The exception arrives as a pointer, so it is caught as one and must be released here. The
    // text is copied before Delete, because the exception is gone afterwards. Exceptions of
    // another type are not caught and fail the test by themselves.
    try {
        f();
    } catch (kxCDBException* e) {
        std::string text = e->GetErrorText();
        kxCDBException::Delete(e);
        return text;
    }
    ADD_FAILURE() << "no kxCDBException";
    return {};
}

// Gives each test a fresh database file with empty tables. Record sets use db_; check_ is kept
// apart so that its queries do not disturb the statement a record set is stepping through.
class RecordsetTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_.Open(path_.c_str());
        check_.Open(path_.c_str());
        // Cuts one statement at a time out of kSchema, from its first word up to but not including
        // the next semicolon. This holds only as long as no statement contains a semicolon of its
        // own and each table created there is also named in this list.
        for (const std::string statement :
             {"CREATE TABLE BATCH", "CREATE TABLE SETLOG", "CREATE TABLE NOKEY"}) {
            const std::string all = kSchema;
            const size_t at = all.find(statement);
            Exec(all.substr(at, all.find(';', at) - at));
        }
        for (const char* column : kLoggedColumns) {
            // SQLite fires an UPDATE OF trigger when the column is named in the SET list, even if
            // the value stays the same. SETLOG therefore shows what Update chose to write, not
            // just what ended up different. Inserts do not fire these triggers.
            Exec(std::string("CREATE TRIGGER log_") + column + " AFTER UPDATE OF " + column +
                 " ON BATCH BEGIN INSERT INTO SETLOG VALUES ('" + column + "'); END");
        }
    }

    // Runs on check_, so what it changes reaches a record set only through the database file.
    void Exec(const std::string& sql) { check_.ExecuteSQL(sql.c_str(), true); }

    // Every row of a query on the checking connection: values joined by ',', rows by '|'; NULL as "null".
    std::string Query(const std::string& sql) {
        // Two rows of two columns come back as, for example, "1,VISA|2,null"; a query without rows
        // gives an empty string. Values appear as SQLite stored them, so an amount of 1.00 shows
        // as "1".
        check_.ExecuteSQL(sql.c_str(), true);
        kxArray values;
        std::string out;
        for (bool first = true; check_.FetchValues(&values); first = false) {
            if (!first) out += "|";
            for (uint32_t i = 0; i < values.GetCount(); ++i) {
                // Type 0 is taken as NULL and spelled out, which keeps it distinct from an empty
                // text in the expected strings.
                const kxVariant* value = values.GetAt(i);
                out +=
                    (i ? "," : "") + (value->GetType() == 0 ? std::string("null") : value->GetString().Str());
            }
        }
        return out;
    }

    // Rows with Id, IsOpen, CardType, Account and PurchaseAmount ("" for NULL).
    void AddRows(const std::vector<std::vector<std::string>>& rows) {
        // Each row needs all five entries. They are joined into the SQL text, so a value
        // containing a quote has to be inserted with parameters instead. Columns not named take
        // their defaults: Tries becomes 0, which its long member can hold, and Status becomes 'A'.
        for (const auto& r : rows) {
            Exec("INSERT INTO BATCH (Id, IsOpen, CardType, Account, PurchaseAmount) VALUES (" + r[0] + "," +
                 r[1] + ",'" + r[2] + "','" + r[3] + "'," + (r[4].empty() ? "NULL" : "'" + r[4] + "'") + ")");
        }
    }

    // The order of these members matters: path_ is built from dir_, and destruction runs in
    // reverse, so both database objects are gone before the directory object is.
    testsupport::TempDir dir_;
    std::string path_ = dir_ / "batch.db";
    kxCDatabase db_;
    kxCDatabase check_;
    // Fixes the zone for the length of the test, so that a stored local-time text gives the same
    // time_t whatever zone the machine is set to.
    testsupport::ScopedTimeZone tz_{testsupport::kEasternTime};
};

// --- Opening and moving
// -------------------------------------------------------------------------------------------

TEST_F(RecordsetTest, EmptyTableOpensAtBothEndsAndStaysThere) {
    TestBatchSet set(&db_);
    ASSERT_TRUE(set.Open());
    EXPECT_TRUE(set.IsBOF());
    EXPECT_TRUE(set.IsEOF());
    set.MoveNext();
    EXPECT_TRUE(set.IsBOF());
    EXPECT_TRUE(set.IsEOF());
    // Filled beforehand, so that a value left alone can be told from one that was set to empty.
    std::string text = "unchanged";
    set.GetFieldValue("Account", text);
    EXPECT_EQ(text, "unchanged");
}

TEST_F(RecordsetTest, KeyedSetMovesInFilterAndSortOrder) {
    AddRows({{"1", "1", "VISA", "1111", "1.00"},
             {"2", "0", "VISA", "2222", "2.00"},
             {"3", "1", "MC", "3333", "3.00"},
             {"4", "1", "AMEX", "4444", "4.00"}});
    TestBatchSet set(&db_);
    // Leaves out row 2. With the descending sort the remaining keys come as 4, 3, 1, so a walk in
    // key order would fail the comparison.
    set.m_strFilter = "IsOpen=1";
    set.m_strSort = "Account DESC";
    ASSERT_TRUE(set.Open());
    std::vector<std::string> seen;
    while (!set.IsEOF()) {
        EXPECT_FALSE(set.IsBOF());
        seen.push_back(std::to_string(set.m_Id) + ":" + set.m_Account);
        set.MoveNext();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"4:4444", "3:3333", "1:1111"}));
    // Running off the end sets only the end flag; both flags together mean that the set has no
    // rows at all.
    EXPECT_FALSE(set.IsBOF());

    set.MovePrev();  // back from the end onto the last row
    EXPECT_FALSE(set.IsEOF());
    EXPECT_EQ(set.m_Id, 1);

    // Requery starts over on the first row.
    ASSERT_TRUE(set.Requery());
    EXPECT_EQ(set.m_Id, 4);
    // The position starts afresh as well: this move goes from the first row to the second, not on
    // from the row where the set stood before Requery.
    set.MoveNext();
    EXPECT_EQ(set.m_Id, 3);
}

TEST_F(RecordsetTest, FilterParametersAreBoundAsValuesNeverAsSql) {
    // Two rows per account, so that the walk past the first row (by key) runs the bound filter too.
    const char* const accounts[] = {"1111", "x' OR '1'='1", "1; DELETE FROM BATCH; --", "a /* b */ --",
                                    "50%_"};
    int id = 0;
    // Ids count up across both loops, so account number n, counted from 0, gets 2n+1 for 12.34 and
    // 2n+2 for -5.00. "50%_" is number 4 and owns ids 9 and 10.
    for (const char* account : accounts) {
        for (const char* amount : {"12.34", "-5.00"}) {
            kxArray params;
            params.AddInteger(++id);
            params.AddString(kxString(account));
            params.AddString(kxString(amount));
            check_.ExecuteSQL("INSERT INTO BATCH (Id, Account, PurchaseAmount) VALUES (?, ?, ?)", params);
        }
    }
    struct Case {
        const char* name;
        std::vector<std::string> values;  // Account, then PurchaseAmount
        std::vector<int> ids;
    };
    // In the last case "12.340" is bound as text, but SQLite applies the money column's numeric
    // affinity before comparing, so it equals the stored 12.34.
    const Case cases[] = {
        {"plain", {"1111", "12.34"}, {1}},
        {"quote trick", {"x' OR '1'='1", "12.34"}, {3}},
        {"statement and comment", {"1; DELETE FROM BATCH; --", "-5.00"}, {6}},
        {"block comment", {"a /* b */ --", "12.34"}, {7}},
        {"wildcards are plain characters", {"50%_", "-5.00"}, {10}},
        {"an injection that matches nothing", {"' OR 1=1 --", "12.34"}, {}},
        {"an amount compares as a number", {"1111", "12.340"}, {1}},
    };
    for (const Case& c : cases) {
        TestBatchSet set(&db_);
        // AND binds tighter than OR, so this reads as two bracketed pairs. The third value matches
        // no account, which leaves the first pair alone to select rows; its purpose is to have a
        // mark on each side of the OR, filled in order.
        set.m_strFilter = "Account = ? AND PurchaseAmount = ? OR Account = ? AND Tries = 0";
        set.m_filterParams = {c.values[0], c.values[1], "no such account"};
        set.m_strSort = "Id";
        ASSERT_TRUE(set.Open()) << c.name;
        std::vector<int> seen;
        for (; !set.IsEOF(); set.MoveNext()) seen.push_back(set.m_Id);
        EXPECT_EQ(seen, c.ids) << c.name;
    }
    // Walking past the first row binds the filter again.
    TestBatchSet both(&db_);
    both.m_strFilter = "Account = ?";
    both.m_filterParams = {"x' OR '1'='1"};
    both.m_strSort = "Id DESC";
    ASSERT_TRUE(both.Open());
    std::vector<int> seen;
    for (; !both.IsEOF(); both.MoveNext()) seen.push_back(both.m_Id);
    EXPECT_EQ(seen, (std::vector<int>{4, 3}));
    // Five accounts with two rows each: the DELETE inside a bound value was compared as text and
    // removed nothing.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM BATCH"), "10");
}

TEST_F(RecordsetTest, OpenRefusesOtherOpenTypesAndMissingDatabase) {
    AddRows({{"1", "1", "VISA", "1111", ""}});
    TestBatchSet set(&db_);
    ASSERT_TRUE(set.Open());
    // Kept to show that a refused Open returns before it touches the state of the set that is
    // already open.
    const uint32_t status = set.GetStatus();
    EXPECT_FALSE(set.Open(0));
    EXPECT_EQ(set.GetStatus(), status);

    TestBatchSet orphan(nullptr);
    EXPECT_FALSE(orphan.Open());
    EXPECT_FALSE(orphan.IsOpen());
    EXPECT_TRUE(orphan.IsEOF());

    // A closed database is opened again from its connect text.
    db_.Close();
    ASSERT_TRUE(set.Open());
    EXPECT_EQ(set.m_Account, "1111");

    kxCDatabase never;  // never opened: no connect text to reopen from
    TestBatchSet unopened(&never);
    EXPECT_FALSE(unopened.Open());
}

TEST_F(RecordsetTest, SqlTextStreamsRowsAsFieldTexts) {
    AddRows({{"1", "1", "VISA", "1111", "1.25"}, {"2", "1", "MC", "2222", ""}});
    kxCRecordset set(&db_);
    ASSERT_TRUE(
        set.Open(kxCRecordset::kDefaultOpenType, "SELECT Id, CardType, Account FROM BATCH ORDER BY Id"));
    std::string id, card;
    set.GetFieldValue("Id", id);
    set.GetFieldValue("CardType", card);
    EXPECT_EQ(id + card, "1VISA");
    set.MoveNext();
    set.GetFieldValue("CardType", card);
    EXPECT_EQ(card, "MC");
    set.MoveNext();
    EXPECT_TRUE(set.IsEOF());
    EXPECT_FALSE(set.IsBOF());
    card = "kept";
    set.GetFieldValue("CardType", card);
    EXPECT_EQ(card, "kept");

    // Statements whose table cannot be told from the text still run.
    ASSERT_TRUE(set.Open(kxCRecordset::kDefaultOpenType, "SELECT 42 AS answer"));
    std::string answer;
    set.GetFieldValue("answer", answer);
    EXPECT_EQ(answer, "42");
    // The instance is opened again although its last result was never read to the end; the new
    // statement replaces the old one and its row.
    ASSERT_TRUE(set.Open(kxCRecordset::kDefaultOpenType, "SELECT Account FROM BATCH\nWHERE Id = 2"));
    set.GetFieldValue("Account", answer);
    EXPECT_EQ(answer, "2222");
}

TEST_F(RecordsetTest, FailuresSurfaceAsDatabaseExceptions) {
    kxCRecordset plain(&db_);
    EXPECT_NE(CDBErrorOf([&] {
                  plain.Open(kxCRecordset::kDefaultOpenType, "SELECT nothing FROM BATCH WHERE");
              }).find("syntax error"),
              std::string::npos);

    // Without a single-column key the first move cannot load the keys.
    Exec("INSERT INTO NOKEY VALUES (1, 'x')");
    Exec("INSERT INTO NOKEY VALUES (2, 'y')");
    NoKeySet noKey(&db_);
    // Succeeds because reading the first row needs no key; only the move below has to load the
    // keys.
    ASSERT_TRUE(noKey.Open());
    EXPECT_EQ(noKey.m_A, 1);
    EXPECT_FALSE(CDBErrorOf([&] { noKey.MoveNext(); }).empty());
}

// --- Adding and editing
// -------------------------------------------------------------------------------------------

TEST_F(RecordsetTest, AddNewInsertsOnlyTheMembersGivenWithTheirTypes) {
    TestBatchSet set(&db_);
    ASSERT_TRUE(set.Open());
    set.AddNew();
    // These four are the "no value" markers for a long, a byte, a date and a text member. Update
    // leaves out a member that still holds its marker, so the database supplies the column's
    // default or NULL.
    EXPECT_EQ(set.m_Id, 0x4A4D4120);
    EXPECT_EQ(set.m_IsOpen, 255);
    EXPECT_EQ(set.m_TransDateTime, 0);
    EXPECT_EQ(set.m_Status, "");
    set.m_Account = "5555";
    set.m_Tries = 3;
    // Neither Tries nor Note has a declared type, so SQLite converts nothing: 3 must arrive as an
    // integer and "12" as text for the typeof checks to pass.
    set.m_Note = "12";
    ASSERT_TRUE(set.Update());
    // Left out: Id (assigned), IsOpen and Status (their defaults), the rest NULL.
    EXPECT_EQ(Query("SELECT Id, IsOpen, Status, CardType, Account, PurchaseAmount, TransDateTime, Tries,"
                    " typeof(Tries), Note, typeof(Note) FROM BATCH"),
              "1,1,A,null,5555,null,null,3,integer,12,text");

    // A byte member is an integer parameter, a date a local-time text.
    set.AddNew();
    // Zero is a value here, unlike the marker 255, so it must be inserted and not replaced by the
    // column's default of 1.
    set.m_IsOpen = 0;
    set.m_TransDateTime = LocalTime(2024, 1, 5, 14, 3, 7);
    ASSERT_TRUE(set.Update());
    EXPECT_EQ(Query("SELECT IsOpen, typeof(IsOpen), TransDateTime FROM BATCH WHERE Id = 2"),
              "0,integer,2024-01-05 14:03:07");
}

TEST_F(RecordsetTest, SecondAddNewStartsFromCleanBindings) {
    TestBatchSet set(&db_);
    ASSERT_TRUE(set.Open());
    set.AddNew();
    set.m_Account = "1111";
    // No Update came in between, so the first addition is dropped: the members get their markers
    // again and "1111" reaches no row.
    set.AddNew();
    EXPECT_EQ(set.m_Account, "");
    set.m_CardType = "VISA";
    ASSERT_TRUE(set.Update());
    EXPECT_EQ(Query("SELECT CardType, Account FROM BATCH"), "VISA,null");
}

TEST_F(RecordsetTest, EditWritesOnlyChangedColumnsByKey) {
    AddRows({{"1", "1", "VISA", "1111", "1.00"}, {"2", "1", "MC", "2222", "2.00"}});
    TestBatchSet set(&db_);
    ASSERT_TRUE(set.Open());
    // Moving first makes the edited row one that was reached through the key cache. The second
    // half of the test covers the row Open itself read, whose key is held separately.
    set.MoveNext();
    ASSERT_EQ(set.m_Id, 2);
    set.Edit();
    set.m_Account = "9999";
    ASSERT_TRUE(set.Update());
    EXPECT_EQ(Query("SELECT Name FROM SETLOG"), "Account");
    // Amounts show as 1 and 2 because the money column's numeric affinity stores "1.00" as the
    // integer 1. Row 1 is listed to show that the key kept the UPDATE off it.
    EXPECT_EQ(Query("SELECT Id, CardType, Account, PurchaseAmount FROM BATCH ORDER BY Id"),
              "1,VISA,1111,1|2,MC,9999,2");

    // Editing the row Open read (before any move) keys on that row.
    ASSERT_TRUE(set.Requery());
    set.Edit();
    set.m_IsOpen = 0;
    set.m_Tries = 5;
    ASSERT_TRUE(set.Update());
    EXPECT_EQ(Query("SELECT Id, IsOpen, Tries FROM BATCH ORDER BY Id"), "1,0,5|2,1,0");
    // The log was not cleared in between, so the Account entry of the first update is still there
    // beside the two new ones. Sorting keeps the check independent of the order in which the
    // triggers fired.
    EXPECT_EQ(Query("SELECT Name FROM SETLOG ORDER BY Name"), "Account|IsOpen|Tries");
}

TEST_F(RecordsetTest, UpdateWithNothingToWriteRunsNoStatement) {
    AddRows({{"1", "1", "VISA", "1111", "1.00"}});
    TestBatchSet set(&db_);
    ASSERT_TRUE(set.Open());
    // A successful insert first, so that a leftover change count of 1 would show.
    set.AddNew();
    set.m_Account = "2222";
    ASSERT_TRUE(set.Update());
    // Puts the set back on a stored row, so that the Edit below snapshots real values and not the
    // leftovers of the insert.
    ASSERT_TRUE(set.Requery());

    set.Edit();
    EXPECT_FALSE(set.Update());  // nothing changed
    set.AddNew();
    EXPECT_FALSE(set.Update());  // every member left without a value
    EXPECT_EQ(Query("SELECT count(*) FROM BATCH"), "2");
    // Stays at zero although a row was inserted, since the triggers react to UPDATE only.
    EXPECT_EQ(Query("SELECT count(*) FROM SETLOG"), "0");
    EXPECT_FALSE(set.Update());  // neither adding nor editing
}

TEST_F(RecordsetTest, SecondEditAndCancelRestoreTheMembers) {
    AddRows({{"1", "1", "VISA", "1111", "1.00"}});
    TestBatchSet set(&db_);
    ASSERT_TRUE(set.Open());
    set.Edit();
    set.m_Account = "changed";
    set.m_Tries = 9;
    set.Edit();
    EXPECT_EQ(set.m_Account, "1111");
    EXPECT_EQ(set.m_Tries, 0);
    // The second Edit ends the editing state as well as restoring the members, which is why a
    // third Edit is needed below before anything can be changed.
    EXPECT_EQ(set.GetStatus() & kxCRecordset::eEditing, 0u);

    set.Edit();
    set.m_CardType = "MC";
    set.CancelUpdate();
    EXPECT_EQ(set.m_CardType, "VISA");
    EXPECT_FALSE(set.Update());
    EXPECT_EQ(Query("SELECT CardType, Account FROM BATCH"), "VISA,1111");
}

TEST_F(RecordsetTest, UpdateOfAVanishedRowIsFalse) {
    AddRows({{"1", "1", "VISA", "1111", "1.00"}});
    TestBatchSet set(&db_);
    ASSERT_TRUE(set.Open());
    // Removes the row behind the set's back. Edit still works, because it only snapshots the
    // members; the UPDATE then finds no row with that key, changes nothing, and this counts as
    // false, not as an exception.
    Exec("DELETE FROM BATCH");
    set.Edit();
    set.m_Account = "2222";
    EXPECT_FALSE(set.Update());
}

// --- Values
// -------------------------------------------------------------------------------------------------------

TEST(NormalizeAmountTest, GivesTwoDecimals) {
    // Covers missing decimals, one decimal, a bare point and longer tails of zeros.
    // "+12.5000000000" loses its plus sign and then its extra zeros to give "12.50"; "++4" shows
    // that repeated plus signs go too, while a minus sign stays.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", "0.00"},
        {"12", "12.00"},
        {"12.5", "12.50"},
        {"12.50", "12.50"},
        {"+12.5000000000", "12.50"},
        {"-3.1", "-3.10"},
        {"0.3000000000", "0.30"},
        {"7.", "7.00"},
        {"++4", "4.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(kxCRecordset::NormalizeAmount(c.text), c.expected) << c.text;
}

TEST_F(RecordsetTest, MoneyColumnsReadBackAsAmounts) {
    // SQLite's numeric affinity keeps "12.00" as 12 and "12.50" as 12.5.
    AddRows({{"1", "1", "VISA", "1111", "12.00"},
             {"2", "1", "VISA", "2222", "12.50"},
             {"3", "1", "MC", "3333", "0.10"},
             {"4", "1", "MC", "4444", "0.20"},
             {"5", "0", "AMEX", "5555", ""}});
    // Confirms the premise of the test: the decimals are already lost in storage, so it is the
    // record set that has to restore them.
    ASSERT_EQ(Query("SELECT typeof(PurchaseAmount) FROM BATCH WHERE Id < 3 ORDER BY Id"), "integer|real");

    TestBatchSet set(&db_);
    ASSERT_TRUE(set.Open());
    std::vector<std::string> amounts;
    // Row 5 has a NULL amount, which a bound money member shows as "0.00", the same as a stored
    // zero.
    for (; !set.IsEOF(); set.MoveNext()) amounts.push_back(set.m_PurchaseAmount);
    EXPECT_EQ(amounts, (std::vector<std::string>{"12.00", "12.50", "0.10", "0.20", "0.00"}));

    kxCRecordset totals(&db_);
    ASSERT_TRUE(totals.Open(kxCRecordset::kDefaultOpenType,
                            "SELECT SUM(PurchaseAmount) AS [PurchTot], SUM(GratuityAmount) AS GratTot,"
                            " COUNT(*) AS Items, SUM(Id) AS IdTot FROM BATCH WHERE IsOpen=1"));
    // PurchTot is 12.00 + 12.50 + 0.10 + 0.20 over the open rows. GratTot sums only NULLs, which
    // gives NULL and reads as "0.00"; its column is declared in capitals, so the type is matched
    // in either case. Items and IdTot do not come from money columns and keep their plain form.
    const struct {
        const char* field;
        const char* expected;
    } fields[] = {{"PurchTot", "24.80"}, {"GratTot", "0.00"}, {"Items", "4"}, {"IdTot", "10"}};
    for (const auto& f : fields) {
        std::string value;
        totals.GetFieldValue(f.field, value);
        EXPECT_EQ(value, f.expected) << f.field;
    }

    // A SUM over no rows.
    ASSERT_TRUE(totals.Open(kxCRecordset::kDefaultOpenType,
                            "SELECT SUM(PurchaseAmount) AS [PurchTot] FROM BATCH WHERE IsOpen=7"));
    // Without GROUP BY an aggregate returns one row even when nothing matches, so there is a
    // current row holding NULL. The empty starting text is what turns into "0.00".
    std::string empty;
    totals.GetFieldValue("PurchTot", empty);
    EXPECT_EQ(empty, "0.00");

    // Per card type, streamed in order; two-decimal sums of floating-point values stay exact in cents.
    ASSERT_TRUE(totals.Open(kxCRecordset::kDefaultOpenType,
                            "SELECT CardType, SUM(PurchaseAmount) AS PurchTot FROM BATCH WHERE IsOpen=1"
                            " GROUP BY CardType ORDER BY CardType"));
    std::vector<std::string> groups;
    for (; !totals.IsEOF(); totals.MoveNext()) {
        // Declared inside the loop so that each row starts with empty texts; a NULL would
        // otherwise leave the previous row's value in place.
        std::string card, total;
        totals.GetFieldValue("CardType", card);
        totals.GetFieldValue("PurchTot", total);
        groups.push_back(card + "=" + total);
    }
    // In binary floating point 0.1 + 0.2 comes out slightly above 0.3, and the two-decimal form
    // brings it back to "0.30".
    EXPECT_EQ(groups, (std::vector<std::string>{"MC=0.30", "VISA=24.50"}));
}

TEST_F(RecordsetTest, GroupedFilterStreamsRowsAndIsNotUpdatable) {
    AddRows({{"1", "1", "VISA", "1111", ""},
             {"2", "1", "MC", "2222", ""},
             {"3", "1", "VISA", "3333", ""},
             {"4", "0", "AMEX", "4444", ""}});
    CardTypeTotals set(&db_);
    // The filter is appended after WHERE, so it can carry the grouping along, and the sort follows
    // it. The generated SELECT then contains a GROUP BY, which sets eGrouped and makes the rows
    // stream instead of being read by key.
    set.m_strFilter = "IsOpen=1 GROUP BY CardType";
    set.m_strSort = "CardType";
    ASSERT_TRUE(set.Open());
    EXPECT_NE(set.GetStatus() & kxCRecordset::eGrouped, 0u);
    std::vector<std::string> cards;
    for (; !set.IsEOF(); set.MoveNext()) cards.push_back(set.m_CardType);
    EXPECT_EQ(cards, (std::vector<std::string>{"MC", "VISA"}));
    // Neither Edit nor AddNew came before, so nothing is written; the grouped bit must survive the
    // call, as it describes the open SELECT and not a pending change.
    EXPECT_FALSE(set.Update());
    EXPECT_NE(set.GetStatus() & kxCRecordset::eGrouped, 0u);
}

TEST_F(RecordsetTest, DatesReadAndWriteAsLocalTime) {
    Exec("INSERT INTO BATCH (Id, TransDateTime) VALUES (1, '2024-01-05 14:03:07')");
    Exec("INSERT INTO BATCH (Id, TransDateTime) VALUES (2, '2024-07-04 09:30:00')");  // summer time
    Exec("INSERT INTO BATCH (Id, TransDateTime) VALUES (3, '2024-01-05')");
    Exec("INSERT INTO BATCH (Id, TransDateTime) VALUES (4, 'not a date')");
    Exec("INSERT INTO BATCH (Id, TransDateTime) VALUES (5, NULL)");
    TestBatchSet set(&db_);
    ASSERT_TRUE(set.Open());
    std::vector<time_t> dates;
    for (; !set.IsEOF(); set.MoveNext()) dates.push_back(set.m_TransDateTime);
    // The January and July rows lie on different sides of the clock change, so each needs the
    // offset of its own date. A text without a time reads as midnight, while an unreadable text
    // and NULL both give 0.
    EXPECT_EQ(dates, (std::vector<time_t>{LocalTime(2024, 1, 5, 14, 3, 7), LocalTime(2024, 7, 4, 9, 30, 0),
                                          LocalTime(2024, 1, 5), 0, 0}));

    // Written back by Edit in the same form.
    ASSERT_TRUE(set.Requery());
    set.Edit();
    // Two seconds before local midnight: a conversion through UTC would store the following day in
    // this zone.
    set.m_TransDateTime = LocalTime(2024, 7, 4, 23, 59, 58);
    ASSERT_TRUE(set.Update());
    EXPECT_EQ(Query("SELECT TransDateTime FROM BATCH WHERE Id = 1"), "2024-07-04 23:59:58");
}

TEST_F(RecordsetTest, NullValuesSurfaceByMemberKind) {
    // Only Id is given. IsOpen and Tries fall back to their defaults, which keeps their numeric
    // members readable while the text and money columns stay NULL.
    Exec("INSERT INTO BATCH (Id) VALUES (1)");
    TestBatchSet set(&db_);
    ASSERT_TRUE(set.Open());
    EXPECT_EQ(set.m_Account, "");
    EXPECT_EQ(set.m_PurchaseAmount, "0.00");  // a money column

    kxCRecordset plain(&db_);
    ASSERT_TRUE(
        plain.Open(kxCRecordset::kDefaultOpenType, "SELECT Account, PurchaseAmount FROM BATCH WHERE Id=1"));
    std::string account = "kept";
    std::string amount = "kept";
    plain.GetFieldValue("Account", account);
    plain.GetFieldValue("PurchaseAmount", amount);
    EXPECT_EQ(account, "kept");
    // A NULL leaves the caller's text as it was, but the money step still runs on it and adds the
    // missing decimals. A caller who wants "0.00" for NULL must therefore pass an empty string.
    EXPECT_EQ(amount, "kept.00");

    // A NULL in a column bound to a long member fails the read.
    Exec("INSERT INTO BATCH (Id, Tries) VALUES (2, NULL)");
    // Row 2 was added after Open, yet the move reaches it, because the keys are loaded only at the
    // first move. Tries had to be set to NULL explicitly, as leaving it out would have stored 0.
    EXPECT_FALSE(CDBErrorOf([&] { set.MoveNext(); }).empty());
}

}  // namespace
