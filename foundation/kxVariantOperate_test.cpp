/*
 * Exercises kxVariant::Operate with real variants, comparing the held value, the caller's result
 * or the raised message with fixed expectations. In-place cases run from a table and are compared
 * as text, so one loop serves integers, floating values and strings. Into-result cases also check
 * that the held value stays as it was. Zero divisors must raise the fixed message and change
 * nothing, and date cases work through a borrowed view on a local kxDate. Operands are passed as
 * untyped pointers, so each local's C++ type has to agree with the type number beside it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/kxDate.h"
#include "foundation/kxException.h"
#include "foundation/kxVariant.h"

namespace {

// Builds a variant of a type number chosen by the caller. V must be the storage type behind that
// number, such as uint32_t for eUnsignedLong, because CopyValue receives just an address.
template <typename V>
kxVariant Make(int type, const V& value) {
    kxVariant variant;
    variant.CopyValue(&value, type);
    return variant;
}

// The held value's text after Operate, so that one table covers every held type.
struct InPlaceCase {
    const char* name;
    kxVariant held;
    // Borrowed: it points at a local of the test, which must outlive the table.
    const void* operand;
    int operandType;
    int op;
    const char* after;
};

TEST(VariantOperateTest, InPlaceOperations) {
    const int two = 2;
    const int five = 5;
    const int minusOne = -1;
    const int one = 1;
    const uint32_t oneU = 1;
    const uint32_t twoU = 2;
    const float twoF = 2.0f;
    // Tells truncation from rounding: 7 + 2.9 held as an integer must be 9, where rounding would
    // give 10.
    const double twoPointNine = 2.9;
    // Becomes 0 as an integer operand, so adding it leaves 7.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Clamps to 2147483647 as an integer operand, so 7 divided by it is 0.
    const double huge = 1e20;
    const kxString four("4");
    const kxString cd("cd");
    const kxString twoText("2");
    const kxString fiveText("5");
    const int32_t intMax = std::numeric_limits<int32_t>::max();
    const int32_t intMin = std::numeric_limits<int32_t>::min();
    // Covers matching types, mixed pairs, and combinations that must do nothing: subtracting from
    // text, a Long with an Integer operand, a Boolean with text, and operator 12, which lies just
    // past the last one.
    const InPlaceCase cases[] = {
        {"integer add", kxVariant(7), &two, kxVariant::eInteger, kxVariant::eAdd, "9"},
        {"integer subtract", kxVariant(7), &two, kxVariant::eInteger, kxVariant::eSubtract, "5"},
        {"integer multiply", kxVariant(7), &two, kxVariant::eInteger, kxVariant::eMultiply, "14"},
        {"integer divide", kxVariant(7), &two, kxVariant::eInteger, kxVariant::eDivide, "3"},
        {"integer wraps", kxVariant(intMax), &one, kxVariant::eInteger, kxVariant::eAdd, "-2147483648"},
        {"lowest by minus one", kxVariant(intMin), &minusOne, kxVariant::eInteger, kxVariant::eDivide,
         "-2147483648"},
        {"long", kxVariant(7L), &two, kxVariant::eLong, kxVariant::eMultiply, "14"},
        {"unsigned wraps", Make(kxVariant::eUnsignedInteger, 0u), &oneU, kxVariant::eUnsignedInteger,
         kxVariant::eSubtract, "4294967295"},
        {"unsigned long divide", Make(kxVariant::eUnsignedLong, 7u), &twoU, kxVariant::eUnsignedLong,
         kxVariant::eDivide, "3"},
        {"float", Make(kxVariant::eFloat, 1.5f), &twoF, kxVariant::eFloat, kxVariant::eMultiply,
         "+3.0000000000"},
        {"double", kxVariant(7.0), &twoPointNine, kxVariant::eDouble, kxVariant::eSubtract, "+4.1000000000"},
        {"integer with double truncates", kxVariant(7), &twoPointNine, kxVariant::eDouble, kxVariant::eAdd,
         "9"},
        {"integer with float", kxVariant(7), &twoF, kxVariant::eFloat, kxVariant::eMultiply, "14"},
        {"integer with NaN", kxVariant(7), &nan, kxVariant::eDouble, kxVariant::eAdd, "7"},
        {"integer with huge double", kxVariant(7), &huge, kxVariant::eDouble, kxVariant::eDivide, "0"},
        {"integer with text", kxVariant(7), &four, kxVariant::eString, kxVariant::eMultiply, "28"},
        {"double with integer", kxVariant(7.5), &two, kxVariant::eInteger, kxVariant::eDivide,
         "+3.7500000000"},
        {"double with text", kxVariant(7.5), &four, kxVariant::eString, kxVariant::eAdd, "+11.5000000000"},
        {"text appends text", kxVariant(kxString("ab")), &cd, kxVariant::eString, kxVariant::eAdd, "abcd"},
        {"text subtract does nothing", kxVariant(kxString("ab")), &cd, kxVariant::eString,
         kxVariant::eSubtract, "ab"},
        {"text appends integer", kxVariant(kxString("ab")), &five, kxVariant::eInteger, kxVariant::eAdd,
         "ab5"},
        {"text with integer otherwise", kxVariant(kxString("ab")), &five, kxVariant::eInteger,
         kxVariant::eMultiply, "ab"},
        {"text appends double", kxVariant(kxString("ab")), &twoPointNine, kxVariant::eDouble, kxVariant::eAdd,
         "ab+2.900000000000000"},
        {"pair without arithmetic", kxVariant(7L), &two, kxVariant::eInteger, kxVariant::eAdd, "7"},
        {"text into boolean", Make(kxVariant::eBoolean, true), &twoText, kxVariant::eString, kxVariant::eAdd,
         "1"},
        {"unknown op", kxVariant(7), &two, kxVariant::eInteger, 12, "7"},
        {"double with text divide", kxVariant(5.0), &fiveText, kxVariant::eString, kxVariant::eDivide,
         "+1.0000000000"},
    };
    for (const InPlaceCase& c : cases) {
        // The table is const and Operate changes its object, so each case works on a copy; the
        // entry keeps the starting type for the check below.
        kxVariant held(c.held);
        held.Operate(c.operand, c.operandType, c.op);
        EXPECT_EQ(kxString(c.after), held.ToString()) << c.name;
        // An in-place operation keeps the held type even when the operand's type is wider, as with
        // an integer and a double.
        EXPECT_EQ(c.held.GetType(), held.GetType()) << c.name;
    }
}

// Each result variable has the operand's type, because Operate writes through the pointer as that
// type. The checks on seven, sevenAndAHalf and twelve confirm that the held values survive.
TEST(VariantOperateTest, IntoResultLeavesTheHeldValue) {
    const int two = 2;
    const float twoF = 2.0f;
    const double twoPointNine = 2.9;
    const kxString four("4");
    const kxString cd("cd");

    kxVariant seven(7);
    int32_t whole = 0;
    seven.Operate(&two, kxVariant::eInteger, kxVariant::eDivideTo, &whole);
    EXPECT_EQ(3, whole);
    // The result is overwritten, not accumulated: 7 + 2 gives 9 although whole still held 3.
    seven.Operate(&two, kxVariant::eInteger, kxVariant::eAddTo, &whole);
    EXPECT_EQ(9, whole);
    EXPECT_EQ(7, seven.GetInteger());

    float single = 0;
    seven.Operate(&twoF, kxVariant::eFloat, kxVariant::eMultiplyTo, &single);
    EXPECT_FLOAT_EQ(14.0f, single);
    double real = 0;
    // The fraction is kept here, unlike the in-place addition of the same operands, which gives 9.
    seven.Operate(&twoPointNine, kxVariant::eDouble, kxVariant::eAddTo, &real);
    EXPECT_DOUBLE_EQ(9.9, real);
    kxString text;
    // Integer arithmetic rendered as text: 7 - 4 gives "3".
    seven.Operate(&four, kxVariant::eString, kxVariant::eSubtractTo, &text);
    EXPECT_EQ(kxString("3"), text);
    EXPECT_EQ(7, seven.GetInteger());

    kxVariant sevenAndAHalf(7.5);
    sevenAndAHalf.Operate(&two, kxVariant::eInteger, kxVariant::eDivideTo, &whole);
    EXPECT_EQ(3, whole);  // the held double truncated first
    sevenAndAHalf.Operate(&four, kxVariant::eString, kxVariant::eAddTo, &text);
    // A double written into text carries fifteen decimals, while the text form of a double variant
    // carries ten.
    EXPECT_EQ(kxString("+11.500000000000000"), text);
    sevenAndAHalf.Operate(&twoPointNine, kxVariant::eDouble, kxVariant::eSubtractTo, &real);
    EXPECT_DOUBLE_EQ(4.6, real);
    EXPECT_DOUBLE_EQ(7.5, sevenAndAHalf.GetDouble());

    kxVariant ab(kxString("ab"));
    ab.Operate(&cd, kxVariant::eString, kxVariant::eAddTo, &text);
    EXPECT_EQ(kxString("abcd"), text);
    kxVariant twelve(kxString("12"));
    twelve.Operate(&two, kxVariant::eInteger, kxVariant::eMultiplyTo, &whole);
    EXPECT_EQ(24, whole);
    // The held text is parsed as a double: 12 - 2.9 = 9.1.
    twelve.Operate(&twoPointNine, kxVariant::eDouble, kxVariant::eSubtractTo, &real);
    EXPECT_DOUBLE_EQ(9.1, real);
    EXPECT_EQ(kxString("12"), twelve.GetString());

    // Without a result to write into, nothing happens.
    seven.Operate(&two, kxVariant::eInteger, kxVariant::eAddTo, nullptr);
    EXPECT_EQ(7, seven.GetInteger());
}

// The cases reach the zero check as an integer, as a double, through parsed text and through
// truncation. The message must be the same each time.
TEST(VariantOperateTest, ZeroDivisorIsRefusedAndChangesNothing) {
    const int zero = 0;
    const double zeroPoint = 0.0;
    const double half = 0.5;  // truncated to 0 for an integer
    const kxString zeroText("0");
    struct Case {
        const char* name;
        kxVariant held;
        const void* operand;
        int operandType;
        int op;
    };
    const Case cases[] = {
        {"integer", kxVariant(7), &zero, kxVariant::eInteger, kxVariant::eDivide},
        {"integer into result", kxVariant(7), &zero, kxVariant::eInteger, kxVariant::eDivideTo},
        {"integer by truncated half", kxVariant(7), &half, kxVariant::eDouble, kxVariant::eDivide},
        {"double", kxVariant(7.0), &zeroPoint, kxVariant::eDouble, kxVariant::eDivide},
        {"double by text", kxVariant(7.0), &zeroText, kxVariant::eString, kxVariant::eDivide},
        {"text by integer into result", kxVariant(kxString("7")), &zero, kxVariant::eInteger,
         kxVariant::eDivideTo},
    };
    for (const Case& c : cases) {
        kxVariant held(c.held);
        // A marker that must survive. The exception comes before any store, which is why one
        // double can stand in for results of other types; the in-place cases ignore the pointer.
        double result = 42;
        try {
            held.Operate(c.operand, c.operandType, c.op, &result);
            // Records the failure without leaving the loop, so the remaining checks and cases
            // still run.
            ADD_FAILURE() << c.name << ": no failure raised";
        } catch (const kxException& failure) {
            EXPECT_EQ(kxString("Divide by zero."), failure.Message()) << c.name;
        }
        // The held value is compared after the exception, since a partly applied division would
        // show in its text.
        EXPECT_EQ(c.held.ToString(), held.ToString()) << c.name;
        EXPECT_EQ(42, result) << c.name;
    }
}

TEST(VariantOperateTest, StepsByOne) {
    kxVariant integer(7);
    // Steps ignore the operand and its type, so null and eInvalid are passed.
    integer.Operate(nullptr, kxVariant::eInvalid, kxVariant::eIncrement);
    EXPECT_EQ(8, integer.GetInteger());
    // Two steps down, one of each kind, take 8 to 6: the pre and post operators act alike.
    integer.Operate(nullptr, kxVariant::eInvalid, kxVariant::eDecrementPost);
    integer.Operate(nullptr, kxVariant::eInvalid, kxVariant::eDecrement);
    EXPECT_EQ(6, integer.GetInteger());
    integer.Operate(nullptr, kxVariant::eInvalid, kxVariant::eIncrementPost);
    EXPECT_EQ(7, integer.GetInteger());
    integer.Operate(nullptr, kxVariant::eInvalid, kxVariant::eAdd);  // binary without an operand: nothing
    EXPECT_EQ(7, integer.GetInteger());

    kxVariant top(std::numeric_limits<int32_t>::max());
    // Steps wrap like additions: one above the highest integer is the lowest.
    top.Operate(nullptr, kxVariant::eInvalid, kxVariant::eIncrement);
    EXPECT_EQ(std::numeric_limits<int32_t>::min(), top.GetInteger());

    kxVariant real(1.5);
    real.Operate(nullptr, kxVariant::eInvalid, kxVariant::eDecrement);
    EXPECT_DOUBLE_EQ(0.5, real.GetDouble());

    kxVariant longValue(7L);
    // Long has no step, unlike Integer, so 7 stays.
    longValue.Operate(nullptr, kxVariant::eInvalid, kxVariant::eIncrement);
    EXPECT_EQ(7, longValue.GetLong());
    kxVariant text(kxString("x"));
    text.Operate(nullptr, kxVariant::eInvalid, kxVariant::eIncrement);
    EXPECT_EQ(kxString("x"), text.GetString());
}

TEST(VariantOperateTest, DateMovesByWholeDays) {
    const int three = 3;
    const double twoPointNine = 2.9;
    const kxString five("5");
    kxDate date(2024, 1, 5);
    kxVariant view;
    // A view without ownership: Operate works on the local date itself, so the checks can read it
    // directly. The date has to outlive the view.
    view.Attach(&date, kxVariant::eDateTime, false);

    view.Operate(&three, kxVariant::eInteger, kxVariant::eAdd);
    EXPECT_EQ(0, date.Compare(kxDate(2024, 1, 8)));
    // 2.9 counts as two whole days: the 8th goes back to the 6th.
    view.Operate(&twoPointNine, kxVariant::eDouble, kxVariant::eSubtract);
    EXPECT_EQ(0, date.Compare(kxDate(2024, 1, 6)));
    view.Operate(&five, kxVariant::eString, kxVariant::eAdd);
    EXPECT_EQ(0, date.Compare(kxDate(2024, 1, 11)));
    // Neither multiply nor add-into-result applies to a date. The result pointer is the date
    // itself, so an unexpected write would show in the next comparison.
    view.Operate(&three, kxVariant::eInteger, kxVariant::eMultiply);
    view.Operate(&three, kxVariant::eInteger, kxVariant::eAddTo, &date);
    EXPECT_EQ(0, date.Compare(kxDate(2024, 1, 11)));
    view.Operate(nullptr, kxVariant::eInvalid, kxVariant::eIncrement);
    EXPECT_EQ(0, date.Compare(kxDate(2024, 1, 12)));
    view.Operate(nullptr, kxVariant::eInvalid, kxVariant::eDecrementPost);
    EXPECT_EQ(0, date.Compare(kxDate(2024, 1, 11)));

    // An unset date stays unset under steps and additions instead of starting from some default
    // day.
    kxDate unset;
    kxVariant unsetView;
    unsetView.Attach(&unset, kxVariant::eDateTime, false);
    unsetView.Operate(nullptr, kxVariant::eInvalid, kxVariant::eIncrement);
    unsetView.Operate(&three, kxVariant::eInteger, kxVariant::eAdd);
    EXPECT_TRUE(unset.IsEmpty());
}

TEST(VariantOperateTest, VariantWithoutValueIsLeftAlone) {
    const int two = 2;
    kxVariant empty;
    empty.Operate(&two, kxVariant::eInteger, kxVariant::eAdd);
    EXPECT_FALSE(empty.HasValue());
    kxVariant null;
    // A NULL variant has a type but no value, so Operate returns before looking at either.
    null.SetNull(kxVariant::eInteger);
    null.Operate(nullptr, kxVariant::eInvalid, kxVariant::eIncrement);
    EXPECT_TRUE(null.IsNull());
    EXPECT_FALSE(null.HasValue());
}

}  // namespace
