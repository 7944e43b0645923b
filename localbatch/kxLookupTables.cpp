/*
 * Translates between the names, codes and ids of the request vocabulary and tells which groups a
 * tran code belongs to. The constructor copies the constant arrays into the member containers and
 * derives some reverse tables from the forward ones; the const methods then only search. The free
 * functions at the end reach the one program-wide instance through the local Lookup helper, and
 * some chain two searches, such as name to id to set. A miss gives an empty string, null, false or
 * 0, except for operator ids, where it gives -1.
 */
#include "localbatch/kxLookupTables.h"

#include <iterator>
#include <span>

#include "localbatch/kxLocalBatchTables.h"

namespace {

// CardTypeFlag searches by code only, while name is just a text to return. "M/C" finds MasterCard,
// but "Master Card" finds nothing.
struct CardTypeRow {
    int32_t flag;
    const char* code;
    const char* name;
};
// Flags and codes must each be unique, because emplace drops a row whose key is already present.
// Codes must also differ by more than letter case, since CardTypeFlag falls back to a comparison
// in lower case.
constexpr CardTypeRow kCardTypes[] = {
    {kxCardType::Amex, "AMEX", "AMEX"},
    {kxCardType::Visa, "VISA", "VISA"},
    {kxCardType::MasterCard, "M/C", "Master Card"},
    {kxCardType::Discover, "DCVR", "Discover"},
    {kxCardType::Other, "OTHER", "Private Label"},
    {kxCardType::Diners, "DCLB", "Diners/Carte"},
    {kxCardType::Jcb, "JCB", "JCB"},
    {kxCardType::Debit, "Debit", "Debit"},
    {kxCardType::Foodstamp, "Foodstamp", "EBT Food"},
    {kxCardType::Cash, "Cash", "EBT Cash"},
    {kxCardType::Ewic, "EWIC", "EBT EWIC"},
    {kxCardType::PrePaid, "PrePaid", "PrePaid"},
    {kxCardType::Loyalty, "Loyalty", "Loyalty"},
    {kxCardType::PersonalCheck, "PersonalCheck", "PersonalCheck"},
    {kxCardType::CompanyCheck, "CompanyCheck", "CompanyCheck"},
};

// One spelling of a tran code. Several rows may share an id and differ in prefixKind, which is
// stored and never worked out from the text; the name is the full spelling, prefix included.
struct TranCodeRow {
    const char* name;
    int32_t id;
    int32_t prefixKind;
};
// The variants of ids 1 to 14 first, then ids 12 and 15 to 55 (the repeated 12 keeps its first entry).
constexpr TranCodeRow kTranCodes[] = {
    {"Sale", kxTranCode::Sale, kxTranCodePrefix::Plain},
    {"EMVSale", kxTranCode::Sale, kxTranCodePrefix::EMV},
    {"FSASale", kxTranCode::Sale, kxTranCodePrefix::FSA},
    {"NoNSFSale", kxTranCode::Sale, kxTranCodePrefix::NoNSF},
    {"SaleByRecordNo", kxTranCode::SaleByRecordNo, kxTranCodePrefix::Plain},
    {"FSASaleByRecordNo", kxTranCode::SaleByRecordNo, kxTranCodePrefix::FSA},
    {"Return", kxTranCode::Return, kxTranCodePrefix::Plain},
    {"EMVReturn", kxTranCode::Return, kxTranCodePrefix::EMV},
    {"ReturnByRecordNo", kxTranCode::ReturnByRecordNo, kxTranCodePrefix::Plain},
    {"VoidSale", kxTranCode::VoidSale, kxTranCodePrefix::Plain},
    {"EMVVoidSale", kxTranCode::VoidSale, kxTranCodePrefix::EMV},
    {"VoidSaleByRecordNo", kxTranCode::VoidSaleByRecordNo, kxTranCodePrefix::Plain},
    {"VoidReturn", kxTranCode::VoidReturn, kxTranCodePrefix::Plain},
    {"EMVVoidReturn", kxTranCode::VoidReturn, kxTranCodePrefix::EMV},
    {"VoidReturnByRecordNo", kxTranCode::VoidReturnByRecordNo, kxTranCodePrefix::Plain},
    {"Adjust", kxTranCode::Adjust, kxTranCodePrefix::Plain},
    {"AdjustByRecordNo", kxTranCode::AdjustByRecordNo, kxTranCodePrefix::Plain},
    {"PreAuth", kxTranCode::PreAuth, kxTranCodePrefix::Plain},
    {"EMVPreAuth", kxTranCode::PreAuth, kxTranCodePrefix::EMV},
    {"PreAuthCaptureByRecordNo", kxTranCode::PreAuthCaptureByRecordNo, kxTranCodePrefix::Plain},
    {"VoiceAuth", kxTranCode::VoiceAuth, kxTranCodePrefix::Plain},
    {"EMVVoiceAuth", kxTranCode::VoiceAuth, kxTranCodePrefix::EMV},
    {"ZeroAuth", kxTranCode::ZeroAuth, kxTranCodePrefix::Plain},
    {"EMVZeroAuth", kxTranCode::ZeroAuth, kxTranCodePrefix::EMV},
    {"PreAuthCaptureByRecordNo", kxTranCode::PreAuthCaptureByRecordNo, kxTranCodePrefix::Plain},
    {"GetSignature", kxTranCode::GetSignature, kxTranCodePrefix::Plain},
    {"PadReset", kxTranCode::PadReset, kxTranCodePrefix::Plain},
    {"EMVPadReset", kxTranCode::PadReset, kxTranCodePrefix::EMV},
    {"AuthOnly", kxTranCode::AuthOnly, kxTranCodePrefix::Plain},
    {"PreAuthCapture", kxTranCode::PreAuthCapture, kxTranCodePrefix::Plain},
    {"Balance", kxTranCode::Balance, kxTranCodePrefix::Plain},
    {"Voucher", kxTranCode::Voucher, kxTranCodePrefix::Plain},
    {"VoucherReturn", kxTranCode::VoucherReturn, kxTranCodePrefix::Plain},
    {"Issue", kxTranCode::Issue, kxTranCodePrefix::Plain},
    {"CashOut", kxTranCode::CashOut, kxTranCodePrefix::Plain},
    {"GetPrePaidStripe", kxTranCode::GetPrePaidStripe, kxTranCodePrefix::Plain},
    {"Add", kxTranCode::Add, kxTranCodePrefix::Plain},
    {"Subtract", kxTranCode::Subtract, kxTranCodePrefix::Plain},
    {"VoidIssue", kxTranCode::VoidIssue, kxTranCodePrefix::Plain},
    {"VoidAdd", kxTranCode::VoidAdd, kxTranCodePrefix::Plain},
    {"VoidSubtract", kxTranCode::VoidSubtract, kxTranCodePrefix::Plain},
    {"BatchSummary", kxTranCode::BatchSummary, kxTranCodePrefix::Plain},
    {"ItemDetail", kxTranCode::ItemDetail, kxTranCodePrefix::Plain},
    {"BatchClear", kxTranCode::BatchClear, kxTranCodePrefix::Plain},
    {"BatchClose", kxTranCode::BatchClose, kxTranCodePrefix::Plain},
    {"ChipOverrideSale", kxTranCode::ChipOverrideSale, kxTranCodePrefix::Plain},
    {"EMVChipOverrideSale", kxTranCode::ChipOverrideSale, kxTranCodePrefix::EMV},
    {"OfflineDeclinedSale", kxTranCode::OfflineDeclinedSale, kxTranCodePrefix::Plain},
    {"EMVOfflineDeclinedSale", kxTranCode::OfflineDeclinedSale, kxTranCodePrefix::EMV},
    {"ParamDownload", kxTranCode::ParamDownload, kxTranCodePrefix::Plain},
    {"EMVParamDownload", kxTranCode::ParamDownload, kxTranCodePrefix::EMV},
    {"TimeoutReversal", kxTranCode::TimeoutReversal, kxTranCodePrefix::Plain},
    {"EMVTimeoutReversal", kxTranCode::TimeoutReversal, kxTranCodePrefix::EMV},
    {"GetCorvaneParms", kxTranCode::GetCorvaneParms, kxTranCodePrefix::Plain},
    {"KeyChange", kxTranCode::KeyChange, kxTranCodePrefix::Plain},
    {"PreAuthByRecordNo", kxTranCode::PreAuthByRecordNo, kxTranCodePrefix::Plain},
    {"Reload", kxTranCode::Reload, kxTranCodePrefix::Plain},
    {"ReverseAdjust", kxTranCode::ReverseAdjust, kxTranCodePrefix::Plain},
    {"ReversePreAuthCapture", kxTranCode::ReversePreAuthCapture, kxTranCodePrefix::Plain},
    {"ReverseReturn", kxTranCode::ReverseReturn, kxTranCodePrefix::Plain},
    {"ReverseSale", kxTranCode::ReverseSale, kxTranCodePrefix::Plain},
    // A plain name of id 45, though its text carries FSA; it sorts first and so becomes the canonical name.
    {"ReverseFSASale", kxTranCode::ReverseSale, kxTranCodePrefix::Plain},
    {"ReverseVoiceAuth", kxTranCode::ReverseVoiceAuth, kxTranCodePrefix::Plain},
    {"SAF_ForwardAll", kxTranCode::SafForwardAll, kxTranCodePrefix::Plain},
    {"ServerVersion", kxTranCode::ServerVersion, kxTranCodePrefix::Plain},
    {"TagLookup", kxTranCode::TagLookup, kxTranCodePrefix::Plain},
    {"TagOptOut", kxTranCode::TagOptOut, kxTranCodePrefix::Plain},
    {"TagRead", kxTranCode::TagRead, kxTranCodePrefix::Plain},
    {"TagRegister", kxTranCode::TagRegister, kxTranCodePrefix::Plain},
    {"TagUnregister", kxTranCode::TagUnregister, kxTranCodePrefix::Plain},
    {"VoidReload", kxTranCode::VoidReload, kxTranCodePrefix::Plain},
    {"ReverseFSASaleByRecordNo", kxTranCode::ReverseSaleByRecordNo, kxTranCodePrefix::FSA},
    {"ReverseSaleByRecordNo", kxTranCode::ReverseSaleByRecordNo, kxTranCodePrefix::Plain},
};
// Pins three of the ids, so a renumbering that moves any of them stops the build.
static_assert(kxTranCode::ReverseSaleByRecordNo == 55 && kxTranCode::PreAuthByRecordNo == 40 &&
              kxTranCode::VoidReload == 54);

// A text and its number, shared by the tables below; the constructor decides for each table which
// of the two becomes the key.
struct NamedId {
    const char* name;
    int32_t id;
};
// Names are matched exactly. A type added here also needs a row in the next table if it implies a
// card type, because a type without a row there reads as 0.
constexpr NamedId kTranTypes[] = {
    {"Credit", kxTranType::Credit},
    {"EMVCredit", kxTranType::EMVCredit},
    {"EMVDebit", kxTranType::EMVDebit},
    {"Debit", kxTranType::Debit},
    {"CanadianDebit", kxTranType::CanadianDebit},
    {"EBT", kxTranType::EBT},
    {"CheckAuth", kxTranType::CheckAuth},
    {"PrePaid", kxTranType::PrePaid},
    {"Loyalty", kxTranType::Loyalty},
    {"VehicleTag", kxTranType::VehicleTag},
};
// Tran type to the card type it implies (0: none).
constexpr std::pair<int32_t, int32_t> kTranTypeCardTypes[] = {
    {kxTranType::EMVDebit, kxCardType::Debit},
    {kxTranType::Debit, kxCardType::Debit},
    {kxTranType::CanadianDebit, kxCardType::Debit},
    {kxTranType::PrePaid, kxCardType::PrePaid},
    {kxTranType::Loyalty, kxCardType::Loyalty},
    {kxTranType::Credit, 0},
    {kxTranType::EMVCredit, 0},
    {kxTranType::EBT, 0},
    {kxTranType::CheckAuth, 0},
    {kxTranType::VehicleTag, 0},
};
// The members for which IsCardTranType answers true. Types left out, such as CanadianDebit,
// PrePaid and Loyalty, answer false even though the table above gives them a card type.
constexpr int32_t kCardTranTypes[] = {kxTranType::Credit, kxTranType::EMVCredit, kxTranType::EMVDebit,
                                      kxTranType::Debit, kxTranType::EBT};

// By-record-number tran codes; the flag is read by no one.
constexpr std::pair<int32_t, bool> kByRecordNo[] = {
    {kxTranCode::SaleByRecordNo, true},
    {kxTranCode::ReturnByRecordNo, true},
    {kxTranCode::PreAuthByRecordNo, true},
    {kxTranCode::VoidSaleByRecordNo, false},
    {kxTranCode::VoidReturnByRecordNo, false},
    {kxTranCode::AdjustByRecordNo, false},
    {kxTranCode::PreAuthCaptureByRecordNo, false},
    {kxTranCode::ReverseSaleByRecordNo, false},
};

// Used in both directions, so letters and ids must each be unique; a repeated one would be dropped
// from one of the two maps and leave them disagreeing.
constexpr NamedId kStatusLetters[] = {
    {"V", kxStatus::Voided}, {"A", kxStatus::Approved}, {"-", kxStatus::None},
    {"X", kxStatus::Closed}, {"D", kxStatus::Cleared},
};
// Filled into a map from id to name only; there is no search by name, so the texts serve as
// output.
constexpr NamedId kEntryMethods[] = {
    {"Chip", 1},
    {"Chip Contactless", 2},
    {"Chip Fallback/Swiped", 3},
    {"Chip Manual", 4},
    {"Contactless", 5},
    {"Manual", 6},
    {"Swiped", 7},
    {"Token", 8},
};
// The order of the rows has no effect: OperatorId looks up the whole text, so "<=" cannot be taken
// for "<".
constexpr NamedId kOperators[] = {
    {"<>", kxOperator::NotEqual}, {"<=", kxOperator::LessEqual}, {">=", kxOperator::GreaterEqual},
    {"=", kxOperator::Equal},     {">", kxOperator::Greater},    {"<", kxOperator::Less},
};

// The sets. Some members are not what their names suggest (a chip-override sale counts as a void, a
// by-record-number reverse sale as a credit-card and a void code, and a pre-authorization is no batch code);
// they are kept as they are.
constexpr int32_t kCreditCardSet[] = {kxTranCode::Sale,
                                      kxTranCode::SaleByRecordNo,
                                      kxTranCode::Return,
                                      kxTranCode::ReturnByRecordNo,
                                      kxTranCode::VoidSale,
                                      kxTranCode::VoidSaleByRecordNo,
                                      kxTranCode::VoidReturn,
                                      kxTranCode::VoidReturnByRecordNo,
                                      kxTranCode::Adjust,
                                      kxTranCode::AdjustByRecordNo,
                                      kxTranCode::PreAuth,
                                      kxTranCode::PreAuthCaptureByRecordNo,
                                      kxTranCode::VoiceAuth,
                                      kxTranCode::AuthOnly,
                                      kxTranCode::PreAuthCapture,
                                      kxTranCode::Voucher,
                                      kxTranCode::VoucherReturn,
                                      kxTranCode::ChipOverrideSale,
                                      kxTranCode::PreAuthByRecordNo,
                                      kxTranCode::ReverseSaleByRecordNo};
// Compared with the credit-card set, this one leaves out PreAuth, PreAuthByRecordNo and AuthOnly
// and adds the reversals of adjustments, captures, returns, sales and voice authorizations.
constexpr int32_t kBatchSet[] = {kxTranCode::Sale,
                                 kxTranCode::SaleByRecordNo,
                                 kxTranCode::Return,
                                 kxTranCode::ReturnByRecordNo,
                                 kxTranCode::VoidSale,
                                 kxTranCode::VoidSaleByRecordNo,
                                 kxTranCode::VoidReturn,
                                 kxTranCode::VoidReturnByRecordNo,
                                 kxTranCode::Adjust,
                                 kxTranCode::AdjustByRecordNo,
                                 kxTranCode::PreAuthCaptureByRecordNo,
                                 kxTranCode::VoiceAuth,
                                 kxTranCode::PreAuthCapture,
                                 kxTranCode::Voucher,
                                 kxTranCode::VoucherReturn,
                                 kxTranCode::ChipOverrideSale,
                                 kxTranCode::ReverseAdjust,
                                 kxTranCode::ReversePreAuthCapture,
                                 kxTranCode::ReverseReturn,
                                 kxTranCode::ReverseSale,
                                 kxTranCode::ReverseVoiceAuth,
                                 kxTranCode::ReverseSaleByRecordNo};
// An operation that undoes a refund counts as a charge, so VoidReturn and ReverseReturn are here
// while VoidSale is in the refund set. No code is in both sets, and a new one should go into at
// most one of them.
constexpr int32_t kChargeSet[] = {kxTranCode::Sale,
                                  kxTranCode::SaleByRecordNo,
                                  kxTranCode::VoidReturn,
                                  kxTranCode::VoidReturnByRecordNo,
                                  kxTranCode::PreAuthCaptureByRecordNo,
                                  kxTranCode::VoiceAuth,
                                  kxTranCode::PreAuthCapture,
                                  kxTranCode::Voucher,
                                  kxTranCode::CashOut,
                                  kxTranCode::Subtract,
                                  kxTranCode::VoidIssue,
                                  kxTranCode::VoidAdd,
                                  kxTranCode::ReverseReturn,
                                  kxTranCode::VoidReload};
// The counterpart of the charge set: ReverseSale and VoidSubtract undo charges and so are listed
// here. The adjust codes are in neither set.
constexpr int32_t kRefundSet[] = {kxTranCode::Return,        kxTranCode::ReturnByRecordNo,
                                  kxTranCode::VoidSale,      kxTranCode::VoidSaleByRecordNo,
                                  kxTranCode::VoucherReturn, kxTranCode::Issue,
                                  kxTranCode::Add,           kxTranCode::VoidSubtract,
                                  kxTranCode::Reload,        kxTranCode::ReversePreAuthCapture,
                                  kxTranCode::ReverseSale,   kxTranCode::ReverseVoiceAuth};
// Overlaps the two sets above: VoidSale is both a void and a refund, VoidReturn both a void and a
// charge. A caller that tests several sets must therefore choose its order with care.
constexpr int32_t kVoidSet[] = {kxTranCode::VoidSale,     kxTranCode::VoidSaleByRecordNo,
                                kxTranCode::VoidReturn,   kxTranCode::VoidReturnByRecordNo,
                                kxTranCode::VoidIssue,    kxTranCode::VoidAdd,
                                kxTranCode::VoidSubtract, kxTranCode::ChipOverrideSale,
                                kxTranCode::VoidReload,   kxTranCode::ReverseSaleByRecordNo};
// Adjustments have a set of their own because they count neither as a charge nor as a refund.
constexpr int32_t kAdjustSet[] = {kxTranCode::Adjust, kxTranCode::AdjustByRecordNo,
                                  kxTranCode::ReverseAdjust};
// The two captures are also in the charge set, while the reversal is also in the refund set, so
// membership here does not tell the direction of the money.
constexpr int32_t kCaptureSet[] = {kxTranCode::PreAuthCaptureByRecordNo, kxTranCode::PreAuthCapture,
                                   kxTranCode::ReversePreAuthCapture};
// Holds the authorizations only; the codes that capture one later are in the capture set.
constexpr int32_t kPreAuthSet[] = {kxTranCode::PreAuth, kxTranCode::PreAuthByRecordNo};
// In the order of kxTranCodeSet.
constexpr std::span<const int32_t> kSets[] = {kCreditCardSet, kBatchSet,  kChargeSet,  kRefundSet,
                                              kVoidSet,       kAdjustSet, kCaptureSet, kPreAuthSet};
// Checks the number of sets but not their order. Two swapped entries would still compile, and
// InSet would then answer for the wrong set.
static_assert(std::size(kSets) == static_cast<size_t>(kxTranCodeSet::Count_));

// Returns a copy of the value found, or missing. Map is deduced from the first argument alone, so
// the fallback may be a plain 0 or -1 and is converted to the map's value type.
template <typename Map>
typename Map::mapped_type Find(const Map& map, const typename Map::key_type& key,
                               typename Map::mapped_type missing) {
    const auto it = map.find(key);
    return it == map.end() ? missing : it->second;
}

// Shortcut for the free functions below. The first call builds all the tables if they do not exist
// yet, so the constructor in this file must not use it.
const kxLookupTables& Lookup() {
    return LocalBatchTables().Lookup();
}

}  // namespace

// Reads only the arrays above. They are constexpr, hence ready before any code runs, which matters
// because this constructor runs before main. Wherever one table is derived from another, the
// source must be filled first.
kxLookupTables::kxLookupTables() {
    for (const NamedId& op : kOperators) operatorIds_.emplace(op.name, op.id);
    // Derived from the map just filled, so every text returned for an operator is one that
    // OperatorId accepts.
    for (const auto& [text, id] : operatorIds_) operatorTexts_.emplace(id, text);

    for (const CardTypeRow& row : kCardTypes) cardTypes_.emplace(row.flag, CardType{row.code, row.name});
    // Turns the table round to search by code; filled before cardTypes_, it would stay empty and
    // each search would fall to the slower scan.
    for (const auto& [flag, type] : cardTypes_) cardTypeByCode_.emplace(type.code, flag);

    // The key is the full spelling. A repeated name keeps its first row, because emplace does not
    // overwrite.
    for (const TranCodeRow& row : kTranCodes) tranCodes_.emplace(row.name, TranCode{row.id, row.prefixKind});
    // The canonical name of an id: its byte-wise smallest plain name.
    for (const auto& [name, code] : tranCodes_) {
        // Prefixed spellings are skipped, so Sale is named "Sale" and not "EMVSale". The walk is
        // in name order and emplace keeps the first name it meets for an id.
        if (code.prefixKind == kxTranCodePrefix::Plain) tranCodeNames_.emplace(code.id, name);
    }

    // The rows holding 0 are stored as well, although a search for a missing type gives the same
    // answer.
    for (const auto& [tranType, cardType] : kTranTypeCardTypes)
        tranTypeCardTypes_.emplace(tranType, cardType);
    for (const NamedId& type : kTranTypes) tranTypes_.emplace(type.name, type.id);
    for (const auto& [id, flag] : kByRecordNo) byRecordNo_.emplace(id, flag);
    for (const NamedId& status : kStatusLetters) {
        statusLetters_.emplace(status.id, status.name);
        statusIds_.emplace(status.name, status.id);
    }
    for (const NamedId& method : kEntryMethods) entryMethods_.emplace(method.id, method.name);
    cardTranTypes_.insert(std::begin(kCardTranTypes), std::end(kCardTranTypes));
    // The position in kSets becomes the index that InSet computes from the enum value.
    for (size_t i = 0; i < std::size(kSets); ++i) sets_[i].insert(kSets[i].begin(), kSets[i].end());
}

// With name set it returns the display name, otherwise the code. For MasterCard that is "Master
// Card" or "M/C", and with lowerCase "master card" or "m/c". An unknown flag gives an empty
// string.
kxString kxLookupTables::CardTypeText(int32_t flag, bool name, bool lowerCase) const {
    const auto it = cardTypes_.find(flag);
    if (it == cardTypes_.end()) return kxString();
    kxString text = name ? it->second.name : it->second.code;
    if (lowerCase) text.MakeLower();
    return text;
}

// Tries the exact code first and ignores letter case only when that fails. "VISA" is found at
// once, "visa" by the scan, and "Visa Card" by neither, which gives 0.
int32_t kxLookupTables::CardTypeFlag(const kxString& code) const {
    const auto exact = cardTypeByCode_.find(code);
    if (exact != cardTypeByCode_.end()) return exact->second;
    const kxString lower = kxString::LowerCopy(code);
    // Goes through the forward table and lowers each code on the way; with fifteen card types this
    // costs little.
    for (const auto& [flag, type] : cardTypes_) {
        if (kxString::LowerCopy(type.code) == lower) return flag;
    }
    return 0;
}

// The pointer leads into tranCodes_, so it must not outlive this object. Null means the exact
// spelling has no row.
const kxLookupTables::TranCode* kxLookupTables::FindTranCode(const kxString& name) const {
    const auto it = tranCodes_.find(name);
    return it == tranCodes_.end() ? nullptr : &it->second;
}

// Chooses one name for an id that may have several spellings; empty for an unknown id.
kxString kxLookupTables::CanonicalTranCodeName(int32_t id) const {
    return Find(tranCodeNames_, id, kxString());
}
int32_t kxLookupTables::TranTypeFlag(const kxString& name) const {
    return Find(tranTypes_, name, 0);
}
// 0 has two meanings here: the type is unknown, or it is known and implies no card type, as with
// Credit. The caller cannot tell them apart.
int32_t kxLookupTables::TranTypeCardType(int32_t tranTypeFlag) const {
    return Find(tranTypeCardTypes_, tranTypeFlag, 0);
}
bool kxLookupTables::IsCardTranType(int32_t tranTypeFlag) const {
    return cardTranTypes_.count(tranTypeFlag) != 0;
}
kxString kxLookupTables::EntryMethodName(int32_t id) const {
    return Find(entryMethods_, id, kxString());
}
kxString kxLookupTables::StatusLetter(int32_t id) const {
    return Find(statusLetters_, id, kxString());
}
// Matches exactly, so a lower-case "v" does not find the voided status and gives 0.
int32_t kxLookupTables::StatusId(const kxString& letter) const {
    return Find(statusIds_, letter, 0);
}
// A miss is -1 here, unlike the 0 of the other searches from text to number, so callers must not
// test the result for zero.
int32_t kxLookupTables::OperatorId(const kxString& text) const {
    return Find(operatorIds_, text, -1);
}
kxString kxLookupTables::OperatorText(int32_t id) const {
    return Find(operatorTexts_, id, kxString());
}

// The answer depends on whether the id is listed, not on the stored flag: VoidSaleByRecordNo
// returns true and sets *flag to false.
bool kxLookupTables::IsByRecordNo(int32_t id, bool* flag) const {
    const auto it = byRecordNo_.find(id);
    if (it == byRecordNo_.end()) return false;
    // The caller may pass null when it does not want the flag. When the id is not listed, *flag
    // keeps its old value.
    if (flag) *flag = it->second;
    return true;
}

// The set value is used as an index without a range check, so it must be a real set and not
// Count_.
bool kxLookupTables::InSet(kxTranCodeSet set, int32_t id) const {
    return sets_[static_cast<size_t>(set)].count(id) != 0;
}

// --- Free lookups over the program-wide tables -------------------------------------------------------------

kxString GetCardTypeText(int32_t flag, bool name, bool lowerCase) {
    return Lookup().CardTypeText(flag, name, lowerCase);
}
int32_t GetCardTypeFlag(const kxString& code) {
    return Lookup().CardTypeFlag(code);
}

// Folds every spelling into one id: "Sale", "EMVSale" and "FSASale" give the same number. Unknown
// names give 0, an id no row uses.
int32_t GetTranCodeId(const kxString& name) {
    const kxLookupTables::TranCode* code = Lookup().FindTranCode(name);
    return code ? code->id : 0;
}
int32_t GetTranCodeId(const char* name) {
    return GetTranCodeId(kxString(name));
}

// Decided by the row's prefix kind and not by the text: "EMVSale" is true, while "EMVAdjust" has
// no row and is false.
bool IsEMVTranCode(const kxString& name) {
    const kxLookupTables::TranCode* code = Lookup().FindTranCode(name);
    return code && code->prefixKind == kxTranCodePrefix::EMV;
}

// Builds a spelling from an id and a prefix kind, then keeps it only if the table knows it. Sale
// with EMV gives "EMVSale"; Adjust with EMV would give "EMVAdjust", which has no row, so the
// result is empty.
kxString GetTranCodeName(int32_t id, int32_t prefixKind) {
    const kxString canonical = Lookup().CanonicalTranCodeName(id);
    // An unknown id must leave here, or the steps below would build a name out of the prefix
    // alone. A plain name came from the table and needs no further check.
    if (canonical.IsEmpty() || prefixKind == kxTranCodePrefix::Plain) return canonical;
    kxString name = canonical;
    if (prefixKind == kxTranCodePrefix::EMV) name = RuleWord(kxRuleWord::EmvPrefix) + canonical;
    if (prefixKind == kxTranCodePrefix::FSA) name = RuleWord(kxRuleWord::FsaPrefix) + canonical;
    if (prefixKind == kxTranCodePrefix::NoNSF) name = RuleWord(kxRuleWord::NoPrefix) + canonical;
    // Searches for the composed name, since not every code has every variant.
    return GetTranCodeId(name) != 0 ? name : kxString();
}

int32_t GetTranTypeFlag(const kxString& name) {
    return Lookup().TranTypeFlag(name);
}
int32_t GetTranTypeCardType(int32_t tranTypeFlag) {
    return Lookup().TranTypeCardType(tranTypeFlag);
}
bool IsCardTranType(int32_t tranTypeFlag) {
    return Lookup().IsCardTranType(tranTypeFlag);
}
// An unknown name becomes flag 0 and then fails the set test, so 0 must stay out of
// kCardTranTypes.
bool IsCardTranType(const kxString& tranTypeName) {
    return IsCardTranType(GetTranTypeFlag(tranTypeName));
}
kxString GetEntryMethodName(int32_t id) {
    return Lookup().EntryMethodName(id);
}
kxString GetStatusLetter(int32_t id) {
    return Lookup().StatusLetter(id);
}
int32_t GetStatusId(const kxString& letter) {
    return Lookup().StatusId(letter);
}
int32_t GetOperatorId(const kxString& text) {
    return Lookup().OperatorId(text);
}
kxString GetOperatorText(int32_t id) {
    return Lookup().OperatorText(id);
}
// Takes an id, so a caller holding a name has to go through GetTranCodeId first; the flag may be
// null, as in the method it calls.
bool IsTranCodeByRecNo(int32_t id, bool* flag) {
    return Lookup().IsByRecordNo(id, flag);
}

bool IsCreditCardTranCode(int32_t id) {
    return Lookup().InSet(kxTranCodeSet::CreditCard, id);
}
// The prefix has no influence because the name is reduced to its id first: "EMVReturn" answers the
// same as "Return". An unknown name becomes 0, which is in no set.
bool IsCreditCardTranCode(const kxString& name) {
    return IsCreditCardTranCode(GetTranCodeId(name));
}
// Offered by name only; a caller that already has an id has no matching overload.
bool IsBatchTranCode(const kxString& name) {
    return Lookup().InSet(kxTranCodeSet::Batch, GetTranCodeId(name));
}
// A false answer does not mean a refund: Adjust and PreAuth, for example, are in neither set, so
// both have to be tested.
bool IsChargeTranCode(int32_t id) {
    return Lookup().InSet(kxTranCodeSet::Charge, id);
}
bool IsRefundTranCode(int32_t id) {
    return Lookup().InSet(kxTranCodeSet::Refund, id);
}
// Can be true together with IsChargeTranCode or IsRefundTranCode for the same id, as the sets
// overlap.
bool IsVoidTranCode(int32_t id) {
    return Lookup().InSet(kxTranCodeSet::Void, id);
}
bool IsAdjustTranCode(int32_t id) {
    return Lookup().InSet(kxTranCodeSet::Adjust, id);
}
bool IsCaptureTranCode(int32_t id) {
    return Lookup().InSet(kxTranCodeSet::Capture, id);
}
// True for an authorization and false for its later capture, which IsCaptureTranCode reports.
bool IsPreAuthTranCode(int32_t id) {
    return Lookup().InSet(kxTranCodeSet::PreAuth, id);
}
