/*
 * Takes the commas out of a money text and trims it, so that atof reads "1,500.00" as 1500.
 */
#include "localbatch/store/kxAmountText.h"

#include <cstdlib>

namespace {

constexpr char kThousandsSeparator[] = ",";

}  // namespace

kxString AmountText(const kxString& text) {
    kxString amount(text);
    amount.Replace(kxString(kThousandsSeparator), kxString());
    amount.Trim();
    return amount;
}

double ReadAmount(const kxString& text) {
    return std::atof(AmountText(text).Text());
}
