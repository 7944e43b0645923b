// The request parser: the envelope of a received POS message (form, key blob, encrypted payload) and the
// field rules of each request family. The first rule that fails decides the return code; later rules are not
// run.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "server/OpenItemsCounter.h"
#include "server/crypto/CryptoService.h"
#include "server/crypto/HexCodec.h"
#include "server/log/LogMasking.h"
#include "server/params/ParamSettings.h"
#include "server/params/ParamStore.h"
#include "server/params/ParmFieldMap.h"
#include "server/protocol/ControlChars.h"
#include "server/protocol/RequestVocabulary.h"
#include "server/request/Amounts.h"
#include "server/request/RequestQueue.h"
#include "server/request/ReturnCodes.h"
#include "server/request/TranRequest.h"

namespace {

constexpr size_t npos = std::string::npos;

// Envelope form characters: the character right after the first FS.
constexpr char kFormEncrypted = '2';
constexpr char kFormEncryptedM = 'M';
constexpr char kFormAbort = 'A';
constexpr char kFormClear = '0';
constexpr char kFormOldClient = '1';
constexpr char kFormWeak = 'E';

bool IsKnownForm(char form) {
    return form == kFormEncrypted || form == kFormEncryptedM || form == kFormAbort || form == kFormClear ||
           form == kFormOldClient || form == kFormWeak;
}

// From this many open items on, requests that add to the batch are refused until it is settled.
constexpr int32_t kBatchFullLimit = 975;

// Field lengths: how much of a value is kept (first or last characters) and the limits of the checked ones.
constexpr size_t kTerminalIdKept = 24;
constexpr size_t kOperatorIdKept = 20;
constexpr size_t kMemoKept = 20;
constexpr size_t kMemoUncutKept = 64;
constexpr size_t kLaneIdKept = 8;
constexpr size_t kInvoiceNoKept = 10;
constexpr size_t kRefNoKept = 16;
constexpr size_t kApprovalCodeKept = 6;
constexpr size_t kTrack2MaxLength = 37;
constexpr size_t kDebitTrack2MinLength = 8;
constexpr size_t kCardTextMinLength = 8;
constexpr size_t kExpDateLength = 4;
constexpr size_t kCashBackMaxDigits = 7;
constexpr size_t kPINBlockLength = 16;
constexpr size_t kDervdKeyMinLength = 16;
constexpr size_t kDervdKeyMaxLength = 20;
constexpr int32_t kBatchNoMin = 1;
constexpr int32_t kBatchNoMax = 999;

// The merchant category whose credit Sale may name its own amount to authorise in Authorize.
constexpr int32_t kCategoryOwnAuthorize = 1;
// The amounts of a zero-amount authorisation.
constexpr char kZeroAmountDigits[] = "000";

// TranCode values of credit requests and their kinds.
struct NamedKind {
    const char* tranCode;
    int32_t kind;
};
constexpr NamedKind kCreditKinds[] = {
    {kTranCodeSale, kKindSale},
    {kTranCodeReturn, kKindReturn},
    {kTranCodeVoidSale, kKindVoidSale},
    {kTranCodeVoidReturn, kKindVoidReturn},
    {kTranCodeVoiceAuth, kKindVoiceAuth},
    {kTranCodeAuthOnly, kKindAuthOnly},
    {kTranCodeZeroAuth, kKindZeroAuth},
    {kTranCodePreAuth, kKindPreAuth},
    {kTranCodePreAuthCapture, kKindPreAuthCapture},
    {kTranCodeAdjust, kKindPreAuthCapture},
    {kTranCodeBalance, kKindBalance},
    {kTranCodeVoidSaleByRecordNo, kKindVoidSaleByRecordNo},
    {kTranCodeVoidReturnByRecordNo, kKindVoidReturnByRecordNo},
    {kTranCodeAdjustByRecordNo, kKindAdjustByRecordNo},
};

// Splits the clear text at FS into key=value fields: the key is everything before the first '=', the value
// everything after it, both exactly as sent. A field without '=' is skipped; a repeated key keeps its last
// value.
CRequestFields CollectFields(std::string_view text) {
    CRequestFields fields;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(kFS, start);
        if (end == npos) end = text.size();
        const std::string_view field = text.substr(start, end - start);
        const size_t equals = field.find('=');
        if (equals != npos)
            fields[std::string(field.substr(0, equals))] = std::string(field.substr(equals + 1));
        start = end + 1;
    }
    return fields;
}

// The value of a field, or nullptr when the request lacks it (an empty value counts as present).
const std::string* Find(const CRequestFields& fields, const char* key) {
    const auto it = fields.find(key);
    return it == fields.end() ? nullptr : &it->second;
}

std::string FirstChars(const std::string& text, size_t count) {
    return text.substr(0, count);
}

std::string LastChars(const std::string& text, size_t count) {
    return text.size() > count ? text.substr(text.size() - count) : text;
}

bool IsAsciiLetterOrDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A request amount: the amount syntax, and no '-'. The cents digits drop every sign, so a negative amount
// would otherwise be charged as a positive one.
bool IsRequestAmount(const std::string& text) {
    return IsValidAmount(text) && text.find('-') == npos;
}

// The decimal text of the sum of cents texts, without leading zeros.
std::string SumOfCents(std::initializer_list<const CClientText*> amounts) {
    int64_t total = 0;
    for (const CClientText* cents : amounts) total += AmountToCents(cents->Raw());
    return std::to_string(total);
}

bool IsPositive(const CClientText& cents) {
    return AmountToCents(cents.Raw()) > 0;
}

// The processor messages and batch records carry an amount in eight digits of cents: a total that needs more
// would be sent cut to its last eight digits.
constexpr int32_t kMaxMessageCents = 99999999;
bool FitsMessage(const CClientText& cents) {
    return AmountToCents(cents.Raw()) <= kMaxMessageCents;
}

// Sets the return code of a refusal; false, so that a parser can return it.
bool Refuse(int32_t& returnCode, int32_t code) {
    returnCode = code;
    return false;
}

// An optional amount field: absent passes and leaves `cents` as it is; present, it must be a request amount
// (else the field's code) and its cents digits go to `cents`.
bool TakeOptionalAmount(const CRequestFields& fields, const char* tag, int32_t code, CClientText& cents,
                        int32_t& returnCode) {
    const std::string* value = Find(fields, tag);
    if (!value) return true;
    if (!IsRequestAmount(*value)) return Refuse(returnCode, code);
    cents = CTranRequest::AmountDigits(*value);
    return true;
}

// A required amount field: absent or not a request amount gives the field's code.
bool TakeRequiredAmount(const CRequestFields& fields, const char* tag, int32_t code, CClientText& cents,
                        int32_t& returnCode) {
    const std::string* value = Find(fields, tag);
    if (!value || !IsRequestAmount(*value)) return Refuse(returnCode, code);
    cents = CTranRequest::AmountDigits(*value);
    return true;
}

int32_t MerchantCategory(const CParamStore& params) {
    CParmFieldMap parameters;
    params.GetParamSettings().GetParmMap(parameters);
    return parameters.GetIntValue(kParmMerchantCategory);
}

// The track 2 data inside a card reader's clear block: what stands between the first ';' and the first '?'
// after it, without those characters. Empty when the block holds no such span.
bool TrackFromReaderBlock(const std::string& clear, std::string& track2) {
    const size_t start = clear.find(';');
    if (start == npos) return false;
    const size_t end = clear.find('?', start);
    if (end == npos) return false;
    track2.clear();
    for (char c : clear.substr(start + 1, end - start - 1))
        if (c != ';' && c != '?') track2 += c;
    return true;
}

}  // namespace

CTranRequest& CTranRequest::SetText(const CServerContext& context, const std::string& text) {
    m_RequestText = text;
    ParseEnvelope(context);
    ParseRequest(context);
    return *this;
}

void CTranRequest::ParseEnvelope(const CServerContext& context) {
    m_ReturnCode = kRcUnrecognizedFormat;
    m_RequestClass = kClassRefused;
    m_Enveloped = false;
    const size_t fs = m_RequestText.find(kFS);
    if (fs == npos) {
        m_TraceText = m_RequestText;
        return;
    }
    m_TraceText = m_RequestText.substr(0, fs);
    const size_t stx = m_RequestText.find(kSTX);
    if (stx == npos) {
        m_TraceText = m_RequestText;
        return;
    }
    if (m_RequestText.size() - fs - 1 < 2) return;

    // Trace, FS, a known form and the STX after it: only such a text has a trace text of the client's own;
    // the log masks the card fields of any other wherever they stand.
    const char form = m_RequestText[fs + 1];
    m_Enveloped = IsKnownForm(form) && stx > fs + 1;
    switch (form) {
        case kFormClear:
            m_ReturnCode = kRcClearText;
            return;
        case kFormOldClient:
            m_ReturnCode = kRcOldClient;
            return;
        case kFormWeak:
            m_ReturnCode = kRcWeakEncryption;
            return;
        case kFormAbort:
            m_RequestClass = kClassAbort;
            return;
        case kFormEncrypted:
        case kFormEncryptedM:
            break;
        default:
            return;
    }

    // The key blob must stand after the STX: the payload starts right after the STX as found before the blob
    // is cut out, so a blob in front of it would shift the payload under that position.
    const size_t dc1 = m_RequestText.find(kDC1);
    if ((dc1 != npos && dc1 < stx) || !ExtractClientKey(m_RequestText)) {
        m_ReturnCode = kRcDecryptFailed;
        return;
    }
    std::string clearText;
    if (!DecryptRequest(context, m_RequestText.substr(stx + 1), clearText)) {
        m_ReturnCode = kRcDecryptFailed;
        return;
    }
    m_RequestText = clearText;
    m_ClearFields = true;
    m_RequestClass = kClassEncrypted;
}

bool CTranRequest::ExtractClientKey(std::string& text) {
    const size_t dc1 = text.find(kDC1);
    const size_t dc2 = dc1 == npos ? npos : text.find(kDC2, dc1 + 1);
    if (dc2 == npos) {
        m_ClientKey.clear();
        return false;
    }
    m_ClientKey = text.substr(dc1 + 1, dc2 - dc1 - 1);
    text.erase(dc1, dc2 - dc1 + 1);
    return true;
}

bool CTranRequest::DecryptRequest(const CServerContext& context, const std::string& payload,
                                  std::string& clearText) {
    if (m_ClientKey.empty() || m_ClientKey.size() % 2 != 0) return false;
    std::vector<uint8_t> blob(m_ClientKey.size() / 2);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = HexPairToByte(m_ClientKey[2 * i], m_ClientKey[2 * i + 1]);
    return context.crypto->DecryptWithImportedKey(blob.data(), static_cast<uint32_t>(blob.size()), payload,
                                                  clearText);
}

void CTranRequest::ParseRequest(const CServerContext& context) {
    if (m_RequestClass != kClassEncrypted) return;
    ParseFields(context);
    if (m_Kind == kKindInvalid) m_RequestClass = kClassRefused;
}

void CTranRequest::ParseFields(const CServerContext& context) {
    m_Kind = kKindInvalid;
    m_ReturnCode = kRcInvalidCommandFormat;
    CRequestFields fields = CollectFields(m_RequestText);

    const std::string* stream = Find(fields, kTagTStream);
    if (!stream) return void(Refuse(m_ReturnCode, kRcTStreamMissing));
    if (*stream != kStreamTransaction && *stream != kStreamAdmin)
        return void(Refuse(m_ReturnCode, kRcFieldTStream));
    m_Stream = *stream;

    if (const std::string* terminal = Find(fields, kTagTerminalID))
        m_TerminalID = FirstChars(*terminal, kTerminalIdKept);
    const std::string* merchant = Find(fields, kTagMerchantID);
    if (!merchant) return void(Refuse(m_ReturnCode, kRcMerchantIdMissing));
    m_MerchantID = *merchant;
    // OperatorID goes into the batch detail. A control byte anywhere in it is refused, also one beyond the
    // cut: a field that would break the processor's framing is malformed as a whole.
    if (const std::string* op = Find(fields, kTagOperatorID)) {
        if (HoldsControlByte(*op)) return void(Refuse(m_ReturnCode, kRcFieldOperatorId));
        m_OperatorID = FirstChars(*op, kOperatorIdKept);
    }
    if (const std::string* memo = Find(fields, kTagMemo)) {
        // Masked before the cut: a card number cut at the Memo's width is no longer seen as one, and its
        // first digits would be echoed, logged and stored beside the row's last four. The echo is masked as
        // the batch stores it, so the reply and the batch cannot disagree.
        m_MemoUncut = FirstChars(*memo, kMemoUncutKept);
        m_Memo = FirstChars(MaskFreeText(m_MemoUncut.Raw()), kMemoKept);
    }
    const std::string* partial = Find(fields, kTagPartialAuth);
    m_PartialAllowed = partial && *partial == kPartialAuthAllow;

    // ClientID (as the lane), InvoiceNo and RefNo are written to the journal of money in flight, whose check
    // at start refuses a row with a control byte, and InvoiceNo and RefNo go into the processor's messages:
    // such a byte in what the record keeps is refused here (the part a cut drops is used nowhere).
    const std::string* client = Find(fields, kTagClientID);
    m_ClientID = client ? *client : std::string();
    if (m_ClientID.HoldsControlByte()) return void(Refuse(m_ReturnCode, kRcFieldLaneId));
    m_LaneID = m_ClientID;
    if (const std::string* lane = Find(fields, kTagLaneID)) {
        for (char c : *lane)
            if (!IsAsciiLetterOrDigit(c)) return void(Refuse(m_ReturnCode, kRcFieldLaneId));
        m_LaneID = LastChars(*lane, kLaneIdKept);
    }

    if (m_Stream == kStreamAdmin) {
        ParseAdmin(fields);
        return;
    }
    const std::string* tranType = Find(fields, kTagTranType);
    if (!tranType) return void(Refuse(m_ReturnCode, kRcFieldTranType));

    const std::string* invoice = Find(fields, kTagInvoiceNo);
    if (!invoice) return void(Refuse(m_ReturnCode, kRcInvoiceMissing));
    m_InvoiceNo = LastChars(*invoice, kInvoiceNoKept);
    if (m_InvoiceNo.HoldsControlByte()) return void(Refuse(m_ReturnCode, kRcFieldInvoiceNo));
    const std::string* refNo = Find(fields, kTagRefNo);
    if (!refNo) return void(Refuse(m_ReturnCode, kRcReferenceMissing));
    m_RefNo = UnderscoresToSpaces(LastChars(*refNo, kRefNoKept));
    if (m_RefNo.HoldsControlByte()) return void(Refuse(m_ReturnCode, kRcFieldRefNo));
    if (!TakeOptionalAmount(fields, kTagOriginalAuthorized, kRcFieldOriginalAuthorized, m_OriginalAuthorized,
                            m_ReturnCode))
        return;

    // A card reader's encrypted block stands in for the card data: only the track 2 data inside it counts.
    if (const std::string* formatField = Find(fields, kTagEncryptedFormat)) {
        const std::string format = *formatField;
        if (format != kFormatUniMagIIKtx && format != kFormatUniMagSecureMagKtx &&
            format != kFormatInfiniteKtx)
            return void(Refuse(m_ReturnCode, kRcFieldEncryptedFormat));
        const std::string* blockField = Find(fields, kTagEncryptedBlock);
        if (!blockField) return void(Refuse(m_ReturnCode, kRcFieldEncryptedBlock));
        const std::string* ksnField = Find(fields, kTagEncryptedKey);
        if (!ksnField) return void(Refuse(m_ReturnCode, kRcFieldEncryptedKey));
        const std::string block = *blockField;
        const std::string ksn = *ksnField;
        fields.erase(kTagAcctNo);
        fields.erase(kTagExpDate);
        fields.erase(kTagTrack2);
        std::string clear;
        int code = 0;
        if (!context.crypto->DecryptReaderBlock(format, block, ksn, clear, &code))
            return void(Refuse(m_ReturnCode, code != 0 ? code : kRcFieldEncryptedBlock));
        std::string track2;
        if (TrackFromReaderBlock(clear, track2)) fields[kTagTrack2] = track2;
    }

    if (*tranType == kTranTypeCredit)
        ParseCredit(context, fields);
    else if (*tranType == kTranTypeDebit)
        ParseDebit(context, fields);
    else
        Refuse(m_ReturnCode, kRcFieldTranType);
}

bool CTranRequest::ParseAdmin(const CRequestFields& fields) {
    const std::string* tranCode = Find(fields, kTagTranCode);
    if (!tranCode) return Refuse(m_ReturnCode, kRcFieldTranCode);
    if (*tranCode != kAdminServerVersion) {
        const std::string* tranType = Find(fields, kTagTranType);
        if (!tranType || *tranType != kTranTypeAdministrative) return Refuse(m_ReturnCode, kRcFieldTranCode);
    }

    int32_t kind = kKindInvalid;
    int32_t requestClass = m_RequestClass;
    int32_t group = m_CommandGroup;
    if (*tranCode == kAdminBatchClose) {
        kind = kKindBatchClose;
        requestClass = kClassExclusive;
        group = kGroupBatchClose;
    } else if (*tranCode == kAdminBatchSummary) {
        kind = kKindBatchSummary;
    } else if (*tranCode == kAdminBatchNumber) {
        const std::string* batchNo = Find(fields, kTagBatchNo);
        const int32_t number = batchNo ? ParmTextToInt(*batchNo) : 0;
        if (number < kBatchNoMin || number > kBatchNoMax) return Refuse(m_ReturnCode, kRcFieldBatchNo);
        char text[8];
        std::snprintf(text, sizeof text, "%03d", number);
        m_NewBatchNo = text;
        kind = kKindBatchNumber;
        requestClass = kClassExclusive;
        group = kGroupBatchNumber;
    } else if (*tranCode == kAdminBatchClear || *tranCode == kAdminDeleteHolds) {
        kind = *tranCode == kAdminBatchClear ? kKindBatchClear : kKindDeleteHolds;
        requestClass = kClassExclusive;
        group = kGroupBatchClear;
    } else if (*tranCode == kAdminServerVersion) {
        kind = kKindServerVersion;
    } else {
        return Refuse(m_ReturnCode, kRcFieldTranCode);
    }
    m_Kind = kind;
    m_RequestClass = requestClass;
    m_CommandGroup = group;
    m_KindName = GetKindName(kind);
    return true;
}

bool CTranRequest::ParseCredit(const CServerContext& context, const CRequestFields& fields) {
    m_Swiped = false;
    m_AddressGiven = false;

    const std::string* tranCode = Find(fields, kTagTranCode);
    if (!tranCode) return Refuse(m_ReturnCode, kRcFieldTranCode);
    int32_t kind = kKindInvalid;
    for (const NamedKind& named : kCreditKinds)
        if (*tranCode == named.tranCode) kind = named.kind;
    if (kind == kKindInvalid) return Refuse(m_ReturnCode, kRcFieldTranCode);
    if (kind == kKindVoidSaleByRecordNo || kind == kKindVoidReturnByRecordNo || kind == kKindAdjustByRecordNo)
        return ParseByRecordNo(fields, kind);

    // Card data: swiped track 2, else a keyed account number with its expiry date. Every field below that
    // goes into a processor message (or into a stored column a batch record is built from) is refused with
    // its own code when it holds a control byte (below 0x20, DEL), checked as sent: such a byte would end
    // or shift the processor's framing. Where the vocabulary has no code for the field, the generic 1003.
    std::string cardText;
    std::string keyedExpDate;
    if (const std::string* track2 = Find(fields, kTagTrack2)) {
        m_Swiped = true;
        if (track2->size() > kTrack2MaxLength || HoldsControlByte(*track2))
            return Refuse(m_ReturnCode, kRcFieldTrack2);
        m_Track2 = *track2;
        cardText = *track2;
    } else {
        const std::string* acctNo = Find(fields, kTagAcctNo);
        if (!acctNo) return Refuse(m_ReturnCode, kRcFieldAcctNo);
        cardText = *acctNo;
    }
    if (!m_Swiped) {
        const std::string* expDate = Find(fields, kTagExpDate);
        if (!expDate || expDate->size() != kExpDateLength || HoldsControlByte(*expDate))
            return Refuse(m_ReturnCode, kRcFieldExpDate);
        keyedExpDate = *expDate;
        if (const std::string* zip = Find(fields, kTagZip)) {
            if (HoldsControlByte(*zip)) return Refuse(m_ReturnCode, kRcInvalidCommandFormat);
            m_Zip = *zip;
        }
        if (const std::string* address = Find(fields, kTagAddress)) {
            if (HoldsControlByte(*address)) return Refuse(m_ReturnCode, kRcInvalidCommandFormat);
            m_Address = *address;
        }
        m_AddressGiven = !m_Zip.empty() || !m_Address.empty();
        if (const std::string* cvv = Find(fields, kTagCVVData)) {
            if (HoldsControlByte(*cvv)) return Refuse(m_ReturnCode, kRcInvalidCommandFormat);
            m_CVVData = *cvv;
            m_CVVGiven = true;
        }
    }

    struct HealthAmount {
        const char* tag;
        int32_t code;
        CClientText CTranRequest::*cents;
    };
    static constexpr HealthAmount kHealthAmounts[] = {
        {kTagFSAPrescription, kRcFieldFSAPrescription, &CTranRequest::m_FSAPrescription},
        {kTagFSAVision, kRcFieldFSAVision, &CTranRequest::m_FSAVision},
        {kTagFSADental, kRcFieldFSADental, &CTranRequest::m_FSADental},
        {kTagFSAClinical, kRcFieldFSAClinical, &CTranRequest::m_FSAClinical},
    };
    for (const HealthAmount& health : kHealthAmounts)
        if (!TakeOptionalAmount(fields, health.tag, health.code, this->*health.cents, m_ReturnCode))
            return false;

    if (cardText.size() < kCardTextMinLength) return Refuse(m_ReturnCode, kRcFieldAcctNo);

    // Amounts by kind.
    bool needsPositive = true;
    if (kind == kKindPreAuth) {
        if (!TakeRequiredAmount(fields, kTagAuthorize, kRcFieldAuthorize, m_Authorize, m_ReturnCode) ||
            !TakeRequiredAmount(fields, kTagPurchase, kRcFieldPurchase, m_Purchase, m_ReturnCode) ||
            !TakeOptionalAmount(fields, kTagGratuity, kRcFieldGratuity, m_Gratuity, m_ReturnCode))
            return false;
    } else if (kind == kKindZeroAuth) {
        m_Authorize = kZeroAmountDigits;
        m_Purchase = kZeroAmountDigits;
        m_Gratuity = "";
        needsPositive = false;
    } else {
        const std::string* purchase = Find(fields, kTagPurchase);
        if (!purchase) return Refuse(m_ReturnCode, kRcFieldPurchase);
        // A balance inquiry charges nothing and needs no well-formed amount, but a sign or a control byte is
        // still refused.
        const bool acceptable = kind == kKindBalance
                                    ? purchase->find('-') == npos && !HoldsControlByte(*purchase)
                                    : IsRequestAmount(*purchase);
        if (!acceptable) return Refuse(m_ReturnCode, kRcFieldPurchase);
        m_Purchase = AmountDigits(*purchase);
        if (!TakeOptionalAmount(fields, kTagGratuity, kRcFieldGratuity, m_Gratuity, m_ReturnCode))
            return false;
        m_Authorize = SumOfCents({&m_Purchase, &m_Gratuity});
        if (kind == kKindSale && MerchantCategory(*context.params) == kCategoryOwnAuthorize) {
            if (const std::string* authorize = Find(fields, kTagAuthorize)) {
                if (authorize->find('-') != npos) return Refuse(m_ReturnCode, kRcFieldAuthorize);
                if (IsValidAmount(*authorize)) m_Authorize = AmountDigits(*authorize);
            }
        }
        needsPositive = kind != kKindBalance;
    }
    if (needsPositive && !IsPositive(m_Authorize)) return Refuse(m_ReturnCode, kRcFieldAuthorize);
    if (!FitsMessage(m_Authorize)) return Refuse(m_ReturnCode, kRcFieldAuthorize);

    // Account number and expiry date; a swiped track 2 holds both around its '=' (expiry there as YYMM).
    m_AcctNo = cardText;
    m_ExpDate = keyedExpDate;
    if (m_Swiped) {
        const size_t equals = cardText.find('=');
        if (equals != npos) {
            if (cardText.size() - equals - 1 >= kExpDateLength) {
                const std::string yymm = cardText.substr(equals + 1, kExpDateLength);
                m_ExpDate = yymm.substr(2, 2) + yymm.substr(0, 2);
            }
            m_AcctNo = cardText.substr(0, equals);
        }
    }
    const std::string brand = GetCardBrand(m_AcctNo.Raw());
    if (brand == kBrandOther) return Refuse(m_ReturnCode, kRcMajorCardsOnly);
    // An account number is digits: anything else (a letter, a blank, a backslash, a control byte) fails the
    // check digit, keyed or read from the track, and never reaches a processor message or a log line.
    if (!IsCheckDigitValid(m_AcctNo.Raw())) return Refuse(m_ReturnCode, kRcInvalidCheckDigit);

    const std::string* source = Find(fields, kTagAccountSource);
    m_Contactless = source && *source == kAccountSourceContactless && m_Swiped;

    if (kind == kKindVoidSale || kind == kKindVoidReturn || kind == kKindVoiceAuth ||
        kind == kKindPreAuthCapture) {
        if (const std::string* authCode = Find(fields, kTagAuthCode)) {
            if (HoldsControlByte(*authCode)) return Refuse(m_ReturnCode, kRcFieldAuthCode);
            m_ApprovalCode = UnderscoresToSpaces(FirstChars(*authCode, kApprovalCodeKept));
        } else if (kind != kKindVoidReturn) {
            return Refuse(m_ReturnCode, kRcFieldAuthCode);
        }
    }

    if (const std::string* acqRef = Find(fields, kTagAcqRefData)) {
        if (HoldsControlByte(*acqRef)) return Refuse(m_ReturnCode, kRcInvalidCommandFormat);
        m_AcqRefData = *acqRef;
    }
    if (const std::string* cvv = Find(fields, kTagCVVData)) {
        if (HoldsControlByte(*cvv)) return Refuse(m_ReturnCode, kRcInvalidCommandFormat);
        m_CVVData = *cvv;
        m_CVVGiven = true;
    }
    if (const std::string* cvvResult = Find(fields, kTagCVVResult)) m_HostResponse.m_CVVResult = *cvvResult;
    if (const std::string* avsResult = Find(fields, kTagAVSResult)) m_HostResponse.m_AVSResult = *avsResult;

    if (IsBatchFull(context, kind)) return Refuse(m_ReturnCode, kRcBatchFull);

    m_Kind = kind;
    m_KindName = GetKindName(kind);
    m_CardType = brand;
    m_CommandGroup = kGroupCredit;
    return true;
}

bool CTranRequest::ParseDebit(const CServerContext& context, const CRequestFields& fields) {
    const std::string* tranCode = Find(fields, kTagTranCode);
    int32_t kind = kKindInvalid;
    if (tranCode && *tranCode == kTranCodeSale) kind = kKindDebitSale;
    if (tranCode && *tranCode == kTranCodeReturn) kind = kKindDebitReturn;
    if (kind == kKindInvalid) return Refuse(m_ReturnCode, kRcFieldTranCode);

    const std::string* track2 = Find(fields, kTagTrack2);
    // The whole track, its account part included, goes into the debit message: no control byte in it.
    if (!track2 || track2->size() < kDebitTrack2MinLength || track2->size() > kTrack2MaxLength ||
        HoldsControlByte(*track2))
        return Refuse(m_ReturnCode, kRcFieldTrack2);
    m_Swiped = true;

    if (!TakeRequiredAmount(fields, kTagPurchase, kRcFieldPurchase, m_Purchase, m_ReturnCode) ||
        !TakeOptionalAmount(fields, kTagCashBack, kRcFieldCashBack, m_CashBack, m_ReturnCode))
        return false;
    if (m_CashBack.size() > kCashBackMaxDigits) return Refuse(m_ReturnCode, kRcFieldCashBack);
    if (!TakeOptionalAmount(fields, kTagGratuity, kRcFieldGratuity, m_Gratuity, m_ReturnCode)) return false;
    m_Authorize = SumOfCents({&m_Purchase, &m_CashBack, &m_Gratuity});
    if (!IsPositive(m_Authorize) || !FitsMessage(m_Authorize)) return Refuse(m_ReturnCode, kRcFieldAuthorize);

    const std::string* pinBlock = Find(fields, kTagPINBlock);
    if (!pinBlock || pinBlock->size() != kPINBlockLength || HoldsControlByte(*pinBlock))
        return Refuse(m_ReturnCode, kRcFieldPINBlock);
    const std::string* dervdKey = Find(fields, kTagDervdKey);
    if (!dervdKey || dervdKey->size() < kDervdKeyMinLength || dervdKey->size() > kDervdKeyMaxLength ||
        HoldsControlByte(*dervdKey))
        return Refuse(m_ReturnCode, kRcFieldDervdKey);

    m_AcctNo = track2->substr(0, track2->find('='));
    m_Track2 = *track2;
    m_PINBlock = *pinBlock;
    m_DervdKey = *dervdKey;

    if (IsBatchFull(context, kind)) return Refuse(m_ReturnCode, kRcBatchFull);

    m_Kind = kind;
    m_KindName = GetKindName(kind);
    m_CardType = kTenderDebit;
    m_CommandGroup = kGroupDebit;
    return true;
}

bool CTranRequest::ParseByRecordNo(const CRequestFields& fields, int32_t kind) {
    if (!TakeRequiredAmount(fields, kTagPurchase, kRcFieldPurchase, m_Purchase, m_ReturnCode) ||
        !TakeOptionalAmount(fields, kTagGratuity, kRcFieldGratuity, m_Gratuity, m_ReturnCode))
        return false;
    m_Authorize = SumOfCents({&m_Purchase, &m_Gratuity});
    if (!FitsMessage(m_Authorize)) return Refuse(m_ReturnCode, kRcFieldAuthorize);

    const std::string* recordNo = Find(fields, kTagRecordNo);
    if (!recordNo || recordNo->empty()) return Refuse(m_ReturnCode, kRcFieldRecordNo);
    m_RecordNo = *recordNo;

    m_Kind = kind;
    m_KindName = GetKindName(kind);
    m_CardType = kCardTypeUndetermined;
    m_CommandGroup = kGroupCredit;
    return true;
}

bool CTranRequest::IsBatchFull(const CServerContext& context, int32_t kind) const {
    // A parser given no queue (a fixture's, checking single requests) has nothing in flight.
    return IsBatchFull(context, kind, context.queue ? context.queue->CountRowsInFlight() : 0);
}

bool CTranRequest::IsBatchFull(const CServerContext& context, int32_t kind, int32_t rowsInFlight) const {
    if (!KindTraitsOf(kind).countsForLimit) return false;
    // The stored count is read after the queue's: a record stored in between is counted twice, never missed.
    return rowsInFlight + context.openItems->Get() >= kBatchFullLimit;
}
