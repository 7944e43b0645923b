/*
 * Converts between calendar parts, time_t and the single double that holds a date, and answers
 * calendar queries and does arithmetic on it. Reading splits the double into a whole day number
 * and milliseconds, then into parts; writing from parts goes through FromParts, which validates
 * before it stores, so refused parts leave the old value. Adding days or time works directly on
 * the double and skips validation. A value of 0 or less is the empty date, and it is tested before
 * the unsigned day formulas run.
 */
#include "foundation/kxDate.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "foundation/kxDateText.h"
#include "foundation/kxException.h"
#include "platform/Clock.h"

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr uint32_t kMsPerDayInt = 86400000u;
constexpr uint32_t kDayOffset = 1721119u;

constexpr int kDaysPerMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The whole day number and the milliseconds of the day of a set value. A time within half a millisecond of
// midnight belongs to the next day, so that no part ever reads as hour 24.
void SplitValue(double value, uint32_t& day, uint32_t& ms) {
    // The cast needs a positive value, so callers test IsEmpty first.
    day = static_cast<uint32_t>(value);
    const double fraction = value - static_cast<double>(day);
    // Rounds to the nearest millisecond, because few times of day are exact as a binary fraction:
    // 0.5 gives 43200000.
    ms = fraction > 0 ? static_cast<uint32_t>(fraction * kMsPerDay + 0.5) : 0;
    if (ms >= kMsPerDayInt) {
        ++day;
        ms = 0;
    }
}

// Undoes DayFromCivil in whole numbers. Years run from 1 March, so the leap day comes last and
// needs no special case. Day 2460315 gives j = 739196, y = 20 centuries, yy = 23 and d = 311, the
// day within the year that began in March 2023. Then m = 10 and the day is 5; as m is not below
// 10, the month becomes 1 and the year 2024: 5 January 2024.
void CivilFromDay(uint32_t julian, kxDateParts& parts) {
    const uint32_t j = julian - kDayOffset;
    const uint32_t y = (4 * j - 1) / 146097;
    uint32_t d = (4 * j - 1 - 146097 * y) / 4;
    const uint32_t yy = (4 * d + 3) / 1461;
    d = (4 * d + 3 - 1461 * yy + 4) / 4;
    // From March on, each run of five months has 153 days (31, 30, 31, 30, 31), so a division
    // finds the month without a table.
    const uint32_t m = (5 * d - 3) / 153;
    parts.day = static_cast<uint16_t>((5 * d - 3 - 153 * m + 5) / 5);
    uint32_t year = 100 * y + yy;
    if (m < 10) {
        parts.month = static_cast<uint16_t>(m + 3);
    } else {
        parts.month = static_cast<uint16_t>(m - 9);
        ++year;
    }
    parts.year = static_cast<uint16_t>(year);
}

// Needs a year of at least 1, because January and February take one from an unsigned year. For 5
// January 2024, m = 10 and y = 2023, and the sum is 730485 + 8400 + 306 + 5 + 1721119 = 2460315.
uint32_t DayFromCivil(uint32_t year, uint32_t month, uint32_t day) {
    uint32_t m;
    uint32_t y;
    if (month > 2) {
        m = month - 3;
        y = year;
    } else {
        m = month + 9;
        y = year - 1;
    }
    // Centuries are counted apart at 146097 / 4 days each, which leaves out the leap day of
    // century years not divisible by 400.
    const uint32_t c = y / 100;
    const uint32_t ya = y - 100 * c;
    return (146097 * c) / 4 + (1461 * ya) / 4 + (153 * m + 2) / 5 + day + kDayOffset;
}

// ms must be below 86400000 to keep the hour within 0-23. For example, 50587250 gives
// 14:03:07.250.
void SplitMilliseconds(uint32_t ms, kxDateParts& parts) {
    const uint32_t s = ms / 1000;
    parts.hour = static_cast<uint16_t>(s / 3600);
    parts.minute = static_cast<uint16_t>((s % 3600) / 60);
    parts.second = static_cast<uint16_t>(s % 60);
    parts.millisecond = static_cast<uint16_t>(ms % 1000);
}

// std::tm counts years from 1900 and months from 0 and has no milliseconds, so the caller supplies
// those.
kxDateParts PartsFromTm(const std::tm& local, uint16_t millisecond) {
    kxDateParts parts;
    parts.year = static_cast<uint16_t>(local.tm_year + 1900);
    parts.month = static_cast<uint16_t>(local.tm_mon + 1);
    parts.day = static_cast<uint16_t>(local.tm_mday);
    parts.hour = static_cast<uint16_t>(local.tm_hour);
    parts.minute = static_cast<uint16_t>(local.tm_min);
    parts.second = static_cast<uint16_t>(local.tm_sec);
    parts.millisecond = millisecond;
    return parts;
}

}  // namespace

// --- Construction
// ---------------------------------------------------------------------------------------------

kxDate::kxDate(const kxDateParts& parts) {
    FromParts(parts);
}

kxDate::kxDate(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second,
               uint16_t millisecond) {
    FromParts(kxDateParts{year, month, day, hour, minute, second, millisecond});
}

kxDate::kxDate(const time_t& time) {
    // The result can be ignored: on failure m_value keeps its initial 0, the empty date.
    FromTimeT(&time);
}

kxDate kxDate::Now() {
    const std::tm local = platform::LocalTime(platform::Now());
    kxDateParts parts = PartsFromTm(local, 0);
    parts.hour = parts.minute = parts.second = 0;
    return kxDate(parts);
}

kxDate kxDate::NowPrecise() {
    const platform::TimePoint now = platform::Now();
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // The second remainder keeps the result in 0-999 before the epoch too: -1 gives 999, and
    // taking that off lands on the whole second before.
    const auto millisecond = static_cast<uint16_t>(((sinceEpoch % 1000) + 1000) % 1000);
    const auto whole = now - std::chrono::milliseconds(millisecond);
    return kxDate(PartsFromTm(platform::LocalTime(whole), millisecond));
}

// --- Conversions
// ----------------------------------------------------------------------------------------------

void kxDate::GetParts(kxDateParts& parts) const {
    // Cleared first so that an empty date gives zeros; YearOfCentury and CenturyStartYear rely on
    // this instead of testing IsEmpty.
    parts = kxDateParts{};
    if (IsEmpty()) return;
    uint32_t day;
    uint32_t ms;
    SplitValue(m_value, day, ms);
    CivilFromDay(day, parts);
    SplitMilliseconds(ms, parts);
}

void kxDate::FromParts(const kxDateParts& parts) {
    // Must come first: DayFromCivil checks nothing and would turn 31 April into 1 May.
    Validate(parts);
    double value = DayFromCivil(parts.year, parts.month, parts.day);
    if (parts.hour != 0 || parts.minute != 0 || parts.second != 0 || parts.millisecond != 0) {
        // At most 86399999, which fits 32 bits. Noon is 43200000 and adds 0.5.
        const uint32_t ms =
            parts.hour * 3600000u + parts.minute * 60000u + parts.second * 1000u + parts.millisecond;
        value += ms * (1.0 / kMsPerDay);
    }
    m_value = value;
}

// std::tm holds whole seconds, so milliseconds are dropped, not rounded.
bool kxDate::ToTimeT(time_t* time) const {
    if (time == nullptr || IsEmpty()) return false;
    kxDateParts parts;
    GetParts(parts);
    std::tm local{};
    local.tm_year = parts.year - 1900;
    local.tm_mon = parts.month - 1;
    local.tm_mday = parts.day;
    local.tm_hour = parts.hour;
    local.tm_min = parts.minute;
    local.tm_sec = parts.second;
    local.tm_isdst = -1;  // the C library decides whether summer time applies at this date
    const time_t result = std::mktime(&local);
    // mktime reports failure as -1, so the second just before the epoch is refused as well.
    // FromTimeT treats -1 the same way.
    if (result == static_cast<time_t>(-1)) return false;
    *time = result;
    return true;
}

bool kxDate::FromTimeT(const time_t* time) {
    if (time == nullptr || *time == static_cast<time_t>(-1)) return false;
    std::tm local{};
    if (localtime_r(time, &local) == nullptr) return false;
    // Parts that Validate refuses, such as a leap second given as 60, become false here instead of
    // an exception.
    try {
        FromParts(PartsFromTm(local, 0));
    } catch (const kxException&) {
        return false;
    }
    return true;
}

double kxDate::ToNumber() const {
    if (IsEmpty()) return 0;
    kxDateParts parts;
    GetParts(parts);
    // Noon on 5 January 2024 gives 20240105.5.
    return parts.year * 10000.0 + parts.month * 100.0 + parts.day + TimeFraction();
}

int32_t kxDate::DayNumber() const {
    return static_cast<int32_t>(m_value);
}

double kxDate::TimeFraction() const {
    return m_value - std::trunc(m_value);
}

uint32_t kxDate::SecondsOfDay() const {
    const double fraction = TimeFraction();
    if (IsEmpty() || fraction <= 0) return 0;
    // Rounds to the nearest second, as truncation could lose one when the fraction is stored
    // slightly low. For example, 0.25 gives 21600.
    return static_cast<uint32_t>(fraction * 86400.0 + 0.5);
}

uint32_t kxDate::MillisecondsOfDay() const {
    const double fraction = TimeFraction();
    if (IsEmpty() || fraction <= 0) return 0;
    return static_cast<uint32_t>(fraction * kMsPerDay + 0.5);
}

// --- Calendar queries
// -----------------------------------------------------------------------------------------

int kxDate::DayOfWeek() const {
    if (IsEmpty()) return 0;
    uint32_t day;
    uint32_t ms;
    SplitValue(m_value, day, ms);
    // Remainder 0 is a Monday and 6 a Sunday, which wraps to 1. Day 2460315 leaves 4 and gives 6,
    // a Friday.
    const uint32_t r = day % 7;
    return r == 6 ? 1 : static_cast<int>(r) + 2;
}

bool kxDate::IsWeekend() const {
    const int day = DayOfWeek();
    return day == 1 || day == 7;
}

bool kxDate::IsWeekday() const {
    return !IsWeekend();
}

int kxDate::DayOfYear() const {
    if (IsEmpty()) return 0;
    kxDateParts parts;
    GetParts(parts);
    uint32_t day;
    uint32_t ms;
    SplitValue(m_value, day, ms);
    // Uses the day from SplitValue, not DayNumber, so a time rounded up to midnight counts in the
    // same year as parts.year.
    return static_cast<int>(day - DayFromCivil(parts.year, 1, 1) + 1);
}

int kxDate::WeekOfYear() const {
    const int day = DayOfYear();
    // Weeks run from 1 January whatever its weekday: days 1-7 are week 1, day 8 is week 2 and day
    // 366 is week 53. The 0 of an empty date stays 0.
    return (day + 6) / 7;
}

int kxDate::DaysInYear() const {
    if (IsEmpty()) return 0;
    return InLeapYear() ? 366 : 365;
}

bool kxDate::InLeapYear() const {
    if (IsEmpty()) return false;
    kxDateParts parts;
    GetParts(parts);
    return IsLeapYear(parts.year);
}

bool kxDate::IsLeapYear(int year) {
    // So 2000 and 2024 are leap years and 1900 is not.
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int kxDate::DaysInMonth(int month, bool leapYear) {
    // Guards the table index below.
    if (month < 1 || month > 12) throw kxException(kxDateText::kInvalidMonthIndex, month);
    return kDaysPerMonth[month - 1] + (month == 2 && leapYear ? 1 : 0);
}

int kxDate::DaysInMonthOfYear(int month, int year) {
    return DaysInMonth(month, month == 2 && IsLeapYear(year));
}

int kxDate::YearOfCentury() const {
    kxDateParts parts;
    GetParts(parts);
    return parts.year % 100;
}

int kxDate::CenturyStartYear() const {
    kxDateParts parts;
    GetParts(parts);
    // The cast drops the years within the century: 2024 becomes 20, then 2000.
    return static_cast<int>(parts.year * 0.01) * 100;
}

int kxDate::PreviousYear() const {
    if (IsEmpty()) return 0;
    kxDateParts parts;
    GetParts(parts);
    return parts.year - 1;
}

int kxDate::NextYear() const {
    if (IsEmpty()) return 0;
    kxDateParts parts;
    GetParts(parts);
    return parts.year + 1;
}

kxDate kxDate::LastDayOfYear() const {
    kxDate last(*this);
    last.SetLastDayOfYear();
    return last;
}

void kxDate::SetLastDayOfYear() {
    if (IsEmpty()) return;
    kxDateParts parts;
    GetParts(parts);
    // Replaces the whole value, so the time of day is lost.
    m_value = DayFromCivil(parts.year, 12, 31);
}

bool kxDate::HasNoTime() const {
    // An exact comparison works because FromParts stores a whole number when all time parts are 0.
    return !IsEmpty() && TimeFraction() == 0;
}

// --- Arithmetic and comparison
// --------------------------------------------------------------------------------

void kxDate::AddDays(int32_t days) {
    // Adding a whole number keeps the time of day. A negative count moves back.
    if (!IsEmpty()) m_value += days;
}

void kxDate::SubtractDays(int32_t days) {
    if (!IsEmpty()) m_value -= days;
}

kxDate& kxDate::operator++() {
    AddDays(1);
    return *this;
}

kxDate& kxDate::operator--() {
    SubtractDays(1);
    return *this;
}

// Turns n units into days, with divisor as the number of units in a day: 36 hours / 24 = 1.5 days,
// so any excess carries into the date by itself. The direction is a flag applied to the double, so
// the lowest int32_t need not be negated as an integer.
void kxDate::AdjustTime(int32_t n, double divisor, bool add) {
    if (n == 0 || IsEmpty()) return;
    const double step = static_cast<double>(n) / divisor;
    m_value = add ? m_value + step : m_value - step;
}

void kxDate::AddHours(int32_t n) {
    AdjustTime(n, 24.0, true);
}
void kxDate::AddMinutes(int32_t n) {
    AdjustTime(n, 1440.0, true);
}
void kxDate::AddSeconds(int32_t n) {
    AdjustTime(n, 86400.0, true);
}
void kxDate::AddMilliseconds(int32_t n) {
    AdjustTime(n, kMsPerDay, true);
}
void kxDate::SubtractHours(int32_t n) {
    AdjustTime(n, 24.0, false);
}
void kxDate::SubtractMinutes(int32_t n) {
    AdjustTime(n, 1440.0, false);
}
void kxDate::SubtractSeconds(int32_t n) {
    AdjustTime(n, 86400.0, false);
}
void kxDate::SubtractMilliseconds(int32_t n) {
    AdjustTime(n, kMsPerDay, false);
}

kxDate kxDate::operator+(int days) const {
    kxDate result(*this);
    result.AddDays(days);
    return result;
}

kxDate kxDate::operator-(int days) const {
    kxDate result(*this);
    result.SubtractDays(days);
    return result;
}

int32_t kxDate::DaysBetween(const kxDate& other) const {
    if (IsEmpty() || other.IsEmpty()) return 0;
    // Counts midnights crossed, not full 24-hour spans: 23:00 to 01:00 the next day is 1.
    return std::abs(static_cast<int32_t>(m_value) - static_cast<int32_t>(other.m_value));
}

int kxDate::Compare(const kxDate& other) const {
    // Compares the exact doubles, time of day included. A default empty date is 0 and sorts before
    // any set date.
    if (m_value == other.m_value) return 0;
    return m_value > other.m_value ? 1 : -1;
}

// Replaces one part and rebuilds the value, with no clamping to the new month. To go from 31
// January to 15 February, call SetDay before SetMonth, since 31 February would throw.
template <typename Change>
void kxDate::ChangePart(Change change) {
    if (IsEmpty()) return;
    kxDateParts parts;
    GetParts(parts);
    change(parts);
    FromParts(parts);  // throws before the value changes
}

void kxDate::SetYear(uint16_t year) {
    ChangePart([&](kxDateParts& p) { p.year = year; });
}
void kxDate::SetMonth(uint16_t month) {
    ChangePart([&](kxDateParts& p) { p.month = month; });
}
void kxDate::SetDay(uint16_t day) {
    ChangePart([&](kxDateParts& p) { p.day = day; });
}
void kxDate::SetHour(uint16_t hour) {
    ChangePart([&](kxDateParts& p) { p.hour = hour; });
}
void kxDate::SetMinute(uint16_t minute) {
    ChangePart([&](kxDateParts& p) { p.minute = minute; });
}
void kxDate::SetSecond(uint16_t second) {
    ChangePart([&](kxDateParts& p) { p.second = second; });
}
void kxDate::SetMillisecond(uint16_t millisecond) {
    ChangePart([&](kxDateParts& p) { p.millisecond = millisecond; });
}

void kxDate::SetTimeFraction(const double& fraction) {
    // Written as a negated comparison so that NaN is refused too.
    if (IsEmpty() || !(fraction < 1)) return;
    if (fraction == 0) {
        m_value = std::trunc(m_value);
        return;
    }
    kxDateParts parts;
    GetParts(parts);
    // Half a millisecond is added so that the later cast rounds: 0.25 gives 21600000, which is
    // 06:00.
    const double ms = fraction * kMsPerDay + 0.5;
    if (ms < 0) {
        // A negative fraction is refused on its hour, which lies below 0.
        parts.hour = static_cast<uint16_t>(static_cast<int32_t>(std::floor(ms / 3600000.0)));
        Validate(parts);
        return;
    }
    SplitMilliseconds(static_cast<uint32_t>(ms), parts);
    FromParts(parts);
}

// --- Validation
// -----------------------------------------------------------------------------------------------

void kxDate::Validate(const kxDateParts& parts) {
    // Default-constructed parts stop here, as their year is 0.
    if (parts.year == 0) throw kxException(kxString(kxDateText::kYearZero));
    if (parts.month < 1 || parts.month > 12) throw kxException(kxDateText::kInvalidMonth, parts.month, 1, 12);
    // The month must already be checked, because DaysInMonth throws a different message for a bad
    // one.
    const int days = DaysInMonthOfYear(parts.month, parts.year);
    if (parts.day < 1 || parts.day > days) {
        throw kxException(kxDateText::kInvalidDay, parts.day, MonthName(parts.month, 2).Text(), 1, days);
    }
    // The time parts are unsigned, so testing the upper limit is enough.
    if (parts.hour > 23) throw kxException(kxDateText::kInvalidHour, parts.hour, 0, 23);
    if (parts.minute > 59) throw kxException(kxDateText::kInvalidMinute, parts.minute, 0, 59);
    if (parts.second > 59) throw kxException(kxDateText::kInvalidSecond, parts.second, 0, 59);
    if (parts.millisecond > 999)
        throw kxException(kxDateText::kInvalidMillisecond, parts.millisecond, 0, 999);
}

// --- kxString from a date
// -------------------------------------------------------------------------------------

kxString::kxString(const kxDate& date) : kxString(date.ToString()) {}

// Appends the date in style 1, such as 2024-01-05T14:03:07.250; an empty date adds no text.
kxString& kxString::operator+=(const kxDate& date) {
    return Append(date.ToString());
}
