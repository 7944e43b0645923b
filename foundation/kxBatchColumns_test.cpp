/*
 * Checks the conversion of column text by type and the building of insert lists. Each case starts
 * with an empty kxArray, makes the call and then reads back the count, type and value of what was
 * appended. The type numbers are written as plain integers, so a changed enum value in the header
 * makes these tests fail.
 */
#include "foundation/kxBatchColumns.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/kxArray.h"
#include "foundation/kxException.h"
#include "foundation/kxVariant.h"

namespace {

std::string Text(const kxString& text) {
    // Takes the length from the kxString, so a zero byte inside the text would not cut the
    // comparison short.
    return std::string(text.Text(), text.Length());
}

}  // namespace

TEST(kxBatchColumnsTest, ColumnTypesConvertTheText) {
    struct Case {
        const char* name;
        int columnType;
        const char* text;
        int type;
        const char* rendered;
    };
    // "42x" shows that an integer is read from the leading digits and the rest ignored. Doubles
    // are rendered with a sign and ten decimals.
    const Case cases[] = {
        {"integer", 1, "42x", kxVariant::eInteger, "42"},
        {"double", 2, "1.5", kxVariant::eDouble, "+1.5000000000"},
        {"text", 4, "abc", kxVariant::eString, "abc"},
        {"long text", 5, "", kxVariant::eString, ""},
        {"money", 6, "3.25", kxVariant::eDouble, "+3.2500000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxArray params;
        // Column 1 has no special rule and negation is off, so the type alone decides the result.
        AddBatchColumnValue(c.columnType, 1, c.text, params, false, false, nullptr);
        // Must stop the test on failure, because the next lines dereference entry 0.
        ASSERT_EQ(params.GetCount(), 1u);
        EXPECT_EQ(params.GetAt(0)->GetType(), c.type);
        EXPECT_EQ(Text(params.GetAt(0)->ToString()), c.rendered);
    }
    // 0 and 7 lie just outside the known types 1 to 6.
    for (int unknown : {0, 7, -1}) {
        kxArray params;
        AddBatchColumnValue(unknown, 1, "1", params, false, false, nullptr);
        EXPECT_EQ(params.GetCount(), 0u) << unknown;
    }
}

TEST(kxBatchColumnsTest, DateColumnsAreParsed) {
    kxArray params;
    AddBatchColumnValue(3, 5, "2024-01-05T14:03:07.250", params, false, false, nullptr);
    ASSERT_EQ(params.GetCount(), 1u);
    EXPECT_EQ(params.GetAt(0)->GetType(), kxVariant::eDateTime);
    // The integer form of a date is year, month and day as decimal digits: 2024-01-05 gives
    // 20240105.
    EXPECT_EQ(params.GetAt(0)->GetInteger(), 20240105);
    EXPECT_EQ(Text(params.GetAt(0)->ToString()), "2024-01-05T14:03:07.250");

    // An unreadable date is refused and appends nothing.
    EXPECT_THROW(AddBatchColumnValue(3, 5, "not a date", params, false, false, nullptr), kxException);
    // The one entry is the date from the first call.
    EXPECT_EQ(params.GetCount(), 1u);
}

TEST(kxBatchColumnsTest, MoneyColumnsNegateAndCaptureTheGratuity) {
    struct Case {
        const char* name;
        int column;
        const char* text;
        bool negate;
        bool keepSign;
        double appended;
        double gratuity;  // what *gratuityOut holds afterwards (it starts at -1)
    };
    // Column 22 appears with and without negation: 12.50 is stored in the gratuity when the sign
    // is kept, but 4 with negation is appended as -4 and the gratuity stays -1.
    const Case cases[] = {
        {"negated", 10, "12.50", true, false, -12.5, -1},
        {"column 47 is never negated", 47, "12.50", true, false, 12.5, -1},
        {"zero stays", 10, "0", true, false, 0.0, -1},
        {"negative stays", 10, "-3", true, false, -3.0, -1},
        {"negate but keep the sign", 10, "12.50", true, true, 12.5, -1},
        {"gratuity column", 22, "12.50", false, false, 12.5, 12.5},
        {"gratuity column, sign kept", 22, "2", true, true, 2.0, 2.0},
        {"gratuity column while negating", 22, "4", true, false, -4.0, -1},
        {"other column", 21, "12.50", false, false, 12.5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxArray params;
        // Reset for each case; no case has -1 as its amount, so an untouched value can be told
        // from a stored one.
        double gratuity = -1;
        AddBatchColumnValue(6, c.column, c.text, params, c.negate, c.keepSign, &gratuity);
        ASSERT_EQ(params.GetCount(), 1u);
        // Exact comparison works because these amounts, such as 12.5, have exact binary forms.
        EXPECT_EQ(params.GetAt(0)->GetDouble(), c.appended);
        EXPECT_EQ(gratuity, c.gratuity);
    }
    kxArray params;
    AddBatchColumnValue(6, 22, "1", params, false, false,
                        nullptr);  // no place for the gratuity: still appended
    EXPECT_EQ(params.GetCount(), 1u);
}

TEST(kxBatchColumnsTest, InsertColumnsBuildMatchingLists) {
    kxString columns;
    kxString placeholders;
    kxArray params;
    const kxVariant amount(1.5);
    AddInsertColumn(columns, placeholders, "A", params, &amount);
    AddInsertColumn(columns, placeholders, "B", params, nullptr);
    EXPECT_EQ(Text(columns), "A,B");
    EXPECT_EQ(Text(placeholders), "?,?");
    ASSERT_EQ(params.GetCount(), 2u);
    // A different address shows that the array holds its own variant and not the caller's.
    EXPECT_NE(params.GetAt(0), &amount);
    EXPECT_EQ(params.GetAt(0)->GetDouble(), 1.5);
    // A null value still takes a slot, as an invalid variant, so the second "?" has its parameter.
    EXPECT_EQ(params.GetAt(1)->GetType(), kxVariant::eInvalid);
}
