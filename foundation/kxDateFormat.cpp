// Texts of a kxDate: the 35 date styles, the 8 time styles, ISO text, strftime, names and the zone name.
#include <string.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

#include "foundation/kxDate.h"
#include "foundation/kxDateText.h"

namespace {

enum class Layout { Numeric, MonthFirst, DayNameFirst, Contained };

// Time fields a style carries.
enum Fields { kNoTime = 0, kHour = 1, kHourMinute = 2, kHourMinuteSecond = 3, kWithMilliseconds = 4 };

// One row of kDateStyles, holding what Format needs to know about a date style. The parser does
// not read this table: NumericStyleOf and ParseStyle work out the same grouping from the style
// number, so a row that moves here must move there too.
struct DateStyle {
    Layout layout;
    const char* order;  // numeric styles: the order of year, month and day
    // A value of Fields, compared for equality and not combined as bits. Contained rows hold
    // kNoTime because that layout prints its time itself.
    int fields;
    bool zone;
    int nameKind;
};

// Index = date style; entry 0 is unused.
const DateStyle kDateStyles[36] = {
    {Layout::Numeric, "YMD", kNoTime, false, 0},
    {Layout::Numeric, "YMD", kWithMilliseconds, false, 0},
    {Layout::Numeric, "MDY", kHourMinuteSecond, false, 0},
    {Layout::Numeric, "MDY", kHourMinute, false, 0},
    {Layout::Numeric, "MDY", kHour, false, 0},
    {Layout::Numeric, "MDY", kNoTime, false, 0},
    {Layout::Numeric, "YMD", kHourMinuteSecond, false, 0},
    {Layout::Numeric, "YMD", kHourMinute, false, 0},
    {Layout::Numeric, "YMD", kHour, false, 0},
    {Layout::Numeric, "YMD", kNoTime, false, 0},
    {Layout::Numeric, "YDM", kHourMinuteSecond, false, 0},
    {Layout::Numeric, "YDM", kHourMinute, false, 0},
    {Layout::Numeric, "YDM", kHour, false, 0},
    {Layout::Numeric, "YDM", kNoTime, false, 0},
    {Layout::Numeric, "DMY", kHourMinuteSecond, false, 0},
    {Layout::Numeric, "DMY", kHourMinute, false, 0},
    {Layout::Numeric, "DMY", kHour, false, 0},
    {Layout::Numeric, "DMY", kNoTime, false, 0},
    {Layout::MonthFirst, nullptr, kHourMinuteSecond, true, 2},
    {Layout::MonthFirst, nullptr, kHourMinuteSecond, false, 2},
    {Layout::MonthFirst, nullptr, kHourMinute, true, 2},
    {Layout::MonthFirst, nullptr, kHourMinute, false, 2},
    {Layout::MonthFirst, nullptr, kHour, true, 2},
    {Layout::MonthFirst, nullptr, kHour, false, 2},
    {Layout::MonthFirst, nullptr, kNoTime, true, 2},
    {Layout::MonthFirst, nullptr, kNoTime, false, 2},
    {Layout::DayNameFirst, nullptr, kHourMinuteSecond, false, 2},
    {Layout::DayNameFirst, nullptr, kHourMinute, false, 2},
    {Layout::DayNameFirst, nullptr, kHour, false, 2},
    {Layout::DayNameFirst, nullptr, kNoTime, false, 2},
    {Layout::Contained, nullptr, kNoTime, false, 2},
    {Layout::DayNameFirst, nullptr, kHourMinuteSecond, false, 1},
    {Layout::DayNameFirst, nullptr, kHourMinute, false, 1},
    {Layout::DayNameFirst, nullptr, kHour, false, 1},
    {Layout::DayNameFirst, nullptr, kNoTime, false, 1},
    {Layout::Contained, nullptr, kNoTime, false, 1},
};

// A NUL character means no separator: the empty text goes into the formats through %s and the
// fields run together.
kxString SeparatorText(char separator) {
    return separator == '\0' ? kxString() : kxString(1u, separator);
}

// Kind 2 cuts the name to three characters and kind 3 to one; other kinds give it whole. January
// becomes "Jan", "J" or "January".
kxString NameOf(const char* name, int kind) {
    if (kind == 2) return kxString(name, 3);
    if (kind == 3) return kxString(name, 1);
    return kxString(name);
}

// Picks the numbers by the letters of style.order, which is null outside the Numeric layout. For 5
// January 2024, "MDY" and a slash give 01/05/2024 with leading zeros and 1/5/2024 without; the
// width of two is a minimum, so the year is not cut.
kxString NumericDate(const DateStyle& style, const kxDateParts& parts, const kxString& separator,
                     bool leadingZeros) {
    int numbers[3];
    for (int i = 0; i < 3; ++i) {
        const char field = style.order[i];
        numbers[i] = field == 'Y' ? parts.year : field == 'M' ? parts.month : parts.day;
    }
    return kxString::Formatted(leadingZeros ? "%02d%s%02d%s%02d" : "%d%s%d%s%d", numbers[0], separator.Text(),
                               numbers[1], separator.Text(), numbers[2]);
}

// Writes the hour and as many further fields as asked for, then the clock suffix. On the 12-hour
// clock 0 becomes 12 am, 12 stays 12 pm and 14 becomes 2 pm.
kxString TimeText(const kxDateParts& parts, int fields, bool twelveHour, const kxString& separator,
                  bool leadingZeros) {
    int hour = parts.hour;
    const char* suffix = nullptr;
    if (twelveHour) {
        // The suffix has to come from the 24-hour value, before the next lines change it: midnight
        // turned into 12 first would come out as pm.
        suffix = hour < 12 ? kxDateText::kAm : kxDateText::kPm;
        if (hour == 0) hour = 12;
        if (hour > 12) hour -= 12;
    }
    const char* sep = separator.Text();
    kxString text;
    switch (fields) {
        case kWithMilliseconds:
            text = kxString::Formatted(leadingZeros ? "%02d%s%02d%s%02d.%03d" : "%d%s%d%s%d.%d", hour, sep,
                                       parts.minute, sep, parts.second, parts.millisecond);
            break;
        case kHourMinuteSecond:
            text = kxString::Formatted(leadingZeros ? "%02d%s%02d%s%02d" : "%d%s%d%s%d", hour, sep,
                                       parts.minute, sep, parts.second);
            break;
        case kHourMinute:
            text = kxString::Formatted(leadingZeros ? "%02d%s%02d" : "%d%s%d", hour, sep, parts.minute);
            break;
        // kNoTime would land here too and print an hour, so Format checks that a date style has
        // time fields before it calls this.
        default:
            text = kxString::Formatted(leadingZeros ? "%02d" : "%d", hour);
            break;
    }
    if (suffix != nullptr) {
        text.AppendChar(' ');
        text.Append(suffix);
    }
    return text;
}

// Styles 1 to 4 carry the same fields as 5 to 8, in the same order; the two groups differ in the
// clock, which Format picks.
int FieldsOfTimeStyle(int style) {
    switch (style) {
        case 1:
        case 5:
            return kWithMilliseconds;
        case 2:
        case 6:
            return kHourMinuteSecond;
        case 3:
        case 7:
            return kHourMinute;
        default:
            return kHour;
    }
}

}  // namespace

// Common path of FormatDate, FormatTime and FormatDateTime. Without a date style, the time style
// alone decides the text. With one, the date style decides which time fields appear and the time
// style merely chooses the clock. An empty date or a date style out of range gives an empty text,
// not an exception.
kxString kxDate::Format(const int* dateStyle, const int* timeStyle, char dateSeparator, char timeSeparator,
                        const char* dateTimeSeparator, bool dateLeadingZeros, bool timeLeadingZeros) const {
    if (IsEmpty()) return kxString();
    if (dateStyle != nullptr && (*dateStyle < 1 || *dateStyle > eLastDateFormat)) return kxString();
    if (dateStyle == nullptr && (timeStyle == nullptr || *timeStyle < 1 || *timeStyle > eLastTimeFormat)) {
        return kxString();
    }
    kxDateParts parts;
    GetParts(parts);

    if (dateStyle == nullptr) {
        return TimeText(parts, FieldsOfTimeStyle(*timeStyle), *timeStyle <= 4, SeparatorText(timeSeparator),
                        timeLeadingZeros);
    }

    const int styleNumber = *dateStyle;
    const DateStyle& style = kDateStyles[styleNumber];
    // ISO 8601 overrides the caller's separators, date zeros and clock.
    const bool iso = styleNumber == eIso8601;
    kxString text;
    switch (style.layout) {
        case Layout::Numeric:
            text = NumericDate(style, parts, iso ? kxString("-") : SeparatorText(dateSeparator),
                               iso || dateLeadingZeros);
            break;
        case Layout::MonthFirst:
            text =
                kxString::Formatted("%s %d %d", GetMonthName(style.nameKind).Text(), parts.day, parts.year);
            break;
        case Layout::DayNameFirst:
            text = kxString::Formatted("%s, %s %d, %d", GetDayName(style.nameKind).Text(),
                                       GetMonthName(style.nameKind).Text(), parts.day, parts.year);
            break;
        // Complete in itself, with time and zone inside the text and unpadded numbers, as in "Fri
        // Jan 5 14:3:7 EST 2024"; hence the return, which skips the steps below.
        case Layout::Contained:
            return kxString::Formatted("%s %s %d %d:%d:%d %s %d", GetDayName(style.nameKind).Text(),
                                       GetMonthName(style.nameKind).Text(), parts.day, parts.hour,
                                       parts.minute, parts.second, TimeZoneName(true).Text(), parts.year);
    }

    if (style.fields != kNoTime) {
        // ISO 8601 text is always on the 24-hour clock.
        const bool twelveHour = !iso && timeStyle != nullptr && *timeStyle >= 2 && *timeStyle <= 4;
        if (iso) {
            text.AppendChar('T');
        } else if (dateTimeSeparator != nullptr) {
            text.Append(dateTimeSeparator);
        }
        text.Append(TimeText(parts, style.fields, twelveHour,
                             iso ? kxString(":") : SeparatorText(timeSeparator), timeLeadingZeros));
    }
    if (style.zone) {
        text.AppendChar(' ');
        text.Append(TimeZoneName(true));
    }
    return text;
}

// A style's time fields are still printed, with nothing before or between them: style 2 with a
// slash and leading zeros gives 01/05/2024140307 for 14:03:07. The final true keeps those time
// fields at two digits.
kxString kxDate::FormatDate(int style, char separator, bool leadingZeros) const {
    return Format(&style, nullptr, separator, '\0', nullptr, leadingZeros, true);
}

kxString kxDate::FormatTime(int style, char separator, bool leadingZeros) const {
    return Format(nullptr, &style, '\0', separator, nullptr, true, leadingZeros);
}

kxString kxDate::FormatDateTime(int dateStyle, bool twentyFourHour, char dateSeparator, char timeSeparator,
                                const char* dateTimeSeparator, bool dateLeadingZeros,
                                bool timeLeadingZeros) const {
    // Just the clock matters here: 2 lies in the range that Format takes as 12-hour, 6 lies
    // outside it. Seconds appear if the date style has them.
    const int timeStyle = twentyFourHour ? 6 : 2;
    return Format(&dateStyle, &timeStyle, dateSeparator, timeSeparator, dateTimeSeparator, dateLeadingZeros,
                  timeLeadingZeros);
}

kxString kxDate::ToString() const {
    return FormatDate(eIso8601, '\0', true);
}

kxWipingString kxDate::ToIsoString() const {
    if (IsEmpty()) return kxWipingString();
    kxDateParts parts;
    GetParts(parts);
    // Seven fields of at most five digits, six separators and the terminator need 42 characters,
    // so the text is not cut and length stays within the buffer.
    char text[48];
    const int length =
        std::snprintf(text, sizeof text, "%d-%02d-%02dT%02d:%02d:%02d.%03d", parts.year, parts.month,
                      parts.day, parts.hour, parts.minute, parts.second, parts.millisecond);
    kxWipingString result(text, static_cast<kxString::size_type>(length > 0 ? length : 0));
    // Must follow the construction of result, which reads the buffer. A plain memset could be
    // dropped by the compiler, as the buffer is not read again.
    explicit_bzero(text, sizeof text);
    return result;
}

// Fills a tm by hand, so the fields are those of the date itself, without a time zone conversion.
// An empty date or a failed allocation gives an empty text.
kxString kxDate::FormatStrftime(const kxString& format) const {
    if (IsEmpty()) return kxString();
    kxDateParts parts;
    GetParts(parts);
    std::tm local{};
    local.tm_sec = parts.second;
    local.tm_min = parts.minute;
    local.tm_hour = parts.hour;
    local.tm_mday = parts.day;
    // tm counts months from 0 and years from 1900, so January 2024 is stored as 0 and 124.
    local.tm_mon = parts.month - 1;
    local.tm_year = parts.year - 1900;
    local.tm_wday = DayOfWeek() - 1;
    local.tm_yday = DayOfYear() - 1;
    local.tm_isdst = 0;
    // A conversion can be longer than its two characters in the format, hence the extra 1000. If
    // that is still too little, strftime returns 0 and the result is empty.
    const size_t size = static_cast<size_t>(format.Length()) + 1000;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer) return kxString();
    const size_t written = std::strftime(buffer.get(), size, format.Text(), &local);
    return kxString(buffer.get(), static_cast<kxString::size_type>(written));
}

kxString kxDate::DayName(int day, int kind) {
    if (day < 1 || day > 7) return kxString();
    return NameOf(kxDateText::kDayNames[day - 1], kind);
}

kxString kxDate::MonthName(int month, int kind) {
    if (month < 1 || month > 12) return kxString();
    return NameOf(kxDateText::kMonthNames[month - 1], kind);
}

kxString kxDate::GetDayName(int kind) const {
    return DayName(DayOfWeek(), kind);
}

kxString kxDate::GetMonthName(int kind) const {
    kxDateParts parts;
    GetParts(parts);
    return MonthName(parts.month, kind);
}

// The name depends on the date as well as on the local zone: in US Eastern time a January date
// gives EST and a July date EDT. A date that ToTimeT cannot convert gives an empty name.
kxString kxDate::TimeZoneName(bool abbreviate) const {
    time_t time;
    if (!ToTimeT(&time)) return kxString();
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) return kxString();
    char name[80];
    if (std::strftime(name, sizeof name, "%Z", &local) == 0) return kxString();
    kxString zone(name);
    if (!abbreviate) return zone;
    // A name of several words ("Eastern Standard Time") becomes their initials; one word stays whole.
    std::vector<kxString> words;
    zone.Split(kxString(" "), words, true, false);
    if (words.size() < 2) return words.empty() ? kxString() : words.front();
    kxString initials;
    // GetAt(0) needs non-empty words, so the Split above must leave out the empty ones that double
    // blanks would make.
    for (const kxString& word : words) initials.AppendChar(word.GetAt(0));
    return initials;
}
