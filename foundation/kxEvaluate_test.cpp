/*
 * Checks statement evaluation at two levels: whole statements through kxString::Evaluate, and the
 * two steps behind it, SplitParenGroups and ApplyOperators, on their own. A table of statements
 * and values feeds one parameterised test. Separate tests cover what a table of values cannot
 * show: failure messages, the nesting limit, the result text, named values and the handling of the
 * caller's own objects.
 */
#include "foundation/kxEvaluate.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/kxException.h"

namespace {

struct Case {
    const char* name;
    const char* statement;
    double expected;
};

// The values follow from strict left-to-right order: 1+2*3 is (1+2)*3 = 9. A group joins by the
// sign of its value, not by multiplication, so 2(3) is 2+3 = 5 and 2(-3) is 2-3 = -1. A malformed
// number counts up to its second point when it comes first (1.2+4 = 5.2), but adds nothing as a
// later operand (2+1.2.3 stays 2).
const Case kCases[] = {
    {"NoPrecedence", "1+2*3", 9},
    {"Division", "10/4", 2.5},
    {"Group", "2*(3+4)", 14},
    {"TwoGroupsInOne", "((1+2)*(3+4))", 21},
    {"NestedTwice", "((2*(1+1))+3)", 7},
    {"GroupsSideBySide", "(1+(2*3))+(4)", 11},
    {"SameGroupTwice", "(1+1)*(1+1)", 4},
    {"LeadingMinus", "-3+5", 2},
    {"TimesNegative", "2*-3", -6},
    {"MinusNegative", "2--3", 5},
    {"LastSignCounts", "2*--3", -6},
    {"LeadingPlus", "+5", 5},
    {"GroupJoinsByItsSign", "2(3)", 5},
    {"NegativeGroupJoins", "2(-3)", -1},
    {"SpaceJoinsDigits", "1 2", 12},
    {"CommaJoinsDigits", "1,000", 1000},
    {"LeadingPoint", ".5", 0.5},
    {"MinusPoint", "-.5", -0.5},
    {"NoDigits", "abc", 0},
    {"Empty", "", 0},
    {"Blank", "   ", 0},
    {"DigitsOnly", "007", 7},
    {"MalformedLaterOperand", "2+1.2.3", 2},
    {"MalformedFirstOperand", "1.2.3+4", 5.2},
    {"EmptyGroup", "()", 0},
    {"SurroundingBlanks", "  (6/3)  ", 2},
};

class EvaluateCases : public testing::TestWithParam<Case> {};

TEST_P(EvaluateCases, GivesValue) {
    const Case& c = GetParam();
    const kxString statement(c.statement);
    EXPECT_DOUBLE_EQ(c.expected, statement.Evaluate());
    // Evaluate must work on a copy: the statement it is called on keeps its text.
    EXPECT_EQ(kxString(c.statement), statement);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Statements, EvaluateCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

struct FailureCase {
    const char* statement;
    const char* message;
};

// "(((1+1)))" nested depth deep.
std::string Nested(size_t depth) {
    return std::string(depth, '(') + "1+1" + std::string(depth, ')');
}

TEST(EvaluateTest, FailuresCarryTheirTextsAndLeaveTheResultAlone) {
    const std::string tooDeep = Nested(kxEvaluate::kMaxNestingDepth + 1);
    // Depth 4000 must be refused with the same message as depth 65, not folded at a cost that
    // grows with the cube of the depth.
    const std::string farTooDeep = Nested(4000);
    // The entries borrow the characters of tooDeep and farTooDeep, so both strings must outlive
    // the array. "(1))(" and ")(" hold as many opening as closing parentheses, which shows that
    // comparing the counts is not enough: a ")" without an earlier "(" is also unbalanced.
    const FailureCase cases[] = {
        {tooDeep.c_str(), "Failed to process math statement: parentheses nested too deeply."},
        {farTooDeep.c_str(), "Failed to process math statement: parentheses nested too deeply."},
        {"5/0", "Failed to process math statement: divide by zero."},
        {"5/(2-2)", "Failed to process math statement: divide by zero."},
        {"(1+2", "Failed to process math statement: unbalanced parenthesis."},
        {"1+2)", "Failed to process math statement: unbalanced parenthesis."},
        {"(1))(", "Failed to process math statement: unbalanced parenthesis."},
        {")(", "Failed to process math statement: unbalanced parenthesis."},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.statement);
        // A known starting text reveals any write to the result before the exception is thrown.
        kxString result("untouched");
        try {
            kxString(c.statement).Evaluate(nullptr, &result);
            ADD_FAILURE() << "no failure raised";
        } catch (const kxException& failure) {
            EXPECT_EQ(kxString(c.message), failure.Message());
        }
        EXPECT_EQ(kxString("untouched"), result);
    }
}

TEST(EvaluateTest, NestingUpToTheLimitIsComputed) {
    // The limit is inclusive: 64 levels still compute 1+1.
    EXPECT_DOUBLE_EQ(2, kxString(Nested(kxEvaluate::kMaxNestingDepth)).Evaluate());
    // The limit is on depth, not on the number of groups.
    std::string sideBySide;
    // 128 groups, each one level deep and adding 1, give 128.
    for (size_t i = 0; i < 2 * kxEvaluate::kMaxNestingDepth; ++i) sideBySide += "+(1)";
    EXPECT_DOUBLE_EQ(2.0 * kxEvaluate::kMaxNestingDepth, kxString(sideBySide).Evaluate());
}

TEST(EvaluateTest, ResultStringGetsTheValueText) {
    kxString result;
    // The value goes back into the text once, so it keeps the fifteen decimals of its text.
    EXPECT_DOUBLE_EQ(0.333333333333333, kxString("1/3").Evaluate(nullptr, &result));
    // The text carries a sign even when the value is positive.
    EXPECT_EQ(kxString("+0.333333333333333"), result);
    // An empty statement is no failure: the result is overwritten with a signed zero.
    kxString("").Evaluate(nullptr, &result);
    EXPECT_EQ(kxString("+0.000000000000000"), result);
    kxString("-2*3.5").Evaluate(nullptr, &result);
    EXPECT_EQ(kxString("-7.000000000000000"), result);
}

TEST(EvaluateTest, NamedValuesAreSubstitutedInListOrder) {
    const kxString::NamedValues values = {{kxString("x"), 2.5}, {kxString("y"), -1.0}};
    EXPECT_DOUBLE_EQ(5.0, kxString("x*2").Evaluate(&values));
    // y brings its own minus sign, so the statement holds two in a row and computes 2.5-(-1) =
    // 3.5.
    EXPECT_DOUBLE_EQ(3.5, kxString("x-y").Evaluate(&values));
    EXPECT_DOUBLE_EQ(2.5, kxString("(x)").Evaluate(&values));
    EXPECT_DOUBLE_EQ(7.0, kxString("3+4").Evaluate(&values));  // no name present: nothing changes
    // The caller's list must come back unchanged.
    EXPECT_EQ(2.5, values[0].second);

    // "a" is replaced before "ab" is looked for, so "ab" is never found: "+1.000000000000000b" reads as 1.
    const kxString::NamedValues overlapping = {{kxString("a"), 1.0}, {kxString("ab"), 9.0}};
    EXPECT_DOUBLE_EQ(1.0, kxString("ab").Evaluate(&overlapping));
}

TEST(EvaluateTest, SubstitutedDigitsAreNotReadAsPlainDigits) {
    // "1" inside the value text "+7.000000000000000" is not touched, but "7" is replaced in the statement
    // "7".
    const kxString::NamedValues values = {{kxString("7"), 0.5}};
    EXPECT_DOUBLE_EQ(0.5, kxString("7").Evaluate(&values));
}

TEST(EvaluateTest, EmptyNameIsSkipped) {
    // An empty name would match at every position of the statement; skipping it leaves 1+2 = 3.
    const kxString::NamedValues values = {{kxString(""), 4.0}};
    EXPECT_DOUBLE_EQ(3.0, kxString("1+2").Evaluate(&values));
}

TEST(SplitParenGroupsTest, ListsGroupsInOrderOfTheirOpening) {
    // The stale entry shows that the list is cleared before it is filled, not appended to.
    std::vector<kxString> groups = {kxString("stale")};
    EXPECT_EQ(3u, kxEvaluate::SplitParenGroups(kxString("(a(b)) + ( c )"), groups));
    ASSERT_EQ(3u, groups.size());
    EXPECT_EQ(kxString("(a(b))"), groups[0]);
    EXPECT_EQ(kxString("(b)"), groups[1]);
    EXPECT_EQ(kxString("( c )"), groups[2]);

    EXPECT_EQ(1u, kxEvaluate::SplitParenGroups(kxString("1+2"), groups));
    EXPECT_EQ(kxString("1+2"), groups[0]);
    // The list still holds "1+2" from the call before, so an empty text must clear it as well.
    EXPECT_EQ(0u, kxEvaluate::SplitParenGroups(kxString(""), groups));
    EXPECT_TRUE(groups.empty());
}

TEST(ApplyOperatorsTest, IgnoresParenthesesAndRejectsZeroDivisor) {
    // Skipping the parentheses leaves +3.0*+7.0, where the sign after the operator belongs to the
    // second operand.
    EXPECT_DOUBLE_EQ(21.0, kxEvaluate::ApplyOperators(kxString("(+3.0*+7.0)")));
    // Operators without any digits give 0 and do not count as a division by zero.
    EXPECT_DOUBLE_EQ(0.0, kxEvaluate::ApplyOperators(kxString("*/")));
    // The divisor is judged by its value, so "0.0" is refused like "0".
    EXPECT_THROW(kxEvaluate::ApplyOperators(kxString("1/0.0")), kxException);
}

// Blanks and parentheses are not operators; a leading sign or a trailing operator is enough.
TEST(HasOperatorTest, FindsAnyOfTheFour) {
    EXPECT_FALSE(kxString("").HasOperator());
    EXPECT_FALSE(kxString("12 (3)").HasOperator());
    for (const char* text : {"1+", "-1", "2*3", "a/b"}) EXPECT_TRUE(kxString(text).HasOperator()) << text;
}

}  // namespace
