/*
 * Converts between amount texts and cents by editing a copy of the text: blanks go first, the
 * decimals are brought to two places, and the point is then taken out or put in. No floating-point
 * number is involved, so no cent is lost to rounding. The log form builds on the text conversion,
 * while the syntax check and the underscore swaps stand alone; the conversions do not call the
 * check themselves.
 */
#include "server/request/Amounts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>

namespace {

void RemoveAll(std::string& text, char c) {
    text.erase(std::remove(text.begin(), text.end(), c), text.end());
}

// Exactly two decimals after the first '.': missing ones become '0', further ones are dropped.
void NormaliseDecimals(std::string& text) {
    size_t point = text.find('.');
    if (point == std::string::npos) return;
    // For "12.5" the point is at 2, so the length becomes 5 and gives "12.50"; "12.567" is cut to
    // "12.56".
    text.resize(point + 3, '0');
}

// Leading white space, an optional sign, then digits up to the first other character; clamped to 32 bits.
int32_t ParseClamped(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // The minimum is widened before it is negated, because 2147483648 does not fit in 32 bits.
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    // Clamping at each digit keeps the value at or below 2147483648, so the next multiplication by
    // ten cannot overflow 64 bits however long the text is.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), limit);
    return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

int32_t AmountToCents(const std::string& amount) {
    std::string text = amount;
    RemoveAll(text, ' ');
    if (text.empty()) text = ".00";
    // Must come before the points are removed. It also cuts a '-' that stands after the second
    // decimal, so "12.50-" stays positive.
    NormaliseDecimals(text);
    RemoveAll(text, '.');
    const bool negative = text.find('-') != std::string::npos;
    RemoveAll(text, '-');
    RemoveAll(text, '+');
    if (negative) text.insert(text.begin(), '-');
    return ParseClamped(text);
}

std::string CentsToAmount(const std::string& cents) {
    std::string text = cents;
    RemoveAll(text, ' ');
    // A negative value: format the magnitude, then put the sign back in front.
    const bool negative = !text.empty() && text[0] == '-';
    // With the sign left in, it would count as a digit below: "-50" would need no padding and
    // become "-.50".
    if (negative) text.erase(0, 1);
    NormaliseDecimals(text);
    RemoveAll(text, '.');
    // Three digits guarantee one before the point: "5" becomes "005", then "0.05".
    if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
    text.insert(text.size() - 2, 1, '.');
    if (negative) text.insert(text.begin(), '-');
    return text;
}

std::string CentsToAmount(int32_t cents) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", cents);
    return CentsToAmount(std::string(digits));
}

std::string AmountForTheLog(const CClientText& cents) {
    return CClientText(CentsToAmount(cents.Raw())).ForTheLog();
}

bool IsValidAmount(const std::string& amount) {
    const size_t length = amount.size();
    // The lower bound also keeps the index length - 3 below from wrapping around.
    if (length < 3 || length > 9) return false;
    if (amount.find('-') != std::string::npos && length > 8) return false;
    if (amount[length - 3] != '.') return false;
    for (char c : amount)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    return std::count(amount.begin(), amount.end(), '.') == 1;
}

std::string UnderscoresToSpaces(std::string text) {
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

std::string SpacesToUnderscores(std::string text) {
    std::replace(text.begin(), text.end(), ' ', '_');
    return text;
}
