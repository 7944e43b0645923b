/*
 * Pins down how kxString makes text from scalars, joins and assigns parts, converts text to
 * numbers, compares, formats and wipes its storage, and what the related helpers for hex, system
 * errors, UUIDs and shared constants return. Some tables hold inputs that the loop passes to the
 * call under test; the constructor and long-format tables hold finished strings, so there the work
 * happens while the table is initialised and the loop only compares. The numeric locale is
 * process-wide state, so the test that switches it also restores it for whatever runs later in the
 * process.
 */
#include "foundation/kxString.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(kxStringConstruct, ScalarTexts) {
    struct Case {
        const char* name;
        // Built as the table is initialised; the argument's static type picks the overload, which
        // is why the rows cast so carefully.
        kxString actual;
        const char* expected;
    };
    // Floating-point values carry a sign, even for zero, and 15 decimals. A plain char is taken as
    // a character but an unsigned char as a number, so 65 becomes "A" or "65". The second bool
    // argument selects the wording, and the unlisted style 4 gives an empty text. Null pointers
    // are accepted and give an empty string.
    const Case cases[] = {
        {"double", kxString(1.5), "+1.500000000000000"},
        {"negative double", kxString(-2.0), "-2.000000000000000"},
        {"zero double", kxString(0.0), "+0.000000000000000"},
        {"float widened", kxString(-0.25f), "-0.250000000000000"},
        {"char is the character", kxString(static_cast<char>(65)), "A"},
        {"unsigned char is a number", kxString(static_cast<unsigned char>(65)), "65"},
        {"unsigned char max", kxString(static_cast<unsigned char>(255)), "255"},
        {"short", kxString(static_cast<short>(-5)), "-5"},
        {"unsigned short", kxString(static_cast<unsigned short>(65535)), "65535"},
        {"int min", kxString(INT_MIN), "-2147483648"},
        {"unsigned int", kxString(3000000000u), "3000000000"},
        {"unsigned int max", kxString(4294967295u), "4294967295"},
        {"long", kxString(-7L), "-7"},
        {"bool style 1", kxString(true, 1), "true"},
        {"bool style 1 false", kxString(false, 1), "false"},
        {"bool style 2", kxString(true, 2), "1"},
        {"bool style 3 false", kxString(false, 3), "N"},
        {"bool style 3 true", kxString(true, 3), "Y"},
        {"bool other style", kxString(true, 4), ""},
        {"count and char", kxString(3u, 'x'), "xxx"},
        {"count zero", kxString(0u, 'x'), ""},
        {"repeat", kxString(kxString("ab"), 3u), "ababab"},
        {"repeat zero", kxString(kxString("ab"), 0u), ""},
        {"repeat empty", kxString(kxString(), 5u), ""},
        {"null text", kxString(static_cast<const char*>(nullptr)), ""},
        {"null kxString pointer", kxString(static_cast<const kxString*>(nullptr)), ""},
        {"text with length", kxString("abcdef", 3), "abc"},
        {"unsigned text", kxString(reinterpret_cast<const unsigned char*>("xyz")), "xyz"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.expected, c.actual.Text()) << c.name;
    }
}

TEST(kxStringConstruct, LengthConstructorKeepsEmbeddedZeros) {
    // Without the explicit 3 the text would end at the zero and have length 1. The checks go
    // through Length and GetAt, since a C-string comparison would stop there too.
    const kxString s("a\0b", 3);
    EXPECT_EQ(3u, s.Length());
    EXPECT_EQ('b', s.GetAt(2));
    EXPECT_EQ('\0', s.GetAt(3));  // the terminating zero
}

TEST(kxStringAppend, OperatorPlusEqualsUsesConstructorTexts) {
    kxString s;
    s += "a";
    // A null text appends nothing and leaves the string usable for the lines that follow.
    s += static_cast<const char*>(nullptr);
    s += 'b';
    s += static_cast<unsigned char>(7);
    s += static_cast<short>(-1);
    s += 42;
    s += 4294967295u;
    s += true;
    s += 0.5;
    s += std::string("|");
    s += u"w\u0141";  // the low byte of each unit: 'w', 0x41
    // The pieces in order are "a", "b", "7", "-1", "42", "4294967295", "true",
    // "+0.500000000000000", "|" and "wA". A type that fell into another overload, such as the
    // unsigned char 7 taken as a character, would show up here.
    EXPECT_STREQ("ab7-1424294967295true+0.500000000000000|wA", s.Text());
}

TEST(kxStringAppend, PartsAndPrepend) {
    kxString s("abc");
    s.Append(kxString("012345"), 4, kxString::npos);
    EXPECT_STREQ("abc45", s.Text());
    s.Append("xyz", 2).AppendChar('!');
    EXPECT_STREQ("abc45xy!", s.Text());
    // Each call puts its part in front of everything so far, so the parts end up in reverse order
    // of the calls: ">>", then "1" before it, then "DE" before that.
    s.Prepend(kxString(">>"));
    s.Prepend("12345", 1);
    s.Prepend(kxString("ABCDE"), 3, 10);
    EXPECT_STREQ("DE1>>abc45xy!", s.Text());
    // The source has length 2, so a start of 3 lies past its end and throws. Too large a third
    // argument is merely clipped, as with the 10 above.
    EXPECT_THROW(s.Append(kxString("ab"), 3, 1), std::out_of_range);
    EXPECT_THROW(s.Prepend(kxString("ab"), 3, 1), std::out_of_range);
}

TEST(kxStringAssign, PartsPointersAndSelf) {
    kxString s("hello world");
    // The source is the string being overwritten, so the part from 6 on must survive the
    // replacement of the old text.
    s.Assign(s, 6, kxString::npos);
    EXPECT_STREQ("world", s.Text());
    s.Assign(kxString("abc"), 1, 100);
    EXPECT_STREQ("bc", s.Text());
    EXPECT_THROW(s.Assign(kxString("abc"), 4, 1), std::out_of_range);

    const kxString other("other");
    s = &other;
    EXPECT_STREQ("other", s.Text());
    // A null pointer is a valid source and empties the string; SetText treats null the same way.
    s = static_cast<const kxString*>(nullptr);
    EXPECT_STREQ("", s.Text());
    s.SetText("set");
    s.SetText(nullptr);
    EXPECT_EQ(0u, s.Length());
}

TEST(kxStringConvert, Integers) {
    struct Case {
        const char* text;
        // Wraps modulo 2^32 instead of clamping: 99999999999 minus 23 times 4294967296 leaves
        // 1215752191.
        int32_t toInt;
        // Clamps to the 32-bit signed range, so it differs from ToInt as soon as the text exceeds
        // that range.
        int32_t toLong;
        // Equals the low 16 bits of the clamped ToLong value: 2147483647 is 0x7FFFFFFF and becomes
        // -1, while 70000 becomes 70000 - 65536 = 4464.
        int16_t toShort;
        // A minus sign wraps, so -42 gives 4294967296 - 42 = 4294967254, but a magnitude beyond 32
        // bits gives the maximum whatever its sign.
        uint32_t toULong;
        // Equals the low 16 bits of the ToULong value, so 4294967254 becomes 65494.
        uint16_t toUShort;
    };
    // Parsing skips white space, takes one sign and reads decimal digits up to the first other
    // character. "0x10" therefore stops at 'x' with 0, and "- 5" gives 0 because a blank follows
    // the sign.
    const Case cases[] = {
        {"", 0, 0, 0, 0, 0},
        {"  -42abc", -42, -42, -42, 4294967254u, 65494},
        {"abc", 0, 0, 0, 0, 0},
        {"+17", 17, 17, 17, 17, 17},
        {"\t\n 5", 5, 5, 5, 5, 5},
        {"99999999999", 1215752191, 2147483647, -1, 4294967295u, 65535},
        {"-99999999999", -1215752191, INT32_MIN, 0, 4294967295u, 65535},
        {"2147483648", INT32_MIN, 2147483647, -1, 2147483648u, 0},
        {"-2147483648", INT32_MIN, INT32_MIN, 0, 2147483648u, 0},
        {"4294967296", 0, 2147483647, -1, 4294967295u, 65535},
        {"-1", -1, -1, -1, 4294967295u, 65535},
        {"40000", 40000, 40000, -25536, 40000, 40000},
        {"70000", 70000, 70000, 4464, 70000, 4464},
        {"0x10", 0, 0, 0, 0, 0},
        {"- 5", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const kxString s(c.text);
        EXPECT_EQ(c.toInt, s.ToInt()) << c.text;
        EXPECT_EQ(c.toLong, s.ToLong()) << c.text;
        EXPECT_EQ(c.toShort, s.ToShort()) << c.text;
        EXPECT_EQ(c.toULong, s.ToULong()) << c.text;
        // ToUInt shares the ToULong column: it clamps large values, although its signed
        // counterpart ToInt wraps.
        EXPECT_EQ(c.toULong, s.ToUInt()) << c.text;
        EXPECT_EQ(c.toUShort, s.ToUShort()) << c.text;
    }
}

TEST(kxStringConvert, Doubles) {
    struct Case {
        const char* text;
        double expected;
    };
    // An exponent without digits is dropped and the number before it kept, so "2e+" is 2.
    // Hexadecimal, "inf" and "nan", which strtod accepts, must give 0 here. A comma ends the
    // number, so "1,5" is 1.
    const Case cases[] = {
        {"", 0.0},       {"1.5", 1.5},   {"  -2.25xyz", -2.25}, {".5", 0.5},  {"5.", 5.0},
        {"1e3", 1000.0}, {"1E-2", 0.01}, {"2e", 2.0},           {"2e+", 2.0}, {"0x10", 0.0},
        {"inf", 0.0},    {"nan", 0.0},   {"-infinity", 0.0},    {"+", 0.0},   {".", 0.0},
        {"abc", 0.0},    {"1,5", 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.expected, kxString(c.text).ToDouble()) << c.text;
    }
    EXPECT_FLOAT_EQ(0.1f, kxString("0.1").ToFloat());
}

TEST(kxStringConvert, NumbersIgnoreTheProcessLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the storage the returned
    // pointer refers to.
    const std::string saved = previous ? previous : "C";
    // A locale with a decimal comma, when the machine has one; the test still runs in "C" otherwise.
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    // strtod and the printf family follow LC_NUMERIC. Under a decimal comma, plain calls to them
    // would read "1.5" as 1 and write a comma in the next two texts.
    EXPECT_DOUBLE_EQ(1.5, kxString("1.5").ToDouble());
    EXPECT_STREQ("+1.500000000000000", kxString(1.5).Text());
    EXPECT_STREQ("2.50", kxString::Formatted("%.2f", 2.5).Text());
    // EXPECT macros do not leave the function, so this point is reached after a failed check as
    // well.
    if (switched) {
        std::setlocale(LC_NUMERIC, saved.c_str());
    }
}

TEST(kxStringConvert, ToBool) {
    for (const char* text : {"y", "Yes", "TRUE", "t", "On", "1"}) {
        EXPECT_TRUE(kxString(text).ToBool()) << text;
    }
    // The whole text has to be one of the accepted words: blanks are not trimmed, and "2" is not
    // taken as true for being non-zero.
    for (const char* text : {"yes ", " y", "2", "no", "", "truex"}) {
        EXPECT_FALSE(kxString(text).ToBool()) << text;
    }
}

TEST(kxStringTest, IsNumeric) {
    struct Case {
        const char* text;
        bool digitsOnly;
        bool expected;
    };
    const Case cases[] = {
        {" -12.5", false, true}, {"-.5", false, true},    {"5.", false, true},     {"+7", false, true},
        {".", false, false},     {"+", false, false},     {"1,000", false, false}, {"1e5", false, false},
        {"5 ", false, false},    {"1.2.3", false, false}, {"--1", false, false},   {".-5", false, false},
        {"\t5", false, false},   {"   ", false, false},   {"", false, false},      {"1-", false, false},
        {"0123", true, true},    {"-1", true, false},     {"", true, false},       {" 1", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, kxString(c.text).IsNumeric(c.digitsOnly))
            << '"' << c.text << '"' << c.digitsOnly;
    }
}

TEST(kxStringTest, IsEmpty) {
    EXPECT_TRUE(kxString().IsEmpty());
    EXPECT_FALSE(kxString(" \t").IsEmpty());
    EXPECT_TRUE(kxString(" \t\r\n\v\f").IsEmpty(true));
    EXPECT_FALSE(kxString(" x ").IsEmpty(true));
}

TEST(kxStringCompare, Flags) {
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        bool caseSensitive;
        bool firstNOnly;
        bool trimRight;
        int expectedSign;
    };
    // With firstNOnly the longer text is compared only over the length of the shorter, so "abc"
    // equals "abcdef" in both directions. An empty text is the exception and still sorts before
    // one with content. Bytes compare as unsigned: 0xE9 is 233 and sorts after 'a' at 97, where a
    // signed char would put it first.
    const Case cases[] = {
        {"equal", "abc", "abc", true, false, false, 0},
        {"case differs", "abc", "ABC", true, false, false, 1},
        {"ignore case", "abc", "ABC", false, false, false, 0},
        {"prefix sorts first", "abc", "abcdef", true, false, false, -1},
        {"first N only", "abc", "abcdef", true, true, false, 0},
        {"first N only other way", "abcdef", "abc", true, true, false, 0},
        {"first N only differs", "abd", "abcdef", true, true, false, 1},
        {"empty vs text, first N", "", "abc", true, true, false, -1},
        {"text vs empty", "abc", "", false, true, false, 1},
        {"both empty", "", "", true, false, false, 0},
        {"trailing spaces ignored", "abc  ", "abc", true, false, true, 0},
        {"trailing white space kept", "abc  ", "abc", true, false, false, 1},
        {"all white vs empty after trim", " \t", "", true, false, true, 0},
        {"high bytes are unsigned", "\xE9", "a", true, false, false, 1},
        {"ignore case with ordering", "Apple", "banana", false, false, false, -1},
    };
    for (const Case& c : cases) {
        // Only the sign of the result is relied on, so it is reduced to -1, 0 or 1 before the
        // comparison.
        const int result = kxString(c.a).Compare(c.b, c.caseSensitive, c.firstNOnly, c.trimRight);
        EXPECT_EQ(c.expectedSign, (result > 0) - (result < 0)) << c.name;
    }
}

TEST(kxStringCompare, OperatorsAreByteWise) {
    EXPECT_TRUE(kxString("abc") == "abc");
    EXPECT_FALSE(kxString("abc") == kxString("ABC"));
    EXPECT_TRUE(kxString("ab") < kxString("abc"));
    // Byte order puts 'Z' (0x5A) before 'a' (0x61), so sorting with these operators is not
    // alphabetical across cases.
    EXPECT_TRUE(kxString("Z") < kxString("a"));
    EXPECT_TRUE(kxString("a") < kxString("\xE9"));
    EXPECT_EQ(kxString("ab") + "c" + kxString("d") + 'e', kxString("abcde"));
}

TEST(kxStringFormat, ReplacesTextAndReturnsLength) {
    kxString s("old");
    EXPECT_EQ(11u, s.Format("%s-%05d-%c", "abc", 42, 'z'));
    EXPECT_STREQ("abc-00042-z", s.Text());
}

TEST(kxStringFormat, NullFormatAndNullArgument) {
    kxString s("old");
    const char* noFormat = nullptr;
    // A null format counts as an empty one: the old text is discarded and the length is 0.
    EXPECT_EQ(0u, s.Format(noFormat));
    EXPECT_STREQ("", s.Text());
    const char* noText = nullptr;
    // A null text argument is what this test is about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-overflow"
    EXPECT_EQ(6u, s.Format("%s", noText));
#pragma GCC diagnostic pop
    // The C standard leaves a null argument for %s undefined; the text expected here is the one
    // glibc prints.
    EXPECT_STREQ("(null)", s.Text());
}

TEST(kxStringFormat, ArgumentMayBeTheStringItself) {
    kxString s("abcdefghijklmnopqrstuvwxyz");
    // Both arguments point into the buffer of s, so the output must be complete before the old
    // text is overwritten or freed. The result needs 2 * 26 + 3 = 55 characters, more than the
    // source holds.
    s.Format("[%s|%s]", s.Text(), s.Text());
    EXPECT_STREQ("[abcdefghijklmnopqrstuvwxyz|abcdefghijklmnopqrstuvwxyz]", s.Text());
}

// Formats whose output a one-shot estimate from the format text alone would undersize.
TEST(kxStringFormat, LongOutputsFitExactly) {
    struct Case {
        const char* name;
        kxString actual;
        size_t expectedLength;
    };
    const std::string longText(5000, 'x');
    // The lengths follow from the formats: "%.200e" gives "1.", 200 digits and "e+00", so 206;
    // 1e308 with "%f" has 309 digits, a dot and 6 decimals, so 316. A negative star width means
    // left-aligned in 300 columns, plus the bar.
    const Case cases[] = {
        {"wide e precision", kxString::Formatted("%.200e", 1.0), 206},
        {"negative star width", kxString::Formatted("%*d|", -300, 7), 301},
        {"star width", kxString::Formatted("%*s", 1000, "a"), 1000},
        {"star precision", kxString::Formatted("%.*f", 300, 1.0), 302},
        {"huge f", kxString::Formatted("%f", 1e308), 316},
        {"long double", kxString::Formatted("%.3000Lf", 1.0L), 3002},
        {"long text argument", kxString::Formatted("%s%s", longText.c_str(), longText.c_str()), 10000},
        {"long long", kxString::Formatted("%lld", -9223372036854775807LL - 1), 20},
        {"wide g width", kxString::Formatted("%500g", 1.5), 500},
        {"percent", kxString::Formatted("100%%"), 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expectedLength, c.actual.Length()) << c.name;
        // Comparing with strlen as well shows that the stored length excludes the terminator and
        // that no zero byte sits inside the text.
        EXPECT_EQ(c.expectedLength, std::strlen(c.actual.Text())) << c.name;
    }
}

TEST(kxStringFormat, FormattedV) {
    // A va_list can only be started in a variadic function, and C++ has no local functions, so a
    // static member of a local struct provides one. The attribute lets the compiler check the
    // arguments against the format.
    struct Helper {
        static kxString Call(const char* format, ...) __attribute__((format(printf, 1, 2))) {
            va_list args;
            va_start(args, format);
            // Held in a local because va_end must run before the function returns.
            kxString out = kxString::FormattedV(format, args);
            va_end(args);
            return out;
        }
    };
    EXPECT_STREQ("7/x", Helper::Call("%d/%s", 7, "x").Text());
}

TEST(kxStringFormatNumber, Cases) {
    struct Case {
        const char* name;
        double value;
        uint16_t decimals;
        // False cuts surplus decimals towards zero, so -12.345 becomes -12.34.
        bool round;
        const char* separator;
        const char* prefix;
        const char* suffix;
        const char* expected;
    };
    // Cutting must not lose a cent to binary rounding: 0.29 * 100 is 28.999999999999996 in double
    // arithmetic, and truncating that would give 0.28. A result that shows only zeros drops its
    // minus sign. Rounding to no decimals pads to two characters, so 7 becomes " 7" while "-7"
    // already fits. The prefix goes before the minus sign.
    const Case cases[] = {
        {"rounded with prefix", 1234567.891, 2, true, ",", "$", "", "$1,234,567.89"},
        {"cut, not rounded", 1234567.899, 2, false, ",", "$", "", "$1,234,567.89"},
        {"negative with suffix", -1234.5, 2, true, ",", "", " CR", "-1,234.50 CR"},
        {"prefix before minus", -1234.5, 2, true, ",", "$", "", "$-1,234.50"},
        {"no decimals rounded pads", 7, 0, true, "", "", "", " 7"},
        {"no decimals not rounded", 7, 0, false, "", "", "", "7"},
        {"dot separator", 123456, 0, true, ".", "", "", "123.456"},
        {"comma separator", 1234567, 0, true, ",", "", "", "1,234,567"},
        {"three digits, no group", 123, 2, true, ",", "", "", "123.00"},
        {"cut keeps digits", 10.559, 2, false, "", "", "", "10.55"},
        {"cut of an inexact double", 100.57, 2, false, "", "", "", "100.57"},
        {"cut of a large inexact double", 1234567.89, 2, false, ",", "", "", "1,234,567.89"},
        {"cut of 0.29", 0.29, 2, false, "", "", "", "0.29"},
        {"cut negative", -12.345, 2, false, ",", "", "", "-12.34"},
        {"cut 15 decimals", 0.5, 15, false, "", "", "", "0.500000000000000"},
        {"rounded 4 decimals", 2.5, 4, true, "", "", "", "2.5000"},
        {"negative zero after rounding", -0.001, 2, true, ",", "", "", "0.00"},
        {"negative zero after cut", -0.001, 2, false, ",", "", "", "0.00"},
        {"negative rounds to whole", -7.0, 0, true, "", "", "", "-7"},
        {"multi-character separator", 1234567, 0, true, "::", "", "", "1::234::567"},
        {"prefix and suffix", 5, 1, true, "", "<", ">", "<5.0>"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(
            c.expected,
            kxString::FormatNumber(c.value, c.decimals, c.round, c.separator, c.prefix, c.suffix).Text())
            << c.name;
    }
}

TEST(kxStringClear, EmptyWipesStorage) {
    kxString s("secret text that is not short");
    const char* storage = s.Text();
    // Pointer and length are saved first, because the call sets the length to 0 while the loop
    // below needs the extent of the old text.
    const uint32_t length = s.Length();
    s.Empty(true);
    EXPECT_EQ(0u, s.Length());
    // ASSERT stops the test if the buffer has changed, since the saved pointer could then refer to
    // freed memory.
    ASSERT_EQ(storage, s.Text());  // the same buffer
    for (uint32_t i = 0; i < length; ++i) {
        EXPECT_EQ('\0', storage[i]) << i;
    }
}

TEST(kxStringClear, WipeKeepsLength) {
    kxString s("abc");
    s.Wipe();
    EXPECT_EQ(3u, s.Length());
    // Unlike Empty(true), Wipe leaves a string of three zero bytes, so a byte comparison is
    // needed; a C-string check would see only an empty text.
    EXPECT_EQ(0, std::memcmp(s.Text(), "\0\0\0", 3));
}

TEST(kxStringStatic, BytesToHex) {
    const unsigned char bytes[] = {0x00, 0xAB, 0x10};
    kxString out("previous");
    kxString::BytesToHex(bytes, 3, out);
    EXPECT_STREQ("00AB10", out.Text());
    // Null data clears the output even with a count of 3, so no result of an earlier call remains
    // in it.
    kxString::BytesToHex(nullptr, 3, out);
    EXPECT_STREQ("", out.Text());
    out = kxString("previous");
    kxString::BytesToHex(bytes, 0, out);
    EXPECT_STREQ("", out.Text());
}

TEST(kxStringStatic, SystemErrorText) {
    EXPECT_STREQ("The system cannot find the file specified.", kxString::SystemErrorText(2).Text());
    // Passing false keeps the line end that the default call strips from the message.
    EXPECT_STREQ("The system cannot find the file specified.\r\n",
                 kxString::SystemErrorText(2, false).Text());
    EXPECT_STREQ("Keyset does not exist", kxString::SystemErrorText(0x80090016).Text());
    EXPECT_STREQ("", kxString::SystemErrorText(0x12345678).Text());
}

TEST(kxStringStatic, CreateUuidString) {
    const kxString a = CreateUuidString();
    const kxString b = CreateUuidString();
    ASSERT_EQ(36u, a.Length());
    EXPECT_NE(a, b);
    for (uint32_t i = 0; i < a.Length(); ++i) {
        const char ch = a.GetAt(i);
        // The groups have 8, 4, 4, 4 and 12 digits, which puts the hyphens at these four positions
        // and makes 32 + 4 = 36 characters.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ('-', ch) << a.Text();
        } else {
            EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f')) << a.Text();
        }
    }
    EXPECT_EQ('4', a.GetAt(14)) << a.Text();  // random UUID version
}

TEST(kxStringConstants, Values) {
    EXPECT_STREQ("\t\n\v\f\r ", kxWhitespace().Text());
    EXPECT_EQ(6u, kxTruthWords().size());
    // The ToBool test accepts six words as well, so adding one to the set changes this count.
    EXPECT_EQ(1u, kxTruthWords().count(kxString("YES")));
    EXPECT_STREQ("true", kxSharedText(kxShared::True).Text());
    EXPECT_STREQ("", kxSharedText(kxShared::Empty).Text());
    EXPECT_STREQ("<>", kxSharedText(kxShared::NotEqual).Text());
    EXPECT_STREQ("'", kxSharedText(kxShared::Apostrophe).Text());
    EXPECT_STREQ("\"", kxSharedText(kxShared::Quote).Text());
    EXPECT_STREQ("\\", kxSharedText(kxShared::Backslash).Text());
    EXPECT_STREQ("\r\n", kxSharedText(kxShared::CrLf).Text());
    EXPECT_STREQ("\t", kxSharedText(kxShared::Tab).Text());
}

}  // namespace
