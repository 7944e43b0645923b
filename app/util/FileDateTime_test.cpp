/*
 * Checks the date class end to end: text or calendar fields go in, a file time is held, and
 * fields, texts or a difference come out. Several tests run a table of cases in a loop, with the
 * case name put into the failure trace. Expected values are literals or come from the
 * seven-argument constructor, so a fault in that constructor could touch more than one test.
 * Results that depend on the present moment are fixed by a manual clock, and local texts also by a
 * zone set for the case. Both are scoped objects that must be alive while the value is built or
 * formatted.
 */
#include "app/util/FileDateTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "platform/Clock.h"
#include "tests/support/ScopedTimeZone.h"

namespace {

// Builds a clock reading from UTC fields. timegm reads the fields as UTC whatever zone is set,
// whereas mktime would shift them by the local offset. std::tm counts years from 1900 and months
// from 0, so March 2018 is stored as 118 and 2.
platform::TimePoint Utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

TEST(FileDateTimeTest, StampRoundTripAndFieldsOfTheValue) {
    CFileDateTime value;
    ASSERT_TRUE(value.ParseStamp("20181003142501"));
    FileTimeFields f;
    ASSERT_TRUE(value.GetSystemTime(&f));
    EXPECT_EQ(f.year, 2018);
    EXPECT_EQ(f.month, 10);
    EXPECT_EQ(f.day, 3);
    EXPECT_EQ(f.dayOfWeek, 3);  // a Wednesday
    EXPECT_EQ(f.hour, 14);
    EXPECT_EQ(f.minute, 25);
    EXPECT_EQ(f.second, 1);
    EXPECT_EQ(f.milliseconds, 0);
    EXPECT_EQ(value.FormatStamp(), "20181003142501");
    // The stamp carries no milliseconds, so the equality holds only against a value whose
    // milliseconds are 0.
    EXPECT_EQ(value, CFileDateTime(2018, 10, 3, 14, 25, 1, 0));
}

// Separates the two ways a parser returns false: pieces that form no date leave the old value,
// while a real date outside 2010 to 2115 is stored and then reported as not valid. The return
// value alone does not tell them apart, so the value is checked as well.
TEST(FileDateTimeTest, ParsersOnAnObjectHoldingAValidValue) {
    struct Case {
        const char* name;
        bool stamp;  // ParseStamp, else ParseFields
        const char* text;
        bool result;
        const char* valueAfter;  // FormatFields afterwards
    };
    const char* kept = "2018:10:3:14:25:1:0";
    // Missing pieces read as 0, which is fine for a time but not for a month or day. "20180705" is
    // therefore midnight, while "2018070" gives month 7 and day 0 and is refused. In the
    // thirteen-character stamp the last piece is the single digit 4, read as second 4 and not 40.
    const Case cases[] = {
        {"stamp of 2009 is set but not valid", true, "20090102030405", false, "2009:1:2:3:4:5:0"},
        {"stamp with month 13 keeps the value", true, "20181303142501", false, kept},
        {"stamp with 30 February keeps the value", true, "20180230000000", false, kept},
        {"stamp with hour 24 keeps the value", true, "20181003240000", false, kept},
        {"short stamp reads missing pieces as 0", true, "2018", false, kept},
        {"stamp cut inside the day", true, "2018070", false, kept},
        {"stamp without time pieces is midnight", true, "20180705", true, "2018:7:5:0:0:0:0"},
        {"stamp with a cut second", true,
         "201807051213"
         "4",
         true, "2018:7:5:12:13:4:0"},
        {"empty stamp", true, "", false, kept},
        {"fields with milliseconds", false, "2018:3:5:7:4:9:250", true, "2018:3:5:7:4:9:250"},
        {"fields missing at the end read 0", false, "2018:3:5", true, "2018:3:5:0:0:0:0"},
        {"fields with an empty month", false, "2018::5", false, kept},
        {"fields with month 13", false, "2018:13:5", false, kept},
        {"fields of 2116 are set but not valid", false, "2116:1:1", false, "2116:1:1:0:0:0:0"},
        {"fields with a negative hour", false, "2018:3:5:-1", false, kept},
        {"fields with a huge year", false, "99999999999:3:5", false, kept},
        {"empty fields", false, "", false, kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so a value stored by one case cannot pass for a kept value in
        // the next.
        CFileDateTime value(2018, 10, 3, 14, 25, 1, 0);
        EXPECT_EQ(c.stamp ? value.ParseStamp(c.text) : value.ParseFields(c.text), c.result);
        EXPECT_EQ(value.FormatFields(), c.valueAfter);
    }
}

TEST(FileDateTimeTest, UtcTexts) {
    const CFileDateTime value(2018, 3, 5, 7, 4, 9, 0);
    // The two long texts differ in padding: the short form pads hour and minute but not the
    // second, the other pads minute and second but not the hour. Single-digit time parts are
    // needed to show this.
    EXPECT_EQ(value.FormatShortUtc(), "3/5/2018 07:04:9");
    EXPECT_EQ(value.FormatUtc(), "3/5/2018 7:04:09");
    EXPECT_EQ(value.FormatDateUtc(), "3/5/2018");
    EXPECT_EQ(value.FormatFields(), "2018:3:5:7:4:9:0");
    EXPECT_EQ(value.FormatStamp(), "20180305070409");
    CFileDateTime back;
    // FormatFields writes the milliseconds and ParseFields reads them back, so this round trip
    // keeps the full 999, which the stamp format would drop.
    EXPECT_TRUE(back.ParseFields(CFileDateTime(2020, 2, 29, 23, 59, 59, 999).FormatFields()));
    EXPECT_EQ(back, CFileDateTime(2020, 2, 29, 23, 59, 59, 999));
}

// Takes the last millisecond and the first on either side of each limit, so a comparison off by
// one year fails here.
TEST(FileDateTimeTest, ValidityRange) {
    EXPECT_TRUE(CFileDateTime(2010, 1, 1, 0, 0, 0, 0).IsValid());
    EXPECT_FALSE(CFileDateTime(2009, 12, 31, 23, 59, 59, 999).IsValid());
    EXPECT_TRUE(CFileDateTime(2115, 12, 31, 23, 59, 59, 999).IsValid());
    EXPECT_FALSE(CFileDateTime(2116, 1, 1, 0, 0, 0, 0).IsValid());
}

TEST(FileDateTimeTest, FieldConversionsRefuseWhatIsNoDate) {
    struct Case {
        const char* name;
        FileTimeFields fields;
        bool converts;
    };
    // Leaves dayOfWeek at 0, a Sunday. 1 January 1601 was a Monday and must still convert, so the
    // conversion may not depend on a matching day of week.
    auto at = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
        FileTimeFields f;
        f.year = static_cast<uint16_t>(y);
        f.month = static_cast<uint16_t>(mo);
        f.day = static_cast<uint16_t>(d);
        f.hour = static_cast<uint16_t>(h);
        f.minute = static_cast<uint16_t>(mi);
        f.second = static_cast<uint16_t>(s);
        f.milliseconds = static_cast<uint16_t>(ms);
        return f;
    };
    const Case cases[] = {
        {"first day of the range", at(1601, 1, 1), true},
        {"year before the range", at(1600, 12, 31), false},
        {"last year of the range", at(30827, 12, 31, 23, 59, 59, 999), true},
        {"year after the range", at(30828, 1, 1), false},
        {"month 0", at(2018, 0, 1), false},
        {"month 13", at(2018, 13, 1), false},
        {"day 0", at(2018, 1, 0), false},
        {"31 April", at(2018, 4, 31), false},
        {"29 February of a leap year", at(2020, 2, 29), true},
        {"29 February of a common year", at(2019, 2, 29), false},
        {"29 February 1900", at(1900, 2, 29), false},
        {"29 February 2000", at(2000, 2, 29), true},
        {"hour 24", at(2018, 1, 1, 24), false},
        {"minute 60", at(2018, 1, 1, 0, 60), false},
        {"second 60", at(2018, 1, 1, 0, 0, 60), false},
        {"millisecond 1000", at(2018, 1, 1, 0, 0, 0, 1000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A marker that none of the refused cases should replace: finding it afterwards shows that
        // a failed conversion did not write to its output.
        uint64_t value = 12345;
        EXPECT_EQ(FileTimeFromFields(c.fields, &value), c.converts);
        if (!c.converts) {
            EXPECT_EQ(value, 12345u);
        }
    }

    FileTimeFields f;
    ASSERT_TRUE(FieldsFromFileTime(0, &f));
    EXPECT_EQ(f.year, 1601);
    EXPECT_EQ(f.dayOfWeek, 1);  // a Monday
    // 2^63 is the first value refused, as the top bit alone is set.
    EXPECT_FALSE(FieldsFromFileTime(uint64_t{1} << 63, &f));

    // A constructor given no date keeps value 0; SetDateTime reports the failure and keeps the value.
    EXPECT_EQ(CFileDateTime(2018, 2, 30, 0, 0, 0, 0).GetValue(), 0u);
    CFileDateTime value(2018, 1, 1, 0, 0, 0, 0);
    // 70000 is above the limit of 999 and also too large for the 16-bit milliseconds field, so the
    // int argument must be refused and not stored in part.
    EXPECT_FALSE(value.SetDateTime(2018, 1, 1, 0, 0, 0, 70000));
    EXPECT_EQ(value, CFileDateTime(2018, 1, 1, 0, 0, 0, 0));
}

TEST(FileDateTimeTest, CurrentTimeComesFromThePlatformClock) {
    // The 250 milliseconds show that the default constructor keeps the fraction of the second. The
    // clock is declared before the scope that uses it, so it is destroyed after it.
    platform::ManualClock clock(Utc(2018, 3, 5, 7, 4, 9) + std::chrono::milliseconds(250));
    platform::ScopedClock scoped(clock);
    EXPECT_EQ(CFileDateTime(), CFileDateTime(2018, 3, 5, 7, 4, 9, 250));
}

TEST(FileDateTimeTest, ComparisonAndDifference) {
    const CFileDateTime first(2018, 3, 5, 7, 4, 9, 0);
    const CFileDateTime dayLater(2018, 3, 6, 7, 4, 9, 0);
    EXPECT_TRUE(first < dayLater);
    EXPECT_TRUE(dayLater > first);
    EXPECT_TRUE(first != dayLater);
    EXPECT_FALSE(first == dayLater);

    struct Case {
        const char* name;
        CFileTimeSpan span;
        int64_t days;
        int32_t minutes;
    };
    // One millisecond short of a day, or 1439 minutes and 59.999 seconds. Truncation toward zero
    // gives 0 days and 1439 minutes, and backwards -1439, where rounding down would give -1 day
    // and -1440.
    const CFileDateTime almostDay(2018, 3, 6, 7, 4, 8, 999);
    // The word pair is 0xC9 * 2^32 + 0x2A69C000 = 864000000000 units of 100 nanoseconds, exactly
    // one day. In the last case 10674577 days are 15371390880 minutes, beyond 32 bits, so the
    // minutes stop at INT32_MAX while the days stay exact.
    const Case cases[] = {
        {"one day", dayLater - first, 1, 1440},
        {"one day back", first - dayLater, -1, -1440},
        {"short of a day", almostDay - first, 0, 1439},
        {"short of a day back", first - almostDay, 0, -1439},
        {"from low and high words", CFileTimeSpan(0x2A69C000u, 0xC9u), 1, 1440},
        {"minutes beyond 32 bits",
         CFileDateTime(30827, 1, 1, 0, 0, 0, 0) - CFileDateTime(1601, 1, 1, 0, 0, 0, 0), 10674577, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.span.GetDays(), c.days);
        EXPECT_EQ(c.span.GetMinutes(), c.minutes);
    }
}

// Shows that the offset follows the clock's present moment and not the date being formatted. 03:30
// UTC on 16 July is 23:30 the day before when the clock stands in July, but 22:30 when it stands
// in January. The number in brackets stays the standard bias, 5, in both.
TEST(FileDateTimeTest, LocalTextsShowTheZoneAndItsStandardBias) {
    struct Case {
        const char* name;
        const char* zone;
        platform::TimePoint now;
        CFileDateTime value;
        const char* local;
        const char* date;
    };
    // Zone rules in POSIX form, where the offset is positive west of UTC: CET-1 is one hour ahead.
    // The bracketed number in the texts has the same sign.
    const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
    const char* kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";
    // For the 1601 case, 2:00 less five hours would fall before file time 0, so the conversion
    // fails and the UTC time appears, still followed by the zone's name and bias.
    const Case cases[] = {
        {"west in winter", testsupport::kEasternTime, Utc(2018, 1, 15, 12, 0, 0),
         CFileDateTime(2018, 1, 16, 3, 30, 0, 0), "1/15/2018 22:30:00 EST (5)", "1/15/2018"},
        {"west in summer keeps the standard bias", testsupport::kEasternTime, Utc(2018, 7, 15, 12, 0, 0),
         CFileDateTime(2018, 7, 16, 3, 30, 0, 0), "7/15/2018 23:30:00 EDT (5)", "7/15/2018"},
        {"a summer value in winter takes the current offset", testsupport::kEasternTime,
         Utc(2018, 1, 15, 12, 0, 0), CFileDateTime(2018, 7, 16, 3, 30, 0, 0), "7/15/2018 22:30:00 EST (5)",
         "7/15/2018"},
        {"east in winter", kCentralEurope, Utc(2018, 1, 15, 12, 0, 0),
         CFileDateTime(2018, 1, 15, 23, 30, 0, 0), "1/16/2018 0:30:00 CET (-1)", "1/16/2018"},
        {"east in summer", kCentralEurope, Utc(2018, 7, 15, 12, 0, 0),
         CFileDateTime(2018, 7, 15, 21, 30, 0, 0), "7/15/2018 23:30:00 CEST (-1)", "7/15/2018"},
        {"southern summer in January", kSydney, Utc(2018, 1, 15, 12, 0, 0),
         CFileDateTime(2018, 1, 15, 12, 0, 0, 0), "1/15/2018 23:00:00 AEDT (-10)", "1/15/2018"},
        {"zone without summer time", "JST-9", Utc(2018, 1, 15, 12, 0, 0),
         CFileDateTime(2018, 1, 15, 12, 0, 0, 0), "1/15/2018 21:00:00 JST (-9)", "1/15/2018"},
        {"before the first file time the UTC value shows", testsupport::kEasternTime,
         Utc(2018, 1, 15, 12, 0, 0), CFileDateTime(1601, 1, 1, 2, 0, 0, 0), "1/1/1601 2:00:00 EST (5)",
         "1/1/1601"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zone and clock must both be in place before the two format calls, which read them at
        // that moment.
        testsupport::ScopedTimeZone zone(c.zone);
        platform::ManualClock clock(c.now);
        platform::ScopedClock scoped(clock);
        EXPECT_EQ(c.value.FormatLocal(), c.local);
        EXPECT_EQ(c.value.FormatDateLocal(), c.date);
    }
}

}  // namespace
