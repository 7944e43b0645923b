// The replies of a request record: error replies, the full reply document with its TranResponse and
// administrative blocks, the encryption of the reply with the client's key and its frame.
#include <vector>

#include "server/Amounts.h"
#include "server/CmdResponse.h"
#include "server/CryptoService.h"
#include "server/LogWriter.h"
#include "server/ReplyFrame.h"
#include "server/RequestVocabulary.h"
#include "server/ReturnCodes.h"
#include "server/TranRequest.h"

namespace {

constexpr char kResponseBuiltLine[] = "Response Built [%s] for %s";

constexpr char kTranResponseOpen[] = "\t<TranResponse>\r\n";
constexpr char kTranResponseClose[] = "\t</TranResponse>\r\n";
constexpr char kAmountOpen[] = "\t\t<Amount>\r\n";
constexpr char kAmountClose[] = "\t\t</Amount>\r\n";
constexpr char kCaptured[] = "Captured";
constexpr char kNotCaptured[] = "NotCaptured";
// An approval code made up only of these characters counts as missing in BuildTranResponse.
constexpr char kBlanks[] = " \t\r\n\v\f";

// The element that encloses the administrative block of a kind; none for ServerVersion and other kinds.
const char* AdminElement(int32_t kind) {
    switch (kind) {
        case kKindBatchSummary: return "BatchSummary";
        case kKindBatchClose: return "BatchClose";
        case kKindBatchNumber: return "BatchChangeNumber";
        case kKindBatchClear: return "BatchClear";
        case kKindDeleteHolds: return "DeleteHolds";
        default: return nullptr;
    }
}

// "<indent><name>value</name>\r\n", only when the value is not empty.
void AppendLine(std::string& out, const char* indent, const char* name, const std::string& value) {
    // Callers pass every field without checking it first; this test is what keeps empty elements
    // out of the reply.
    if (value.empty()) return;
    out += indent;
    out += '<';
    out += name;
    out += '>';
    out += value;
    out += "</";
    out += name;
    out += ">\r\n";
}

// Two tabs place the line directly inside the TranResponse or administrative element; amounts sit
// one level deeper with three.
void AppendField(std::string& out, const char* name, const std::string& value) {
    AppendLine(out, "\t\t", name, value);
}

// An amount line: the cents digits shown with a point, when the record holds the amount.
void AppendAmount(std::string& out, const char* name, const std::string& cents) {
    // The digits are tested before the conversion, so an amount the record does not hold is never
    // passed to CentsToAmount.
    if (!cents.empty()) AppendLine(out, "\t\t\t", name, CentsToAmount(cents));
}

// BuildLocalReply reports these kinds as approved and captured. A kind left out here gets the
// general failure reply instead, unless it is the batch summary.
bool SettlesLocally(int32_t kind) {
    switch (kind) {
        case kKindVoidSale:
        case kKindVoidReturn:
        case kKindVoiceAuth:
        case kKindPreAuthCapture:
        case kKindVoidSaleByRecordNo:
        case kKindVoidReturnByRecordNo:
        case kKindAdjustByRecordNo:
            return true;
        default:
            return false;
    }
}

// Kinds whose reply shows the client's approval code when the processor gave none.
bool ShowsApprovalCode(int32_t kind) {
    return kind == kKindReturn || kind == kKindVoidSale || kind == kKindVoiceAuth || kind == kKindPreAuthCapture;
}

// Authorisations without capture never show a CaptureStatus.
bool IsAuthorisationOnly(int32_t kind) {
    return kind == kKindAuthOnly || kind == kKindZeroAuth || kind == kKindPreAuth;
}

}  // namespace

// Turns the record into a refusal. ErrorReplyText receives the record's code and may replace it
// through shownCode; the record then keeps the shown code, so it agrees with the reply.
std::string CTranRequest::BuildErrorReply() {
    int32_t shownCode = m_ReturnCode;
    std::string text = ErrorReplyText(m_ReturnCode, m_HostResponse.m_ErrorText, &shownCode);
    m_ReturnCode = shownCode;
    // The class has to change before FinishResponse, which would otherwise ignore the error
    // document and build an encrypted reply from the record. Exclusive requests get a refused
    // class of their own, so the two stay distinguishable afterwards.
    m_RequestClass = m_RequestClass == kClassExclusive ? kClassRefusedAdmin : kClassRefused;
    CCmdResponse response;
    std::string document;
    response.BuildDocument(document, m_ReturnCode, kStatusLetterError, text, m_TraceText);
    return FinishResponse(document);
}

// Chooses the reply by request class and stores it framed in m_Response. The argument is used only
// for the refused classes; encrypted and exclusive requests get a document built from the record,
// which is why BuildLocalReply can pass an empty text.
std::string CTranRequest::FinishResponse(const std::string& text) {
    switch (m_RequestClass) {
        case kClassEncrypted:
        case kClassExclusive: {
            std::string document = BuildResponse();
            WriteLogText(GetLogWriter(), kResponseBuiltLine, {document, m_ClientAddress});
            std::string cipherHex;
            // The second argument of FrameClientReply is true only for this encrypted text; both
            // clear replies pass false.
            if (EncryptReply(document, cipherHex)) {
                m_Response = FrameClientReply(cipherHex, true);
            } else {
                // The client still gets an answer: the refusal in clear. The record's return code stays.
                m_RequestClass = kClassRefused;
                // A local code takes whatever ErrorReplyText shows, unlike in BuildErrorReply,
                // where the record takes it over.
                int32_t code = kRcEncryptFailed;
                std::string failure = ErrorReplyText(kRcEncryptFailed, "", &code);
                CCmdResponse response;
                std::string clear;
                response.BuildDocument(clear, code, kStatusLetterError, failure, m_TraceText);
                m_Response = FrameClientReply(clear, false);
            }
            break;
        }
        case kClassRefused:
        case kClassRefusedAdmin:
            m_Response = FrameClientReply(text, false);
            break;
        default:
            break;  // abort requests get no reply of their own
    }
    // For a class without a reply this returns m_Response as it was before the call.
    return m_Response;
}

// Answers a request from the record alone. The outcome flags must be set before FinishResponse,
// because BuildResponse takes the status letter from them. The result is true on each path, the
// refusal included, so it does not tell whether the request succeeded.
bool CTranRequest::BuildLocalReply() {
    if (m_Kind == kKindBatchSummary) {
        m_HostResponse.m_AdminSuccess = true;
        FinishResponse("");
    } else if (SettlesLocally(m_Kind)) {
        m_HostResponse.m_Approved = true;
        m_HostResponse.m_Captured = true;
        FinishResponse("");
    } else {
        // BuildErrorReply reads the code from the record, so it is set first.
        m_ReturnCode = kRcGeneralFailure;
        BuildErrorReply();
    }
    return true;
}

// Puts the document together in a fixed order: head, status fragment, then the administrative or
// transaction block, and tail. It neither encrypts nor frames; FinishResponse does both.
std::string CTranRequest::BuildResponse() {
    std::string document = kReplyDocumentHead;
    CCmdResponse response;
    std::string fragment;
    if (m_Stream == kStreamAdmin) {
        // A batch summary names the server as its origin; other administrative replies name the
        // processor.
        response.SetResponseOrigin(m_Kind == kKindBatchSummary ? kOriginServer : kOriginProcessor);
        // The code is 0 even when the outcome is an error; the status letter carries the result.
        // The same holds for declined transactions below.
        response.BuildFragment(fragment, 0,
                               m_HostResponse.m_AdminSuccess ? kStatusLetterSuccess : kStatusLetterError,
                               m_HostResponse.m_AdminResponseText, m_TraceText);
        document += fragment;
        document += BuildAdminBlock();
    } else {
        response.SetResponseOrigin(kOriginProcessor);
        response.BuildFragment(fragment, 0,
                               m_HostResponse.m_Approved ? kStatusLetterApproved : kStatusLetterDeclined,
                               m_HostResponse.m_StatusText, m_TraceText);
        document += fragment;
        document += BuildTranResponse();
    }
    document += kReplyDocumentTail;
    return document;
}

// Builds the transaction block from request and host fields, leaving out the empty ones. It is not
// const, since it may fill in the host's approval code.
std::string CTranRequest::BuildTranResponse() {
    std::string out = kTranResponseOpen;
    AppendField(out, "MerchantID", m_MerchantID);
    AppendField(out, "TerminalID", m_TerminalID);
    // The account number and expiry date go through the masking helpers first, so the document
    // that FinishResponse logs and encrypts holds their masked forms.
    AppendField(out, "AcctNo", MaskAccountNumber(m_AcctNo));
    AppendField(out, "ExpDate", MaskAll(m_ExpDate));
    AppendField(out, "CardType", m_CardType);
    AppendField(out, "TranCode", m_KindName);
    CHostResponse& host = m_HostResponse;
    // Finding no character other than a blank covers both an empty code and one of spaces only: "
    // " is replaced, "A1 " stays. The replacement goes through the reference into m_HostResponse,
    // so the record keeps it after the reply is built.
    if (ShowsApprovalCode(m_Kind) && host.m_AuthCode.find_first_not_of(kBlanks) == std::string::npos)
        host.m_AuthCode = m_ApprovalCode;
    AppendField(out, "AuthCode", SpacesToUnderscores(host.m_AuthCode));
    // A declined transaction gets no CaptureStatus line at all, rather than NotCaptured.
    if (host.m_Approved && !IsAuthorisationOnly(m_Kind))
        AppendField(out, "CaptureStatus", host.m_Captured ? kCaptured : kNotCaptured);
    AppendField(out, "RefNo", SpacesToUnderscores(host.m_RefNo));
    AppendField(out, "InvoiceNo", m_InvoiceNo);
    AppendField(out, "AVSResult", host.m_AVSResult);
    AppendField(out, "CVVResult", host.m_CVVResult);
    AppendField(out, "OperatorID", m_OperatorID);
    AppendField(out, "Memo", m_Memo);
    // The Amount element is written even when no amount follows; only the lines inside it are
    // optional.
    out += kAmountOpen;
    AppendAmount(out, "Purchase", m_Purchase);
    // Gratuity belongs to the credit group and CashBack to debit; for other requests these amounts
    // are left out even when the record holds them.
    if (m_CommandGroup == kGroupCredit) AppendAmount(out, "Gratuity", m_Gratuity);
    if (IsDebit()) AppendAmount(out, "CashBack", m_CashBack);
    AppendAmount(out, "Authorize", m_Authorize);
    AppendAmount(out, "Balance", host.m_Balance);
    out += kAmountClose;
    AppendField(out, "AcqRefData", host.m_AcqRefData);
    AppendField(out, "RecordNo", host.m_BatchSequenceNo);
    out += kTranResponseClose;
    return out;
}

std::string CTranRequest::BuildAdminBlock() const {
    std::string ids;
    AppendField(ids, "MerchantID", m_MerchantID);
    AppendField(ids, "TerminalID", m_TerminalID);
    AppendField(ids, "OperatorID", m_OperatorID);
    const char* element = AdminElement(m_Kind);
    // Without an enclosing element the reply carries just the identifier lines, and none of the
    // batch totals below.
    if (!element) return ids;

    const CHostResponse& host = m_HostResponse;
    std::string out = std::string("\t<") + element + ">\r\n" + ids;
    AppendField(out, "BatchNo", host.m_BatchNo);
    AppendField(out, "BatchItemCount", host.m_BatchItemCount);
    AppendField(out, "NetBatchTotal", host.m_NetBatchTotal);
    AppendField(out, "CreditPurchaseCount", host.m_CreditPurchaseCount);
    AppendField(out, "CreditPurchaseAmount", host.m_CreditPurchaseAmount);
    AppendField(out, "CreditReturnCount", host.m_CreditReturnCount);
    AppendField(out, "CreditReturnAmount", host.m_CreditReturnAmount);
    AppendField(out, "DebitPurchaseCount", host.m_DebitPurchaseCount);
    AppendField(out, "DebitPurchaseAmount", host.m_DebitPurchaseAmount);
    AppendField(out, "DebitReturnCount", host.m_DebitReturnCount);
    AppendField(out, "DebitReturnAmount", host.m_DebitReturnAmount);
    // Only a batch close shows the control number, even if the host response holds one for another
    // kind.
    if (m_Kind == kKindBatchClose) AppendField(out, "ControlNo", host.m_ControlNo);
    out += std::string("\t</") + element + ">\r\n";
    return out;
}

// Decodes the client's key from hex and encrypts the reply with it. A false result makes
// FinishResponse send a refusal in clear.
bool CTranRequest::EncryptReply(const std::string& plain, std::string& out) const {
    // An odd length would leave a digit without its partner, and an empty key would give an empty
    // blob.
    if (m_ClientKey.empty() || m_ClientKey.size() % 2 != 0) return false;
    std::vector<uint8_t> blob(m_ClientKey.size() / 2);
    // Byte i comes from characters 2i and 2i + 1: for "1AF0", byte 0 is read from "1A" and byte 1
    // from "F0".
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = HexPairToByte(m_ClientKey[2 * i], m_ClientKey[2 * i + 1]);
    return g_CryptoService.EncryptWithImportedKey(blob.data(), static_cast<uint32_t>(blob.size()), out, plain);
}
