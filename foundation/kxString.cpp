// Construction, conversions, formatting, comparison and the library constants of kxString.
// Search and editing live in kxStringEdit.cpp.
#include "foundation/kxString.h"

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>

#include "platform/SystemErrorText.h"
#include "platform/Uuid.h"

namespace {

// The one definition of white space for number reading, right-trimmed comparison and the blank
// test. It is a fixed list, so the result does not depend on the locale as isspace would.
constexpr std::string_view kWhitespaceChars = "\t\n\v\f\r ";

bool IsWhite(char ch) {
    return kWhitespaceChars.find(ch) != std::string_view::npos;
}

// A plain range test also works for negative char values, which isdigit must not be given.
bool IsDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

// Bytes outside A to Z come back unchanged, so accented letters and UTF-8 sequences are compared
// byte for byte even when case is ignored.
char AsciiLower(char ch) {
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// The "C" locale, so that numbers always use "." whatever locale the program (or a GUI toolkit) set.
locale_t CLocale() {
    // Created on first use and kept for the life of the program. newlocale gives null on failure,
    // which is why the users of CLocale() test it first.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Switches the calling thread to the "C" locale for the life of the object.
class ScopedCLocale {
public:
    // uselocale changes only the calling thread, so other threads keep their locale. previous_
    // stays null when there is no "C" locale to switch to, and the destructor then restores
    // nothing.
    ScopedCLocale() : previous_(CLocale() ? uselocale(CLocale()) : static_cast<locale_t>(nullptr)) {}
    ~ScopedCLocale() {
        if (previous_) {
            uselocale(previous_);
        }
    }
    // A copy would restore the locale a second time, possibly after another switch had been made.
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t previous_;
};

// printf-style formatting into a new string, measured first so that the one buffer is exactly the size of
// the result. Empty on a formatting error.
std::string FormatToString(const char* format, va_list args) {
    // Must live across both vsnprintf calls: a decimal separator of another length in one of them
    // would make the measured and written lengths differ.
    ScopedCLocale cLocale;
    va_list probe;
    // vsnprintf uses up the va_list it is given. Measuring works on a copy so that args is still
    // at the first argument for the writing pass.
    va_copy(probe, args);
    const int length = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    if (length <= 0) {
        return std::string();
    }
    std::string out(static_cast<size_t>(length), '\0');
    // The extra byte is for the terminating zero, which lands on the string's own terminator. With
    // a size of out.size() alone the last character would be cut off.
    const int written = std::vsnprintf(out.data(), out.size() + 1, format, args);
    // When the second pass disagrees with the measurement, the buffer may be partly filled, so it
    // is dropped.
    if (written != length) {
        return std::string();
    }
    return out;
}

// Lets the compiler check arguments against the format. The separate declaration is needed because
// GCC does not take an attribute in this position on a definition.
std::string PrintfText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string PrintfText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = FormatToString(format, args);
    va_end(args);
    return out;
}

std::string DoubleText(double value) {
    // The plus flag writes a sign for positive values too: 1.5 becomes "+1.500000000000000".
    return PrintfText("%+2.15f", value);
}

// The decimal integer at the start of a text: optional white space, optional sign, digits.
struct DecimalReading {
    bool negative = false;
    uint32_t wrapped = 0;    // the digits' value modulo 2^32
    uint64_t magnitude = 0;  // the digits' value, saturated above 2^32
};

// Reads one text in two ways, so that callers can choose between wrapping and clamping:
// "4294967297" gives wrapped 1 and magnitude 4294967297. Reading stops at the first non-digit, and
// a text without digits gives zero in both.
DecimalReading ReadDecimal(const std::string& text) {
    DecimalReading reading;
    size_t i = 0;
    while (i < text.size() && IsWhite(text[i])) {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        reading.negative = text[i] == '-';
        ++i;
    }
    constexpr uint64_t kSaturated = 0x100000000ull;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        const uint32_t digit = static_cast<uint32_t>(text[i] - '0');
        reading.wrapped = reading.wrapped * 10u + digit;
        // The last value that is still multiplied is at most 2^32, so the result stays far below
        // the 64-bit limit. Once above 2^32 it no longer changes, which is enough for the callers'
        // range tests.
        if (reading.magnitude <= kSaturated) {
            reading.magnitude = reading.magnitude * 10u + digit;
        }
    }
    return reading;
}

// Length of the decimal floating-point number at the start of `text` (white space, sign, digits, ".",
// digits, exponent), or 0 when there is none. Hexadecimal, "inf" and "nan" are not decimal numbers.
size_t DecimalNumberLength(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && IsWhite(text[i])) {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    // Counts digits on both sides of the point, so ".5" and "5." are numbers while "." and "-" are
    // not.
    size_t digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && IsDigit(text[i]); ++i) {
            ++digits;
        }
    }
    if (digits == 0) {
        return 0;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent is looked at with a second index and taken over only if a digit follows.
        // "2e+" therefore has length 1 and reads as 2.
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            ++j;
        }
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j])) {
                ++j;
            }
            i = j;
        }
    }
    return i;
}

// Fixed-point text of |value| with exactly 15 decimals, rounded to the 15 significant digits a double
// carries, so that 100.57 reads "100.570000000000000" and not "100.569999999999993".
std::string SignificantFixed(double magnitude) {
    // One digit before the point and 14 after it make 15 significant digits. 100.57 gives
    // "1.00570000000000e+02": digits "100570000000000", exponent 2, so "100" before the point and
    // "570000000000" after it, padded to 15 decimals below. The value must be finite, because the
    // text is split at its exponent.
    const std::string sci = PrintfText("%.14e", magnitude);  // d.dddddddddddddde±X
    const size_t ePos = sci.find('e');
    std::string digits = sci.substr(0, 1) + sci.substr(2, ePos - 2);  // 15 digits
    const int exponent = std::atoi(sci.c_str() + ePos + 1);
    std::string integerPart;
    std::string fraction;
    if (exponent >= 0) {
        const size_t intDigits = static_cast<size_t>(exponent) + 1;
        // Large values have more integer places than digits: 1e20 needs 21 places, so six zeros
        // are added to the 15 digits.
        if (digits.size() < intDigits) {
            digits.append(intDigits - digits.size(), '0');
        }
        integerPart = digits.substr(0, intDigits);
        fraction = digits.substr(intDigits);
    } else {
        integerPart = "0";
        // Zeros between the point and the first significant digit: 0.05 has exponent -2, which
        // gives one zero and then "5".
        fraction = std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    // Pads a short fraction and cuts a long one. Below 0.1 the leading zeros push digits past the
    // 15th decimal, and those are dropped without rounding.
    fraction.resize(15, '0');
    return integerPart + "." + fraction;
}

std::string GroupDigits(const std::string& integerPart, const std::string& separator) {
    if (separator.empty()) {
        return integerPart;
    }
    std::string out;
    const size_t n = integerPart.size();
    for (size_t i = 0; i < n; ++i) {
        // n - i is the number of digits still to come, so groups are counted from the right:
        // "1234567" gets a separator before "2" and before "5". The caller removes a minus sign
        // first, as it would be counted as a digit.
        if (i > 0 && (n - i) % 3 == 0) {
            out += separator;
        }
        out += integerPart[i];
    }
    return out;
}

bool HasNonZeroDigit(const std::string& text) {
    for (char ch : text) {
        if (ch >= '1' && ch <= '9') {
            return true;
        }
    }
    return false;
}

}  // namespace

// --- Construction
// -------------------------------------------------------------------------------------------

kxString::~kxString() = default;

// A null pointer gives an empty string.
kxString::kxString(const kxString* other) {
    if (other) {
        m_text = other->m_text;
    }
}

// With npos the text ends at its first zero byte; with a length exactly that many bytes are taken,
// zero bytes included. Null gives an empty string whatever the length, since std::string::assign
// must not be given null.
kxString::kxString(const char* text, size_type length) {
    if (text) {
        if (length == npos) {
            m_text.assign(text);
        } else {
            m_text.assign(text, length);
        }
    }
}

kxString::kxString(const unsigned char* text, size_type length)
    : kxString(reinterpret_cast<const char*>(text), length) {}

kxString::kxString(size_type count, char ch) : m_text(count, ch) {}

kxString::kxString(const kxString& text, size_type times) {
    if (text.m_text.empty() || times == 0) {
        return;
    }
    // One reservation avoids regrowing in the loop; the cast has the product computed in size_t.
    m_text.reserve(static_cast<size_t>(text.m_text.size()) * times);
    for (size_type i = 0; i < times; ++i) {
        m_text += text.m_text;
    }
}

kxString::kxString(char ch) : m_text(1, ch) {}
// Unlike char, an unsigned char is a number here: the char 'A' gives "A", the unsigned char 65
// gives "65". The += operators keep the same distinction.
kxString::kxString(unsigned char value) : m_text(std::to_string(value)) {}
kxString::kxString(short value) : m_text(std::to_string(value)) {}
kxString::kxString(unsigned short value) : m_text(std::to_string(value)) {}
kxString::kxString(int value) : m_text(std::to_string(value)) {}
kxString::kxString(unsigned int value) : m_text(std::to_string(value)) {}
kxString::kxString(long value) : m_text(std::to_string(value)) {}
kxString::kxString(unsigned long value) : m_text(std::to_string(value)) {}
kxString::kxString(long long value) : m_text(std::to_string(value)) {}
kxString::kxString(unsigned long long value) : m_text(std::to_string(value)) {}
// Widening shows the float's own inexactness: 0.1f becomes "+0.100000001490116".
kxString::kxString(float value) : m_text(DoubleText(static_cast<double>(value))) {}
kxString::kxString(const double& value) : m_text(DoubleText(value)) {}

// Returns string literals, so the pointer stays valid. An unknown style gives an empty text, not
// null.
const char* kxString::TruthText(bool value, int style) {
    switch (style) {
        case 1:
            return value ? "true" : "false";
        case 2:
            return value ? "1" : "0";
        case 3:
            return value ? "Y" : "N";
        default:
            return "";
    }
}

// --- Assignment and appending
// -------------------------------------------------------------------------------

kxString& kxString::operator=(const std::string& text) {
    m_text = text;
    return *this;
}

// Null empties the string, and assigning a string to itself leaves it as it is.
kxString& kxString::operator=(const kxString* other) {
    if (!other) {
        m_text.clear();
    } else if (other != this) {
        m_text = other->m_text;
    }
    return *this;
}

kxString& kxString::Assign(const kxString& other, size_type pos, size_type count) {
    // std::string::assign handles a part of itself and throws out_of_range for pos > size.
    m_text.assign(other.m_text, pos, count == npos ? std::string::npos : count);
    // npos is handed on as std::string's own npos, so that it means "to the end" whatever the
    // width of size_type.
    return *this;
}

// Null empties the string here, whereas Append and Prepend treat a null text as nothing to add.
void kxString::SetText(const char* text) {
    if (text) {
        m_text.assign(text);
    } else {
        m_text.clear();
    }
}

kxString& kxString::Append(const kxString& text) {
    m_text += text.m_text;
    return *this;
}

kxString& kxString::Append(const char* text) {
    if (text) {
        m_text += text;
    }
    return *this;
}

// Takes count bytes as they are, zero bytes included; the overload without a count stops at the
// first zero.
kxString& kxString::Append(const char* text, size_type count) {
    if (text) {
        m_text.append(text, count);
    }
    return *this;
}

// Throws std::out_of_range when pos lies beyond the end of text; a count that is too large is cut
// to what is there.
kxString& kxString::Append(const kxString& text, size_type pos, size_type count) {
    m_text.append(text.m_text, pos, count == npos ? std::string::npos : count);
    return *this;
}

kxString& kxString::AppendChar(char ch) {
    m_text += ch;
    return *this;
}

kxString& kxString::operator+=(const kxString& text) {
    return Append(text);
}
kxString& kxString::operator+=(const std::string& text) {
    m_text += text;
    return *this;
}
kxString& kxString::operator+=(const char* text) {
    return Append(text);
}

kxString& kxString::operator+=(const char16_t* wide) {
    if (wide) {
        for (; *wide; ++wide) {
            // Keeps the low byte of each unit: 0x00E9 becomes the byte 0xE9, but 0x20AC becomes
            // 0xAC. Only units up to 0xFF keep their value.
            m_text += static_cast<char>(*wide & 0xFF);
        }
    }
    return *this;
}

kxString& kxString::operator+=(char ch) {
    return AppendChar(ch);
}
kxString& kxString::operator+=(unsigned char value) {
    return Append(kxString(value));
}
kxString& kxString::operator+=(short value) {
    return Append(kxString(value));
}
kxString& kxString::operator+=(unsigned short value) {
    return Append(kxString(value));
}
kxString& kxString::operator+=(int value) {
    return Append(kxString(value));
}
kxString& kxString::operator+=(unsigned int value) {
    return Append(kxString(value));
}
kxString& kxString::operator+=(long value) {
    return Append(kxString(value));
}
kxString& kxString::operator+=(unsigned long value) {
    return Append(kxString(value));
}
kxString& kxString::operator+=(long long value) {
    return Append(kxString(value));
}
kxString& kxString::operator+=(unsigned long long value) {
    return Append(kxString(value));
}
kxString& kxString::operator+=(bool value) {
    return Append(kxString(value, 1));
}
kxString& kxString::operator+=(float value) {
    return Append(kxString(value));
}
// Appends the signed form with 15 decimals, so 2.5 adds "+2.500000000000000". FormatNumber gives
// control over sign and decimals.
kxString& kxString::operator+=(double value) {
    return Append(kxString(value));
}

kxString& kxString::Prepend(const char* text, size_type count) {
    if (text) {
        m_text.insert(0, text, count);
    }
    return *this;
}

kxString& kxString::Prepend(const kxString& text) {
    m_text.insert(0, text.m_text);
    return *this;
}

kxString& kxString::Prepend(const kxString& text, size_type pos, size_type count) {
    m_text.insert(0, text.m_text, pos, count == npos ? std::string::npos : count);
    return *this;
}

// --- Conversions
// --------------------------------------------------------------------------------------------

int32_t kxString::ToInt() const {
    if (m_text.empty()) {
        return 0;
    }
    const DecimalReading r = ReadDecimal(m_text);
    // Wraps modulo 2^32 where ToLong clamps: "3000000000" gives -1294967296. The negation is done
    // in unsigned arithmetic, where overflow is defined.
    return static_cast<int32_t>(r.negative ? 0u - r.wrapped : r.wrapped);
}

int32_t kxString::ToLong() const {
    if (m_text.empty()) {
        return 0;
    }
    const DecimalReading r = ReadDecimal(m_text);
    if (r.negative) {
        // 2147483648 does not fit an int32_t and could not be negated there, so that magnitude
        // already takes the INT32_MIN branch.
        return r.magnitude >= 0x80000000ull ? INT32_MIN : -static_cast<int32_t>(r.magnitude);
    }
    return r.magnitude > 0x7FFFFFFFull ? INT32_MAX : static_cast<int32_t>(r.magnitude);
}

int16_t kxString::ToShort() const {
    // Clamps to 32 bits first and then keeps the low 16: "70000" gives 4464, and "3000000000"
    // becomes INT32_MAX and so -1.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(ToLong()) & 0xFFFFu));
}

uint32_t kxString::ToULong() const {
    if (m_text.empty()) {
        return 0;
    }
    const DecimalReading r = ReadDecimal(m_text);
    // The range test comes before the sign, so "-5000000000" gives 4294967295 as "5000000000"
    // does. A smaller negative number wraps: "-1" gives 4294967295, "-2" gives 4294967294.
    if (r.magnitude > 0xFFFFFFFFull) {
        return 0xFFFFFFFFu;
    }
    const uint32_t value = static_cast<uint32_t>(r.magnitude);
    return r.negative ? 0u - value : value;
}

uint32_t kxString::ToUInt() const {
    // Clamps like ToULong, so for large numbers it differs from ToInt, which wraps.
    return ToULong();
}

uint16_t kxString::ToUShort() const {
    return static_cast<uint16_t>(ToULong() & 0xFFFFu);
}

double kxString::ToDouble() const {
    if (m_text.empty()) {
        return 0.0;
    }
    const size_t length = DecimalNumberLength(m_text);
    if (length == 0) {
        return 0.0;
    }
    // Only the measured part is passed on, because strtod would also accept hexadecimal, "inf" and
    // "nan": "0x10" is cut to "0" and gives 0, not 16.
    const std::string number = m_text.substr(0, length);
    return CLocale() ? strtod_l(number.c_str(), nullptr, CLocale()) : std::strtod(number.c_str(), nullptr);
}

float kxString::ToFloat() const {
    return static_cast<float>(ToDouble());
}

bool kxString::ToBool() const {
    if (m_text.empty()) {
        return false;
    }
    // Matches the whole text against the word list, so "2" is false although it is a non-zero
    // number.
    return kxTruthWords().count(UpperCopy(*this)) != 0;
}

// --- Formatting
// ---------------------------------------------------------------------------------------------

kxString::size_type kxString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const size_type length = FormatV(format, args);
    va_end(args);
    return length;
}

// Replaces the text and returns the new length. A null format, a formatting error or an exception
// leaves the string empty and returns 0, the same as a format that produces no text. The caller
// still has to call va_end.
kxString::size_type kxString::FormatV(const char* format, va_list args) {
    if (!format) {
        m_text.clear();
        return 0;
    }
    try {
        // Formatted into a new buffer first: an argument may point into this string.
        m_text = FormatToString(format, args);
    } catch (...) {
        m_text.clear();
    }
    return Length();
}

kxString kxString::Formatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    kxString out = FormattedV(format, args);
    va_end(args);
    return out;
}

kxString kxString::FormattedV(const char* format, va_list args) {
    kxString out;
    out.FormatV(format, args);
    return out;
}

kxString kxString::FormatNumber(double value, uint16_t decimals, bool round, const kxString& separator,
                                const kxString& prefix, const kxString& suffix) {
    // Also false for NaN, which compares false with everything.
    const bool negative = value < 0;
    std::string text;
    if (round) {
        text = PrintfText("%2.*f", static_cast<int>(decimals), value);
    } else if (std::isfinite(value)) {
        // Cutting needs the 15-digit text: 100.57 cut to two decimals must give "100.57", while
        // the stored binary value lies slightly below and would give "100.56".
        text = (negative ? "-" : "") + SignificantFixed(std::fabs(value));
    } else {
        // Infinity and NaN have no exponent for SignificantFixed to split at, so printf writes
        // them.
        text = PrintfText("%2.15f", value);
    }

    std::string integerPart = text;
    std::string fraction;
    const size_t point = text.rfind('.');
    if (point != std::string::npos) {
        integerPart = text.substr(0, point);
        // With zero decimals the fraction stays empty, and the point is then left out as well.
        if (decimals != 0) {
            fraction = text.substr(point + 1);
            if (!round && fraction.size() >= decimals) {
                fraction.resize(decimals);  // cut, never rounded
            }
        }
    }
    if (negative && integerPart.size() > 1) {
        integerPart.erase(0, 1);  // the minus sign; put back in front of the grouped digits
    }
    // Reached when the formatting failed; prefix and suffix are then left out, too.
    if (integerPart.empty()) {
        return kxString();
    }

    std::string out = GroupDigits(integerPart, separator.m_text);
    if (!fraction.empty()) {
        out += '.';
        out += fraction;
    }
    // A value that shows as zero ("-0.001" with two decimals) gets no minus sign.
    if (negative && (HasNonZeroDigit(integerPart + fraction) || !std::isfinite(value))) {
        // Infinity has no digits to test, so the separate finiteness check is what keeps its sign.
        out.insert(0, 1, '-');
    }
    out += suffix.m_text;
    // Inserted after the sign, so the prefix comes first: -1234.5 rounded to two decimals with
    // separator "," and prefix "$" gives "$-1,234.50".
    out.insert(0, prefix.m_text);
    return kxString(std::move(out));
}

// --- Comparison and tests
// -----------------------------------------------------------------------------------

int kxString::Compare(const kxString& other, bool caseSensitive, bool firstNOnly, bool trimRight) const {
    // Views let trimming shorten the compared range without copying or changing either string.
    std::string_view a = m_text;
    std::string_view b = other.m_text;
    if (trimRight) {
        const size_t aEnd = a.find_last_not_of(kWhitespaceChars);
        const size_t bEnd = b.find_last_not_of(kWhitespaceChars);
        a = a.substr(0, aEnd == std::string_view::npos ? 0 : aEnd + 1);
        b = b.substr(0, bEnd == std::string_view::npos ? 0 : bEnd + 1);
    }
    // Decided before firstNOnly matters: otherwise an empty text would have no characters to
    // differ in and would equal every other text.
    if (a.empty() || b.empty()) {
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    }
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        char ca = a[i];
        char cb = b[i];
        if (!caseSensitive) {
            ca = AsciiLower(ca);
            cb = AsciiLower(cb);
        }
        if (ca != cb) {
            // Compared as unsigned, so that bytes above 0x7F sort after ASCII whether or not char
            // is signed.
            return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
        }
    }
    // With firstNOnly the shorter text sets the length, whichever side it is on: "abc" and
    // "abcdef" are equal in both directions.
    if (firstNOnly || a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

bool kxString::IsEmpty(bool whitespaceIsEmpty) const {
    if (m_text.empty()) {
        return true;
    }
    return whitespaceIsEmpty && m_text.find_first_not_of(kWhitespaceChars) == std::string::npos;
}

bool kxString::IsNumeric(bool digitsOnly) const {
    if (m_text.empty()) {
        return false;
    }
    if (digitsOnly) {
        for (char ch : m_text) {
            if (!IsDigit(ch)) {
                return false;
            }
        }
        return true;
    }
    // Skips blanks only; a leading tab or line break makes the text non-numeric, as does a blank
    // after the number.
    size_t i = m_text.find_first_not_of(' ');
    if (i == std::string::npos) {
        return false;
    }
    bool sawSign = false;
    bool sawDigit = false;
    bool sawPoint = false;
    for (; i < m_text.size(); ++i) {
        const char ch = m_text[i];
        if (IsDigit(ch)) {
            sawDigit = true;
        } else if (ch == '+' || ch == '-') {
            if (sawSign || sawDigit || sawPoint) {
                return false;
            }
            sawSign = true;
        } else if (ch == '.') {
            if (sawPoint) {
                return false;
            }
            sawPoint = true;
        } else {
            return false;
        }
    }
    // Turns down texts such as "+", "." and "-." that passed the loop without a digit.
    return sawDigit;
}

// --- Clearing
// -----------------------------------------------------------------------------------------------

void kxString::Empty(bool wipe) {
    // Has to come before clear(), since Wipe covers the current length and would find nothing
    // afterwards.
    if (wipe) {
        Wipe();
    }
    m_text.clear();
}

void kxString::Wipe() {
    if (!m_text.empty()) {
        // explicit_bzero is not optimized away as a memset before a clear could be. The length
        // stays the same, so after Wipe alone the string holds that many zero bytes.
        explicit_bzero(m_text.data(), m_text.size());
    }
}

// --- Static helpers
// -----------------------------------------------------------------------------------------

kxString kxString::SystemErrorText(uint32_t errorCode, bool trim) {
    kxString text(platform::SystemErrorText(errorCode));
    if (trim) {
        text.TrimRight();
    }
    return text;
}

void kxString::BytesToHex(const void* bytes, size_type length, kxString& out) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Cleared before the input test, so null or zero-length input gives an empty result. For the
    // same reason bytes must not point into out's own text.
    out.m_text.clear();
    if (!bytes || length == 0) {
        return;
    }
    const auto* data = static_cast<const unsigned char*>(bytes);
    out.m_text.reserve(static_cast<size_t>(length) * 2);
    for (size_type i = 0; i < length; ++i) {
        // High half first: the byte 0x3F becomes "3F". Reading through unsigned char keeps the
        // shifted index between 0 and 15.
        out.m_text += kDigits[data[i] >> 4];
        out.m_text += kDigits[data[i] & 0x0F];
    }
}

// --- Free functions
// -----------------------------------------------------------------------------------------

kxString operator+(const kxString& a, const kxString& b) {
    kxString out(a);
    out.Append(b);
    return out;
}

kxString operator+(const kxString& a, const char* b) {
    kxString out(a);
    out.Append(b);
    return out;
}

kxString operator+(const char* a, const kxString& b) {
    // A null a counts as an empty text, so the result is then just b.
    kxString out(a);
    out.Append(b);
    return out;
}

kxString operator+(const kxString& a, char b) {
    kxString out(a);
    out.AppendChar(b);
    return out;
}

kxString CreateUuidString() {
    const auto uuid = platform::CreateUuid();
    // An empty string tells the caller that no UUID could be created.
    return uuid ? kxString(platform::UuidToString(*uuid)) : kxString();
}

const kxString& kxWhitespace() {
    // Built on first call, so it can also be used while other static objects are being
    // initialized.
    static const kxString text(kWhitespaceChars.data(),
                               static_cast<kxString::size_type>(kWhitespaceChars.size()));
    return text;
}

const std::set<kxString>& kxTruthWords() {
    // Entries must be upper case, because ToBool looks up the upper-cased text.
    static const std::set<kxString> words{"TRUE", "T", "YES", "Y", "ON", "1"};
    return words;
}

const kxString& kxSharedText(kxShared which) {
    // In the order of kxShared.
    static const kxString texts[] = {
        "true", "false", "",   "0",  "1", "9",  " ",  ":",    ",",  ".",  "-",  "+", "*",
        "/",    "=",     ";",  "!",  "?", "|",  "(",  ")",    "[",  "]",  "{",  "}", "<",
        ">",    "<=",    ">=", "<>", "'", "\"", "\\", "\r\n", "\r", "\n", "\t",
    };
    // Stops the build when the table and the enumeration differ in length, provided Tab stays the
    // last enumerator. It cannot notice two swapped entries.
    static_assert(sizeof(texts) / sizeof(texts[0]) == static_cast<size_t>(kxShared::Tab) + 1);
    // The index is not checked, so which must be a declared enumerator. The returned reference is
    // to a static string and can be kept.
    return texts[static_cast<size_t>(which)];
}
