/*
 * Exercises the searching, editing, slicing, splitting and XML-building calls of kxString against
 * literal expected results. Larger tests walk a local table with EXPECT macros, so a wrong row is
 * reported by its name or inputs and the rows after it still run. Editing calls change the string
 * in place, which is why those loops build a fresh string for each row, while search tests can
 * share one const string. Positions are zero-based offsets from the start of the text, also for
 * backward searches.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/kxString.h"

namespace {

// As a result this means no match; as an argument it stands for the end of the text, no limit, or
// the last character of a backward class search.
constexpr uint32_t npos = kxString::npos;

// Turns the parts into std::string so that whole vectors compare with == and gtest can print them.
// The copy goes through a C string, so it would stop at an embedded zero.
std::vector<std::string> Texts(const std::vector<kxString>& parts) {
    std::vector<std::string> out;
    for (const kxString& p : parts) {
        out.push_back(p.Text());
    }
    return out;
}

TEST(kxStringFind, Cases) {
    struct Case {
        const char* name;
        const char* text;
        const char* pattern;
        bool caseSensitive;
        uint32_t occurrence;
        bool reverse;
        uint32_t expected;
    };
    // Occurrences count from 1 in the direction of the search: in "abcb" the second "b" is at 3
    // going forward and at 1 going backward. Matches do not overlap, so after "aa" at 0 in "aaaa"
    // the search resumes at 2, not 1, and finds no third match.
    const Case cases[] = {
        {"first", "abcb", "b", true, 1, false, 1},
        {"second", "abcb", "b", true, 2, false, 3},
        {"third is missing", "abcb", "b", true, 3, false, npos},
        {"first from the end", "abcb", "b", true, 1, true, 3},
        {"second from the end", "abcb", "b", true, 2, true, 1},
        {"occurrence zero", "abcb", "b", true, 0, false, npos},
        {"case-insensitive", "abcb", "B", false, 1, false, 1},
        {"case-sensitive miss", "abcb", "B", true, 1, false, npos},
        {"empty pattern", "abcb", "", true, 1, false, npos},
        {"empty string", "", "b", true, 1, false, npos},
        {"pattern longer than string", "ab", "abc", true, 1, false, npos},
        {"last match from the end", "abab", "ab", true, 1, true, 2},
        {"matches do not overlap", "aaaa", "aa", true, 2, false, 2},
        {"no third match in aaaa", "aaaa", "aa", true, 3, false, npos},
        {"case-insensitive long pattern", "xxHeLLo", "hello", false, 1, false, 2},
        {"case-insensitive from the end", "AbxaB", "ab", false, 1, true, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, kxString(c.text).Find(c.pattern, c.caseSensitive, c.occurrence, c.reverse))
            << c.name;
    }
}

// The start offset only limits the part that is searched. From 2, the "ab" at 3 is still reported
// as 3 and not as 1.
TEST(kxStringFind, FromAPosition) {
    const kxString s("xabab");
    EXPECT_EQ(3u, s.FindFrom(2, "ab"));
    EXPECT_EQ(npos, s.FindFrom(5, "ab"));
    EXPECT_EQ(npos, s.FindFrom(npos, "ab"));
    EXPECT_EQ(1u, s.FindFrom(0, "ab"));
    // Going backward, the search begins at the end of the text and the start offset stays the
    // lower bound, so the match at 3 comes before the one at 1.
    EXPECT_EQ(3u, s.FindFrom(1, "ab", true, 1, true));
    EXPECT_EQ(npos, s.FindFrom(2, "ab", true, 2, true));  // the match at 1 lies before the start
    EXPECT_EQ(npos, s.FindFrom(4, "ab"));                 // the part is shorter than the pattern
}

TEST(kxStringFind, AllAndCount) {
    const kxString s("aaaaa");
    std::vector<uint32_t> positions{99};
    EXPECT_EQ(2u, s.FindAll("aa", positions));
    EXPECT_EQ((std::vector<uint32_t>{99, 0, 2}), positions);  // appended, not cleared
    // The vector already holds three values here, yet the result is 0, because the return value
    // counts the matches of this call and not the vector's size.
    EXPECT_EQ(0u, s.FindAll("", positions));
    EXPECT_EQ(0u, kxString("a").FindAll("aa", positions));
    EXPECT_EQ(2u, kxString("xAxa").FindAll("A", positions, false));

    uint32_t first = 77;
    EXPECT_EQ(2u, s.Count("aa", true, npos, &first));
    EXPECT_EQ(0u, first);
    // The third argument caps the count: "aaaaa" has matches at 0 and 2, but counting stops after
    // one.
    EXPECT_EQ(1u, s.Count("aa", true, 1));
    first = 77;
    EXPECT_EQ(0u, s.Count("b", true, npos, &first));
    EXPECT_EQ(77u, first);  // untouched without a match
    EXPECT_EQ(0u, s.Count(""));
    EXPECT_EQ(3u, kxString("aBAb b").Count("b", false));
}

TEST(kxStringFind, OneOfAndClasses) {
    const kxString s("a;b,c");
    EXPECT_EQ(1u, s.FindOneOf(",;", 0));
    EXPECT_EQ(3u, s.FindOneOf(",;", npos, true, true));
    // For the character searches a backward start is where the scan begins, running towards 0,
    // unlike the lower bound in FindFrom. From 2 in "a;b,c" the scan passes 'b' and stops at ';'
    // in 1; the ',' at 3 is out of reach.
    EXPECT_EQ(1u, s.FindOneOf(",;", 2, true, true));
    EXPECT_EQ(npos, s.FindOneOf(",;", 5));
    EXPECT_EQ(npos, s.FindOneOf(",;", 4));
    EXPECT_EQ(2u, s.FindOneOf("B", 0, false));
    EXPECT_EQ(npos, s.FindOneOf("B", 0, true));
    EXPECT_EQ(2u, s.FindNotOneOf("a;", 0));
    // From the end, 'c' and ',' are both in the set, so 'b' at 2 is the first character outside
    // it.
    EXPECT_EQ(2u, s.FindNotOneOf(",c", npos, true, true));

    const kxString t("ab12");
    EXPECT_EQ(2u, t.FindClass(kxString::kClassDigit, 0));
    EXPECT_EQ(3u, t.FindClass(kxString::kClassDigit, npos, true));
    // Class bits combine with |, and a character in either class counts as a member. 'a' and 'b'
    // are lower-case letters, which leaves '1' at 2 as the first non-member.
    EXPECT_EQ(2u, t.FindNotClass(kxString::kClassUpper | kxString::kClassLower, 0));
    EXPECT_EQ(1u, t.FindNotClass(kxString::kClassDigit, npos, true));
    EXPECT_EQ(npos, t.FindClass(kxString::kClassDigit, 4));
    EXPECT_EQ(npos, t.FindClass(kxString::kClassDigit, 4, true));  // only npos means "the last"
    EXPECT_EQ(0u, t.FindClass(kxString::kClassHexDigit, 0));
    EXPECT_EQ(1u, kxString("a\tb").FindClass(kxString::kClassSpace | kxString::kClassControl));
    EXPECT_EQ(npos, kxString("\x01\x02").FindClass(kxString::kClassPrint));
}

TEST(kxStringFind, StartsEndsAndTestEnds) {
    EXPECT_TRUE(kxString("  abc").StartsWith("AB", false, true));
    EXPECT_FALSE(kxString("  abc").StartsWith("AB", true, true));
    EXPECT_FALSE(kxString("  abc").StartsWith("ab", true, false));
    // An empty prefix does not match a text with content, only the empty one on the next line.
    // Callers can't rely on the usual rule that everything starts with the empty text.
    EXPECT_FALSE(kxString("abc").StartsWith(""));
    EXPECT_TRUE(kxString("").StartsWith(""));
    EXPECT_FALSE(kxString("ab").StartsWith("abc"));
    EXPECT_TRUE(kxString("abc \r\n").EndsWith("BC", false, true));
    EXPECT_FALSE(kxString("abc \r\n").EndsWith("bc"));
    EXPECT_TRUE(kxString("abc").EndsWith("abc"));

    // Bit 1 asks about the start and bit 2 about the end; the result holds the requested bits that
    // matched. With 3, a quote at the start alone gives 1.
    EXPECT_EQ(3, kxString("'abc'").TestEnds("'", 3));
    EXPECT_EQ(1, kxString("'abc").TestEnds("'", 3));
    EXPECT_EQ(2, kxString("abc'").TestEnds("'", 2));
    EXPECT_EQ(0, kxString("'abc'").TestEnds("", 3));
    EXPECT_EQ(0, kxString("").TestEnds("'", 3));
}

TEST(kxStringEdit, Replace) {
    struct Case {
        const char* name;
        const char* text;
        const char* find;
        const char* with;
        bool caseSensitive;
        uint32_t maximum;
        uint32_t expectedCount;
        const char* expectedText;
    };
    // Scanning continues behind each match and does not look into the replacement, so "aa" with
    // "a" replaced by "aa" ends as "aaaa" after two steps instead of growing on. Identical find
    // and replacement texts count 0, although matches exist. With a maximum, the leftmost matches
    // go first: "banana" limited to 2 keeps its last 'a'.
    const Case cases[] = {
        {"same texts", "abc", "a", "a", true, npos, 0, "abc"},
        {"same texts ignoring case flag", "abc", "ab", "ab", false, npos, 0, "abc"},
        {"all", "abab", "ab", "x", true, npos, 2, "xx"},
        {"maximum 1", "abab", "ab", "x", true, 1, 1, "xab"},
        {"no overlap", "aaaa", "aa", "a", true, npos, 2, "aa"},
        {"case-insensitive", "abAB", "AB", "-", false, npos, 2, "--"},
        {"replacement not searched again", "aa", "a", "aa", true, npos, 2, "aaaa"},
        {"longer replacement", "a.b.c", ".", "::", true, npos, 2, "a::b::c"},
        {"one character each", "banana", "a", "o", true, 2, 2, "bonona"},
        {"one character, ignore case", "bAnana", "a", "o", false, npos, 3, "bonono"},
        {"empty find", "abc", "", "x", true, npos, 0, "abc"},
        {"empty string", "", "a", "x", true, npos, 0, ""},
        {"delete", "a-b-c", "-", "", true, npos, 2, "abc"},
        {"no match", "abc", "zz", "y", true, npos, 0, "abc"},
    };
    for (const Case& c : cases) {
        kxString s(c.text);
        EXPECT_EQ(c.expectedCount, s.Replace(c.find, c.with, c.caseSensitive, c.maximum)) << c.name;
        EXPECT_STREQ(c.expectedText, s.Text()) << c.name;
    }
    EXPECT_STREQ("xx", kxString::ReplaceCopy("abab", "ab", "x").Text());
    EXPECT_STREQ("a_b", kxString::ReplaceCharCopy("a b", ' ', '_').Text());
    kxString same("abc");
    EXPECT_EQ(0u, same.ReplaceChar('b', 'b'));
}

TEST(kxStringEdit, InsertAndCut) {
    struct InsertCase {
        const char* name;
        uint32_t pos;
        const char* text;
        uint32_t start;
        uint32_t end;
        uint32_t expectedLength;
        const char* expectedText;
    };
    // start and end pick a half-open part of the inserted text, so 2 and 4 of "012345" give "23".
    // An end beyond that text is clipped, and an empty or inverted range inserts nothing. Position
    // 3 appends to "abc", while 4 leaves it unchanged. The return value is the resulting length,
    // even when nothing was inserted.
    const InsertCase inserts[] = {
        {"middle", 1, "XY", npos, npos, 5, "aXYbc"},
        {"at the end", 3, "XY", npos, npos, 5, "abcXY"},
        {"past the end", 4, "XY", npos, npos, 3, "abc"},
        {"empty text", 1, "", npos, npos, 3, "abc"},
        {"part", 0, "012345", 2, 4, 5, "23abc"},
        {"part to the end", 0, "012345", 4, npos, 5, "45abc"},
        {"part end beyond", 0, "012345", 4, 99, 5, "45abc"},
        {"start past the text", 0, "012", 3, npos, 3, "abc"},
        {"end before start", 0, "012345", 3, 2, 3, "abc"},
    };
    for (const InsertCase& c : inserts) {
        kxString s("abc");
        EXPECT_EQ(c.expectedLength, s.Insert(c.pos, c.text, c.start, c.end)) << c.name;
        EXPECT_STREQ(c.expectedText, s.Text()) << c.name;
    }
    kxString self("ab");
    // Source and target are the same object, so the inserted text must be the content from before
    // the call: 'a', then "ab", then 'b'.
    self.Insert(1, self);
    EXPECT_STREQ("aabb", self.Text());

    kxString s("abcde");
    // Cut both removes the part and returns it, so each call needs two checks: the returned piece
    // and what stays behind.
    EXPECT_STREQ("bc", s.Cut(1, 2).Text());
    EXPECT_STREQ("ade", s.Text());
    s = kxString("abcde");
    EXPECT_STREQ("de", s.Cut(3, npos).Text());
    EXPECT_STREQ("abc", s.Text());
    s = kxString("abcde");
    // A start equal to the length cuts nothing, which is why the next Cut can work on the same
    // "abcde" without a reset.
    EXPECT_STREQ("", s.Cut(5, 1).Text());
    EXPECT_STREQ("abcde", s.Text());
    EXPECT_STREQ("cde", s.Cut(2, 100).Text());
    EXPECT_STREQ("ab", s.Text());
}

TEST(kxStringEdit, Fill) {
    struct Case {
        const char* text;
        uint32_t start;
        uint32_t end;
        const char* expected;
    };
    // end is exclusive, so 2 to 5 reaches the last character. An end beyond the length, npos
    // included, is taken as the index of the last character, which then stays: 2 to 99 fills only
    // 2 and 3, and "1" is unchanged. A start of npos counts as 0.
    const Case cases[] = {
        {"12345", 0, npos, "****5"}, {"12345", 1, 3, "1**45"},    {"12345", 2, 5, "12***"},
        {"12345", 9, npos, "12345"}, {"12345", npos, 2, "**345"}, {"12345", 3, 3, "12345"},
        {"12345", 2, 99, "12**5"},   {"", 0, npos, ""},           {"1", 0, npos, "1"},
    };
    for (const Case& c : cases) {
        kxString s(c.text);
        s.Fill('*', c.start, c.end);
        EXPECT_STREQ(c.expected, s.Text()) << c.text << " " << c.start << ".." << c.end;
    }
}

TEST(kxStringEdit, PadRepeatReverseCase) {
    struct PadCase {
        bool atLeft;
        const char* fill;
        uint32_t width;
        const char* expected;
    };
    // width is the total length wanted, not the number of characters added. For 6, three are
    // missing, and the fill "ab" is repeated and cut to "aba". A width the text already has, or an
    // empty fill, changes nothing.
    const PadCase pads[] = {
        {true, "ab", 7, "ababxyz"}, {true, "ab", 6, "abaxyz"}, {false, "-", 5, "xyz--"},
        {true, "ab", 3, "xyz"},     {true, "", 9, "xyz"},      {false, "12", 4, "xyz1"},
    };
    for (const PadCase& c : pads) {
        kxString s("xyz");
        s.Pad(c.atLeft, c.fill, c.width);
        EXPECT_STREQ(c.expected, s.Text()) << c.fill << " " << c.width;
    }

    kxString r("ab");
    r.Repeat(3);
    EXPECT_STREQ("ababab", r.Text());
    r.Repeat(0);
    EXPECT_STREQ("", r.Text());
    EXPECT_STREQ("xyxy", kxString::RepeatCopy("xy", 2).Text());

    kxString rev("abc");
    EXPECT_STREQ("cba", rev.Reverse());
    // An empty string gives a null pointer here, not "", so the result needs a check before it is
    // used as text.
    EXPECT_EQ(nullptr, kxString().Reverse());

    kxString lower("ABC");
    // The argument is the position where conversion begins, as MakeUpper(1) below shows, but one
    // past the end converts the whole text.
    lower.MakeLower(5);
    EXPECT_STREQ("abc", lower.Text());
    // The byte 0xE9 lies outside ASCII and must pass through the conversion unchanged.
    kxString upper("abc\xE9");
    upper.MakeUpper(1);
    EXPECT_STREQ("aBC\xE9", upper.Text());
    EXPECT_STREQ("ABc", kxString::UpperCopy("abc").Left(2).Append("c").Text());
    EXPECT_STREQ("ab-C", kxString::LowerCopy("AB-C", 0).Left(3).Append("C").Text());
}

TEST(kxStringEdit, Trim) {
    struct Case {
        const char* name;
        const char* text;
        const char* set;  // null: white space
        // True removes characters of the set for as long as they occur at an end; false treats the
        // set as one text and removes it at most once per end, so "ababcabab" keeps an "ab" on
        // both sides.
        bool asSet;
        const char* both;
        const char* left;
        const char* right;
    };
    const Case cases[] = {
        {"white space", "  a b  ", nullptr, true, "a b", "a b  ", "  a b"},
        {"all white", " \t\r\n ", nullptr, true, "", "", ""},
        {"character set", "xxaxx", "x", true, "a", "axx", "xxa"},
        {"only set characters", "xxxx", "x", true, "", "", ""},
        {"whole text once", "abcab", "ab", false, "c", "cab", "abc"},
        {"whole text only once", "ababcabab", "ab", false, "abcab", "abcabab", "ababcab"},
        {"case-sensitive text", "ABcAB", "ab", false, "ABcAB", "ABcAB", "ABcAB"},
        {"empty set", "xax", "", true, "xax", "xax", "xax"},
    };
    for (const Case& c : cases) {
        kxString both(c.text), left(c.text), right(c.text);
        // A null set selects the overloads without arguments; the null itself is not handed to the
        // trim calls.
        if (c.set) {
            both.Trim(c.set, c.asSet);
            left.TrimLeft(c.set, c.asSet);
            right.TrimRight(c.set, c.asSet);
        } else {
            both.Trim();
            left.TrimLeft();
            right.TrimRight();
        }
        EXPECT_STREQ(c.both, both.Text()) << c.name;
        EXPECT_STREQ(c.left, left.Text()) << c.name;
        EXPECT_STREQ(c.right, right.Text()) << c.name;
    }
    EXPECT_STREQ("a", kxString::TrimCopy(" a\n").Text());
    EXPECT_STREQ("a", kxString::TrimCopy("{a}", "{}", true).Text());
}

TEST(kxStringBuild, LeftRightMidDigits) {
    const kxString s("abc");
    EXPECT_STREQ("abc", s.Left(10).Text());
    EXPECT_STREQ("ab", s.Left(2).Text());
    EXPECT_STREQ("bc", s.Right(2).Text());
    EXPECT_STREQ("abc", s.Right(npos).Text());
    EXPECT_STREQ("bc", s.Mid(1, npos).Text());
    EXPECT_STREQ("b", s.Mid(1, 1).Text());
    EXPECT_STREQ("", s.Mid(3, 1).Text());
    // Position 3, the length, still gives an empty text above; one further throws, as
    // std::string::substr does.
    EXPECT_THROW(s.Mid(4), std::out_of_range);

    const kxString d("12a3=45");
    // Non-digits are skipped until a character of the second argument ends the scan: 'a' is passed
    // over and '=' stops it, giving "123". Without stop characters the digits behind '=' join in.
    EXPECT_STREQ("123", d.GetDigits(0, "=").Text());
    EXPECT_STREQ("12345", d.GetDigits(0, "").Text());
    EXPECT_STREQ("345", d.GetDigits(2).Text());
    EXPECT_STREQ("", d.GetDigits(7).Text());
}

TEST(kxStringSplit, Cases) {
    struct Case {
        const char* name;
        const char* text;
        const char* delimiters;
        bool trim;
        bool keepEmpty;
        std::vector<std::string> expected;
    };
    // A delimiter closes the part before it, and nothing is added for an empty rest, so "a,b," has
    // two parts even with keepEmpty. Trimming comes before the test for empty parts, which is how
    // the blank in "a, ,b" gets dropped. An empty delimiter set returns the text whole and
    // untrimmed.
    const Case cases[] = {
        {"empty part dropped", "a,,b", ",", false, false, {"a", "b"}},
        {"empty part kept", "a,,b", ",", false, true, {"a", "", "b"}},
        {"leading delimiter", ",a", ",", false, false, {"a"}},
        {"leading delimiter kept", ",a", ",", false, true, {"", "a"}},
        {"trailing delimiter", "a,b,", ",", false, false, {"a", "b"}},
        {"trailing delimiter, keep-empty", "a,b,", ",", false, true, {"a", "b"}},
        {"trimmed", " a , b ", ",", true, false, {"a", "b"}},
        {"not trimmed", " a , b ", ",", false, false, {" a ", " b "}},
        {"trimmed to empty", "a, ,b", ",", true, false, {"a", "b"}},
        {"trimmed to empty kept", "a, ,b", ",", true, true, {"a", "", "b"}},
        {"blank after last delimiter", "a, ", ",", true, false, {"a"}},
        {"several delimiters", "a;b,c", ",;", false, false, {"a", "b", "c"}},
        {"no delimiter found", "abc", ",", false, false, {"abc"}},
        {"empty delimiter set", " abc ", "", true, false, {" abc "}},
        {"empty string", "", ",", false, true, {}},
        {"only a delimiter", ",", ",", false, true, {""}},
    };
    for (const Case& c : cases) {
        // The stale element must be gone afterwards: Split replaces the contents of the vector,
        // whereas FindAll appends.
        std::vector<kxString> parts{kxString("stale")};
        const uint32_t n = kxString(c.text).Split(c.delimiters, parts, c.trim, c.keepEmpty);
        EXPECT_EQ(c.expected.size(), n) << c.name;
        EXPECT_EQ(c.expected, Texts(parts)) << c.name;
    }
}

// A run is a stretch of one repeated character, so a change of character is the only boundary. The
// same vector serves three calls to show that old runs are discarded, also when the source is
// empty.
TEST(kxStringSplit, Runs) {
    std::vector<kxString> runs{kxString("stale")};
    EXPECT_EQ(3u, kxString("aabccc").SplitRuns(runs));
    EXPECT_EQ((std::vector<std::string>{"aa", "b", "ccc"}), Texts(runs));
    EXPECT_EQ(3u, kxString("YYYYMMDD").SplitRuns(runs));
    EXPECT_EQ((std::vector<std::string>{"YYYY", "MM", "DD"}), Texts(runs));
    EXPECT_EQ(0u, kxString().SplitRuns(runs));
    EXPECT_TRUE(runs.empty());
}

TEST(kxStringXml, Builders) {
    EXPECT_STREQ("\t\t<Code>1000</Code>\r\n", kxString::XmlElement("Code", "1000", true, 2).Text());
    // The value is inserted as given, with no escaping, and a negative depth adds no tabs.
    EXPECT_STREQ("<T>a<b & c</T>", kxString::XmlElement("T", "a<b & c", false, -1).Text());
    EXPECT_STREQ("\t<RStream>\r\n", kxString::XmlOpenTag("RStream", true, 1).Text());
    EXPECT_STREQ("<RStream>", kxString::XmlOpenTag("RStream").Text());
    EXPECT_STREQ("\t\t\t</CmdResponse>\r\n", kxString::XmlCloseTag("CmdResponse", true, 3).Text());
    EXPECT_STREQ(" id=\"7\"", kxString::XmlAttribute("id", "7").Text());
}

TEST(kxStringFind, FindNoCase) {
    const char* text = "Hello World";
    EXPECT_EQ(text + 6, FindNoCase(text, "wORLD"));
    // An empty pattern matches at the start, as with strstr, while kxString::Find reports no match
    // for it. Results point into the text passed in, so they are valid only as long as it is.
    EXPECT_EQ(text, FindNoCase(text, ""));
    EXPECT_EQ(nullptr, FindNoCase(text, "worlds"));
    EXPECT_EQ(nullptr, FindNoCase(nullptr, "a"));
}

}  // namespace
