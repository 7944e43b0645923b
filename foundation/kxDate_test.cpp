/*
 * Pins down how kxDate stores, checks, prints and moves dates. Most cases sit in tables: a loop
 * takes each row, calls kxDate and compares the outcome, with SCOPED_TRACE adding the row's label
 * to a failure. Dates are compared through PartsText and rejected input through Thrown, so the
 * expected values are plain strings. Tests that depend on local time use the EasternTime fixture,
 * and the one that reads the current time installs a manual clock first. The tests need no set
 * order, since the only object they share is the constant kSample.
 */
#include "foundation/kxDate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "foundation/kxException.h"
#include "platform/Clock.h"
#include "tests/support/ScopedTimeZone.h"

namespace {

// Runs the test under US Eastern time.
class EasternTime : public ::testing::Test {
protected:
    // Lives as long as the fixture object, which GoogleTest builds anew for each test, so the zone
    // is in place before the test body starts.
    testsupport::ScopedTimeZone tz_{testsupport::kEasternTime};
};

// Turns the outcome of an action into a string that a table can hold. Only kxException is caught;
// another exception type leaves the function and fails the test.
std::string Thrown(const std::function<void()>& action) {
    try {
        action();
    } catch (const kxException& e) {
        return e.Message().Text();
    }
    // Not a text kxDate produces, so a row for valid input can expect it just as a failing row
    // expects its message.
    return "<no exception>";
}

std::string Text(const kxString& text) {
    return text.Text();
}

// Zero padding gives fixed columns, so tests can cut the date off with substr(0, 10). An empty
// date shows as all zeros.
std::string PartsText(const kxDate& date) {
    kxDateParts p;
    date.GetParts(p);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second, p.millisecond);
    return text;
}

// 5 January 2024, 14:03:07.250, a Friday.
const kxDate kSample(2024, 1, 5, 14, 3, 7, 250);

}  // namespace

TEST(kxDateTest, DayNumbersAndWeekdays) {
    struct Case {
        uint16_t year, month, day;
        // The day count is the whole part and the time of day the fraction. These are Julian day
        // numbers, taken as whole at midnight: 1 January 2000 is 2451545.
        double value;
        int dayOfWeek;
    };
    const Case cases[] = {
        {2000, 1, 1, 2451545, 7},                                                         // Saturday
        {1970, 1, 1, 2440588, 5},                                                         // Thursday
        {1, 1, 1, 1721426, 2},                                                            // Monday
        {2024, 1, 5, 2460315, 6},                                                         // Friday
        {2024, 2, 29, 2460370, 5}, {1900, 3, 1, 2415080, 5}, {2023, 12, 31, 2460310, 1},  // Sunday
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const kxDate date(c.year, c.month, c.day);
        // Exact comparison works here because a double holds whole numbers of this size without
        // rounding.
        EXPECT_EQ(date.GetValue(), c.value);
        EXPECT_EQ(date.DayOfWeek(), c.dayOfWeek);
        EXPECT_EQ(date.IsWeekend(), c.dayOfWeek == 1 || c.dayOfWeek == 7);
        EXPECT_TRUE(date.HasNoTime());
        // Adding 10000 or 100 and cutting the first digit pads with zeros: year 1 becomes "10001"
        // and then "0001", month 2 becomes "102" and then "02".
        EXPECT_EQ(PartsText(date).substr(0, 10), std::to_string(10000 + c.year).substr(1) + "-" +
                                                     std::to_string(100 + c.month).substr(1) + "-" +
                                                     std::to_string(100 + c.day).substr(1));
    }
    const kxDate empty;
    // Day 0 is neither 1 nor 7, so an empty date counts as a weekday. Callers that care must ask
    // IsEmpty first.
    EXPECT_EQ(empty.DayOfWeek(), 0);
    EXPECT_FALSE(empty.IsWeekend());
    EXPECT_TRUE(empty.IsWeekday());
}

TEST(kxDateTest, PartsRoundTripWithMilliseconds) {
    const char* cases[] = {"2024-01-05 14:03:07.250", "2000-02-29 00:00:00.001", "1999-12-31 23:59:59.999",
                           "2024-07-01 12:00:00.000", "0001-01-01 00:00:01.500"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const std::string s(text);
        const kxDate date(static_cast<uint16_t>(std::stoi(s.substr(0, 4))),
                          static_cast<uint16_t>(std::stoi(s.substr(5, 2))),
                          static_cast<uint16_t>(std::stoi(s.substr(8, 2))),
                          static_cast<uint16_t>(std::stoi(s.substr(11, 2))),
                          static_cast<uint16_t>(std::stoi(s.substr(14, 2))),
                          static_cast<uint16_t>(std::stoi(s.substr(17, 2))),
                          static_cast<uint16_t>(std::stoi(s.substr(20, 3))));
        EXPECT_EQ(PartsText(date), s);
    }
    EXPECT_EQ(PartsText(kxDate()), "0000-00-00 00:00:00.000");

    // Within half a millisecond of midnight the parts carry into the next day instead of showing hour 24.
    kxDate late(2024, 1, 31);
    // A day has 86400000 ms, so this is 0.2 ms before the midnight that starts 1 February. That is
    // about five steps of the double, enough to stay below the whole number.
    late.SetValue(late.GetValue() + 1 - 0.2 / 86400000.0);
    EXPECT_EQ(PartsText(late), "2024-02-01 00:00:00.000");
    // The weekday has to carry along with the parts, or 1 February would be shown with the
    // Wednesday of 31 January.
    EXPECT_EQ(late.DayOfWeek(), kxDate(2024, 2, 1).DayOfWeek());

    // The date reads as the digits yyyymmdd and the time stays a fraction of a day: 2024 * 10000 +
    // 1 * 100 + 5, plus 0.5 for noon.
    EXPECT_DOUBLE_EQ(kxDate(2024, 1, 5, 12).ToNumber(), 20240105.5);
    // 14 * 3600 + 3 * 60 + 7 = 50587; the 250 ms are dropped here and appear in the next check.
    EXPECT_EQ(kSample.SecondsOfDay(), 50587u);
    EXPECT_EQ(kSample.MillisecondsOfDay(), 50587250u);
    EXPECT_EQ(kSample.DayNumber(), 2460315);
}

TEST(kxDateTest, ValidateTexts) {
    struct Case {
        kxDateParts parts;
        std::string message;
    };
    // Each failing row breaks a single part, mostly by one step past its limit. 1900 is no leap
    // year because a century year must divide by 400, while 2000 does and accepts 29 February.
    const Case cases[] = {
        {{0, 1, 1}, "Year cannot be zero."},
        {{2024, 0, 1}, "Invalid month: 0, valid months: 1 through 12."},
        {{2024, 13, 1}, "Invalid month: 13, valid months: 1 through 12."},
        {{2024, 1, 0}, "Invalid day: 0, valid days in Jan: 1 through 31."},
        {{1900, 2, 29}, "Invalid day: 29, valid days in Feb: 1 through 28."},
        {{2023, 4, 31}, "Invalid day: 31, valid days in Apr: 1 through 30."},
        {{2024, 1, 1, 24}, "Invalid hour: 24, valid hours: 0 through 23."},
        {{2024, 1, 1, 0, 60}, "Invalid minute: 60, valid minutes: 0 through 59."},
        {{2024, 1, 1, 0, 0, 60}, "Invalid second: 60, valid seconds: 0 through 59."},
        {{2024, 1, 1, 0, 0, 0, 1000}, "Invalid millisecond: 1000, valid milliseconds: 0 through 999."},
        {{2000, 2, 29}, "<no exception>"},
        {{2024, 2, 29}, "<no exception>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(Thrown([&] { kxDate::Validate(c.parts); }), c.message);
        // The constructor has to reject the same parts with the same text as Validate, so no
        // invalid date can be built from parts.
        EXPECT_EQ(Thrown([&] { kxDate date(c.parts); }), c.message);
    }
    EXPECT_EQ(Thrown([] { kxDate::DaysInMonth(13, false); }), "Index (13) is an invalid eMonths enum.");
    EXPECT_EQ(kxDate::DaysInMonth(2, true), 29);
    EXPECT_EQ(kxDate::DaysInMonthOfYear(2, 1900), 28);
    EXPECT_EQ(kxDate::DaysInMonthOfYear(2, 2000), 29);
}

// Styles 2 to 17 form groups of four, each row dropping one more unit of time until only the date
// is left. Styles 18 to 25 come in pairs, with and without the zone name. Styles 30 and 35 write
// 14:3:7 even though leading zeros are asked for. Numbers outside 1 to 35 give an empty text, not
// an exception.
TEST_F(EasternTime, DateStyles) {
    struct Case {
        int style;
        std::string text;
    };
    // Separator "/", leading zeros, 24-hour clock, time separator ":", date/time separator blank.
    const Case cases[] = {
        {1, "2024-01-05T14:03:07.250"},
        {2, "01/05/2024 14:03:07"},
        {3, "01/05/2024 14:03"},
        {4, "01/05/2024 14"},
        {5, "01/05/2024"},
        {6, "2024/01/05 14:03:07"},
        {7, "2024/01/05 14:03"},
        {8, "2024/01/05 14"},
        {9, "2024/01/05"},
        {10, "2024/05/01 14:03:07"},
        {11, "2024/05/01 14:03"},
        {12, "2024/05/01 14"},
        {13, "2024/05/01"},
        {14, "05/01/2024 14:03:07"},
        {15, "05/01/2024 14:03"},
        {16, "05/01/2024 14"},
        {17, "05/01/2024"},
        {18, "Jan 5 2024 14:03:07 EST"},
        {19, "Jan 5 2024 14:03:07"},
        {20, "Jan 5 2024 14:03 EST"},
        {21, "Jan 5 2024 14:03"},
        {22, "Jan 5 2024 14 EST"},
        {23, "Jan 5 2024 14"},
        {24, "Jan 5 2024 EST"},
        {25, "Jan 5 2024"},
        {26, "Fri, Jan 5, 2024 14:03:07"},
        {27, "Fri, Jan 5, 2024 14:03"},
        {28, "Fri, Jan 5, 2024 14"},
        {29, "Fri, Jan 5, 2024"},
        {30, "Fri Jan 5 14:3:7 EST 2024"},
        {31, "Friday, January 5, 2024 14:03:07"},
        {32, "Friday, January 5, 2024 14:03"},
        {33, "Friday, January 5, 2024 14"},
        {34, "Friday, January 5, 2024"},
        {35, "Friday January 5 14:3:7 EST 2024"},
        {0, ""},
        {36, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // The second argument chooses the 24-hour clock; the calls in the time test pass false
        // there and get "am" or "pm".
        EXPECT_EQ(Text(kSample.FormatDateTime(c.style, true, '/', ':', " ", true, true)), c.text);
        EXPECT_EQ(Text(kxDate().FormatDateTime(c.style, true, '/', ':', " ", true, true)), "");
    }
    // Summer time has its own zone name.
    EXPECT_EQ(Text(kxDate(2024, 7, 4, 9).FormatDate(24, '/', true)), "Jul 4 2024 EDT");
    EXPECT_EQ(Text(kSample.TimeZoneName(false)), "EST");
    EXPECT_EQ(Text(kSample.ToString()), "2024-01-05T14:03:07.250");
    EXPECT_EQ(Text(kSample.ToIsoString()), "2024-01-05T14:03:07.250");
    EXPECT_EQ(Text(kxString(kSample)), "2024-01-05T14:03:07.250");
}

// Styles 1 to 4 use the 12-hour clock and 5 to 8 repeat the same precisions on the 24-hour clock.
// Hour 0 must print as 12 am and hour 12 as 12 pm; 14 prints as 2 pm.
TEST(kxDateTest, TimeStylesAndTwelveHourClock) {
    struct Case {
        const char* name;
        kxDate date;
        int style;
        bool leadingZeros;
        std::string text;
    };
    const Case cases[] = {
        {"style 1", kSample, 1, true, "02:03:07.250 pm"},
        {"style 2", kSample, 2, true, "02:03:07 pm"},
        {"style 3", kSample, 3, true, "02:03 pm"},
        {"style 4", kSample, 4, true, "02 pm"},
        {"style 5", kSample, 5, true, "14:03:07.250"},
        {"style 6", kSample, 6, true, "14:03:07"},
        {"style 7", kSample, 7, true, "14:03"},
        {"style 8", kSample, 8, true, "14"},
        {"no zeros", kSample, 5, false, "14:3:7.250"},
        {"midnight", kxDate(2024, 1, 5, 0, 5, 9), 2, true, "12:05:09 am"},
        {"noon", kxDate(2024, 1, 5, 12, 30), 2, true, "12:30:00 pm"},
        {"eleven am", kxDate(2024, 1, 5, 11, 59, 59), 2, false, "11:59:59 am"},
        {"style 9", kSample, 9, true, ""},
        {"style 0", kSample, 0, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text(c.date.FormatTime(c.style, ':', c.leadingZeros)), c.text);
    }

    // Date style 2 on the 12-hour clock with "/", ":" and a blank.
    EXPECT_EQ(Text(kxDate(2024, 1, 5, 0, 5, 9).FormatDateTime(2, false, '/', ':', " ", true, true)),
              "01/05/2024 12:05:09 am");
    EXPECT_EQ(Text(kxDate(2024, 1, 5, 12, 30).FormatDateTime(2, false, '/', ':', " ", true, true)),
              "01/05/2024 12:30:00 pm");
    // FormatDate of a style with a time: the time follows at once, without separators.
    EXPECT_EQ(Text(kSample.FormatDate(2, '/', true)), "01/05/2024140307");
    // A null separator means none at all, so without leading zeros 1, 5 and 2024 run together.
    EXPECT_EQ(Text(kSample.FormatDate(5, '\0', false)), "152024");
    EXPECT_EQ(Text(kSample.FormatStrftime(kxString("%A %d %B %Y %H:%M:%S %j"))),
              "Friday 05 January 2024 14:03:07 005");
}

TEST(kxDateTest, CalendarQueries) {
    struct Case {
        kxDate date;
        int dayOfYear;
        int week;
    };
    // 1 January 2023 is a Sunday, so counting blocks of seven days and counting weeks from Sunday
    // agree: day 7 ends week 1, day 49 ends week 7 and day 365 opens week 53.
    const Case cases[] = {
        {kxDate(2023, 1, 1), 1, 1},      {kxDate(2023, 1, 7, 23, 59), 7, 1},
        {kxDate(2023, 1, 8), 8, 2},      {kxDate(2023, 2, 18), 49, 7},
        {kxDate(2023, 2, 19), 50, 8},    {kxDate(2023, 12, 31), 365, 53},
        {kxDate(2024, 12, 31), 366, 53}, {kxDate(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dayOfYear);
        EXPECT_EQ(c.date.DayOfYear(), c.dayOfYear);
        EXPECT_EQ(c.date.WeekOfYear(), c.week);
    }
    const kxDate date(2024, 6, 15, 10);
    EXPECT_EQ(date.DaysInYear(), 366);
    EXPECT_TRUE(date.InLeapYear());
    EXPECT_EQ(date.YearOfCentury(), 24);
    EXPECT_EQ(date.CenturyStartYear(), 2000);
    EXPECT_EQ(date.PreviousYear(), 2023);
    EXPECT_EQ(date.NextYear(), 2025);
    EXPECT_EQ(PartsText(date.LastDayOfYear()), "2024-12-31 00:00:00.000");
    EXPECT_TRUE(kxDate().LastDayOfYear().IsEmpty());
    EXPECT_EQ(Text(date.GetDayName(1)), "Saturday");
    EXPECT_EQ(Text(date.GetMonthName(3)), "J");
    // A number out of range gives an empty name here, while DaysInMonth throws for the same month
    // 13.
    EXPECT_EQ(Text(kxDate::MonthName(13, 1)), "");
    EXPECT_EQ(Text(kxDate::DayName(0, 2)), "");
}

TEST(kxDateTest, ArithmeticAcrossBoundaries) {
    struct Case {
        const char* name;
        kxDate start;
        std::function<void(kxDate&)> step;
        std::string result;
    };
    const Case cases[] = {
        {"day across month", kxDate(2024, 1, 31), [](kxDate& d) { d.AddDays(1); }, "2024-02-01 00:00:00.000"},
        {"leap day", kxDate(2024, 2, 28), [](kxDate& d) { ++d; }, "2024-02-29 00:00:00.000"},
        {"no leap day", kxDate(2023, 2, 28), [](kxDate& d) { ++d; }, "2023-03-01 00:00:00.000"},
        {"back across year", kxDate(2024, 1, 1), [](kxDate& d) { --d; }, "2023-12-31 00:00:00.000"},
        {"hours across year", kxDate(2023, 12, 31, 23), [](kxDate& d) { d.AddHours(2); },
         "2024-01-01 01:00:00.000"},
        {"minutes back", kxDate(2024, 3, 1, 0, 10), [](kxDate& d) { d.SubtractMinutes(20); },
         "2024-02-29 23:50:00.000"},
        {"negative seconds", kxDate(2024, 1, 1), [](kxDate& d) { d.AddSeconds(-1); },
         "2023-12-31 23:59:59.000"},
        {"milliseconds", kxDate(2024, 1, 1, 23, 59, 59, 999), [](kxDate& d) { d.AddMilliseconds(1); },
         "2024-01-02 00:00:00.000"},
        {"subtract days", kxDate(2024, 3, 1), [](kxDate& d) { d.SubtractDays(366); },
         "2023-03-01 00:00:00.000"},
        {"empty stays empty", kxDate(),
         [](kxDate& d) {
             // Without the rule for empty dates, 0 + 5 + 3 / 24 would be 5.125, a positive value
             // that no longer counts as empty.
             d.AddDays(5);
             d.AddHours(3);
         },
         "0000-00-00 00:00:00.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows are constant and the steps change their argument, so each step works on a copy.
        kxDate date = c.start;
        c.step(date);
        EXPECT_EQ(PartsText(date), c.result);
    }
    EXPECT_EQ(PartsText(kxDate(2024, 2, 28) + 2), "2024-03-01 00:00:00.000");
    EXPECT_EQ(PartsText(kxDate(2024, 3, 1) - 1), "2024-02-29 00:00:00.000");
    EXPECT_TRUE((kxDate() + 3).IsEmpty());
    // The gap is 365 days and 22 hours; whole days count, so it must not round up to 366.
    EXPECT_EQ(kxDate(2024, 1, 1, 23).DaysBetween(kxDate(2023, 1, 1, 1)), 365);
    // An empty operand gives 0 instead of the full day number, so 0 alone does not prove that both
    // dates are the same day.
    EXPECT_EQ(kxDate(2024, 1, 1).DaysBetween(kxDate()), 0);
    EXPECT_EQ(kxDate(2024, 1, 1).Compare(kxDate(2024, 1, 1, 0, 0, 0, 1)), -1);
    EXPECT_EQ(kSample.Compare(kSample), 0);
}

TEST(kxDateTest, SettersValidateAndKeepTheValueOnFailure) {
    kxDate date(2024, 2, 29, 10, 30);
    EXPECT_EQ(Thrown([&] { date.SetYear(2023); }), "Invalid day: 29, valid days in Feb: 1 through 28.");
    // A failed setter must leave the date as it was, so the new parts have to be checked before
    // the value is replaced.
    EXPECT_EQ(PartsText(date), "2024-02-29 10:30:00.000");
    // The order matters, since each setter checks the whole date: 2028 is a leap year and keeps 29
    // February, and March must be set before day 31 is valid.
    date.SetYear(2028);
    date.SetMonth(3);
    date.SetDay(31);
    date.SetHour(23);
    date.SetMinute(59);
    date.SetSecond(58);
    date.SetMillisecond(7);
    EXPECT_EQ(PartsText(date), "2028-03-31 23:59:58.007");
    EXPECT_EQ(Thrown([&] { date.SetHour(24); }), "Invalid hour: 24, valid hours: 0 through 23.");

    date.SetTimeFraction(0.5);
    EXPECT_EQ(PartsText(date), "2028-03-31 12:00:00.000");
    date.SetTimeFraction(1.0);  // ignored
    EXPECT_EQ(PartsText(date), "2028-03-31 12:00:00.000");
    date.SetTimeFraction(0);
    EXPECT_TRUE(date.HasNoTime());
    // A negative fraction throws, whereas 1.0 above is passed over silently; in both cases the
    // stored time stays.
    EXPECT_NE(Thrown([&] { date.SetTimeFraction(-0.25); }), "<no exception>");
    EXPECT_TRUE(date.HasNoTime());

    kxDate empty;
    empty.SetYear(2024);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST_F(EasternTime, TimeTAndClock) {
    // A summer date converts with summer time and comes back unchanged.
    const kxDate summer(2024, 7, 4, 9, 30, 15);
    time_t t = 0;
    ASSERT_TRUE(summer.ToTimeT(&t));
    // Summer time is four hours behind UTC, so 09:30:15 becomes 13:30:15; using the winter offset
    // of five hours would give a result 3600 too high.
    EXPECT_EQ(t, 1720099815);  // 13:30:15 UTC
    const kxDate back(t);
    EXPECT_EQ(PartsText(back), "2024-07-04 09:30:15.000");
    EXPECT_FALSE(kxDate().ToTimeT(&t));
    EXPECT_FALSE(summer.ToTimeT(nullptr));
    kxDate unchanged(2020, 1, 1);
    // -1 is what the C time functions return on failure, so it is refused and the date keeps its
    // value.
    const time_t bad = -1;
    EXPECT_FALSE(unchanged.FromTimeT(&bad));
    EXPECT_EQ(PartsText(unchanged), "2020-01-01 00:00:00.000");

    platform::ManualClock clock(std::chrono::system_clock::from_time_t(1720099815) +
                                std::chrono::milliseconds(42));
    // Declared after the clock and therefore destroyed before it, so the manual clock outlives its
    // use here.
    platform::ScopedClock scoped(clock);
    // Now keeps only the local date, while NowPrecise also keeps the time down to the clock's 42
    // ms.
    EXPECT_EQ(PartsText(kxDate::Now()), "2024-07-04 00:00:00.000");
    EXPECT_TRUE(kxDate::Now().HasNoTime());
    EXPECT_EQ(PartsText(kxDate::NowPrecise()), "2024-07-04 09:30:15.042");
}

// A value at or below 0 (arithmetic before the start of the day count) is empty everywhere.
TEST(kxDateTest, NegativeValueIsEmpty) {
    kxDate negative;
    negative.SetValue(-3.25);
    EXPECT_TRUE(negative.IsEmpty());
    EXPECT_EQ(PartsText(negative), "0000-00-00 00:00:00.000");
    EXPECT_EQ(Text(negative.ToString()), "");
    EXPECT_EQ(Text(negative.FormatTime(6, ':', true)), "");
    EXPECT_EQ(Text(negative.FormatStrftime(kxString("%Y"))), "");
    EXPECT_EQ(negative.DayOfWeek(), 0);
    EXPECT_EQ(negative.ToNumber(), 0.0);
    EXPECT_EQ(negative.SecondsOfDay(), 0u);
    negative.AddDays(10);
    // Adding 10 days would give 6.75, which is above 0 and would turn an empty date into a real
    // one; the value must stay untouched.
    EXPECT_EQ(negative.GetValue(), -3.25);
}
