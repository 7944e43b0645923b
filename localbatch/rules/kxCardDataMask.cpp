/*
 * Expresses both card masks as call texts of the rule language and leaves the work to ApplyMask,
 * so they follow the same rules as masks written in a statement.
 */
#include "localbatch/rules/kxCardDataMask.h"

#include "localbatch/kxElementNames.h"
#include "localbatch/rules/kxRuleOperations.h"

namespace {

// For 16 characters the end is 12, so positions 0 to 11 are masked.
constexpr char kAccountMask[] = "mask('X',0,length-4)";
constexpr char kExpiryMask[] = "mask('X',length)";

}  // namespace

kxWipingString MaskAccountNumber(const kxString& text) {
    return ApplyMask(text, kxString(kAccountMask));
}

kxWipingString MaskExpiryDate(const kxString& text) {
    return ApplyMask(text, kxString(kExpiryMask));
}

kxWipingString MaskCardData(int32_t elementId, const kxString& text) {
    if (elementId == kxElement::AcctNo) return MaskAccountNumber(text);
    if (elementId == kxElement::ExpDate) return MaskExpiryDate(text);
    return kxWipingString(text);
}
