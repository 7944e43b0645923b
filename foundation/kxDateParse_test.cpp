/*
 * Checks that date texts give the expected fields or the exact error message, and that formatted
 * texts can be read back. Two helpers turn either outcome, fields or exception, into one string,
 * so a table row needs a single expected value. ParseText calls kxDate::Parse with a given style
 * and so shows what the parser alone accepts, while Construct goes through the constructor and its
 * validation. The round trip ties the parser to kxDate::FormatDateTime, so a change to a style on
 * one side fails there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "foundation/kxDate.h"
#include "foundation/kxException.h"
#include "tests/support/ScopedTimeZone.h"

namespace {

// Writes the seven fields in one fixed layout, whatever style was read, so that a field that
// should have stayed 0 is seen too.
std::string PartsText(const kxDateParts& p) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second, p.millisecond);
    return text;
}

// Returns the message in place of the fields if the text is refused. With a given style Parse
// leaves ranges alone, which is why year 65535 is an accepted result in the table.
std::string ParseText(const std::string& text, int style) {
    try {
        kxDateParts parts;
        kxDate::Parse(kxString(text), style, parts);
        return PartsText(parts);
    } catch (const kxException& e) {
        return e.Message().Text();
    }
}

// Same result format as ParseText, but the fields come out of a finished kxDate, so they have
// passed through the stored value and back.
std::string Construct(const std::string& text, int style) {
    try {
        kxDateParts parts;
        kxDate(kxString(text), style).GetParts(parts);
        return PartsText(parts);
    } catch (const kxException& e) {
        return e.Message().Text();
    }
}

class DateParseTest : public ::testing::Test {
protected:
    // Several styles write a zone name, which depends on the local zone. googletest makes a new
    // fixture object for each test, so the zone is set up before the test body runs.
    testsupport::ScopedTimeZone tz_{testsupport::kEasternTime};
};

}  // namespace

// Runs texts against given styles, with accepted and refused ones side by side. The rows near
// 65535 check both sides of the field limit: 1/5/65535 is read, while 1/5/67600 must be refused
// and not wrap to 2064.
TEST_F(DateParseTest, StylesReadTheirTexts) {
    struct Case {
        const char* text;
        int style;
        std::string result;
    };
    const Case cases[] = {
        // ISO 8601
        {"2024-01-05T14:03:07.250", 1, "2024-01-05 14:03:07.250"},
        {"20240105T140307", 1, "2024-01-05 14:03:07.000"},
        {"2024/01/05", 1, "2024-01-05 00:00:00.000"},
        {"20240105T140307.250", 1,
         "Date string does not conform to ISO8601 standard: \"20240105T140307.250\"."},
        {"2024-01-05T14:03:07Z", 1,
         "Date string does not conform to ISO8601 standard: \"2024-01-05T14:03:07Z\"."},
        {"2024-01/05", 1, "Date string does not conform to ISO8601 standard: \"2024-01/05\"."},
        // numbers
        {"01/05/2024 02:03:07 pm", 2, "2024-01-05 14:03:07.000"},
        {"01/05/2024 12:03:07 am", 2, "2024-01-05 00:03:07.000"},
        {"01/05/2024 12:03:07 PM", 2, "2024-01-05 12:03:07.000"},
        {"01/05/2024 2:30 pm", 3, "2024-01-05 14:30:00.000"},
        {"01/05/2024", 2, "Date/Time string contains too few formatting characters: \"01/05/2024\""},
        {"01052024140307", 2, "2024-01-05 14:03:07.000"},
        {"0105202414", 2, "Date/Time string too short: \"0105202414\"."},
        {"010520241403071", 4, "Date/Time string too long: \"010520241403071\"."},
        {"1/5/2024", 5, "2024-01-05 00:00:00.000"},
        {"1/5/2024 14:00", 5, "Date/Time string contains too many formatting characters: \"1/5/2024 14:00\""},
        {"1/5/2024 1:2:3:4pm", 2,
         "Date/Time string contains an unknown component at the end of the string: "
         "\"1/5/2024 1:2:3:4pm\"."},
        {"1/5/2024 1:2:3pam", 2,
         "Date/Time string contains an unknown component at the end of the string: "
         "\"1/5/2024 1:2:3pam\"."},
        {"2024-01-05 14", 8, "2024-01-05 14:00:00.000"},
        {"2024.05.01 14:03", 11, "2024-01-05 14:03:00.000"},
        {"05-01-2024", 17, "2024-01-05 00:00:00.000"},
        {"20240501", 13, "2024-01-05 00:00:00.000"},
        // month first
        {"Jan 5, 2024", 25, "2024-01-05 00:00:00.000"},
        {"January 5 2024 14:03:07 EST", 18, "2024-01-05 14:03:07.000"},
        {"1 5 2024 9", 23, "2024-01-05 09:00:00.000"},
        {"Foo 5 2024", 25, "Invalid month name: \"Foo\"."},
        {"Jan    2024", 25,
         "Dates of this format must contain at least three parts. Only 2 parts were found in: \"Jan    "
         "2024\"."},
        {"Jan 5 2024 1 2 3", 19,
         "Dates of this format must contain at least three parts and no more than five. "
         "6 parts were found in: \"Jan 5 2024 1 2 3\"."},
        // day name first
        {"Fri, Jan 5, 2024 14:03:07", 26, "2024-01-05 14:03:07.000"},
        {"Friday, January 5, 2024", 34, "2024-01-05 00:00:00.000"},
        {"Fri, Jan 5, 2024", 26,
         "Dates of this format must contain at least three parts. Only 4 parts were found in: \"Fri, Jan 5, "
         "2024\"."},
        // contained
        {"Fri Jan 5 14:3:7 EST 2024", 30, "2024-01-05 14:03:07.000"},
        {"Fri Jan 5 14:3 EST 2024", 30,
         "Dates of this format must contain three time parts. 2 time parts were "
         "found in: \"Fri Jan 5 14:3 EST 2024\"."},
        {"Fri Jan 5 14:3:7 2024", 35,
         "Dates of this format must contain six parts. 5 parts were found in: \"Fri Jan 5 14:3:7 2024\"."},
        // numbers above 65535 are refused, not wrapped
        {"20240105T140307.65541", 1,
         "Date string does not conform to ISO8601 standard: \"20240105T140307.65541\"."},
        {"1/5/67600", 5, "Date/Time string too long: \"1/5/67600\"."},
        {"2024/01/05 65550:03:07", 6, "Date/Time string too long: \"2024/01/05 65550:03:07\"."},
        {"1/5/2024 99999999999:3", 3, "Date/Time string too long: \"1/5/2024 99999999999:3\"."},
        {"65537 5 2024", 25, "Invalid month name: \"65537\"."},
        {"Jan 65541 2024", 25, "Date/Time string too long: \"Jan 65541 2024\"."},
        {"Jan 5 2024 65550:03:07", 18, "Date/Time string too long: \"Jan 5 2024 65550:03:07\"."},
        {"Fri, Jan 5, 67600", 29, "Date/Time string too long: \"Fri, Jan 5, 67600\"."},
        {"Fri Jan 5 14:3:65543 EST 2024", 30,
         "Date/Time string too long: \"Fri Jan 5 14:3:65543 EST 2024\"."},
        {"1/5/65535", 5, "65535-01-05 00:00:00.000"},
        // general
        {"1/5/24", 5, "Date string too short: \"1/5/24\"."},
        {"2024-01-05", 36, "Unknown date format type."},
    };
    for (const Case& c : cases) {
        // Adds text and style to a failure message, as the line number is the same for all rows.
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.style));
        EXPECT_EQ(ParseText(c.text, c.style), c.result);
    }
}

// Style 0 asks for detection. "Year cannot be zero." is the sign that no style fitted: Parse then
// returns zeroed fields without an exception, and the constructor refuses them. 1/5/2024 gets as
// far as style 5 because styles 2 to 4 want at least three characters that are not digits.
TEST_F(DateParseTest, DetectionAndConstruction) {
    struct Case {
        const char* text;
        std::string result;
    };
    const Case cases[] = {
        {"2024-01-05", "2024-01-05 00:00:00.000"},              // style 1
        {"1/5/2024", "2024-01-05 00:00:00.000"},                // style 5
        {"01/05/2024 02:03:07 pm", "2024-01-05 14:03:07.000"},  // style 2
        {"Fri, Jan 5, 2024", "2024-01-05 00:00:00.000"},        // style 29
        {"Jan 5 2024", "Year cannot be zero."},                 // only styles 26-35 are tried
        {"13/45/2024", "Year cannot be zero."},
        {"1/5/67600", "Year cannot be zero."},
        {"2024/01/05 65550:03:07", "Year cannot be zero."},
        {"65537 5 2024", "Year cannot be zero."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Construct(c.text, 0), c.result);
    }
    // The constructor validates what the style read and passes the parser's messages on.
    EXPECT_EQ(Construct("02/30/2024", 5), "Invalid day: 30, valid days in Feb: 1 through 29.");
    // The length is checked before the style is applied, so this is not reported as bad ISO 8601.
    EXPECT_EQ(Construct("2024", 1), "Date string too short: \"2024\".");
}

// Every style's own text reads back to the same date, as far as the style writes it.
TEST_F(DateParseTest, EveryStyleRoundTrips) {
    // The hours are chosen for the 12-hour clock: 14 needs 12 added back, 0:30 is written as 12:30
    // am and 12:00 as 12:00 pm. The July date falls in daylight time, so its zone name differs
    // from the winter ones.
    const kxDate samples[] = {kxDate(2024, 1, 5, 14, 3, 7, 250), kxDate(1999, 12, 31, 0, 30, 59),
                              kxDate(2024, 7, 4, 12, 0, 1)};
    for (const kxDate& date : samples) {
        for (int style = 1; style <= 35; ++style) {
            // The number styles also read the 12-hour clock back; the name styles are written on the 24-hour
            // clock.
            for (bool twentyFourHour : {true, false}) {
                // ReadClock knows no am or pm, so 12-hour text of the name styles would not give
                // the same hour back.
                if (!twentyFourHour && style > 17) continue;
                const kxString text = date.FormatDateTime(style, twentyFourHour, '/', ':', " ", true, true);
                SCOPED_TRACE(std::string(text.Text()) + " / " + std::to_string(style));
                try {
                    const kxDate back(text, style);
                    // Compares texts and not fields, because a style may drop some: style 4 writes
                    // the hour alone, so the minutes cannot come back.
                    EXPECT_EQ(
                        std::string(
                            back.FormatDateTime(style, twentyFourHour, '/', ':', " ", true, true).Text()),
                        text.Text());
                    // Checks the day apart from the text, which would also match if writing and
                    // reading swapped day and month alike.
                    EXPECT_EQ(back.DayNumber(), date.DayNumber());
                } catch (const kxException& e) {
                    // Turns a refusal into a failure of this one combination, so the loops go on
                    // to the remaining styles.
                    ADD_FAILURE() << e.Message().Text();
                }
            }
        }
    }
}
