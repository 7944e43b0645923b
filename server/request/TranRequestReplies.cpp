// The replies of a request record: error replies, the full reply document with its TranResponse and
// administrative blocks, the encryption of the reply with the client's key and its frame.
#include <algorithm>
#include <array>
#include <tuple>
#include <vector>

#include "server/crypto/CryptoService.h"
#include "server/crypto/HexCodec.h"
#include "server/log/LogMasking.h"
#include "server/log/LogWriter.h"
#include "server/protocol/RequestVocabulary.h"
#include "server/request/Amounts.h"
#include "server/request/CmdResponse.h"
#include "server/request/ReplyDocument.h"
#include "server/request/ReplyFrame.h"
#include "server/request/ReturnCodes.h"
#include "server/request/TranRequest.h"

namespace {

constexpr char kResponseBuiltLine[] = "Response Built [%s] for %s";

constexpr char kCaptured[] = "Captured";
constexpr char kNotCaptured[] = "NotCaptured";
constexpr char kBlanks[] = " \t\r\n\v\f";

// The element that encloses the administrative block of a kind; none for ServerVersion and other kinds.
const char* AdminElement(int32_t kind) {
    switch (kind) {
        case kKindBatchSummary:
            return "BatchSummary";
        case kKindBatchClose:
            return "BatchClose";
        case kKindBatchNumber:
            return "BatchChangeNumber";
        case kKindBatchClear:
            return "BatchClear";
        case kKindDeleteHolds:
            return "DeleteHolds";
        default:
            return nullptr;
    }
}

// An amount line: the cents digits shown with a point, when the record holds the amount.
void AddAmount(CReplyDocument& out, const char* name, const std::string& cents) {
    if (!cents.empty()) out.Element(name, CentsToAmount(cents));
}
// A client's amount, as the reply echoes it.
void AddAmount(CReplyDocument& out, const char* name, const CClientText& cents) {
    AddAmount(out, name, cents.Raw());
}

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
    return kind == kKindReturn || kind == kKindVoidSale || kind == kKindVoiceAuth ||
           kind == kKindPreAuthCapture;
}

// Authorisations without capture never show a CaptureStatus.
bool IsAuthorisationOnly(int32_t kind) {
    return kind == kKindAuthOnly || kind == kKindZeroAuth || kind == kKindPreAuth;
}

// True when the log shows the text as it is: no control byte, no backslash.
bool IsShownAsSent(const std::string& text) {
    return ShownAsSent(text);
}
bool IsShownAsSent(const CClientText& text) {
    return ShownAsSent(text.Raw());
}
// The text as the log shows it, in place: the record it stands in is built again for the log alone.
void Show(std::string& text) {
    ShowClientText(text);
}
void Show(CClientText& text) {
    text = text.ForTheLog();
}

// The texts of a record that its reply shows and that came from outside: the client's, a journal row's and
// the processor's.
template <typename Record>
auto OutsideTexts(Record& r) {
    auto& host = r.m_HostResponse;
    return std::tuple{&r.m_TraceText,     &r.m_MerchantID,   &r.m_TerminalID,
                      &r.m_OperatorID,    &r.m_Memo,         &r.m_InvoiceNo,
                      &r.m_ApprovalCode,  &r.m_Purchase,     &r.m_CardType,
                      &r.m_KindName,      &host.m_AuthCode,  &host.m_RefNo,
                      &host.m_StatusText, &host.m_CVVResult, &host.m_AVSResult,
                      &host.m_AcqRefData, &host.m_Balance,   &host.m_AdminResponseText};
}

// The amount `name` of a document built for the log from escaped texts, shown as AmountForTheLog shows
// `cents`: formatted first, then escaped, so the point never cuts an escape in two.
void ShowAmountElement(std::string& built, const char* name, const CClientText& cents) {
    if (cents.empty() || IsShownAsSent(cents)) return;
    const std::string element = CentsToAmount(cents.Raw());
    const std::string open = std::string("<") + name + ">";
    const size_t at = built.find(open + element + "</" + name + ">");
    if (at != std::string::npos) built.replace(at + open.size(), element.size(), AmountForTheLog(cents));
}

}  // namespace

std::string CTranRequest::BuildErrorReply(const CServerContext& context) {
    int32_t shownCode = m_ReturnCode;
    std::string text = ErrorReplyText(m_ReturnCode, m_HostResponse.m_ErrorText.Raw(), &shownCode);
    m_ReturnCode = shownCode;
    m_RequestClass = m_RequestClass == kClassExclusive ? kClassRefusedAdmin : kClassRefused;
    CCmdResponse response;
    std::string document;
    response.BuildDocument(document, m_ReturnCode, kStatusLetterError, text, m_TraceText.Raw());
    return FinishResponse(context, document);
}

std::string CTranRequest::FinishResponse(const CServerContext& context, const std::string& text) {
    switch (m_RequestClass) {
        case kClassEncrypted:
        case kClassExclusive: {
            std::string document = BuildResponse();
            WriteLogText(*context.log, kResponseBuiltLine,
                         {ResponseForTheLog(document), m_ClientAddress.ForTheLog()});
            std::string cipherHex;
            if (EncryptReply(context, document, cipherHex)) {
                m_Response = FrameClientReply(cipherHex, true);
            } else {
                // The client still gets an answer: the refusal in clear. The record's return code stays.
                m_RequestClass = kClassRefused;
                int32_t code = kRcEncryptFailed;
                std::string failure = ErrorReplyText(kRcEncryptFailed, "", &code);
                CCmdResponse response;
                std::string clear;
                response.BuildDocument(clear, code, kStatusLetterError, failure, m_TraceText.Raw());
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
    return m_Response;
}

bool CTranRequest::BuildLocalReply(const CServerContext& context) {
    if (m_Kind == kKindBatchSummary) {
        m_HostResponse.m_AdminSuccess = true;
        FinishResponse(context, "");
    } else if (SettlesLocally(m_Kind)) {
        m_HostResponse.m_Approved = true;
        m_HostResponse.m_Captured = true;
        FinishResponse(context, "");
    } else {
        m_ReturnCode = kRcGeneralFailure;
        BuildErrorReply(context);
    }
    return true;
}

std::string CTranRequest::BuildResponse(bool forTheLog) {
    CCmdResponse response;
    std::string fragment;
    CReplyDocument document;
    if (m_Stream == kStreamAdmin) {
        response.SetResponseOrigin(m_Kind == kKindBatchSummary ? kOriginServer : kOriginProcessor);
        response.BuildFragment(fragment, 0,
                               m_HostResponse.m_AdminSuccess ? kStatusLetterSuccess : kStatusLetterError,
                               m_HostResponse.m_AdminResponseText.Raw(), m_TraceText.Raw());
        document.Append(fragment).Append(BuildAdminBlock());
    } else {
        response.SetResponseOrigin(kOriginProcessor);
        response.BuildFragment(fragment, 0,
                               m_HostResponse.m_Approved ? kStatusLetterApproved : kStatusLetterDeclined,
                               m_HostResponse.m_StatusText.Raw(), m_TraceText.Raw());
        document.Append(fragment).Append(BuildTranResponse(forTheLog));
    }
    return document.Document();
}

std::string CTranRequest::ResponseForTheLog(const std::string& document) const {
    // The document shows the account masked as its log door shows it whenever the log escapes nothing in it
    // and its trace text is as the store's mask writes it.
    const std::string maskedTrace = MaskFreeText(m_TraceText.Raw());
    const bool asSent =
        std::apply([](const auto*... text) { return (IsShownAsSent(*text) && ...); }, OutsideTexts(*this)) &&
        IsShownAsSent(m_AcctNo.Raw()) && maskedTrace == m_TraceText.Raw();
    if (asSent) return document;
    // Built again from a copy whose trace text is masked as it is stored and whose texts show their control
    // bytes and backslashes escaped; the document's own line breaks stay. The purchase and balance amounts
    // are shown once formatted: a point put into their escaped text could cut an escape in two.
    CTranRequest shown = *this;
    shown.m_TraceText = maskedTrace;
    std::apply([](auto*... text) { (Show(*text), ...); }, OutsideTexts(shown));
    shown.m_Purchase = m_Purchase;
    shown.m_HostResponse.m_Balance = m_HostResponse.m_Balance;
    std::string built = shown.BuildResponse(true);
    ShowAmountElement(built, "Purchase", m_Purchase);
    ShowAmountElement(built, "Balance", m_HostResponse.m_Balance);
    return built;
}

std::string CTranRequest::ErrorReplyForTheLog() const {
    int32_t shownCode = m_ReturnCode;
    const std::string text = ErrorReplyText(m_ReturnCode, m_HostResponse.m_ErrorText.ForTheLog(), &shownCode);
    // The trace text as the store's mask writes it. A message in no envelope is echoed whole as its trace
    // text: it loses its key blob and its card fields are masked wherever they stand first, as on its request
    // line.
    std::string trace = m_TraceText.Raw();
    if (!m_Enveloped) {
        EraseKeyBlob(trace);
        MaskCardFieldsAnywhere(trace);
    }
    trace = MaskFreeText(trace);
    CCmdResponse response;
    std::string document;
    response.BuildDocument(document, shownCode, kStatusLetterError, text, ClientTextShown(trace));
    return FrameClientReply(document, false);
}

std::string CTranRequest::BuildTranResponse(bool forTheLog) {
    CReplyDocument out;
    out.Open("TranResponse");
    out.ElementIfSet("MerchantID", m_MerchantID);
    out.ElementIfSet("TerminalID", m_TerminalID.Raw());
    out.ElementIfSet("AcctNo", forTheLog ? m_AcctNo.MaskedForTheLog() : MaskAccountNumber(m_AcctNo.Raw()));
    out.ElementIfSet("ExpDate", MaskAll(m_ExpDate.Raw()));
    out.ElementIfSet("CardType", m_CardType.Raw());
    out.ElementIfSet("TranCode", m_KindName.Raw());
    CHostResponse& host = m_HostResponse;
    if (ShowsApprovalCode(m_Kind) && host.m_AuthCode.Raw().find_first_not_of(kBlanks) == std::string::npos)
        host.m_AuthCode = m_ApprovalCode;
    out.ElementIfSet("AuthCode", SpacesToUnderscores(host.m_AuthCode.Raw()));
    if (host.m_Approved && !IsAuthorisationOnly(m_Kind))
        out.ElementIfSet("CaptureStatus", host.m_Captured ? kCaptured : kNotCaptured);
    out.ElementIfSet("RefNo", SpacesToUnderscores(host.m_RefNo.Raw()));
    out.ElementIfSet("InvoiceNo", m_InvoiceNo.Raw());
    out.ElementIfSet("AVSResult", host.m_AVSResult.Raw());
    out.ElementIfSet("CVVResult", host.m_CVVResult.Raw());
    out.ElementIfSet("OperatorID", m_OperatorID.Raw());
    out.ElementIfSet("Memo", m_Memo.Raw());
    out.Open("Amount");
    AddAmount(out, "Purchase", m_Purchase);
    if (m_CommandGroup == kGroupCredit) AddAmount(out, "Gratuity", m_Gratuity);
    if (IsDebit()) AddAmount(out, "CashBack", m_CashBack);
    AddAmount(out, "Authorize", m_Authorize);
    AddAmount(out, "Balance", host.m_Balance);
    out.Close("Amount");
    out.ElementIfSet("AcqRefData", host.m_AcqRefData.Raw());
    out.ElementIfSet("RecordNo", host.m_BatchSequenceNo);
    out.Close("TranResponse");
    return out.Text();
}

std::string CTranRequest::BuildAdminBlock() const {
    // The identifiers sit inside the block's element, or stand alone at the same depth.
    CReplyDocument ids(2);
    ids.ElementIfSet("MerchantID", m_MerchantID);
    ids.ElementIfSet("TerminalID", m_TerminalID.Raw());
    ids.ElementIfSet("OperatorID", m_OperatorID.Raw());
    const char* element = AdminElement(m_Kind);
    if (!element) return ids.Text();

    const CHostResponse& host = m_HostResponse;
    CReplyDocument out;
    out.Open(element).Append(ids.Text());
    out.ElementIfSet("BatchNo", host.m_BatchNo);
    out.ElementIfSet("BatchItemCount", host.m_BatchItemCount);
    out.ElementIfSet("NetBatchTotal", host.m_NetBatchTotal);
    out.ElementIfSet("CreditPurchaseCount", host.m_CreditPurchaseCount);
    out.ElementIfSet("CreditPurchaseAmount", host.m_CreditPurchaseAmount);
    out.ElementIfSet("CreditReturnCount", host.m_CreditReturnCount);
    out.ElementIfSet("CreditReturnAmount", host.m_CreditReturnAmount);
    out.ElementIfSet("DebitPurchaseCount", host.m_DebitPurchaseCount);
    out.ElementIfSet("DebitPurchaseAmount", host.m_DebitPurchaseAmount);
    out.ElementIfSet("DebitReturnCount", host.m_DebitReturnCount);
    out.ElementIfSet("DebitReturnAmount", host.m_DebitReturnAmount);
    if (m_Kind == kKindBatchClose) out.ElementIfSet("ControlNo", host.m_ControlNo);
    out.Close(element);
    return out.Text();
}

bool CTranRequest::EncryptReply(const CServerContext& context, const std::string& plain,
                                std::string& out) const {
    if (m_ClientKey.empty() || m_ClientKey.size() % 2 != 0) return false;
    std::vector<uint8_t> blob(m_ClientKey.size() / 2);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = HexPairToByte(m_ClientKey[2 * i], m_ClientKey[2 * i + 1]);
    return context.crypto->EncryptWithImportedKey(blob.data(), static_cast<uint32_t>(blob.size()), out,
                                                  plain);
}
