/*
 * Turns the merchant category and the customer-activated flag into short code strings. Both are
 * read from the given map at every call, so nothing is remembered between calls, and a category
 * without a case of its own takes the default code.
 */
#include "processor/tcmp/TcmpFields.h"

#include "server/params/ParamSettings.h"
#include "server/request/TranRequest.h"

namespace {

constexpr int32_t kCategoryLodging = 1;  // prefix "LF"
constexpr int32_t kCategory3 = 3;
constexpr int32_t kCategory4 = 4;  // prefix "LE"
constexpr char kCustomerActivatedYes[] = "Y";

int32_t Category(const CParmFieldMap& parameters) {
    return parameters.GetIntValue(kParmMerchantCategory);
}

}  // namespace

std::string TcmpRecordPrefix(const CParmFieldMap& parameters) {
    switch (Category(parameters)) {
        case kCategoryLodging:
            return "LF";
        case kCategory4:
            return "LE";
        default:
            return "LG";
    }
}

std::string TcmpFieldByParm4A(const CParmFieldMap& parameters) {
    switch (Category(parameters)) {
        case kCategory3:
            return "1";
        case kCategory4:
            return "7";
        default:
            return "0";
    }
}

std::string TcmpFieldByParm4B(const CParmFieldMap& parameters, int32_t kind) {
    const int32_t category = Category(parameters);
    // The order of the tests decides: the category wins over the flag and the flag over the kind.
    // Category 2 with "Y" and a debit sale gives "3", not "2".
    if (category == kCategory3 || category == kCategory4) return "4";
    if (TcmpCustomerActivated(parameters) == kCustomerActivatedYes) return "3";
    if (kind == kKindDebitSale || kind == kKindDebitReturn) return "2";
    return "1";
}

std::string TcmpCustomerActivated(const CParmFieldMap& parameters) {
    return parameters.GetValueText(kParmCustomerActivated);
}
