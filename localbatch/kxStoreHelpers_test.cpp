/*
 * Checks the store helpers with tables of inputs and expected results. The time test puts a manual
 * clock in place of the platform clock, so that each case runs at a chosen millisecond; the other
 * tests need no set-up and compare returned texts or flags.
 */
#include "localbatch/kxStoreHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>

#include "platform/Clock.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// 2023-11-14 22:13:20 UTC: second 20 in every zone with a whole-minute offset.
const platform::TimePoint kBase = platform::TimePoint{} + seconds(1'700'000'000);

// Covers each last digit once, then the two ends of a second: 999 must carry and 1 must fall back
// to 0 without leaving the second.
TEST(NowForSqlServer, SnapsTheMillisecondsToZeroThreeOrSeven) {
    struct Case {
        const char* name;
        int millisecond;
        int snapped;
        // The expected second is 20, that of kBase, unless the snap carries over.
        int second;
    };
    const Case cases[] = {
        {"0 stays", 120, 120, 20},
        {"3 stays", 123, 123, 20},
        {"7 stays", 127, 127, 20},
        {"1 loses one", 121, 120, 20},
        {"4 loses one", 124, 123, 20},
        {"8 loses one", 128, 127, 20},
        {"2 gains one", 122, 123, 20},
        {"6 gains one", 126, 127, 20},
        {"9 gains one", 129, 130, 20},
        {"5 gains two", 125, 127, 20},
        {"carries into the second", 999, 0, 21},
        {"first millisecond", 1, 0, 20},
    };
    platform::ManualClock clock;
    // Must be in place before the first call below, as NowForSqlServer takes no time argument and
    // reads the current clock.
    platform::ScopedClock installed(clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.SetNow(kBase + milliseconds(c.millisecond));
        kxDateParts parts;
        NowForSqlServer(true).GetParts(parts);
        EXPECT_EQ(c.snapped, parts.millisecond);
        EXPECT_EQ(c.second, parts.second);
        // Same clock reading as above, so the two calls differ only in the flag.
        NowForSqlServer(false).GetParts(parts);
        EXPECT_EQ(c.millisecond, parts.millisecond);  // unchanged without the flag
    }
}

TEST(IsLuhnValid, ChecksDigitStrings) {
    struct Case {
        const char* text;
        bool valid;
    };
    // A blank or letter fails the whole text, wherever it stands; "0" passes because its sum, 0,
    // is a multiple of 10.
    const Case cases[] = {
        {"4111111111111111", true},
        {"4111111111111112", false},  // one wrong digit
        {"79927398713", true},
        {"79927398710", false},
        {"5500005555555559", true},
        {"4111 1111 1111 1111", false},  // a blank
        {"", false},
        {"0", true},
        {"a0", false},
        {"18", true},  // 1 doubled is 2, plus 8
        {"59", true},  // 5 doubled is 10, less 9, plus 9
    };
    for (const Case& c : cases) EXPECT_EQ(c.valid, IsLuhnValid(kxString(c.text))) << c.text;
}

TEST(FormatZeroPadded, PadsToTheWidth) {
    EXPECT_EQ(kxString("000042"), FormatZeroPadded6(42));
    // Seven digits exceed the width of 6 and must come back uncut.
    EXPECT_EQ(kxString("1234567"), FormatZeroPadded6(1234567));
    EXPECT_EQ(kxString("123456"), FormatZeroPadded6(123456));
    EXPECT_EQ(kxString("000000"), FormatZeroPadded6(0));
    // A negative number keeps its sign in front of the zeros.
    EXPECT_EQ(kxString("-00042"), FormatZeroPadded6(-42));
    // INT_MIN has no positive int counterpart; its magnitude must still come out whole, with the
    // sign in front and no padding.
    EXPECT_EQ(kxString("-2147483648"), FormatZeroPadded6(INT_MIN));
    EXPECT_EQ(kxString("000000000042"), FormatZeroPadded12(42, kxString()));
    // The prefix does not count towards the width: two letters and twelve digits.
    EXPECT_EQ(kxString("ID000000000042"), FormatZeroPadded12(42, kxString("ID")));
    // With the sign counted, eleven places are left for zeros and digits.
    EXPECT_EQ(kxString("-00000000042"), FormatZeroPadded12(-42, kxString()));
}

TEST(GetTextBeforeCloseParen, TakesTheTrimmedArgument) {
    struct Case {
        const char* text;
        kxString::size_type start;
        const char* result;
    };
    // A start may point at the opening parenthesis itself, as position 4 does in the first case;
    // the parenthesis is then stripped from the result.
    const Case cases[] = {
        {"mask('X',0,length-4)", 4, "'X',0,length-4"},
        {"substr( 0,'=' ) rest", 6, "0,'='"},
        {"(( a ))", 0, "a"},
        {"value(Track2", 5, ""},  // no closing parenthesis
        {"a(b)c)", 4, "c"},       // the next ")" at or after the start
        {"abc)", 3, ""},
        {"abc", 10, ""},  // a start past the end
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kxString(c.result), GetTextBeforeCloseParen(kxString(c.text), c.start)) << c.text;
    }
}

}  // namespace
