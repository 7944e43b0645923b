/*
 * Checks how kxBatchNumbering builds batch ids from a date format, the current day and a
 * three-digit sequence, and how it reads stored ids back. The tests run on a manually set clock in
 * a fixed time zone, so day changes and auto-close times are reproducible. Where a result depends
 * on today, the clock is set before the numbering is configured or used. kxLocalBatch uses the
 * same calls: Restore on the number loaded from the table, Generate to detect a batch change,
 * Advance after an explicit close.
 */
#include "localbatch/store/kxBatchNumbering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/kxException.h"
#include "platform/Clock.h"
#include "tests/support/ScopedTimeZone.h"

namespace {

class BatchNumbering : public ::testing::Test {
protected:
    // The fields are local time in the fixture's zone; tests that care only about the day take the
    // 10:00 default.
    void At(int year, int month, int day, int hour = 10, int minute = 0) {
        clock_.SetNow(platform::FromLocalTime(year, month, day, hour, minute));
    }
    static std::string Message(const kxException& e) { return e.Message().Str(); }

    // Declaration order matters: the zone is in place before any time is converted, and scoped_
    // refers to clock_, so clock_ must be built first and destroyed after it.
    testsupport::ScopedTimeZone zone_{testsupport::kEasternTime};
    platform::ManualClock clock_;
    platform::ScopedClock scoped_{clock_};
    kxBatchNumbering numbering_;
};

TEST_F(BatchNumbering, FormatsAndTheirDateParts) {
    struct Case {
        const char* format;
        const char* datePart;  // for 3 October 2018; null: the format is refused
    };
    // Tokens keep their order, so 999YYYY puts day 276 before 2018. Refused formats include those
    // that fix no day (MMYY, YYYY), mix day of year with month or day (DD999), repeat a part
    // (YYYYMMYY), or contain lower case, separators or a trailing blank.
    const Case cases[] = {
        {"999", "276"},        {"YYYY999", "2018276"},   {"YY999", "18276"},      {"999YYYY", "2762018"},
        {"999YY", "27618"},    {"YYYYMMDD", "20181003"}, {"DDMMYY", "031018"},    {"MMDDYYYY", "10032018"},
        {"yyyy999", nullptr},  {"YYY999", nullptr},      {"MMYY", nullptr},       {"YYYYMMDDD", nullptr},
        {"99", nullptr},       {"9999", nullptr},        {"YYYY", nullptr},       {"999999", nullptr},
        {"YYYYMMYY", nullptr}, {"YYYY999MM", nullptr},   {"YYYY-MM-DD", nullptr}, {"999 ", nullptr},
        {"DD999", nullptr},    {"YYYYMMDD9", nullptr},
    };
    const kxDate date(2018, 10, 3);
    for (const Case& c : cases) {
        std::vector<kxString> tokens;
        const bool valid = kxBatchNumbering::ParseFormat(kxString(c.format), tokens);
        EXPECT_EQ(c.datePart != nullptr, valid) << c.format;
        if (valid) {
            EXPECT_EQ(c.datePart, kxBatchNumbering::DatePart(tokens, date).Str()) << c.format;
        }
    }
}

TEST_F(BatchNumbering, ConfigurationFailures) {
    struct Case {
        const char* autoClose;
        const char* format;
        const char* message;
    };
    // The whole text is compared, so rewording a message breaks these rows. "25:00" has the right
    // shape but an hour out of range.
    const Case cases[] = {
        {"abc", nullptr, "Invalid auto-close time: \"abc\", "},
        {"25:00", "999", "Invalid auto-close time: \"25:00\", "},
        {nullptr, "yyyy999",
         "Invalid Batch Id date format: \"yyyy999\", (format: 999, YYYY999, YY999, 999YYYY, 999YY, or any "
         "combination of YY, YYYY, MM, DD)."},
    };
    for (const Case& c : cases) {
        try {
            numbering_.Configure(true, false, c.autoClose, c.format);
            ADD_FAILURE() << "accepted " << (c.autoClose ? c.autoClose : c.format);
        } catch (const kxException& e) {
            EXPECT_EQ(c.message, Message(e));
        }
    }
    // Blank auto-close time and empty format: none, and 999.
    numbering_.Configure(true, false, "  ", "");
    EXPECT_FALSE(numbering_.AutoCloseTime().has_value());
    EXPECT_EQ("999", numbering_.FormatText().Str());
    // Without generated numbers nothing else is read.
    numbering_.Configure(false, false, "abc", "yyyy");
    EXPECT_FALSE(numbering_.Generates());
}

TEST_F(BatchNumbering, GeneratedIdsAndTheSequence) {
    At(2018, 10, 3);
    numbering_.Configure(true, false, nullptr, nullptr);
    // Day 276 followed by sequence 001. Generate does not move the sequence itself; only Advance
    // or a new batch day changes the id.
    EXPECT_EQ("276001", numbering_.Generate().Str());
    numbering_.Advance();
    EXPECT_EQ("276002", numbering_.Generate().Str());
    At(2018, 10, 3, 23, 59);
    EXPECT_EQ("276002", numbering_.Generate().Str());  // the same day keeps the sequence
    At(2018, 10, 4, 0, 1);
    EXPECT_EQ("277001", numbering_.Generate().Str());  // a new day without auto-close time restarts

    numbering_.Configure(true, true, nullptr, "YYYYMMDD");
    // The clock goes back to the day inside the restored id; on 4 October, Generate would see an
    // earlier day's batch and restart the sequence.
    At(2018, 10, 3);
    numbering_.Restore(kxString("99820181003"));
    EXPECT_EQ("99820181003", numbering_.Generate().Str());
    numbering_.Advance();
    numbering_.Advance();
    EXPECT_EQ("00120181003", numbering_.Generate().Str());  // 999 is followed by 1
}

// With an auto-close time the batch day runs until that time of the next day.
TEST_F(BatchNumbering, AutoCloseTimeRestartsABatchOfAnEarlierDay) {
    struct Case {
        const char* name;
        int day, hour, minute;
        const char* id;
    };
    // The rows share one numbering and must stay in time order. The batch of 2 October lasts until
    // 23:00 on the 3rd, then 276001 lasts until 23:00 on the 4th. By the 5th that has passed, and
    // the new batch takes the current day, 278, not 277.
    const Case cases[] = {
        {"the next day before the time", 3, 22, 59, "275003"},
        {"the next day at the time", 3, 23, 0, "276001"},
        {"later the same evening", 3, 23, 30, "276001"},  // no second restart
        {"the day after, before the time", 4, 10, 0, "276001"},
        {"two days later, before the time", 5, 10, 0, "278001"},
    };
    At(2018, 10, 2, 9, 0);
    numbering_.Configure(true, false, "23:00", "999");
    // Two advances bring the sequence to 3, so a kept batch (275003) can be told from a restarted
    // one (001).
    numbering_.Advance();
    numbering_.Advance();
    for (const Case& c : cases) {
        At(2018, 10, c.day, c.hour, c.minute);
        EXPECT_EQ(c.id, numbering_.Generate().Str()) << c.name;
    }
}

TEST_F(BatchNumbering, StoredIdsReadBack) {
    struct Case {
        const char* name;
        const char* format;
        bool sequenceFirst;
        int todayYear, todayMonth, todayDay;
        const char* id;
        const char* date;  // YYYY-MM-DD read back; null: refused
        int sequence;
    };
    // With a day-of-year format the year digits in the id are not used: 2018276001 read in
    // December 2026 gives 2026-10-03. A day later than today belongs to the previous year, so 366
    // is valid in January 2025 (2024 is a leap year) but refused in January 2026. Full dates keep
    // their own year.
    const Case cases[] = {
        {"day of this year", "YYYY999", false, 2026, 12, 12, "2018276001", "2026-10-03", 1},
        {"later day: previous year", "YYYY999", false, 2026, 3, 1, "2018276001", "2025-10-03", 1},
        {"day first", "999YY", false, 2026, 12, 12, "27618042", "2026-10-03", 42},
        {"single token", "999", false, 2026, 12, 12, "059007", "2026-02-28", 7},
        {"day 366 of the previous, leap year", "999", false, 2025, 1, 5, "366001", "2024-12-31", 1},
        {"full date", "YYYYMMDD", false, 2026, 12, 12, "20181003005", "2018-10-03", 5},
        {"two-digit year", "DDMMYY", true, 2026, 12, 12, "005031018", "2018-10-03", 5},
        {"day 366 of a year of 365 days", "999", false, 2026, 1, 5, "366001", nullptr, 0},
        {"day 0", "999", false, 2026, 12, 12, "000001", nullptr, 0},
        {"month 13", "YYYYMMDD", false, 2026, 12, 12, "20181303001", nullptr, 0},
        {"day 31 of November", "YYYYMMDD", false, 2026, 12, 12, "20181131001", nullptr, 0},
        {"format 999 for a long id", "999", false, 2026, 12, 12, "2018276001", nullptr, 0},
        {"not all digits", "999", false, 2026, 12, 12, "27a001", nullptr, 0},
        {"sign", "999", false, 2026, 12, 12, "+76001", nullptr, 0},
        {"too short", "YYYY999", false, 2026, 12, 12, "201827601", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        At(c.todayYear, c.todayMonth, c.todayDay);
        // Clears what the preceding case restored, such as sequence 42, so that the values checked
        // below come from this case alone.
        numbering_.Reset();
        numbering_.Configure(true, c.sequenceFirst, nullptr, c.format);
        if (c.date) {
            numbering_.Restore(kxString(c.id));
            EXPECT_EQ(c.date, numbering_.BatchDate()->FormatDate(9, '-', true).Str());
            EXPECT_EQ(c.sequence, numbering_.Sequence());
            continue;
        }
        try {
            numbering_.Restore(kxString(c.id));
            ADD_FAILURE() << "restored";
        } catch (const kxDatabaseException& e) {
            // The exception type counts as well as the text: kxLocalBatch reports a
            // kxDatabaseException under its database code.
            EXPECT_EQ(std::string("Invalid Batch Id value: \"") + c.id + "\", based on date format: \"" +
                          c.format + "\", and increment position: \"" + (c.sequenceFirst ? "left" : "right") +
                          "\".",
                      Message(e));
        }
        // A refused id must leave the sequence at its starting value, with no partly read number
        // taken over.
        EXPECT_EQ(1, numbering_.Sequence());
    }
}

}  // namespace
