/*
 * Pins down the time value through tables of inputs with the expected seconds or text. Since -1
 * stands for unset, the tables check both the returned flag and the stored value, which differ for
 * times that were read but refused. The last test replaces the platform clock, so the result does
 * not depend on when it runs.
 */
#include "foundation/kxTimeOfDay.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Clock.h"

TEST(kxTimeOfDayTest, ParsesLooseTexts) {
    struct Case {
        const char* text;
        bool result;
        int32_t seconds;
    };
    // Rows with true and -1 contain digits but name a time out of range. "2:30 pm" becomes 14 *
    // 3600 + 30 * 60 = 52200, and "12:30 am" loses its 12 hours and leaves 1800.
    const Case cases[] = {
        {"14:30:05", true, 52205},    {"2:30 pm", true, 52200},
        {"2:30 PM", true, 52200},     {"12:15 pm", true, 44100},
        {"12:30 am", true, 1800},  // just after midnight
        {"11:59:59 am", true, 43199}, {"093015", true, 34215},
        {"9: 5: 3", true, 32703},     {"7", true, 25200},
        {"24:00:00", true, 86400},    {"24:59:59", true, -1},  // above the end of the day: refused
        {"25:00", true, -1},          {"10:61", true, -1},
        {"abc", false, -1},           {"", false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        kxTimeOfDay time;
        EXPECT_EQ(time.SetText(kxString(c.text)), c.result);
        EXPECT_EQ(time.GetValue(), c.seconds);
        // The constructor has no result to return, so a refused text shows only as the unset
        // value.
        EXPECT_EQ(kxTimeOfDay(kxString(c.text)).GetValue(), c.seconds);
    }
    // A refused text leaves the value it is parsed into.
    kxTimeOfDay kept(3600);
    // One second past the end of the day still returns true, while "xyz" has no digit and returns
    // false; neither touches the 3600.
    EXPECT_TRUE(kxTimeOfDay::Parse(kxString("24:00:01"), kept));
    EXPECT_FALSE(kxTimeOfDay::Parse(kxString("xyz"), kept));
    EXPECT_EQ(kept.GetValue(), 3600);
}

TEST(kxTimeOfDayTest, ConstructionAndSetters) {
    EXPECT_EQ(kxTimeOfDay(86400).GetValue(), 86400);
    EXPECT_EQ(kxTimeOfDay(86401).GetValue(), -1);
    EXPECT_EQ(kxTimeOfDay(-5).GetValue(), -1);
    EXPECT_EQ(kxTimeOfDay(59.9).GetValue(), 59);
    // Truncation toward zero turns -0.5 into midnight, whereas -1.0 is already outside the
    // accepted range.
    EXPECT_EQ(kxTimeOfDay(-0.5).GetValue(), 0);
    EXPECT_EQ(kxTimeOfDay(-1.0).GetValue(), -1);

    kxTimeOfDay time;
    EXPECT_TRUE(time.Set(24, 0, 0));
    EXPECT_EQ(time.GetValue(), 86400);
    // The fields are in range one by one, so Set returns true, but their sum of 86401 leaves the
    // time unset.
    EXPECT_TRUE(time.Set(24, 0, 1));
    EXPECT_EQ(time.GetValue(), -1);
    EXPECT_FALSE(time.Set(25, 0, 0));
    EXPECT_EQ(time.GetValue(), -1);

    kxTimeOfDay fields;
    EXPECT_TRUE(fields.SetMinute(30));  // unset becomes 0 first
    EXPECT_EQ(fields.GetValue(), 1800);
    EXPECT_TRUE(fields.SetHour(24));
    // The three refused calls must leave the 88200 seconds set so far unchanged.
    EXPECT_FALSE(fields.SetMinute(60));
    EXPECT_FALSE(fields.SetSecond(60));
    EXPECT_FALSE(fields.SetHour(-1));
    EXPECT_EQ(fields.GetValue(), 24 * 3600 + 1800);
    EXPECT_TRUE(fields.SetSecond(9));
    EXPECT_EQ(fields.GetHour(), 24);
    EXPECT_EQ(fields.GetMinute(), 30);
    EXPECT_EQ(fields.GetSecond(), 9);
    EXPECT_EQ(kxTimeOfDay().GetHour(), 0);
}

TEST(kxTimeOfDayTest, DayFractions) {
    struct Case {
        double fraction;
        int32_t seconds;
    };
    const Case cases[] = {{0.5, 43200}, {1.25, 21600}, {1.0, 0}, {0.0, 0}, {-0.1, -1}, {0.75, 64800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        // Starting from 100 shows that the negative fraction really resets the time instead of
        // leaving it as it was.
        kxTimeOfDay time(100);
        time.FromDayFraction(c.fraction);
        EXPECT_EQ(time.GetValue(), c.seconds);
    }
    EXPECT_DOUBLE_EQ(kxTimeOfDay(43200).ToDayFraction(), 0.5);
    EXPECT_EQ(kxTimeOfDay(0).ToDayFraction(), 0.0);
    EXPECT_EQ(kxTimeOfDay().ToDayFraction(), 0.0);
}

TEST(kxTimeOfDayTest, Texts) {
    struct Case {
        int32_t seconds;
        bool pad;
        bool twelveHour;
        char separator;
        std::string text;
    };
    // Hours 12 and 24 both print as 12 pm, and hour 0 as 12 am. Without padding 32703 is 9.5.3,
    // since it is 9 * 3600 + 5 * 60 + 3.
    const Case cases[] = {
        {0, true, true, ':', "12:00:00 am"},     {43200, true, true, ':', "12:00:00 pm"},
        {46800, true, true, ':', "01:00:00 pm"}, {86400, true, true, ':', "12:00:00 pm"},
        {32703, false, false, '.', "9.5.3"},     {32703, true, false, ':', "09:05:03"},
        {52205, false, true, ':', "2:30:5 pm"},  {-1, true, false, ':', ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(std::string(kxTimeOfDay(c.seconds).Text(c.pad, c.twelveHour, c.separator).Text()), c.text);
    }
    EXPECT_EQ(std::string(kxTimeOfDay(32703).CompactText().Text()), "090503");
    EXPECT_EQ(std::string(kxTimeOfDay().CompactText().Text()), "");
    EXPECT_EQ(std::string(kxTimeOfDay(32703).HourText(false).Text()), "9");
    EXPECT_EQ(std::string(kxString(kxTimeOfDay(32703)).Text()), "09:05:03");
    kxString appended("at ");
    // 3723 is 3600 + 2 * 60 + 3; the conversion to kxString pads the fields and uses colons.
    appended += kxTimeOfDay(3723);
    EXPECT_EQ(std::string(appended.Text()), "at 01:02:03");
    EXPECT_EQ(std::string(kxString(kxTimeOfDay()).Text()), "");
}

TEST(kxTimeOfDayTest, CompareAndTolerance) {
    EXPECT_EQ(kxTimeOfDay(5).Compare(kxTimeOfDay(5)), 0);
    // Unset is stored as -1 and so sorts before midnight.
    EXPECT_EQ(kxTimeOfDay().Compare(kxTimeOfDay(0)), -1);
    EXPECT_EQ(kxTimeOfDay(7).Compare(kxTimeOfDay(6)), 1);
    EXPECT_TRUE(kxTimeOfDay(3600).IsWithin(kxTimeOfDay(3660), 60));
    EXPECT_FALSE(kxTimeOfDay(3600).IsWithin(kxTimeOfDay(3661), 60));
    EXPECT_TRUE(kxTimeOfDay().IsWithin(kxTimeOfDay(3661), 0));
    // The tolerance is capped at 86400, which is exactly the distance between these two times.
    EXPECT_TRUE(kxTimeOfDay(0).IsWithin(kxTimeOfDay(86400), 100000));
}

TEST(kxTimeOfDayTest, NowReadsThePlatformClock) {
    // The moment is built from local time and Now converts back to local time, so the test holds
    // in other time zones too.
    platform::ManualClock clock(platform::FromLocalTime(2024, 7, 4, 9, 30, 15));
    platform::ScopedClock scoped(clock);
    EXPECT_EQ(kxTimeOfDay::Now().GetValue(), 9 * 3600 + 30 * 60 + 15);
}
