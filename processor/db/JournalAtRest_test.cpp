// The journal of money in flight at rest: its closed rows deleted with their batch's close and at the next
// start, the newest row that went out kept without its card data for the trace repair, the deleted card data
// gone from the file and its write-ahead log; and a row read back at start that holds what the journal never
// writes is closed and listed, never sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/kxArray.h"
#include "foundation/kxVariant.h"
#include "processor/db/FlightRecovery.h"
#include "processor/tcmp/SynchroStan.h"
#include "processor/worker/FlightJournal.h"
#include "processor/worker/JournalRowCheck.h"
#include "server/request/TranRequest.h"
#include "tests/support/DBThreadFixture.h"
#include "tests/support/ServerOutput.h"

namespace {

using dbtest::DBThreadFixture;
using dbtest::TestDBThread;

constexpr char kAccount[] = "4111111111111111";

// An authorisation whose message is built, with trace `trace` at its place and item 0007.
CTranRequest Built(const std::string& trace, const std::string& account = kAccount) {
    CTranRequest r;
    r.m_Kind = kKindSale;
    r.m_KindName = CTranRequest::GetKindName(kKindSale);
    r.m_State = kStateQueued;
    r.m_RequestClass = kClassEncrypted;
    r.m_AcctNo = account;
    r.m_ExpDate = "1229";
    r.m_CardType = "VISA";
    r.m_Purchase = "1250";
    r.m_Authorize = "1250";
    r.m_InvoiceNo = "INV9";
    r.m_LaneID = "LANE07";
    r.m_ClientAddress = "127.0.0.1:0042";
    r.m_ItemNumber = "0007";
    r.m_HostResponse.m_OutgoingMessage = std::string(34, 'P') + trace + "01" + std::string(20, 'x');
    return r;
}

// The source of a reversal: a void of a stored sale, item 0003.
CTranRequest Voided(const std::string& account = kAccount) {
    CTranRequest r = Built("0000", account);
    r.m_Kind = kKindVoidSale;
    r.m_KindName = CTranRequest::GetKindName(kKindVoidSale);
    r.m_TargetKind = kKindSale;
    r.m_RefNo = "0003";
    r.m_AcqRefData = "SIM0003";
    r.m_ApprovalCode = "AP0003";
    return r;
}

// `text` (Request or Response lines) with the line `name` set to `value`, added when missing.
std::string WithLine(const std::string& text, const std::string& name, const std::string& value) {
    std::string out;
    bool found = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.rfind(name + "=", 0) == 0) {
            line = name + "=" + value;
            found = true;
        }
        out += line + "\n";
        start = end + 1;
    }
    if (!found) out += name + "=" + value + "\n";
    return out;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class JournalAtRestTest : public DBThreadFixture {
protected:
    // The Request text the journal writes for `record` in batch `batchNo`.
    std::string RequestOf(const CTranRequest& record, const char* type, const std::string& batchNo) {
        batchNo_.Set(batchNo);
        std::string text;
        EXPECT_TRUE(JournalText(record, type, Context().server, text));
        return text;
    }
    static std::string Insert(int status, const std::string& request, const std::string& response = "") {
        return "INSERT INTO STORE_AND_FORWARD (DateCreated, Status, Request, Response) VALUES "
               "('2026-12-13 01:00:00', " +
               std::to_string(status) + ", '" + request + "', '" + response + "')";
    }
    void Exec(const std::string& sql) {
        kxCDatabase database;
        database.Open(connect_.Get().c_str());
        database.ExecuteSQL(sql.c_str(), true);
        database.Close();
    }
    std::string Column(int64_t id, const char* column) {
        return Query("SELECT IFNULL(" + std::string(column) +
                     ", '') AS v FROM STORE_AND_FORWARD WHERE Id = " + std::to_string(id));
    }
    JournalFields RequestLines(int64_t id) { return ParseJournalText(Column(id, "Request")); }
    std::string Ids() {
        return Query("SELECT group_concat(Id) AS v FROM (SELECT Id FROM STORE_AND_FORWARD)");
    }
    int64_t NewestId() { return std::stoll("0" + Query("SELECT max(Id) AS v FROM STORE_AND_FORWARD")); }

    CFlightJournal& journal_ = *Context().journal;
};

// At the close: the closed rows of the batch closed and of earlier batches go, in the close's transaction;
// the open row stays whole; the newest row that went out stays without its card data. No byte of a deleted
// row's card data is left in the file or its write-ahead log.
TEST_F(JournalAtRestTest, CloseDeletesTheSettledRowsAndTheirCardData) {
    TestDBThread thread(Context(), pump_, Reversals(), Reports());
    thread.OpenHere();
    journal_.Attach(connect_.Get());
    auto open = [&](CTranRequest r) {
        std::vector<CTranRequest*> records{&r};
        EXPECT_TRUE(journal_.OpenAuthorisations(records));
        return r.m_JournalId;
    };
    batchNo_.Set("261211007");
    const int64_t earlier = open(Built("0040", "5555555555554444"));
    batchNo_.Set("261212003");
    const int64_t declined = open(Built("0041", "4012888888881881"));
    const int64_t inFlight = open(Built("0042"));
    const int64_t newest = open(Built("0043", "378282246310005"));
    CTranRequest reversal = Voided("6011000990139424");
    ASSERT_TRUE(journal_.OpenReversal(reversal));  // not sent yet: trace 0000
    for (int64_t id : {earlier, declined, newest, reversal.m_JournalId}) ASSERT_TRUE(journal_.Close(id));
    std::vector<std::string> deletedCards;
    for (int64_t id : {earlier, declined, reversal.m_JournalId})
        deletedCards.push_back(RequestLines(id).at("eAccount"));
    const std::string inFlightCard = RequestLines(inFlight).at("eAccount");

    EXPECT_TRUE(thread.Batch().CloseOpenBatch());

    EXPECT_EQ(std::to_string(inFlight) + "," + std::to_string(newest), Ids());
    EXPECT_EQ(inFlightCard, RequestLines(inFlight).at("eAccount"));
    const JournalFields kept = RequestLines(newest);
    EXPECT_EQ("0043", kept.at("Trace"));
    for (const char* card : {"Account", "eAccount", "eExpiration"}) EXPECT_EQ("", kept.at(card)) << card;
    EXPECT_EQ("261212003", kept.at("BatchNo"));

    const std::string path = connect_.Get();
    const std::string file = FileBytes(path);
    const std::string wal = FileBytes(path + "-wal");
    EXPECT_TRUE(wal.empty()) << wal.size();
    for (const std::string& card : deletedCards) {
        EXPECT_EQ(std::string::npos, file.find(card)) << card;
        EXPECT_EQ(std::string::npos, wal.find(card)) << card;
    }
    EXPECT_NE(std::string::npos, file.find(inFlightCard));
    journal_.Detach();
}

// The database thread's connection deletes securely, whatever the SQLite build's default.
TEST_F(JournalAtRestTest, BatchDatabaseConnectionsDeleteSecurely) {
    TestDBThread thread(Context(), pump_, Reversals(), Reports());
    thread.OpenHere();
    thread.Db().ExecuteSQL("PRAGMA secure_delete", true);
    kxArray values;
    ASSERT_TRUE(thread.Db().FetchValues(&values));
    EXPECT_EQ("1", values.GetAt(0)->GetString().Str());
    thread.Db().CloseStatement();
}

// A deletion that fails undoes only itself: the batch is closed all the same (voided rows keep "V", no
// blanket close), the failure is logged, and the rows wait for the next start. Also a failure that ends the
// whole transaction (as a full disk or an I/O error does), since the deletion has one of its own after the
// marking's COMMIT.
TEST_F(JournalAtRestTest, FailedDeletionLeavesTheCloseWhole) {
    const struct {
        const char* name;
        const char* raise;
    } cases[] = {{"the statement refused", "ABORT"}, {"the transaction ended", "ROLLBACK"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all("KELTRIX_DB");
        TestDBThread thread(Context(), pump_, Reversals(), Reports());
        thread.seed = {
            "INSERT INTO BATCH (IsOpen, IsHeld, BatchNo, Sequence, Status) VALUES (1, 0, '261212003', "
            "'00001', 'V')",
            Insert(kJournalClosed, RequestOf(Built("0040"), kJournalTypeAuthorisation, "261212003")),
            Insert(kJournalClosed, RequestOf(Built("0041"), kJournalTypeAuthorisation, "261212003")),
            std::string(
                "CREATE TRIGGER refuse_delete BEFORE DELETE ON STORE_AND_FORWARD BEGIN SELECT RAISE(") +
                c.raise + ", 'deletion refused'); END",
        };
        thread.OpenHere();
        batchNo_.Set("261212003");
        EXPECT_TRUE(thread.Batch().CloseOpenBatch());
        EXPECT_EQ("0|V", Query("SELECT IsOpen || '|' || Status AS v FROM BATCH"));
        EXPECT_EQ("2", Query("SELECT Count(*) AS v FROM STORE_AND_FORWARD"));
        EXPECT_NE("", RequestLines(2).at("eAccount"));  // the blanking went back with the deletion
        EXPECT_TRUE(testsupport::AwaitLoggedStartingWith(
            program_.log,
            "Journal of authorisations in flight: the rows of settled batches could not be deleted: deletion "
            "refused"));
        EXPECT_FALSE(testsupport::LoggedStartingWith(program_.log, " Blanket Batch Close Worked"));
    }
}

// At start, after the recovery and the counter repairs: the closed rows of batches closed before go, the
// open batch's and every open row stay, and the newest row that went out stays, blanked, for the trace
// repair of a later start.
TEST_F(JournalAtRestTest, StartDeletesTheRowsOfBatchesClosedBefore) {
    const std::string current = "261212003";
    const std::string earlier = "261211007";
    const std::vector<std::string> seed = {
        "INSERT INTO BATCH (IsOpen, IsHeld, BatchNo, Sequence) VALUES (1, 0, '" + current + "', '00001')",
        Insert(kJournalClosed, RequestOf(Built("0030"), kJournalTypeAuthorisation, earlier)),  // 1: goes
        Insert(kJournalClosed, RequestOf(Built("0031"), kJournalTypeAuthorisation, current)),  // 2: stays
        Insert(kJournalOpen, RequestOf(Voided(), kJournalTypeReversal, earlier)),              // 3: stays
        Insert(kJournalClosed, RequestOf(Built("0033"), kJournalTypeAuthorisation, earlier)),  // 4: blanked
        Insert(kJournalClosed, RequestOf(Voided(), kJournalTypeReversal, earlier)),            // 5: goes
    };
    batchNo_.Set("");
    std::ofstream(kPrimaryStanFile, std::ios::binary).flush();  // a trace file that holds no number
    {
        TestDBThread thread(Context(), pump_, Reversals(), Reports());
        thread.seed = seed;
        ASSERT_TRUE(thread.Start()) << thread.GetErrorText();
        thread.Stop();
    }
    EXPECT_EQ(current, batchNo_.Get());
    EXPECT_EQ("2,3,4", Ids());
    ASSERT_EQ(1u, reversals_.size());  // the open reversal, queued again
    EXPECT_EQ(3, reversals_[0].first.m_JournalId);
    EXPECT_NE("", RequestLines(2).at("eAccount"));
    EXPECT_NE("", RequestLines(3).at("eAccount"));
    for (const char* card : {"Account", "eAccount", "eExpiration"}) EXPECT_EQ("", RequestLines(4).at(card));

    // A later start with a trace file that holds no number goes on after the kept row's trace.
    std::ofstream(kPrimaryStanFile, std::ios::trunc | std::ios::binary).flush();
    TestDBThread again(Context(), pump_, Reversals(), Reports());
    ASSERT_TRUE(again.Start()) << again.GetErrorText();
    std::string error;
    EXPECT_EQ(34, program_.synchroStan.NextPrimary(error, 9999));
    again.Stop();
    EXPECT_EQ("2,3,4", Ids());
}

// A row read back at start that holds anything the journal never writes is closed and listed to be settled
// by hand, masked, and nothing is sent; a sound row of each type is taken up.
TEST_F(JournalAtRestTest, RowsReadBackAreCheckedBeforeAnythingIsSent) {
    TestDBThread thread(Context(), pump_, Reversals(), Reports());
    thread.OpenHere();
    const std::string sale = RequestOf(Built("0042"), kJournalTypeAuthorisation, "261212003");
    const std::string reversal = RequestOf(Voided(), kJournalTypeReversal, "261212003");
    const std::string reply = "AuthCode=AP0042\nField2=SIM0042\n";
    struct Case {
        const char* name;
        std::string request, response;
        const char* fault;  // "" for a sound row
    };
    const Case cases[] = {
        {"sound sale", sale, reply, ""},
        {"sound sale with its approved amount", sale, reply + "Approved=1250\n", ""},
        {"sound reversal", reversal, "", ""},
        {"negative amount", WithLine(sale, "Authorize", "-500"), reply, "Authorize"},
        {"amount of 23 digits", WithLine(sale, "Purchase", std::string(23, '9')), reply, "Purchase"},
        {"letters in the trace", WithLine(sale, "Trace", "00A2"), reply, "Trace"},
        {"item of 5 digits", WithLine(sale, "Item", "00007"), reply, "Item"},
        {"batch of 8 digits", WithLine(sale, "BatchNo", "26121200"), reply, "BatchNo"},
        {"batch of 10 digits", WithLine(sale, "BatchNo", "2612120031"), reply, "BatchNo"},
        {"unknown kind", WithLine(sale, "Kind", "99"), reply, "Kind"},
        {"kind that is never journaled", WithLine(sale, "Kind", "17"), reply, "Kind"},
        {"unknown type", WithLine(sale, "Type", "Refund"), reply, "Type"},
        {"field separator in field 2", sale,
         "AuthCode=AP0042\nField2=SIM\x1c"
         "0042\n",
         "Response Field2"},
        {"control byte in the invoice", WithLine(sale, "Invoice", "INV\x01"), reply, "Invoice"},
        {"line ended by CR", WithLine(sale, "Item", "0007\r"), reply, "Item"},
        {"signed approved amount", sale, reply + "Approved=-500\n", "Response Approved"},
        {"account cipher not hex", WithLine(sale, "eAccount", "not-hex"), reply, "eAccount"},
        {"reversal's RefNo of the client's text", WithLine(reversal, "RefNo", "INV 61"), "", ""},
        {"reversal's RefNo longer than a request keeps", WithLine(reversal, "RefNo", std::string(17, '1')),
         "", "RefNo"},
        {"reversal of a kind no reversal takes back", WithLine(reversal, "Target", "5"), "", "Target"},
        {"reversal's batch of 8 digits", WithLine(reversal, "BatchNo", "26121200"), "", "BatchNo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("UPDATE STORE_AND_FORWARD SET Status = " + std::to_string(kJournalClosed));
        Exec(Insert(kJournalOpen, c.request, c.response));
        const int64_t id = NewestId();
        CJournalRow row{id, 0, ParseJournalText(c.request), ParseJournalText(c.response)};
        EXPECT_EQ(c.fault, JournalRowFault(row));
        reversals_.clear();
        CFlightRecovery(Context(), thread.Db(), Reversals()).Recover();
        const std::string prefix = "Journal row " + std::to_string(id) + " cannot be trusted (its " +
                                   c.fault + " is not as the journal writes it): not sent, closed;";
        if (*c.fault) {
            EXPECT_TRUE(reversals_.empty());
            EXPECT_EQ(std::to_string(kJournalClosed), Column(id, "Status"));
            EXPECT_TRUE(testsupport::AwaitLoggedStartingWith(program_.log, prefix));
        } else {
            ASSERT_EQ(1u, reversals_.size());
            EXPECT_EQ(kAccount, reversals_[0].first.m_AcctNo.Raw());
        }
    }

    // The lines show the row's values as a log line shows a client's text: the account masked even when an
    // edit put it in whole, a control byte escaped so none of the value is erased (a DC1..DC2 span would read
    // as a key blob), a backslash written \x5C so no escape of the line is but the log's own. A trusted row
    // of a kind no reversal takes back is listed to be settled by hand the same way.
    struct Shown {
        const char* name;
        std::string request;
        std::string response;
        std::string line;  // after "Journal row <id> " when the row is refused, else whole
    };
    const Shown shown[] = {
        {"an account put in whole", WithLine(WithLine(sale, "Account", kAccount), "Authorize", "-500"), reply,
         "cannot be trusted (its Authorize is not as the journal writes it): not sent, closed; settle by "
         "hand -- "
         "Sale Acct:XXXXXXXXXXXX1111 Amt:-500 Trace:0042 Item:0007 Batch:261212003 App#:AP0042 "
         "From:127.0.0.1:0042"},
        {"a key blob's bytes",
         WithLine(sale, "Item",
                  "0\x11"
                  "0\x12"
                  "7"),
         reply,
         "cannot be trusted (its Item is not as the journal writes it): not sent, closed; settle by hand -- "
         "Sale Acct:XXXXXXXXXXXX1111 Amt:1250 Trace:0042 Item:0\\x110\\x127 Batch:261212003 App#:AP0042 "
         "From:127.0.0.1:0042"},
        {"a backslash the processor answered", WithLine(sale, "Kind", std::to_string(kKindDebitSale)),
         "AuthCode=\\x4532\nField2=SIM0042\n",
         "approved but not stored: settle by hand -- Sale Acct:XXXXXXXXXXXX1111 Amt:12.50 Trace:0042 "
         "Item:0007 Batch:261212003 App#:\\x5Cx4532 From:127.0.0.1:0042"},
    };
    for (const Shown& c : shown) {
        SCOPED_TRACE(c.name);
        Exec("UPDATE STORE_AND_FORWARD SET Status = " + std::to_string(kJournalClosed));
        Exec(Insert(kJournalOpen, c.request, c.response));
        CFlightRecovery(Context(), thread.Db(), Reversals()).Recover();
        const bool refused = c.line.rfind("cannot", 0) == 0;
        EXPECT_TRUE(testsupport::AwaitLogged(
            program_.log, refused ? "Journal row " + std::to_string(NewestId()) + " " + c.line : c.line));
    }
    for (const std::string& line : testsupport::LogLines(program_.log))
        EXPECT_EQ(std::string::npos, line.find(kAccount)) << line;
}

// ClientID, InvoiceNo and RefNo reach the journal from the record (the lane, the invoice, a void's
// reference), and the check at start refuses a row with a control byte in any line, so that its approval is
// neither reversed nor sent: such a byte in the part the record keeps is refused at parse, before any money
// moves, and whatever the parser lets through makes a row the check takes. The journal writes a client's
// value as a message takes it, so a value that holds one all the same (a row an earlier version stored) makes
// a row the check takes too. One table over both.
TEST_F(JournalAtRestTest, ControlBytesTheRowCheckRefusesAreRefusedAtParse) {
    const std::string sale =
        "TStream=Transaction\x1cMerchantID=M1\x1cTranType=Credit\x1cTranCode=Sale\x1cInvoiceNo=1\x1cRefNo="
        "1\x1c"
        "AcctNo=4111111111111111\x1c"
        "ExpDate=1225\x1cPurchase=12.50\x1c";
    struct Case {
        const char* name;
        std::string field;  // appended to the sale: a repeated key keeps its last value
        int32_t code;       // the parser's
        const char* line;   // the journal's line that carries the kept value
        std::string kept;   // what the record keeps of the value
        const char* fault;  // the row check's over the row the journal writes for the kept value
    };
    const Case cases[] = {
        // The journal writes a client's value as a message takes it, its control bytes as blanks.
        {"tab in the invoice", "InvoiceNo=INV\t7", 100229, "Invoice", "INV\t7", ""},
        {"ETX in the invoice", "InvoiceNo=7\x03", 100229, "Invoice", "7\x03", ""},
        {"DEL in the invoice", "InvoiceNo=7\x7f", 100229, "Invoice", "7\x7f", ""},
        {"control byte cut off the invoice", "InvoiceNo=\x01" + std::string(10, '7'), 1003, "Invoice",
         std::string(10, '7'), ""},
        {"escape sequence in the reference", "RefNo=R\x1b[31m", 100207, "RefNo", "R\x1b[31m", ""},
        {"control byte cut off the reference", "RefNo=\x07" + std::string(16, '9'), 1003, "RefNo",
         std::string(16, '9'), ""},
        {"bell in the client id", "ClientID=C9\x07", 100257, "Lane", "C9\x07", ""},
        {"CR in the reference", "RefNo=12\r", 100207, "RefNo", "12\r", ""},
        {"LF in the client id", "ClientID=C9\n", 100257, "Lane", "C9\n", ""},
        {"bytes from 0x80 up", "InvoiceNo=\xc2\x9b-\xff", 1003, "Invoice", "\xc2\x9b-\xff", ""},
        {"printable punctuation", "ClientID=lane #4=a", 1003, "Lane", "lane #4=a", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTranRequest parsed;
        parsed.m_RequestText = sale + c.field;
        parsed.m_RequestClass = kClassEncrypted;
        parsed.ParseRequest(Context().server);
        EXPECT_EQ(c.code, parsed.m_ReturnCode);
        const std::string line = c.line;
        if (c.code == 1003) {
            const CClientText& kept = line == "Invoice" ? parsed.m_InvoiceNo
                                      : line == "RefNo" ? parsed.m_RefNo
                                                        : parsed.m_LaneID;
            EXPECT_EQ(c.kept, kept);
        }

        // An authorisation's row carries the lane and the invoice, a void's reversal's row the reference.
        const bool reversal = line == "RefNo";
        CTranRequest record = reversal ? Voided() : Built("0042");
        if (line == "Invoice")
            record.m_InvoiceNo = c.kept;
        else if (line == "RefNo")
            record.m_RefNo = c.kept;
        else
            record.m_LaneID = c.kept;
        const std::string request =
            RequestOf(record, reversal ? kJournalTypeReversal : kJournalTypeAuthorisation, "261212003");
        const CJournalRow row{1, 0, ParseJournalText(request), ParseJournalText("AuthCode=AP0042\n")};
        EXPECT_EQ(c.fault, JournalRowFault(row));
    }
}

}  // namespace
