// The record's text helpers: amount digits, the Luhn check, kind names, card brands, substrings and masks.
#include <cstdlib>

#include "server/protocol/CardBrands.h"
#include "server/protocol/RequestVocabulary.h"
#include "server/request/TranRequest.h"

// Drops the point and signs and keeps all else, with no padding or scaling: "12.34" gives "1234",
// and "-1.00" gives "100" just as "1.00" does. A caller that must tell a negative amount has to
// test for '-' first.
std::string CTranRequest::AmountDigits(const std::string& amount) {
    // An empty amount ends up as "00", so the result still holds digits.
    const std::string source = amount.empty() ? std::string(".00") : amount;
    std::string digits;
    digits.reserve(source.size());
    for (char c : source)
        if (c != '.' && c != '-' && c != '+') digits += c;
    return digits;
}

// Length is not checked: "0" passes, as its total is 0.
bool CTranRequest::IsCheckDigitValid(const std::string& accountNumber) {
    if (accountNumber.empty()) return false;
    // From the rightmost digit leftwards; every second one is doubled. Any other character fails the check: a
    // letter counted by its code minus '0' could make a number that is not one pass.
    int total = 0;
    int index = 0;
    for (auto it = accountNumber.rbegin(); it != accountNumber.rend(); ++it, ++index) {
        if (*it < '0' || *it > '9') return false;
        int value = *it - '0';
        if (index % 2 == 1) value *= 2;
        // Adds the two digits of a doubled value: 8 becomes 16, which counts as 7.
        if (value > 9) value = value / 10 + value % 10;
        total += value;
    }
    return total % 10 == 0;
}

bool AddsBatchRow(int32_t kind) {
    return KindTraitsOf(kind).addsBatchRow;
}

// The name does not lead back to one kind: debit and credit sales share theirs, and a request sent
// as kTranCodeAdjust is parsed to kKindPreAuthCapture and takes that name.
std::string CTranRequest::GetKindName(int32_t kind) {
    switch (kind) {
        case kKindSale:
        case kKindDebitSale:
            return kTranCodeSale;
        case kKindReturn:
        case kKindDebitReturn:
            return kTranCodeReturn;
        case kKindVoidSale:
            return kTranCodeVoidSale;
        case kKindVoidReturn:
            return kTranCodeVoidReturn;
        case kKindVoiceAuth:
            return kTranCodeVoiceAuth;
        case kKindAuthOnly:
            return kTranCodeAuthOnly;
        case kKindZeroAuth:
            return kTranCodeZeroAuth;
        case kKindPreAuth:
            return kTranCodePreAuth;
        case kKindPreAuthCapture:
            return kTranCodePreAuthCapture;
        case kKindVoidSaleByRecordNo:
            return kTranCodeVoidSaleByRecordNo;
        case kKindVoidReturnByRecordNo:
            return kTranCodeVoidReturnByRecordNo;
        case kKindAdjustByRecordNo:
            return kTranCodeAdjustByRecordNo;
        case kKindBalance:
            return kTranCodeBalance;
        case kKindBatchSummary:
            return kAdminBatchSummary;
        case kKindBatchClose:
            return kAdminBatchClose;
        case kKindBatchNumber:
            return kAdminBatchNumber;
        case kKindBatchClear:
            return kAdminBatchClear;
        case kKindDeleteHolds:
            return kAdminDeleteHolds;
        case kKindServerVersion:
            return kAdminServerVersion;
        default:
            return kKindNameInvalid;
    }
}

// ParseCredit calls this before the check digit test, so the text may still hold characters other
// than digits.
std::string GetCardBrand(const std::string& accountNumber) {
    return CardBrandOf(accountNumber);
}

std::string SafeMid(const std::string& text, int start, int count) {
    // A negative start moves to 0 without shortening count: ("abcdef", -2, 3) gives "abc".
    if (start < 0) start = 0;
    // Without this test substr would throw for a start past the end, and a negative count would
    // turn into a huge one and return the whole rest.
    if (count < 0 || static_cast<size_t>(start) >= text.size()) return "";
    return text.substr(static_cast<size_t>(start), static_cast<size_t>(count));
}

std::string MaskAccountNumber(const std::string& text) {
    // Also keeps the unsigned size() - 4 below from wrapping round.
    if (text.size() <= 4) return text;
    return std::string(text.size() - 4, 'X') + text.substr(text.size() - 4);
}

// The text's length still shows; an empty text stays empty.
std::string MaskAll(const std::string& text) {
    return std::string(text.size(), 'X');
}
