// Parsing of date texts in the styles of kxDate::Format, and construction of a kxDate from such a text.
#include <string>
#include <vector>

#include "foundation/kxDate.h"
#include "foundation/kxDateText.h"
#include "foundation/kxException.h"

namespace {

constexpr char kPartTrimSet[] = " ,;.-_";

// Compares with the ASCII range directly, so the result does not depend on the locale and a
// negative char is no problem, as it would be for isdigit.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The largest number a date field holds. Numbers are read wider, so that a larger one is refused rather than
// wrapped into a valid-looking field.
constexpr uint32_t kLargestField = 65535;

// One more decimal digit; every value above kLargestField stays kLargestField + 1.
uint32_t AddDigit(uint32_t value, char digit) {
    // This cannot overflow: value is at most 65536 on entry, so the largest result is 655369,
    // which the next line brings back to 65536.
    value = value * 10 + static_cast<uint32_t>(digit - '0');
    return value > kLargestField ? kLargestField + 1 : value;
}

// The leading decimal digits of text[from, from + count); anything after them is ignored, and no digits give
// 0. Above kLargestField the result is kLargestField + 1.
uint32_t ReadNumber(const kxString& text, kxString::size_type from = 0,
                    kxString::size_type count = kxString::npos) {
    uint32_t value = 0;
    // The test is i - from < count and not i < from + count, because the default count is npos and
    // the sum would wrap around for a from above 0.
    for (kxString::size_type i = from; i < text.Length() && i - from < count && IsDigit(text.GetAt(i)); ++i) {
        value = AddDigit(value, text.GetAt(i));
    }
    return value;
}

// A number of at most four digits at a fixed place: it always fits a field.
uint16_t FixedNumber(const kxString& text, kxString::size_type from, kxString::size_type count) {
    return static_cast<uint16_t>(ReadNumber(text, from, count));
}

bool AllDigits(const kxString& text, kxString::size_type from, kxString::size_type count) {
    if (from + count > text.Length()) return false;
    for (kxString::size_type i = from; i < from + count; ++i) {
        if (!IsDigit(text.GetAt(i))) return false;
    }
    return true;
}

[[noreturn]] void Refuse(const char* format, const kxString& text) {
    throw kxException(format, text.Text());
}

// A number of the text `whole` as a field: above kLargestField it is refused as too long.
uint16_t Field(uint32_t value, const kxString& whole) {
    if (value > kLargestField) throw kxException(kxDateText::kDigitsLength, "long", whole.Text());
    return static_cast<uint16_t>(value);
}

// --- Style 1: ISO 8601 ------------------------------------------------------------------------------------

bool IsoDate(const kxString& date, kxDateParts& parts) {
    // Two shapes are accepted, 20240105 and 2024-01-05. Ranges are not checked: 20241399 passes
    // here with month 13 and is left to validation.
    if (date.Length() == 8 && AllDigits(date, 0, 8)) {
        parts.year = FixedNumber(date, 0, 4);
        parts.month = FixedNumber(date, 4, 2);
        parts.day = FixedNumber(date, 6, 2);
        return true;
    }
    // The separator may be a character other than a digit, but both must be the same: 2024/01/05
    // is read and 2024-01/05 is not. The length test comes first because it makes the GetAt
    // positions valid.
    if (date.Length() == 10 && !IsDigit(date.GetAt(4)) && date.GetAt(4) == date.GetAt(7) &&
        AllDigits(date, 0, 4) && AllDigits(date, 5, 2) && AllDigits(date, 8, 2)) {
        parts.year = FixedNumber(date, 0, 4);
        parts.month = FixedNumber(date, 5, 2);
        parts.day = FixedNumber(date, 8, 2);
        return true;
    }
    return false;
}

// Accepts 140307 and 14:03:07, the latter also with a fraction. The text is taken by value because
// the fraction is cut off before the shape is tested.
bool IsoTime(kxString time, kxDateParts& parts) {
    if (time.Length() < 6 || time.Length() > 12) return false;
    // Twelve characters are the length of 14:03:07.250, and a fraction is looked for at that
    // length alone; 140307.250 has ten and is refused. 140307.65541 also has twelve, which is why
    // the number is checked before it is narrowed.
    if (time.Length() == 12) {
        const kxString::size_type point = time.Find(kxString("."));
        if (point != kxString::npos) {
            const uint32_t millisecond = ReadNumber(time, point + 1);
            if (millisecond > kLargestField) return false;
            parts.millisecond = static_cast<uint16_t>(millisecond);
            time = time.Left(point);
        }
    }
    if (time.Length() == 6 && AllDigits(time, 0, 6)) {
        parts.hour = FixedNumber(time, 0, 2);
        parts.minute = FixedNumber(time, 2, 2);
        parts.second = FixedNumber(time, 4, 2);
        return true;
    }
    if (time.Length() == 8 && !IsDigit(time.GetAt(2)) && time.GetAt(2) == time.GetAt(5) &&
        AllDigits(time, 0, 2) && AllDigits(time, 3, 2) && AllDigits(time, 6, 2)) {
        parts.hour = FixedNumber(time, 0, 2);
        parts.minute = FixedNumber(time, 3, 2);
        parts.second = FixedNumber(time, 6, 2);
        return true;
    }
    return false;
}

// The text is split at the "T". The digit tests look at both sides of it: positions 7 and 9 for a
// compact date, as in 20240105T14, and 9 and 11 for one with separators, as in 2024-01-05T14. The
// length tests before them keep GetAt inside the text.
void ParseIso(const kxString& text, kxDateParts& parts) {
    const kxString::size_type t = text.Find(kxString("T"));
    bool accepted = false;
    if (t == kxString::npos) {
        accepted = IsoDate(text, parts);
    } else if (t > 7 && text.Length() > 9 &&
               ((IsDigit(text.GetAt(7)) && IsDigit(text.GetAt(9))) ||
                (text.Length() > 11 && IsDigit(text.GetAt(9)) && IsDigit(text.GetAt(11))))) {
        const kxString date = kxString::TrimCopy(text.Left(t));
        const kxString time = kxString::TrimCopy(text.Mid(t + 1));
        accepted = IsoDate(date, parts) && IsoTime(time, parts);
    }
    if (!accepted) Refuse(kxDateText::kNotIso, text);
}

// --- Styles 2-17: numbers ---------------------------------------------------------------------------------

struct NumericStyle {
    const char* order;  // order of year, month and day
    int timeFields;     // 3 h, m, s; 2 h, m; 1 h; 0 date only
};

NumericStyle NumericStyleOf(int style) {
    static const char* const kOrders[4] = {"MDY", "YMD", "YDM", "DMY"};
    // Styles 2 to 17 are four orders of four styles each, from h, m, s down to date only. Style 11
    // gives 9 / 4 = 2, "YDM", and 3 - 9 % 4 = 2, hour and minute.
    return NumericStyle{kOrders[(style - 2) / 4], 3 - (style - 2) % 4};
}

void SetDateField(char field, uint16_t value, kxDateParts& parts) {
    if (field == 'Y')
        parts.year = value;
    else if (field == 'M')
        parts.month = value;
    else
        parts.day = value;
}

// Reads fields by position, as there are no separators. The date takes eight digits in each order,
// so the time starts at 8. A style with time wants 14 digits even if it uses fewer: style 4 reads
// the hour and ignores the last four.
void ParseDigitsOnly(const kxString& text, const NumericStyle& style, kxDateParts& parts) {
    const kxString::size_type wanted = style.timeFields > 0 ? 14 : 8;
    if (text.Length() != wanted) {
        throw kxException(kxDateText::kDigitsLength, text.Length() < wanted ? "short" : "long", text.Text());
    }
    kxString::size_type at = 0;
    for (int i = 0; i < 3; ++i) {
        const kxString::size_type width = style.order[i] == 'Y' ? 4 : 2;
        SetDateField(style.order[i], FixedNumber(text, at, width), parts);
        at += width;
    }
    if (style.timeFields >= 1) parts.hour = FixedNumber(text, 8, 2);
    if (style.timeFields >= 2) parts.minute = FixedNumber(text, 10, 2);
    if (style.timeFields >= 3) parts.second = FixedNumber(text, 12, 2);
}

bool EndsWithClockSuffix(const kxString& text) {
    if (text.Length() < 2) return false;
    const char a = Lower(text.GetAt(text.Length() - 2));
    const char m = Lower(text.GetAt(text.Length() - 1));
    return (a == 'a' || a == 'p') && m == 'm';
}

// Two separators in the date and one before the hour make the minimum of 3. Two more between hour,
// minute and second make 5, and a blank with "am" or "pm" makes 8, as in 01/05/2024 02:03:07 pm. A
// date-only style needs exactly 2.
void CheckFormattingCount(const kxString& text, const NumericStyle& style, bool twelveHour) {
    int count = 0;
    for (kxString::size_type i = 0; i < text.Length(); ++i) {
        if (!IsDigit(text.GetAt(i))) ++count;
    }
    const int minimum = style.timeFields > 0 ? 3 : 2;
    const int maximum = style.timeFields > 0 ? (twelveHour ? 8 : 5) : 2;
    if (count < minimum) throw kxException(kxDateText::kFormattingCount, "few", text.Text());
    if (count > maximum) throw kxException(kxDateText::kFormattingCount, "many", text.Text());
}

// Reads the date numbers in the style's order, then hour, minute and second; on the 12-hour clock an "am"
// or "pm" marker after the hour sets the hour (12 am is 0, 1-11 pm add 12).
class NumberScanner {
public:
    NumberScanner(const kxString& text, const NumericStyle& style, kxDateParts& parts)
        : text_(text), style_(style), parts_(parts), twelveHour_(EndsWithClockSuffix(text)) {}

    void Run() {
        CheckFormattingCount(text_, style_, twelveHour_);
        // Runs one step past the last character, so that a number at the very end of the text is
        // closed as well.
        for (kxString::size_type i = 0; i <= text_.Length(); ++i) {
            const bool end = i == text_.Length();
            const char c = end ? '\0' : text_.GetAt(i);
            if (!end && IsDigit(c)) {
                number_ = AddDigit(number_, c);
                collecting_ = true;
                continue;
            }
            const bool closed = collecting_;
            if (collecting_) Close();
            if (end) break;
            Other(c, closed);
        }
    }

private:
    // Stores the finished number in the next free place: three date fields in the style's order,
    // then hour, minute and second. Checking for a fourth time number also keeps the index inside
    // the array below.
    void Close() {
        collecting_ = false;
        const uint16_t value = Field(number_, text_);
        number_ = 0;
        if (dateFields_ < 3) {
            SetDateField(style_.order[dateFields_++], value, parts_);
            return;
        }
        if (style_.timeFields == 0) Refuse(kxDateText::kNoTimeExpected, text_);
        if (timeFields_ == 3) Refuse(kxDateText::kTrailing, text_);
        uint16_t* fields[3] = {&parts_.hour, &parts_.minute, &parts_.second};
        *fields[timeFields_++] = value;
    }

    void Other(char c, bool closedNumber) {
        const char lower = Lower(c);
        // The clock marker counts once the hour is read, whether or not minutes and seconds follow.
        if (twelveHour_ && timeFields_ > 0 && (lower == 'a' || lower == 'p' || lower == 'm')) {
            Marker(lower);
            return;
        }
        // Nothing may follow the marker: in 1/5/2024 2am pm the blank after "am" is refused.
        if (c == ' ' && !marker_.empty()) Refuse(kxDateText::kTrailing, text_);
        if (!closedNumber && timeFields_ == 3 && !twelveHour_) Refuse(kxDateText::kTrailing, text_);
    }

    // Builds the marker letter by letter: an 'a' or 'p' must come first and one 'm' second. 3pam
    // ends in "am" and so counts as 12-hour text, but its 'a' is refused here because 'p' is
    // already there.
    void Marker(char lower) {
        if (lower == 'm') {
            if (marker_.size() != 1) Refuse(kxDateText::kTrailing, text_);
        } else if (!marker_.empty()) {
            Refuse(kxDateText::kTrailing, text_);
        }
        marker_ += lower;
        if (marker_ == kxDateText::kAm && parts_.hour == 12) parts_.hour = 0;
        // An hour of 12 or more is left alone, so 12 pm stays 12.
        if (marker_ == kxDateText::kPm && parts_.hour < 12)
            parts_.hour = static_cast<uint16_t>(parts_.hour + 12);
    }

    const kxString& text_;
    const NumericStyle style_;
    kxDateParts& parts_;
    const bool twelveHour_;
    uint32_t number_ = 0;
    bool collecting_ = false;
    int dateFields_ = 0;
    int timeFields_ = 0;
    std::string marker_;
};

// Text without a single separator is read by fixed widths; the scanner needs something between the
// numbers to tell them apart.
void ParseNumeric(const kxString& text, int style, kxDateParts& parts) {
    const NumericStyle numeric = NumericStyleOf(style);
    if (AllDigits(text, 0, text.Length())) {
        ParseDigitsOnly(text, numeric, parts);
        return;
    }
    NumberScanner(text, numeric, parts).Run();
}

// --- Styles 18-35: names ----------------------------------------------------------------------------------

std::vector<kxString> BlankParts(const kxString& text) {
    std::vector<kxString> parts;
    text.Split(kxString(" "), parts, true, false);
    return parts;
}

// Tries the short names, then the full ones, without regard to case, then a number. Text without
// leading digits reads as 0 and is refused like 13; 65537 arrives as 65536 and is refused rather
// than wrapped to 1.
uint16_t MonthOf(const kxString& part) {
    const kxString lower = kxString::LowerCopy(part);
    for (uint16_t month = 1; month <= 12; ++month) {
        if (lower == kxString::LowerCopy(kxDate::MonthName(month, 2))) return month;
    }
    for (uint16_t month = 1; month <= 12; ++month) {
        if (lower == kxString::LowerCopy(kxDate::MonthName(month, 1))) return month;
    }
    const uint32_t number = ReadNumber(part);
    if (number < 1 || number > 12) throw kxException(kxDateText::kInvalidMonthName, part.Text());
    return static_cast<uint16_t>(number);
}

// hour[:minute[:second]], missing fields 0.
void ReadClock(const kxString& part, const kxString& whole, kxDateParts& parts) {
    std::vector<kxString> fields;
    part.Split(kxString(":"), fields, false, true);
    uint16_t* targets[3] = {&parts.hour, &parts.minute, &parts.second};
    // A fourth field and those after it are ignored.
    for (size_t i = 0; i < fields.size() && i < 3; ++i) *targets[i] = Field(ReadNumber(fields[i]), whole);
}

// Expects month, day, year and, if present, clock and zone; styles 18 to 25 are read alike. A
// fifth word is counted but not read. In "Jan 5 2024 EST" the zone is the fourth word and goes to
// ReadClock, where it has no digits and gives hour 0.
void ParseMonthFirst(const kxString& text, kxDateParts& parts) {
    const std::vector<kxString> words = BlankParts(text);
    const int count = static_cast<int>(words.size());
    if (count < 3) throw kxException(kxDateText::kTooFewParts, count, text.Text());
    if (count > 5) throw kxException(kxDateText::kTooManyParts, count, text.Text());
    parts.month = MonthOf(words[0]);
    parts.day = Field(ReadNumber(words[1]), text);
    parts.year = Field(ReadNumber(words[2]), text);
    if (count >= 4 && words[3].Length() > 0) ReadClock(words[3], text, parts);
}

void ParseDayNameFirst(const kxString& text, int style, kxDateParts& parts) {
    std::vector<kxString> words = BlankParts(text);
    // MonthOf compares whole words, so punctuation has to go first: "Jan," would not match a name.
    for (kxString& word : words) word.Trim(kxString(kPartTrimSet), true);
    const bool withTime = (style >= 26 && style <= 28) || (style >= 31 && style <= 33);
    const int count = static_cast<int>(words.size());
    if (count < (withTime ? 5 : 4)) throw kxException(kxDateText::kTooFewParts, count, text.Text());
    parts.month = MonthOf(words[1]);
    parts.day = Field(ReadNumber(words[2]), text);
    parts.year = Field(ReadNumber(words[3]), text);
    if (withTime) ReadClock(words[4], text, parts);
}

// The six words are day name, month, day, clock, zone and year. The day name and the zone are
// counted but not read, so a zone of two words would be refused.
void ParseContained(const kxString& text, kxDateParts& parts) {
    const std::vector<kxString> words = BlankParts(text);
    const int count = static_cast<int>(words.size());
    if (count != 6) throw kxException(kxDateText::kSixParts, count, text.Text());
    std::vector<kxString> clock;
    words[3].Split(kxString(":"), clock, false, true);
    if (clock.size() != 3)
        throw kxException(kxDateText::kThreeTimeParts, static_cast<int>(clock.size()), text.Text());
    parts.month = MonthOf(words[1]);
    parts.day = Field(ReadNumber(words[2]), text);
    parts.hour = Field(ReadNumber(clock[0]), text);
    parts.minute = Field(ReadNumber(clock[1]), text);
    parts.second = Field(ReadNumber(clock[2]), text);
    parts.year = Field(ReadNumber(words[5]), text);
}

void ParseStyle(const kxString& text, int style, kxDateParts& parts) {
    if (style == kxDate::eIso8601) {
        ParseIso(text, parts);
    } else if (style <= 17) {
        ParseNumeric(text, style, parts);
    } else if (style <= 25) {
        ParseMonthFirst(text, parts);
    } else if (style == 30 || style == 35) {
        ParseContained(text, parts);
    } else {
        ParseDayNameFirst(text, style, parts);
    }
}

}  // namespace

// Reads the text into parts, which should be zero on entry because fields missing from the text
// are not written. With a given style the ranges are not checked here; detection does call
// Validate, as it needs the verdict to choose.
void kxDate::Parse(const kxString& text, int style, kxDateParts& parts) {
    if (text.Length() < 8) Refuse(kxDateText::kTooShort, text);
    if (style < eDetectDateFormat || style > eLastDateFormat)
        throw kxException(kxString(kxDateText::kUnknownStyle));
    if (style != eDetectDateFormat) {
        ParseStyle(text, style, parts);
        return;
    }
    // Detection: the first style whose parse and validation both succeed.
    const bool digitFirst = IsDigit(text.GetAt(0));
    // The order of styles settles ambiguous texts: 01/05/2024 is taken by style 5 as 5 January
    // before style 17 could read 1 May, while 13/05/2024 fails there and ends as 13 May. Text that
    // starts with a letter is tried from 26 on, so "Jan 5 2024" fits none. If no style fits,
    // nothing is thrown and parts stays zero.
    for (int candidate = digitFirst ? 1 : 26; candidate <= (digitFirst ? 25 : 35); ++candidate) {
        try {
            ParseStyle(text, candidate, parts);
            Validate(parts);
            return;
        } catch (const kxException&) {
            // A failed style may have set some fields already; without the reset they would leak
            // into the next attempt.
            parts = kxDateParts{};
        }
    }
}

// A kxException passes through with its own message; other exceptions are replaced by one with a
// general message, so callers have a single type to catch. Detection that found no style shows up
// in FromParts, which refuses the zero year.
kxDate::kxDate(const kxString& text, int style) {
    try {
        kxDateParts parts;
        Parse(text, style, parts);
        FromParts(parts);
    } catch (const kxException&) {
        m_value = 0;
        throw;
    } catch (...) {
        m_value = 0;
        throw kxException(kxString(kxDateText::kCreateFailed));
    }
}
