/*
 * Exercises how a kxVariant reads its value as a number, measures and empties it, parses text into
 * it and converts it between types. Small helpers build the inputs: some variants hold their own
 * copy, others borrow a local object of the test. The broader tests walk a table of cases and
 * print the case name or type code on failure. Others follow one variant through several calls, so
 * their later checks depend on the state left by the earlier ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/kxArray.h"
#include "foundation/kxBase64Buffer.h"
#include "foundation/kxDate.h"
#include "foundation/kxException.h"
#include "foundation/kxSecuredString.h"
#include "foundation/kxStructure.h"
#include "foundation/kxTimeOfDay.h"
#include "foundation/kxVariant.h"

namespace {

// CopyValue gets only an address and a type code, so V must have the layout that the code implies.
// For example, 7u goes with eUnsignedLong, which the size test expects to occupy 4 bytes.
template <typename V>
kxVariant Make(int type, const V& value) {
    kxVariant variant;
    variant.CopyValue(&value, type);
    return variant;
}

kxVariant Secured(const char* text) {
    kxSecuredString secured;
    kxSecuredString::SetText(secured, text);
    return kxVariant(secured);
}

// The length comes from the terminating zero, which is not counted: "abcd" gives a buffer of 4
// bytes. Text with a zero inside would be cut there.
kxBase64Buffer Buffer(const char* text) {
    kxBase64Buffer buffer;
    buffer.SetBytes(text, static_cast<int>(std::char_traits<char>::length(text)), true, true);
    return buffer;
}

kxArray Numbers(std::initializer_list<int> values) {
    kxArray array;
    for (int value : values) array.AddInteger(value);
    return array;
}

kxStructure OneMember() {
    kxStructure structure;
    structure.SetMember(kxString("a"), new kxVariant(1));
    return structure;
}

// The result is null yet still typed. Later tests rely on this: a null double that receives 2
// becomes 2.0.
kxVariant NullOf(int type) {
    kxVariant variant;
    variant.SetNull(type);
    return variant;
}

// A variant that shows the caller's object without owning it (Date/Time and Time values live in the caller).
template <typename V>
kxVariant View(int type, V& value) {
    // The false argument leaves ownership with the caller, so the object must outlive the variant,
    // and changes made through the variant reach it.
    kxVariant variant;
    variant.Attach(&value, type, false);
    return variant;
}

TEST(VariantConvertTest, LenientReadingsNeverRaiseForAType) {
    kxDate noon(2024, 1, 5, 12);
    kxTimeOfDay time(3661);
    kxTimeOfDay unsetTime;
    // Integer readings drop the fraction toward zero (-2.7 gives -2), clamp a double that is too
    // large and turn NaN into 0. An unsigned value wraps instead: 4000000000 - 4294967296 =
    // -294967296. Text is read up to the first character that does not fit, so "12.5abc" gives
    // 12.5. A date reads as year * 10000 + month * 100 + day, with noon adding 0.5, and a time as
    // its seconds, -1 when unset. Kinds with no numeric meaning give 0.
    const struct {
        const char* name;
        kxVariant value;
        int32_t integer;
        double real;
    } cases[] = {
        {"integer", kxVariant(-5), -5, -5},
        {"long", kxVariant(-6L), -6, -6},
        {"unsigned", Make(kxVariant::eUnsignedInteger, 4000000000u), -294967296, 4000000000.0},
        {"unsigned long", Make(kxVariant::eUnsignedLong, 7u), 7, 7},
        {"float", Make(kxVariant::eFloat, 2.75f), 2, 2.75},
        {"double", kxVariant(-2.7), -2, -2.7},
        {"double beyond the range", kxVariant(1e20), std::numeric_limits<int32_t>::max(), 1e20},
        {"double NaN", kxVariant(std::numeric_limits<double>::quiet_NaN()), 0, std::nan("")},
        {"boolean", Make(kxVariant::eBoolean, true), 1, 1},
        {"text", kxVariant(kxString("12.5abc")), 12, 12.5},
        {"secured", Secured("12"), 0, 0},
        {"bytes", Make(kxVariant::eBase64, Buffer("12")), 0, 0},
        {"array", Make(kxVariant::eArray, Numbers({1, 2})), 0, 0},
        {"structure", Make(kxVariant::eStructure, OneMember()), 0, 0},
        {"date", View(kxVariant::eDateTime, noon), 20240105, 20240105.5},
        {"time", View(kxVariant::eTime, time), 3661, 3661},
        {"unset time", View(kxVariant::eTime, unsetTime), -1, -1},
        {"null", NullOf(kxVariant::eInteger), 0, 0},
        {"empty", kxVariant(), 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.integer, c.value.ToInteger()) << c.name;
        // NaN never equals itself, so this case needs its own check instead of a comparison.
        if (std::isnan(c.real)) {
            EXPECT_TRUE(std::isnan(c.value.ToDouble())) << c.name;
        } else {
            EXPECT_DOUBLE_EQ(c.real, c.value.ToDouble()) << c.name;
        }
    }
}

TEST(VariantConvertTest, EmptinessSizeAndEmptyingPerType) {
    kxDate date(2024, 1, 5);
    kxDate noDate;
    kxTimeOfDay time(60);
    // Zero seconds is a set time, so midnight counts as not empty, although a zero integer or
    // double does. Only the unset time is empty.
    kxTimeOfDay midnight(0);
    kxTimeOfDay unsetTime;
    struct Case {
        const char* name;
        kxVariant value;
        bool empty;
        uint32_t size;
    };
    // Size depends on the kind: bytes for numbers, dates and times, characters for text, elements
    // for arrays and members for structures. A null double has size 0, not 8.
    Case cases[] = {
        {"integer", kxVariant(3), false, 4},
        {"zero integer", kxVariant(0), true, 4},
        {"unsigned", Make(kxVariant::eUnsignedInteger, 1u), false, 4},
        {"long", kxVariant(0L), true, 4},
        {"unsigned long", Make(kxVariant::eUnsignedLong, 9u), false, 4},
        {"float", Make(kxVariant::eFloat, 0.5f), false, 4},
        {"double", kxVariant(0.5), false, 8},
        {"zero double", kxVariant(0.0), true, 8},
        {"boolean", Make(kxVariant::eBoolean, true), false, 1},
        {"false", Make(kxVariant::eBoolean, false), true, 1},
        {"text", kxVariant(kxString("abc")), false, 3},
        {"empty text", kxVariant(kxString()), true, 0},
        {"date", View(kxVariant::eDateTime, date), false, 8},
        {"no date", View(kxVariant::eDateTime, noDate), true, 8},
        {"time", View(kxVariant::eTime, time), false, 4},
        {"midnight", View(kxVariant::eTime, midnight), false, 4},
        {"unset time", View(kxVariant::eTime, unsetTime), true, 4},
        {"bytes", Make(kxVariant::eBase64, Buffer("abcd")), false, 4},
        {"no bytes", Make(kxVariant::eBase64, kxBase64Buffer()), true, 0},
        {"array", Make(kxVariant::eArray, Numbers({1, 2, 3})), false, 3},
        {"no elements", Make(kxVariant::eArray, Numbers({})), true, 0},
        {"structure", Make(kxVariant::eStructure, OneMember()), false, 1},
        {"null", NullOf(kxVariant::eDouble), true, 0},
        {"empty", kxVariant(), true, 0},
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.empty, c.value.IsEmpty()) << c.name;
        EXPECT_EQ(c.size, c.value.Size()) << c.name;
        // Type, address and ownership are recorded before Empty, because emptying must clear the
        // value in place rather than release or replace the object.
        const int type = c.value.GetType();
        const void* object = c.value.GetDataPointer();
        const bool owner = c.value.IsOwner();
        c.value.Empty();
        EXPECT_TRUE(c.value.IsEmpty()) << c.name;
        EXPECT_EQ(type, c.value.GetType()) << c.name;
        EXPECT_EQ(object, c.value.GetDataPointer()) << c.name;
        EXPECT_EQ(owner, c.value.IsOwner()) << c.name;
    }
    // These two were only borrowed by their variants, so emptying the variants must have cleared
    // the locals themselves.
    EXPECT_TRUE(date.IsEmpty());
    EXPECT_FALSE(time.IsSet());
}

TEST(VariantConvertTest, SecuredStringIsMeasuredByItsCipherText) {
    kxVariant secured = Secured("abc");
    EXPECT_FALSE(secured.IsEmpty());
    // The expected size is taken from the secured object itself, not from the 3 characters of the
    // plain text.
    EXPECT_EQ(secured.GetSecuredString()->Length(), secured.Size());
    EXPECT_NE(0u, secured.Size());
    secured.Empty();
    EXPECT_TRUE(secured.IsEmpty());
    EXPECT_EQ(kxString(), kxString(secured.GetSecuredString()->GetText()));
}

TEST(VariantConvertTest, SetFromText) {
    kxVariant value(kxString("old"));
    // Naming a type replaces the held string by an integer object, whatever was held before.
    EXPECT_TRUE(value.SetFromText(kxVariant::eInteger, kxString("42")));
    EXPECT_EQ(kxVariant::eInteger, value.GetType());
    EXPECT_EQ(42, value.GetInteger());

    // Type 0 writes into the object already held.
    const void* object = value.GetDataPointer();
    EXPECT_TRUE(value.SetFromText(kxVariant::eInvalid, kxString("7")));
    EXPECT_EQ(object, value.GetDataPointer());
    EXPECT_EQ(7, value.GetInteger());

    // Containers cannot be read from text, and codes outside the known types are refused. Each
    // refusal returns false and leaves the 7 in place.
    EXPECT_FALSE(value.SetFromText(kxVariant::eArray, kxString("1")));
    EXPECT_FALSE(value.SetFromText(kxVariant::eStructure, kxString("1")));
    EXPECT_FALSE(value.SetFromText(15, kxString("1")));
    EXPECT_FALSE(value.SetFromText(-1, kxString("1")));
    EXPECT_EQ(7, value.GetInteger());

    // With nothing held, type 0 has no type to follow, so the text is stored as a string.
    kxVariant empty;
    EXPECT_TRUE(empty.SetFromText(kxVariant::eInvalid, kxString("abc")));
    EXPECT_EQ(kxVariant::eString, empty.GetType());
    EXPECT_EQ(kxString("abc"), empty.GetString());

    // "-1" read as unsigned long wraps to 4294967295, real numbers are shown with a sign and ten
    // decimals, and strings keep their surrounding blanks.
    const struct {
        int type;
        const char* text;
        const char* shown;
    } parsed[] = {
        {kxVariant::eUnsignedInteger, "12", "12"},
        {kxVariant::eLong, "-9", "-9"},
        {kxVariant::eUnsignedLong, "-1", "4294967295"},
        {kxVariant::eFloat, "0.5", "+0.5000000000"},
        {kxVariant::eDouble, "2.25", "+2.2500000000"},
        {kxVariant::eBoolean, "yes", "1"},
        {kxVariant::eString, " a ", " a "},
        {kxVariant::eBase64, "hi", "hi"},
    };
    for (const auto& c : parsed) {
        // Starting from an integer, a type absent from the table, makes each case prove that the
        // type really changes.
        kxVariant target(1);
        EXPECT_TRUE(target.SetFromText(c.type, kxString(c.text))) << c.type;
        EXPECT_EQ(c.type, target.GetType());
        EXPECT_EQ(kxString(c.shown), target.ToString()) << c.type;
    }

    kxVariant secured;
    EXPECT_TRUE(secured.SetFromText(kxVariant::eSecuredString, kxString("abc")));
    // GetText returns the plain text, while ToString shows only a fixed mask.
    EXPECT_EQ(kxString("abc"), kxString(secured.GetSecuredString()->GetText()));
    EXPECT_EQ(kxString("--SECURED--"), secured.ToString());

    // A date that cannot be parsed raises an exception instead of returning false, and the old
    // value must survive it.
    kxVariant unreadable(1);
    EXPECT_THROW(unreadable.SetFromText(kxVariant::eDateTime, kxString("not a date")), kxException);
    EXPECT_EQ(1, unreadable.GetInteger());
}

TEST(VariantConvertTest, SetFromTextWithTypeZeroOnNullOrSharedValue) {
    // Type 0 on a null follows the type the null still carries, so "5" arrives as an integer and
    // the null state ends.
    kxVariant null = NullOf(kxVariant::eInteger);
    EXPECT_TRUE(null.SetFromText(kxVariant::eInvalid, kxString("5")));
    EXPECT_FALSE(null.IsNull());
    EXPECT_EQ(5, null.GetInteger());

    // Writing through a view changes the caller's string and does not make the variant its owner.
    kxString shared("before");
    kxVariant view = View(kxVariant::eString, shared);
    EXPECT_TRUE(view.SetFromText(kxVariant::eInvalid, kxString("after")));
    EXPECT_EQ(kxString("after"), shared);
    EXPECT_FALSE(view.IsOwner());

    kxTimeOfDay time(5);
    kxVariant timeView = View(kxVariant::eTime, time);
    EXPECT_TRUE(timeView.SetFromText(kxVariant::eInvalid, kxString("10:30")));
    // 10:30 is 36000 + 1800 = 37800 seconds after midnight.
    EXPECT_EQ(10 * 3600 + 30 * 60, time.GetValue());
}

TEST(VariantConvertTest, ChangeTypeOfAHeldValue) {
    kxVariant integer(12);
    EXPECT_TRUE(integer.ChangeType(kxVariant::eString));
    EXPECT_EQ(kxVariant::eString, integer.GetType());
    EXPECT_EQ(kxString("12"), integer.GetString());

    kxVariant text(kxString("2.5"));
    EXPECT_TRUE(text.ChangeType(kxVariant::eDouble));
    EXPECT_DOUBLE_EQ(2.5, text.GetDouble());
    // Each change starts from the previous result, not from the original text: "2.5" becomes 2.5,
    // then 2, then false.
    EXPECT_TRUE(text.ChangeType(kxVariant::eInteger));
    EXPECT_EQ(2, text.GetInteger());
    EXPECT_TRUE(text.ChangeType(kxVariant::eBoolean));
    EXPECT_FALSE(text.GetBoolean());  // only 1 reads as true

    kxVariant bytes(12);
    EXPECT_TRUE(bytes.ChangeType(kxVariant::eBase64));
    EXPECT_EQ(kxString("12"), bytes.ToString());

    kxVariant notSecured(12);
    // The message is compared too, so the exception is caught by hand, and ADD_FAILURE reports the
    // case where nothing is thrown. The message names the held type first and the requested one
    // second.
    try {
        notSecured.ChangeType(kxVariant::eSecuredString);
        ADD_FAILURE() << "no failure raised";
    } catch (const kxException& failure) {
        EXPECT_EQ(
            kxString("Different datatypes: datatype internal->(Integer) datatype external->(SecuredString)."),
            failure.Message());
    }
    EXPECT_EQ(12, notSecured.GetInteger());

    kxVariant unchanged(12);
    EXPECT_FALSE(unchanged.ChangeType(kxVariant::eArray));
    // Asking for the type already held also returns false, so false means that no conversion took
    // place, not necessarily an error.
    EXPECT_FALSE(unchanged.ChangeType(kxVariant::eInteger));
    EXPECT_FALSE(unchanged.ChangeType(15));
    EXPECT_EQ(12, unchanged.GetInteger());

    // Unlike SetFromText, ChangeType answers an unreadable date with false and keeps the text.
    kxVariant notADate(kxString("not a date"));
    EXPECT_FALSE(notADate.ChangeType(kxVariant::eDateTime));
    EXPECT_EQ(kxString("not a date"), notADate.GetString());
    kxVariant booleanToDate = Make(kxVariant::eBoolean, true);
    EXPECT_FALSE(booleanToDate.ChangeType(kxVariant::eDateTime));
    EXPECT_FALSE(booleanToDate.ChangeType(kxVariant::eTime));
    EXPECT_EQ(kxVariant::eBoolean, booleanToDate.GetType());

    kxVariant array = Make(kxVariant::eArray, Numbers({1}));
    EXPECT_FALSE(array.ChangeType(kxVariant::eString));
    EXPECT_EQ(kxVariant::eArray, array.GetType());

    // Changing to eInvalid drops the value and reports true, whereas the same request on a variant
    // without a value reports false.
    kxVariant released(3);
    EXPECT_TRUE(released.ChangeType(kxVariant::eInvalid));
    EXPECT_FALSE(released.HasValue());
}

TEST(VariantConvertTest, ChangeTypeGivesAnEmptyVariantADefault) {
    const struct {
        int type;
        const char* shown;
    } cases[] = {
        {kxVariant::eInteger, "0"},
        {kxVariant::eUnsignedLong, "0"},
        {kxVariant::eFloat, "+0.0000000000"},
        {kxVariant::eDouble, "+0.0000000000"},
        {kxVariant::eBoolean, "0"},
        {kxVariant::eString, ""},
        {kxVariant::eSecuredString, "--SECURED--"},
        {kxVariant::eBase64, ""},
    };
    for (const auto& c : cases) {
        kxVariant empty;
        // False is returned although the variant now holds a default value of the requested type:
        // there was nothing to convert. Callers cannot take false to mean that the variant is
        // untouched.
        EXPECT_FALSE(empty.ChangeType(c.type)) << c.type;
        EXPECT_EQ(c.type, empty.GetType());
        EXPECT_TRUE(empty.HasValue());
        EXPECT_TRUE(empty.IsEmpty()) << c.type;
        EXPECT_EQ(kxString(c.shown), empty.ToString()) << c.type;
    }
    kxVariant array;
    EXPECT_FALSE(array.ChangeType(kxVariant::eArray));
    EXPECT_EQ(0u, array.GetArray()->GetCount());
    EXPECT_TRUE(array.GetArray()->IsOwner());
    kxVariant structure;
    EXPECT_FALSE(structure.ChangeType(kxVariant::eStructure));
    EXPECT_EQ(0u, structure.GetStructure()->GetCount());
    kxVariant none;
    EXPECT_FALSE(none.ChangeType(kxVariant::eInvalid));
    EXPECT_FALSE(none.HasValue());
}

TEST(VariantConvertTest, ConvertFromKeepsThisType) {
    kxVariant integer(0);
    EXPECT_TRUE(integer.ConvertFrom(kxVariant(kxString("15"))));
    EXPECT_EQ(15, integer.GetInteger());
    // Text without digits reads as 0 and still counts as a success, so the earlier 3 is
    // overwritten.
    kxVariant unsignedValue = Make(kxVariant::eUnsignedInteger, 3u);
    EXPECT_TRUE(unsignedValue.ConvertFrom(kxVariant(kxString("x"))));
    EXPECT_EQ(0u, unsignedValue.GetUnsignedInteger());
    kxVariant text(kxString("old"));
    EXPECT_TRUE(text.ConvertFrom(kxVariant(4)));
    EXPECT_EQ(kxString("4"), text.GetString());
    kxVariant bytes = Make(kxVariant::eBase64, kxBase64Buffer());
    EXPECT_TRUE(bytes.ConvertFrom(kxVariant(kxString("ab"))));
    EXPECT_EQ(kxString("ab"), bytes.ToString());
    kxVariant null = NullOf(kxVariant::eDouble);
    EXPECT_TRUE(null.ConvertFrom(kxVariant(2)));
    EXPECT_DOUBLE_EQ(2.0, null.GetDouble());

    // An empty or null source is refused and the target keeps its 15.
    EXPECT_FALSE(integer.ConvertFrom(kxVariant()));
    EXPECT_FALSE(integer.ConvertFrom(NullOf(kxVariant::eInteger)));
    EXPECT_EQ(15, integer.GetInteger());
    // The target's type decides the conversion, so a variant without one has nothing to convert to
    // and stays empty.
    kxVariant untyped;
    EXPECT_FALSE(untyped.ConvertFrom(kxVariant(1)));
    EXPECT_FALSE(untyped.HasValue());

    kxVariant secured = Secured("a");
    // A number going into a secured string raises an exception, unlike the refusals above that
    // return false.
    EXPECT_THROW(secured.ConvertFrom(kxVariant(1)), kxException);
}

TEST(VariantConvertTest, ConvertFromContainers) {
    const kxVariant source = Make(kxVariant::eArray, Numbers({1, 2}));
    kxVariant target = Make(kxVariant::eArray, Numbers({9}));
    EXPECT_TRUE(target.ConvertFrom(source));
    EXPECT_EQ(2u, target.GetArray()->GetCount());
    EXPECT_NE(source.GetArray()->GetAt(0), target.GetArray()->GetAt(0));  // a deep copy
    // Converting a variant from itself is reported as false.
    EXPECT_FALSE(target.ConvertFrom(target));

    // An array converts neither to a number nor to a structure, and a number does not become a
    // structure. The structure keeps its single member after both refusals.
    kxVariant integer(1);
    EXPECT_FALSE(integer.ConvertFrom(source));
    kxVariant structure = Make(kxVariant::eStructure, OneMember());
    EXPECT_FALSE(structure.ConvertFrom(source));
    EXPECT_FALSE(structure.ConvertFrom(kxVariant(1)));
    EXPECT_EQ(1u, structure.GetStructure()->GetCount());
}

}  // namespace
