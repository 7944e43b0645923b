/*
 * Checks the range-list syntax, the matching of values against it, and the brand table built from
 * it. Describe turns parsed conditions back into short text, so parsing results and the whole
 * table can be compared as strings. Brand asks the table the way callers do, by first digit, and
 * the last test fills in a rule by hand to reach cases that the built-in rows do not have. The
 * table tests read the program-wide table, so a changed row needs its expected text and boundary
 * numbers changed too.
 */
#include "localbatch/kxCardBrandTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A condition written as "x>=10 and 20>=x"; an unknown operator shows as "?".
std::string Describe(const kxRangeCondition& c) {
    // Indexed by operator id, 1 to 6, so the order here must follow the kxOperator values. Index 0
    // stands for anything outside that range, including the -1 of a condition without an operator.
    const char* ops[] = {"?", "<>", "<=", ">=", "=", ">", "<"};
    // Shows the operands in the order in which they are compared: 20 with the placeholder on the
    // right and >= gives "20>=x", on the left "x>=20".
    const auto side = [&](int32_t value, bool placeholderLeft, int32_t op) {
        const std::string opText = op >= 1 && op <= 6 ? ops[op] : ops[0];
        return placeholderLeft ? "x" + opText + std::to_string(value) : std::to_string(value) + opText + "x";
    };
    std::string out = side(c.firstValue, c.firstPlaceholderLeft, c.firstOperator);
    if (c.conjunction == kxConjunction::Or) out += " or ";
    if (c.conjunction == kxConjunction::And) out += " and ";
    // The second comparison is left out when no known word joins it, just as matching ignores it.
    // That is why the "xor" case below expects only "x=1".
    if (c.conjunction == kxConjunction::Or || c.conjunction == kxConjunction::And) {
        out += side(c.secondValue, c.secondPlaceholderLeft, c.secondOperator);
    }
    return out;
}

std::string Describe(const kxRangeList& list) {
    std::string out;
    // An empty list gives an empty text, so dropped items show up as missing from the expected
    // string.
    for (const kxRangeCondition& c : list) out += (out.empty() ? "" : ", ") + Describe(c);
    return out;
}

TEST(RangeList, ParsesItemsByTokenPosition) {
    struct Case {
        const char* text;
        const char* parsed;
    };
    // Covers both operand orders, one and two comparisons, and items that are dropped or only
    // partly understood.
    const Case cases[] = {
        {"", ""},
        {"{}", ""},
        {"{[? = 13], [? = 16], [? = 19]}", "x=13, x=16, x=19"},
        {"{[? >= 222100 and ? < 272100]}", "x>=222100 and x<272100"},
        {"{[222100 <= ?]}", "222100<=x"},                // the number first
        {"{[10 = 20]}", "20=x"},                         // two numbers: the second, placeholder right
        {"{[? >= 10 and 20 >= ?]}", "x>=10 and 20>=x"},  // the seventh token turns only the second
        {"{[? = 1 or ?]}", ""},                          // five tokens add nothing
        {"{[? = 1 or ?], [? = 2]}", "x=2"},
        {"{[? => 5]}", "x?5"},                          // not one of the six operators
        {"{[? = 1 xor ? = 2]}", "x=1"},                 // unknown conjunction: no second comparison
        {"{ [ ? <> 7 ] , , [?  =  8] }", "x<>7, x=8"},  // blanks and empty items
        {"[? = 3]", "x=3"},                             // braces are optional
    };
    for (const Case& c : cases) EXPECT_EQ(c.parsed, Describe(ParseRangeList(kxString(c.text)))) << c.text;
}

TEST(RangeList, Matches) {
    struct Case {
        const char* list;
        int32_t value;
        bool holds;
    };
    // Range ends are tested on both sides: for >= 222100 and < 272100, the values 222100 and
    // 272099 hold while 222099 and 272100 do not.
    const Case cases[] = {
        {"{[? = 37 or ? = 34]}", 34, true},
        {"{[? = 37 or ? = 34]}", 37, true},
        {"{[? = 37 or ? = 34]}", 35, false},
        {"{[? = 37 or ? = 34]}", 0, false},
        {"{[? >= 16 or ? <= 19]}", 1, true},
        {"{[? >= 16 or ? <= 19]}", 200, true},  // every length
        {"{[? >= 222100 and ? < 272100]}", 222099, false},
        {"{[? >= 222100 and ? < 272100]}", 222100, true},
        {"{[? >= 222100 and ? < 272100]}", 272099, true},
        {"{[? >= 222100 and ? < 272100]}", 272100, false},
        {"{[10 <= ?]}", 10, true},
        {"{[10 <= ?]}", 9, false},
        {"{[? >= 10 and 20 >= ?]}", 20, true},
        {"{[? >= 10 and 20 >= ?]}", 21, false},
        {"{[? >= 10 and 20 >= ?]}", 9, false},
        {"{[? => 5]}", 5, false},  // an unknown operator never holds
        {"{[? <> 5]}", 4, true},
        {"{[? > 5]}", 5, false},
        {"{[? < 5]}", 4, true},
        {"", 12345, true},
        {"{[? = 1 or ?]}", 99, true},  // an empty list holds for all
    };
    // The text is parsed anew for each value, so a failure here can come from parsing as well as
    // from matching.
    for (const Case& c : cases) {
        EXPECT_EQ(c.holds, RangeListMatches(ParseRangeList(kxString(c.list)), c.value))
            << c.list << " " << c.value;
    }
}

TEST(CardBrandTable, RulesByMajorIndustryId) {
    std::string rules;
    // The multimap is walked by ascending id, and rules sharing an id come in row order. The three
    // lines for id 3 therefore also check the order in which FirstMatch tries them.
    for (const auto& [id, rule] : GetCardBrandTable().GetRules()) {
        rules += std::to_string(id) + ":" + std::to_string(rule.cardType) + "/" +
                 std::to_string(rule.issuerIdLength) + "/" + Describe(rule.cardLengths) + "/" +
                 Describe(rule.issuerIds) + "\n";
    }
    // Each line reads id:card type/issuer-id length/card lengths/issuer ids. The lines for 4 and 5
    // show -1 and end with nothing after the last slash, because their rows have neither issuer-id
    // key.
    EXPECT_EQ(
        "2:4/6/x=16/x>=222100 and x<272100\n"
        "3:8/2/x=14/x=36\n"
        "3:8/4/x=16/x=3095, x>=3000 and x<3100, x>=3528 and x<3589, x>=3800 and x<4000\n"
        "3:1/2/x=15/x=37 or x=34\n"
        "4:2/-1/x=13, x=16, x=19/\n"
        "5:4/-1/x=16/\n"
        "6:8/6/x>=16 or x<=19/x>=601100 and x<601200, x>=640000 and x<660000, x>=622126 and x<622926, "
        "x>=624000 and x<627000, x>=628200 and x<628900\n",
        rules);
}

// The brand of an account number the way the rule language asks: the rules of its first digit in order, 16
// when none matches.
int32_t Brand(const std::string& number) {
    // The first character less '0' is the major industry id, so "5100000000000000" looks up 5. A
    // digit without rows, such as 1 or 7, finds an empty range and gives null.
    const kxCardBrandRule* rule = GetCardBrandTable().FirstMatch(number[0] - '0', kxString(number));
    return rule ? rule->cardType : 16;
}

TEST(CardBrandTable, BrandsAtTheBoundaries) {
    struct Case {
        const char* number;
        int32_t brand;
    };
    // The numbers sit just inside and just outside the issuer-id ranges. 6229250000000000 reads as
    // 622925, below the end 622926, and gets brand 8, while 6229260000000000 falls outside and
    // gets 16. Others keep a valid prefix and change only the length, such as 4 followed by 14, 15
    // or 16 zeros.
    const Case cases[] = {
        {"2221000000000000", 4},        {"2720990000000000", 4},
        {"2721000000000000", 16},       {"2220990000000000", 16},
        {"222100000000000", 16},                                 // 15 digits
        {"36000000000000", 8},          {"37000000000000", 16},  // 14 digits: issuer id 36 only
        {"3095000000000000", 8},        {"3000000000000000", 8},
        {"3099000000000000", 8},        {"3100000000000000", 16},
        {"3528000000000000", 8},        {"3589000000000000", 16},
        {"3800000000000000", 8},        {"3999000000000000", 8},
        {"340000000000000", 1},         {"370000000000000", 1},
        {"350000000000000", 16},        {"4000000000000", 2},
        {"4000000000000000", 2},        {"4000000000000000000", 2},
        {"400000000000000", 16},        {"40000000000000000", 16},
        {"5100000000000000", 4},        {"510000000000000", 16},
        {"6011000000000000", 8},        {"6011990000000000", 8},
        {"6012000000000000", 16},       {"6400000000000000", 8},
        {"6599990000000000", 8},        {"6600000000000000", 16},
        {"6221260000000000", 8},        {"6229250000000000", 8},
        {"6229260000000000", 16},       {"601100", 8},
        {"60110000000000000000000", 8},                            // rule 7 takes any length
        {"1000000000000000", 16},       {"7000000000000000", 16},  // digits without rules
    };
    for (const Case& c : cases) EXPECT_EQ(c.brand, Brand(c.number)) << c.number;
}

TEST(CardBrandTable, IssuerIdsOfShortNumbers) {
    // The card lengths stay empty and so accept every length, which leaves the issuer-id check
    // alone to decide the results below.
    kxCardBrandRule rule;
    rule.issuerIdLength = 6;
    rule.issuerIds = ParseRangeList(kxString("{[? = 601]}"));
    EXPECT_TRUE(BrandEntryMatches(rule, kxString("601")));  // shorter than the issuer-id length: all of it
    // All four characters are read, since the issuer-id length is 6, and 6011 is not 601.
    EXPECT_FALSE(BrandEntryMatches(rule, kxString("6011")));
    rule.issuerIds = ParseRangeList(kxString("{[? = 0]}"));
    EXPECT_TRUE(BrandEntryMatches(rule, kxString("ab")));  // no leading digits read as 0
    // From here the issuer-id length switches the check off. The list asks for 5 and the number is
    // 4, yet the rule matches.
    rule.issuerIdLength = 0;
    rule.issuerIds = ParseRangeList(kxString("{[? = 5]}"));
    EXPECT_TRUE(BrandEntryMatches(rule, kxString("4")));  // no issuer-id length: the list is not asked
}

}  // namespace
