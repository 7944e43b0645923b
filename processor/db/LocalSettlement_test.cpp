/*
 * Settles voids, captures, adjustments and voice authorisations against stored BATCH rows by
 * calling the database thread's passes directly. A test stores rows, queues requests, copies the
 * queue into a snapshot and gives it to ProcessNewRequests, then checks both the queued record and
 * the row. WriteApprovedRequests is the following pass: it makes approvals ready to send and
 * queues the reversals. Each pass works from the snapshot it is given, so a new copy is needed
 * between the two. The queue, sequencer and collected reversals are shared fixture state, which
 * looped cases reset or sidestep with new account and item numbers.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/kxArray.h"
#include "platform/Clock.h"
#include "processor/batch/BatchCloseNote.h"
#include "processor/db/BatchSet.h"
#include "processor/tcmp/SynchroStan.h"
#include "processor/worker/WorldPayInterface.h"
#include "server/log/LogWriter.h"
#include "tests/support/BatchFixture.h"
#include "tests/support/DBThreadFixture.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/ServerOutput.h"
#include "tests/support/TestLog.h"

namespace {

using dbtest::DBThreadFixture;
using dbtest::TestDBThread;

using Row = std::map<std::string, std::string>;

// The current batch. Stored() puts its rows in 261212003 instead, so a row that a settlement moved
// can be told from one it left alone.
constexpr char kBatchNo[] = "261212004";

// A stored row: the columns given, the rest as a stored sale leaves them.
Row Stored(const std::string& account, Row columns) {
    // The defaults describe an open, approved, unheld sale of 12.34. The Account column keeps only
    // the last four characters behind twelve X's, whatever the length, so 4111111111111111 becomes
    // XXXXXXXXXXXX1111. The account needs at least four characters, or substr throws.
    Row row = {{"IsOpen", "1"},
               {"IsHeld", "0"},
               {"BatchNo", "261212003"},
               {"Sequence", "00001"},
               {"Status", "A"},
               {"TranCode", "Sale"},
               {"CardType", "VISA"},
               {"Account", "XXXXXXXXXXXX" + account.substr(account.size() - 4)},
               {"AuthAmount", "12.34"},
               {"PurchaseAmount", "12.34"},
               {"GratuityAmount", "0.00"},
               {"TranAmount", "12.34"},
               {"AuthCode", "AUTH01"},
               {"Reference", "REF_1"},
               {"PS2000Data", "PS2000"},
               {"SettleData", "stored settlement data"}};
    // Assignment through operator[] both overrides a default and adds a column that has none, such
    // as eAccount; insert() would leave the default standing.
    for (const auto& [column, value] : columns) row[column] = value;
    return row;
}

// A request that matches a row from Stored() by card, amount and approval code. Requests give
// amounts in cents without a point, so a purchase of "1234" finds a stored "12.34". The request
// number is left unset, as Enqueue gives it.
CTranRequest Queued(int32_t kind, const std::string& account, const std::string& purchase) {
    CTranRequest r;
    r.m_State = kStateQueued;
    r.m_RequestClass = kClassEncrypted;
    r.m_Kind = kind;
    r.m_KindName = CTranRequest::GetKindName(kind);
    r.m_ClientAddress = "127.0.0.1:0042";
    r.m_AcctNo = account;
    r.m_CardType = "VISA";
    r.m_Purchase = purchase;
    r.m_ApprovalCode = "AUTH01";
    r.m_LaneID = "7";
    return r;
}

class LocalSettlementTest : public DBThreadFixture {
protected:
    LocalSettlementTest() : thread_(Context(), pump_, Reversals(), Reports()) {
        batchNo_.Set(kBatchNo);
        // After this the next item number handed out is 00042, which is what the tests expect
        // wherever a held row is renumbered.
        sequencer_.Reset(41, 10005);
        thread_.OpenHere();
    }

    // Inserts the row (values bound); its Id.
    int Add(const Row& row) {
        // Column names go into the statement text as they are, so they must be plain literals of
        // the test. Names, marks and parameters are built in one walk over the map, which keeps
        // each value at the position of its column.
        std::string columns, marks;
        kxArray params;
        for (const auto& [column, value] : row) {
            columns += (columns.empty() ? "" : ",") + column;
            marks += marks.empty() ? "?" : ",?";
            params.AddString(kxString(value));
        }
        thread_.Db().ExecuteSQL(("INSERT INTO BATCH (" + columns + ") VALUES (" + marks + ")").c_str(),
                                params);
        // The Id is read back as the highest in the table, which holds as long as the row just
        // inserted is the newest one.
        return std::stoi(Query("SELECT max(Id) AS v FROM BATCH"));
    }

    // The row's columns as the settlement leaves them.
    Row Read(int id) {
        CBatchSet set(&thread_.Db());
        set.m_strFilter = "Id = ?";
        // The Id is bound as text, through the same filter parameters that let a condition carry
        // values outside the statement.
        set.m_filterParams = {std::to_string(id)};
        // EXPECT is used because ASSERT cannot return from a function with a result. A failed open
        // is reported, but the columns below are still read and returned.
        EXPECT_TRUE(set.Open());
        Row row = {{"Status", set.m_Status},
                   {"TranCode", set.m_TranCode},
                   {"Sequence", set.m_Sequence},
                   {"IsHeld", std::to_string(set.m_IsHeld)},
                   {"BatchNo", set.m_BatchNo},
                   {"PurchaseAmount", set.m_PurchaseAmount},
                   {"GratuityAmount", set.m_GratuityAmount},
                   {"TranAmount", set.m_TranAmount},
                   {"AuthAmount", set.m_AuthAmount}};
        set.Close();
        return row;
    }

    // Queues the records and runs the settlement pass; the records as the queue then holds them. With
    // `answer` the next pass's answering step runs too (it queues the reversals).
    std::vector<CTranRequest> Run(std::vector<CTranRequest> records, bool answer = false) {
        // The request numbers are the only link back to the records. The passes change the queue's
        // entries, not the copies held here.
        std::vector<uint32_t> numbers;
        for (CTranRequest& r : records) {
            // Enqueue writes the number into the record it is given, so the loop must take each
            // one by reference.
            queue_.Enqueue(r);
            numbers.push_back(static_cast<uint32_t>(r.m_RequestNumber));
        }
        CTranRequestList snapshot;
        queue_.CopyAll(snapshot);
        thread_.ProcessNewRequests(snapshot);
        if (answer) {
            // The first copy still shows the records as queued. The answering step looks for
            // approved ones, so it needs the states that the settlement has just written.
            queue_.CopyAll(snapshot);
            thread_.WriteApprovedRequests(snapshot);
        }
        std::vector<CTranRequest> out;
        for (uint32_t n : numbers) {
            CTranRequest r;
            // One result is added per record, in the order given, even if a lookup fails. Callers
            // can therefore index the results by the position of their request.
            EXPECT_TRUE(queue_.Find(n, r));
            out.push_back(r);
        }
        return out;
    }
    // Taking element 0 is valid because Run returns exactly as many records as it was given.
    CTranRequest RunOne(const CTranRequest& record, bool answer = false) { return Run({record}, answer)[0]; }

    // Encrypts with the thread's own routine, so the settlement can decrypt the field later. The
    // salt must be the text stored in the row's FreeText column, and encryption must have started,
    // which the tests using stored cards assert first.
    std::string Encrypted(const std::string& text, const std::string& salt) {
        std::string hex;
        EXPECT_TRUE(thread_.EncryptBatchField(text, salt, hex));
        return hex;
    }

    // Declared in the derived class, so it is destroyed before the fixture members it was built
    // from, such as the pump.
    TestDBThread thread_;
};

// --- Voids ---

TEST_F(LocalSettlementTest, VoidResultsByTheCandidatesFound) {
    ASSERT_TRUE(cryptoStarted_);
    struct Case {
        const char* name;
        std::vector<Row> rows;  // stored for the case's own account
        ERequestState state;
        int32_t returnCode;
        int voided;  // index of the row that became void; -1 none
    };
    // The walk over the candidates goes on past a refused one and stops at the first that can be
    // voided. If none can, the answer is the code of the last one looked at: debit, then EBT cash,
    // then void gives 4013, not 4012. A row that differs in amount or approval code, or is closed,
    // is no candidate at all, so the answer is 4014 as if the table were empty.
    const Case cases[] = {
        {"a matching sale", {{}}, kStateApproved, 1000, 0},
        {"the only candidate is void", {{{"Status", "V"}}}, kStateRefused, 4013, -1},
        {"the only candidate is debit", {{{"CardType", "Debit"}}}, kStateRefused, 4012, -1},
        {"the only candidate is food stamps", {{{"CardType", "Foodstamp"}}}, kStateRefused, 4026, -1},
        {"the only candidate is EBT cash", {{{"CardType", "Cash"}}}, kStateRefused, 4026, -1},
        {"all refused: the last one's code",
         {{{"CardType", "Debit"}}, {{"CardType", "Cash"}}, {{"Status", "V"}}},
         kStateRefused,
         4013,
         -1},
        {"refused ones passed over",
         {{{"Status", "V"}}, {{"CardType", "Debit"}}, {}},
         kStateApproved,
         1000,
         2},
        {"another amount", {{{"PurchaseAmount", "12.35"}}}, kStateRefused, 4014, -1},
        {"another approval code", {{{"AuthCode", "AUTH02"}}}, kStateRefused, 4014, -1},
        {"closed row", {{{"IsOpen", "0"}}}, kStateRefused, 4014, -1},
        {"no row", {}, kStateRefused, 4014, -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case has its own account, so rows left by earlier cases cannot match. The number
        // must differ in its last four digits, as the row keeps no others: case 1 gets
        // 4111111111110001, stored with 0001.
        const std::string account = "41111111111" + std::to_string(10000 + ++n);
        std::vector<int> ids;
        for (const Row& r : c.rows) ids.push_back(Add(Stored(account, r)));
        const CTranRequest out = RunOne(Queued(kKindVoidSale, account, "1234"));
        EXPECT_EQ(c.state, out.m_State) << c.name;
        // Only refusals have their code compared. The 1000 of the approved cases tells the reader
        // the outcome, which the state already proves.
        if (c.state == kStateRefused) {
            EXPECT_EQ(c.returnCode, out.m_ReturnCode) << c.name;
        }
        for (size_t i = 0; i < ids.size(); ++i) {
            const bool voided = static_cast<int>(i) == c.voided;
            // The case lists only overrides, so the expected status of an untouched row is rebuilt
            // through Stored(), giving "A" unless the case says otherwise.
            EXPECT_EQ(voided ? "V" : Stored(account, c.rows[i])["Status"], Read(ids[i])["Status"])
                << c.name << i;
        }
    }
}

TEST_F(LocalSettlementTest, VoidedSaleTakesTheRowsValuesAndIsReversed) {
    // The gratuity makes the total differ from the row's TranAmount of 12.34. The void must
    // therefore add purchase and gratuity, 12.34 + 2.00, to reach the 1434 expected below.
    const int id = Add(Stored("4111111111111111", {{"GratuityAmount", "2.00"}, {"Reference", "HOST_REF_1"}}));
    const CTranRequest out = RunOne(Queued(kKindVoidSale, "4111111111111111", "1234"));
    ASSERT_EQ(kStateApproved, out.m_State);
    EXPECT_EQ(kKindSale, out.m_TargetKind);
    EXPECT_EQ("1234", out.m_Purchase);
    EXPECT_EQ("200", out.m_Gratuity);
    EXPECT_EQ("1434", out.m_Authorize);
    // The row was not held, so it keeps its item number and nothing is taken from the sequencer.
    EXPECT_EQ("00001", out.m_HostResponse.m_BatchSequenceNo);
    EXPECT_EQ("AUTH01", out.m_HostResponse.m_AuthCode);
    // Underscores in the stored reference come back as spaces when a sale is voided. A capture
    // returns the reference unchanged, as CaptureAndAdjustment shows.
    EXPECT_EQ("HOST REF 1", out.m_HostResponse.m_RefNo);
    EXPECT_EQ("PS2000", out.m_AcqRefData);
    EXPECT_EQ("stored settlement data", out.m_OriginalSettleData);
    // The row takes the void's batch; its reversal names the batch the sale was stored in.
    EXPECT_EQ("261212003", out.m_ReversedBatchNo);
    const Row row = Read(id);
    EXPECT_EQ("V", row.at("Status"));
    EXPECT_EQ("VoidSale", row.at("TranCode"));
    EXPECT_EQ(kBatchNo, row.at("BatchNo"));
    EXPECT_EQ("00001", row.at("Sequence"));

    // The next pass answers it and hands it to the reversal worker.
    CTranRequestList snapshot;
    // The record became approved after the snapshot inside RunOne was taken, so the queue is
    // copied again before it is answered.
    queue_.CopyAll(snapshot);
    thread_.WriteApprovedRequests(snapshot);
    ASSERT_EQ(1u, reversals_.size());
    EXPECT_EQ("1234", reversals_[0].first.m_Purchase);
    EXPECT_EQ("261212003", reversals_[0].first.m_ReversedBatchNo);
}

// The kind of the voided transaction comes from the row's TranCode, while the code written back
// follows the request: a voided pre-authorisation or voice authorisation is stored as VoidSale. Of
// the cases here only the voice authorisation queues no reversal.
TEST_F(LocalSettlementTest, VoidSetsTheOriginalKindAndReversesOnlyProcessorTransactions) {
    struct Case {
        const char* name;
        int32_t kind;
        Row row;
        const char* purchase;
        int32_t originalKind;
        const char* tranCode;
        const char* sequence;
        bool reversed;
    };
    // The return is found by its amount with the sign turned: a request for "500" matches a stored
    // "-5.00". Its approval code is not compared, since the row holds OTHER and the request
    // AUTH01. The held pre-authorisation gives up 10002 for the next ordinary number, 42.
    const Case cases[] = {
        {"sale", kKindVoidSale, {}, "1234", kKindSale, "VoidSale", "00001", true},
        {"return by its negative amount, no approval code",
         kKindVoidReturn,
         {{"TranCode", "Return"}, {"PurchaseAmount", "-5.00"}, {"AuthCode", "OTHER"}},
         "500",
         kKindReturn,
         "VoidReturn",
         "00001",
         true},
        {"voice authorisation",
         kKindVoidSale,
         {{"TranCode", "VoiceAuth"}},
         "1234",
         kKindVoiceAuth,
         "VoidSale",
         "00001",
         false},
        {"held pre-authorisation, renumbered",
         kKindVoidSale,
         {{"TranCode", "PreAuth"}, {"IsHeld", "1"}, {"Sequence", "10002"}},
         "1234",
         kKindPreAuth,
         "VoidSale",
         "00042",
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Set back for each case, so that the renumbered one gets 00042 whatever ran before it.
        sequencer_.Reset(41, 10005);
        // The list grows over the whole test, so without this the count at the end of a case would
        // include earlier reversals.
        reversals_.clear();
        const std::string account = "42222222222" + std::to_string(10000 + ++n);
        const int id = Add(Stored(account, c.row));
        const CTranRequest out = RunOne(Queued(c.kind, account, c.purchase), true);
        // The answering step ran too, so the approval has already moved on to a ready reply.
        EXPECT_EQ(kStateReplyReady, out.m_State) << c.name;
        EXPECT_EQ(c.originalKind, out.m_TargetKind) << c.name;
        EXPECT_EQ(c.sequence, out.m_HostResponse.m_BatchSequenceNo) << c.name;
        const Row row = Read(id);
        EXPECT_EQ("V", row.at("Status")) << c.name;
        EXPECT_EQ(c.tranCode, row.at("TranCode")) << c.name;
        EXPECT_EQ(c.sequence, row.at("Sequence")) << c.name;
        // A void also ends the hold, which matters for the pre-authorisation stored with IsHeld 1.
        EXPECT_EQ("0", row.at("IsHeld")) << c.name;
        EXPECT_EQ(c.reversed ? 1u : 0u, reversals_.size()) << c.name;
    }
}

// The two rows differ only in item number, which is how the second answer is known to come from
// the second row. Voids take them in stored order. Once both are void a third request gets 4013,
// already void, rather than 4014, not found.
TEST_F(LocalSettlementTest, TwoIdenticalCandidatesAreVoidedOneAtATime) {
    const std::string account = "4111111111111111";
    const int first = Add(Stored(account, {}));
    const int second = Add(Stored(account, {{"Sequence", "00002"}}));
    EXPECT_EQ(kStateApproved, RunOne(Queued(kKindVoidSale, account, "1234")).m_State);
    EXPECT_EQ("V", Read(first)["Status"]);
    EXPECT_EQ("A", Read(second)["Status"]);
    const CTranRequest again = RunOne(Queued(kKindVoidSale, account, "1234"));
    EXPECT_EQ(kStateApproved, again.m_State);
    EXPECT_EQ("00002", again.m_HostResponse.m_BatchSequenceNo);
    EXPECT_EQ("V", Read(second)["Status"]);
    const CTranRequest third = RunOne(Queued(kKindVoidSale, account, "1234"));
    EXPECT_EQ(4013, third.m_ReturnCode);
}

TEST_F(LocalSettlementTest, VoidByRecordNoFillsTheCardFromTheStoredAccount) {
    ASSERT_TRUE(cryptoStarted_);
    // Begins with 6011 so that the card type can be worked out from the decrypted number: the
    // request leaves it undetermined and the answer must say DCVR.
    const std::string account = "6011041111111118";
    const std::string salt = "1765540800";
    struct Case {
        const char* name;
        int32_t kind;
        Row row;
        const char* purchase;
        const char* originalAuthorized;
    };
    // The item number finds the row, but an amount must agree as well. In the second case the
    // purchase of 999 matches nothing, and the request is accepted because its original authorised
    // amount, 1234, equals the stored AuthAmount of 12.34. Returns are again compared as negative
    // amounts.
    const Case cases[] = {
        {"sale by its purchase", kKindVoidSaleByRecordNo, {{"Sequence", "00007"}}, "1234", ""},
        {"sale by its authorised amount",
         kKindVoidSaleByRecordNo,
         {{"Sequence", "00008"}, {"PurchaseAmount", "10.00"}, {"AuthAmount", "12.34"}},
         "999",
         "1234"},
        {"return",
         kKindVoidReturnByRecordNo,
         {{"Sequence", "00009"}, {"TranCode", "Return"}, {"PurchaseAmount", "-12.34"}},
         "1234",
         ""},
    };
    // Rows voided by earlier cases stay in the table. Their item numbers 00007 to 00009 differ, so
    // each request meets only its own row.
    for (const Case& c : cases) {
        reversals_.clear();
        Row row = Stored(account, c.row);
        // The salt lies in the row beside the encrypted fields, and the settlement needs it to
        // read them. With another value here the card could not be restored.
        row["FreeText"] = salt;
        row["eAccount"] = Encrypted(account, salt);
        row["eExpiration"] = Encrypted("1229", salt);
        row["Reference"] = "REF_7";
        const int id = Add(row);
        // The request carries no account, card type or approval code. All that the checks below
        // find in those fields was filled in from the row.
        CTranRequest request = Queued(c.kind, "", c.purchase);
        request.m_RecordNo = row["Sequence"];
        request.m_OriginalAuthorized = c.originalAuthorized;
        request.m_CardType = kCardTypeUndetermined;
        request.m_ApprovalCode = "";
        const CTranRequest out = RunOne(request, true);
        EXPECT_EQ(kStateReplyReady, out.m_State) << c.name;
        EXPECT_EQ(account, out.m_AcctNo.Raw()) << c.name;
        EXPECT_EQ("1229", out.m_ExpDate) << c.name;
        EXPECT_EQ("DCVR", out.m_CardType) << c.name;
        EXPECT_EQ("AUTH01", out.m_ApprovalCode) << c.name;
        EXPECT_EQ("REF 7", out.m_RefNo) << c.name;
        EXPECT_EQ("V", Read(id)["Status"]) << c.name;
        ASSERT_EQ(1u, reversals_.size()) << c.name;
        // The reversal needs the full card number, which the Account column cannot give, as it
        // holds just the last four digits.
        EXPECT_EQ(account, reversals_[0].first.m_AcctNo.Raw()) << c.name;
    }
}

// Request values with quotes, statement ends and comment markers reach the database as values: they match
// only a row that holds exactly them, and change nothing else.
TEST_F(LocalSettlementTest, ClientValuesNeverChangeTheStatement) {
    // Both rows share the account and the amount. They differ in item number and approval code, so
    // a condition that lost its meaning would touch the wrong one or both.
    const int plain = Add(Stored("4111111111111111", {{"Sequence", "00005"}}));
    const int odd = Add(Stored("4111111111111111", {{"Sequence", "1' OR '1'='1"}, {"AuthCode", "x';--"}}));
    struct Case {
        const char* name;
        int32_t kind;
        const char* account;
        const char* recordNo;
        const char* authCode;
        const char* purchase;
        const char* originalAuthorized;
        int32_t returnCode;
    };
    // Compared as plain text, none of these values equals a stored one, hence 4014 throughout. The
    // record number x' OR '1'='1 comes close to the stored 1' OR '1'='1 but is not the same. In
    // the capture case the last four characters of the account are ';-- and these are what is
    // compared with the row. In the last case the purchase does match, yet the authorised amount,
    // once given, must match too.
    const Case cases[] = {
        {"record number", kKindVoidSaleByRecordNo, "", "x' OR '1'='1", "", "1234", "", 4014},
        {"record number ending the statement", kKindAdjustByRecordNo, "", "1'; DELETE FROM BATCH; --", "",
         "1234", "", 4014},
        {"approval code", kKindVoidSale, "4111111111111111", "", "' OR 1=1 --", "1234", "", 4014},
        {"account's last four", kKindPreAuthCapture, "411111111111';--", "", "AUTH01", "1234", "", 4014},
        {"amount", kKindVoidSale, "4111111111111111", "", "AUTH01", "1 OR 1=1", "", 4014},
        {"authorised amount", kKindVoidSale, "4111111111111111", "", "AUTH01", "1234", "0 OR 1=1; --", 4014},
    };
    for (const Case& c : cases) {
        CTranRequest request = Queued(c.kind, c.account, c.purchase);
        request.m_RecordNo = c.recordNo;
        request.m_ApprovalCode = c.authCode;
        request.m_OriginalAuthorized = c.originalAuthorized;
        const CTranRequest out = RunOne(request);
        EXPECT_EQ(kStateRefused, out.m_State) << c.name;
        EXPECT_EQ(c.returnCode, out.m_ReturnCode) << c.name;
    }
    // Checked after all the cases: both rows are still there, neither void nor captured.
    EXPECT_EQ("2", Query("SELECT count(*) AS v FROM BATCH WHERE Status = 'A' AND TranCode = 'Sale'"));
    // The odd values themselves are found as they were stored.
    CTranRequest byOddCode = Queued(kKindVoidSale, "4111111111111111", "1234");
    // The same characters that found nothing above now match the one row that stores them, so
    // quotes are neither stripped nor altered on the way.
    byOddCode.m_ApprovalCode = "x';--";
    EXPECT_EQ(kStateApproved, RunOne(byOddCode).m_State);
    EXPECT_EQ("V", Read(odd)["Status"]);
    EXPECT_EQ("A", Read(plain)["Status"]);
}

// --- Captures and adjustments ---

TEST_F(LocalSettlementTest, CaptureAndAdjustment) {
    struct Case {
        const char* name;
        int32_t kind;
        std::vector<Row> rows;
        int32_t returnCode;  // 1000: captured
        int changed;         // index of the changed row
        const char* sequence;
    };
    // A return is no candidate for a capture, so it is answered 4014, while debit and void rows
    // are found and refused with their own codes. Among several matches an adjustment takes the
    // row whose gratuity is zero, even when it was stored later, and falls back to one with a
    // gratuity.
    const Case cases[] = {
        {"held pre-authorisation, renumbered",
         kKindPreAuthCapture,
         {{{"TranCode", "PreAuth"}, {"IsHeld", "1"}, {"Sequence", "10003"}}},
         1000,
         0,
         "00042"},
        {"the only candidate is a return", kKindPreAuthCapture, {{{"TranCode", "Return"}}}, 4014, -1, ""},
        {"a debit candidate", kKindPreAuthCapture, {{{"CardType", "Debit"}}}, 4012, -1, ""},
        {"a void candidate", kKindAdjustByRecordNo, {{{"Status", "V"}}}, 4013, -1, ""},
        {"an adjustment prefers the row without gratuity",
         kKindAdjustByRecordNo,
         {{{"GratuityAmount", "1.00"}}, {{"GratuityAmount", "0.00"}}},
         1000,
         1,
         ""},
        {"a row with gratuity when there is no other",
         kKindAdjustByRecordNo,
         {{{"GratuityAmount", "1.00"}}},
         1000,
         0,
         ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        sequencer_.Reset(41, 10005);
        const std::string account = "43333333333" + std::to_string(10000 + ++n);
        // Each case's rows have their own item number, as adjustments find rows by it alone.
        std::vector<Row> rows;
        for (Row r : c.rows) {
            // Rows of one case share a number so that they compete as candidates; the first case
            // keeps its own 10003. Appending n gives five digits only while there are fewer than
            // ten cases: case 4 has 00104.
            if (!r.count("Sequence")) r["Sequence"] = "0010" + std::to_string(n);
            rows.push_back(Stored(account, r));
        }
        // A case without an expected number means the row keeps the one it was stored with, since
        // only a held row is renumbered.
        const std::string sequence = *c.sequence ? c.sequence : rows[0]["Sequence"];
        std::vector<int> ids;
        for (const Row& r : rows) ids.push_back(Add(r));
        CTranRequest request = Queued(c.kind, account, "1234");
        // Set for captures as well, though these are found by account and approval code.
        request.m_RecordNo = rows[0]["Sequence"];
        request.m_Purchase = "1234";
        request.m_Gratuity = "250";
        request.m_OriginalAuthorized = "1234";
        const CTranRequest out = RunOne(request);
        if (c.returnCode != 1000) {
            EXPECT_EQ(kStateRefused, out.m_State) << c.name;
            EXPECT_EQ(c.returnCode, out.m_ReturnCode) << c.name;
        } else {
            EXPECT_EQ(kStateApproved, out.m_State) << c.name;
            EXPECT_EQ(sequence, out.m_HostResponse.m_BatchSequenceNo) << c.name;
            EXPECT_EQ("AUTH01", out.m_HostResponse.m_AuthCode) << c.name;
            EXPECT_EQ("REF_1", out.m_HostResponse.m_RefNo) << c.name;
        }
        for (size_t i = 0; i < ids.size(); ++i) {
            const Row row = Read(ids[i]);
            if (static_cast<int>(i) != c.changed) {
                // The transaction code is enough to show that a row was passed over, as a capture
                // or adjustment would have changed it to PreAuthCapture.
                EXPECT_EQ(rows[i]["TranCode"], row.at("TranCode")) << c.name << i;
                continue;
            }
            // The gratuity of 250 is stored as 2.50 and the total becomes 12.34 + 2.50 = 14.84,
            // while the authorised amount stays. An adjusted sale also ends as PreAuthCapture.
            // Comparing whole maps makes a change in any listed column show.
            const Row expected = {{"Status", "A"},
                                  {"TranCode", "PreAuthCapture"},
                                  {"Sequence", sequence},
                                  {"IsHeld", "0"},
                                  {"BatchNo", kBatchNo},
                                  {"PurchaseAmount", "12.34"},
                                  {"GratuityAmount", "2.50"},
                                  {"TranAmount", "14.84"},
                                  {"AuthAmount", "12.34"}};
            EXPECT_EQ(expected, row) << c.name;
        }
    }
}

// While a close note stands, the processor holds what the upload of its batch sent: no void, capture or
// adjustment may change such a row or move it into the current batch, where the next close would send it
// again. A held pre-authorisation of that batch was never sent: it is captured into the current batch as
// always. A row of the current batch with the same item number is the one adjusted.
TEST_F(LocalSettlementTest, RowsOfABatchTheProcessorSettledAreRefusedWhileItsNoteStands) {
    ASSERT_TRUE(cryptoStarted_);
    // The batch Stored() gives its rows, so a case with an empty override is already in the noted
    // batch.
    constexpr char kNoted[] = "261212003";
    std::string error;
    CBatchCloseNote note;
    ASSERT_TRUE(note.Write(kNoted, error)) << error;
    // The text sent to the client with a 4014 caused by the note. It is what separates this
    // refusal from the plain 4014 for a row that was not found.
    const char* settled = "Batch 261212003 is settled at the processor: its sales cannot be changed.";
    struct Case {
        const char* name;
        int32_t kind;
        std::vector<Row> rows;  // of the noted batch unless told otherwise
        int32_t returnCode;     // 1000: settled locally
        int changed;            // index of the changed row; -1 none
    };
    // The note is weighed after the row's own state, so a void row still answers 4013 and carries
    // no text about the batch. In the last two cases a settled row is passed over because another
    // candidate may be changed: a held one, or one of the current batch.
    const Case cases[] = {
        {"adjustment by record number", kKindAdjustByRecordNo, {{}}, 4014, -1},
        {"capture found by account and approval code", kKindPreAuthCapture, {{}}, 4014, -1},
        {"void by record number", kKindVoidSaleByRecordNo, {{}}, 4014, -1},
        {"void by account and approval code", kKindVoidSale, {{}}, 4014, -1},
        {"void of a return",
         kKindVoidReturn,
         {{{"TranCode", "Return"}, {"PurchaseAmount", "-12.34"}}},
         4014,
         -1},
        {"a voided row keeps its own answer", kKindVoidSale, {{{"Status", "V"}}}, 4013, -1},
        {"held pre-authorisation of the noted batch beside its sale",
         kKindPreAuthCapture,
         {{}, {{"TranCode", "PreAuth"}, {"IsHeld", "1"}, {"Sequence", "10003"}}},
         1000,
         1},
        {"the same item number in the current batch",
         kKindAdjustByRecordNo,
         {{}, {{"BatchNo", kBatchNo}}},
         1000,
         1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sequencer_.Reset(41, 10005);
        const std::string account = "45555555555" + std::to_string(10000 + ++n);
        std::vector<Row> rows;
        for (Row r : c.rows) {
            if (!r.count("Sequence")) r["Sequence"] = "0020" + std::to_string(n);
            // Keeps the authorised amount equal to the purchase, so the return has -12.34 in both
            // columns.
            r["AuthAmount"] = r.count("PurchaseAmount") ? r["PurchaseAmount"] : "12.34";
            rows.push_back(Stored(account, r));
        }
        std::vector<int> ids;
        for (const Row& r : rows) ids.push_back(Add(r));
        CTranRequest request = Queued(c.kind, account, "1234");
        if (c.kind == kKindAdjustByRecordNo || c.kind == kKindVoidSaleByRecordNo) {
            // Without an account the item number alone must find the row, as for a client that
            // knows only its receipt.
            request.m_AcctNo = "";
            request.m_RecordNo = rows[0]["Sequence"];
        }
        if (c.kind == kKindAdjustByRecordNo || c.kind == kKindPreAuthCapture) request.m_Gratuity = "200";
        const CTranRequest out = RunOne(request, true);  // answered: a void's reversal would be queued
        if (c.returnCode == 1000) {
            // An accepted request has gone through the answering step as well, so it is past
            // approved. A refused one stays refused.
            EXPECT_EQ(kStateReplyReady, out.m_State);
        } else {
            EXPECT_EQ(kStateRefused, out.m_State);
            EXPECT_EQ(c.returnCode, out.m_ReturnCode);
            EXPECT_EQ(c.returnCode == 4014 ? settled : "", out.m_HostResponse.m_ErrorText);
        }
        for (size_t i = 0; i < ids.size(); ++i) {
            const Row row = Read(ids[i]);
            const bool changed = static_cast<int>(i) == c.changed;
            // The changed row shows all the effects together: current batch, hold ended, new
            // gratuity. A refused row must keep every one of these values, not only its batch.
            EXPECT_EQ(changed ? kBatchNo : rows[i]["BatchNo"], row.at("BatchNo")) << i;
            EXPECT_EQ(changed ? "0" : rows[i]["IsHeld"], row.at("IsHeld")) << i;
            EXPECT_EQ(rows[i]["Status"], row.at("Status")) << i;
            EXPECT_EQ(changed ? "2.00" : rows[i]["GratuityAmount"], row.at("GratuityAmount")) << i;
        }
    }
    // Covers all the cases at once, since the list was never cleared: no refused void left a
    // reversal behind.
    EXPECT_TRUE(reversals_.empty());
    // Item number 00201 belongs to the first case, the adjustment. The log names a request without
    // an account by its record number.
    EXPECT_TRUE(
        testsupport::Logged(program_.log, std::string("AdjustByRecordNo RecordNo:00201 Amt:12.34 From:"
                                                      "127.0.0.1:0042 refused: the sale is in batch ") +
                                              kNoted +
                                              ", which the processor has settled (its close note "
                                              "stands); the row was not changed"));
    // The fourth case used account 4555555555510004, so the log shows just its last four digits.
    EXPECT_TRUE(
        testsupport::Logged(program_.log, std::string("VoidSale Acct:XXX...0004 Amt:12.34 From:"
                                                      "127.0.0.1:0042 refused: the sale is in batch ") +
                                              kNoted +
                                              ", which the processor has settled (its close note "
                                              "stands); the row was not changed"));

    // Without the note, the same kind of row is adjusted as before.
    ASSERT_TRUE(note.Remove());
    // This row is in 261212003 too, the batch the note named, so the removal of the note is what
    // lets it move.
    const int free = Add(Stored("4555555555599999", {{"Sequence", "00299"}}));
    CTranRequest adjust = Queued(kKindAdjustByRecordNo, "", "1234");
    adjust.m_RecordNo = "00299";
    adjust.m_Gratuity = "200";
    EXPECT_EQ(kStateApproved, RunOne(adjust).m_State);
    EXPECT_EQ(kBatchNo, Read(free)["BatchNo"]);
}

// --- Voice authorisations ---

TEST_F(LocalSettlementTest, VoiceAuthSettlementData) {
    // The zone must be set before the clock is built, because FromLocalTime reads 10:15 in the
    // local zone.
    testsupport::ScopedTimeZone tz{testsupport::kEasternTime};
    platform::ManualClock clock(platform::FromLocalTime(2026, 12, 12, 10, 15, 0));
    platform::SetClock(&clock);
    struct Case {
        const char* name;
        const char* cardType;
        const char* account;
        bool swiped;
        bool contactless;
        const char* settle;
    };
    // The fixed time appears in each string as 261212101500. The four digits before it run from
    // 0001 to 0004 over the cases, a count apart from the batch item numbers, which run from 00042
    // to 00045. The leading digits vary with the brand and with how the card was read.
    const Case cases[] = {
        {"keyed Discover from 601104", "DCVR", "6011041111111118", false, false,
         "031200001261212101500E      07          "},
        {"swiped Discover", "DCVR", "6011001111111117", true, false,
         "030420002261212101500E      07          "},
        {"contactless JCB", "JCB", "3530111333300000", true, true,
         "030730003261212101500E      07          "},
        {"other brand", "OTHER", "1234567890123", false, false, "030100004261212101500E      07          "},
    };
    for (const Case& c : cases) {
        CTranRequest request = Queued(kKindVoiceAuth, c.account, "1234");
        request.m_CardType = c.cardType;
        request.m_Swiped = c.swiped;
        request.m_Contactless = c.contactless;
        const CTranRequest out = RunOne(request);
        EXPECT_EQ(kStateApproved, out.m_State) << c.name;
        EXPECT_EQ(c.settle, out.m_SettleData) << c.name;
        EXPECT_EQ(40u, out.m_SettleData.size()) << c.name;
        EXPECT_EQ("0", out.m_HostResponse.m_AVSResult) << c.name;
        EXPECT_EQ("121226", out.m_HostResponse.m_NetworkDate) << c.name;
        EXPECT_EQ("101500", out.m_HostResponse.m_NetworkTime) << c.name;
        // The distance of c from the start of the array is the case's index, so the third case
        // expects 00044. This works because the loop takes a reference and does not reset the
        // sequencer.
        EXPECT_EQ("0004" + std::to_string(2 + (&c - cases)), out.m_HostResponse.m_BatchSequenceNo) << c.name;
    }
    // The clock is a local variable, so the global pointer to it must be cleared before the test
    // returns.
    platform::SetClock(nullptr);
}

// --- Database failures ---

TEST_F(LocalSettlementTest, AFailedOrEmptyUpdateAnswers1500AndQueuesNoReversal) {
    struct Case {
        const char* name;
        const char* trigger;
        int32_t kind;
    };
    // RAISE(IGNORE) makes SQLite skip the row without an error: the statement succeeds and changes
    // nothing. RAISE(ABORT) makes it fail. The settlement has to notice both, the first by the
    // number of rows changed.
    constexpr char kIgnore[] = "CREATE TRIGGER keep BEFORE UPDATE ON BATCH BEGIN SELECT RAISE(IGNORE); END";
    constexpr char kAbort[] =
        "CREATE TRIGGER keep BEFORE UPDATE ON BATCH BEGIN SELECT RAISE(ABORT, 'no'); END";
    const Case cases[] = {
        {"void: no row changed", kIgnore, kKindVoidSale},
        {"void by record number: no row changed", kIgnore, kKindVoidSaleByRecordNo},
        {"capture: no row changed", kIgnore, kKindPreAuthCapture},
        {"void: the update fails", kAbort, kKindVoidSale},
        {"adjustment: the update fails", kAbort, kKindAdjustByRecordNo},
        // The card of a void by record number comes from the stored account, which its reversal needs.
        {"void by record number: the stored account cannot be read", "", kKindVoidSaleByRecordNo},
    };
    for (const Case& c : cases) {
        reversals_.clear();
        Row row = Stored("4111111111111111", {});
        row["FreeText"] = "1765540800";
        // The case without a trigger stores text that is not hexadecimal, so its failure comes
        // from reading the card and not from the update.
        row["eAccount"] = *c.trigger ? Encrypted("4111111111111111", row["FreeText"]) : "NOT HEX";
        Add(row);
        if (*c.trigger) thread_.Db().ExecuteSQL(c.trigger, true);
        CTranRequest request = Queued(c.kind, "4111111111111111", "1234");
        request.m_RecordNo = "00001";
        // The answering step runs as well, so that a reversal queued by mistake would show in the
        // list.
        const CTranRequest out = RunOne(request, true);
        EXPECT_EQ(kStateRefused, out.m_State) << c.name;
        EXPECT_EQ(1500, out.m_ReturnCode) << c.name;
        EXPECT_TRUE(reversals_.empty()) << c.name;
        // The query names no row, so it relies on there being just one in the table. The deletion
        // at the end of each case keeps it so.
        EXPECT_EQ("A|Sale|12.34",
                  Query("SELECT Status || '|' || TranCode || '|' || PurchaseAmount AS v FROM BATCH"))
            << c.name;
        // The trigger must go before the next case, which creates one of the same name. IF EXISTS
        // covers the case that made none.
        thread_.Db().ExecuteSQL("DROP TRIGGER IF EXISTS keep", true);
        thread_.Db().ExecuteSQL("DELETE FROM BATCH", true);
    }
}

// A row that cannot be read (a NULL flag) fails the open when it comes first and the walk when it comes
// later; either answers 1500 and the pass goes on with its next record.
TEST_F(LocalSettlementTest, AnUnreadableCandidateAnswers1500AndThePassGoesOn) {
    // The schema forbids a NULL in IsHeld, so the table is rebuilt from its own definition with
    // that one column relaxed. The text has to be read before the table is dropped, as SQLite
    // removes the entry with it.
    std::string create = Query("SELECT sql AS v FROM sqlite_master WHERE name = 'BATCH'");
    const std::string notNull = "IsHeld tinyint NOT NULL";
    // Stops here if the schema words the column differently. Otherwise replace() would be given
    // npos and throw.
    ASSERT_NE(std::string::npos, create.find(notNull));
    create.replace(create.find(notNull), notNull.size(), "IsHeld tinyint NULL");
    thread_.Db().ExecuteSQL("DROP TABLE BATCH", true);
    thread_.Db().ExecuteSQL(create.c_str(), true);

    struct Case {
        const char* name;
        int32_t kind;
        bool voidFirst;  // a void row comes before the unreadable one
    };
    const Case cases[] = {
        {"void: while opening", kKindVoidSale, false},
        {"void: while walking", kKindVoidSale, true},
        {"capture: while opening", kKindPreAuthCapture, false},
        {"capture: while walking", kKindPreAuthCapture, true},
        {"void by record number: while walking", kKindVoidSaleByRecordNo, true},
        {"adjustment: while walking", kKindAdjustByRecordNo, true},
    };
    for (const Case& c : cases) {
        // With a void row first, the open succeeds and a 4013 is already in hand when the walk
        // reaches the unreadable row. The answer must still be 1500, as an error outranks a
        // refusal found earlier.
        if (c.voidFirst) Add(Stored("4111111111111111", {{"Status", "V"}}));
        const int unreadable = Add(Stored("4111111111111111", {}));
        // Set by a separate statement because Add binds every value as text and cannot store a
        // NULL.
        thread_.Db().ExecuteSQL(
            ("UPDATE BATCH SET IsHeld = NULL WHERE Id = " + std::to_string(unreadable)).c_str(), true);
        CTranRequest request = Queued(c.kind, "4111111111111111", "1234");
        request.m_RecordNo = "00001";
        // The voice authorisation needs no stored row, so its approval shows that the error in the
        // first record did not end the pass.
        const std::vector<CTranRequest> out =
            Run({request, Queued(kKindVoiceAuth, "4111111111111111", "100")});
        EXPECT_EQ(kStateRefused, out[0].m_State) << c.name;
        EXPECT_EQ(1500, out[0].m_ReturnCode) << c.name;
        EXPECT_EQ(kStateApproved, out[1].m_State) << c.name;
        thread_.Db().ExecuteSQL("DELETE FROM BATCH", true);
    }
}

// --- A client's abort against the settlement of its void ---

class AbortAgainstVoidTest : public LocalSettlementTest {
protected:
    AbortAgainstVoidTest() {
        // Shares the pump and context with the database thread, so the sweep and the settlement
        // act on the same queue.
        interface_ = std::make_unique<CWorldPayInterface>(pump_, Context());
        original_ = Add(Stored("4111111111111111", {}));
    }

    // The void of the stored sale and the client's abort, queued; the void's number.
    uint32_t QueueVoidAndAbort() {
        CTranRequest voided = Queued(kKindVoidSale, "4111111111111111", "1234");
        queue_.Enqueue(voided);
        // The abort names no request number. What ties it to the void is the client address, which
        // must therefore be the same.
        CTranRequest abort;
        abort.m_RequestClass = kClassAbort;
        abort.m_State = kStateQueued;
        abort.m_ClientAddress = voided.m_ClientAddress;
        queue_.Enqueue(abort);
        return static_cast<uint32_t>(voided.m_RequestNumber);
    }

    std::unique_ptr<CWorldPayInterface> interface_;
    int original_ = 0;
};

// Both threads took their snapshot while the void waited; the settlement ran first. The sweep finds the void
// taken: it is answered and reversed, as its stored sale was voided.
TEST_F(AbortAgainstVoidTest, SettlementBeforeTheSweepKeepsTheVoid) {
    const uint32_t number = QueueVoidAndAbort();
    // Both copies are taken before either side runs. This reproduces the overlap of the two
    // threads in a fixed order, with no real concurrency in the test.
    CTranRequestList database, sweep;
    queue_.CopyAll(database);
    queue_.CopyAll(sweep);
    thread_.ProcessNewRequests(database);
    interface_->SweepAborts(sweep);
    // The answering step needs the void as approved, while the earlier copy still has it queued.
    queue_.CopyAll(database);
    thread_.WriteApprovedRequests(database);
    CTranRequest out;
    ASSERT_TRUE(queue_.Find(number, out));
    EXPECT_EQ(kStateReplyReady, out.m_State);
    EXPECT_EQ("V", Read(original_)["Status"]);
    ASSERT_EQ(1u, reversals_.size());
    EXPECT_EQ(kKindSale, reversals_[0].first.m_TargetKind);
}

// The sweep cancelled the void and its client removed it; a settlement working from an older snapshot finds
// nothing to claim and leaves the stored sale alone.
TEST_F(AbortAgainstVoidTest, SweepAndRemovalBeforeTheSettlementLeaveTheSale) {
    const uint32_t number = QueueVoidAndAbort();
    CTranRequestList database, sweep;
    queue_.CopyAll(database);
    queue_.CopyAll(sweep);
    interface_->SweepAborts(sweep);
    CTranRequest out;
    ASSERT_TRUE(queue_.Find(number, out));
    EXPECT_EQ(kStateAborted, out.m_State);
    // Removing the record leaves the older snapshot as the only place where the void still looks
    // queued. The settlement must claim a record in the queue itself before it touches a row.
    ASSERT_TRUE(queue_.Remove(number));
    thread_.ProcessNewRequests(database);
    EXPECT_EQ("A", Read(original_)["Status"]);
    EXPECT_EQ("Sale", Read(original_)["TranCode"]);
    EXPECT_TRUE(reversals_.empty());
}

// The reversal of an earlier void carries the client's address, but the client's abort leaves it queued.
TEST_F(AbortAgainstVoidTest, ReversalsAreNotCancelled) {
    CTranRequest reversal = Queued(kKindReversal, "4111111111111111", "1234");
    queue_.Enqueue(reversal);
    // The abort follows the reversal in the queue and has the same address, so only the kind of
    // the record can spare it.
    QueueVoidAndAbort();
    CTranRequestList sweep;
    queue_.CopyAll(sweep);
    interface_->SweepAborts(sweep);
    CTranRequest out;
    ASSERT_TRUE(queue_.Find(static_cast<uint32_t>(reversal.m_RequestNumber), out));
    EXPECT_EQ(kStateQueued, out.m_State);
}

// A settlement that throws still answers the record it claimed, and the pass ends.
TEST_F(LocalSettlementTest, AThrowingSettlementAnswersItsRecord1500) {
    class ThrowingThread : public TestDBThread {
    public:
        using TestDBThread::TestDBThread;

    protected:
        // Stands in for the settlement step alone, so the claiming of the record and its answer on
        // failure are the real ones.
        int32_t SettleLocally(CTranRequest&) override { throw std::runtime_error("settlement broke"); }
    };
    ThrowingThread thread(Context(), pump_, Reversals(), Reports());
    thread.OpenHere();
    CTranRequest first = Queued(kKindVoidSale, "4111111111111111", "1234");
    CTranRequest second = Queued(kKindVoiceAuth, "4111111111111111", "100");
    queue_.Enqueue(first);
    queue_.Enqueue(second);
    CTranRequestList snapshot;
    queue_.CopyAll(snapshot);
    // The exception still reaches the caller after the first record is answered. Without that
    // answer the claimed record would stay taken and its client would wait.
    EXPECT_THROW(thread.ProcessNewRequests(snapshot), std::runtime_error);
    ASSERT_TRUE(queue_.Find(static_cast<uint32_t>(first.m_RequestNumber), first));
    EXPECT_EQ(kStateRefused, first.m_State);
    EXPECT_EQ(1500, first.m_ReturnCode);
    ASSERT_TRUE(queue_.Find(static_cast<uint32_t>(second.m_RequestNumber), second));
    // The pass ended before it claimed this record, so the record keeps its queued state and a
    // later snapshot picks it up.
    EXPECT_EQ(kStateQueued, second.m_State) << "left for the next pass";
}

// The batch fixture's database thread and simulated processor, with the first passes run on the test's
// thread: settled records and stored approvals across a batch close.
class AfterBatchCloseTest : public batchtest::BatchFixture {
protected:
    // Queues the records and runs the settlement pass (`settle`) or the store pass; the records as the queue
    // then holds them.
    std::vector<CTranRequest> Pass(std::vector<CTranRequest> records, bool settle) {
        // Just one of the two passes runs, so a settled record is seen as approved here and not
        // yet as a ready reply.
        std::vector<uint32_t> numbers;
        for (CTranRequest& r : records) {
            EXPECT_EQ(CRequestQueue::kEnqueued, queue_.Enqueue(r));
            numbers.push_back(static_cast<uint32_t>(r.m_RequestNumber));
        }
        CTranRequestList snapshot;
        queue_.CopyAll(snapshot);
        if (settle) {
            thread_->ProcessNewRequests(snapshot);
        } else {
            thread_->WriteApprovedRequests(snapshot);
        }
        std::vector<CTranRequest> out;
        for (uint32_t n : numbers) {
            CTranRequest r;
            EXPECT_TRUE(queue_.Find(n, r));
            out.push_back(r);
        }
        return out;
    }
};

// After a batch close, a held pre-authorisation's item number is given out again in the new batch. Captured
// into the new batch and then voided, it is reversed under the batch it was authorised in, so the reversal
// names it and not the new batch's sale of the same item number: for a row the store wrote, and for one
// stored before the row kept its authorisation's batch.
TEST_F(AfterBatchCloseTest, VoidOfACapturedPreAuthNamesTheBatchItWasAuthorisedIn) {
    using SeededRow = batchtest::Row;
    ASSERT_TRUE(cryptoStarted_);
    // The four characters from position 5 hold the item number, 0005, which the check on the
    // voided record reads again.
    constexpr char kItem5[] = "0301200050261207101500E      01          ";
    CTranRequest preAuth;
    preAuth.m_Kind = kKindPreAuth;
    preAuth.m_KindName = CTranRequest::GetKindName(kKindPreAuth);
    preAuth.m_State = kStateApproved;
    preAuth.m_RequestClass = kClassEncrypted;
    preAuth.m_ClientAddress = "127.0.0.1:0042";
    preAuth.m_AcctNo = "4111111111111111";
    preAuth.m_ExpDate = "1227";
    preAuth.m_CardType = "VISA";
    preAuth.m_Purchase = preAuth.m_Authorize = "2500";
    preAuth.m_SettleData = kItem5;
    preAuth.m_HostResponse.m_AuthCode = "PRE001";
    preAuth.m_HostResponse.m_BatchSequenceNo = "10001";
    preAuth.m_HostResponse.m_HostReply = "pre-authorisation reply";
    // The store pass writes the approved pre-authorisation as a row, so this one gets its columns
    // from the production code and not from the test.
    EXPECT_EQ(kStateReplyReady, Pass({preAuth}, false)[0].m_State);
    const int stored = std::stoi(Query("SELECT max(Id) AS v FROM BATCH"));
    // One stored before, and a sale that gives the close something to upload.
    const int storedBefore = AddRow(SeededRow()
                                        .With(&SeededRow::tranCode, "PreAuth")
                                        .With(&SeededRow::isHeld, 1)
                                        .With(&SeededRow::purchase, "30.00")
                                        .With(&SeededRow::auth, "30.00")
                                        .With(&SeededRow::settleData, kItem5));
    AddRow({});

    const uint32_t close = QueueCommand(kKindBatchClose);
    ASSERT_EQ(kStateReplyReady, RunCommand(close).m_State);
    queue_.RemoveExclusive(close);
    // The close moved the batch on from 261207005. Both pre-authorisations were held, so they are
    // still there to be captured into the new batch.
    ASSERT_EQ("261207006", batchNo_.Get());
    // Its settlement data also has 0005 from position 5. A reversal that named batch 261207006
    // with this item number would point to this sale.
    const int newSale = AddRow(SeededRow()
                                   .With(&SeededRow::batchNo, "261207006")
                                   .With(&SeededRow::settleData, "010120005123456A1B2C3AYMPQRS01"));

    const struct {
        int id;
        const char* amount;
        const char* authCode;
    } preAuths[] = {{stored, "2500", "PRE001"}, {storedBefore, "3000", "AB1234"}};
    for (const auto& [id, amount, authCode] : preAuths) {
        SCOPED_TRACE(amount);
        CTranRequest capture = Queued(kKindPreAuthCapture, "4111111111111111", amount);
        capture.m_ApprovalCode = authCode;
        capture.m_Gratuity = "0";
        const CTranRequest captured = Pass({capture}, true)[0];
        ASSERT_EQ(kStateApproved, captured.m_State);
        CTranRequest voiding = Queued(kKindVoidSaleByRecordNo, "", amount);
        // The capture gave the held row a new item number, so the void must use the one from the
        // capture's answer and not the one first stored.
        voiding.m_RecordNo = captured.m_HostResponse.m_BatchSequenceNo;
        const CTranRequest voided = Pass({voiding}, true)[0];
        ASSERT_EQ(kStateApproved, voided.m_State);
        // The row is in 261207006 by now, so its BatchNo cannot supply this. For a sale that was
        // never captured from a hold, the batch it was stored in is the one named.
        EXPECT_EQ("261207005", voided.m_ReversedBatchNo);
        EXPECT_EQ("0005", voided.m_OriginalSettleData.substr(5, 4));
        EXPECT_EQ("V", Column(id, "Status"));
        EXPECT_EQ("261207006", Column(id, "BatchNo"));
        // Stays with the authorising batch while BatchNo follows the capture, for the row the test
        // seeded as well as for the one the store pass wrote.
        EXPECT_EQ("261207005", Column(id, "AuthBatchNo"));
    }
    // The sale with the same item number was neither moved nor voided, so both voids found their
    // row by the new number.
    EXPECT_EQ("261207006", Column(newSale, "BatchNo"));
    EXPECT_EQ("A", Column(newSale, "Status"));
}

}  // namespace
