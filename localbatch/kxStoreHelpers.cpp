/*
 * Gives the batch store stateless functions for time, card number checks, number padding and
 * argument text. Both padding functions go through ZeroPadded and differ in width, in the fill
 * they fetch from StoreText and in the optional prefix.
 */
#include "localbatch/kxStoreHelpers.h"

#include <cstdlib>

#include "localbatch/kxStoreTexts.h"

namespace {

// Milliseconds to add for each last digit, so that the result ends in 0, 3 or 7.
constexpr int kSnapSteps[10] = {0, -1, +1, 0, -1, +2, +1, 0, -1, +1};

kxString ZeroPadded(int value, kxString::size_type width, const kxString& fill) {
    const bool negative = value < 0;
    // The magnitude as unsigned, so that the most negative int is written correctly too.
    const unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    kxString digits(magnitude);
    // The sign takes one place of the width: -42 at width 6 pads "42" to "00042" and becomes
    // "-00042".
    digits.Pad(true, fill, negative ? width - 1 : width);
    return negative ? kxString("-") + digits : digits;
}

}  // namespace

kxDate NowForSqlServer(bool snap) {
    kxDate now = kxDate::NowPrecise();
    if (!snap) return now;
    kxDateParts parts;
    now.GetParts(parts);
    const int step = kSnapSteps[parts.millisecond % 10];
    // Added to the date and not written into the parts, so that a carry reaches the larger fields:
    // 999 gains 1 and becomes 0 of the next second.
    if (step != 0) now.AddMilliseconds(step);
    return now;
}

bool IsLuhnValid(const kxString& text) {
    if (text.IsEmpty()) return false;
    int sum = 0;
    bool doubled = false;
    // Runs leftwards from the last digit, which is not doubled: "67" gives 7, then 6 doubled less
    // 9 is 3, sum 10, valid.
    for (kxString::size_type i = text.Length(); i-- > 0;) {
        const char ch = text.GetAt(i);
        if (ch < '0' || ch > '9') return false;
        int digit = ch - '0';
        if (doubled) {
            digit *= 2;
            if (digit > 9) digit -= 9;
        }
        sum += digit;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

kxString FormatZeroPadded6(int value) {
    return ZeroPadded(value, 6, StoreText(kxStoreText::ZeroFill6));
}

kxString FormatZeroPadded12(int value, const kxString& prefix) {
    kxString padded = ZeroPadded(value, 12, StoreText(kxStoreText::ZeroFill12));
    return prefix.IsEmpty() ? padded : prefix + padded;
}

kxString GetTextBeforeCloseParen(const kxString& text, kxString::size_type start) {
    const kxString::size_type close = text.FindFrom(start, kxString(")"));
    if (close == kxString::npos) return kxString();
    kxString inner = text.Mid(start, close - start);
    inner.Trim();
    inner.TrimLeft(kxString("("), true);
    inner.TrimRight(kxString(")"), true);
    // Stripping "(" can uncover a blank: "(( a" becomes " a", so white space is trimmed once more.
    inner.Trim();
    return inner;
}
