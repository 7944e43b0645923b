// kxDate: a date and time of day as one double (Julian day number plus the elapsed fraction of the day), with
// calendar parts, texts in 35 date and 8 time styles, parsing, validation and arithmetic. A plain value: each
// thread works on its own copies; the name tables are constant.
#pragma once

#include <cstdint>
#include <ctime>

#include "foundation/Layer.h"
#include "foundation/kxString.h"
#include "foundation/kxWipingString.h"

// The calendar parts of a kxDate.
struct kxDateParts {
    uint16_t year = 0;
    uint16_t month = 0;        // 1-12
    uint16_t day = 0;          // 1-31
    uint16_t hour = 0;         // 0-23
    uint16_t minute = 0;       // 0-59
    uint16_t second = 0;       // 0-59
    uint16_t millisecond = 0;  // 0-999
};

class kxDate {
public:
    enum eMonths {
        January = 1,
        February,
        March,
        April,
        May,
        June,
        July,
        August,
        September,
        October,
        November,
        December
    };
    // Date styles 1-35 of Format; 0 asks the parser to find the style.
    enum eDateFormats { eDetectDateFormat = 0, eIso8601 = 1, eLastDateFormat = 35 };
    // Time styles 1-8: 1-4 on the 12-hour clock, 5-8 on the 24-hour clock.
    enum eTimeFormats { eFirstTimeFormat = 1, eLastTimeFormat = 8 };

    // --- Construction
    // ---------------------------------------------------------------------------------------
    kxDate() = default;
    // Validated parts; an invalid part throws kxException with the Validate message.
    explicit kxDate(const kxDateParts& parts);
    kxDate(uint16_t year, uint16_t month, uint16_t day, uint16_t hour = 0, uint16_t minute = 0,
           uint16_t second = 0, uint16_t millisecond = 0);
    // Local time of a time_t; a value that cannot be converted leaves the date empty.
    explicit kxDate(const time_t& time);
    // Parses text in a date style (0 finds the style) and validates; throws kxException and leaves nothing.
    kxDate(const kxString& text, int style);

    // Today's local date at midnight, from the platform clock.
    static kxDate Now();
    // The local date and time now, with milliseconds, from the platform clock.
    static kxDate NowPrecise();

    // --- The stored value
    // ----------------------------------------------------------------------------------- The day count
    // itself (0 empty); typed values store and restore dates through it.
    double GetValue() const { return m_value; }
    void SetValue(double value) { m_value = value; }
    bool IsEmpty() const { return m_value <= 0; }

    // --- Conversions
    // ---------------------------------------------------------------------------------------- All zeros for
    // an empty date. A time within half a millisecond of midnight reads as the next day 00:00.
    void GetParts(kxDateParts& parts) const;
    void FromParts(const kxDateParts& parts);
    // False for a null target, an empty date or a failed conversion; summer time is decided by the C library.
    bool ToTimeT(time_t* time) const;
    // False, and the date unchanged, for -1 or a failed local-time conversion.
    bool FromTimeT(const time_t* time);
    // year * 10000 + month * 100 + day plus the fraction of the day; 0 when empty.
    double ToNumber() const;
    int32_t DayNumber() const;
    double TimeFraction() const;
    uint32_t SecondsOfDay() const;
    uint32_t MillisecondsOfDay() const;

    // --- Formatting (empty text for an empty date)
    // ---------------------------------------------------------- Either style may be null; a NUL separator
    // character writes none; a null date/time separator puts nothing between date and time.
    kxString Format(const int* dateStyle, const int* timeStyle, char dateSeparator, char timeSeparator,
                    const char* dateTimeSeparator, bool dateLeadingZeros, bool timeLeadingZeros) const;
    kxString FormatDate(int style, char separator, bool leadingZeros) const;
    kxString FormatTime(int style, char separator, bool leadingZeros) const;
    kxString FormatDateTime(int dateStyle, bool twentyFourHour, char dateSeparator, char timeSeparator,
                            const char* dateTimeSeparator, bool dateLeadingZeros,
                            bool timeLeadingZeros) const;
    // Date style 1: 2024-01-05T14:03:07.250.
    kxString ToString() const;
    kxWipingString ToIsoString() const;
    kxString FormatStrftime(const kxString& format) const;
    // Name kind 2: three letters, 3: one letter, otherwise the full name; empty outside the range.
    static kxString DayName(int day, int kind);
    static kxString MonthName(int month, int kind);
    kxString GetDayName(int kind) const;
    kxString GetMonthName(int kind) const;
    // The local zone name at this date ("%Z"); abbreviated, a name of several words becomes their initials.
    kxString TimeZoneName(bool abbreviate) const;

    // --- Calendar queries (0 or false for an empty date)
    // ----------------------------------------------------
    int DayOfWeek() const;  // 1 Sunday to 7 Saturday
    bool IsWeekend() const;
    bool IsWeekday() const;
    int DayOfYear() const;
    int WeekOfYear() const;
    int DaysInYear() const;
    bool InLeapYear() const;
    static bool IsLeapYear(int year);
    // A month outside 1-12 throws kxException.
    static int DaysInMonth(int month, bool leapYear);
    static int DaysInMonthOfYear(int month, int year);
    int YearOfCentury() const;
    int CenturyStartYear() const;
    int PreviousYear() const;
    int NextYear() const;
    kxDate LastDayOfYear() const;
    void SetLastDayOfYear();
    bool HasNoTime() const;

    // --- Arithmetic and comparison (in place only on a set date)
    // --------------------------------------------
    void AddDays(int32_t days);
    void SubtractDays(int32_t days);
    kxDate& operator++();
    kxDate& operator--();
    void AddHours(int32_t n);
    void AddMinutes(int32_t n);
    void AddSeconds(int32_t n);
    void AddMilliseconds(int32_t n);
    void SubtractHours(int32_t n);
    void SubtractMinutes(int32_t n);
    void SubtractSeconds(int32_t n);
    void SubtractMilliseconds(int32_t n);
    kxDate operator+(int days) const;
    kxDate operator-(int days) const;
    int32_t DaysBetween(const kxDate& other) const;
    int Compare(const kxDate& other) const;

    // Setters validate through FromParts: an invalid result throws and leaves the value.
    void SetYear(uint16_t year);
    void SetMonth(uint16_t month);
    void SetDay(uint16_t day);
    void SetHour(uint16_t hour);
    void SetMinute(uint16_t minute);
    void SetSecond(uint16_t second);
    void SetMillisecond(uint16_t millisecond);
    // Nothing unless set and fraction < 1; 0 drops the time.
    void SetTimeFraction(const double& fraction);

    // --- Parsing and validation (kxException)
    // --------------------------------------------------------------- Reads text in a date style into parts
    // (0 finds the style). A number too large for its field (above 65535) is refused, never wrapped: as a
    // text not in ISO 8601 (style 1), as an invalid month name (a month), otherwise as "too long".
    static void Parse(const kxString& text, int style, kxDateParts& parts);
    static void Validate(const kxDateParts& parts);

private:
    void AdjustTime(int32_t n, double divisor, bool add);
    template <typename Change>
    void ChangePart(Change change);

    double m_value = 0.0;
};
