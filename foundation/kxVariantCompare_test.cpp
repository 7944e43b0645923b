/*
 * Checks the results, log texts and failure messages of comparing variants, arrays and structures.
 * Small helpers build values of a chosen type, and tables of cases run them through Compare, with
 * the row name or code printed on a mismatch. The container tests then show that size is decided
 * first, elements or members next, and that the walk stops at the first difference. Log texts are
 * compared in full, so a changed word or line break in the message constants breaks these tests.
 * Since logging appends, a log used for several checks is emptied in between.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <limits>

#include "foundation/kxArray.h"
#include "foundation/kxBase64Buffer.h"
#include "foundation/kxDate.h"
#include "foundation/kxException.h"
#include "foundation/kxSecuredString.h"
#include "foundation/kxStructure.h"
#include "foundation/kxVariant.h"

namespace {

// The value is passed on as an untyped pointer, so V must be the C++ type stored under the given
// code; 1u fits UnsignedInteger, a plain 1 would not match it.
template <typename V>
kxVariant Make(int type, const V& value) {
    kxVariant variant;
    variant.CopyValue(&value, type);
    return variant;
}

kxVariant Text(const char* text) {
    return kxVariant(kxString(text));
}

// Goes through SetText, so the variant holds the stored form of a secured string and not the given
// text itself.
kxVariant Secured(const char* text) {
    kxSecuredString secured;
    kxSecuredString::SetText(secured, text);
    return kxVariant(secured);
}

// Uses the same SetBytes flags as the comparison does when it turns a text into a buffer, so both
// sides are built alike.
kxVariant Bytes(const char* text) {
    kxBase64Buffer buffer;
    buffer.SetBytes(text, static_cast<int>(std::char_traits<char>::length(text)), true, true);
    return Make(kxVariant::eBase64, buffer);
}

// Has a type but no value. The log still names the type, while the comparison treats it like an
// untyped empty variant.
kxVariant NullOf(int type) {
    kxVariant variant;
    variant.SetNull(type);
    return variant;
}

struct CompareCase {
    const char* name;
    kxVariant mine;
    kxVariant theirs;
    int expected;
    // Stands last and has a default, so just the row that ignores case needs to give it.
    bool caseSensitive = true;
};

TEST(VariantCompareTest, ResultsBySameTypeAndCrossTypeRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Some rows pin down a choice of rule. 4000000000 against 1 must give 1; read as signed it
    // would be -294967296 and give -1. "x2.25" is read as 2.25, so 1.5 is less, and "." holds no
    // digit, so 1.5 is greater. Integer against Long gives 2 even for equal numbers, because that
    // pair has no rule.
    const CompareCase cases[] = {
        {"integer less", kxVariant(5), kxVariant(7), -1},
        {"long by value", kxVariant(5L), kxVariant(5L), 0},
        {"unsigned order", Make(kxVariant::eUnsignedInteger, 4000000000u),
         Make(kxVariant::eUnsignedInteger, 1u), 1},
        {"unsigned long", Make(kxVariant::eUnsignedLong, 1u), Make(kxVariant::eUnsignedLong, 2u), -1},
        {"float", Make(kxVariant::eFloat, 1.5f), Make(kxVariant::eFloat, 1.5f), 0},
        {"double", kxVariant(2.0), kxVariant(1.0), 1},
        {"double NaN", kxVariant(nan), kxVariant(1.0), 2},
        {"boolean", Make(kxVariant::eBoolean, false), Make(kxVariant::eBoolean, true), -1},
        {"string", Text("abc"), Text("abd"), -1},
        {"string normalised", Text("b"), Text("abcdef"), 1},
        {"string without case", Text("ABC"), Text("abc"), 0, false},
        {"secured by plain text", Secured("abc"), Secured("abc"), 0},
        {"secured order", Secured("b"), Secured("a"), 1},
        {"integer against long", kxVariant(5), kxVariant(5L), 2},
        {"float against double", Make(kxVariant::eFloat, 1.0f), kxVariant(1.0), 2},
        {"integer against double", kxVariant(2), kxVariant(2.5), -1},
        {"integer against digits", kxVariant(12), Text("a1b2"), 0},
        {"integer against no digits", kxVariant(12), Text("abc"), 1},
        {"digitless text against integer", Text("abc"), kxVariant(12), -1},
        {"text against integer", Text("12"), kxVariant(12), 0},
        {"double against integer", kxVariant(3.0), kxVariant(2), 1},
        {"double against its text", kxVariant(1.5), Text("1.5"), 0},
        {"double against larger text", kxVariant(1.5), Text("x2.25"), -1},
        {"double against no digits", kxVariant(1.5), Text("."), 1},
        {"text against double", Text("+1.500000000000000"), kxVariant(1.5), 0},
        {"digitless text against double", Text("x"), kxVariant(1.5), -1},
        {"boolean against integer", Make(kxVariant::eBoolean, true), kxVariant(1), 0},
        {"boolean against double", Make(kxVariant::eBoolean, false), kxVariant(0.5), -1},
        {"boolean against text", Make(kxVariant::eBoolean, true), Text("yes"), 0},
        {"text against boolean", Text("no"), Make(kxVariant::eBoolean, true), -1},
        {"bytes against text", Bytes("abc"), Text("abc"), 0},
        {"bytes against integer", Bytes("12"), kxVariant(12), 0},
        {"bytes against double", Bytes("+2.000000000000000"), kxVariant(2.0), 0},
        {"no rule for the pair", Text("1"), Make(kxVariant::eUnsignedInteger, 1u), 2},
        {"null against value", NullOf(kxVariant::eInteger), kxVariant(5), -1},
        {"value against empty", kxVariant(5), kxVariant(), 1},
        {"null against empty", NullOf(kxVariant::eString), kxVariant(), 0},
    };
    for (const CompareCase& c : cases) {
        EXPECT_EQ(c.expected, c.mine.Compare(c.theirs, c.caseSensitive)) << c.name;
    }
}

TEST(VariantCompareTest, LogExplainsTheResult) {
    struct LogCase {
        const char* name;
        kxVariant mine;
        kxVariant theirs;
        // The whole expected log, with CR LF between lines and none after the last.
        const char* log;
    };
    // Rows differ in how many lines they expect: a pair without a rule ends after the line naming
    // the types, and a null is explained instead of showing values. In the last row a text of 55
    // characters is cut to its first 47 and followed by three dots.
    const LogCase cases[] = {
        {"values", kxVariant(5), kxVariant(7),
         "Comparing this: Integer with other: Integer.\r\nthis: 5 < other: 7."},
        {"long values", kxVariant(5L), kxVariant(5L),
         "Comparing this: Long with other: Long.\r\nthis: 5 == other: 5."},
        {"not comparable types", kxVariant(5), kxVariant(5L), "Comparing this: Integer with other: Long."},
        {"no digits", kxVariant(12), Text("abc"),
         "Comparing this: Integer with other: String.\r\nthis: 12 > other: abc."},
        {"secured", Secured("a"), Secured("b"),
         "Comparing this: SecuredString with other: SecuredString.\r\nthis: --SECURED-- < other: "
         "--SECURED--."},
        {"this null", NullOf(kxVariant::eInteger), kxVariant(1),
         "Comparing this: Integer with other: Integer.\r\nthis' data is null, other greater then this."},
        {"other null", kxVariant(1), kxVariant(),
         "Comparing this: Integer with other: Invalid.\r\nother's data is null, this greater then other."},
        {"both null", kxVariant(), kxVariant(),
         "Comparing this: Invalid with other: Invalid.\r\nboth this and other data is null, this and other "
         "are equal."},
        {"long texts", Text("0123456789012345678901234567890123456789012345678901234"), Text("short"),
         "Comparing this: String with other: String.\r\n"
         "this: 01234567890123456789012345678901234567890123456... < other: short."},
    };
    for (const LogCase& c : cases) {
        // A fresh log for each row, as Compare would append to the text of the previous one.
        kxString log;
        c.mine.Compare(c.theirs, true, false, false, &log);
        EXPECT_EQ(kxString(c.log), log) << c.name;
    }
}

TEST(VariantCompareTest, ComparedWithItselfIsEqualAndLogAppendsAfterCrLf) {
    const kxVariant value(3);
    // Starts with text to show that it is kept and that a line break is put in front of the first
    // new line.
    kxString log("earlier");
    // The same object on both sides takes the identity shortcut, so the log has no line with the
    // two values.
    EXPECT_EQ(0, value.Compare(value, true, false, false, &log));
    EXPECT_EQ(kxString("earlier\r\nComparing this: Integer with other: Integer.\r\n"
                       "this and other are equal, they are the same variable."),
              log);
}

TEST(VariantCompareTest, OperatorNames) {
    // Covers each valid code from -1 to 4 and one code beyond either end, where both forms must be
    // empty.
    const struct {
        int op;
        const char* word;
        const char* symbol;
    } cases[] = {
        {-1, "LessThan", "<"},
        {0, "Equal", "=="},
        {1, "GreaterThan", ">"},
        {2, "NotEqual", "!="},
        {3, "GreaterThanEqual", ">="},
        {4, "LessThanEqual", "<="},
        {5, "", ""},
        {-2, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kxString(c.word), kxVariant::OperatorName(c.op, true)) << c.op;
        EXPECT_EQ(kxString(c.symbol), kxVariant::OperatorName(c.op, false)) << c.op;
    }
}

kxArray Numbers(std::initializer_list<int> values) {
    kxArray array;
    for (int value : values) array.AddInteger(value);
    return array;
}

TEST(ArrayCompareTest, LengthsAndElementsDecide) {
    kxString log;
    // Different lengths settle the matter before any element is looked at, so the log holds a
    // single line.
    EXPECT_EQ(1, Numbers({1, 2}).Compare(Numbers({1, 2, 3}), true, false, false, &log));
    EXPECT_EQ(kxString("array length not equal, this: 2, other: 3."), log);

    log.Empty();
    // The first pair is equal and the second is 2 against 3. That element alone would give -1, but
    // the array reports 1, its only result for a difference.
    EXPECT_EQ(1, Numbers({1, 2}).Compare(Numbers({1, 3}), true, false, false, &log));
    EXPECT_EQ(kxString("array index: 0.\r\n"
                       "Comparing this: Integer with other: Integer.\r\nthis: 1 == other: 1.\r\n"
                       "array index: 1.\r\n"
                       "Comparing this: Integer with other: Integer.\r\nthis: 2 < other: 3."),
              log);

    EXPECT_EQ(0, Numbers({4, 5}).Compare(Numbers({4, 5}), true, false, false, nullptr));
    // Two empty arrays have equal lengths and nothing to walk, so they are equal.
    EXPECT_EQ(0, Numbers({}).Compare(Numbers({}), true, false, false, nullptr));

    const kxArray same = Numbers({1});
    log.Empty();
    EXPECT_EQ(0, same.Compare(same, true, false, false, &log));
    EXPECT_EQ(kxString("this and other are equal, they are the same variable."), log);
}

TEST(ArrayCompareTest, OnlyEqualAndNotEqualCanHold) {
    const kxArray a = Numbers({1, 2});
    const kxArray b = Numbers({1, 2});
    const kxArray c = Numbers({2});
    kxString log;
    EXPECT_FALSE(a.CompareOp(c, kxVariant::eGreaterThan, true, false, false, &log));
    EXPECT_FALSE(a.CompareOp(c, kxVariant::eLessThan, true, false, false, &log));
    // Still empty after both calls although the lengths differ: the ordering operators return
    // before the length check can log.
    EXPECT_EQ(kxString(), log);
    // a and b are separate objects with equal content, so the elements are really compared and the
    // identity shortcut is not taken.
    EXPECT_TRUE(a.CompareOp(b, kxVariant::eEqual, true, false, false, nullptr));
    EXPECT_FALSE(a.CompareOp(b, kxVariant::eNotEqual, true, false, false, nullptr));
    EXPECT_FALSE(a.CompareOp(c, kxVariant::eEqual, true, false, false, nullptr));
    EXPECT_TRUE(a.CompareOp(c, kxVariant::eNotEqual, true, false, false, nullptr));
}

TEST(ArrayCompareTest, MissingElements) {
    kxArray withNull;
    // Stores a null pointer as the element, which is not the same as a variant without a value;
    // the array has to handle it without calling the variant's Compare.
    withNull.Add(nullptr);
    kxArray alsoNull;
    alsoNull.Add(nullptr);
    kxArray withValue = Numbers({1});
    EXPECT_EQ(0, withNull.Compare(alsoNull, true, false, false, nullptr));

    kxString log;
    // Gives 1 in this direction and in the reverse one below, as arrays have no order. The wording
    // is that of the container's own null line, which is a separate text from the one a variant
    // logs.
    EXPECT_EQ(1, withNull.Compare(withValue, true, false, false, &log));
    EXPECT_EQ(kxString("array index: 0.\r\nthis' data is null, other greater than this."), log);
    log.Empty();
    EXPECT_EQ(1, withValue.Compare(withNull, true, false, false, &log));
    EXPECT_EQ(kxString("array index: 0.\r\nother's data is null, this greater than other."), log);
}

TEST(ArrayCompareTest, ElementFailureNamesThePosition) {
    // Declared before the arrays and so destroyed after them, which keeps the attached view valid
    // for as long as the array holds it.
    kxDate date(2024, 1, 5);
    auto* view = new kxVariant();
    // The last argument leaves ownership of the date with the test, which is why the message must
    // say "ownership: no" for this side.
    view->Attach(&date, kxVariant::eDateTime, false);
    kxArray dates;
    dates.Add(view);
    kxArray texts;
    // The returned pointer is kept to read the address of the stored text, which the message has
    // to contain.
    kxVariant* text = texts.AddString(kxString("not a date"));

    kxString parseFailure;
    try {
        // Provokes the parser's failure directly to learn its message, so the test does not depend
        // on that wording.
        kxDate(kxString("not a date"), kxDate::eDetectDateFormat);
    } catch (const kxException& failure) {
        parseFailure = failure.Message();
    }
    // An empty message would be replaced by the text for an unknown error, and the expected
    // message below would no longer fit.
    ASSERT_NE(0u, parseFailure.Length());
    try {
        dates.Compare(texts, true, false, false, nullptr);
        // Reached only when the comparison does not throw; without it the test would pass silently
        // in that case.
        ADD_FAILURE() << "no failure raised";
    } catch (const kxException& failure) {
        const kxString expected = kxString::Formatted(
            "Error: \"%s\"\nFailed to compare array position: \"0\", pThis->m_pData: 0x%08" PRIxPTR
            " (ownership: no), pOther->m_pData: 0x%08" PRIxPTR " (ownership: yes)",
            parseFailure.Text(), reinterpret_cast<uintptr_t>(&date),
            reinterpret_cast<uintptr_t>(text->GetDataPointer()));
        EXPECT_EQ(expected, failure.Message());
    }
}

kxStructure Members(std::initializer_list<std::pair<const char*, int>> members) {
    kxStructure structure;
    for (const auto& [name, value] : members) structure.SetMember(kxString(name), new kxVariant(value));
    return structure;
}

TEST(StructureCompareTest, SizesNamesAndMembersDecide) {
    kxString log;
    // The member "a" is equal on both sides, yet the sizes 1 and 2 decide first and no member is
    // logged.
    EXPECT_EQ(1, Members({{"a", 1}}).Compare(Members({{"a", 1}, {"b", 2}}), true, false, false, &log));
    EXPECT_EQ(kxString("map size not equal, this: \"1\", other: \"2\"."), log);

    log.Empty();
    // Sizes match here, so the missing name is found during the walk: one line announces the
    // member, the next says it was not found.
    EXPECT_EQ(1, Members({{"a", 1}}).Compare(Members({{"b", 1}}), true, false, false, &log));
    EXPECT_EQ(kxString("this member name: \"a\".\r\nthis member name: \"a\", not found in other."), log);

    log.Empty();
    // The other side lists its members in reverse, but "a" is still matched with "a". 1 against 2
    // ends the walk, so "b" does not appear in the log.
    EXPECT_EQ(1,
              Members({{"a", 1}, {"b", 2}}).Compare(Members({{"b", 2}, {"a", 2}}), true, false, false, &log));
    EXPECT_EQ(kxString("this member name: \"a\".\r\n"
                       "Comparing this: Integer with other: Integer.\r\nthis: 1 < other: 2."),
              log);

    EXPECT_EQ(
        0, Members({{"a", 1}, {"b", 2}}).Compare(Members({{"b", 2}, {"a", 1}}), true, false, false, nullptr));
    const kxStructure s = Members({{"a", 1}});
    // Even a structure compared with itself is not "less than", because that operator is turned
    // away before the identity check.
    EXPECT_FALSE(s.CompareOp(s, kxVariant::eLessThan, true, false, false, nullptr));
    EXPECT_TRUE(s.CompareOp(s, kxVariant::eEqual, true, false, false, nullptr));
}

TEST(StructureCompareTest, MemberFailureNamesTheMember) {
    kxDate date(2024, 1, 5);
    auto* view = new kxVariant();
    view->Attach(&date, kxVariant::eDateTime, false);
    kxStructure dates;
    dates.SetMember(kxString("when"), view);
    kxStructure texts;
    kxVariant* text = texts.SetMember(kxString("when"), new kxVariant(kxString("??")));
    try {
        dates.Compare(texts, true, false, false, nullptr);
        ADD_FAILURE() << "no failure raised";
    } catch (const kxException& failure) {
        const kxString suffix = kxString::Formatted(
            "\"\nFailed to compare member: \"when\", pThis->m_pData: 0x%08" PRIxPTR
            " (ownership: no), pOther->m_pData: 0x%08" PRIxPTR " (ownership: yes).",
            reinterpret_cast<uintptr_t>(&date), reinterpret_cast<uintptr_t>(text->GetDataPointer()));
        EXPECT_TRUE(failure.Message().StartsWith(kxString("Error: \""))) << failure.Message().Text();
        EXPECT_TRUE(failure.Message().EndsWith(suffix)) << failure.Message().Text();
    }
}

TEST(VariantCompareTest, ArraysInsideVariantsCompareAsArrays) {
    const kxArray one = Numbers({1});
    const kxArray two = Numbers({2});
    EXPECT_EQ(1, Make(kxVariant::eArray, one).Compare(Make(kxVariant::eArray, two)));
    // The two variants are separate objects made from one array, so the result comes from the
    // array rule and not from the variant's identity check.
    EXPECT_EQ(0, Make(kxVariant::eArray, one).Compare(Make(kxVariant::eArray, one)));
}

}  // namespace
