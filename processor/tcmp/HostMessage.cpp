// The builders write field after field in the order the processor reads them; every field has a fixed width
// but the batch number, the card data and the texts between the FS separators.
#include "processor/tcmp/HostMessage.h"

#include <cstdio>
#include <ctime>

#include "platform/Clock.h"
#include "processor/tcmp/SynchroStan.h"
#include "processor/tcmp/TcmpFields.h"
#include "processor/tcmp/TcmpText.h"
#include "server/LockedText.h"
#include "server/ServerContext.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamSettings.h"
#include "server/params/ParamStore.h"
#include "server/protocol/ControlChars.h"
#include "server/protocol/RequestVocabulary.h"
#include "server/request/Amounts.h"
#include "server/request/ReturnCodes.h"
#include "server/request/TranRequest.h"

namespace {

constexpr char kMessageNotBuiltLog[] = "Processor message not built for %s: %s";
constexpr char kNoTransactionCode[] = "Processor message not built: no transaction code for kind %d";
constexpr char kNoBatchNumber[] = "Processor message not built: no current batch number";

// The fixed fields after the record prefix: "07A", "4" and "10".
constexpr char kMessageHeader[] = "07A410";
constexpr char kReservedFields[] = "N0000";
constexpr char kAuthorisationFlag[] = "0";  // position 43; the completion message has "6" there
constexpr char kMessageEnd[] = "7";
constexpr char kAvsBlockTag[] = "A";
constexpr char kDebitKeyTag[] = "D";
constexpr char kDebitCardType[] = "00";
constexpr char kZipExtension[] = "9999";  // appended to a five-digit Zip
constexpr int kTraceMaximum = 9999;
constexpr int kNumberWidth = 4;
constexpr int kAmountWidth = 8;
constexpr int kAddressWidth = 20;
constexpr int kZipWidth = 9;
constexpr int kCvvWidth = 4;
constexpr int kVoiceAuthBlanks = 39;
constexpr size_t kDervdKeyWidth = 20;
constexpr int kLaneDefault = 1;
constexpr int kLaneMaximum = 99;
constexpr int32_t kCategoryLodging = 1;  // the reversal's "LF" prefix

// Settlement data positions written here.
constexpr size_t kSettleCode = 0;
constexpr size_t kSettleCardType = 2;
constexpr size_t kSettleEntryMode = 4;
constexpr size_t kSettleItem = 5;
constexpr size_t kSettleLane = 28;

// Transaction codes of the authorisation message by kind; nullptr: the kind is never sent this way.
const char* CreditCode(int32_t kind) {
    switch (kind) {
        case kKindSale:
            return "01";
        case kKindAuthOnly:
        case kKindZeroAuth:
        case kKindPreAuth:
            return "02";
        case kKindVoiceAuth:
            return "03";
        case kKindReturn:
            return "04";
        case kKindBalance:
            return "09";
        default:
            return nullptr;
    }
}

// Reversal codes by the kind of the reversed transaction.
const char* ReversalCode(int32_t targetKind) {
    switch (targetKind) {
        case kKindReturn:
            return "06";
        case kKindPreAuth:
            return "08";
        default:
            return "05";
    }
}

const char* DebitCode(const CTranRequest& request) {
    if (request.m_Kind == kKindDebitSale) return AmountToCents(request.m_CashBack.Raw()) > 0 ? "12" : "11";
    if (request.m_Kind == kKindDebitReturn) return "17";
    return nullptr;
}

// Writes `text` into the settlement data at `position`, keeping the field 40 characters long.
void PutSettle(CTranRequest& request, size_t position, const std::string& text) {
    if (request.m_SettleData.size() < kSettleDataLength) request.m_SettleData.resize(kSettleDataLength, ' ');
    request.m_SettleData.replace(position, text.size(), text);
}

bool IsAllDigits(const std::string& text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Refuses to build: return code 4003 with the reason, logged.
bool NotBuilt(const CProcessorContext& context, CTranRequest& request, const std::string& reason) {
    request.m_ReturnCode = kRcHostError;
    request.m_HostResponse.m_ErrorText = reason;
    WriteLogLine(*context.server.log, kMessageNotBuiltLog, request.GetClientAddress().ForTheLog().c_str(),
                 reason.c_str());
    return false;
}

bool NoCode(const CProcessorContext& context, CTranRequest& request) {
    char reason[96];
    std::snprintf(reason, sizeof reason, kNoTransactionCode, request.m_Kind);
    return NotBuilt(context, request, reason);
}

// One message under construction: the parameters and the batch number read once, the numbers drawn once.
class CMessage {
public:
    explicit CMessage(const CProcessorContext& context) : context_(context) {
        context.server.params->GetParamSettings().GetParmMap(parameters_);
        batchNo_ = context.server.currentBatchNo->Get();
    }

    bool HasBatchNumber() const { return !batchNo_.empty(); }
    const std::string& BatchNo() const { return batchNo_; }
    // A reversal names the batch of what it takes back, when it knows it.
    void NameBatch(const std::string& batchNo) {
        if (!batchNo.empty()) batchNo_ = batchNo;
    }
    const CParmFieldMap& Parameters() const { return parameters_; }

    // Fields 2 to 9, after the record prefix: the fixed header, the merchant's ids, lane and trace number.
    void Header(CTranRequest& request, const std::string& prefix) {
        text_ = prefix;
        text_ += kMessageHeader;
        text_ += parameters_.GetValueText(kParmMerchantId);
        text_ += parameters_.GetValueText(kParmTerminalId);
        text_ += parameters_.GetValueText(kParmCheckDigit);
        text_ += GetLaneNumber(request);
        std::string ignored;
        text_ += FormatNumber(context_.stan->NextPrimary(ignored, kTraceMaximum), kNumberWidth);
    }
    // The fields from the entry mode to the batch number.
    void Codes(const std::string& entryMode, int32_t kind) {
        text_ += entryMode;
        text_ += kAuthorisationFlag;
        text_ += TcmpFieldByParm4A(parameters_);
        text_ += TcmpFieldByParm4B(parameters_, kind);
        text_ += kReservedFields;
        text_ += batchNo_;
    }
    // The next item number, kept in the record.
    void DrawItemNumber(CTranRequest& request) {
        std::string ignored;
        request.m_ItemNumber =
            FormatNumber(context_.stan->NextSecondary(ignored, kTraceMaximum), kNumberWidth);
    }
    void DateAndTime() {
        const std::tm now = platform::LocalTime(platform::Now());
        char text[16];
        std::strftime(text, sizeof text, "%y%m%d%H%M%S", &now);
        text_ += text;
    }
    void Separators(int count) { text_.append(static_cast<size_t>(count), kFS); }
    std::string& Text() { return text_; }
    // The last four characters so far.
    std::string Tail() const { return text_.substr(text_.size() >= 4 ? text_.size() - 4 : 0); }

private:
    const CProcessorContext& context_;
    CParmFieldMap parameters_;
    std::string batchNo_;
    std::string text_;
};

// The address, Zip and CVV block of a keyed card; a five-digit Zip gets its extension in the record too.
std::string AvsBlock(CTranRequest& request) {
    if (!request.m_AddressGiven && !request.m_CVVGiven) return "";
    if (request.m_Zip.size() == 5) request.m_Zip = request.m_Zip.Raw() + kZipExtension;
    const CWipingString cvv = request.m_CVVData.ForTheMessage();
    const bool cvvUsable = request.m_CVVGiven && (cvv.size() == 3 || cvv.size() == 4) && IsAllDigits(cvv);
    return kAvsBlockTag + PadRight(request.m_Address.ForTheMessage(), kAddressWidth) +
           PadRight(request.m_Zip.ForTheMessage(), kZipWidth) +
           PadRight(cvvUsable ? std::string(cvv) : std::string(), kCvvWidth);
}

std::string Amount(const CTranRequest& request) {
    return ZeroPadNumber(request.m_Authorize.ForTheMessage(), kAmountWidth);
}

// The closing fields shared by the three messages: partial-authorisation flag, invoice and the end mark.
void Trailer(CMessage& message, const CTranRequest& request) {
    message.Text() += request.m_PartialAllowed ? "1" : "0";
    message.Separators(1);
    message.Text() += request.m_InvoiceNo.ForTheMessage();
    message.Separators(2);
    message.Text() += kMessageEnd;
}

}  // namespace

bool BuildHostMessage(CTranRequest& request, const CProcessorContext& context) {
    request.m_SettleData.assign(kSettleDataLength, ' ');
    if (request.m_Kind == kKindDebitSale || request.m_Kind == kKindDebitReturn)
        return BuildDebitMessage(request, context);
    if (request.m_Kind == kKindReversal) return BuildReversalMessage(request, context);
    return BuildCreditMessage(request, context);
}

bool BuildCreditMessage(CTranRequest& request, const CProcessorContext& context) {
    const char* code = CreditCode(request.m_Kind);
    if (!code) return NoCode(context, request);
    CMessage message(context);
    if (!message.HasBatchNumber()) return NotBuilt(context, request, kNoBatchNumber);

    const std::string cardType = CardTypeCode(request.m_CardType.Raw(), request.m_AcctNo.Raw());
    const std::string entryMode = EntryMode(request.m_Swiped, request.m_Contactless);
    message.Header(request, TcmpRecordPrefix(message.Parameters()));
    message.Text() += code;
    message.Text() += cardType;
    message.Codes(entryMode, request.m_Kind);
    message.DrawItemNumber(request);
    message.Text() += request.m_ItemNumber.ForTheMessage();
    PutSettle(request, kSettleCode, code);
    PutSettle(request, kSettleCardType, cardType);
    PutSettle(request, kSettleEntryMode, entryMode);
    PutSettle(request, kSettleItem, message.Tail());
    message.DateAndTime();
    message.Text() += Amount(request);
    message.Text() += CardData(request);
    message.Separators(1);
    const bool voiceAuth = request.m_Kind == kKindVoiceAuth;
    if (voiceAuth) message.Text().append(kVoiceAuthBlanks, ' ');
    message.Separators(1);
    if (voiceAuth) message.Text() += request.m_ApprovalCode.ForTheMessage();
    message.Separators(3);
    message.Text() += AvsBlock(request);
    message.Separators(2);
    Trailer(message, request);

    request.m_HostResponse.m_OutgoingMessage = message.Text();
    request.m_CommandGroup = kGroupCredit;
    // A reversal of this authorisation, whenever it goes, names the batch it was sent in.
    request.m_ReversedBatchNo = message.BatchNo();
    return true;
}

bool BuildReversalMessage(CTranRequest& request, const CProcessorContext& context) {
    CMessage message(context);
    if (!message.HasBatchNumber()) return NotBuilt(context, request, kNoBatchNumber);
    // The batch of the reversed transaction: a close since then has moved the current number on, and the item
    // number alone would name a transaction of the new batch.
    message.NameBatch(request.m_ReversedBatchNo.ForTheMessage());
    request.m_ReversedBatchNo = message.BatchNo();

    const char* code = ReversalCode(request.m_TargetKind);
    const std::string cardType = CardTypeCode(request.m_CardType.Raw(), request.m_AcctNo.Raw());
    const std::string entryMode = EntryMode(request.m_Swiped, request.m_Contactless);
    const bool lodging = message.Parameters().GetIntValue(kParmMerchantCategory) == kCategoryLodging;
    message.Header(request, lodging ? "LF" : "LG");
    message.Text() += code;
    message.Text() += cardType;
    message.Codes(entryMode, kKindReversal);
    // The reversal draws an item number like every message but sends the RefNo of the reversed transaction.
    message.DrawItemNumber(request);
    request.m_ItemNumber = request.m_RefNo;
    message.Text() += request.m_ItemNumber.ForTheMessage();
    PutSettle(request, kSettleCode, code);
    PutSettle(request, kSettleCardType, cardType);
    PutSettle(request, kSettleEntryMode, entryMode);
    PutSettle(request, kSettleItem, message.Tail());
    message.Text() += SafeMid(request.m_AcqRefData.ForTheMessage(), 12, 12);
    message.Text() += Amount(request);
    message.Text() += CardData(request);
    message.Separators(1);
    message.Text() += request.m_AcqRefData.ForTheMessage();
    message.Separators(1);
    message.Text() += request.m_ApprovalCode.ForTheMessage();
    message.Separators(5);
    message.Text() += "0";
    message.Separators(1);
    message.Text() += request.m_InvoiceNo.ForTheMessage();
    message.Separators(2);
    message.Text() += kMessageEnd;

    request.m_HostResponse.m_OutgoingMessage = message.Text();
    request.m_CommandGroup = kGroupCredit;
    return true;
}

bool BuildDebitMessage(CTranRequest& request, const CProcessorContext& context) {
    const char* code = DebitCode(request);
    if (!code) return NoCode(context, request);
    CMessage message(context);
    if (!message.HasBatchNumber()) return NotBuilt(context, request, kNoBatchNumber);

    message.Header(request, TcmpRecordPrefix(message.Parameters()));
    message.Text() += code;
    message.Text() += kDebitCardType;
    message.Codes(request.m_Contactless ? "3" : "2", request.m_Kind);
    message.DrawItemNumber(request);
    message.Text() += request.m_ItemNumber.ForTheMessage();
    message.DateAndTime();
    message.Text() += Amount(request);
    message.Text() += request.m_Track2.ForTheMessage();
    message.Separators(3);
    const bool withCashBack = std::string(code) == "12";
    if (withCashBack) message.Text() += ZeroPadNumber(request.m_CashBack.ForTheMessage(), kAmountWidth);
    message.Separators(2);
    message.Text() += kDebitKeyTag;
    if (request.m_DervdKey.size() < kDervdKeyWidth)
        request.m_DervdKey =
            std::string(kDervdKeyWidth - request.m_DervdKey.size(), 'F') + request.m_DervdKey.Raw();
    message.Text() += request.m_DervdKey.ForTheMessage();
    message.Text() += request.m_PINBlock.ForTheMessage();
    message.Separators(2);
    Trailer(message, request);

    request.m_HostResponse.m_OutgoingMessage = message.Text();
    request.m_CommandGroup = kGroupDebit;
    request.m_ReversedBatchNo = message.BatchNo();
    return true;
}

std::string GetLaneNumber(CTranRequest& request) {
    const std::string lane = request.m_LaneID.ForTheMessage();
    long number = LeadingNumber(lane.size() > 2 ? lane.substr(lane.size() - 2) : lane);
    if (number < 1 || number > kLaneMaximum) number = kLaneDefault;
    char text[8];
    std::snprintf(text, sizeof text, "%02ld", number);
    PutSettle(request, kSettleLane, text);
    return text;
}

std::string CardTypeCode(const std::string& brand, const std::string& accountNumber) {
    if (brand == kBrandVisa) return "01";
    if (brand == kBrandMasterCard) return "02";
    if (brand == kBrandAmex) return "03";
    if (brand == kBrandDiscover) return accountNumber.rfind("601104", 0) == 0 ? "12" : "04";
    if (brand == kBrandDinersClub) return "05";
    if (brand == kBrandJcb) return "07";
    return "01";
}

std::string EntryMode(bool swiped, bool contactless) {
    if (!swiped) return "0";
    return contactless ? "3" : "2";
}

std::string CardData(const CTranRequest& request) {
    if (request.m_Swiped) return request.m_Track2.ForTheMessage();
    const std::string exp = request.m_ExpDate.ForTheMessage();
    const std::string yearPart = exp.size() > 2 ? exp.substr(exp.size() - 2) : exp;
    return request.m_AcctNo.ForTheMessage() + "=" + yearPart + exp.substr(0, 2);
}
