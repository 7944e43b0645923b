/*
 * Checks the merchant-dependent codes and the text helpers with two tables of cases, each walked
 * by one loop. The first table builds a parameter map for each row and asks all three code
 * functions about it; the second holds results already computed beside the expected text.
 */
#include "processor/tcmp/TcmpFields.h"

#include <gtest/gtest.h>

#include <climits>

#include "processor/tcmp/TcmpText.h"
#include "server/params/ParamSettings.h"
#include "server/request/TranRequest.h"

namespace {

// A parameter map with only the merchant category and the customer-activated flag; nullptr leaves one out.
CParmFieldMap Parameters(const char* category, const char* customerActivated) {
    CParmFieldMap map;
    // Tests the pointer, not the text: "" still sets the field, which keeps the "empty category"
    // row apart from the row without parameters.
    if (category) map.SetAt(kParmMerchantCategory, CParmField(CParmType(), "MERCHANT CATEGORY", category));
    if (customerActivated)
        map.SetAt(kParmCustomerActivated, CParmField(CParmType(), "CUSTOMER ACTIVATED", customerActivated));
    return map;
}

TEST(TcmpFields, CodesByCategoryFlagAndKind) {
    struct Case {
        const char* name;
        const char* category;
        const char* customerActivated;
        int32_t kind;
        const char* prefix;
        const char* fieldA;
        const char* fieldB;
    };
    // The rows pair inputs that compete, so a changed order of tests shows up: category 3 with "Y"
    // and a debit sale must give "4", though the flag alone would give "3" and the kind alone "2".
    const Case cases[] = {
        {"category 1, credit sale", "1", "N", kKindSale, "LF", "0", "1"},
        {"category 1, debit return", "1", "N", kKindDebitReturn, "LF", "0", "2"},
        {"category 3 wins over kind and flag", "3", "Y", kKindDebitSale, "LG", "1", "4"},
        {"category 4 wins over kind and flag", "4", "Y", kKindDebitSale, "LE", "7", "4"},
        {"category 2, customer activated", "2", "Y", kKindDebitSale, "LG", "0", "3"},
        {"category 5, debit sale", "5", "N", kKindDebitSale, "LG", "0", "2"},
        {"lower-case y is not Y", "0", "y", kKindSale, "LG", "0", "1"},
        {"lower-case y, debit kind", "0", "y", kKindDebitReturn, "LG", "0", "2"},
        {"empty category", "", "N", kKindReturn, "LG", "0", "1"},
        {"no parameters at all", nullptr, nullptr, kKindSale, "LG", "0", "1"},
        {"category with trailing text", "4x", "N", kKindSale, "LE", "7", "4"},
        {"Y with a blank is not Y", "1", "Y ", kKindSale, "LF", "0", "1"},
    };
    for (const Case& c : cases) {
        const CParmFieldMap map = Parameters(c.category, c.customerActivated);
        // The row's name is streamed into the message because a failure in the loop would
        // otherwise not tell which case it was; EXPECT_EQ lets the remaining rows run.
        EXPECT_EQ(TcmpRecordPrefix(map), c.prefix) << c.name;
        EXPECT_EQ(TcmpFieldByParm4A(map), c.fieldA) << c.name;
        EXPECT_EQ(TcmpFieldByParm4B(map, c.kind), c.fieldB) << c.name;
    }
}

TEST(TcmpText, PaddingAndSubstrings) {
    struct Case {
        const char* name;
        // Holds the result as a std::string, so the comparison with the expected literal is by
        // content and not by address.
        std::string got;
        const char* expected;
    };
    const Case cases[] = {
        {"number zero-filled", FormatNumber(42, 4), "0042"},
        {"number keeps its last digits", FormatNumber(123456, 4), "3456"},
        {"zero is all zeros", FormatNumber(0, 4), "0000"},
        {"cents text zero-filled", ZeroPadNumber("1500", 8), "00001500"},
        {"leading zeros kept in place", ZeroPadNumber("001500", 8), "00001500"},
        {"text without a number becomes zeros", ZeroPadNumber("abc", 8), "00000000"},
        {"zero text becomes zeros", ZeroPadNumber("000", 3), "000"},
        {"empty text becomes zeros", ZeroPadNumber("", 8), "00000000"},
        {"longer text keeps its last characters", ZeroPadNumber("123456789", 8), "23456789"},
        {"blank-padded", PadRight("AB", 4), "AB  "},
        {"cut to width", PadRight("ABCDEF", 4), "ABCD"},
        {"rest from a position", MidFrom("ABCDEF", 4), "EF"},
        {"rest from the end", MidFrom("ABCDEF", 6), ""},
        {"integer text", IntToText(6661), "6661"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
    // More digits than a long can hold, so this passes only while the conversion clamps instead of
    // wrapping.
    EXPECT_EQ(LeadingNumber("99999999999999999999999"), LONG_MAX);
}

}  // namespace
