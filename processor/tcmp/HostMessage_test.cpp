/*
 * Checks the TCMP messages character by character, together with what a build leaves in the
 * record: item number, settlement data, batch, error text. A message test takes a sample record,
 * changes a few fields and passes it through BuildHostMessage with a context that points at the
 * fixture's own parameters, counters, batch number and log. The clock and time zone are fixed, so
 * the date fields can be written out as constants. Both counters live as long as one test and move
 * on with every message built, so the expected trace and item numbers depend on the order of the
 * builds within it.
 */
#include "processor/tcmp/HostMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/Clock.h"
#include "processor/tcmp/SynchroStan.h"
#include "server/LockedText.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamStore.h"
#include "server/request/TranRequest.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"

namespace {

// Expected messages are written with '|' for FS.
std::string Fs(std::string text) {
    // 0x1C is the FS byte. Written directly in a literal, the escape \x1c would also swallow a
    // following hex digit such as the "0" of "|0|", because hex escapes have no length limit. No
    // expected field may contain '|' itself.
    std::replace(text.begin(), text.end(), '|', '\x1c');
    return text;
}

// Merchant 123456789012345, terminal 87654321, check digit 7, and the given category and customer-activated
// flag.
std::string MerchantRecord(const std::string& category, const std::string& customerActivated) {
    // The fields are positional. The merchant id, terminal id and check digit take 15 + 8 + 1
    // characters of the message, so with the 8 characters before them and the 2 of the lane the
    // trace number starts at 34. Ids of another width would shift every fixed offset used in the
    // tests.
    return "3;17;123456789012345;87654321;7;" + category + ";N;" + customerActivated +
           ";N;;N;Y;N;0;1;;18005550100;3; ;";
}

// Owns everything a build reads besides the record. GoogleTest creates a new fixture for each
// test, so counters, parameters and batch number never carry over from one test to the next.
class HostMessageTest : public ::testing::Test {
protected:
    // The body runs once all members exist, so SetMerchant can already use params_. Without the
    // batch number set here each build would be refused before it drew a number.
    HostMessageTest() {
        std::filesystem::create_directory(kLogFolder);
        SetMerchant("0", "N");
        batchNo_.Set("261207001");
    }

    // Returns void because the ASSERT macros leave the function with a plain return. It may be
    // called again between builds: a message copies the parameters when its construction starts,
    // so the next one sees the new merchant.
    void SetMerchant(const std::string& category, const std::string& customerActivated) {
        CParamSettings settings;
        ASSERT_TRUE(settings.Parse(MerchantRecord(category, customerActivated)));
        ASSERT_TRUE(params_.SetParamSettings(settings));
    }
    // The files hold the number used last, so "5" makes the next draw 0006. Binary mode keeps the
    // line end exactly as written, and each temporary stream closes at its semicolon, so the text
    // is on disk before a build reads it.
    void SetCounters(const std::string& trace, const std::string& item) {
        std::ofstream(dir_ / kPrimaryStanFile, std::ios::binary) << trace << "\r\r\n";
        std::ofstream(dir_ / kSecondaryStanFile, std::ios::binary) << item << "\r\r\n";
    }
    // What the builders read: the parameters, the STAN counters, the batch number and the log.
    CProcessorContext Context() {
        // Holds pointers into the fixture, so a context must not outlive the test, while a later
        // batchNo_.Set or SetMerchant is seen through it.
        CProcessorContext context{};
        context.server.params = &params_;
        context.server.currentBatchNo = &batchNo_;
        context.server.log = &testsupport::TestLog();
        context.stan = &stan_;
        return context;
    }

    // A keyed Visa sale of 15.00 from lane 07.
    static CTranRequest KeyedSale() {
        CTranRequest r;
        r.m_Kind = kKindSale;
        r.m_CardType = "VISA";
        r.m_AcctNo = "4111111111111111";
        // The record holds MMYY and the message wants YYMM: "1225" goes out as "2512".
        r.m_ExpDate = "1225";
        r.m_Authorize = "1500";
        r.m_LaneID = "LANE07";
        r.m_InvoiceNo = "INV1";
        return r;
    }
    // A swiped debit sale of 25.00 with its PIN data.
    static CTranRequest DebitSale() {
        CTranRequest r;
        r.m_Kind = kKindDebitSale;
        r.m_CardType = "Debit";
        r.m_Swiped = true;
        r.m_Track2 = "4111111111111111=2512101";
        r.m_AcctNo = "4111111111111111";
        r.m_Authorize = "2500";
        r.m_Purchase = "2500";
        r.m_PINBlock = "0123456789ABCDEF";
        // Only 16 characters, four short of the field's 20, so the builder has to pad it with four
        // "F" in front.
        r.m_DervdKey = "FFFF9876543210E0";
        r.m_LaneID = "3";
        r.m_InvoiceNo = "77";
        r.m_CommandGroup = kGroupDebit;
        return r;
    }
    // Takes the record by value and returns the built copy, so a test can build the same sample
    // several times without the item number, batch or settlement data of one build reaching the
    // next. A refused build is reported but does not stop the test, as ASSERT cannot be used in a
    // function that returns a value.
    CTranRequest Built(CTranRequest r) {
        EXPECT_TRUE(BuildHostMessage(r, Context()));
        return r;
    }

    // Declared first because params_ and stan_ take their paths from it; members are built in this
    // order and destroyed in reverse.
    testsupport::TempDir dir_{true};
    testsupport::ScopedTimeZone zone_{testsupport::kEasternTime};
    // Comes after zone_, since the local time is converted under that zone. Messages show it as
    // "261207140327".
    platform::ManualClock clock_{platform::FromLocalTime(2026, 12, 7, 14, 3, 27)};
    platform::ScopedClock useClock_{clock_};
    CParamStore params_{testsupport::TestLog(), dir_ / "params.cfg"};
    CSynchroStan stan_{testsupport::TestLog(), dir_.path().string()};
    CLockedText batchNo_;
};

// The reference layout for a keyed card. After the ids come lane 07, trace 0001, code 01, card
// type 01, entry mode 0, the flags, batch, item number, date and time, and the amount 00001500.
// The seven separators in a row are the unused voice and address fields.
TEST_F(HostMessageTest, KeyedVisaSale) {
    const CTranRequest r = Built(KeyedSale());
    EXPECT_EQ(r.m_HostResponse.m_OutgoingMessage,
              Fs("LG07A41012345678901234587654321707000101010001N00002612070010001261207140327"
                 "000015004111111111111111=2512|||||||0|INV1||7"));
    EXPECT_EQ(r.m_ItemNumber, "0001");
    // Code 01 at 0, card type 01 at 2, entry mode 0 at 4, item number 0001 at 5 and the lane at
    // 28; the rest of the 40 characters stay blank.
    EXPECT_EQ(r.m_SettleData, "010100001                   07          ");
    EXPECT_EQ(r.m_CommandGroup, kGroupCredit);
    EXPECT_EQ(r.m_HostResponse.m_OutgoingMessage[42], '0');  // entry mode: keyed
}

TEST_F(HostMessageTest, SwipedContactlessSaleWithPartialAuthorisation) {
    SetMerchant("1", "N");
    CTranRequest sale = KeyedSale();
    sale.m_CardType = "M/C";
    sale.m_AcctNo = "5500000000000004";
    sale.m_Swiped = true;
    sale.m_Contactless = true;
    sale.m_Track2 = "5500000000000004=2712101123";
    sale.m_PartialAllowed = true;
    const CTranRequest r = Built(sale);
    // Category 1 turns the prefix into LF, the swipe sends Track2 in place of account number and
    // expiry date, and the partial flag becomes 1.
    EXPECT_EQ(r.m_HostResponse.m_OutgoingMessage,
              Fs("LF07A41012345678901234587654321707000101023001N00002612070010001261207140327"
                 "000015005500000000000004=2712101123|||||||1|INV1||7"));
    EXPECT_EQ(r.m_SettleData.substr(0, 9), "010230001");
}

TEST_F(HostMessageTest, AddressZipAndCvvBlock) {
    struct Case {
        const char* name;
        const char* address;
        const char* zip;
        const char* cvv;  // nullptr: no CVV data given
        const char* block;
        const char* zipKept;
    };
    // A block is the tag "A", 20 characters of address, 9 of Zip and 4 of CVV, 34 in all, padded
    // with blanks. An unusable CVV blanks its own field but does not drop the block, since the
    // flags decide whether there is one.
    const Case cases[] = {
        {"five-digit Zip extended", "1 Main St", "12345", nullptr, "A1 Main St           123459999    ",
         "123459999"},
        {"nine-digit Zip as given", "", "123456789", nullptr, "A                    123456789    ",
         "123456789"},
        {"CVV of 3 digits", "", "", "123", "A                             123 ", ""},
        {"CVV of 4 digits", "", "", "1234", "A                             1234", ""},
        {"CVV of 2 digits sent as blanks", "", "", "12", "A                                 ", ""},
        {"CVV of 5 digits sent as blanks", "", "", "12345", "A                                 ", ""},
        {"CVV with a letter sent as blanks", "", "", "12a", "A                                 ", ""},
        {"long address cut", "1234567890 Long Street Name", "", nullptr, "A1234567890 Long Stre             ",
         ""},
        {"nothing given: no block", "", "", nullptr, "", ""},
    };
    for (const Case& c : cases) {
        CTranRequest sale = KeyedSale();
        sale.m_Address = c.address;
        sale.m_Zip = c.zip;
        // The builder goes by the flags and not by the texts, so they have to be set along with
        // them here.
        sale.m_AddressGiven = !sale.m_Address.empty() || !sale.m_Zip.empty();
        sale.m_CVVGiven = c.cvv != nullptr;
        sale.m_CVVData = c.cvv ? c.cvv : "";
        const CTranRequest r = Built(sale);
        const std::string& message = r.m_HostResponse.m_OutgoingMessage;
        EXPECT_TRUE(message.ends_with(Fs("=2512|||||" + std::string(c.block) + "||0|INV1||7"))) << c.name;
        // The extension of a five-digit Zip is written back to the record as well as to the
        // message.
        EXPECT_EQ(r.m_Zip, c.zipKept) << c.name;
    }
}

TEST_F(HostMessageTest, TransactionCodeByKind) {
    struct Case {
        int32_t kind;
        const char* code;
    };
    const Case cases[] = {{kKindSale, "01"},    {kKindAuthOnly, "02"},  {kKindZeroAuth, "02"},
                          {kKindPreAuth, "02"}, {kKindVoiceAuth, "03"}, {kKindReturn, "04"},
                          {kKindBalance, "09"}};
    for (const Case& c : cases) {
        CTranRequest sale = KeyedSale();
        sale.m_Kind = c.kind;
        const CTranRequest r = Built(sale);
        // Offset 38 follows the trace number at 34 to 37. The same code opens the settlement data,
        // so both places are compared.
        EXPECT_EQ(r.m_HostResponse.m_OutgoingMessage.substr(38, 2), c.code) << "kind " << c.kind;
        EXPECT_EQ(r.m_SettleData.substr(0, 2), c.code) << "kind " << c.kind;
    }
}

TEST_F(HostMessageTest, VoiceAuthorisationCarriesBlanksAndItsApprovalCode) {
    CTranRequest voice = KeyedSale();
    voice.m_Kind = kKindVoiceAuth;
    voice.m_ApprovalCode = "AB12 ";
    const CTranRequest r = Built(voice);
    // The 39 blanks stand between the first two separators, and the approval code follows the
    // second with its trailing blank kept.
    EXPECT_TRUE(r.m_HostResponse.m_OutgoingMessage.ends_with(
        Fs("=2512|" + std::string(39, ' ') + "|AB12 |||||0|INV1||7")));
}

TEST_F(HostMessageTest, CardTypeCodes) {
    struct Case {
        const char* brand;
        const char* account;
        const char* code;
    };
    // Discover accounts split on the six digits 601104, so 6011000000000004 still gets "04". An
    // unknown or empty brand falls back to the Visa code.
    const Case cases[] = {
        {"VISA", "4111111111111111", "01"},
        {"M/C", "5500000000000004", "02"},
        {"AMEX", "340000000000009", "03"},
        {"DCVR", "6011040000000000", "12"},
        {"DCVR", "6011000000000004", "04"},
        {"DCLB", "30000000000004", "05"},
        {"JCB", "3530111333300000", "07"},
        {"OTHER", "1234567890", "01"},
        {"", "", "01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CardTypeCode(c.brand, c.account), c.code) << c.brand << " " << c.account;
}

TEST_F(HostMessageTest, LaneNumber) {
    struct Case {
        const char* laneId;
        const char* lane;
    };
    // Only the last two characters count: "12345678" gives 78, and "A-5" leaves "-5", which is
    // below 1 and becomes lane 1, as do "00" and letters.
    const Case cases[] = {{"LANE07", "07"}, {"7", "07"}, {"X99", "99"}, {"LANE00", "01"},
                          {"LANEAB", "01"}, {"", "01"},  {"A-5", "01"}, {"12345678", "78"}};
    for (const Case& c : cases) {
        CTranRequest r;
        r.m_LaneID = c.laneId;
        EXPECT_EQ(GetLaneNumber(r), c.lane) << c.laneId;
        EXPECT_EQ(r.m_SettleData.substr(28, 2), c.lane) << c.laneId;
        // Called on a new record, outside any build, the function itself has to bring the
        // settlement data to its 40 characters.
        EXPECT_EQ(r.m_SettleData.size(), 40u) << c.laneId;
    }
}

TEST_F(HostMessageTest, ReversalByPrefixAndOriginalKind) {
    CTranRequest reversal = KeyedSale();
    reversal.m_Kind = kKindReversal;
    reversal.m_TargetKind = kKindSale;
    reversal.m_RefNo = "0042";
    reversal.m_ApprovalCode = "AUTH01";
    reversal.m_AcqRefData = "ACQREF000001XYZ456789012TAIL";
    // Old settlement data that must not survive: BuildHostMessage blanks the field before the
    // reversal's own pieces are written.
    reversal.m_SettleData = "0101000042                            07";
    const CTranRequest r = Built(reversal);
    // Characters 12 to 23 of the AcqRefData, "XYZ456789012", stand where a sale has its date and
    // time, and the whole text follows the card data. The item number is the RefNo 0042, not the
    // number drawn.
    EXPECT_EQ(r.m_HostResponse.m_OutgoingMessage,
              Fs("LG07A41012345678901234587654321707000105010001N00002612070010042XYZ456789012"
                 "000015004111111111111111=2512|ACQREF000001XYZ456789012TAIL|AUTH01|||||0|INV1||7"));
    EXPECT_EQ(r.m_ItemNumber, "0042");
    EXPECT_EQ(r.m_SettleData, "050100042                   07          ");
    EXPECT_EQ(r.m_CommandGroup, kGroupCredit);

    struct Case {
        const char* category;
        int32_t targetKind;
        const char* prefix;
        const char* code;
        const char* fieldB;
    };
    // The prefix is LF for category 1 alone. The code depends only on the reversed kind: 06 for a
    // return, 08 for a pre-authorisation, 05 for the others.
    const Case cases[] = {
        {"1", kKindSale, "LF", "05", "1"},    {"1", kKindReturn, "LF", "06", "1"},
        {"0", kKindPreAuth, "LG", "08", "1"}, {"0", kKindAuthOnly, "LG", "05", "1"},
        {"4", kKindReturn, "LG", "06", "4"},  {"3", kKindSale, "LG", "05", "4"},
    };
    for (const Case& c : cases) {
        SetMerchant(c.category, "N");
        reversal.m_TargetKind = c.targetKind;
        const std::string message = Built(reversal).m_HostResponse.m_OutgoingMessage;
        EXPECT_EQ(message.substr(0, 2), c.prefix) << c.category << "/" << c.targetKind;
        EXPECT_EQ(message.substr(38, 2), c.code) << c.category << "/" << c.targetKind;
        EXPECT_EQ(message.substr(45, 1), c.fieldB) << c.category << "/" << c.targetKind;
    }
}

// After a batch close the current number has moved on, and item numbers start again at 0001: a reversal
// names the batch of what it takes back, which the authorisation's own message stamped on the record.
TEST_F(HostMessageTest, ReversalNamesTheBatchOfWhatItTakesBack) {
    // 38 characters up to the trace number, then code 2, card type 2, entry mode 1, three
    // one-character flags and the five of "N0000" make 51. The batch number takes 9 characters and
    // the item number the next 4.
    constexpr size_t kBatchAt = 51;
    const CTranRequest sale = Built(KeyedSale());
    const CTranRequest debit = Built(DebitSale());
    EXPECT_EQ("261207001", sale.m_ReversedBatchNo);
    EXPECT_EQ("261207001", debit.m_ReversedBatchNo);

    batchNo_.Set("261207002");  // a close came in between
    // Copying the built sale carries its stamped batch number along; that stamp, not the current
    // number, is what the reversal names.
    CTranRequest reversal = sale;
    reversal.m_Kind = kKindReversal;
    reversal.m_TargetKind = kKindSale;
    reversal.m_RefNo = sale.m_ItemNumber;
    const CTranRequest sent = Built(reversal);
    EXPECT_EQ("2612070010001", sent.m_HostResponse.m_OutgoingMessage.substr(kBatchAt, 13));
    EXPECT_EQ("261207001", sent.m_ReversedBatchNo);

    // A reversal that knows no batch of its own names the current one; the next sale is stamped with it.
    reversal.m_ReversedBatchNo = CClientText();
    // An empty batch leaves the current number in place.
    EXPECT_EQ("261207002", Built(reversal).m_HostResponse.m_OutgoingMessage.substr(kBatchAt, 9));
    EXPECT_EQ("261207002", Built(KeyedSale()).m_ReversedBatchNo);
}

TEST_F(HostMessageTest, DebitSaleWithAndWithoutCashBack) {
    const CTranRequest plain = Built(DebitSale());
    // Only the lane reaches the settlement data of a debit message. Card type is 00, entry mode 2,
    // and the padded key and the PIN block follow the tag "D" without a separator.
    EXPECT_EQ(plain.m_HostResponse.m_OutgoingMessage,
              Fs("LG07A41012345678901234587654321703000111002002N00002612070010001261207140327"
                 "000025004111111111111111=2512101|||||DFFFFFFFF9876543210E00123456789ABCDEF||0|77||7"));
    EXPECT_EQ(plain.m_DervdKey, "FFFFFFFF9876543210E0");
    EXPECT_EQ(plain.m_SettleData, std::string(28, ' ') + "03" + std::string(10, ' '));
    EXPECT_EQ(plain.m_CommandGroup, kGroupDebit);

    CTranRequest cashBack = DebitSale();
    cashBack.m_CashBack = "2000";
    cashBack.m_Authorize = "4500";
    cashBack.m_Contactless = true;
    EXPECT_EQ(
        Built(cashBack).m_HostResponse.m_OutgoingMessage,
        Fs("LG07A41012345678901234587654321703000212003002N00002612070010002261207140327"
           "000045004111111111111111=2512101|||00002000||DFFFFFFFF9876543210E00123456789ABCDEF||0|77||7"));

    // Code 12 needs an amount above zero, so a cash-back text of zeros is still a plain sale with
    // code 11.
    CTranRequest zeroCashBack = DebitSale();
    zeroCashBack.m_CashBack = "000";
    EXPECT_EQ(Built(zeroCashBack).m_HostResponse.m_OutgoingMessage.substr(38, 2), "11");

    CTranRequest debitReturn = DebitSale();
    debitReturn.m_Kind = kKindDebitReturn;
    // Already 20 characters long, so it goes out unpadded.
    debitReturn.m_DervdKey = "98765432109876543210";
    const std::string message = Built(debitReturn).m_HostResponse.m_OutgoingMessage;
    EXPECT_EQ(message.substr(38, 2), "17");
    EXPECT_TRUE(message.ends_with(Fs("|||||D987654321098765432100123456789ABCDEF||0|77||7")));
}

TEST_F(HostMessageTest, EveryBuildAdvancesBothCountersAndTheyWrap) {
    // The trace numbers run 9999, 0001, 0002, 0003: after 9999 comes 0001, never 0000. The item
    // counter starts one lower, so it wraps one build later.
    SetCounters("9998", "9997");
    const std::string first = Built(KeyedSale()).m_HostResponse.m_OutgoingMessage;
    CTranRequest reversal = KeyedSale();
    reversal.m_Kind = kKindReversal;
    // Sent as the item number, although the reversal still uses up 9999 from the counter.
    reversal.m_RefNo = "1234";
    const CTranRequest second = Built(reversal);
    const CTranRequest third = Built(KeyedSale());
    const CTranRequest fourth = Built(DebitSale());
    EXPECT_EQ(first.substr(34, 4), "9999");
    EXPECT_EQ(second.m_HostResponse.m_OutgoingMessage.substr(34, 4), "0001");
    EXPECT_EQ(third.m_HostResponse.m_OutgoingMessage.substr(34, 4), "0002");
    EXPECT_EQ(third.m_ItemNumber, "0001");  // 9998 for the sale, 9999 drawn by the reversal
    EXPECT_EQ(fourth.m_HostResponse.m_OutgoingMessage.substr(34, 4), "0003");
    EXPECT_EQ(fourth.m_ItemNumber, "0002");
}

TEST_F(HostMessageTest, RecordsWithoutAMessageFailAndDrawNoNumber) {
    SetCounters("5", "5");
    CTranRequest capture = KeyedSale();
    capture.m_Kind = kKindPreAuthCapture;
    capture.m_ClientAddress = "127.0.0.1:0042";
    // The missing code is found before the message object is created, so neither counter is
    // touched.
    EXPECT_FALSE(BuildHostMessage(capture, Context()));
    EXPECT_EQ(capture.m_ReturnCode, 4003);
    EXPECT_EQ(capture.m_HostResponse.m_ErrorText,
              "Processor message not built: no transaction code for kind 9");
    EXPECT_EQ(capture.m_HostResponse.m_OutgoingMessage, "");

    batchNo_.Set("");
    // The loop copies each record because a refused build still writes its return code and error
    // text, and the elements of a braced list are const.
    for (CTranRequest r : {KeyedSale(), DebitSale()}) {
        EXPECT_FALSE(BuildHostMessage(r, Context()));
        EXPECT_EQ(r.m_HostResponse.m_ErrorText, "Processor message not built: no current batch number");
        EXPECT_EQ(r.m_HostResponse.m_OutgoingMessage, "");
    }
    batchNo_.Set("261207001");
    // The counter stood at 5, so 0006 proves that none of the three refused records used up a
    // trace number.
    EXPECT_EQ(Built(KeyedSale()).m_HostResponse.m_OutgoingMessage.substr(34, 4), "0006");
}

}  // namespace
