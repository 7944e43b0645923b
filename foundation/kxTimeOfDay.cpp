/*
 * Stores a clock time as one count of seconds since midnight and converts it to and from fields,
 * texts and day fractions. Combine builds the count from hour, minute and second, and the three
 * field getters take it apart again; the setters, the parser and the formatting rest on these two
 * directions. SetText, Set and FromDayFraction reset to kUnset first, so that refused input leaves
 * no old value behind. The kxString members that accept a time are implemented here as well.
 */
#include "foundation/kxTimeOfDay.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "foundation/kxDateText.h"
#include "platform/Clock.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int32_t Combine(int hour, int minute, int second) {
    return hour * 3600 + minute * 60 + second;
}

// Floating remainder a - floor(a / n) * n, truncated.
int Modulo(double a, double n) {
    return static_cast<int>(a - std::floor(a / n) * n);
}

kxString FieldText(int value, bool pad) {
    kxString text = kxString::Formatted("%d", value);
    if (pad && text.Length() == 1) text.Prepend("0", 1);
    return text;
}

}  // namespace

kxTimeOfDay::kxTimeOfDay(int seconds) : m_seconds(seconds >= 0 && seconds <= kEndOfDay ? seconds : kUnset) {}

// The cast drops the fraction, so 59.9 becomes 59 and -0.5 becomes 0. NaN fails the comparisons
// and gives unset.
kxTimeOfDay::kxTimeOfDay(double seconds)
    : m_seconds(seconds > -1 && seconds <= kEndOfDay ? static_cast<int32_t>(seconds) : kUnset) {}

kxTimeOfDay::kxTimeOfDay(const kxString& text) {
    Parse(text, *this);
}

bool kxTimeOfDay::SetText(const kxString& text) {
    // Parse leaves its target alone when it refuses a time, so the old value has to go first. A
    // true result can still come with an unset value, as for "25:00", so callers also need IsSet.
    m_seconds = kUnset;
    return Parse(text, *this);
}

bool kxTimeOfDay::Set(int hour, int minute, int second) {
    m_seconds = kUnset;
    // A minute or second of 60 is let through and carries over in the sum: 10:60:00 gives 39600,
    // the same as 11:00:00.
    if (hour < 0 || minute < 0 || second < 0 || hour > 24 || minute > 60 || second > 60) return false;
    const int32_t total = Combine(hour, minute, second);
    m_seconds = total > kEndOfDay ? kUnset : total;
    return true;
}

void kxTimeOfDay::FromDayFraction(double fraction) {
    m_seconds = kUnset;
    // Whole days are dropped, so 1.25 becomes 0.25 and gives 21600. Exactly 1 is kept here, but
    // Modulo wraps its hour, minute and second to 0, which is midnight.
    if (fraction > 1) fraction -= std::floor(fraction);
    if (fraction < 0) return;
    const int32_t total =
        Combine(Modulo(fraction * 24, 24), Modulo(fraction * 1440, 60), Modulo(fraction * 86400, 60));
    m_seconds = total > kEndOfDay ? kUnset : total;
}

kxTimeOfDay kxTimeOfDay::Now() {
    const std::tm local = platform::LocalTime(platform::Now());
    return kxTimeOfDay(Combine(local.tm_hour, local.tm_min, local.tm_sec));
}

bool kxTimeOfDay::Parse(const kxString& text, kxTimeOfDay& target) {
    const kxString::size_type length = text.Length();
    if (length == 0) return false;
    int fields[3] = {0, 0, 0};
    bool sawDigit = false;
    kxString::size_type pos = 0;
    for (int field = 0; field < 3 && pos < length; ++field) {
        int taken = 0;
        // Blanks count towards the two characters of a field. In "9: 5: 3" the first field ends at
        // the colon after one character, the others take a blank and a digit, and the sum is
        // 32703; "093015" splits into 09, 30 and 15 without any separator.
        while (pos < length && taken < 2) {
            const char c = text.GetAt(pos);
            if (IsDigit(c)) {
                fields[field] = fields[field] * 10 + (c - '0');
                sawDigit = true;
            } else if (c != ' ') {
                break;
            }
            ++taken;
            ++pos;
        }
        // A third digit or blank starts the next field; any other character ends this one and is skipped.
        if (pos < length && taken < 2)
            ++pos;
        else if (pos < length && !IsDigit(text.GetAt(pos)) && text.GetAt(pos) != ' ')
            ++pos;
    }
    if (!sawDigit) return false;

    int hour = fields[0];
    const kxString lower = kxString::LowerCopy(text);
    if (lower.Find(kxString(kxDateText::kPm)) != kxString::npos) {
        if (hour < 12) hour += 12;
    } else if (lower.Find(kxString(kxDateText::kAm)) != kxString::npos && hour == 12) {
        hour = 0;  // 12:xx am is just after midnight
    }
    const int32_t total = Combine(hour, fields[1], fields[2]);
    // "24:59:59" adds up to 89999, above 86400, so target keeps its value, yet the result is true
    // because digits were read.
    if (hour <= 24 && fields[1] <= 60 && fields[2] <= 60 && total <= kEndOfDay) target.m_seconds = total;
    return true;
}

int kxTimeOfDay::GetHour() const {
    return m_seconds < 0 ? 0 : m_seconds / 3600;
}
int kxTimeOfDay::GetMinute() const {
    return m_seconds < 0 ? 0 : (m_seconds / 60) % 60;
}
int kxTimeOfDay::GetSecond() const {
    return m_seconds < 0 ? 0 : m_seconds % 60;
}

bool kxTimeOfDay::SetField(int value, int maximum, int which) {
    // A value of -1 wraps to 65535 here, so the one comparison with maximum refuses it as well.
    const auto field = static_cast<uint16_t>(value);
    if (field > maximum) return false;
    if (m_seconds < 0) m_seconds = 0;
    int parts[3] = {GetHour(), GetMinute(), GetSecond()};
    parts[which] = field;
    m_seconds = Combine(parts[0], parts[1], parts[2]);
    return true;
}

bool kxTimeOfDay::SetHour(int hour) {
    return SetField(hour, 24, 0);
}
bool kxTimeOfDay::SetMinute(int minute) {
    return SetField(minute, 59, 1);
}
bool kxTimeOfDay::SetSecond(int second) {
    return SetField(second, 59, 2);
}

double kxTimeOfDay::ToDayFraction() const {
    // Unset and midnight both give 0.0; only IsSet tells them apart.
    return m_seconds < 1 ? 0.0 : m_seconds / 86400.0;
}

kxString kxTimeOfDay::HourText(bool pad) const {
    // The field getters return 0 for an unset time, so without this check a missing time would
    // read as midnight.
    return IsSet() ? FieldText(GetHour(), pad) : kxString();
}
kxString kxTimeOfDay::MinuteText(bool pad) const {
    return IsSet() ? FieldText(GetMinute(), pad) : kxString();
}
kxString kxTimeOfDay::SecondText(bool pad) const {
    return IsSet() ? FieldText(GetSecond(), pad) : kxString();
}

kxString kxTimeOfDay::CompactText() const {
    if (!IsSet()) return kxString();
    return HourText(true) + MinuteText(true) + SecondText(true);
}

kxString kxTimeOfDay::Text(bool pad, bool twelveHour, char separator) const {
    if (!IsSet()) return kxString();
    int hour = GetHour();
    const char* suffix = nullptr;
    if (twelveHour) {
        // The suffix is taken from the 24-hour value before hour changes: 0 becomes 12 am, 13
        // becomes 1 pm and 24 becomes 12 pm.
        suffix = hour < 12 ? kxDateText::kAm : kxDateText::kPm;
        if (hour == 0) hour = 12;
        if (hour > 12) hour -= 12;
    }
    kxString text = FieldText(hour, pad);
    if (separator != '\0') text.AppendChar(separator);
    text.Append(MinuteText(pad));
    if (separator != '\0') text.AppendChar(separator);
    text.Append(SecondText(pad));
    if (suffix != nullptr) {
        text.AppendChar(' ');
        text.Append(suffix);
    }
    return text;
}

int kxTimeOfDay::Compare(const kxTimeOfDay& other) const {
    if (m_seconds == other.m_seconds) return 0;
    return m_seconds < other.m_seconds ? -1 : 1;
}

bool kxTimeOfDay::IsWithin(const kxTimeOfDay& other, int tolerance) const {
    // Equal times pass before the tolerance is looked at, so a negative tolerance still accepts
    // them but no other pair of set times.
    if (!IsSet() || !other.IsSet() || m_seconds == other.m_seconds) return true;
    const int cap = tolerance > kEndOfDay ? kEndOfDay : tolerance;
    return std::abs(m_seconds - other.m_seconds) <= cap;
}

// --- kxString from a time of day
// ------------------------------------------------------------------------------

kxString::kxString(const kxTimeOfDay& time) : kxString(time.Text(true, false, ':')) {}

// An unset time appends nothing, because Text returns an empty string for it.
kxString& kxString::operator+=(const kxTimeOfDay& time) {
    return Append(time.Text(true, false, ':'));
}
