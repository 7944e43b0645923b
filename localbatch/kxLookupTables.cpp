#include "localbatch/kxLookupTables.h"

#include <iterator>
#include <span>

#include "localbatch/kxLocalBatchTables.h"

namespace {

struct CardTypeRow {
    int32_t flag;
    const char* code;
    const char* name;
};
constexpr CardTypeRow kCardTypes[] = {
    {kCardAmex, "AMEX", "AMEX"},
    {kCardVisa, "VISA", "VISA"},
    {kCardMasterCard, "M/C", "Master Card"},
    {kCardDiscover, "DCVR", "Discover"},
    {kCardOther, "OTHER", "Private Label"},
    {kCardDiners, "DCLB", "Diners/Carte"},
    {kCardJcb, "JCB", "JCB"},
    {kCardDebit, "Debit", "Debit"},
    {kCardFoodstamp, "Foodstamp", "EBT Food"},
    {kCardCash, "Cash", "EBT Cash"},
    {kCardEwic, "EWIC", "EBT EWIC"},
    {kCardPrePaid, "PrePaid", "PrePaid"},
    {kCardLoyalty, "Loyalty", "Loyalty"},
    {kCardPersonalCheck, "PersonalCheck", "PersonalCheck"},
    {kCardCompanyCheck, "CompanyCheck", "CompanyCheck"},
};

struct TranCodeRow {
    const char* name;
    int32_t id;
    int32_t prefixKind;
};
// The variants of ids 1 to 14 first, then ids 12 and 15 to 55 (the repeated 12 keeps its first entry).
constexpr TranCodeRow kTranCodes[] = {
    {"Sale", kTranSale, kPrefixPlain},
    {"EMVSale", kTranSale, kPrefixEMV},
    {"FSASale", kTranSale, kPrefixFSA},
    {"NoNSFSale", kTranSale, kPrefixNoNSF},
    {"SaleByRecordNo", kTranSaleByRecordNo, kPrefixPlain},
    {"FSASaleByRecordNo", kTranSaleByRecordNo, kPrefixFSA},
    {"Return", kTranReturn, kPrefixPlain},
    {"EMVReturn", kTranReturn, kPrefixEMV},
    {"ReturnByRecordNo", kTranReturnByRecordNo, kPrefixPlain},
    {"VoidSale", kTranVoidSale, kPrefixPlain},
    {"EMVVoidSale", kTranVoidSale, kPrefixEMV},
    {"VoidSaleByRecordNo", kTranVoidSaleByRecordNo, kPrefixPlain},
    {"VoidReturn", kTranVoidReturn, kPrefixPlain},
    {"EMVVoidReturn", kTranVoidReturn, kPrefixEMV},
    {"VoidReturnByRecordNo", kTranVoidReturnByRecordNo, kPrefixPlain},
    {"Adjust", kTranAdjust, kPrefixPlain},
    {"AdjustByRecordNo", kTranAdjustByRecordNo, kPrefixPlain},
    {"PreAuth", kTranPreAuth, kPrefixPlain},
    {"EMVPreAuth", kTranPreAuth, kPrefixEMV},
    {"PreAuthCaptureByRecordNo", kTranPreAuthCaptureByRecordNo, kPrefixPlain},
    {"VoiceAuth", kTranVoiceAuth, kPrefixPlain},
    {"EMVVoiceAuth", kTranVoiceAuth, kPrefixEMV},
    {"ZeroAuth", kTranZeroAuth, kPrefixPlain},
    {"EMVZeroAuth", kTranZeroAuth, kPrefixEMV},
    {"PreAuthCaptureByRecordNo", kTranPreAuthCaptureByRecordNo, kPrefixPlain},
    {"GetSignature", kTranGetSignature, kPrefixPlain},
    {"PadReset", kTranPadReset, kPrefixPlain},
    {"EMVPadReset", kTranPadReset, kPrefixEMV},
    {"AuthOnly", kTranAuthOnly, kPrefixPlain},
    {"PreAuthCapture", kTranPreAuthCapture, kPrefixPlain},
    {"Balance", kTranBalance, kPrefixPlain},
    {"Voucher", kTranVoucher, kPrefixPlain},
    {"VoucherReturn", kTranVoucherReturn, kPrefixPlain},
    {"Issue", kTranIssue, kPrefixPlain},
    {"CashOut", kTranCashOut, kPrefixPlain},
    {"GetPrePaidStripe", kTranGetPrePaidStripe, kPrefixPlain},
    {"Add", kTranAdd, kPrefixPlain},
    {"Subtract", kTranSubtract, kPrefixPlain},
    {"VoidIssue", kTranVoidIssue, kPrefixPlain},
    {"VoidAdd", kTranVoidAdd, kPrefixPlain},
    {"VoidSubtract", kTranVoidSubtract, kPrefixPlain},
    {"BatchSummary", kTranBatchSummary, kPrefixPlain},
    {"ItemDetail", kTranItemDetail, kPrefixPlain},
    {"BatchClear", kTranBatchClear, kPrefixPlain},
    {"BatchClose", kTranBatchClose, kPrefixPlain},
    {"ChipOverrideSale", kTranChipOverrideSale, kPrefixPlain},
    {"EMVChipOverrideSale", kTranChipOverrideSale, kPrefixEMV},
    {"OfflineDeclinedSale", kTranOfflineDeclinedSale, kPrefixPlain},
    {"EMVOfflineDeclinedSale", kTranOfflineDeclinedSale, kPrefixEMV},
    {"ParamDownload", kTranParamDownload, kPrefixPlain},
    {"EMVParamDownload", kTranParamDownload, kPrefixEMV},
    {"TimeoutReversal", kTranTimeoutReversal, kPrefixPlain},
    {"EMVTimeoutReversal", kTranTimeoutReversal, kPrefixEMV},
    {"GetCorvaneParms", kTranGetCorvaneParms, kPrefixPlain},
    {"KeyChange", kTranKeyChange, kPrefixPlain},
    {"PreAuthByRecordNo", kTranPreAuthByRecordNo, kPrefixPlain},
    {"Reload", kTranReload, kPrefixPlain},
    {"ReverseAdjust", kTranReverseAdjust, kPrefixPlain},
    {"ReversePreAuthCapture", kTranReversePreAuthCapture, kPrefixPlain},
    {"ReverseReturn", kTranReverseReturn, kPrefixPlain},
    {"ReverseSale", kTranReverseSale, kPrefixPlain},
    // A plain name of id 45, though its text carries FSA; it sorts first and so becomes the canonical name.
    {"ReverseFSASale", kTranReverseSale, kPrefixPlain},
    {"ReverseVoiceAuth", kTranReverseVoiceAuth, kPrefixPlain},
    {"SAF_ForwardAll", kTranSafForwardAll, kPrefixPlain},
    {"ServerVersion", kTranServerVersion, kPrefixPlain},
    {"TagLookup", kTranTagLookup, kPrefixPlain},
    {"TagOptOut", kTranTagOptOut, kPrefixPlain},
    {"TagRead", kTranTagRead, kPrefixPlain},
    {"TagRegister", kTranTagRegister, kPrefixPlain},
    {"TagUnregister", kTranTagUnregister, kPrefixPlain},
    {"VoidReload", kTranVoidReload, kPrefixPlain},
    {"ReverseFSASaleByRecordNo", kTranReverseSaleByRecordNo, kPrefixFSA},
    {"ReverseSaleByRecordNo", kTranReverseSaleByRecordNo, kPrefixPlain},
};
static_assert(kTranReverseSaleByRecordNo == 55 && kTranPreAuthByRecordNo == 40 && kTranVoidReload == 54);

struct NamedId {
    const char* name;
    int32_t id;
};
constexpr NamedId kTranTypes[] = {
    {"Credit", kTranTypeCredit},   {"EMVCredit", kTranTypeEMVCredit}, {"EMVDebit", kTranTypeEMVDebit},
    {"Debit", kTranTypeDebit},     {"CanadianDebit", kTranTypeCanadianDebit}, {"EBT", kTranTypeEBT},
    {"CheckAuth", kTranTypeCheckAuth}, {"PrePaid", kTranTypePrePaid}, {"Loyalty", kTranTypeLoyalty},
    {"VehicleTag", kTranTypeVehicleTag},
};
// Tran type to the card type it implies (0: none).
constexpr std::pair<int32_t, int32_t> kTranTypeCardTypes[] = {
    {kTranTypeEMVDebit, kCardDebit}, {kTranTypeDebit, kCardDebit},     {kTranTypeCanadianDebit, kCardDebit},
    {kTranTypePrePaid, kCardPrePaid}, {kTranTypeLoyalty, kCardLoyalty}, {kTranTypeCredit, 0},
    {kTranTypeEMVCredit, 0},         {kTranTypeEBT, 0},                 {kTranTypeCheckAuth, 0},
    {kTranTypeVehicleTag, 0},
};
constexpr int32_t kCardTranTypes[] = {kTranTypeCredit, kTranTypeEMVCredit, kTranTypeEMVDebit, kTranTypeDebit,
                                      kTranTypeEBT};

// By-record-number tran codes; the flag is read by no one.
constexpr std::pair<int32_t, bool> kByRecordNo[] = {
    {kTranSaleByRecordNo, true},           {kTranReturnByRecordNo, true},     {kTranPreAuthByRecordNo, true},
    {kTranVoidSaleByRecordNo, false},      {kTranVoidReturnByRecordNo, false}, {kTranAdjustByRecordNo, false},
    {kTranPreAuthCaptureByRecordNo, false}, {kTranReverseSaleByRecordNo, false},
};

constexpr NamedId kStatusLetters[] = {
    {"V", kStatusVoided}, {"A", kStatusApproved}, {"-", kStatusNone}, {"X", kStatusClosed}, {"D", kStatusCleared},
};
constexpr NamedId kEntryMethods[] = {
    {"Chip", 1}, {"Chip Contactless", 2}, {"Chip Fallback/Swiped", 3}, {"Chip Manual", 4},
    {"Contactless", 5}, {"Manual", 6}, {"Swiped", 7}, {"Token", 8},
};
constexpr NamedId kOperators[] = {
    {"<>", kOpNotEqual}, {"<=", kOpLessEqual}, {">=", kOpGreaterEqual},
    {"=", kOpEqual},     {">", kOpGreater},    {"<", kOpLess},
};

// The sets. Some members are not what their names suggest (a chip-override sale counts as a void, a
// by-record-number reverse sale as a credit-card and a void code, and a pre-authorization is no batch code);
// they are kept as they are.
constexpr int32_t kCreditCardSet[] = {
    kTranSale, kTranSaleByRecordNo, kTranReturn, kTranReturnByRecordNo, kTranVoidSale, kTranVoidSaleByRecordNo,
    kTranVoidReturn, kTranVoidReturnByRecordNo, kTranAdjust, kTranAdjustByRecordNo, kTranPreAuth,
    kTranPreAuthCaptureByRecordNo, kTranVoiceAuth, kTranAuthOnly, kTranPreAuthCapture, kTranVoucher,
    kTranVoucherReturn, kTranChipOverrideSale, kTranPreAuthByRecordNo, kTranReverseSaleByRecordNo};
constexpr int32_t kBatchSet[] = {
    kTranSale, kTranSaleByRecordNo, kTranReturn, kTranReturnByRecordNo, kTranVoidSale, kTranVoidSaleByRecordNo,
    kTranVoidReturn, kTranVoidReturnByRecordNo, kTranAdjust, kTranAdjustByRecordNo,
    kTranPreAuthCaptureByRecordNo, kTranVoiceAuth, kTranPreAuthCapture, kTranVoucher, kTranVoucherReturn,
    kTranChipOverrideSale, kTranReverseAdjust, kTranReversePreAuthCapture, kTranReverseReturn, kTranReverseSale,
    kTranReverseVoiceAuth, kTranReverseSaleByRecordNo};
constexpr int32_t kChargeSet[] = {
    kTranSale, kTranSaleByRecordNo, kTranVoidReturn, kTranVoidReturnByRecordNo, kTranPreAuthCaptureByRecordNo,
    kTranVoiceAuth, kTranPreAuthCapture, kTranVoucher, kTranCashOut, kTranSubtract, kTranVoidIssue, kTranVoidAdd,
    kTranReverseReturn, kTranVoidReload};
constexpr int32_t kRefundSet[] = {
    kTranReturn, kTranReturnByRecordNo, kTranVoidSale, kTranVoidSaleByRecordNo, kTranVoucherReturn, kTranIssue,
    kTranAdd, kTranVoidSubtract, kTranReload, kTranReversePreAuthCapture, kTranReverseSale, kTranReverseVoiceAuth};
constexpr int32_t kVoidSet[] = {
    kTranVoidSale, kTranVoidSaleByRecordNo, kTranVoidReturn, kTranVoidReturnByRecordNo, kTranVoidIssue,
    kTranVoidAdd, kTranVoidSubtract, kTranChipOverrideSale, kTranVoidReload, kTranReverseSaleByRecordNo};
constexpr int32_t kAdjustSet[] = {kTranAdjust, kTranAdjustByRecordNo, kTranReverseAdjust};
constexpr int32_t kCaptureSet[] = {kTranPreAuthCaptureByRecordNo, kTranPreAuthCapture, kTranReversePreAuthCapture};
constexpr int32_t kPreAuthSet[] = {kTranPreAuth, kTranPreAuthByRecordNo};
// In the order of kxTranCodeSet.
constexpr std::span<const int32_t> kSets[] = {kCreditCardSet, kBatchSet,  kChargeSet,  kRefundSet,
                                              kVoidSet,       kAdjustSet, kCaptureSet, kPreAuthSet};
static_assert(std::size(kSets) == static_cast<size_t>(kxTranCodeSet::Count_));

template <typename Map>
typename Map::mapped_type Find(const Map& map, const typename Map::key_type& key,
                               typename Map::mapped_type missing) {
    const auto it = map.find(key);
    return it == map.end() ? missing : it->second;
}

const kxLookupTables& Lookup() { return LocalBatchTables().Lookup(); }

}  // namespace

kxLookupTables::kxLookupTables() {
    for (const NamedId& op : kOperators) operatorIds_.emplace(op.name, op.id);
    for (const auto& [text, id] : operatorIds_) operatorTexts_.emplace(id, text);

    for (const CardTypeRow& row : kCardTypes) cardTypes_.emplace(row.flag, CardType{row.code, row.name});
    for (const auto& [flag, type] : cardTypes_) cardTypeByCode_.emplace(type.code, flag);

    for (const TranCodeRow& row : kTranCodes) tranCodes_.emplace(row.name, TranCode{row.id, row.prefixKind});
    // The canonical name of an id: its byte-wise smallest plain name.
    for (const auto& [name, code] : tranCodes_) {
        if (code.prefixKind == kPrefixPlain) tranCodeNames_.emplace(code.id, name);
    }

    for (const auto& [tranType, cardType] : kTranTypeCardTypes) tranTypeCardTypes_.emplace(tranType, cardType);
    for (const NamedId& type : kTranTypes) tranTypes_.emplace(type.name, type.id);
    for (const auto& [id, flag] : kByRecordNo) byRecordNo_.emplace(id, flag);
    for (const NamedId& status : kStatusLetters) {
        statusLetters_.emplace(status.id, status.name);
        statusIds_.emplace(status.name, status.id);
    }
    for (const NamedId& method : kEntryMethods) entryMethods_.emplace(method.id, method.name);
    cardTranTypes_.insert(std::begin(kCardTranTypes), std::end(kCardTranTypes));
    for (size_t i = 0; i < std::size(kSets); ++i) sets_[i].insert(kSets[i].begin(), kSets[i].end());
}

kxString kxLookupTables::CardTypeText(int32_t flag, bool name, bool lowerCase) const {
    const auto it = cardTypes_.find(flag);
    if (it == cardTypes_.end()) return kxString();
    kxString text = name ? it->second.name : it->second.code;
    if (lowerCase) text.MakeLower();
    return text;
}

int32_t kxLookupTables::CardTypeFlag(const kxString& code) const {
    const auto exact = cardTypeByCode_.find(code);
    if (exact != cardTypeByCode_.end()) return exact->second;
    const kxString lower = kxString::LowerCopy(code);
    for (const auto& [flag, type] : cardTypes_) {
        if (kxString::LowerCopy(type.code) == lower) return flag;
    }
    return 0;
}

const kxLookupTables::TranCode* kxLookupTables::FindTranCode(const kxString& name) const {
    const auto it = tranCodes_.find(name);
    return it == tranCodes_.end() ? nullptr : &it->second;
}

kxString kxLookupTables::CanonicalTranCodeName(int32_t id) const { return Find(tranCodeNames_, id, kxString()); }
int32_t kxLookupTables::TranTypeFlag(const kxString& name) const { return Find(tranTypes_, name, 0); }
int32_t kxLookupTables::TranTypeCardType(int32_t tranTypeFlag) const {
    return Find(tranTypeCardTypes_, tranTypeFlag, 0);
}
bool kxLookupTables::IsCardTranType(int32_t tranTypeFlag) const { return cardTranTypes_.count(tranTypeFlag) != 0; }
kxString kxLookupTables::EntryMethodName(int32_t id) const { return Find(entryMethods_, id, kxString()); }
kxString kxLookupTables::StatusLetter(int32_t id) const { return Find(statusLetters_, id, kxString()); }
int32_t kxLookupTables::StatusId(const kxString& letter) const { return Find(statusIds_, letter, 0); }
int32_t kxLookupTables::OperatorId(const kxString& text) const { return Find(operatorIds_, text, -1); }
kxString kxLookupTables::OperatorText(int32_t id) const { return Find(operatorTexts_, id, kxString()); }

bool kxLookupTables::IsByRecordNo(int32_t id, bool* flag) const {
    const auto it = byRecordNo_.find(id);
    if (it == byRecordNo_.end()) return false;
    if (flag) *flag = it->second;
    return true;
}

bool kxLookupTables::InSet(kxTranCodeSet set, int32_t id) const {
    return sets_[static_cast<size_t>(set)].count(id) != 0;
}

// --- Free lookups over the program-wide tables -------------------------------------------------------------

kxString GetCardTypeText(int32_t flag, bool name, bool lowerCase) {
    return Lookup().CardTypeText(flag, name, lowerCase);
}
int32_t GetCardTypeFlag(const kxString& code) { return Lookup().CardTypeFlag(code); }

int32_t GetTranCodeId(const kxString& name) {
    const kxLookupTables::TranCode* code = Lookup().FindTranCode(name);
    return code ? code->id : 0;
}
int32_t GetTranCodeId(const char* name) { return GetTranCodeId(kxString(name)); }

bool IsEMVTranCode(const kxString& name) {
    const kxLookupTables::TranCode* code = Lookup().FindTranCode(name);
    return code && code->prefixKind == kPrefixEMV;
}

kxString GetTranCodeName(int32_t id, int32_t prefixKind) {
    const kxString canonical = Lookup().CanonicalTranCodeName(id);
    if (canonical.IsEmpty() || prefixKind == kPrefixPlain) return canonical;
    kxString name = canonical;
    if (prefixKind == kPrefixEMV) name = RuleWord(kxRuleWord::EmvPrefix) + canonical;
    if (prefixKind == kPrefixFSA) name = RuleWord(kxRuleWord::FsaPrefix) + canonical;
    if (prefixKind == kPrefixNoNSF) name = RuleWord(kxRuleWord::NoPrefix) + canonical;
    return GetTranCodeId(name) != 0 ? name : kxString();
}

int32_t GetTranTypeFlag(const kxString& name) { return Lookup().TranTypeFlag(name); }
int32_t GetTranTypeCardType(int32_t tranTypeFlag) { return Lookup().TranTypeCardType(tranTypeFlag); }
bool IsCardTranType(int32_t tranTypeFlag) { return Lookup().IsCardTranType(tranTypeFlag); }
bool IsCardTranType(const kxString& tranTypeName) { return IsCardTranType(GetTranTypeFlag(tranTypeName)); }
kxString GetEntryMethodName(int32_t id) { return Lookup().EntryMethodName(id); }
kxString GetStatusLetter(int32_t id) { return Lookup().StatusLetter(id); }
int32_t GetStatusId(const kxString& letter) { return Lookup().StatusId(letter); }
int32_t GetOperatorId(const kxString& text) { return Lookup().OperatorId(text); }
kxString GetOperatorText(int32_t id) { return Lookup().OperatorText(id); }
bool IsTranCodeByRecNo(int32_t id, bool* flag) { return Lookup().IsByRecordNo(id, flag); }

bool IsCreditCardTranCode(int32_t id) { return Lookup().InSet(kxTranCodeSet::CreditCard, id); }
bool IsCreditCardTranCode(const kxString& name) { return IsCreditCardTranCode(GetTranCodeId(name)); }
bool IsBatchTranCode(const kxString& name) { return Lookup().InSet(kxTranCodeSet::Batch, GetTranCodeId(name)); }
bool IsChargeTranCode(int32_t id) { return Lookup().InSet(kxTranCodeSet::Charge, id); }
bool IsRefundTranCode(int32_t id) { return Lookup().InSet(kxTranCodeSet::Refund, id); }
bool IsVoidTranCode(int32_t id) { return Lookup().InSet(kxTranCodeSet::Void, id); }
bool IsAdjustTranCode(int32_t id) { return Lookup().InSet(kxTranCodeSet::Adjust, id); }
bool IsCaptureTranCode(int32_t id) { return Lookup().InSet(kxTranCodeSet::Capture, id); }
bool IsPreAuthTranCode(int32_t id) { return Lookup().InSet(kxTranCodeSet::PreAuth, id); }
