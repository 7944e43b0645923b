#include "server/request/TranRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

// The card data of a record is the card kind of client value, which has no whole log door.
static_assert(std::is_same_v<decltype(CTranRequest::m_AcctNo), CClientCardText>);
static_assert(std::is_same_v<decltype(CTranRequest::m_Track2), CClientCardText>);
static_assert(std::is_same_v<decltype(CTranRequest::m_ExpDate), CClientCardText>);
static_assert(std::is_same_v<decltype(CTranRequest::m_CVVData), CClientCardText>);
static_assert(std::is_same_v<decltype(CTranRequest::m_PINBlock), CClientCardText>);

TEST(TranRequest, FreshRecordDefaults) {
    CTranRequest r;
    EXPECT_EQ(r.m_ReturnCode, 1000);
    EXPECT_EQ(r.m_State, kStateBuilt);
    EXPECT_EQ(r.m_RequestClass, 2);
    EXPECT_EQ(r.m_Kind, 0);
    EXPECT_EQ(r.m_KindName, "INVALID");
    EXPECT_EQ(r.m_SettleData, std::string(40, ' '));
    EXPECT_EQ(r.m_RequestNumber, 0);
    EXPECT_EQ(r.m_DialRetry, 0u);
    EXPECT_EQ(r.m_DialFate, EDialFate::kMayHaveLeft) << "unknown until the dial thread says";
    EXPECT_EQ(r.m_ReversalAttempts, 0);
    EXPECT_FALSE(r.m_Swiped || r.m_AddressGiven || r.m_CVVGiven || r.m_Contactless || r.m_PartialAllowed ||
                 r.m_PartiallyApproved || r.m_OpeningMessage);
    EXPECT_TRUE(r.m_AcctNo.empty() && r.m_Response.empty() && r.m_ItemNumber.empty());
    EXPECT_EQ(r.m_HostResponse, CHostResponse());
}

// A record with every field away from its default, the host response and its batch totals included.
CTranRequest FilledRecord() {
    CTranRequest r;
    int n = 0;
    auto next = [&n] { return "v" + std::to_string(++n); };
    for (std::string* s : std::initializer_list<std::string*>{
             &r.m_ClientKey, &r.m_Stream, &r.m_RequestText, &r.m_Response, &r.m_SettleData,
             &r.m_OriginalSettleData, &r.m_MerchantID, &r.m_NewBatchNo, &r.m_BatchMessage})
        *s = next();
    for (CClientCardText* s :
         {&r.m_Track2, &r.m_AcctNo, &r.m_ExpDate, &r.m_PINBlock, &r.m_CVVData, &r.m_MemoUncut})
        *s = next();
    for (CClientText* s : {&r.m_ItemNumber,
                           &r.m_RefNo,
                           &r.m_ApprovalCode,
                           &r.m_HostResponse.m_AuthCode,
                           &r.m_AcqRefData,
                           &r.m_HostResponse.m_ReplyField2,
                           &r.m_InvoiceNo,
                           &r.m_TraceText,
                           &r.m_Address,
                           &r.m_Zip,
                           &r.m_OperatorID,
                           &r.m_KindName,
                           &r.m_ClientAddress,
                           &r.m_ReversedBatchNo,
                           &r.m_CardType,
                           &r.m_DervdKey,
                           &r.m_RecordNo,
                           &r.m_Memo,
                           &r.m_TerminalID,
                           &r.m_LaneID,
                           &r.m_ClientID,
                           &r.m_Authorize,
                           &r.m_AskedAmount,
                           &r.m_Purchase,
                           &r.m_CashBack,
                           &r.m_Gratuity,
                           &r.m_Tax,
                           &r.m_OriginalAuthorized,
                           &r.m_FSAPrescription,
                           &r.m_FSAVision,
                           &r.m_FSADental,
                           &r.m_FSAClinical})
        *s = next();
    r.m_ReturnCode = 4015;
    r.m_CommandGroup = 4;
    r.m_State = kStateToDial;
    r.m_RequestClass = 3;
    r.m_Kind = 20;
    r.m_TargetKind = 1;
    r.m_Swiped = r.m_AddressGiven = r.m_CVVGiven = r.m_Contactless = true;
    r.m_PartialAllowed = r.m_PartiallyApproved = r.m_OpeningMessage = r.m_ClearFields = r.m_Enveloped = true;
    r.m_DispatchTime = platform::FromLocalTime(2026, 12, 12, 9, 5, 7);
    r.m_RequestNumber = 999999;
    r.m_ReversalAttempts = 2;
    r.m_DialRetry = 1;
    r.m_DialFate = EDialFate::kTaken;
    CHostResponse& h = r.m_HostResponse;
    h.m_Approved = h.m_Captured = h.m_AdminSuccess = true;
    h.m_SpareFlag = 7;
    h.m_SpareNumber = -3;
    h.m_BatchGroupFlag = 1;
    for (CClientText* s : {&h.m_HostReply, &h.m_RefNo, &h.m_ErrorText, &h.m_StatusText, &h.m_CVVResult,
                           &h.m_AVSResult, &h.m_Balance, &h.m_AcqRefData, &h.m_AdminResponseText})
        *s = next();
    for (std::string* s :
         {&h.m_NetworkDate, &h.m_NetworkTime, &h.m_OutgoingMessage, &h.m_BatchSequenceNo, &h.m_BatchNo,
          &h.m_BatchItemCount, &h.m_NetBatchTotal, &h.m_CreditPurchaseCount, &h.m_CreditPurchaseAmount,
          &h.m_CreditReturnCount, &h.m_CreditReturnAmount, &h.m_DebitPurchaseCount, &h.m_DebitPurchaseAmount,
          &h.m_DebitReturnCount, &h.m_DebitReturnAmount, &h.m_ControlNo})
        *s = next();
    return r;
}

TEST(TranRequest, CopiesAreWhole) {
    const CTranRequest filled = FilledRecord();
    ASSERT_NE(filled, CTranRequest());

    CTranRequest constructed(filled);
    EXPECT_EQ(constructed, filled);

    CTranRequest assigned;
    assigned = filled;
    EXPECT_EQ(assigned, filled);
    EXPECT_EQ(assigned.m_HostResponse.m_BatchNo, filled.m_HostResponse.m_BatchNo);
    EXPECT_EQ(assigned.m_HostResponse.m_ControlNo, filled.m_HostResponse.m_ControlNo);
    EXPECT_EQ(assigned.GetDispatchTimeText(), "09:05:07");

    CTranRequest self = filled;
    CTranRequest& alias = self;
    self = alias;
    EXPECT_EQ(self, filled);

    // A copy is independent of its source.
    assigned.m_HostResponse.m_NetBatchTotal = "changed";
    EXPECT_NE(filled.m_HostResponse.m_NetBatchTotal, "changed");
}

TEST(TranRequest, Accessors) {
    CTranRequest r = FilledRecord();
    EXPECT_EQ(r.GetClientAddress(), r.m_ClientAddress);
    EXPECT_EQ(r.GetResponse(), r.m_Response);
    EXPECT_EQ(r.GetRequestText(), r.m_RequestText);
    for (int kind = -1; kind <= 23; ++kind) {
        r.m_Kind = kind;
        EXPECT_EQ(r.IsDebit(), kind == 14 || kind == 15) << kind;
    }
}

TEST(HostResponse, ResetAndClearReplyGroup) {
    const CHostResponse full = FilledRecord().m_HostResponse;

    CHostResponse reset = full;
    reset.Reset();
    EXPECT_EQ(reset, CHostResponse());

    CHostResponse cleared = full;
    cleared.ClearReplyGroup();
    CHostResponse expected;  // the reply texts and flags stay, the batch group is emptied
    expected.m_Approved = expected.m_Captured = expected.m_AdminSuccess = true;
    expected.m_SpareFlag = full.m_SpareFlag;
    expected.m_SpareNumber = full.m_SpareNumber;
    expected.m_NetworkDate = full.m_NetworkDate;
    expected.m_NetworkTime = full.m_NetworkTime;
    expected.m_OutgoingMessage = full.m_OutgoingMessage;
    expected.m_HostReply = full.m_HostReply;
    expected.m_AuthCode = full.m_AuthCode;
    expected.m_RefNo = full.m_RefNo;
    expected.m_ErrorText = full.m_ErrorText;
    expected.m_StatusText = full.m_StatusText;
    expected.m_ReplyField2 = full.m_ReplyField2;
    expected.m_BatchSequenceNo = full.m_BatchSequenceNo;
    expected.m_CVVResult = full.m_CVVResult;
    expected.m_AVSResult = full.m_AVSResult;
    expected.m_Balance = full.m_Balance;
    expected.m_AcqRefData = full.m_AcqRefData;
    EXPECT_EQ(cleared, expected);
}

TEST(TranRequest, KindNames) {
    const char* expected[] = {"INVALID",
                              "Sale",
                              "Return",
                              "VoidSale",
                              "VoidReturn",
                              "VoiceAuth",
                              "AuthOnly",
                              "ZeroAuth",
                              "PreAuth",
                              "PreAuthCapture",
                              "VoidSaleByRecordNo",
                              "VoidReturnByRecordNo",
                              "AdjustByRecordNo",
                              "Balance",
                              "Sale",
                              "Return",
                              "INVALID",
                              "BatchSummary",
                              "BatchClose",
                              "BatchNumber",
                              "BatchClear",
                              "DeleteHolds",
                              "ServerVersion",
                              "INVALID"};
    for (int kind = 0; kind <= 23; ++kind) EXPECT_EQ(CTranRequest::GetKindName(kind), expected[kind]) << kind;
    EXPECT_EQ(CTranRequest::GetKindName(-1), "INVALID");
}

TEST(TranRequest, AmountDigits) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"12.50", "1250"}, {"", "00"},       {"0.00", "000"}, {"-1.25", "125"},
                 {"+3.00", "300"},  {"1.2.3", "123"}, {"abc", "abc"}};
    for (const Case& c : cases) EXPECT_EQ(CTranRequest::AmountDigits(c.in), c.out) << c.in;
}

TEST(TranRequest, CardBrands) {
    struct Case {
        const char* account;
        const char* brand;
    } cases[] = {
        {"", "OTHER"},
        {"2221000000000009", "M/C"},
        {"2720990000000000", "M/C"},
        {"2721000000000000", "OTHER"},
        {"2220990000000000", "OTHER"},
        {"222100000000000", "OTHER"},
        {"340000000000009", "AMEX"},
        {"370000000000002", "AMEX"},
        {"350000000000000", "OTHER"},
        {"3400000000000090", "OTHER"},
        {"36000000000008", "DCVR"},
        {"37000000000000", "OTHER"},
        {"3000000000000004", "DCVR"},
        {"3099000000000000", "DCVR"},
        {"3100000000000000", "OTHER"},
        {"3528000000000000", "DCVR"},
        {"3589000000000000", "DCVR"},
        {"3590000000000000", "OTHER"},
        {"3800000000000000", "DCVR"},
        {"3999000000000000", "DCVR"},
        {"4000000000006", "VISA"},
        {"4111111111111111", "VISA"},
        {"4000000000000000000", "VISA"},
        {"411111111111", "OTHER"},
        {"41111111111111", "OTHER"},
        {"5500000000000004", "M/C"},
        {"550000000000000", "OTHER"},
        {"6011000000000004", "DCVR"},
        {"601100000000000", "OTHER"},
        {"6011000000000000000", "DCVR"},
        {"60110000000000000000", "OTHER"},
        {"6012000000000000", "OTHER"},
        {"6221260000000000", "DCVR"},
        {"6229250000000000", "DCVR"},
        {"6229260000000000", "OTHER"},
        {"6240000000000000", "DCVR"},
        {"6269990000000000", "DCVR"},
        {"6210940000000000", "DCVR"},
        {"6210950000000000", "OTHER"},
        {"6282000000000000", "DCVR"},
        {"6288990000000000", "DCVR"},
        {"6400000000000000", "DCVR"},
        {"6599990000000000", "DCVR"},
        {"6600000000000000", "OTHER"},
        {"8100000000000000", "DCVR"},
        {"8171990000000000", "DCVR"},
        {"8172000000000000", "OTHER"},
        {"810000000000000", "OTHER"},
        {"1234567890123456", "OTHER"},
        {"7000000000000000", "OTHER"},
        {"9000000000000000", "OTHER"},
    };
    for (const Case& c : cases) EXPECT_EQ(GetCardBrand(c.account), c.brand) << c.account;
}

TEST(TranRequest, CheckDigit) {
    struct Case {
        const char* account;
        bool valid;
    } cases[] = {
        {"4111111111111111", true},
        {"4111111111111112", false},
        {"79927398713", true},
        {"79927398710", false},
        {"0", true},
        {"18", true},
        {"", false},
        {"59", true},  // 5 doubled is 10, which counts as 1
        {"5", false},
        // Anything but a digit fails, though its code minus '0' would make the sum a multiple of 10.
        {"4111x11111111115", false},
        {"411111111105\\x09", false},
        {"4111 11111111115", false},
    };
    for (const Case& c : cases) EXPECT_EQ(CTranRequest::IsCheckDigitValid(c.account), c.valid) << c.account;
}

TEST(TranRequest, SafeMid) {
    struct Case {
        const char* text;
        int start;
        int count;
        const char* out;
    } cases[] = {
        {"abcdef", 0, 3, "abc"}, {"abcdef", 2, 2, "cd"},
        {"abcdef", 4, 10, "ef"}, {"abcdef", 6, 1, ""},
        {"abcdef", 9, 1, ""},    {"abcdef", 1, -1, ""},
        {"abcdef", 1, 0, ""},    {"", 0, 5, ""},
        {"abcdef", -2, 2, "ab"}, {"abcdef", 3, 2147483647, "def"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafeMid(c.text, c.start, c.count), c.out) << c.text << " " << c.start << " " << c.count;
}

TEST(TranRequest, Masks) {
    struct Case {
        const char* in;
        const char* account;
        const char* all;
    } cases[] = {
        {"4111111111111111", "XXXXXXXXXXXX1111", "XXXXXXXXXXXXXXXX"},
        {"12345", "X2345", "XXXXX"},
        {"1234", "1234", "XXXX"},
        {"12", "12", "XX"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MaskAccountNumber(c.in), c.account) << c.in;
        EXPECT_EQ(MaskAll(c.in), c.all) << c.in;
    }
}

}  // namespace
