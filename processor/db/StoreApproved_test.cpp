#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/Clock.h"
#include "processor/db/ApprovedStore.h"
#include "processor/db/BatchSet.h"
#include "processor/db/FlightRecovery.h"
#include "processor/worker/FlightJournal.h"
#include "server/log/LogWriter.h"
#include "server/protocol/RequestVocabulary.h"
#include "tests/support/ClientEnvelope.h"
#include "tests/support/DBThreadFixture.h"
#include "tests/support/FullDiskVfs.h"
#include "tests/support/ServerOutput.h"
#include "tests/support/TestLog.h"

namespace {

using dbtest::DBThreadFixture;
using dbtest::TestDBThread;

constexpr char kAccount[] = "4111111111111111";

// How many lines of the log hold `text`, as LogLines gave them. The fixture's log can go to two daily files
// (the real day's, before the manual clock is set, and the manual clock's), read in no set order, so a test
// compares such counts before and after an action, never positions.
size_t CountHolding(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

CTranRequest Approved(int32_t kind) {
    CTranRequest r;
    r.m_Kind = kind;
    r.m_KindName = CTranRequest::GetKindName(kind);
    r.m_State = kStateApproved;
    r.m_RequestClass = kClassEncrypted;
    r.m_AcctNo = kAccount;
    r.m_ExpDate = "1229";
    r.m_CardType = "VISA";
    r.m_Purchase = "1234";
    r.m_Gratuity = "100";
    r.m_Authorize = "1334";
    r.m_Address = "1234 Main Street Springfield Heights";
    r.m_Zip = "123456789012";
    r.m_InvoiceNo = "INV42";
    r.m_OperatorID = "Operator7";
    r.m_Memo = "Memo text";
    r.m_MemoUncut = "Memo text";
    r.m_ClientAddress = "127.0.0.1:0042";
    r.m_TraceText = std::string(60, 'T');
    r.m_SettleData = "0301200010261212101500E      01          ";
    r.m_ApprovalCode = "VOICE1";
    r.m_RefNo = "REQ REF";
    r.m_HostResponse.m_AuthCode = "AUTH01";
    r.m_HostResponse.m_RefNo = "HOST REF 1";
    r.m_HostResponse.m_HostReply = "raw processor reply";
    r.m_HostResponse.m_BatchSequenceNo = "00007";
    r.m_HostResponse.m_ReplyField2 = "PS2000 data";
    r.m_HostResponse.m_AVSResult = "Y";
    return r;
}

// Records that differ as real ones do: each processor reply and item number is its own.
std::vector<CTranRequest> Distinct(std::vector<CTranRequest> records) {
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].m_HostResponse.m_HostReply =
            records[i].m_HostResponse.m_HostReply.Raw() + " " + std::to_string(i);
        records[i].m_HostResponse.m_BatchSequenceNo = std::to_string(10 + i);
    }
    return records;
}

class StoreApprovedTest : public DBThreadFixture {
protected:
    StoreApprovedTest() : thread_(Context(), pump_, Reversals(), Reports()) {
        batchNo_.Set("261212003");
        thread_.OpenHere();
    }

    // Queues the records; their numbers.
    std::vector<uint32_t> Enqueue(std::vector<CTranRequest> records) {
        std::vector<uint32_t> numbers;
        for (CTranRequest& r : records) {
            queue_.Enqueue(r);
            numbers.push_back(static_cast<uint32_t>(r.m_RequestNumber));
        }
        return numbers;
    }
    // Runs the pass over a snapshot and returns the numbered records as the queue then holds them.
    std::vector<CTranRequest> RunPass(const std::vector<uint32_t>& numbers) {
        CTranRequestList snapshot;
        queue_.CopyAll(snapshot);
        if (store_) {
            store_->WriteApprovedRequests(snapshot);
        } else {
            thread_.WriteApprovedRequests(snapshot);
        }
        std::vector<CTranRequest> out;
        for (uint32_t n : numbers) {
            CTranRequest r;
            EXPECT_TRUE(queue_.Find(n, r));
            out.push_back(r);
        }
        return out;
    }
    std::vector<CTranRequest> RunWrite(std::vector<CTranRequest> records) {
        return RunPass(Enqueue(records));
    }

    std::string Count() { return Query("SELECT Count(*) AS v FROM BATCH"); }

    // The stored rows, in the order they were inserted.
    std::vector<std::map<std::string, std::string>> Rows() {
        std::vector<std::map<std::string, std::string>> rows;
        CBatchSet set(&thread_.Db());
        set.m_strSort = "Id";
        EXPECT_TRUE(set.Open());
        while (!set.IsEOF()) {
            rows.push_back({{"IsOpen", std::to_string(set.m_IsOpen)},
                            {"IsHeld", std::to_string(set.m_IsHeld)},
                            {"Is250", std::to_string(set.m_Is250)},
                            {"BatchNo", set.m_BatchNo},
                            {"AuthBatchNo", set.m_AuthBatchNo},
                            {"Account", set.m_Account},
                            {"Expiration", set.m_Expiration},
                            {"FreeText", set.m_FreeText},
                            {"eAccount", set.m_eAccount},
                            {"eExpiration", set.m_eExpiration},
                            {"SettleData", set.m_SettleData},
                            {"AuthCode", set.m_AuthCode},
                            {"Status", set.m_Status},
                            {"TranCode", set.m_TranCode},
                            {"CardType", set.m_CardType},
                            {"Address", set.m_Address},
                            {"ZipCode", set.m_ZipCode},
                            {"AuthAmount", set.m_AuthAmount},
                            {"PurchaseAmount", set.m_PurchaseAmount},
                            {"GratuityAmount", set.m_GratuityAmount},
                            {"CashBackAmount", set.m_CashBackAmount},
                            {"TaxAmount", set.m_TaxAmount},
                            {"TranAmount", set.m_TranAmount},
                            {"AccountSource", set.m_AccountSource},
                            {"Response", set.m_Response},
                            {"Sequence", set.m_Sequence},
                            {"Reference", set.m_Reference},
                            {"InvoiceNo", set.m_InvoiceNo},
                            {"OperatorId", set.m_OperatorId},
                            {"Memo", set.m_Memo},
                            {"ClientAddress", set.m_ClientAddress},
                            {"NetDate", set.m_NetDate},
                            {"NetTime", set.m_NetTime},
                            {"PS2000Data", set.m_PS2000Data},
                            {"AVSResult", set.m_AVSResult},
                            {"TraceData", set.m_TraceData},
                            {"TransDateTime", std::to_string(set.m_TransDateTime)}});
            set.MoveNext();
        }
        set.Close();
        return rows;
    }

    // The columns that are NULL in the row with Id `id`, as one text.
    std::string NullColumns(int id) {
        std::string nulls;
        for (const char* column :
             {"Arrival", "CheckData", "CustomerCode", "CVVResult", "Departure", "PostDate", "PostTime",
              "Expiration", "eExpiration", "TaxAmount", "NetDate", "NetTime"}) {
            if (Query("SELECT (" + std::string(column) +
                      " IS NULL) AS v FROM BATCH WHERE Id = " + std::to_string(id)) == "1")
                nulls += std::string(nulls.empty() ? "" : " ") + column;
        }
        return nulls;
    }

    // A sale whose COMMIT reported a failure yet reached the disk, after which the batch table cannot be
    // read (it is renamed BATCH_AWAY); the sale's number.
    std::vector<uint32_t> StoreWithUnknownOutcome(CTranRequest record = Approved(kKindSale)) {
        thread_.Db().ExecuteSQL("PRAGMA foreign_keys = ON", true);
        thread_.Db().ExecuteSQL("CREATE TABLE parent (id INTEGER PRIMARY KEY)", true);
        thread_.Db().ExecuteSQL(
            "CREATE TABLE child (pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)", true);
        thread_.Db().ExecuteSQL(
            "CREATE TRIGGER orphan AFTER INSERT ON BATCH BEGIN INSERT INTO child VALUES (99); END", true);
        const std::vector<uint32_t> numbers = Enqueue({record});
        EXPECT_EQ(kStateApproved, RunPass(numbers)[0].m_State);  // its COMMIT reported a failure
        // ... yet its row is on the disk, and from now on the batch table cannot be read.
        const std::string seconds = std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>(clock_.Now().time_since_epoch()).count());
        thread_.Db().ExecuteSQL("DROP TRIGGER orphan", true);
        thread_.Db().ExecuteSQL(
            ("INSERT INTO BATCH (IsOpen, IsHeld, Is250, BatchNo, FreeText, Sequence, Response, "
             "ClientAddress, Status) VALUES (1, 0, 0, '261212003', '" +
             seconds + "', '00007', 'raw processor reply', '127.0.0.1:0042', 'A')")
                .c_str(),
            true);
        thread_.Db().ExecuteSQL("ALTER TABLE BATCH RENAME TO BATCH_AWAY", true);
        return numbers;
    }

    std::string ReadLog() {
        program_.log.Flush();
        std::string all;
        for (auto& entry : std::filesystem::directory_iterator("KELTRIX_LOGS")) {
            std::ifstream in(entry.path(), std::ios::binary);
            all.append(std::istreambuf_iterator<char>(in), {});
        }
        all.erase(std::remove(all.begin(), all.end(), '\r'), all.end());  // the file's line ends vary
        return all;
    }

    // Time stands still unless a test moves it: the retries of a record not stored are bounded by it.
    platform::ManualClock clock_{platform::FromLocalTime(2026, 12, 12, 10, 15, 0)};
    platform::ScopedClock useClock_{clock_};
    TestDBThread thread_;
    CApprovedStore* store_ = nullptr;  // the store the passes run on, when not the thread's own
};

TEST_F(StoreApprovedTest, ApprovedSaleGivesTheWholeRow) {
    ASSERT_TRUE(cryptoStarted_);
    const std::vector<CTranRequest> out = RunWrite({Approved(kKindSale)});
    EXPECT_EQ(kStateReplyReady, out[0].m_State);
    EXPECT_EQ(1, openItems_.Get());

    const auto rows = Rows();
    ASSERT_EQ(1u, rows.size());
    std::map<std::string, std::string> row = rows[0];
    // The salt is the time of storing; the encrypted columns read back under it.
    const std::string salt = row["FreeText"];
    EXPECT_EQ(row["TransDateTime"], salt);
    std::string account, expiry;
    ASSERT_TRUE(thread_.DecryptBatchField(row["eAccount"], salt, account));
    ASSERT_TRUE(thread_.DecryptBatchField(row["eExpiration"], salt, expiry));
    EXPECT_EQ(kAccount, account);
    EXPECT_EQ("1229", expiry);
    EXPECT_EQ(std::string::npos, row["eAccount"].find_first_not_of("0123456789ABCDEF"));
    for (const char* key : {"FreeText", "TransDateTime", "eAccount", "eExpiration"}) row.erase(key);

    const std::map<std::string, std::string> expected = {
        {"IsOpen", "1"},
        {"IsHeld", "0"},
        {"Is250", "0"},
        {"BatchNo", "261212003"},
        {"AuthBatchNo", "261212003"},
        {"Account", "XXXXXXXXXXXX1111"},
        {"Expiration", "XXXX"},
        {"SettleData", "0301200010261212101500E      01          "},
        {"AuthCode", "AUTH01"},
        {"Status", "A"},
        {"TranCode", "Sale"},
        {"CardType", "VISA"},
        {"Address", "1234 Main Street Spr"},
        {"ZipCode", "123456789"},
        {"AuthAmount", "13.34"},
        {"PurchaseAmount", "12.34"},
        {"GratuityAmount", "1.00"},
        {"CashBackAmount", "0.00"},
        {"TaxAmount", "0.00"},
        {"TranAmount", "13.34"},
        {"AccountSource", "K"},
        {"Response", "raw processor reply"},
        {"Sequence", "00007"},
        {"Reference", "HOST_REF_1"},
        {"InvoiceNo", "INV42"},
        {"OperatorId", "Operator7"},
        {"Memo", "Memo text"},
        {"ClientAddress", "127.0.0.1:0042"},
        {"NetDate", ""},
        {"NetTime", ""},
        {"PS2000Data", "PS2000 data"},
        {"AVSResult", "Y"},
        {"TraceData", std::string(50, 'T')}};
    EXPECT_EQ(expected, row);
    EXPECT_EQ(
        "Arrival CheckData CustomerCode CVVResult Departure PostDate PostTime TaxAmount NetDate NetTime",
        NullColumns(1));

    // The log shows the account's last four digits only.
    const std::string log = ReadLog();
    EXPECT_NE(std::string::npos,
              log.find("Approved Request -- Acct:XXX...1111 Amt:13.34 From:127.0.0.1:0042 App#:AUTH01"));
    EXPECT_EQ(std::string::npos, log.find("411111"));
}

// Free text a client sent with a card number in it is stored with the number masked; the columns that the
// upload or a void's reversal read are stored as sent, and the reply still carries the client's own trace.
// Memo is masked whole before it is cut to its column, so a card across the cut loses all its digits there.
TEST_F(StoreApprovedTest, CardNumbersInFreeTextAreStoredMasked) {
    CTranRequest sale = Approved(kKindSale);
    sale.m_TraceText = "MP13 card 4111.1111.1111.1111";
    sale.m_MemoUncut = "Card no 4111111111111112";  // as the parser keeps it: fails the check, still masked
    sale.m_Memo = "Card no 411111111111";           // a cut copy: the row is written from the uncut one
    sale.m_Address = "5500-0000-0000-0004";
    sale.m_OperatorID = "4111111111111111";
    sale.m_HostResponse.m_RefNo = "5500000000000004";
    const std::vector<CTranRequest> out = RunWrite({sale});
    ASSERT_EQ(kStateReplyReady, out[0].m_State);

    std::map<std::string, std::string> row = Rows().at(0);
    EXPECT_EQ("MP13 card XXXX.XXXX.XXXX.1111", row["TraceData"]);
    EXPECT_EQ("Card no XXXXXXXXXXXX", row["Memo"]);
    EXPECT_EQ("XXXX-XXXX-XXXX-0004", row["Address"]);
    EXPECT_EQ("4111111111111111", row["OperatorId"]);
    EXPECT_EQ("5500000000000004", row["Reference"]);

    EXPECT_EQ("MP13 card 4111.1111.1111.1111", out[0].m_TraceText);
    EXPECT_EQ("Card no 411111111111", out[0].m_Memo);
    CTranRequest reply = out[0];
    EXPECT_NE(std::string::npos, reply.BuildResponse().find("MP13 card 4111.1111.1111.1111"));
}

// A POS's own mask followed by a number is stored as sent, in every free-text column: the mask's four digits
// begin no run with the number, also where the Luhn check passes over them together.
TEST_F(StoreApprovedTest, APosMaskFollowedByANumberIsStoredAsSent) {
    CTranRequest sale = Approved(kKindSale);
    sale.m_TraceText = "VISA XXXXXXXXXXXX0366 20241215 0005";
    sale.m_MemoUncut = "XXXX0366 123456787";
    sale.m_Address = "XXXX-0366 123456787";
    const std::vector<CTranRequest> out = RunWrite({sale});
    ASSERT_EQ(kStateReplyReady, out[0].m_State);

    std::map<std::string, std::string> row = Rows().at(0);
    EXPECT_EQ("VISA XXXXXXXXXXXX0366 20241215 0005", row["TraceData"]);
    EXPECT_EQ("XXXX0366 123456787", row["Memo"]);
    EXPECT_EQ("XXXX-0366 123456787", row["Address"]);
}

// A card typed after a run of X, in groups of any size, is stored with only its last four, in every
// free-text column; a number after a POS's mask that begins no card is stored as sent.
TEST_F(StoreApprovedTest, ACardTypedAfterARunOfXIsStoredMasked) {
    CTranRequest sale = Approved(kKindSale);
    sale.m_TraceText = "XXXXXXX-4750-398023338645 lane XXXX 123456789";
    sale.m_MemoUncut = "XX 4532 015112830366";
    sale.m_Address = "XXX3528 916111953653";
    const std::vector<CTranRequest> out = RunWrite({sale});
    ASSERT_EQ(kStateReplyReady, out[0].m_State);

    std::map<std::string, std::string> row = Rows().at(0);
    EXPECT_EQ("XXXXXXX-XXXX-XXXXXXXX8645 lane XXXX 123456789", row["TraceData"]);
    EXPECT_EQ("XX XXXX XXXXXXXX0366", row["Memo"]);
    EXPECT_EQ("XXXXXXX XXXXXXXX3653", row["Address"]);
}

// A card of any brand after a run of X, and a swipe typed into a free text, are stored with no digit of the
// card's head, no track data and no cardholder's name, in every free-text column.
TEST_F(StoreApprovedTest, ACardOfAnyBrandAndASwipeAreStoredMasked) {
    CTranRequest sale = Approved(kKindSale);
    sale.m_TraceText = "%B4111111111111111^DOE/JOHN Q^27121018888888?;4111111111111111=2712101999999999?";
    sale.m_MemoUncut = "XXXX 3056 9309 0259 04";
    sale.m_Address = "XXXX 5555 5555 5555 444";
    const std::vector<CTranRequest> out = RunWrite({sale});
    ASSERT_EQ(kStateReplyReady, out[0].m_State);

    std::map<std::string, std::string> row = Rows().at(0);
    EXPECT_EQ("%BXXXXXXXXXXXX1111^XXXXXXXXXX^XXXXXXXXXXXXXX?;XXXX", row["TraceData"]);
    EXPECT_EQ("XXXX XXXX XXXX XX59 ", row["Memo"]);
    EXPECT_EQ("XXXX XXXX XXXX XXX5 ", row["Address"]);
}

TEST_F(StoreApprovedTest, EachStoredKindGivesItsRow) {
    struct Case {
        const char* name;
        CTranRequest request;
        std::map<std::string, std::string> columns;
    };
    CTranRequest preAuth = Approved(kKindPreAuth);
    preAuth.m_HostResponse.m_BatchSequenceNo = "10001";
    CTranRequest voice = Approved(kKindVoiceAuth);
    voice.m_HostResponse.m_AuthCode = "";
    voice.m_ApprovalCode = "VOICE123";
    voice.m_HostResponse.m_NetworkDate = "1212261";
    voice.m_HostResponse.m_NetworkTime = "1015009";
    voice.m_HostResponse.m_HostReply = CClientText();
    CTranRequest partial = Approved(kKindSale);
    partial.m_PartiallyApproved = true;
    partial.m_Purchase = "5000";
    partial.m_Authorize = "2000";
    partial.m_CashBack = "500";
    CTranRequest ret = Approved(kKindReturn);
    ret.m_Swiped = true;
    ret.m_HostResponse.m_RefNo = CClientText();
    CTranRequest debitSale = Approved(kKindDebitSale);
    debitSale.m_CardType = "Debit";
    debitSale.m_CashBack = "2000";
    debitSale.m_HostResponse.m_BatchSequenceNo = "00000";
    CTranRequest debitReturn = Approved(kKindDebitReturn);
    debitReturn.m_CardType = "Debit";
    debitReturn.m_Gratuity = "";
    debitReturn.m_Authorize = "1234";
    debitReturn.m_HostResponse.m_BatchSequenceNo = "00000";
    const Case cases[] = {
        {"Return",
         ret,
         {{"TranCode", "Return"},
          {"IsHeld", "0"},
          {"AuthAmount", "-13.34"},
          {"PurchaseAmount", "-12.34"},
          {"GratuityAmount", "-1.00"},
          {"TranAmount", "-13.34"},
          {"AccountSource", "M"},
          {"Reference", "REQ_REF"},
          {"AuthCode", "AUTH01"}}},
        {"PreAuth",
         preAuth,
         {{"TranCode", "PreAuth"}, {"IsHeld", "1"}, {"Sequence", "10001"}, {"TranAmount", "13.34"}}},
        {"VoiceAuth",
         voice,
         {{"TranCode", "VoiceAuth"},
          {"AuthCode", "VOICE1"},
          {"NetDate", "121226"},
          {"NetTime", "101500"},
          {"Response", ""}}},
        {"partial approval",
         partial,
         {{"TranCode", "Sale"},
          {"AuthAmount", "20.00"},
          {"PurchaseAmount", "20.00"},
          {"GratuityAmount", "0.00"},
          {"CashBackAmount", "0.00"},
          {"TaxAmount", "0.00"},
          {"TranAmount", "20.00"}}},
        {"debit Sale",
         debitSale,
         {{"TranCode", "Sale"},
          {"CardType", "Debit"},
          {"Sequence", "00000"},
          {"CashBackAmount", "20.00"},
          {"TranAmount", "33.34"}}},
        {"debit Return",
         debitReturn,
         {{"TranCode", "Return"},
          {"CardType", "Debit"},
          {"Sequence", "00000"},
          {"AuthAmount", "-12.34"},
          {"PurchaseAmount", "-12.34"},
          {"TranAmount", "-12.34"}}},
    };
    std::vector<CTranRequest> records;
    for (const Case& c : cases) records.push_back(c.request);
    const std::vector<CTranRequest> out = RunWrite(records);
    const auto rows = Rows();
    ASSERT_EQ(std::size(cases), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(kStateReplyReady, out[i].m_State) << cases[i].name;
        for (const auto& [column, value] : cases[i].columns)
            EXPECT_EQ(value, rows[i].at(column)) << cases[i].name << " " << column;
    }
    EXPECT_EQ(6, openItems_.Get());
    // Only the partial approval has a tax amount; a VoiceAuth is answered in the same pass.
    EXPECT_EQ(
        "Arrival CheckData CustomerCode CVVResult Departure PostDate PostTime TaxAmount NetDate NetTime",
        NullColumns(1));
    EXPECT_EQ("Arrival CheckData CustomerCode CVVResult Departure PostDate PostTime NetDate NetTime",
              NullColumns(4));
    EXPECT_FALSE(out[2].GetResponse().empty());
    EXPECT_EQ("REQ REF", out[0].m_HostResponse.m_RefNo);
}

TEST_F(StoreApprovedTest, NoExpiryAndShortAccount) {
    CTranRequest r = Approved(kKindSale);
    r.m_ExpDate = "";
    r.m_AcctNo = "4111";
    RunWrite({r});
    const auto rows = Rows();
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("4111", rows[0].at("Account"));
    EXPECT_EQ(
        "Arrival CheckData CustomerCode CVVResult Departure PostDate PostTime Expiration eExpiration "
        "TaxAmount NetDate NetTime",
        NullColumns(1));
}

TEST_F(StoreApprovedTest, KindsAnsweredWithoutARow) {
    struct Case {
        const char* name;
        int32_t kind;
        int32_t targetKind;
        bool reversed;
        bool localReply;
    };
    const Case cases[] = {
        {"void of a Sale", kKindVoidSale, kKindSale, true, true},
        {"void return by record number", kKindVoidReturnByRecordNo, kKindReturn, true, true},
        {"void of a VoiceAuth", kKindVoidSale, kKindVoiceAuth, false, true},
        {"capture", kKindPreAuthCapture, 0, false, true},
        {"adjustment", kKindAdjustByRecordNo, 0, false, true},
        {"AuthOnly", kKindAuthOnly, 0, false, false},
        {"Balance", kKindBalance, 0, false, false},
    };
    std::vector<CTranRequest> records;
    for (const Case& c : cases) {
        CTranRequest r = Approved(c.kind);
        r.m_TargetKind = c.targetKind;
        records.push_back(r);
    }
    CTranRequest reversal = Approved(kKindReversal);
    records.push_back(reversal);
    const std::vector<CTranRequest> out = RunWrite(records);
    size_t reversed = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(kStateReplyReady, out[i].m_State) << cases[i].name;
        EXPECT_EQ(cases[i].localReply, !out[i].GetResponse().empty()) << cases[i].name;
        if (cases[i].reversed) {
            ASSERT_LT(reversed, reversals_.size()) << cases[i].name;
            EXPECT_EQ(cases[i].kind, reversals_[reversed].first.m_Kind) << cases[i].name;
            EXPECT_EQ("Voided Transaction", reversals_[reversed].second);
            ++reversed;
        }
    }
    EXPECT_EQ(reversed, reversals_.size());
    EXPECT_EQ(kStateApproved, out.back().m_State);  // a reversal is never stored
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(0, openItems_.Get());
}

TEST_F(StoreApprovedTest, FailingRecordWaitsAloneAndIsNotCounted) {
    // A trigger that drops one insert silently, one that refuses another.
    thread_.Db().ExecuteSQL(
        "CREATE TRIGGER drop_row BEFORE INSERT ON BATCH WHEN NEW.InvoiceNo = 'NOROW' "
        "BEGIN SELECT RAISE(IGNORE); END",
        true);
    thread_.Db().ExecuteSQL(
        "CREATE TRIGGER refuse_row BEFORE INSERT ON BATCH WHEN NEW.InvoiceNo = 'REFUSE' "
        "BEGIN SELECT RAISE(ABORT, 'row refused'); END",
        true);
    CTranRequest noRow = Approved(kKindSale);
    noRow.m_InvoiceNo = "NOROW";
    CTranRequest refused = Approved(kKindSale);
    refused.m_InvoiceNo = "REFUSE";
    const std::vector<CTranRequest> out =
        RunWrite({noRow, Approved(kKindSale), refused, Approved(kKindReturn)});

    // The two not stored stay approved, waiting for the next pass.
    EXPECT_EQ(kStateApproved, out[0].m_State);
    EXPECT_EQ(kStateReplyReady, out[1].m_State);
    EXPECT_EQ(kStateApproved, out[2].m_State);
    EXPECT_EQ(kStateReplyReady, out[3].m_State);
    EXPECT_EQ(2u, Rows().size());
    EXPECT_EQ(2, openItems_.Get());
    EXPECT_TRUE(reversals_.empty());
    const std::string log = ReadLog();
    EXPECT_NE(std::string::npos, log.find("Database Write Error -> the INSERT stored no row \nAcct:1111 \n"
                                          "Amt:13.34 \nFrom:127.0.0.1:0042 \nApp#:AUTH01"));
    EXPECT_NE(std::string::npos, log.find("Database Write Error -> row refused \nAcct:1111"));
    EXPECT_NE(std::string::npos, log.find("Approved Request not stored, tried again for up to 10 s -- "
                                          "Acct:XXX...1111 Amt:13.34 From:127.0.0.1:0042 App#:AUTH01"));
}

// A record not stored is tried again on every pass for 10 s from its first failure; then it is given up by
// its kind: a sale, return or pre-authorisation is reversed and the client hears 1500; a debit transaction,
// which no message can take back, is answered with its approval and logged to be settled by hand; a voice
// authorisation, which holds nothing with the processor, is answered 1500.
TEST_F(StoreApprovedTest, NotStoredIsTriedForTenSecondsThenGivenUpByKind) {
    thread_.Db().ExecuteSQL(
        "CREATE TRIGGER refuse_row BEFORE INSERT ON BATCH BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END",
        true);
    using Outcome = CApprovedStore::ENotStored;
    struct Case {
        const char* name;
        int32_t kind;
        Outcome outcome;
    };
    const Case cases[] = {
        {"Sale", kKindSale, Outcome::kReverse},
        {"Return", kKindReturn, Outcome::kReverse},
        {"PreAuth", kKindPreAuth, Outcome::kReverse},
        {"VoiceAuth", kKindVoiceAuth, Outcome::kRefuse},
        {"debit Sale", kKindDebitSale, Outcome::kAnswerApproved},
        {"debit Return", kKindDebitReturn, Outcome::kAnswerApproved},
    };
    std::vector<CTranRequest> records;
    for (const Case& c : cases) {
        records.push_back(Approved(c.kind));
        if (c.kind == kKindDebitSale || c.kind == kKindDebitReturn) records.back().m_CardType = "Debit";
        records.back().m_Response = "the processor's reply to " + records.back().m_KindName.Raw();
    }
    const std::vector<uint32_t> numbers = Enqueue(records);
    RunPass(numbers);
    clock_.Advance(std::chrono::milliseconds(CDBProcessingThread::kStoreRetryMs - 1));
    for (const CTranRequest& r : RunPass(numbers)) EXPECT_EQ(kStateApproved, r.m_State) << r.m_KindName.Raw();
    EXPECT_TRUE(reversals_.empty());

    clock_.Advance(std::chrono::milliseconds(1));
    const std::vector<CTranRequest> out = RunPass(numbers);
    const std::string log = ReadLog();
    size_t reversed = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string facts = records[i].m_KindName.Raw() + " " + records[i].m_CardType.Raw() +
                                  " Acct:XXX...1111 Amt:13.34 From:127.0.0.1:0042 App#:AUTH01 Item:00007";
        const bool approved = c.outcome == Outcome::kAnswerApproved;
        EXPECT_EQ(approved ? kStateReplyReady : kStateRefused, out[i].m_State) << c.name;
        EXPECT_EQ(approved ? 1000 : 1500, out[i].m_ReturnCode) << c.name;
        if (approved) {
            EXPECT_EQ(records[i].m_Response, out[i].GetResponse()) << c.name;
        }
        EXPECT_EQ(approved,
                  log.find("approved but not stored: settle by hand -- " + facts) != std::string::npos)
            << c.name;
        EXPECT_EQ(
            c.outcome == Outcome::kRefuse,
            log.find("not stored, answered 1500 (nothing is held with the processor; it may be tendered "
                     "again) -- " +
                     facts) != std::string::npos)
            << c.name;
        if (c.outcome != Outcome::kReverse) continue;
        ASSERT_LT(reversed, reversals_.size()) << c.name;
        const auto& [reversal, reason] = reversals_[reversed++];
        EXPECT_EQ("Not Stored", reason) << c.name;
        EXPECT_EQ(c.kind, reversal.m_Kind) << c.name;
        EXPECT_EQ(c.kind, reversal.m_TargetKind) << c.name;
        // What the reversal message sends of the transaction it takes back.
        EXPECT_EQ("PS2000 data", reversal.m_AcqRefData) << c.name;
        EXPECT_EQ("AUTH01", reversal.m_ApprovalCode) << c.name;
        EXPECT_EQ("HOST REF 1", reversal.m_RefNo) << c.name;
        EXPECT_EQ("1334", reversal.m_Authorize) << c.name;
    }
    EXPECT_EQ(reversed, reversals_.size());
    EXPECT_EQ("0", Count());
    EXPECT_EQ(0, openItems_.Get());
    EXPECT_EQ(std::string::npos, log.find(kAccount));
}

// Every kind's outcome when its approval is not stored (a kind not listed is refused).
TEST(NotStoredOutcomeTest, EveryKind) {
    using Outcome = CApprovedStore::ENotStored;
    const std::map<int32_t, Outcome> outcomes = {
        {kKindSale, Outcome::kReverse},
        {kKindReturn, Outcome::kReverse},
        {kKindPreAuth, Outcome::kReverse},
        {kKindDebitSale, Outcome::kAnswerApproved},
        {kKindDebitReturn, Outcome::kAnswerApproved},
    };
    for (int32_t kind = -1; kind <= kKindCount; ++kind) {
        const auto found = outcomes.find(kind);
        EXPECT_EQ(found == outcomes.end() ? Outcome::kRefuse : found->second,
                  CApprovedStore::NotStoredOutcome(kind))
            << kind;
    }
}

// A later attempt first looks for the row of the failed one (a COMMIT that reported a failure may still have
// written it), so a record is stored once; with no such row it is written then.
TEST_F(StoreApprovedTest, RetryNeverStoresTwice) {
    thread_.Db().ExecuteSQL(
        "CREATE TRIGGER refuse_row BEFORE INSERT ON BATCH WHEN NEW.InvoiceNo <> 'BY HAND' "
        "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END",
        true);
    CTranRequest written = Approved(kKindSale);
    CTranRequest lost = Approved(kKindVoiceAuth);
    lost.m_HostResponse.m_BatchSequenceNo = "00008";
    lost.m_HostResponse.m_HostReply = CClientText();
    const std::vector<uint32_t> numbers = Enqueue({written, lost});
    RunPass(numbers);
    // The sale's row as its attempt wrote it: batch, time, item number, reply and client.
    const std::string seconds = std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(clock_.Now().time_since_epoch()).count());
    thread_.Db().ExecuteSQL(
        ("INSERT INTO BATCH (IsOpen, IsHeld, Is250, BatchNo, FreeText, Sequence, Response, "
         "ClientAddress, InvoiceNo) VALUES (1, 0, 0, '261212003', '" +
         seconds + "', '00007', 'raw processor reply', '127.0.0.1:0042', 'BY HAND')")
            .c_str(),
        true);
    thread_.Db().ExecuteSQL("DROP TRIGGER refuse_row", true);
    clock_.Advance(std::chrono::seconds(1));
    const std::vector<CTranRequest> out = RunPass(numbers);
    EXPECT_EQ(kStateReplyReady, out[0].m_State);
    EXPECT_EQ(kStateReplyReady, out[1].m_State);
    EXPECT_FALSE(out[1].GetResponse().empty());
    EXPECT_EQ("1", Query("SELECT Count(*) AS v FROM BATCH WHERE Sequence = '00007'"));
    EXPECT_EQ("1", Query("SELECT Count(*) AS v FROM BATCH WHERE Sequence = '00008' AND FreeText = '" +
                         seconds + "'"));
    EXPECT_EQ(2, openItems_.Get());
    // Nothing is left to try.
    RunPass(numbers);
    EXPECT_EQ("2", Count());
    EXPECT_TRUE(reversals_.empty());
}

TEST_F(StoreApprovedTest, FailedCommitRetriesEveryRecordOfThePass) {
    // One row breaks a deferred constraint: the statements run, the COMMIT is refused.
    thread_.Db().ExecuteSQL("PRAGMA foreign_keys = ON", true);
    thread_.Db().ExecuteSQL("CREATE TABLE parent (id INTEGER PRIMARY KEY)", true);
    thread_.Db().ExecuteSQL(
        "CREATE TABLE child (pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)", true);
    thread_.Db().ExecuteSQL(
        "CREATE TRIGGER orphan AFTER INSERT ON BATCH WHEN NEW.InvoiceNo = 'ORPHAN' "
        "BEGIN INSERT INTO child VALUES (99); END",
        true);
    CTranRequest orphan = Approved(kKindSale);
    orphan.m_InvoiceNo = "ORPHAN";
    const std::vector<uint32_t> numbers =
        Enqueue(Distinct({Approved(kKindSale), orphan, Approved(kKindReturn)}));
    for (const CTranRequest& r : RunPass(numbers)) EXPECT_EQ(kStateApproved, r.m_State);
    EXPECT_EQ("0", Count());
    EXPECT_EQ(0, openItems_.Get());
    EXPECT_NE(std::string::npos, ReadLog().find("Database Write Error -> FOREIGN KEY constraint failed"));
    // Once the cause is gone, the next pass stores each of them once, and new records as ever.
    thread_.Db().ExecuteSQL("DROP TRIGGER orphan", true);
    const std::vector<uint32_t> more = Enqueue({Approved(kKindSale)});
    for (const CTranRequest& r : RunPass(numbers)) EXPECT_EQ(kStateReplyReady, r.m_State);
    EXPECT_EQ(kStateReplyReady, RunPass(more)[0].m_State);
    EXPECT_EQ("4", Count());
    EXPECT_EQ(4, openItems_.Get());
}

// A COMMIT that reported a failure but reached the disk, then 10 s in which the database fails: the record is
// given up, and neither its answer nor its reversal goes until the row can be looked up; once the database
// answers, the row found is voided and the reversal goes, so that exactly one of them survives, and only then
// does the client hear 1500 (a voice authorisation has no reversal: its row is voided before its answer).
TEST_F(StoreApprovedTest, GivenUpWithAnUnknownOutcomeIsAnsweredOnlyOnceItsRowIsVoided) {
    for (const int32_t kind : {kKindSale, kKindVoiceAuth}) {
        const std::string name = CTranRequest::GetKindName(kind);
        const std::vector<uint32_t> numbers = StoreWithUnknownOutcome(Approved(kind));
        clock_.Advance(std::chrono::milliseconds(CDBProcessingThread::kStoreRetryMs));
        EXPECT_EQ(kStateApproved, RunPass(numbers)[0].m_State)
            << name << ": not answered before it is settled";
        EXPECT_EQ(kStateApproved, RunPass(numbers)[0].m_State) << name;
        EXPECT_TRUE(reversals_.empty()) << name << ": the reversal waits until the row is looked up";

        // The database answers again: the row is voided, the reversal goes, once, and the client hears 1500.
        thread_.Db().ExecuteSQL("ALTER TABLE BATCH_AWAY RENAME TO BATCH", true);
        const CTranRequest answered = RunPass(numbers)[0];
        EXPECT_EQ(kStateRefused, answered.m_State) << name;
        EXPECT_EQ(1500, answered.m_ReturnCode) << name;
        EXPECT_EQ("V", Query("SELECT Status AS v FROM BATCH")) << name;
        RunPass(numbers);
        EXPECT_EQ("1", Count()) << name << ": stored once, never again";
        if (kind == kKindSale) {
            ASSERT_EQ(1u, reversals_.size());
            EXPECT_EQ("Not Stored", reversals_[0].second);
            EXPECT_EQ(kKindSale, reversals_[0].first.m_TargetKind);
            EXPECT_NE(std::string::npos,
                      ReadLog().find("approved, outcome settled: row voided if stored, reversed"));
        } else {
            EXPECT_TRUE(reversals_.empty()) << name;
        }
        reversals_.clear();
        queue_.RemoveAll();
        thread_.Db().ExecuteSQL("DELETE FROM BATCH", true);
        thread_.Db().ExecuteSQL("DROP TABLE child", true);
        thread_.Db().ExecuteSQL("DROP TABLE parent", true);
    }
}

// A row found standing whose void cannot be committed (its reversal's journal row refused), after look-ups
// that failed: the row stays stored, never half settled. When the journal notes the sale's outcome unknown
// (a start would void the row and reverse the sale), the client hears 1500 at the first failed settling and
// the settling goes on until it is committed, logged once as failing and once, with its attempts, as
// settled; with no such note the row stands, and the sale is answered as stored.
TEST_F(StoreApprovedTest, RowWhoseVoidCannotBeCommittedIsNeverLeftUnanswered) {
    for (const bool noted : {true, false}) {
        const std::string name = noted ? "noted of unknown outcome" : "no journal row";
        CTranRequest sale = Approved(kKindSale);
        if (noted) {
            std::string text;
            ASSERT_TRUE(JournalText(sale, kJournalTypeAuthorisation, Context().server, text));
            sale.m_JournalId = InsertJournalRow(thread_.Db(), text, 0);
        }
        const std::vector<uint32_t> numbers = StoreWithUnknownOutcome(sale);
        clock_.Advance(std::chrono::milliseconds(CDBProcessingThread::kStoreRetryMs));
        EXPECT_EQ(kStateApproved, RunPass(numbers)[0].m_State) << name;  // given up
        const std::vector<std::string> linesBefore = testsupport::LogLines(program_.log);
        for (int pass = 0; pass < 3; ++pass) {
            const CTranRequest out = RunPass(numbers)[0];  // the row cannot be looked up
            EXPECT_EQ(noted ? kStateRefused : kStateApproved, out.m_State) << name;
        }
        thread_.Db().ExecuteSQL("ALTER TABLE BATCH_AWAY RENAME TO BATCH", true);
        thread_.Db().ExecuteSQL(
            "CREATE TRIGGER refuse_journal BEFORE INSERT ON STORE_AND_FORWARD "
            "BEGIN SELECT RAISE(ABORT, 'journal refused'); END",
            true);
        CTranRequest out = RunPass(numbers)[0];
        EXPECT_EQ(noted ? kStateRefused : kStateReplyReady, out.m_State) << name;
        EXPECT_EQ(noted ? 1500 : 1000, out.m_ReturnCode) << name;
        EXPECT_EQ(noted ? 0 : 1, openItems_.Get()) << name;
        EXPECT_EQ("A", Query("SELECT Status AS v FROM BATCH")) << name;
        EXPECT_TRUE(reversals_.empty()) << name;

        thread_.Db().ExecuteSQL("DROP TRIGGER refuse_journal", true);
        RunPass(numbers);
        RunPass(numbers);
        EXPECT_EQ(noted ? "V" : "A", Query("SELECT Status AS v FROM BATCH")) << name;
        EXPECT_EQ(noted ? 1u : 0u, reversals_.size()) << name;
        const std::vector<std::string> lines = testsupport::LogLines(program_.log);
        const auto added = [&](const std::string& text) {
            return CountHolding(lines, text) - CountHolding(linesBefore, text);
        };
        const size_t failing = added("approved, outcome not settled yet (");
        const size_t settled = added(
            "approved, outcome settled: row voided if stored, reversed -- "
            "Acct:XXX...1111 Amt:13.34 From:127.0.0.1:0042 App#:AUTH01 Attempts:5");
        const size_t storedAfterAll = added(
            "approved, stored after all (its void not committed: journal refused): answered as stored -- "
            "Acct:XXX...1111 Amt:13.34 From:127.0.0.1:0042 App#:AUTH01 Item:00007");
        EXPECT_EQ(1u, failing) << name;
        EXPECT_EQ(noted ? 1u : 0u, settled) << name;
        EXPECT_EQ(noted ? 0u : 1u, storedAfterAll) << name;
        reversals_.clear();
        queue_.RemoveAll();
        openItems_.Set(0);
        thread_.Db().ExecuteSQL("DELETE FROM BATCH", true);
        thread_.Db().ExecuteSQL("DELETE FROM STORE_AND_FORWARD", true);
        thread_.Db().ExecuteSQL("DROP TABLE child", true);
        thread_.Db().ExecuteSQL("DROP TABLE parent", true);
    }
}

// The settling of a sale whose row never reached the disk writes the reversal's journal row; when its COMMIT
// fails, the reversal is handed over from memory at once and the client hears 1500, the authorisation's
// journal row staying open. Nothing of it is settled again; the reversal's row, should that COMMIT have
// written it after all, is sent by no start while the reversal from memory waits in the intake queue.
TEST_F(StoreApprovedTest, SettlingWhoseCommitFailsHandsTheReversalOverFromMemory) {
    CTranRequest sale = Approved(kKindSale);
    std::string text;
    ASSERT_TRUE(JournalText(sale, kJournalTypeAuthorisation, Context().server, text));
    sale.m_JournalId = InsertJournalRow(thread_.Db(), text, 0);
    const std::string journalId = std::to_string(sale.m_JournalId);
    thread_.Db().ExecuteSQL("PRAGMA foreign_keys = ON", true);
    thread_.Db().ExecuteSQL("CREATE TABLE parent (id INTEGER PRIMARY KEY)", true);
    thread_.Db().ExecuteSQL(
        "CREATE TABLE child (pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)", true);
    thread_.Db().ExecuteSQL(
        "CREATE TRIGGER orphan AFTER INSERT ON BATCH BEGIN INSERT INTO child VALUES (99); END", true);
    thread_.Db().ExecuteSQL(
        "CREATE TRIGGER orphan_journal AFTER INSERT ON STORE_AND_FORWARD WHEN NEW.ParentId IS NOT NULL "
        "BEGIN INSERT INTO child VALUES (99); END",
        true);
    const std::vector<uint32_t> numbers = Enqueue({sale});
    EXPECT_EQ(kStateApproved, RunPass(numbers)[0].m_State);
    clock_.Advance(std::chrono::milliseconds(CDBProcessingThread::kStoreRetryMs));
    EXPECT_EQ(kStateApproved, RunPass(numbers)[0].m_State);  // given up
    const CTranRequest answered = RunPass(numbers)[0];       // the settling's COMMIT fails
    EXPECT_EQ(kStateRefused, answered.m_State);
    EXPECT_EQ(1500, answered.m_ReturnCode);
    ASSERT_EQ(1u, reversals_.size());
    EXPECT_EQ("Not Stored", reversals_[0].second);
    EXPECT_EQ(sale.m_JournalId, reversals_[0].first.m_JournalId);
    EXPECT_FALSE(reversals_[0].first.m_JournalHoldsReversal);
    EXPECT_EQ(std::to_string(kJournalOpen),
              Query("SELECT Status AS v FROM STORE_AND_FORWARD WHERE Id = " + journalId));
    for (int pass = 0; pass < 3; ++pass) RunPass(numbers);
    EXPECT_EQ(1u, reversals_.size());
    const std::string log = ReadLog();
    EXPECT_NE(std::string::npos,
              log.find("approved, not stored, its settling not committed (FOREIGN KEY constraint failed): "
                       "reversal handed over from memory, the authorisation's journal row left open for the "
                       "next start -- Acct:XXX...1111 Amt:13.34 From:127.0.0.1:0042 App#:AUTH01 Item:00007"));
    EXPECT_EQ(std::string::npos, log.find("outcome settled"));

    // As if that COMMIT had written the reversal's row after all: while the reversal from memory waits in
    // the intake queue, a start of the same process sends neither it nor the authorisation's.
    thread_.Db().ExecuteSQL("DROP TRIGGER orphan_journal", true);
    CTranRequest written = reversals_[0].first;
    ASSERT_TRUE(InsertReversalRow(thread_.Db(), Context().server, written));
    CTranRequest pending = reversals_[0].first;
    pending.m_Kind = kKindReversal;
    program_.reversalQueue.Enqueue(pending);
    CFlightRecovery(Context(), thread_.Db(), Reversals()).Recover();
    EXPECT_EQ(1u, reversals_.size());
    program_.reversalQueue.RemoveAll();
    CFlightRecovery(Context(), thread_.Db(), Reversals()).Recover();
    ASSERT_EQ(2u, reversals_.size());
    EXPECT_EQ(written.m_JournalId, reversals_[1].first.m_JournalId);
}

// A sale whose COMMIT reported a failure and that still waits for another attempt when the thread stops: the
// stop settles it while the database answers (its row looked up, its reversal written), and only then answers
// it; nothing of it stays behind in the store.
TEST_F(StoreApprovedTest, RetryWithAnUnknownOutcomeIsSettledAtTheStop) {
    CApprovedStore store(Context(), thread_.Db(), Reversals());
    thread_.Db().ExecuteSQL("PRAGMA foreign_keys = ON", true);
    thread_.Db().ExecuteSQL("CREATE TABLE parent (id INTEGER PRIMARY KEY)", true);
    thread_.Db().ExecuteSQL(
        "CREATE TABLE child (pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)", true);
    thread_.Db().ExecuteSQL(
        "CREATE TRIGGER orphan AFTER INSERT ON BATCH BEGIN INSERT INTO child VALUES (99); END", true);
    const std::vector<uint32_t> numbers = Enqueue({Approved(kKindSale)});
    CTranRequestList snapshot;
    queue_.CopyAll(snapshot);
    store.WriteApprovedRequests(snapshot);  // its COMMIT reports a failure
    store.AbandonRetries();
    EXPECT_FALSE(store.HasUnsettledRecords());
    ASSERT_EQ(1u, reversals_.size());
    EXPECT_EQ("Not Stored", reversals_[0].second);
    CTranRequest out;
    ASSERT_TRUE(queue_.Find(numbers[0], out));
    EXPECT_EQ(kStateRefused, out.m_State);
    EXPECT_EQ(1500, out.m_ReturnCode);
}

// A sale whose COMMIT reported a failure but wrote its row, while the batch table cannot be read until the
// stop: its journal row (noted of unknown outcome at the failed COMMIT) makes the next start void the row and
// reverse the sale, rather than leave the row for the next upload, so the client hears 1500 and it is logged.
TEST_F(StoreApprovedTest, UnknownOutcomeLeftAtTheStopIsVoidedAndReversedByTheNextStart) {
    CApprovedStore store(Context(), thread_.Db(), Reversals());
    store_ = &store;
    CTranRequest sale = Approved(kKindSale);
    sale.m_ItemNumber = "0007";  // as the journal writes it, so that the start trusts the row
    std::string text;
    ASSERT_TRUE(JournalText(sale, kJournalTypeAuthorisation, Context().server, text));
    sale.m_JournalId = InsertJournalRow(thread_.Db(), text, 0);
    const std::string journalId = std::to_string(sale.m_JournalId);
    const std::vector<uint32_t> numbers = StoreWithUnknownOutcome(sale);
    store.AbandonRetries();  // the thread stops while the batch table cannot be read
    CTranRequest out;
    ASSERT_TRUE(queue_.Find(numbers[0], out));
    EXPECT_EQ(kStateRefused, out.m_State) << "answered: the start takes it back whatever the row";
    EXPECT_EQ(1500, out.m_ReturnCode);
    EXPECT_TRUE(reversals_.empty());
    EXPECT_NE(std::string::npos,
              ReadLog().find("approved, stored or not unknown at the stop: the next start settles it -- "
                             "Acct:XXX...1111 Amt:13.34 From:127.0.0.1:0042 App#:AUTH01 Item:00007"));
    EXPECT_EQ(std::to_string(kJournalOpen),
              Query("SELECT Status AS v FROM STORE_AND_FORWARD WHERE Id = " + journalId));

    // The next start, with the batch table readable again.
    thread_.Db().ExecuteSQL("ALTER TABLE BATCH_AWAY RENAME TO BATCH", true);
    CFlightRecovery(Context(), thread_.Db(), Reversals()).Recover();
    EXPECT_EQ("V", Query("SELECT Status AS v FROM BATCH"));
    ASSERT_EQ(1u, reversals_.size());
    EXPECT_EQ("Not Stored", reversals_[0].second);
    EXPECT_EQ(kKindSale, reversals_[0].first.m_TargetKind);
    EXPECT_EQ(std::to_string(kJournalClosed),
              Query("SELECT Status AS v FROM STORE_AND_FORWARD WHERE Id = " + journalId));
    EXPECT_EQ(journalId, Query("SELECT ParentId AS v FROM STORE_AND_FORWARD WHERE Id = " +
                               std::to_string(reversals_[0].first.m_JournalId)));
}

// The same sale, when the batch table can be read again within the 10 s: its row is found, the sale is
// answered as stored, and its journal row, noted of unknown outcome, is closed with it, so that no start
// takes back a sale the client holds.
TEST_F(StoreApprovedTest, RowFoundAfterACommitOfUnknownOutcomeClosesItsNotedJournalRow) {
    CTranRequest sale = Approved(kKindSale);
    std::string text;
    ASSERT_TRUE(JournalText(sale, kJournalTypeAuthorisation, Context().server, text));
    sale.m_JournalId = InsertJournalRow(thread_.Db(), text, 0);
    const std::string journalId = std::to_string(sale.m_JournalId);
    const std::vector<uint32_t> numbers = StoreWithUnknownOutcome(sale);
    EXPECT_NE(
        std::string::npos,
        Query("SELECT Response AS v FROM STORE_AND_FORWARD WHERE Id = " + journalId).find("Outcome=Unknown"));
    thread_.Db().ExecuteSQL("ALTER TABLE BATCH_AWAY RENAME TO BATCH", true);
    EXPECT_EQ(kStateReplyReady, RunPass(numbers)[0].m_State);
    EXPECT_EQ(std::to_string(kJournalClosed),
              Query("SELECT Status AS v FROM STORE_AND_FORWARD WHERE Id = " + journalId));
    CFlightRecovery(Context(), thread_.Db(), Reversals()).Recover();
    EXPECT_TRUE(reversals_.empty());
    EXPECT_EQ("A", Query("SELECT Status AS v FROM BATCH"));
}

// A debit whose COMMIT reported a failure, given up at the stop: its row is looked for before it is listed
// to be settled by hand. Found: answered approved and counted as a stored row, its journal row closed; not
// found: settled by hand as ever; the look-up fails: answered approved, the operator told to check the batch
// first.
TEST_F(StoreApprovedTest, DebitOfUnknownOutcomeIsLookedForBeforeItIsSettledByHand) {
    struct Case {
        const char* name;
        bool rowWritten;     // the COMMIT wrote the row after all
        bool batchReadable;  // at the stop
        int counted;
        const char* line;  // the line's text before the transaction's facts; none for no line
    };
    const Case cases[] = {
        {"row written", true, true, 1, nullptr},
        {"no row", false, true, 0, "approved but not stored: settle by hand -- "},
        {"look-up fails", true, false, 0,
         "approved, stored or not unknown (its row could not be looked up): check the batch before settling "
         "by hand -- "},
    };
    for (const Case& c : cases) {
        CApprovedStore store(Context(), thread_.Db(), Reversals());
        store_ = &store;
        CTranRequest debit = Approved(kKindDebitSale);
        debit.m_CardType = "Debit";
        std::string text;
        ASSERT_TRUE(JournalText(debit, kJournalTypeAuthorisation, Context().server, text));
        debit.m_JournalId = InsertJournalRow(thread_.Db(), text, 0);
        const std::string journalId = std::to_string(debit.m_JournalId);
        const std::vector<uint32_t> numbers = StoreWithUnknownOutcome(debit);
        if (!c.rowWritten) thread_.Db().ExecuteSQL("DELETE FROM BATCH_AWAY", true);
        if (c.batchReadable) thread_.Db().ExecuteSQL("ALTER TABLE BATCH_AWAY RENAME TO BATCH", true);
        const std::vector<std::string> linesBefore = testsupport::LogLines(program_.log);
        store.AbandonRetries();
        CTranRequest out;
        ASSERT_TRUE(queue_.Find(numbers[0], out)) << c.name;
        EXPECT_EQ(kStateReplyReady, out.m_State) << c.name;
        EXPECT_EQ(1000, out.m_ReturnCode) << c.name;
        EXPECT_EQ(c.counted, openItems_.Get()) << c.name;
        const std::vector<std::string> lines = testsupport::LogLines(program_.log);
        const std::string expected =
            std::string(c.line ? c.line : "") + debit.m_KindName.Raw() +
            " Debit Acct:XXX...1111 Amt:13.34 From:127.0.0.1:0042 App#:AUTH01 Item:00007";
        const bool byHand = CountHolding(lines, "settl") > CountHolding(linesBefore, "settl");
        const bool told = c.line && CountHolding(lines, expected) > CountHolding(linesBefore, expected);
        EXPECT_EQ(c.line != nullptr, byHand) << c.name;
        EXPECT_EQ(c.line != nullptr, told) << c.name;
        EXPECT_EQ(std::to_string(kJournalClosed),
                  Query("SELECT Status AS v FROM STORE_AND_FORWARD WHERE Id = " + journalId))
            << c.name << ": logged or stored, so closed";
        store_ = nullptr;
        queue_.RemoveAll();
        openItems_.Set(0);
        if (!c.batchReadable) thread_.Db().ExecuteSQL("ALTER TABLE BATCH_AWAY RENAME TO BATCH", true);
        thread_.Db().ExecuteSQL("DELETE FROM BATCH", true);
        thread_.Db().ExecuteSQL("DELETE FROM STORE_AND_FORWARD", true);
        thread_.Db().ExecuteSQL("DROP TABLE child", true);
        thread_.Db().ExecuteSQL("DROP TABLE parent", true);
    }
}

TEST_F(StoreApprovedTest, FullDiskKeepsEarlierRowsAndStoresTheRestOnceThereIsRoom) {
    RunWrite({Approved(kKindSale)});
    // No page may be added any more: the next insert finds the database full.
    thread_.Db().ExecuteSQL("PRAGMA max_page_count = 1", true);
    std::vector<CTranRequest> many;
    for (int i = 0; i < 200; ++i) many.push_back(Approved(kKindSale));
    const std::vector<uint32_t> numbers = Enqueue(Distinct(many));
    int waiting = 0;
    for (const CTranRequest& r : RunPass(numbers)) waiting += r.m_State == kStateApproved ? 1 : 0;
    EXPECT_GT(waiting, 0);
    EXPECT_EQ(static_cast<int32_t>(Rows().size()), openItems_.Get());
    EXPECT_EQ(std::to_string(201 - waiting), Count());
    thread_.Db().ExecuteSQL("PRAGMA max_page_count = 1000000", true);
    for (const CTranRequest& r : RunPass(numbers)) EXPECT_EQ(kStateReplyReady, r.m_State);
    EXPECT_EQ("201", Count());
    EXPECT_EQ(201, openItems_.Get());
}

// The store on a database whose writes all fail with SQLITE_FULL while the disk is full (reads go on).
class FullDiskHolder {
protected:
    testsupport::FullDiskVfs disk_;  // first, so that the fixture's database is opened on it
};
class FullDiskStoreTest : protected FullDiskHolder, public StoreApprovedTest {};

// A sale approved as the disk fills: its row and the reversal's journal row can never be committed. The
// sale is answered 1500 one pass after the store's retry time, its reversal handed over from memory at once
// with what the authorisation's journal row notes (approval code, field 2, approved amount, batch); logged
// once, then nothing more while the disk stays full, nor once it has room again. Its journal row stays open,
// so that a later process's start reverses it, but no start of this one while the reversal is pending.
TEST_F(FullDiskStoreTest, SaleOnAFullDiskIsAnsweredInTimeAndReversedFromMemory) {
    CTranRequest sale = Approved(kKindSale);
    sale.m_ReversedBatchNo = "261212002";  // the batch its message named, before a close
    sale.m_Authorize = "1000";             // approved in part
    sale.m_ItemNumber = "0007";            // as the journal writes it, so that the start trusts the row
    std::string text;
    ASSERT_TRUE(JournalText(sale, kJournalTypeAuthorisation, Context().server, text));
    sale.m_JournalId = InsertJournalRow(thread_.Db(), text, 0);
    const std::string journalId = std::to_string(sale.m_JournalId);
    thread_.Db().ExecuteSQL(("UPDATE STORE_AND_FORWARD SET Response = 'AuthCode=AUTH01\nField2=PS2000 "
                             "data\nApproved=1000\n' WHERE Id = " +
                             journalId)
                                .c_str(),
                            true);
    const std::vector<uint32_t> numbers = Enqueue({sale});
    disk_.SetFull(true);
    EXPECT_EQ(kStateApproved, RunPass(numbers)[0].m_State);  // its COMMIT fails
    clock_.Advance(std::chrono::milliseconds(CDBProcessingThread::kStoreRetryMs - 1));
    EXPECT_EQ(kStateApproved, RunPass(numbers)[0].m_State);
    clock_.Advance(std::chrono::milliseconds(1));
    EXPECT_EQ(kStateApproved, RunPass(numbers)[0].m_State);  // given up: settled on the next pass
    EXPECT_TRUE(reversals_.empty());
    const CTranRequest answered = RunPass(numbers)[0];
    EXPECT_EQ(kStateRefused, answered.m_State);
    EXPECT_EQ(1500, answered.m_ReturnCode);
    ASSERT_EQ(1u, reversals_.size());
    const CTranRequest& reversal = reversals_[0].first;
    EXPECT_EQ("Not Stored", reversals_[0].second);
    EXPECT_EQ(sale.m_JournalId, reversal.m_JournalId);
    EXPECT_FALSE(reversal.m_JournalHoldsReversal);
    // It names what the journal row notes, as the reversal a start would build from that row does.
    const std::vector<CJournalRow> open = ReadOpenJournalRows(thread_.Db());
    ASSERT_EQ(1u, open.size());
    CTranRequest fromRow;
    ASSERT_TRUE(CFlightRecovery::RecordFromRow(open[0], Context().server, fromRow));
    for (const CTranRequest* r : std::vector<const CTranRequest*>{&reversal, &fromRow}) {
        EXPECT_EQ("AUTH01", r->m_ApprovalCode);
        EXPECT_EQ("PS2000 data", r->m_AcqRefData);
        EXPECT_EQ("1000", r->m_Authorize);
        EXPECT_EQ("261212002", r->m_ReversedBatchNo);
        EXPECT_EQ(kKindSale, r->m_TargetKind);
        EXPECT_EQ(kAccount, r->m_AcctNo);
    }
    std::string log = ReadLog();
    EXPECT_NE(
        std::string::npos,
        log.find("approved, not stored, its settling not committed (database or disk is full): reversal "
                 "handed over from memory"));

    // Nothing more while the disk stays full, nor once it has room again.
    const size_t lines = testsupport::LogLines(program_.log).size();
    for (int pass = 0; pass < 20; ++pass) RunPass(numbers);
    EXPECT_EQ(lines, testsupport::LogLines(program_.log).size());
    disk_.SetFull(false);
    for (int pass = 0; pass < 3; ++pass) RunPass(numbers);
    EXPECT_EQ(1u, reversals_.size());
    EXPECT_EQ("0", Count());
    EXPECT_EQ(0, openItems_.Get());
    log = ReadLog();
    EXPECT_EQ(std::string::npos, log.find("outcome settled"));
    EXPECT_EQ(std::string::npos, log.find("outcome not settled"));
    EXPECT_EQ(std::to_string(kJournalOpen),
              Query("SELECT Status AS v FROM STORE_AND_FORWARD WHERE Id = " + journalId));

    // A start of this process while the reversal waits in the intake queue leaves the row alone; a later
    // process's start reverses it.
    CTranRequest pending = reversal;
    pending.m_Kind = kKindReversal;
    program_.reversalQueue.Enqueue(pending);
    CFlightRecovery(Context(), thread_.Db(), Reversals()).Recover();
    EXPECT_EQ(1u, reversals_.size());
    program_.reversalQueue.RemoveAll();
    CFlightRecovery(Context(), thread_.Db(), Reversals()).Recover();
    ASSERT_EQ(2u, reversals_.size());
    EXPECT_EQ("AUTH01", reversals_[1].first.m_ApprovalCode);
    EXPECT_EQ("1000", reversals_[1].first.m_Authorize);
}

TEST_F(StoreApprovedTest, ReadOnlyDatabaseRefusesTheSaleAndTheWriteTest) {
    thread_.Db().ExecuteSQL("PRAGMA query_only = ON", true);
    const std::vector<uint32_t> sale = Enqueue({Approved(kKindSale)});
    EXPECT_EQ(kStateApproved, RunPass(sale)[0].m_State);
    clock_.Advance(std::chrono::milliseconds(CDBProcessingThread::kStoreRetryMs));
    const CTranRequest out = RunPass(sale)[0];
    EXPECT_EQ(kStateRefused, out.m_State);
    EXPECT_EQ(1500, out.m_ReturnCode);
    EXPECT_EQ(1u, reversals_.size());
    CTranRequest test;
    test.m_State = kStateWriteTest;
    queue_.Enqueue(test);
    CTranRequestList snapshot;
    queue_.CopyAll(snapshot);
    thread_.ScratchWrite(snapshot);
    ASSERT_TRUE(queue_.Find(static_cast<uint32_t>(test.m_RequestNumber), test));
    EXPECT_EQ("0", test.m_HostResponse.m_AuthCode);
    EXPECT_EQ("Database Error During ScratchWrite [attempt to write a readonly database]",
              test.m_HostResponse.m_ErrorText);
    EXPECT_EQ(0, openItems_.Get());
}

TEST_F(StoreApprovedTest, FailedEncryptionStoresNoRow) {
    CCryptoService stopped{program_.paramStore, program_.log};  // no provider: every encryption fails
    CProcessorContext context = Context();
    context.server.crypto = &stopped;
    TestDBThread thread(context, pump_, Reversals(), Reports());
    thread.OpenHere();
    CTranRequest r = Approved(kKindSale);
    queue_.Enqueue(r);
    CTranRequestList snapshot;
    queue_.CopyAll(snapshot);
    thread.WriteApprovedRequests(snapshot);
    CTranRequest out;
    ASSERT_TRUE(queue_.Find(static_cast<uint32_t>(r.m_RequestNumber), out));
    EXPECT_EQ(kStateApproved, out.m_State);
    clock_.Advance(std::chrono::milliseconds(CDBProcessingThread::kStoreRetryMs));
    queue_.CopyAll(snapshot);
    thread.WriteApprovedRequests(snapshot);
    ASSERT_TRUE(queue_.Find(static_cast<uint32_t>(r.m_RequestNumber), out));
    EXPECT_EQ(kStateRefused, out.m_State);
    EXPECT_EQ(1500, out.m_ReturnCode);
    EXPECT_EQ("0", Count());
    EXPECT_EQ(0, openItems_.Get());
}

// The replies the database thread builds are encrypted by its own crypto service (the program's is not
// running here): a voice authorisation answered as stored, then the batch clear that removes its row.
TEST_F(StoreApprovedTest, RepliesUseTheThreadsOwnCryptoService) {
    ASSERT_TRUE(cryptoStarted_);
    const testsupport::Bytes session = testsupport::FromHexText("00112233445566778899AABBCCDDEEFF");
    const std::string key = testsupport::WrapSessionKey(crypto_.GetPublicKeyText(), session);
    ASSERT_FALSE(key.empty());
    auto decrypted = [&](const std::string& frame) {
        // clang-format off
        if (frame.size() < 6 || frame.substr(0, 5) != std::string("\x1c" "200\x02")) return std::string();
        // clang-format on
        const testsupport::Bytes clear =
            testsupport::Rc4(session, testsupport::FromHexText(frame.substr(5, frame.size() - 6)));
        return std::string(clear.begin(), clear.end());
    };

    CTranRequest voice = Approved(kKindVoiceAuth);
    voice.m_ClientKey = key;
    const CTranRequest stored = RunWrite({voice})[0];
    ASSERT_EQ(kStateReplyReady, stored.m_State);
    EXPECT_EQ("Approved", testsupport::ReplyOf(decrypted(stored.GetResponse())).status);

    CTranRequest clear;
    clear.m_Kind = kKindBatchClear;
    clear.m_KindName = CTranRequest::GetKindName(kKindBatchClear);
    clear.m_RequestClass = kClassExclusive;
    clear.m_Stream = kStreamAdmin;
    clear.m_State = kStateBatchTaken;
    clear.m_ClientKey = key;
    queue_.Enqueue(clear);
    CTranRequestList snapshot;
    queue_.CopyAll(snapshot);
    thread_.ProcessBatchCommands(snapshot);
    ASSERT_TRUE(queue_.Find(static_cast<uint32_t>(clear.m_RequestNumber), clear));
    ASSERT_EQ(kStateReplyReady, clear.m_State);
    EXPECT_EQ("Success", testsupport::ReplyOf(decrypted(clear.GetResponse())).status);
}

class ScratchWriteTest : public StoreApprovedTest {
protected:
    CTranRequest RunTest() {
        CTranRequest test;
        test.m_State = kStateWriteTest;
        queue_.Enqueue(test);
        CTranRequestList snapshot;
        queue_.CopyAll(snapshot);
        thread_.ScratchWrite(snapshot);
        CTranRequest out;
        EXPECT_TRUE(queue_.Find(static_cast<uint32_t>(test.m_RequestNumber), out));
        return out;
    }
};

TEST_F(ScratchWriteTest, PassingTestLeavesNoRow) {
    const CTranRequest out = RunTest();
    EXPECT_EQ(kStateWriteTestDone, out.m_State);
    EXPECT_EQ(1501, out.m_ReturnCode);
    EXPECT_EQ("1", out.m_HostResponse.m_AuthCode);
    EXPECT_EQ("0", Query("SELECT Count(*) AS v FROM VERSION WHERE Name = 'DB_SCRATCH'"));
    EXPECT_EQ("4", Query("SELECT Count(*) AS v FROM VERSION"));
}

TEST_F(ScratchWriteTest, RefusingDatabaseFailsTheTestWithItsText) {
    struct Case {
        const char* name;
        const char* trigger;
        const char* errorText;
    };
    const Case cases[] = {
        {"refused",
         "CREATE TRIGGER t BEFORE INSERT ON VERSION BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END",
         "Database Error During ScratchWrite [disk I/O error]"},
        {"no row", "CREATE TRIGGER t BEFORE INSERT ON VERSION BEGIN SELECT RAISE(IGNORE); END",
         "Database Error During ScratchWrite [the write test stored no row]"},
    };
    for (const Case& c : cases) {
        thread_.Db().ExecuteSQL("DROP TRIGGER IF EXISTS t", true);
        thread_.Db().ExecuteSQL(c.trigger, true);
        const CTranRequest out = RunTest();
        EXPECT_EQ(kStateWriteTestDone, out.m_State) << c.name;
        EXPECT_EQ(1501, out.m_ReturnCode) << c.name;
        EXPECT_EQ("0", out.m_HostResponse.m_AuthCode) << c.name;
        EXPECT_EQ(c.errorText, out.m_HostResponse.m_ErrorText) << c.name;
    }
}

}  // namespace
