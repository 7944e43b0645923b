// The fixed texts of kxDate and its parser: names, clock suffixes and exception messages. Constant data: any
// thread may read it.
#pragma once

#include "foundation/Layer.h"

namespace kxDateText {

// Index 0 is January while kxDate counts months from 1, so a lookup needs month - 1: June, month
// 6, is entry 5. Months 0 and 13 have no entry and must be turned away before the lookup.
inline constexpr const char* kMonthNames[12] = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};
// Day numbers run from 1 for Sunday to 7 for Saturday, so Friday, day 6, is entry 5. An empty date
// has day number 0, which would give index -1.
inline constexpr const char* kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};
inline constexpr char kAm[] = "am";
inline constexpr char kPm[] = "pm";

inline constexpr char kCreateFailed[] = "Failed to properly create an instance of \"kxDate\".";
inline constexpr char kInvalidMonthIndex[] = "Index (%d) is an invalid eMonths enum.";

// Validation.
inline constexpr char kYearZero[] = "Year cannot be zero.";
// The arguments are the rejected value, then the lowest and the highest allowed one; the hour,
// minute, second and millisecond texts below take the same three.
inline constexpr char kInvalidMonth[] = "Invalid month: %d, valid months: %d through %d.";
// The month name comes second, ahead of the limits, so this text takes four arguments, for example
// 29, "Feb", 1 and 28.
inline constexpr char kInvalidDay[] = "Invalid day: %d, valid days in %s: %d through %d.";
inline constexpr char kInvalidHour[] = "Invalid hour: %d, valid hours: %d through %d.";
inline constexpr char kInvalidMinute[] = "Invalid minute: %d, valid minutes: %d through %d.";
inline constexpr char kInvalidSecond[] = "Invalid second: %d, valid seconds: %d through %d.";
inline constexpr char kInvalidMillisecond[] = "Invalid millisecond: %d, valid milliseconds: %d through %d.";

// Parsing.
inline constexpr char kTooShort[] = "Date string too short: \"%s\".";
inline constexpr char kUnknownStyle[] = "Unknown date format type.";
inline constexpr char kNotIso[] = "Date string does not conform to ISO8601 standard: \"%s\".";
inline constexpr char kDigitsLength[] = "Date/Time string too %s: \"%s\".";
inline constexpr char kFormattingCount[] = "Date/Time string contains too %s formatting characters: \"%s\"";
inline constexpr char kNoTimeExpected[] = "Date string should not contain a time portion: \"%s\"";
inline constexpr char kTrailing[] =
    "Date/Time string contains an unknown component at the end of the string: \"%s\".";
// The count comes before the input text. With printf-style formatting a swapped pair would treat
// the integer as a string pointer.
inline constexpr char kTooFewParts[] =
    "Dates of this format must contain at least three parts. Only %d parts were found in: \"%s\".";
inline constexpr char kTooManyParts[] =
    "Dates of this format must contain at least three parts and no more than five. %d parts were found in: "
    "\"%s\".";
inline constexpr char kSixParts[] =
    "Dates of this format must contain six parts. %d parts were found in: \"%s\".";
inline constexpr char kThreeTimeParts[] =
    "Dates of this format must contain three time parts. %d time parts were found in: \"%s\".";
inline constexpr char kInvalidMonthName[] = "Invalid month name: \"%s\".";

}  // namespace kxDateText
