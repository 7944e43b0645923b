/*
 * Checks the replies built from a filled transaction record, comparing whole documents byte for
 * byte where the layout matters. Records are made by two helpers or by hand, then go through the
 * error reply, the full document, one of its blocks, or the finishing step that encrypts and
 * frames it. One set of parameter store, crypto service and log is shared by the tests through a
 * function-local static. Tests that encrypt use a fixture that starts the service before each test
 * and stops it afterwards, and they read the document back with the client's session key. Several
 * tests also read the log files, because the logged copy of a reply is masked and escaped
 * differently from the copy the client gets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "server/crypto/CryptoService.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamStore.h"
#include "server/request/TranRequest.h"
#include "tests/support/ClientEnvelope.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"

namespace {

// What the reply builder reads: the crypto service (its parameter store gives the seed) and the log.
struct ReplyObjects {
    // Members are initialised in the order they are declared, and the later ones take references
    // or addresses of the earlier ones. The store must therefore stay before the crypto service,
    // and both before the context.
    CParamStore params{testsupport::TestLog()};
    CCryptoService crypto{params, testsupport::TestLog()};
    // Just the crypto service, the parameter store and the log are filled in. A reply path that
    // begins to use another member of the context will meet a null pointer in these tests.
    CServerContext context{nullptr, nullptr, &crypto, &params, nullptr,
                           nullptr, nullptr, nullptr, nullptr, &testsupport::TestLog()};
};
// The objects are built on the first call and live until the program ends, so service state
// carries over from one test to the next. A test that starts the service has to leave it stopped.
ReplyObjects& Objects() {
    static ReplyObjects objects;
    return objects;
}
const CServerContext& Context() {
    return Objects().context;
}

using testsupport::Bytes;

// The POS client's side: tests/support/ClientEnvelope.h.
using testsupport::FromHexText;

// Frames a document in clear: byte 1C, the three digits 000, byte 02, the document, byte 03. The
// literal is split after \x1c because a hex escape takes in every hex digit that follows, so
// "\x1c000" would be read as one oversized character. The encrypted frame differs in its digits,
// 200 instead of 000.
std::string ClearFrame(const std::string& document) {
    // clang-format off
    return std::string("\x1c" "000\x02") + document + "\x03";
    // clang-format on
}

// The clear error document, as every refusal looks.
std::string ErrorDocument(const std::string& code, const std::string& text, const std::string& trace) {
    // The code goes in as given, so callers pass it already padded to six digits, such as "004010"
    // for 4010. The trace element is written even when the trace is empty, which matches the
    // replies: they leave out many empty fields but not this one.
    return "<?xml version=\"1.0\"?>\r\n<RStream>\r\n\t<CmdResponse>\r\n"
           "\t\t<ResponseOrigin>Server</ResponseOrigin>\r\n"
           "\t\t<KTXXReturnCode>" +
           code +
           "</KTXXReturnCode>\r\n"
           "\t\t<CmdStatus>Error</CmdStatus>\r\n"
           "\t\t<TextResponse>" +
           text +
           "</TextResponse>\r\n"
           "\t\t<UserTraceData>" +
           trace +
           "</UserTraceData>\r\n"
           "\t</CmdResponse>\r\n</RStream>\r\n";
}

// ---- records as the parsers leave them ----

CTranRequest CreditSale() {
    // An encrypted-class sale with nearly every printable field filled, so a test blanks what it
    // wants to see disappear. Amounts are digit strings in cents: 1000 plus 150 gives 1150, shown
    // as 10.00, 1.50 and 11.50. Approved and captured are left unset, so each test chooses the
    // outcome itself.
    CTranRequest r;
    r.m_RequestClass = kClassEncrypted;
    r.m_Kind = kKindSale;
    r.m_KindName = "Sale";
    r.m_CommandGroup = kGroupCredit;
    r.m_Stream = "Transaction";
    r.m_TraceText = "POS7";
    r.m_ClientAddress = "10.1.2.3:0042";
    r.m_MerchantID = "4445012345678";
    r.m_TerminalID = "001";
    r.m_AcctNo = "4111111111111111";
    r.m_ExpDate = "1229";
    r.m_CardType = "VISA";
    r.m_InvoiceNo = "INV0001";
    r.m_OperatorID = "Op1";
    r.m_Purchase = "1000";
    r.m_Gratuity = "150";
    r.m_Authorize = "1150";
    r.m_HostResponse.m_StatusText = "APPROVED";
    // The blank is deliberate: replies show it as an underscore, AB_123, and the reference number
    // below is treated the same way.
    r.m_HostResponse.m_AuthCode = "AB 123";
    r.m_HostResponse.m_RefNo = "0000 1234";
    r.m_HostResponse.m_AVSResult = "Y";
    r.m_HostResponse.m_CVVResult = "M";
    r.m_HostResponse.m_AcqRefData = "K";
    r.m_HostResponse.m_BatchSequenceNo = "17";
    return r;
}

// Builds an administrative record with no terminal, client key or host result. The name is stored
// as given and is not checked against the kind, so callers must pass a matching pair.
CTranRequest AdminCommand(int32_t kind, const char* name) {
    CTranRequest r;
    // Batch summary and server version get the encrypted class and other kinds the exclusive one.
    // The difference matters when a command is refused, since an exclusive record ends in another
    // class than an encrypted one.
    r.m_RequestClass =
        kind == kKindBatchSummary || kind == kKindServerVersion ? kClassEncrypted : kClassExclusive;
    r.m_Kind = kind;
    r.m_KindName = name;
    r.m_Stream = "Admin";
    r.m_TraceText = "ADM";
    r.m_MerchantID = "4445012345678";
    r.m_OperatorID = "Op1";
    return r;
}

// The document expected for CreditSale() once it is approved and captured. It is an array and not
// a pointer so that sizeof can give its length, with the closing null counted, for the frame size
// check further down.
constexpr char kApprovedSaleDocument[] =
    "<?xml version=\"1.0\"?>\r\n<RStream>\r\n"
    "\t<CmdResponse>\r\n"
    "\t\t<ResponseOrigin>Processor</ResponseOrigin>\r\n"
    "\t\t<KTXXReturnCode>000000</KTXXReturnCode>\r\n"
    "\t\t<CmdStatus>Approved</CmdStatus>\r\n"
    "\t\t<TextResponse>APPROVED</TextResponse>\r\n"
    "\t\t<UserTraceData>POS7</UserTraceData>\r\n"
    "\t</CmdResponse>\r\n"
    "\t<TranResponse>\r\n"
    "\t\t<MerchantID>4445012345678</MerchantID>\r\n"
    "\t\t<TerminalID>001</TerminalID>\r\n"
    "\t\t<AcctNo>XXXXXXXXXXXX1111</AcctNo>\r\n"
    "\t\t<ExpDate>XXXX</ExpDate>\r\n"
    "\t\t<CardType>VISA</CardType>\r\n"
    "\t\t<TranCode>Sale</TranCode>\r\n"
    "\t\t<AuthCode>AB_123</AuthCode>\r\n"
    "\t\t<CaptureStatus>Captured</CaptureStatus>\r\n"
    "\t\t<RefNo>0000_1234</RefNo>\r\n"
    "\t\t<InvoiceNo>INV0001</InvoiceNo>\r\n"
    "\t\t<AVSResult>Y</AVSResult>\r\n"
    "\t\t<CVVResult>M</CVVResult>\r\n"
    "\t\t<OperatorID>Op1</OperatorID>\r\n"
    "\t\t<Amount>\r\n"
    "\t\t\t<Purchase>10.00</Purchase>\r\n"
    "\t\t\t<Gratuity>1.50</Gratuity>\r\n"
    "\t\t\t<Authorize>11.50</Authorize>\r\n"
    "\t\t</Amount>\r\n"
    "\t\t<AcqRefData>K</AcqRefData>\r\n"
    "\t\t<RecordNo>17</RecordNo>\r\n"
    "\t</TranResponse>\r\n"
    "</RStream>\r\n";

// ---- error replies ----

TEST(ErrorReplyTest, RefusalIsAClearErrorDocumentWithTheTrace) {
    // Only the class, code and trace are set, which shows that a refusal needs nothing from the
    // transaction itself. The expected bytes are written out here instead of coming from the
    // helpers, so a mistake in ClearFrame or ErrorDocument cannot hide one in the reply.
    CTranRequest r;
    r.m_RequestClass = kClassEncrypted;
    r.m_ReturnCode = 4010;
    r.m_TraceText = "ABC";
    std::string reply = r.BuildErrorReply(Context());
    // clang-format off
    EXPECT_EQ(std::string("\x1c" "000\x02") +
                  "<?xml version=\"1.0\"?>\r\n<RStream>\r\n\t<CmdResponse>\r\n"
                  "\t\t<ResponseOrigin>Server</ResponseOrigin>\r\n"
                  "\t\t<KTXXReturnCode>004010</KTXXReturnCode>\r\n"
                  "\t\t<CmdStatus>Error</CmdStatus>\r\n"
                  "\t\t<TextResponse>Unrecognized Request Format.</TextResponse>\r\n"
                  "\t\t<UserTraceData>ABC</UserTraceData>\r\n"
                  "\t</CmdResponse>\r\n</RStream>\r\n\x03",
              // clang-format on
              reply);
    // The reply is both returned and kept in the record, and the class moves to refused so that
    // later steps see a request that has already been turned down.
    EXPECT_EQ(reply, r.GetResponse());
    EXPECT_EQ(kClassRefused, r.m_RequestClass);
    EXPECT_EQ(4010, r.m_ReturnCode);
}

// Covers the ways the text is chosen: the table text alone, table text followed by a colon and the
// detail (1501), or the detail alone (4003). A code with no error text is replaced by 8888, both
// in the reply and in the record, as 100227 and the success code 1000 show. The blank at the end
// of the 1004 text is part of the expected bytes and must not be trimmed.
TEST(ErrorReplyTest, EachTextFamilyOfTheCodeTable) {
    struct Case {
        const char* name;
        int32_t code;
        const char* errorText;
        int32_t recordCode;
        const char* shownCode;
        const char* text;
    } cases[] = {
        {"field code", 100204, "", 100204, "100204", "Invalid Field - Account Number"},
        {"scratch write with database text", 1501, "Database Error During ScratchWrite [disk I/O error]",
         1501, "001501", "Scratch Write Database Error:Database Error During ScratchWrite [disk I/O error]"},
        {"host error detail alone", 4003, "Connection refused", 4003, "004003", "Connection refused"},
        {"field code without text", 100227, "", 8888, "008888", "Error to be defined."},
        {"success has no error text", 1000, "", 8888, "008888", "Error to be defined."},
        {"text with trailing blank", 1004, "", 1004, "001004", "Insufficient Fields "},
    };
    for (const Case& c : cases) {
        CTranRequest r;
        r.m_ReturnCode = c.code;
        r.m_TraceText = "T1";
        r.m_HostResponse.m_ErrorText = c.errorText;
        // The host detail is set in each round, even when empty, and the code is compared after
        // the call because building the reply may rewrite it.
        EXPECT_EQ(ClearFrame(ErrorDocument(c.shownCode, c.text, "T1")), r.BuildErrorReply(Context()))
            << c.name;
        EXPECT_EQ(c.recordCode, r.m_ReturnCode) << c.name;
    }
}

// The failure detail (the processor's or the modem's words) and the trace text come from outside: the client
// gets them as they are, the log's copy of the reply shows them escaped.
TEST(ErrorReplyTest, TheLoggedCopyShowsTheDetailAndTheTraceEscaped) {
    // The detail holds a line break, two control bytes and a backslash. The backslash is escaped
    // too, as \x5C, so that someone reading the log can tell a real control byte from the same
    // characters typed as text.
    CTranRequest r;
    r.m_RequestClass = kClassExclusive;
    r.m_ReturnCode = 4003;
    r.m_TraceText = "T\r1";
    r.m_HostResponse.m_ErrorText = "R\r\nFORGED1\x1eQZ\x1f\\";
    EXPECT_EQ(ClearFrame(ErrorDocument("004003", "R\r\nFORGED1\x1eQZ\x1f\\", "T\r1")),
              r.BuildErrorReply(Context()));
    // The logged form is asked for after the reply has been built from the same record. It has the
    // same frame and document layout, and only the detail and the trace differ.
    EXPECT_EQ(ClearFrame(ErrorDocument("004003", "R\\x0D\\x0AFORGED1\\x1EQZ\\x1F\\x5C", "T\\x0D1")),
              r.ErrorReplyForTheLog());
}

// Only the exclusive class turns into the refused administrative one; the other classes listed end
// as plain refused. That includes a record already in the refused administrative class, so
// building the error reply a second time would change its class.
TEST(ErrorReplyTest, RefusedBatchCommandBecomesClassFour) {
    struct Case {
        int32_t before;
        int32_t after;
    } cases[] = {{kClassExclusive, kClassRefusedAdmin},
                 {kClassEncrypted, kClassRefused},
                 {kClassRefused, kClassRefused},
                 {kClassRefusedAdmin, kClassRefused},
                 {kClassAbort, kClassRefused}};
    for (const Case& c : cases) {
        CTranRequest r;
        r.m_RequestClass = c.before;
        r.m_ReturnCode = 4015;
        EXPECT_EQ(ClearFrame(ErrorDocument("004015", "Batch Settlement in Progress.", "")),
                  r.BuildErrorReply(Context()));
        EXPECT_EQ(c.after, r.m_RequestClass) << c.before;
    }
}

// ---- the full reply document ----

TEST(ReplyDocumentTest, ApprovedCreditSale) {
    // The reference case for the full document: element order, indentation, masks and amount
    // format are all fixed by comparing the entire text.
    CTranRequest r = CreditSale();
    r.m_HostResponse.m_Approved = true;
    r.m_HostResponse.m_Captured = true;
    EXPECT_EQ(kApprovedSaleDocument, r.BuildResponse());
}

// Emptied fields must drop their whole line and not leave an empty element. The reference number
// and the CVV result stay filled, so they still show on a declined sale.
TEST(ReplyDocumentTest, DeclinedCreditSaleHasNoCaptureStatus) {
    CTranRequest r = CreditSale();
    r.m_HostResponse.m_StatusText = "DECLINED";
    r.m_HostResponse.m_AuthCode = "";
    r.m_HostResponse.m_AVSResult = "";
    r.m_HostResponse.m_AcqRefData = "";
    r.m_HostResponse.m_BatchSequenceNo = "";
    r.m_InvoiceNo = "";
    r.m_OperatorID = "";
    r.m_TerminalID = "";
    r.m_HostResponse.m_Captured = true;  // not shown without the approval
    EXPECT_EQ(
        "<?xml version=\"1.0\"?>\r\n<RStream>\r\n"
        "\t<CmdResponse>\r\n"
        "\t\t<ResponseOrigin>Processor</ResponseOrigin>\r\n"
        "\t\t<KTXXReturnCode>000000</KTXXReturnCode>\r\n"
        "\t\t<CmdStatus>Declined</CmdStatus>\r\n"
        "\t\t<TextResponse>DECLINED</TextResponse>\r\n"
        "\t\t<UserTraceData>POS7</UserTraceData>\r\n"
        "\t</CmdResponse>\r\n"
        "\t<TranResponse>\r\n"
        "\t\t<MerchantID>4445012345678</MerchantID>\r\n"
        "\t\t<AcctNo>XXXXXXXXXXXX1111</AcctNo>\r\n"
        "\t\t<ExpDate>XXXX</ExpDate>\r\n"
        "\t\t<CardType>VISA</CardType>\r\n"
        "\t\t<TranCode>Sale</TranCode>\r\n"
        "\t\t<RefNo>0000_1234</RefNo>\r\n"
        "\t\t<CVVResult>M</CVVResult>\r\n"
        "\t\t<Amount>\r\n"
        "\t\t\t<Purchase>10.00</Purchase>\r\n"
        "\t\t\t<Gratuity>1.50</Gratuity>\r\n"
        "\t\t\t<Authorize>11.50</Authorize>\r\n"
        "\t\t</Amount>\r\n"
        "\t</TranResponse>\r\n"
        "</RStream>\r\n",
        r.BuildResponse());
}

// The missing capture line comes from the kind and not from the captured flag, which is left unset
// here. A debit sale in the same state does get a line, saying NotCaptured, in the next test.
TEST(ReplyDocumentTest, ApprovedAuthorisationsShowNoCaptureStatus) {
    for (int32_t kind : {kKindAuthOnly, kKindZeroAuth, kKindPreAuth}) {
        CTranRequest r = CreditSale();
        r.m_Kind = kind;
        // The name is taken from the kind's own table, because the reply prints the stored name
        // and would otherwise still say Sale.
        r.m_KindName = CTranRequest::GetKindName(kind);
        r.m_HostResponse.m_Approved = true;
        std::string tran = r.BuildTranResponse();
        EXPECT_EQ(std::string::npos, tran.find("CaptureStatus")) << kind;
        EXPECT_NE(std::string::npos, tran.find("\t\t<TranCode>" + r.m_KindName.Raw() + "</TranCode>\r\n"))
            << kind;
    }
    // One kind is then compared as a whole block. Without a gratuity its line disappears, and the
    // authorised amount equals the purchase, 10.00.
    CTranRequest authOnly = CreditSale();
    authOnly.m_Kind = kKindAuthOnly;
    authOnly.m_KindName = "AuthOnly";
    authOnly.m_HostResponse.m_Approved = true;
    authOnly.m_Gratuity = "";
    authOnly.m_Authorize = "1000";
    EXPECT_EQ(
        "\t<TranResponse>\r\n"
        "\t\t<MerchantID>4445012345678</MerchantID>\r\n"
        "\t\t<TerminalID>001</TerminalID>\r\n"
        "\t\t<AcctNo>XXXXXXXXXXXX1111</AcctNo>\r\n"
        "\t\t<ExpDate>XXXX</ExpDate>\r\n"
        "\t\t<CardType>VISA</CardType>\r\n"
        "\t\t<TranCode>AuthOnly</TranCode>\r\n"
        "\t\t<AuthCode>AB_123</AuthCode>\r\n"
        "\t\t<RefNo>0000_1234</RefNo>\r\n"
        "\t\t<InvoiceNo>INV0001</InvoiceNo>\r\n"
        "\t\t<AVSResult>Y</AVSResult>\r\n"
        "\t\t<CVVResult>M</CVVResult>\r\n"
        "\t\t<OperatorID>Op1</OperatorID>\r\n"
        "\t\t<Amount>\r\n"
        "\t\t\t<Purchase>10.00</Purchase>\r\n"
        "\t\t\t<Authorize>10.00</Authorize>\r\n"
        "\t\t</Amount>\r\n"
        "\t\t<AcqRefData>K</AcqRefData>\r\n"
        "\t\t<RecordNo>17</RecordNo>\r\n"
        "\t</TranResponse>\r\n",
        authOnly.BuildTranResponse());
}

// Cash back takes the place of the gratuity: 2000 plus 500 is 2500, shown as 20.00, 5.00 and
// 25.00. Merchant, terminal and reference number are unset and leave no line, while the empty
// trace keeps its element. The flag set to false gives NotCaptured, since the sale is approved.
TEST(ReplyDocumentTest, DebitSaleWithCashBackShowsNoGratuity) {
    CTranRequest r;
    r.m_RequestClass = kClassEncrypted;
    r.m_Kind = kKindDebitSale;
    r.m_KindName = "Sale";
    r.m_CommandGroup = kGroupDebit;
    r.m_Stream = "Transaction";
    r.m_AcctNo = "6011000990139424";
    r.m_ExpDate = "0730";
    r.m_CardType = "Debit";
    r.m_Purchase = "2000";
    r.m_Gratuity = "150";  // a debit reply never shows it
    r.m_CashBack = "500";
    r.m_Authorize = "2500";
    r.m_HostResponse.m_Approved = true;
    r.m_HostResponse.m_Captured = false;
    r.m_HostResponse.m_StatusText = "AP";
    r.m_HostResponse.m_AuthCode = "123456";
    EXPECT_EQ(
        "<?xml version=\"1.0\"?>\r\n<RStream>\r\n"
        "\t<CmdResponse>\r\n"
        "\t\t<ResponseOrigin>Processor</ResponseOrigin>\r\n"
        "\t\t<KTXXReturnCode>000000</KTXXReturnCode>\r\n"
        "\t\t<CmdStatus>Approved</CmdStatus>\r\n"
        "\t\t<TextResponse>AP</TextResponse>\r\n"
        "\t\t<UserTraceData></UserTraceData>\r\n"
        "\t</CmdResponse>\r\n"
        "\t<TranResponse>\r\n"
        "\t\t<AcctNo>XXXXXXXXXXXX9424</AcctNo>\r\n"
        "\t\t<ExpDate>XXXX</ExpDate>\r\n"
        "\t\t<CardType>Debit</CardType>\r\n"
        "\t\t<TranCode>Sale</TranCode>\r\n"
        "\t\t<AuthCode>123456</AuthCode>\r\n"
        "\t\t<CaptureStatus>NotCaptured</CaptureStatus>\r\n"
        "\t\t<Amount>\r\n"
        "\t\t\t<Purchase>20.00</Purchase>\r\n"
        "\t\t\t<CashBack>5.00</CashBack>\r\n"
        "\t\t\t<Authorize>25.00</Authorize>\r\n"
        "\t\t</Amount>\r\n"
        "\t</TranResponse>\r\n"
        "</RStream>\r\n",
        r.BuildResponse());
}

// Digit strings shorter than three characters are filled with zeros in front of the point: "5"
// becomes 0.05 and "00" becomes 0.00. A zero amount still gets its line, whereas the authorised
// amount, left empty, gets none.
TEST(ReplyDocumentTest, BalanceAndSmallAmountsShowWithAPoint) {
    CTranRequest r;
    r.m_Kind = kKindBalance;
    r.m_HostResponse.m_Balance = "5";
    r.m_Purchase = "00";
    std::string tran = r.BuildTranResponse();
    EXPECT_NE(std::string::npos,
              tran.find("\t\t<Amount>\r\n\t\t\t<Purchase>0.00</Purchase>\r\n\t\t\t<Balance>0.05</Balance>\r\n"
                        "\t\t</Amount>\r\n"));
}

// The account mask keeps the last four characters, so an account of just four digits shows in full
// and one of 15 digits gets 11 X. The expiry date is masked over its whole length, two digits
// giving two X.
TEST(ReplyDocumentTest, ShortAccountAndExpiryMasks) {
    CTranRequest r;
    r.m_AcctNo = "1234";
    r.m_ExpDate = "12";
    std::string tran = r.BuildTranResponse();
    EXPECT_NE(std::string::npos, tran.find("\t\t<AcctNo>1234</AcctNo>\r\n\t\t<ExpDate>XX</ExpDate>\r\n"));
    r.m_AcctNo = "371449635398431";
    EXPECT_NE(std::string::npos, r.BuildTranResponse().find("<AcctNo>XXXXXXXXXXX8431</AcctNo>"));
}

// The approval code stands in for the host's code for void sale, return, voice authorisation and
// pre-authorisation capture. For a sale or a void return the line is left out instead. A host code
// made only of blanks counts as empty, and a real one, such as XY9, wins over the approval code.
TEST(ReplyDocumentTest, ApprovalCodeFillsAnEmptyHostAuthCode) {
    struct Case {
        int32_t kind;
        const char* hostCode;
        const char* shown;  // nullptr: no AuthCode line
    } cases[] = {
        {kKindVoidSale, "", "AB_12"},  {kKindVoidSale, "   ", "AB_12"},    {kKindReturn, "", "AB_12"},
        {kKindVoiceAuth, "", "AB_12"}, {kKindPreAuthCapture, "", "AB_12"}, {kKindVoidSale, "XY9", "XY9"},
        {kKindSale, "", nullptr},      {kKindVoidReturn, "", nullptr},
    };
    for (const Case& c : cases) {
        CTranRequest r;
        r.m_Kind = c.kind;
        r.m_ApprovalCode = "AB 12";
        r.m_HostResponse.m_AuthCode = c.hostCode;
        std::string tran = r.BuildTranResponse();
        if (c.shown) {
            EXPECT_NE(std::string::npos,
                      tran.find(std::string("\t\t<AuthCode>") + c.shown + "</AuthCode>\r\n"))
                << c.kind << " '" << c.hostCode << "'";
        } else {
            EXPECT_EQ(std::string::npos, tran.find("<AuthCode>")) << c.kind;
        }
    }
    // Building the block has a side effect: the host code in the record is filled in, with its
    // blank kept. The underscore appears only in the reply text, so code that uses the record
    // afterwards sees AB 12 and not AB_12.
    CTranRequest voided;
    voided.m_Kind = kKindVoidSale;
    voided.m_ApprovalCode = "AB 12";
    voided.BuildTranResponse();
    EXPECT_EQ("AB 12", voided.m_HostResponse.m_AuthCode);  // the record keeps the filled code
}

// ---- administrative replies ----

TEST(AdminReplyTest, BatchSummaryComesFromTheServer) {
    // The status text is left unset, so TextResponse comes out as an empty element, while the
    // batch fields are printed as they stand. The batch total already has its point, unlike the
    // transaction amounts, which are held in cents.
    CTranRequest r = AdminCommand(kKindBatchSummary, "BatchSummary");
    r.m_HostResponse.m_AdminSuccess = true;
    r.m_HostResponse.m_BatchNo = "007";
    r.m_HostResponse.m_BatchItemCount = "3";
    r.m_HostResponse.m_NetBatchTotal = "17.50";
    r.m_HostResponse.m_ControlNo = "C1";  // only BatchClose shows it
    EXPECT_EQ(
        "<?xml version=\"1.0\"?>\r\n<RStream>\r\n"
        "\t<CmdResponse>\r\n"
        "\t\t<ResponseOrigin>Server</ResponseOrigin>\r\n"
        "\t\t<KTXXReturnCode>000000</KTXXReturnCode>\r\n"
        "\t\t<CmdStatus>Success</CmdStatus>\r\n"
        "\t\t<TextResponse></TextResponse>\r\n"
        "\t\t<UserTraceData>ADM</UserTraceData>\r\n"
        "\t</CmdResponse>\r\n"
        "\t<BatchSummary>\r\n"
        "\t\t<MerchantID>4445012345678</MerchantID>\r\n"
        "\t\t<OperatorID>Op1</OperatorID>\r\n"
        "\t\t<BatchNo>007</BatchNo>\r\n"
        "\t\t<BatchItemCount>3</BatchItemCount>\r\n"
        "\t\t<NetBatchTotal>17.50</NetBatchTotal>\r\n"
        "\t</BatchSummary>\r\n"
        "</RStream>\r\n",
        r.BuildResponse());
}

// Covers the per-type totals and the control number that a close adds to the batch fields. The
// sample adds up: 25.00 less 5.00 plus 10.00 is 30.00, over 2 + 1 + 1 + 0 = 4 items.
TEST(AdminReplyTest, BatchCloseComesFromTheProcessorWithItsControlNumber) {
    CTranRequest r = AdminCommand(kKindBatchClose, "BatchClose");
    r.m_TerminalID = "001";
    CHostResponse& h = r.m_HostResponse;
    h.m_AdminSuccess = true;
    h.m_AdminResponseText = "BATCH CLOSED";
    h.m_BatchNo = "007";
    h.m_BatchItemCount = "4";
    h.m_NetBatchTotal = "30.00";
    h.m_CreditPurchaseCount = "2";
    h.m_CreditPurchaseAmount = "25.00";
    h.m_CreditReturnCount = "1";
    h.m_CreditReturnAmount = "5.00";
    h.m_DebitPurchaseCount = "1";
    h.m_DebitPurchaseAmount = "10.00";
    // A count of "0" is text and gets its line, but the empty amount below it gets none. Leaving a
    // field out depends on it being empty, not on it being zero.
    h.m_DebitReturnCount = "0";
    h.m_DebitReturnAmount = "";
    h.m_ControlNo = "000123";
    EXPECT_EQ(
        "<?xml version=\"1.0\"?>\r\n<RStream>\r\n"
        "\t<CmdResponse>\r\n"
        "\t\t<ResponseOrigin>Processor</ResponseOrigin>\r\n"
        "\t\t<KTXXReturnCode>000000</KTXXReturnCode>\r\n"
        "\t\t<CmdStatus>Success</CmdStatus>\r\n"
        "\t\t<TextResponse>BATCH CLOSED</TextResponse>\r\n"
        "\t\t<UserTraceData>ADM</UserTraceData>\r\n"
        "\t</CmdResponse>\r\n"
        "\t<BatchClose>\r\n"
        "\t\t<MerchantID>4445012345678</MerchantID>\r\n"
        "\t\t<TerminalID>001</TerminalID>\r\n"
        "\t\t<OperatorID>Op1</OperatorID>\r\n"
        "\t\t<BatchNo>007</BatchNo>\r\n"
        "\t\t<BatchItemCount>4</BatchItemCount>\r\n"
        "\t\t<NetBatchTotal>30.00</NetBatchTotal>\r\n"
        "\t\t<CreditPurchaseCount>2</CreditPurchaseCount>\r\n"
        "\t\t<CreditPurchaseAmount>25.00</CreditPurchaseAmount>\r\n"
        "\t\t<CreditReturnCount>1</CreditReturnCount>\r\n"
        "\t\t<CreditReturnAmount>5.00</CreditReturnAmount>\r\n"
        "\t\t<DebitPurchaseCount>1</DebitPurchaseCount>\r\n"
        "\t\t<DebitPurchaseAmount>10.00</DebitPurchaseAmount>\r\n"
        "\t\t<DebitReturnCount>0</DebitReturnCount>\r\n"
        "\t\t<ControlNo>000123</ControlNo>\r\n"
        "\t</BatchClose>\r\n"
        "</RStream>\r\n",
        r.BuildResponse());
}

// The element name is not simply the command name: BatchNumber is answered in BatchChangeNumber.
// ServerVersion has no enclosing element at all and leaves out the batch number, although the
// record holds one. The control number is set in every case to show that none of these kinds
// prints it.
TEST(AdminReplyTest, BlockElementByKind) {
    struct Case {
        int32_t kind;
        const char* name;
        const char* block;
    } cases[] = {
        {kKindBatchNumber, "BatchNumber",
         "\t<BatchChangeNumber>\r\n\t\t<MerchantID>M1</MerchantID>\r\n\t\t<BatchNo>008</BatchNo>\r\n"
         "\t</BatchChangeNumber>\r\n"},
        {kKindBatchClear, "BatchClear",
         "\t<BatchClear>\r\n\t\t<MerchantID>M1</MerchantID>\r\n\t\t<BatchNo>008</BatchNo>\r\n\t</"
         "BatchClear>\r\n"},
        {kKindDeleteHolds, "DeleteHolds",
         "\t<DeleteHolds>\r\n\t\t<MerchantID>M1</MerchantID>\r\n\t\t<BatchNo>008</BatchNo>\r\n\t</"
         "DeleteHolds>\r\n"},
        {kKindServerVersion, "ServerVersion", "\t\t<MerchantID>M1</MerchantID>\r\n"},
    };
    for (const Case& c : cases) {
        CTranRequest r = AdminCommand(c.kind, c.name);
        r.m_MerchantID = "M1";
        r.m_OperatorID = "";
        r.m_HostResponse.m_BatchNo = "008";
        r.m_HostResponse.m_ControlNo = "C9";
        EXPECT_EQ(c.block, r.BuildAdminBlock()) << c.name;
    }
}

// Success is never set here, so the status is Error, yet the return code stays 000000 because this
// is the processor's answer and not a refusal by the server. The enclosing element is written even
// though nothing is left to put in it.
TEST(AdminReplyTest, FailedBatchCommandShowsError) {
    CTranRequest r = AdminCommand(kKindBatchClear, "BatchClear");
    r.m_MerchantID = "";
    r.m_OperatorID = "";
    r.m_HostResponse.m_AdminResponseText = "NOT CLEARED";
    EXPECT_EQ(
        "<?xml version=\"1.0\"?>\r\n<RStream>\r\n"
        "\t<CmdResponse>\r\n"
        "\t\t<ResponseOrigin>Processor</ResponseOrigin>\r\n"
        "\t\t<KTXXReturnCode>000000</KTXXReturnCode>\r\n"
        "\t\t<CmdStatus>Error</CmdStatus>\r\n"
        "\t\t<TextResponse>NOT CLEARED</TextResponse>\r\n"
        "\t\t<UserTraceData>ADM</UserTraceData>\r\n"
        "\t</CmdResponse>\r\n"
        "\t<BatchClear>\r\n"
        "\t</BatchClear>\r\n"
        "</RStream>\r\n",
        r.BuildResponse());
}

// ---- finishing: encryption with the client's key, the frame, and the fall-back ----

class FinishResponseTest : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so the temporary directory exists by the
    // time the log directory is made. GoogleTest does not allow ASSERT in a constructor, so the
    // result of the start is kept and the tests that need the service assert it first.
    FinishResponseTest() {
        std::filesystem::create_directory("KELTRIX_LOGS");
        started_ = Objects().crypto.Start();
    }
    // The service is shared, so it is stopped here for the next test; where a test has already
    // stopped it, this is a second stop. The flush runs before the members are destroyed, while
    // the temporary directory object is still alive.
    ~FinishResponseTest() override {
        Objects().crypto.Stop();
        testsupport::TestLog().Flush();
    }

    // A client key for the running service, and the session key inside it.
    std::string ClientKey() {
        // Needs the public key of the service, so the tests call it while the service is running.
        // Whatever the reply encrypts with this key can be read back with session_.
        return testsupport::WrapSessionKey(Objects().crypto.GetPublicKeyText(), session_);
    }

    // The document inside an encrypted frame, decrypted as the client does.
    std::string Decrypt(const std::string& frame) {
        // The smallest frame is six bytes, five of head and one of tail. The hex text between them
        // therefore starts at offset 5 and is size minus 6 long. RC4 is its own inverse, so the
        // same call with the session key turns the cipher bytes back into the document.
        EXPECT_GE(frame.size(), 6u);
        // clang-format off
        EXPECT_EQ(std::string("\x1c" "200\x02"), frame.substr(0, 5));
        // clang-format on
        EXPECT_EQ('\x03', frame.back());
        const Bytes clear = testsupport::Rc4(session_, FromHexText(frame.substr(5, frame.size() - 6)));
        return std::string(clear.begin(), clear.end());
    }

    // Returns the text of all log files joined together. Two tests take its length before a reply
    // and cut the next result at that point, which relies on new text being added at the end. Both
    // reads drop the carriage returns, so the lengths can be compared.
    std::string ReadLog() {
        testsupport::TestLog().Flush();
        std::string all;
        for (auto& entry : std::filesystem::directory_iterator("KELTRIX_LOGS")) {
            std::ifstream in(entry.path(), std::ios::binary);
            all.append(std::istreambuf_iterator<char>(in), {});
        }
        // Only real carriage returns are dropped. One that the log has escaped is four ordinary
        // characters, \x0D, and remains for the tests to find.
        all.erase(std::remove(all.begin(), all.end(), '\r'),
                  all.end());  // line ends as the file keeps them vary
        return all;
    }

    // The body of the constructor uses a relative path for the log directory, so this member has
    // to be set up first, which being a member guarantees.
    testsupport::TempDir dir_{true};
    bool started_ = false;
    // A fixed 16-byte session key. ClientKey wraps it and Decrypt uses it, so both must keep
    // reading the same member.
    Bytes session_ = FromHexText("00112233445566778899AABBCCDDEEFF");
};

TEST_F(FinishResponseTest, EncryptedReplyDecryptsWithTheClientsKey) {
    ASSERT_TRUE(started_);
    CTranRequest r = CreditSale();
    r.m_HostResponse.m_Approved = true;
    r.m_HostResponse.m_Captured = true;
    r.m_ClientKey = ClientKey();
    // For the encrypted class the text argument is not used: the document is built from the
    // record, as the decrypted result shows.
    std::string reply = r.FinishResponse(Context(), "ignored");
    EXPECT_EQ(reply, r.GetResponse());
    EXPECT_EQ(kApprovedSaleDocument, Decrypt(reply));
    // Each document byte becomes two hex digits, and the frame adds five bytes in front and one
    // behind. The subtraction removes the closing null that sizeof counts.
    EXPECT_EQ(2u * (sizeof kApprovedSaleDocument - 1) + 6, reply.size());
    EXPECT_EQ(kClassEncrypted, r.m_RequestClass);
    std::string log = ReadLog();
    EXPECT_NE(std::string::npos, log.find("Response Built [<?xml version=\"1.0\"?>")) << log;
    // The line feed before the bracket is the end of the document itself, with its carriage return
    // removed by ReadLog. The client address follows, so a logged reply can be matched to its
    // connection.
    EXPECT_NE(std::string::npos, log.find("</RStream>\n] for 10.1.2.3:0042")) << log;
    EXPECT_EQ(std::string::npos, log.find("4111111111111111"));
}

// What the client sent with line breaks comes back as sent, while the logged copy shows them escaped, its
// digits masked first as the batch stores the trace text (the run reaches the forged time), and the
// document's own line breaks stay.
TEST_F(FinishResponseTest, TheLoggedReplyShowsTheClientsLineBreaksEscaped) {
    ASSERT_TRUE(started_);
    CTranRequest r = CreditSale();
    r.m_HostResponse.m_Approved = true;
    // Line breaks and the bracket do not end the digit run, so four groups of four and the 12 of
    // the time form one run of 18 digits. The colon ends it, which is why the log shows XX:00:00.
    r.m_TraceText = "lane 4532\r\n0173\r\n9586\r\n0409\n[12:00:00]Fake";
    r.m_OperatorID = "Op\r1";
    r.m_ClientKey = ClientKey();
    const std::string document = Decrypt(r.FinishResponse(Context(), "ignored"));
    EXPECT_NE(std::string::npos, document.find("<UserTraceData>" + r.m_TraceText.Raw() + "</UserTraceData>"));
    EXPECT_NE(std::string::npos, document.find("<OperatorID>Op\r1</OperatorID>"));
    const std::string log = ReadLog();  // without its CRs
    EXPECT_NE(
        std::string::npos,
        log.find("<UserTraceData>lane XXXX\\x0D\\x0AXXXX\\x0D\\x0AXXXX\\x0D\\x0AXXXX\\x0A[XX:00:00]Fake<"))
        << log;
    // ReadLog removes raw carriage returns, so an unescaped one would leave Op1 here. Looking for
    // the written-out escape tells the two apart.
    EXPECT_NE(std::string::npos, log.find("<OperatorID>Op\\x0D1</OperatorID>\n")) << log;
    EXPECT_EQ(std::string::npos, log.find("\n[12:00:00]")) << log;
    EXPECT_NE(std::string::npos, log.find("</RStream>\n] for 10.1.2.3:0042")) << log;
}

// The logged copy shows the trace text as the batch stores it, so that no log line holds more of it: a
// mistyped card, which the log's own mask (it wants the Luhn check) would leave, and a swipe's data and name.
// The client gets it back as sent.
TEST_F(FinishResponseTest, TheLoggedReplyShowsTheTraceTextAsTheBatchStoresIt) {
    ASSERT_TRUE(started_);
    // The first number fails the Luhn check, since its last digit is 2 where 1 would pass, and it
    // still keeps only 1112. In the swipe, the card keeps its last four digits and the 16 digits
    // after the equals sign are all replaced.
    const std::pair<std::string, std::string> cases[] = {
        {"XXXX 4111 1111 1111 1112", "<UserTraceData>XXXX XXXX XXXX XXXX 1112</UserTraceData>"},
        {";4111111111111111=2712101999999999?",
         "<UserTraceData>;XXXXXXXXXXXX1111=" + std::string(16, 'X') + "?</UserTraceData>"},
    };
    for (const auto& [trace, logged] : cases) {
        SCOPED_TRACE(trace);
        CTranRequest r = CreditSale();
        r.m_HostResponse.m_Approved = true;
        r.m_TraceText = trace;
        r.m_ClientKey = ClientKey();
        // The rounds share one log directory, so only the text added since this point is searched.
        // Otherwise a line from the earlier round could satisfy or spoil the checks.
        const size_t before = ReadLog().size();
        const std::string document = Decrypt(r.FinishResponse(Context(), "ignored"));
        EXPECT_NE(std::string::npos, document.find("<UserTraceData>" + trace + "</UserTraceData>"));
        const std::string log = ReadLog().substr(before);
        EXPECT_NE(std::string::npos, log.find(logged)) << log;
        EXPECT_EQ(std::string::npos, log.find(trace)) << log;
    }
}

// An account the parser would refuse today (a stored row's, a reversal's read back) still reaches the log
// line of its reply only through its masked log door: what the log escapes in it is escaped, nothing else of
// the reply changes, and the client's copy is masked as before.
TEST_F(FinishResponseTest, TheLoggedReplyShowsTheAccountThroughItsMaskedLogDoor) {
    ASSERT_TRUE(started_);
    struct Case {
        const char* name;
        std::string account;
        std::string sent;    // the client's copy
        std::string logged;  // the log's copy
    };
    // Both accounts are 16 characters long, so the first 12 are masked and the last four remain.
    // In the first these are a typed backslash, x, 0 and 9, and the log turns the backslash into
    // \x5C. In the second they are 1, a tab, 1 and 1, and the log writes the tab as \x09.
    const Case cases[] = {
        {"a typed escape", "411111111105\\x09", "XXXXXXXXXXXX\\x09", "XXXXXXXXXXXX\\x5Cx09"},
        {"a control byte", "4111111111111\t11", "XXXXXXXXXXXX1\t11", "XXXXXXXXXXXX1\\x0911"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTranRequest r = CreditSale();
        r.m_HostResponse.m_Approved = true;
        r.m_AcctNo = c.account;
        r.m_ClientKey = ClientKey();
        const size_t before = ReadLog().size();
        const std::string document = Decrypt(r.FinishResponse(Context(), "ignored"));
        EXPECT_NE(std::string::npos, document.find("<AcctNo>" + c.sent + "</AcctNo>")) << document;
        const std::string log = ReadLog().substr(before);
        EXPECT_NE(std::string::npos, log.find("<AcctNo>" + c.logged + "</AcctNo>")) << log;
        // The client's form must not turn up in the log as well. Finding the escaped form alone
        // would not rule out a second, unescaped copy elsewhere in the new text.
        EXPECT_EQ(std::string::npos, log.find(c.sent)) << log;
    }
}

// Three ways a key can fail: it is missing, it has an odd number of hex digits after losing its
// first one, or it is valid hex that holds only eight bytes. All of them end in the same clear
// error reply, so the client still gets an answer it can read.
TEST_F(FinishResponseTest, UnusableKeyFallsBackToTheClear4020Reply) {
    ASSERT_TRUE(started_);
    struct Case {
        const char* name;
        std::string key;
    } cases[] = {
        {"no key", ""},
        {"odd length", ClientKey().substr(1)},
        {"not a key blob", "0102030405060708"},
    };
    for (const Case& c : cases) {
        CTranRequest r = AdminCommand(kKindBatchClose, "BatchClose");
        r.m_ReturnCode = 1000;
        r.m_ClientKey = c.key;
        std::string reply = r.FinishResponse(Context(), "");
        EXPECT_EQ(ClearFrame(ErrorDocument(
                      "004020", "Internal Server Error! Could Not Encrypt Response CALL PROVIDER.", "ADM")),
                  reply)
            << c.name;
        // The record starts in the exclusive class and ends as plain refused, unlike a refused
        // batch command, which becomes the administrative form. The return code also keeps its
        // 1000, because 4020 goes only into the reply and the command's own result is not
        // overwritten.
        EXPECT_EQ(kClassRefused, r.m_RequestClass) << c.name;
        EXPECT_EQ(1000, r.m_ReturnCode) << c.name;
    }
}

TEST_F(FinishResponseTest, StoppedServiceFallsBackToThe4020Reply) {
    ASSERT_TRUE(started_);
    CTranRequest r = CreditSale();
    // The key is wrapped while the service still runs, so it is a good one, and stopping the
    // service is the only reason left for the encryption to fail.
    r.m_ClientKey = ClientKey();
    Objects().crypto.Stop();
    EXPECT_EQ(ClearFrame(ErrorDocument(
                  "004020", "Internal Server Error! Could Not Encrypt Response CALL PROVIDER.", "POS7")),
              r.FinishResponse(Context(), ""));
}

// A refused class puts the given text into the clear frame as it is. The abort class and a class
// value with no branch of its own return the response already stored, without a frame and without
// using the text. No encryption takes place, so the start of the service is not asserted.
TEST_F(FinishResponseTest, ReplyFormByClass) {
    CTranRequest clear;
    clear.m_RequestClass = kClassRefusedAdmin;
    EXPECT_EQ(ClearFrame("text"), clear.FinishResponse(Context(), "text"));

    CTranRequest abort;
    abort.m_RequestClass = kClassAbort;
    abort.m_Response = "before";
    EXPECT_EQ("before", abort.FinishResponse(Context(), "text"));
    abort.m_RequestClass = 7;
    EXPECT_EQ("before", abort.FinishResponse(Context(), "text"));
}

// BuildLocalReply picks the outcome from the kind, sets the result flags itself and then finishes
// the reply. It returns true in all three groups, even when the reply is an error, so a caller has
// to look at the record to learn how it went.
TEST_F(FinishResponseTest, LocalReplyByKind) {
    ASSERT_TRUE(started_);
    // BatchSummary: administrative success, answered by the server, encrypted.
    CTranRequest summary = AdminCommand(kKindBatchSummary, "BatchSummary");
    // The success flag is deliberately not set by the test: the Success status in the document
    // shows that the call set it.
    summary.m_OperatorID = "";
    summary.m_HostResponse.m_BatchNo = "007";
    summary.m_HostResponse.m_BatchItemCount = "0";
    summary.m_HostResponse.m_NetBatchTotal = "0.00";
    summary.m_ClientKey = ClientKey();
    EXPECT_TRUE(summary.BuildLocalReply(Context()));
    EXPECT_EQ(
        "<?xml version=\"1.0\"?>\r\n<RStream>\r\n"
        "\t<CmdResponse>\r\n"
        "\t\t<ResponseOrigin>Server</ResponseOrigin>\r\n"
        "\t\t<KTXXReturnCode>000000</KTXXReturnCode>\r\n"
        "\t\t<CmdStatus>Success</CmdStatus>\r\n"
        "\t\t<TextResponse></TextResponse>\r\n"
        "\t\t<UserTraceData>ADM</UserTraceData>\r\n"
        "\t</CmdResponse>\r\n"
        "\t<BatchSummary>\r\n"
        "\t\t<MerchantID>4445012345678</MerchantID>\r\n"
        "\t\t<BatchNo>007</BatchNo>\r\n"
        "\t\t<BatchItemCount>0</BatchItemCount>\r\n"
        "\t\t<NetBatchTotal>0.00</NetBatchTotal>\r\n"
        "\t</BatchSummary>\r\n"
        "</RStream>\r\n",
        Decrypt(summary.GetResponse()));

    // Kinds settled locally: approved and captured.
    for (int32_t kind : {kKindVoidSale, kKindVoidReturn, kKindVoiceAuth, kKindPreAuthCapture,
                         kKindVoidSaleByRecordNo, kKindVoidReturnByRecordNo, kKindAdjustByRecordNo}) {
        CTranRequest r = CreditSale();
        r.m_Kind = kind;
        r.m_KindName = CTranRequest::GetKindName(kind);
        // With the host text cleared and neither flag set beforehand, the approval can only come
        // from the kind. Both flags are read back from the record as well as from the document.
        r.m_HostResponse.m_StatusText = "";
        r.m_ClientKey = ClientKey();
        EXPECT_TRUE(r.BuildLocalReply(Context()));
        EXPECT_TRUE(r.m_HostResponse.m_Approved && r.m_HostResponse.m_Captured) << kind;
        std::string document = Decrypt(r.GetResponse());
        EXPECT_NE(std::string::npos, document.find("\t\t<CmdStatus>Approved</CmdStatus>\r\n")) << kind;
        EXPECT_NE(std::string::npos, document.find("\t\t<CaptureStatus>Captured</CaptureStatus>\r\n"))
            << kind;
    }

    // Any other kind: the 1001 error reply in clear.
    for (int32_t kind : {kKindInvalid, kKindSale, kKindBalance, kKindBatchClose, kKindServerVersion}) {
        // The record carries a usable key and the encrypted class, so the clear reply is due to
        // the kind alone. Even a plain sale is turned down here with 1001, and its class changes
        // from encrypted to refused.
        CTranRequest r = CreditSale();
        r.m_Kind = kind;
        r.m_ClientKey = ClientKey();
        EXPECT_TRUE(r.BuildLocalReply(Context()));
        EXPECT_EQ(ClearFrame(ErrorDocument("001001", "General Failure.", "POS7")), r.GetResponse()) << kind;
        EXPECT_EQ(1001, r.m_ReturnCode);
        EXPECT_EQ(kClassRefused, r.m_RequestClass);
    }
}

}  // namespace
