/*
 * Runs the amount conversions, the log form, the syntax check and the blank swaps over tables of
 * inputs and expected results. The rows include malformed texts, because the conversions return a
 * result for any text instead of reporting an error.
 */
#include "server/request/Amounts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The point is removed before parsing, so "1x2.00" becomes "1x200" and stops at the x with 1. The
// lowest value is written as -2147483647 - 1 because 2147483648 does not fit in an int.
TEST(AmountToCents, ConvertsAmountTexts) {
    const struct {
        const char* in;
        int32_t cents;
    } rows[] = {
        {"12.50", 1250},
        {"12.5", 1250},
        {"12.567", 1256},
        {" 1 2.5 0 ", 1250},
        {"-12.50", -1250},
        {"1-2.50", -1250},
        {"12.50-", 1250},
        {"+7.00", 700},
        {"", 0},
        {"12", 12},
        {".5", 50},
        {"abc", 0},
        {"1x2.00", 1},
        {"21474836.47", 2147483647},
        {"-21474836.48", -2147483647 - 1},
        {"99999999999.99", 2147483647},
        {"-99999999999999999999.99", -2147483647 - 1},
    };
    for (const auto& row : rows) EXPECT_EQ(row.cents, AmountToCents(row.in)) << '"' << row.in << '"';
}

// A point in the input is read as a decimal point: "12.5" becomes "12.50", not 1.25. A lone "-"
// keeps its sign in front of the padded zeros.
TEST(CentsToAmount, FormatsCentsTexts) {
    const struct {
        const char* in;
        const char* amount;
    } rows[] = {
        {"1250", "12.50"},   {"5", "0.05"},   {"", "0.00"},     {"12.5", "12.50"},   {"50", "0.50"},
        {" 1 250", "12.50"}, {"-5", "-0.05"}, {"-50", "-0.50"}, {"-1250", "-12.50"}, {"-", "-0.00"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.amount, CentsToAmount(std::string(row.in))) << '"' << row.in << '"';
}

TEST(CentsToAmount, FormatsNumbers) {
    EXPECT_EQ("0.00", CentsToAmount(0));
    EXPECT_EQ("1234.56", CentsToAmount(123456));
    EXPECT_EQ("-0.07", CentsToAmount(-7));
    EXPECT_EQ("21474836.47", CentsToAmount(2147483647));
    EXPECT_EQ("-21474836.48", CentsToAmount(-2147483647 - 1));
}

// A client's amount is formatted before it is escaped: the point never lands inside an escape.
TEST(AmountForTheLog, FormatsThenEscapes) {
    // Escaping "12\t" first would give the six characters 12\x09, and the point would then fall
    // inside the escape as 12\x.09. The third input is split into several literals because a hex
    // escape takes in all hex digits after it, so "\x115" would be read as one character.
    const struct {
        const char* in;
        const char* shown;
    } rows[] = {
        {"1250", "12.50"},
        {"12\t", "1.2\\x09"},
        {"1\r\n50", "1\\x0D\\x0A.50"},
        {"2\x11"
         "5\x12"
         "00",
         "2\\x115\\x12.00"},
        {"12\\", "1.2\\x5C"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.shown, AmountForTheLog(CClientText(row.in))) << CClientText(row.in).ForTheLog();
}

// The length limits meet here: "123456.78" has the full 9 characters, while "-12345.67" also has 9
// but may have only 8 because of its sign.
TEST(IsValidAmount, AcceptsOnlyRequestAmounts) {
    const struct {
        const char* in;
        bool valid;
    } rows[] = {
        {".50", true},        {"123456.78", true}, {"1234567.89", false}, {"-123456.78", false},
        {"-12345.67", false}, {"-1234.56", true},  {"12.5", false},       {"1.2.34", false},
        {"12,50", false},     {"", false},         {"50", false},         {"12.50 ", false},
        {"+12.50", false},    {"0.00", true},
    };
    for (const auto& row : rows) EXPECT_EQ(row.valid, IsValidAmount(row.in)) << '"' << row.in << '"';
}

TEST(FreeText, SwapsUnderscoresAndBlanks) {
    EXPECT_EQ("a b  c", UnderscoresToSpaces("a_b__c"));
    EXPECT_EQ("a_b__c", SpacesToUnderscores("a b  c"));
    EXPECT_EQ("", SpacesToUnderscores(""));
}

}  // namespace
