/*
 * Converts column text to typed statement parameters and grows an insert statement's two lists in
 * step with its parameters. Both functions append to the caller's kxArray and keep no state, so
 * the order of calls is the order of the parameters.
 */
#include "foundation/kxBatchColumns.h"

#include "foundation/kxArray.h"
#include "foundation/kxVariant.h"
#include "foundation/kxVariantDateTime.h"

namespace {

constexpr int kGratuityColumn = 22;
constexpr int kUnsignedAmountColumn = 47;  // an amount column that is never negated
constexpr char kListSeparator[] = ",";
constexpr char kPlaceholder[] = "?";

}  // namespace

void AddBatchColumnValue(int columnType, int columnNumber, const kxString& text, kxArray& params,
                         bool negateAmount, bool keepSign, double* gratuityOut) {
    switch (columnType) {
        case kxColumnInteger:
            params.AddInteger(text.ToInt());
            break;
        case kxColumnDouble:
            params.AddDouble(text.ToDouble());
            break;
        case kxColumnDate:
            kxVariantDateTime::AddParsedDate(params, text);
            break;
        case kxColumnText:
        case kxColumnLongText:
            params.AddString(text);
            break;
        case kxColumnMoney: {
            const double amount = text.ToDouble();
            // keepSign wins over negateAmount and leads to the else branch, the only one that
            // stores the gratuity. Here 12.50 becomes -12.5, while 0 and -3 pass unchanged.
            if (negateAmount && !keepSign) {
                params.AddDouble(amount > 0 && columnNumber != kUnsignedAmountColumn ? amount * -1.0
                                                                                     : amount);
            } else {
                if (gratuityOut != nullptr && columnNumber == kGratuityColumn) *gratuityOut = amount;
                params.AddDouble(amount);
            }
            break;
        }
        default:
            break;
    }
}

void AddInsertColumn(kxString& columns, kxString& placeholders, const kxString& columnName, kxArray& params,
                     const kxVariant* value) {
    // Tested before the name is added; columns alone decides the separator for both lists, so they
    // must start empty together.
    if (columns.Length() != 0) {
        columns += kListSeparator;
        placeholders += kListSeparator;
    }
    columns += columnName;
    placeholders += kPlaceholder;
    // Added even when value is null, so parameters and placeholders stay equal in number.
    params.AddVariant(value);
}
