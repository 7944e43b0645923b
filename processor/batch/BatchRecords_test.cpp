/*
 * Checks the batch header, detail and trailer builders character by character against a test
 * merchant, a STAN file in a temporary folder and a batch number held in memory. The fixture
 * starts with category 1, batch 261207001 and last trace 41, so the first record built carries
 * 0042. Context() lends the builders pointers to the fixture's objects, and a test that needs
 * another merchant or trace calls SetMerchant or SetTrace before it builds. Whole records are
 * compared for the plain cases, single pieces by offset or by FS-separated field for the edge
 * cases.
 */
#include "processor/batch/BatchRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "processor/tcmp/SynchroStan.h"
#include "server/LockedText.h"
#include "server/params/ParamStore.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"

namespace {

// Expected records are written with '|' for FS.
std::string Fs(std::string text) {
    // A '|' cannot stand for itself in an expected text: "A|B" becomes A, byte 0x1C, B.
    std::replace(text.begin(), text.end(), '|', '\x1c');
    return text;
}

// Merchant 123456789012345, terminal 87654321, check digit 7, and the given category and customer-activated
// flag.
std::string MerchantRecord(const std::string& category, const std::string& customerActivated) {
    // Values are told apart by their place between semicolons, so an empty one must keep its
    // separator.
    return "3;17;123456789012345;87654321;7;" + category + ";N;" + customerActivated +
           ";N;;N;Y;N;0;1;;18005550100;3; ;";
}

// Writes `piece` over the stored text from `at` on.
void Put(CClientText& text, size_t at, const std::string& piece) {
    std::string stored = text.Raw();
    // Replaces as many characters as `piece` has, so the width stays the same while the piece
    // fits: "E" at 21 changes only the A there. An `at` past the end makes replace throw.
    stored.replace(at, piece.size(), piece);
    text = stored;
}

// A credit sale of 20.00 with 1.50 gratuity, authorised for 25.00. Settlement data: code 01, card type 01,
// entry mode 2, item 0007, approval fields 123456 and A1B2C3, reply characters A, Y, M and PQRS, lane 07.
CBatchDetailFields CreditSale() {
    CBatchDetailFields row;
    // Read by position: code at 0, card type at 2, entry mode at 4, item at 5, approval fields at
    // 9 and 15, reply characters from 21, lane at 28, then ten blanks up to 40. One character too
    // many shifts all that follows it.
    row.settleData = "010120007123456A1B2C3AYMPQRS07          ";
    row.purchaseAmount = "20.00";
    row.cashBackAmount = "0.00";
    row.gratuityAmount = "1.50";
    row.authAmount = "25.00";
    row.account = "4111111111111111";
    row.expiration = "1227";
    row.ps2000Data = "PS2K";
    row.authCode = "AB1";
    row.operatorId = "OPERATOR10";
    return row;
}

class BatchRecordsTest : public ::testing::Test {
protected:
    // The members are already built when this body runs, so the STAN counter exists before its
    // file is written and must still take up the 41.
    BatchRecordsTest() {
        SetMerchant("1", "N");
        batchNo_.Set("261207001");
        SetTrace("41");
    }
    // A void function because a failing ASSERT returns from where it stands, which a constructor
    // does not allow. The failure ends only this helper; the caller goes on.
    void SetMerchant(const std::string& category, const std::string& customerActivated) {
        CParamSettings settings;
        ASSERT_TRUE(settings.Parse(MerchantRecord(category, customerActivated)));
        ASSERT_TRUE(params_.SetParamSettings(settings));
    }
    void SetTrace(const std::string& last) {
        // The temporary stream closes at the end of this statement, so the number is in the file
        // before a builder draws the next one.
        std::ofstream(dir_ / kPrimaryStanFile, std::ios::binary) << last << "\r\r\n";
    }
    // What the builders read: the parameters, the STAN counters, the batch number and the log.
    CProcessorContext Context() {
        // The pointers set below lead into the fixture, so a context must not outlive its test.
        CProcessorContext context{};
        context.server.params = &params_;
        context.server.currentBatchNo = &batchNo_;
        context.server.log = &testsupport::TestLog();
        context.stan = &stan_;
        return context;
    }

    // Must stay ahead of params_ and stan_: members are built in order of declaration, and both
    // take their paths from this folder. It is also destroyed after them.
    testsupport::TempDir dir_;
    CParamStore params_{testsupport::TestLog(), dir_ / "params.cfg"};
    CSynchroStan stan_{testsupport::TestLog(), dir_.path().string(),
                       1};  // each case sets the file the next number follows
    CLockedText batchNo_;
};

TEST_F(BatchRecordsTest, HeaderOfEightyCharacters) {
    // The fixed part ends with the batch number at 60 characters; the 4, 8 and 8 after it make 80.
    const std::string header = BuildBatchHeader(Context());
    EXPECT_EQ(header,
              "LF"
              "07A"
              "4"
              "10"
              "123456789012345"
              "87654321"
              "7"
              "01"
              "0042"
              "62000"
              "2"
              "0"
              "0"
              "N0000"
              "261207001"
              "CORV"
              "TERM0001"
              "KELTRIX1");
    EXPECT_EQ(header.size(), 80u);
}

TEST_F(BatchRecordsTest, CreditSaleDetail) {
    // Purchase 20.00, cash back 0.00 and gratuity 1.50 add up to 00002150 at offset 76. The expiry
    // 1227 goes out as 2712, the reply characters A, Y, M as AMY, and the lane 07 stands at offset
    // 32, where header and trailer have 01.
    EXPECT_EQ(BuildBatchDetail(CreditSale(), Context()),
              Fs("LF"
                 "07A"
                 "4"
                 "10"
                 "123456789012345"
                 "87654321"
                 "7"
                 "07"
                 "0042"
                 "01"
                 "01"
                 "2"
                 "1"
                 "0"
                 "1"
                 "N0000"
                 "261207001"
                 "0007"
                 "123456"
                 "A1B2C3"
                 "00002150"
                 "00002500"
                 "00002500"
                 "4111111111111111=2712|PS2K|AB1   |00000150|ERATOR10||AMYPQRS||||3"));
}

// Each case changes the credit sale and checks one piece: fixed offsets up to 100, then the FS-separated
// fields after offset 100 (field 0 is the card data).
TEST_F(BatchRecordsTest, DetailEdgeCases) {
    struct Case {
        const char* name;
        std::function<void(CBatchDetailFields&)> change;
        int offset;  // -1: `field` instead
        int field;
        const char* expected;
    };
    // The code at the start of the settlement data goes out at offset 38 and also decides offset
    // 45. In the short case the data ends after 13 characters, so the lane reads as two blanks at
    // offset 32 while the trace and the values before the cut stay.
    const Case cases[] = {
        {"authorisation code 02 sent as 03", [](auto& r) { Put(r.settleData, 0, "02"); }, 38, 0, "03"},
        {"credit code gives field B 1", [](auto&) {}, 45, 0, "1"},
        {"debit sale code 12 gives field B 2", [](auto& r) { Put(r.settleData, 0, "12"); }, 45, 0, "2"},
        {"debit return code 17 gives field B 2", [](auto& r) { Put(r.settleData, 0, "17"); }, 45, 0, "2"},
        {"amount of purchase, cash back and gratuity", [](auto& r) { r.cashBackAmount = "5.00"; }, 76, 0,
         "00002650"},
        {"return amounts sent absolute",
         [](auto& r) {
             // All amounts are negative as on a return: -20.00 and -1.50 give -21.50, sent as
             // 00002150, and the authorised amount follows twice in the same form.
             r.purchaseAmount = "-20.00";
             r.gratuityAmount = "-1.50";
             r.authAmount = "-21.50";
         },
         76, 0, "000021500000215000002150"},
        {"auth source E sends no authorised amount", [](auto& r) { Put(r.settleData, 21, "E"); }, 84, 0,
         "0000000000000000"},
        {"auth source 9 sends no authorised amount", [](auto& r) { Put(r.settleData, 21, "9"); }, 84, 0,
         "0000000000000000"},
        {"auth source A sends the authorised amount", [](auto&) {}, 84, 0, "0000250000002500"},
        {"no gratuity leaves its field empty", [](auto& r) { r.gratuityAmount = "0.00"; }, -1, 3, ""},
        {"gratuity 1.50", [](auto&) {}, -1, 3, "00000150"},
        {"return gratuity sent absolute", [](auto& r) { r.gratuityAmount = "-1.50"; }, -1, 3, "00000150"},
        {"short AuthCode blank-filled", [](auto&) {}, -1, 2, "AB1   "},
        {"long AuthCode cut", [](auto& r) { r.authCode = "ABCDEFGH"; }, -1, 2, "ABCDEF"},
        {"long OperatorId keeps its last 8", [](auto&) {}, -1, 4, "ERATOR10"},
        {"short OperatorId whole", [](auto& r) { r.operatorId = "OP1"; }, -1, 4, "OP1"},
        {"no expiry leaves nothing after =", [](auto& r) { r.expiration = ""; }, -1, 0, "4111111111111111="},
        {"short settlement data reads as blanks", [](auto& r) { r.settleData = "0101200071234"; }, 32, 0,
         "  0042010121"},
        {"short settlement data blanks the reply characters", [](auto& r) { r.settleData = "0101200071234"; },
         -1, 6, "       "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset each case would draw a higher number, and the last but one, which
        // expects 0042, would fail.
        SetTrace("41");
        CBatchDetailFields row = CreditSale();
        c.change(row);
        const std::string detail = BuildBatchDetail(row, Context());
        const std::string expected = c.expected;
        if (c.offset >= 0) {
            EXPECT_EQ(detail.substr(static_cast<size_t>(c.offset), expected.size()), expected);
            continue;
        }
        std::vector<std::string> fields;
        std::string rest = detail.substr(100);
        // Each round takes the text before the next FS and then erases it with that FS. What
        // remains after the last FS is pushed below, so an empty last field counts too.
        for (size_t at; (at = rest.find('\x1c')) != std::string::npos; rest.erase(0, at + 1))
            fields.push_back(rest.substr(0, at));
        fields.push_back(rest);
        // Guards the index below; a record with too few fields ends the whole test here.
        ASSERT_GT(fields.size(), static_cast<size_t>(c.field));
        EXPECT_EQ(fields[static_cast<size_t>(c.field)], expected);
    }
}

// A row stored before control bytes were refused: each goes out as a blank, every width as it was, and the
// record's own FS stay where they were.
TEST_F(BatchRecordsTest, StoredControlBytesGoOutAsBlanks) {
    CBatchDetailFields row = CreditSale();
    // The literals here are split because a hex escape swallows every hex digit after it:
    // "\x03CLERK1" would read the C as part of the escape.
    row.operatorId =
        "\x1e\x03"
        "CLERK1";
    row.authCode =
        "AB\x03"
        "12";
    row.expiration =
        "12\x1f"
        "7";
    row.ps2000Data = "PS\r\n";
    row.account =
        "4111111111111\x7f"
        "11";
    const std::string detail = BuildBatchDetail(row, Context());
    EXPECT_EQ(detail.substr(100), Fs("4111111111111 11= 712|PS  |AB 12 |00000150|  CLERK1||AMYPQRS||||3"));
    for (char c : detail) {
        // Plain char may be signed; without the cast a byte from 0x80 up would be negative and
        // fail the range check.
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte == 0x1c || (byte >= 0x20 && byte != 0x7f)) << static_cast<int>(byte);
    }
}

TEST_F(BatchRecordsTest, FieldsByMerchantCategory) {
    SetMerchant("4", "Y");
    const std::string detail = BuildBatchDetail(CreditSale(), Context());
    // With category 1 and flag N the same places hold LF and 01, as the credit sale test shows.
    EXPECT_EQ(detail.substr(0, 2), "LE");
    EXPECT_EQ(detail.substr(44, 2), "74");
}

TEST_F(BatchRecordsTest, TrailerOfTwoHundredThirtyNineCharacters) {
    CBatchTotals totals;
    totals.m_DetailCount = 5;
    totals.m_SalesTotal = 12345;
    totals.m_ReturnsTotal = 2000;
    // The difference is 12345 - 2000 = 10345. The length is 60 fixed, 3 for the count, 24 for
    // three amounts, 132 zeros and 20 at the end: 239.
    const std::string trailer = BuildBatchTrailer(totals, Context());
    EXPECT_EQ(trailer,
              "LF"
              "07A"
              "4"
              "10"
              "123456789012345"
              "87654321"
              "7"
              "01"
              "0042"
              "63000"
              "2"
              "0"
              "0"
              "N0000"
              "261207001"
              "005"
              "00012345"
              "00002000"
              "00010345" +
                  std::string(132, '0') +
                  "CORV"
                  "TERM0001"
                  "KELTRIX1");
    EXPECT_EQ(trailer.size(), 239u);
}

TEST_F(BatchRecordsTest, TrailerCountsAndDifference) {
    struct Case {
        const char* name;
        int32_t count, sales, returns;
        const char* expected;  // offsets 60 to 86
    };
    const Case cases[] = {
        {"a thousand details keep the last three digits", 1000, 100, 0,
         "000"
         "00000100"
         "00000000"
         "00000100"},
        {"returns above sales: the difference is absolute", 2, 500, 2000,
         "002"
         "00000500"
         "00002000"
         "00001500"},
        {"only debit rows: nothing but zeros", 0, 0, 0,
         "000"
         "00000000"
         "00000000"
         "00000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBatchTotals totals;
        totals.m_DetailCount = c.count;
        totals.m_SalesTotal = c.sales;
        totals.m_ReturnsTotal = c.returns;
        // 27 characters are the three-digit count and three amounts of eight digits. For 500 and
        // 2000 the difference -1500 goes out as 00001500.
        EXPECT_EQ(BuildBatchTrailer(totals, Context()).substr(60, 27), c.expected);
    }
}

TEST_F(BatchRecordsTest, EveryRecordTakesTheNextTraceNumberAcrossTheWrap) {
    // The draws run 9999, 1, 2, 3: zero is skipped, and header, detail and trailer share one
    // counter.
    SetTrace("9998");
    EXPECT_EQ(BuildBatchHeader(Context()).substr(34, 4), "9999");
    EXPECT_EQ(BuildBatchDetail(CreditSale(), Context()).substr(34, 4), "0001");
    EXPECT_EQ(BuildBatchDetail(CreditSale(), Context()).substr(34, 4), "0002");
    EXPECT_EQ(BuildBatchTrailer(CBatchTotals(), Context()).substr(34, 4), "0003");
}

}  // namespace
