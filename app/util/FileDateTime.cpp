/*
 * Converts between 64-bit file times (units of 100 ns counted from 1 January 1601), calendar
 * fields and text. Numbers, stamps and colon-separated text go through SetDateTime and
 * FileTimeFromFields, which check the ranges before the stored value changes; the formatters go
 * the other way through FieldsFromFileTime and return an empty string when it refuses. The local
 * formatters first shift the value by the zone's present offset.
 */
#include "app/util/FileDateTime.h"

#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <vector>

#include "platform/Clock.h"

namespace {

constexpr int64_t kUnitsPerMillisecond = 10000;
constexpr int64_t kUnitsPerSecond = 10000000;
constexpr int64_t kUnitsPerMinute = 600000000;
constexpr int64_t kUnitsPerDay = 864000000000;
// 369 years of 365 days are 134685, plus 89 leap days (92 years divisible by 4, less 1700, 1800
// and 1900).
constexpr int64_t kDaysFrom1601To1970 = 134774;
// Above this the top bit is set and a cast to int64_t would turn negative.
constexpr uint64_t kLargestFileTime = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// Days since 1 January 1970 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so that the leap day falls at the end; January and February
    // belong to the year before.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    // (153 * m + 2) / 5 is the number of days before month m, counted from March as 0: April, m =
    // 1, gives 31 and May gives 61.
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1 January 1970 the era is 4 and doe is 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing by 365. The last day of an era, 146096, becomes
    // 146096 - 100 + 4 - 1 = 145999 and gives year 399; without the final term it would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2);
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table; FileTimeFromFields checks it first.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // vsnprintf uses up its va_list, so the measuring pass gets a copy and the writing pass the
    // original.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return text;
}

// atoi on a piece of text, without its undefined overflow: out-of-range numbers read as the int limits.
int ReadNumber(const std::string& piece) {
    // Reading stops at the first character that is no digit, so "12ab" gives 12 and an empty piece
    // gives 0.
    const long value = std::strtol(piece.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// The piece of `text` at [pos, pos + length), cut at the text's end; empty when it starts past the end.
std::string Piece(const std::string& text, size_t pos, size_t length) {
    return pos < text.size() ? text.substr(pos, length) : std::string();
}

// The local zone as the system's zone query reports it for the current moment.
struct ZoneNow {
    std::string name;      // the standard name, or the daylight name while summer time is in force
    int standardBias = 0;  // minutes west of UTC in standard time
    long offsetNow = 0;    // seconds east of UTC in force now (what the local conversion applies)
};

ZoneNow CurrentZone() {
    const std::time_t now = std::chrono::system_clock::to_time_t(platform::Now());
    std::tm nowTm{};
    localtime_r(&now, &nowTm);
    // Probe the middle of January and of July of this year: the one without summer time gives the standard
    // offset and name, whichever hemisphere the zone is in.
    std::tm standard = nowTm;
    std::tm daylight{};
    bool hasDaylight = false;
    bool haveStandard = false;
    for (int month : {0, 6}) {
        std::tm probe{};
        probe.tm_year = nowTm.tm_year;
        probe.tm_mon = month;
        probe.tm_mday = 15;
        probe.tm_hour = 12;
        const std::time_t at = timegm(&probe);
        std::tm local{};
        if (!localtime_r(&at, &local)) continue;
        if (local.tm_isdst > 0) {
            if (!hasDaylight) daylight = local;
            hasDaylight = true;
        } else if (!haveStandard) {
            standard = local;
            haveStandard = true;
        }
    }
    ZoneNow zone;
    // tm_gmtoff counts seconds east, the bias minutes west: -18000 becomes 300.
    zone.standardBias = static_cast<int>(-standard.tm_gmtoff / 60);
    zone.name = standard.tm_zone ? standard.tm_zone : "";
    if (hasDaylight && nowTm.tm_isdst > 0 && daylight.tm_zone) zone.name = daylight.tm_zone;
    // The offset of the present moment, not of the time being formatted: in a northern zone with
    // summer time, a January value printed in July gets the summer shift.
    zone.offsetNow = nowTm.tm_gmtoff;
    return zone;
}

// The value moved by the zone's current offset; false when the result leaves the range of file times.
bool ToLocalFileTime(uint64_t value, long offsetSeconds, uint64_t* local) {
    const int64_t shift = static_cast<int64_t>(offsetSeconds) * kUnitsPerSecond;
    const int64_t signedValue = static_cast<int64_t>(value);
    // The limits are compared before adding, since signed overflow is undefined. At five hours
    // west, a value less than 180000000000 units after the start of 1601 is refused.
    if (shift < 0 && signedValue < -shift) return false;
    if (shift > 0 && signedValue > std::numeric_limits<int64_t>::max() - shift) return false;
    *local = static_cast<uint64_t>(signedValue + shift);
    return true;
}

}  // namespace

bool FileTimeFromFields(const FileTimeFields& f, uint64_t* out) {
    // The year range starts at the epoch, and its upper end keeps the product below within
    // int64_t. The month is checked before DaysInMonth uses it.
    if (f.year < 1601 || f.year > 30827 || f.month < 1 || f.month > 12) return false;
    if (f.day < 1 || f.day > DaysInMonth(f.year, f.month)) return false;
    if (f.hour > 23 || f.minute > 59 || f.second > 59 || f.milliseconds > 999) return false;
    // Midnight of 1 January 1970 gives 0 + 134774 days, which is 116444736000000000 units.
    const int64_t days = DaysFromCivil(f.year, f.month, f.day) + kDaysFrom1601To1970;
    const int64_t seconds = ((days * 24 + f.hour) * 60 + f.minute) * 60 + f.second;
    *out = static_cast<uint64_t>(seconds * kUnitsPerSecond + f.milliseconds * kUnitsPerMillisecond);
    return true;
}

bool FieldsFromFileTime(uint64_t fileTime, FileTimeFields* out) {
    if (fileTime > kLargestFileTime) return false;
    const int64_t value = static_cast<int64_t>(fileTime);
    const int64_t days = value / kUnitsPerDay;
    const int64_t ms = (value % kUnitsPerDay) / kUnitsPerMillisecond;
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days - kDaysFrom1601To1970, &year, &month, &day);
    FileTimeFields f;
    f.year = static_cast<uint16_t>(year);
    f.month = static_cast<uint16_t>(month);
    f.day = static_cast<uint16_t>(day);
    // Sunday is 0: day 134774, 1 January 1970, gives 134775 % 7 = 4, a Thursday.
    f.dayOfWeek = static_cast<uint16_t>((days + 1) % 7);  // 1 January 1601 was a Monday
    f.hour = static_cast<uint16_t>(ms / 3600000);
    f.minute = static_cast<uint16_t>(ms / 60000 % 60);
    f.second = static_cast<uint16_t>(ms / 1000 % 60);
    f.milliseconds = static_cast<uint16_t>(ms % 1000);
    *out = f;
    return true;
}

// --- CFileTimeSpan
// ----------------------------------------------------------------------------------------------

bool CFileTimeSpan::Set(uint32_t low, uint32_t high) {
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    value_ = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    return true;
}

int64_t CFileTimeSpan::GetDays() const {
    // Truncates toward zero: 36 hours are 1 day and -12 hours are 0.
    return value_ / kUnitsPerDay;
}

int32_t CFileTimeSpan::GetMinutes() const {
    const int64_t minutes = value_ / kUnitsPerMinute;
    if (minutes > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (minutes < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(minutes);
}

// --- CFileDateTime
// ----------------------------------------------------------------------------------------------

CFileDateTime::CFileDateTime() {
    const auto sinceEpoch = platform::Now().time_since_epoch();
    const int64_t units = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count() * 10;
    // Whole milliseconds, as the system time the value is read from carries no finer part.
    const int64_t fromEpoch = units / kUnitsPerMillisecond * kUnitsPerMillisecond;
    value_ = static_cast<uint64_t>(kDaysFrom1601To1970 * kUnitsPerDay + fromEpoch);
}

CFileDateTime::CFileDateTime(int year, int month, int day, int hour, int minute, int second,
                             int milliseconds) {
    SetDateTime(year, month, day, hour, minute, second, milliseconds);
}

bool CFileDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second,
                                int milliseconds) {
    const int parts[] = {year, month, day, hour, minute, second, milliseconds};
    // Checked before narrowing to 16 bits, where a month of 65537 would wrap to 1 and pass.
    for (int part : parts) {
        if (part < 0 || part > 0xFFFF) return false;
    }
    FileTimeFields f;
    f.year = static_cast<uint16_t>(year);
    f.month = static_cast<uint16_t>(month);
    f.day = static_cast<uint16_t>(day);
    f.hour = static_cast<uint16_t>(hour);
    f.minute = static_cast<uint16_t>(minute);
    f.second = static_cast<uint16_t>(second);
    f.milliseconds = static_cast<uint16_t>(milliseconds);
    return FileTimeFromFields(f, &value_);
}

// Narrower than the file time range: 0 converts to 1 January 1601 but fails on the year.
bool CFileDateTime::IsValid() const {
    FileTimeFields f;
    if (!FieldsFromFileTime(value_, &f)) return false;
    return f.year >= 2010 && f.year <= 2115 && f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= 31 &&
           f.hour <= 24 && f.minute < 60 && f.second < 60 && f.milliseconds < 1000;
}

bool CFileDateTime::GetSystemTime(FileTimeFields* out) const {
    return FieldsFromFileTime(value_, out);
}

bool CFileDateTime::ParseStamp(const std::string& text) {
    // Fixed columns: "20240229123005" reads as 29 February 2024, 12:30:05. A text that ends after
    // the day gives midnight; one that lacks the month or day reads 0 there and is refused.
    // Characters past the fourteenth are ignored.
    const int year = ReadNumber(Piece(text, 0, 4));
    const int month = ReadNumber(Piece(text, 4, 2));
    const int day = ReadNumber(Piece(text, 6, 2));
    const int hour = ReadNumber(Piece(text, 8, 2));
    const int minute = ReadNumber(Piece(text, 10, 2));
    const int second = ReadNumber(Piece(text, 12, 2));
    // SetDateTime has stored the value by the time IsValid looks at it, so a real date in 2009
    // returns false with the new value in place.
    return SetDateTime(year, month, day, hour, minute, second, 0) && IsValid();
}

bool CFileDateTime::ParseFields(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        const size_t colon = text.find(':', start);
        if (colon == std::string::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    int fields[7] = {};
    // Missing pieces stay 0, so "2024:2:29" is midnight of that day; pieces after the seventh are
    // ignored.
    for (size_t i = 0; i < 7 && i < pieces.size(); ++i) fields[i] = ReadNumber(pieces[i]);
    return SetDateTime(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]) &&
           IsValid();
}

std::string CFileDateTime::FormatShortUtc() const {
    FileTimeFields f;
    if (!FieldsFromFileTime(value_, &f)) return {};
    return Format("%d/%d/%d %02d:%02d:%d", f.month, f.day, f.year, f.hour, f.minute, f.second);
}

std::string CFileDateTime::FormatUtc() const {
    FileTimeFields f;
    if (!FieldsFromFileTime(value_, &f)) return {};
    return Format("%d/%d/%d %d:%02d:%02d", f.month, f.day, f.year, f.hour, f.minute, f.second);
}

std::string CFileDateTime::FormatDateUtc() const {
    FileTimeFields f;
    if (!FieldsFromFileTime(value_, &f)) return {};
    return Format("%d/%d/%d", f.month, f.day, f.year);
}

std::string CFileDateTime::FormatFields() const {
    FileTimeFields f;
    if (!FieldsFromFileTime(value_, &f)) return {};
    // Same order and separator as ParseFields reads, milliseconds included.
    return Format("%d:%d:%d:%d:%d:%d:%d", f.year, f.month, f.day, f.hour, f.minute, f.second, f.milliseconds);
}

std::string CFileDateTime::FormatStamp() const {
    FileTimeFields f;
    if (!FieldsFromFileTime(value_, &f)) return {};
    // The padded widths match the columns of ParseStamp for years up to 9999; milliseconds are
    // lost.
    return Format("%04d%02d%02d%02d%02d%02d", f.year, f.month, f.day, f.hour, f.minute, f.second);
}

std::string CFileDateTime::FormatLocal() const {
    const ZoneNow zone = CurrentZone();
    uint64_t local = value_;
    if (!ToLocalFileTime(value_, zone.offsetNow, &local)) local = value_;
    FileTimeFields f;
    if (!FieldsFromFileTime(local, &f)) return {};
    // The number in brackets is whole hours west in standard time, so summer time does not change
    // it: a bias of 300 prints as (5).
    return Format("%d/%d/%d %d:%02d:%02d %s (%d)", f.month, f.day, f.year, f.hour, f.minute, f.second,
                  zone.name.c_str(), zone.standardBias / 60);
}

std::string CFileDateTime::FormatDateLocal() const {
    uint64_t local = value_;
    if (!ToLocalFileTime(value_, CurrentZone().offsetNow, &local)) local = value_;
    FileTimeFields f;
    if (!FieldsFromFileTime(local, &f)) return {};
    return Format("%d/%d/%d", f.month, f.day, f.year);
}

CFileTimeSpan CFileDateTime::operator-(const CFileDateTime& other) const {
    // Both sides are subtracted as signed numbers, so an earlier time minus a later one gives a
    // negative span.
    return CFileTimeSpan(static_cast<int64_t>(value_) - static_cast<int64_t>(other.value_));
}
