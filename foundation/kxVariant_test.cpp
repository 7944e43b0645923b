/*
 * Pins down how kxVariant holds, copies, shares, converts and renders values. Small helpers build
 * variants of types without a direct constructor, pack type, ownership and NULL state into one
 * number, and turn a raised kxException into comparable text. Table tests then cover rendering,
 * formats and conversions, while the ownership tests walk through attach, assign, detach and copy,
 * including sources that lie inside the value being replaced. Those sequences depend on their
 * order, because a pointer taken from a variant may dangle after the next call. The last tests
 * apply the same rules to dates and times.
 */
#include "foundation/kxVariant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "foundation/kxArray.h"
#include "foundation/kxBase64Buffer.h"
#include "foundation/kxDate.h"
#include "foundation/kxException.h"
#include "foundation/kxSecuredString.h"
#include "foundation/kxStructure.h"
#include "foundation/kxTimeOfDay.h"

// Ownership cases rely on the sanitizer build: a value destroyed twice or used after destruction fails under
// AddressSanitizer, one never destroyed fails under LeakSanitizer.

namespace {

// Takes the length from the kxString, so bytes after an embedded zero are kept and compared.
std::string Text(const kxString& text) {
    return std::string(text.Text(), text.Length());
}

std::string Plain(const kxVariant& value) {
    return Text(value.ToString());
}
// Same call as Plain but with the last flag set, which selects the HTML form.
std::string Html(const kxVariant& value) {
    return Text(value.ToString(kxString(), false, true));
}

// The message of the kxException that body throws, or "(no exception)".
std::string Thrown(const std::function<void()>& body) {
    // Catches kxException alone; another exception type escapes and fails the test. The fallback
    // text makes a missing exception show up as an ordinary mismatch.
    try {
        body();
    } catch (const kxException& failure) {
        return Text(failure.Message());
    }
    return "(no exception)";
}

kxSecuredString Secured(const char* plain) {
    kxSecuredString secured;
    kxSecuredString::SetText(secured, plain);
    return secured;
}

// Goes through CopyValue so that the type number can be stated. The parameter's exact type
// matters, since CopyValue sees only an address.
kxVariant Unsigned(uint32_t value) {
    kxVariant variant;
    variant.CopyValue(&value, kxVariant::eUnsignedInteger);
    return variant;
}

kxVariant Float(float value) {
    kxVariant variant;
    variant.CopyValue(&value, kxVariant::eFloat);
    return variant;
}

kxVariant Boolean(bool value) {
    kxVariant variant;
    variant.CopyValue(&value, kxVariant::eBoolean);
    return variant;
}

// The size is passed along, so zero bytes inside the data survive. The buffer dies on return, so
// the variant has to hold a copy of its own.
kxVariant Bytes(const std::string& bytes) {
    kxBase64Buffer buffer;
    buffer.SetBytes(bytes.data(), static_cast<int>(bytes.size()), true, false);
    kxVariant variant;
    variant.CopyValue(&buffer, kxVariant::eBase64);
    return variant;
}

// Lies above the type numbers, which end at 14, so the type and the flag bits never overlap.
constexpr uint8_t kOwner = 0x10;

// Packs three properties into one number so that a single check covers them: an owned String is
// 0x18, a NULL String 0x38, a borrowed one plain 8.
int Flags(const kxVariant& value) {
    return value.GetType() | (value.IsOwner() ? kOwner : 0) | (value.IsNull() ? 0x20 : 0);
}

}  // namespace

// --- Construction and text form
// ---------------------------------------------------------------------------------

TEST(kxVariantTest, ConstructorsSetTypeOwnershipAndText) {
    struct Case {
        const char* name;
        kxVariant value;
        int type;
        std::string plain;
    };
    const Case cases[] = {
        {"empty", kxVariant(), kxVariant::eInvalid, "Invalid"},
        {"int", kxVariant(5), kxVariant::eInteger, "5"},
        {"negative int", kxVariant(-17), kxVariant::eInteger, "-17"},
        {"long", kxVariant(7L), kxVariant::eLong, "7"},
        {"double", kxVariant(2.5), kxVariant::eDouble, "+2.5000000000"},
        {"string", kxVariant(kxString("a b")), kxVariant::eString, "a b"},
        {"secured", kxVariant(Secured("pan")), kxVariant::eSecuredString, "--SECURED--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.GetType(), c.type);
        // Ownership is reported even by the empty variant, so 0x10 alone is the flag pattern of
        // "empty" in the tests below.
        EXPECT_TRUE(c.value.IsOwner());
        EXPECT_FALSE(c.value.IsNull());
        EXPECT_EQ(c.value.HasValue(), c.type != kxVariant::eInvalid);
        EXPECT_EQ(Plain(c.value), c.plain);
    }
}

TEST(kxVariantTest, TextFormOfEveryScalarType) {
    struct Case {
        const char* name;
        kxVariant value;
        const char* format;
        std::string plain;
        std::string html;
    };
    // The plain and HTML forms differ only for Boolean and String here. A format is applied before
    // escaping: "<%s>" with "ab" first gives "<ab>", then its brackets are escaped and the whole
    // is quoted. A secured string shows its mask with or without a format.
    const Case cases[] = {
        {"integer", kxVariant(42), "", "42", "42"},
        {"integer formatted", kxVariant(42), "%05d", "00042", "00042"},
        {"integer with length modifier", kxVariant(42), "<%ld>", "<42>", "<42>"},
        {"unsigned", Unsigned(4000000000u), "", "4000000000", "4000000000"},
        {"unsigned hex", Unsigned(255), "%X", "FF", "FF"},
        {"float", Float(1.5f), "", "+1.5000000000", "+1.5000000000"},
        {"float formatted", Float(1.5f), "%.1f", "1.5", "1.5"},
        {"double negative", kxVariant(-0.25), "", "-0.2500000000", "-0.2500000000"},
        {"double formatted", kxVariant(3.14159), "%.2f%%", "3.14%", "3.14%"},
        {"boolean true", Boolean(true), "", "1", "true"},
        {"boolean false", Boolean(false), "", "0", "false"},
        {"boolean formatted", Boolean(true), "[%d]", "[1]", "[1]"},
        {"string formatted", kxVariant(kxString("ab")), "<%s>", "<ab>", "\"&lt;ab &gt;\""},
        {"secured", kxVariant(Secured("4111")), "", "--SECURED--", "--SECURED--"},
        {"secured formatted", kxVariant(Secured("4111")), "%s", "--SECURED--", "--SECURED--"},
        {"base64 bytes", Bytes(std::string("a\0b", 3)), "", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"base64 ignores format", Bytes("xy"), "%d", "xy", "xy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text(c.value.ToString(kxString(c.format))), c.plain);
        EXPECT_EQ(Text(c.value.ToString(kxString(c.format), false, true)), c.html);
    }
}

TEST(kxVariantTest, HtmlEscapesStringsInOrder) {
    struct Case {
        const char* name;
        const char* text;
        const char* html;
    };
    // The order of replacement shows in the last case: the typed space becomes &nbsp; first, and
    // the space that comes with &gt; is added afterwards and stays plain.
    const Case cases[] = {
        {"empty", "", "\"\""},
        {"spaces", "a b", "\"a&nbsp;b\""},
        {"angle brackets, space before &gt; kept", "x<y>z", "\"x&lt;y &gt;z\""},
        {"line ends", "one\r\ntwo\nthree\rfour", "\"one<br/>two<br/>three\rfour\""},
        {"ampersand and quotes untouched", "a&\"b\"", "\"a&\"b\"\""},
        {"bracket after space", "a >", "\"a&nbsp; &gt;\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kxVariant value{kxString(c.text)};
        EXPECT_EQ(Html(value), c.html);
        // Escaping must not alter the stored text, so the plain form is read after the HTML form.
        EXPECT_EQ(Plain(value), c.text);
    }
}

TEST(kxVariantTest, FormatsThatDoNotFitTheValueAreRefused) {
    struct Case {
        const char* name;
        kxVariant value;
        const char* format;
        const char* message;
    };
    // Each format would make printf misread its single argument, write through it, or build an
    // enormous text. The messages end in two full stops because the inner sentence is wrapped into
    // one with its own.
    const Case cases[] = {
        {"text conversion for an integer", kxVariant(1), "%s",
         "Failed to get object as string: Format \"%s\" does not fit a value of type Integer.."},
        {"two conversions", kxVariant(1), "%d%d",
         "Failed to get object as string: Format \"%d%d\" does not fit a value of type Integer.."},
        {"write-back conversion", kxVariant(1), "%n",
         "Failed to get object as string: Format \"%n\" does not fit a value of type Integer.."},
        {"width from an argument", kxVariant(1.0), "%*f",
         "Failed to get object as string: Format \"%*f\" does not fit a value of type Double.."},
        {"integer conversion for a string", kxVariant(kxString("x")), "%d",
         "Failed to get object as string: Format \"%d\" does not fit a value of type String.."},
        {"dangling percent", kxVariant(2), "50%",
         "Failed to get object as string: Format \"50%\" does not fit a value of type Integer.."},
        {"precision that would make a huge text", kxVariant(1.5), "%+.777777777e",
         "Failed to get object as string: Format \"%+.777777777e\" does not fit a value of type Double.."},
        {"width that would make a huge text", kxVariant(7), "%1000d",
         "Failed to get object as string: Format \"%1000d\" does not fit a value of type Integer.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Thrown([&] { c.value.ToString(kxString(c.format)); }), c.message);
    }
}

TEST(kxVariantTest, ToTextWritesIntoTheGivenStringAndReturnsIt) {
    const kxVariant value(9);
    kxString out("stale");
    // The returned reference is the caller's own string, and its earlier text is replaced, not
    // extended.
    EXPECT_EQ(&value.ToText(out), &out);
    EXPECT_EQ(Text(out), "9");
}

// --- NULL and empty states
// --------------------------------------------------------------------------------------

TEST(kxVariantTest, SetNullDestroysTheValueAndKeepsTheType) {
    kxVariant value{kxString("destroyed by SetNull")};
    // The NULL takes the type passed in, not the one held before: a String becomes a NULL
    // Date/Time.
    EXPECT_EQ(value.SetNull(kxVariant::eDateTime), kxVariant::eDateTime);
    // 0x30 combines the owner and NULL bits; with Date/Time, 10, the sum is 0x3A.
    EXPECT_EQ(Flags(value), 0x30 | kxVariant::eDateTime);
    EXPECT_FALSE(value.HasValue());
    EXPECT_EQ(Plain(value), "NULL");
    EXPECT_EQ(Html(value), "NULL");
    // GetString is the exception among the getters: it returns a text where the others raise
    // "NULL".
    EXPECT_EQ(Text(value.GetString()), "");
    EXPECT_EQ(Thrown([&] { value.GetDate(); }), "NULL");

    // Every getter raises "NULL", whatever it would read.
    const std::function<void()> getters[] = {
        [&] { value.GetInteger(); },      [&] { value.GetUnsignedInteger(); }, [&] { value.GetLong(); },
        [&] { value.GetUnsignedLong(); }, [&] { value.GetFloat(); },           [&] { value.GetDouble(); },
        [&] { value.GetBoolean(); },      [&] { value.GetSecuredString(); },   [&] { value.GetTime(); },
        [&] { value.GetArray(); },        [&] { value.GetStructure(); },
    };
    for (const auto& getter : getters) EXPECT_EQ(Thrown(getter), "NULL");

    // A later value clears the NULL flag.
    const int32_t three = 3;
    value.CopyValue(&three, kxVariant::eInteger);
    EXPECT_EQ(Flags(value), kOwner | kxVariant::eInteger);
    EXPECT_EQ(value.GetInteger(), 3);
}

TEST(kxVariantTest, NullOfTypeZeroIsEmptyAndMakeNullKeepsTheType) {
    kxVariant value(5);
    // Type 0 cannot be NULL, so the variant just becomes empty and renders as "Invalid", not
    // "NULL".
    EXPECT_EQ(value.SetNull(0), 0);
    EXPECT_EQ(Flags(value), kOwner);
    EXPECT_EQ(Plain(value), "Invalid");

    kxVariant text{kxString("x")};
    // Takes no type and keeps the current one: String, 8, gives 0x38.
    text.MakeNull();
    EXPECT_EQ(Flags(text), 0x30 | kxVariant::eString);
    EXPECT_EQ(Plain(text), "NULL");

    kxVariant empty;
    // An empty variant has no type to keep, so MakeNull leaves it empty.
    empty.MakeNull();
    EXPECT_EQ(Flags(empty), kOwner);

    kxVariant emptied(kxString("destroyed by SetEmpty"));
    emptied.SetNull(kxVariant::eInteger);
    // Clears a NULL as well as a value: the type and the NULL bit both go, and 0x10 remains.
    emptied.SetEmpty();
    EXPECT_EQ(Flags(emptied), kOwner);
    kxVariant owning(kxString("destroyed by SetEmpty"));
    owning.SetEmpty();
    EXPECT_EQ(Flags(owning), kOwner);
    EXPECT_FALSE(owning.HasValue());

    // A type outside the table makes no NULL: the variant is simply empty.
    kxVariant odd(1);
    odd.SetNull(15);
    EXPECT_EQ(Flags(odd), kOwner);
}

TEST(kxVariantTest, CopyingANullGivesANullOfItsType) {
    kxVariant null;
    null.SetNull(kxVariant::eDouble);
    // A NULL source has no object to copy or share, so both flag combinations give the same NULL
    // of type Double. A null source pointer gives an empty variant instead.
    const kxVariant copy(&null, true, false);
    EXPECT_EQ(Flags(copy), 0x30 | kxVariant::eDouble);
    const kxVariant shared(&null, false, true);
    EXPECT_EQ(Flags(shared), 0x30 | kxVariant::eDouble);
    const kxVariant none(nullptr, true, false);
    EXPECT_EQ(Flags(none), kOwner);
}

// --- Ownership
// --------------------------------------------------------------------------------------------------

TEST(kxVariantTest, AttachTakesOverOrBorrowsTheCallersValue) {
    {
        kxVariant owner;
        // With the last argument true the variant destroys the string at the end of the block.
        owner.Attach(new kxString("owned"), kxVariant::eString, true);  // freed by the variant
        EXPECT_EQ(Flags(owner), kOwner | kxVariant::eString);
        EXPECT_EQ(Plain(owner), "owned");
    }
    kxString borrowed("borrowed");
    {
        kxVariant view;
        // With false the owner bit stays clear and the variant must not outlive the string.
        view.Attach(&borrowed, kxVariant::eString, false);
        EXPECT_EQ(Flags(view), kxVariant::eString);
        EXPECT_EQ(Plain(view), "borrowed");
    }
    // Read after the view is gone: had the view destroyed the string, this would touch a dead
    // object.
    EXPECT_EQ(Text(borrowed), "borrowed");

    // Attaching the pointer already held does not destroy it.
    kxVariant holder;
    auto* held = new int32_t(11);
    holder.Attach(held, kxVariant::eInteger, true);
    // Releasing the old value before comparing pointers would leave the variant with freed memory
    // here.
    holder.Attach(held, kxVariant::eInteger, true);
    EXPECT_EQ(holder.GetInteger(), 11);

    // A null value empties the variant, destroying what it owned.
    holder.Attach(nullptr, kxVariant::eInteger, true);
    EXPECT_EQ(Flags(holder), kOwner);
    EXPECT_FALSE(holder.HasValue());
}

TEST(kxVariantTest, AttachRefusesATypeOutsideTheTable) {
    kxVariant value(4);
    int32_t stranger = 1;
    // The type is checked before anything is released, so the held 4 survives the refusal. Types 0
    // and 15 are the neighbours of the valid range 1 to 14, and both are reported as "Invalid".
    EXPECT_EQ(Thrown([&] { value.Attach(&stranger, 0, true); }), "Invalid data type: (Invalid).");
    EXPECT_EQ(Thrown([&] { value.Attach(&stranger, 15, true); }), "Invalid data type: (Invalid).");
    EXPECT_EQ(value.GetInteger(), 4);
    EXPECT_EQ(Flags(value), kOwner | kxVariant::eInteger);
}

TEST(kxVariantTest, AssignWithOwnershipMovesItFromTheSource) {
    auto* source = new kxVariant(kxString("shared value"));
    kxVariant holder;
    holder.Assign(source, true);
    // The source still points at the value but no longer owns it, so exactly one of the two
    // variants will destroy it.
    EXPECT_FALSE(source->IsOwner());
    EXPECT_TRUE(holder.IsOwner());
    EXPECT_EQ(holder.GetDataPointer(), source->GetDataPointer());
    // Destroys the source variant alone. If both still owned the string, the read below would
    // touch freed memory.
    delete source;  // leaves the value to the holder
    EXPECT_EQ(Plain(holder), "shared value");
}

TEST(kxVariantTest, AssignWithoutOwnershipIsAView) {
    kxVariant owner(kxString("kept by the owner"));
    {
        kxVariant view;
        view.Assign(&owner, false);
        EXPECT_FALSE(view.IsOwner());
        EXPECT_EQ(Plain(view), "kept by the owner");
        // Taking ownership from a view gives a view.
        kxVariant second;
        // A view has no ownership to pass on, so asking for it gives a second view and the real
        // owner is left alone.
        second.Assign(&view, true);
        EXPECT_FALSE(second.IsOwner());
        EXPECT_FALSE(view.IsOwner());
    }
    EXPECT_TRUE(owner.IsOwner());
    EXPECT_EQ(Plain(owner), "kept by the owner");
}

TEST(kxVariantTest, SelfAssignmentsChangeNothing) {
    kxVariant owner(kxString("mine"));
    owner.Assign(&owner, false);
    owner.Assign(&owner, true);
    EXPECT_EQ(Flags(owner), kOwner | kxVariant::eString);
    EXPECT_EQ(Plain(owner), "mine");

    // A view assigning back into its owner: the owner keeps the value and its ownership.
    kxVariant view;
    view.Assign(&owner, false);
    // Both variants hold the same pointer. Releasing the owner's value before taking over the
    // view's would destroy the very value being assigned.
    owner.Assign(&view, false);
    EXPECT_TRUE(owner.IsOwner());
    view.Assign(&owner, true);  // the same value: no change either
    EXPECT_TRUE(owner.IsOwner());
    EXPECT_FALSE(view.IsOwner());

    // Copy assignment to itself has to leave the text readable, so the source must not be released
    // first.
    owner = owner;
    EXPECT_EQ(Plain(owner), "mine");
}

TEST(kxVariantTest, AssignFromAnElementOfTheHeldArrayKeepsTheElementsValue) {
    kxVariant holder;
    {
        kxArray array;
        array.AddString("inner");
        // Makes a deep copy, so the holder's array outlives the local one that ends with this
        // block.
        holder.CopyValue(&array, kxVariant::eArray);
    }
    // Points into the array that the next call destroys. Assign must take the inner value out
    // first and release the array afterwards; from then on this pointer dangles.
    kxVariant* element = holder.GetArray()->GetAt(0);
    holder.Assign(element, true);  // the array (and the element variant) go; the value stays
    EXPECT_EQ(Flags(holder), kOwner | kxVariant::eString);
    EXPECT_EQ(Plain(holder), "inner");
}

TEST(kxVariantTest, GetDataWithDetachHandsTheValueOver) {
    kxVariant value(kxString("handed over"));
    void* data = nullptr;
    value.GetData(&data, kxVariant::eString, false);
    EXPECT_TRUE(value.IsOwner());
    // The last argument detaches: the variant keeps the pointer but gives up ownership, and the
    // caller now has to delete the object.
    value.GetData(&data, kxVariant::eString, true);
    EXPECT_FALSE(value.IsOwner());
    ASSERT_EQ(data, value.GetDataPointer());
    // Without ownership this drops the pointer and destroys nothing, which is why the text can
    // still be read and deleted below.
    value.FreeValue();  // forgets it
    auto* text = static_cast<kxString*>(data);
    EXPECT_EQ(Text(*text), "handed over");
    delete text;

    // GetData converts nothing: an Integer is refused as a Double, although GetDouble would read
    // it.
    EXPECT_EQ(Thrown([&] { kxVariant(3).GetData(&data, kxVariant::eDouble, false); }),
              "Different datatypes: datatype internal->(Integer) datatype external->(Double).");
}

TEST(kxVariantTest, CopyValueReusesTheOwnedObjectOfTheSameType) {
    kxVariant value(kxString("first"));
    void* object = value.GetDataPointer();
    const kxString next("second");
    value.CopyValue(&next, kxVariant::eString);
    // The same address means the new text was assigned into the existing object. Pointers from
    // GetDataPointer therefore survive a copy of the same type, but see the new value.
    EXPECT_EQ(value.GetDataPointer(), object);
    EXPECT_EQ(Plain(value), "second");

    // A different type replaces the object.
    const double number = 1.25;
    value.CopyValue(&number, kxVariant::eDouble);
    EXPECT_EQ(Flags(value), kOwner | kxVariant::eDouble);
    EXPECT_EQ(value.GetDouble(), 1.25);

    // A null source ends empty, whatever was held.
    value.CopyValue(nullptr, kxVariant::eDouble);
    EXPECT_EQ(Flags(value), kOwner);
    EXPECT_FALSE(value.HasValue());
}

TEST(kxVariantTest, CopyValueOfAnInvalidTypeLeavesAnEmptyVariant) {
    kxVariant value(8);
    const int32_t raw = 1;
    // The old value is gone by the time the type is refused, so the variant ends empty. Attach
    // differs here: it refuses first and keeps what it held.
    EXPECT_EQ(Thrown([&] { value.CopyValue(&raw, 0); }),
              "Failed to allocate memory: Invalid data type: (Invalid)..");
    EXPECT_EQ(Flags(value), kOwner);
    EXPECT_FALSE(value.HasValue());
}

TEST(kxVariantTest, CopyValueOfAValueInsideTheHeldOneCopiesBeforeReleasing) {
    kxVariant holder;
    {
        kxStructure row;
        row.SetMember("name", new kxVariant(kxString("inside")));
        holder.CopyValue(&row, kxVariant::eStructure);
    }
    // Lies inside the structure the holder owns. CopyValue has to copy the string before it
    // releases the structure, after which this pointer is no longer valid.
    const void* inner = holder.GetStructure()->GetMember("name")->GetDataPointer();
    holder.CopyValue(inner, kxVariant::eString);
    EXPECT_EQ(Plain(holder), "inside");

    // The same for a container nested in the held container of the same type.
    kxVariant outer;
    {
        kxArray list;
        kxArray nested;
        nested.AddInteger(1);
        nested.AddInteger(2);
        // Adds an empty element and returns it, so that the nested list can be copied straight
        // into its place.
        kxVariant* slot = list.Add(new kxVariant());
        slot->CopyValue(&nested, kxVariant::eArray);
        outer.CopyValue(&list, kxVariant::eArray);
    }
    const void* nested = outer.GetArray()->GetAt(0)->GetDataPointer();
    // Source and target are both arrays, so the held object could be reused, yet the source lives
    // inside it: clearing the target first would destroy what is to be copied.
    outer.CopyValue(nested, kxVariant::eArray);
    // The outer list had one element, so a count of 2 proves that the nested list replaced it.
    EXPECT_EQ(Text(outer.ToString(kxString(), true)), "{ \"2\" elements\r\n\t1) 1\r\n\t2) 2 }");
}

TEST(kxVariantTest, CopiesAreDeepAndOwned) {
    kxVariant original;
    {
        kxArray list;
        list.AddString("one");
        list.AddInteger(2);
        original.CopyValue(&list, kxVariant::eArray);
    }
    kxVariant copy(original);
    // Both the array and its elements must be new objects; sharing either would let a change in
    // one variant show in the other.
    EXPECT_NE(copy.GetArray(), original.GetArray());
    EXPECT_NE(copy.GetArray()->GetAt(0), original.GetArray()->GetAt(0));
    // Emptying the source's array puts the copy to the test: it must still have both elements.
    original.GetArray()->RemoveAll();
    EXPECT_EQ(copy.GetArray()->GetCount(), 2u);
    EXPECT_EQ(Plain(*copy.GetArray()->GetAt(0)), "one");

    kxVariant assigned(1);
    // Replaces an Integer with an Array, so the object cannot be reused and a fresh deep copy is
    // made.
    assigned = copy;
    EXPECT_EQ(assigned.GetArray()->GetCount(), 2u);
    EXPECT_NE(assigned.GetArray(), copy.GetArray());

    // A secured string is copied as its cipher text, and attached without copy when asked.
    const kxSecuredString secret = Secured("1234");
    const kxVariant securedCopy(secret);
    EXPECT_EQ(Text(securedCopy.GetSecuredString()->GetText()), "1234");
    // Compares the strings as stored, while GetText above gives the readable text.
    EXPECT_EQ(Text(*securedCopy.GetSecuredString()), Text(secret));
    const kxVariant securedView(secret, false, false);
    // The same address shows that nothing was copied, so secret has to outlive this view.
    EXPECT_EQ(securedView.GetSecuredString(), &secret);
    EXPECT_FALSE(securedView.IsOwner());
}

// --- Getters
// ----------------------------------------------------------------------------------------------------

TEST(kxVariantTest, GettersConvertBetweenTypes) {
    struct Case {
        const char* name;
        kxVariant value;
        int32_t integer;
        uint32_t unsignedInteger;
        double number;
        bool boolean;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Integers are taken modulo 2^32: 4000000000 reads as -294967296 when signed, and 5e9 less
    // 4294967296 leaves 705032704. Fractions drop toward zero, so -2.7 is -2 and, unsigned,
    // 4294967294. Doubles beyond 64 bits go to the nearest end of the target type. A number is
    // true only when it equals 1, so 2, -1 and 1.5 are false; strings are true for words such as
    // "yes" and "On".
    const Case cases[] = {
        {"integer 2", kxVariant(2), 2, 2u, 2.0, false},
        {"integer 1", kxVariant(1), 1, 1u, 1.0, true},
        {"integer -1", kxVariant(-1), -1, 4294967295u, -1.0, false},
        {"unsigned 4000000000", Unsigned(4000000000u), -294967296, 4000000000u, 4.0e9, false},
        {"double -2.7 truncated", kxVariant(-2.7), -2, 4294967294u, -2.7, false},
        {"double 1.0", kxVariant(1.0), 1, 1u, 1.0, true},
        {"double 5e9 keeps the low 32 bits", kxVariant(5.0e9), 705032704, 705032704u, 5.0e9, false},
        {"double NaN", kxVariant(nan), 0, 0u, nan, false},
        {"double beyond 64 bits", kxVariant(1.0e300), 2147483647, 4294967295u, 1.0e300, false},
        {"double below 64 bits", kxVariant(-1.0e300), -2147483647 - 1, 0u, -1.0e300, false},
        {"float 1.5", Float(1.5f), 1, 1u, 1.5, false},
        {"boolean true", Boolean(true), 1, 1u, 1.0, true},
        {"string 12abc", kxVariant(kxString("12abc")), 12, 12u, 12.0, false},
        {"string yes", kxVariant(kxString("yes")), 0, 0u, 0.0, true},
        {"empty string", kxVariant(kxString("")), 0, 0u, 0.0, false},
        {"string -1", kxVariant(kxString("-1")), -1, 4294967295u, -1.0, false},
        {"base64 read as text", Bytes("42"), 42, 42u, 42.0, false},
        {"base64 true", Bytes("On"), 0, 0u, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.GetInteger(), c.integer);
        // Long and Integer must agree, as must the two unsigned getters, because all four work on
        // 32 bits.
        EXPECT_EQ(c.value.GetLong(), c.integer);
        EXPECT_EQ(c.value.GetUnsignedInteger(), c.unsignedInteger);
        EXPECT_EQ(c.value.GetUnsignedLong(), c.unsignedInteger);
        // NaN does not equal itself, so it needs a test of its own.
        if (std::isnan(c.number)) {
            EXPECT_TRUE(std::isnan(c.value.GetDouble()));
        } else {
            EXPECT_DOUBLE_EQ(c.value.GetDouble(), c.number);
            // Leaves out 1e300, which no float can hold; converting it in the expectation itself
            // would be undefined. The next test covers it.
            if (std::fabs(c.number) < 1e30) {
                EXPECT_FLOAT_EQ(c.value.GetFloat(), static_cast<float>(c.number));
            }
        }
        EXPECT_EQ(c.value.GetBoolean(), c.boolean);
    }
}

TEST(kxVariantTest, FloatOfAHugeDoubleIsAnInfinity) {
    // Far beyond the largest float, about 3.4e38, so the sign decides which infinity comes back.
    EXPECT_EQ(kxVariant(1.0e300).GetFloat(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(kxVariant(-1.0e300).GetFloat(), -std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(kxVariant(kxString("2.5")).GetFloat(), 2.5f);
}

TEST(kxVariantTest, GettersRefuseTypesTheyCannotRead) {
    kxVariant array;
    {
        kxArray empty;
        array.CopyValue(&empty, kxVariant::eArray);
    }
    const kxVariant secured(Secured("Yes"));
    const kxVariant empty;
    struct Case {
        const char* name;
        std::function<void()> read;
        const char* message;
    };
    // The message names the held type first, then the type the getter wanted. Being held as text
    // does not help: a String is not accepted as a SecuredString, nor a SecuredString as a number.
    const Case cases[] = {
        {"array as integer", [&] { array.GetInteger(); },
         "Different datatypes: datatype internal->(Array) datatype external->(Integer)."},
        {"array as boolean", [&] { array.GetBoolean(); },
         "Different datatypes: datatype internal->(Array) datatype external->(Boolean)."},
        {"secured as double", [&] { secured.GetDouble(); },
         "Different datatypes: datatype internal->(SecuredString) datatype external->(Double)."},
        {"secured as unsigned long", [&] { secured.GetUnsignedLong(); },
         "Different datatypes: datatype internal->(SecuredString) datatype external->(UnsignedLong)."},
        {"empty as float", [&] { empty.GetFloat(); },
         "Different datatypes: datatype internal->(Invalid) datatype external->(Float)."},
        {"integer as structure", [&] { kxVariant(1).GetStructure(); },
         "Different datatypes: datatype internal->(Integer) datatype external->(Structure)."},
        {"string as secured string", [&] { kxVariant(kxString("x")).GetSecuredString(); },
         "Different datatypes: datatype internal->(String) datatype external->(SecuredString)."},
        {"double as date", [&] { kxVariant(1.0).GetDate(); },
         "Different datatypes: datatype internal->(Double) datatype external->(Date/Time)."},
        {"long as time", [&] { kxVariant(1L).GetTime(); },
         "Different datatypes: datatype internal->(Long) datatype external->(Time)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Thrown(c.read), c.message);
    }
    // A secured string reads as a truth word through its plain text.
    EXPECT_TRUE(secured.GetBoolean());
}

TEST(kxVariantTest, GetStringIsTheTextFormAndEmptyWithoutValue) {
    EXPECT_EQ(Text(kxVariant(2.5).GetString()), "+2.5000000000");
    // Differs from ToString, which gives "Invalid" for an empty variant.
    EXPECT_EQ(Text(kxVariant().GetString()), "");
    EXPECT_EQ(Text(Boolean(true).GetString()), "1");
}

// --- Type names
// -------------------------------------------------------------------------------------------------

TEST(kxVariantTest, TypeNamesAndNumbers) {
    // The position in this list is the type number, so inserting or moving a type changes the
    // numbers of those after it.
    const char* names[] = {"Invalid",   "Integer", "UnsignedInteger", "Long",   "UnsignedLong",
                           "Float",     "Double",  "Boolean",         "String", "SecuredString",
                           "Date/Time", "Time",    "Base64",          "Array",  "Structure"};
    for (int type = 0; type < 15; ++type) {
        SCOPED_TRACE(type);
        EXPECT_STREQ(kxVariant::TypeName(type), names[type]);
        // Checks the way back, from name to number, so each name has to be unique.
        EXPECT_EQ(kxVariant::TypeFromName(names[type]), type);
    }
    // The first number past the table, and below it -1, fall back to "Invalid" instead of reading
    // outside it.
    EXPECT_STREQ(kxVariant::TypeName(15), "Invalid");
    EXPECT_STREQ(kxVariant::TypeName(-1), "Invalid");
    // Names match exactly, including case and trailing spaces. A failed lookup gives 0, the same
    // number as "Invalid", so callers cannot tell the two apart.
    EXPECT_EQ(kxVariant::TypeFromName("string"), 0);
    EXPECT_EQ(kxVariant::TypeFromName("Date/Time "), 0);
    EXPECT_EQ(kxVariant::TypeFromName(nullptr), 0);
}

// --- Date/Time and Time values
// ----------------------------------------------------------------------------------

TEST(kxVariantTest, DateValuesReadAsNumbersAndRenderAsIsoText) {
    const kxDate noon(2024, 1, 5, 12, 0, 0, 0);
    const kxVariant date(noon);
    EXPECT_EQ(Flags(date), kOwner | kxVariant::eDateTime);
    // The variant holds a copy of its own, so the local date and the held one have different
    // addresses but equal values.
    EXPECT_NE(date.GetDate(), &noon);
    EXPECT_EQ(date.GetDate()->Compare(noon), 0);
    // Year * 10000 + month * 100 + day: 20240000 + 100 + 5 = 20240105.
    EXPECT_EQ(date.GetInteger(), 20240105);
    EXPECT_EQ(date.GetUnsignedLong(), 20240105u);
    // Noon is half a day, which adds .5; the integer getters drop it.
    EXPECT_DOUBLE_EQ(date.GetDouble(), 20240105.5);
    EXPECT_TRUE(date.GetBoolean());
    EXPECT_EQ(Plain(date), "2024-01-05T12:00:00.000");
    EXPECT_EQ(Html(date), "2024-01-05T12:00:00.000");
    // A format switches from the ISO text to strftime conversions, which the single-conversion
    // rule for numbers would refuse.
    EXPECT_EQ(Text(date.ToString(kxString("%d.%m.%Y %H"))), "05.01.2024 12");

    // The braces matter: with parentheses this would declare a function that returns a kxVariant.
    const kxVariant empty{kxDate()};
    EXPECT_EQ(Flags(empty), kOwner | kxVariant::eDateTime);
    EXPECT_EQ(empty.GetInteger(), 0);
    EXPECT_FALSE(empty.GetBoolean());
    EXPECT_EQ(Plain(empty), "");

    // Copies are deep; a copy into a held date reuses the object.
    kxVariant copy(date);
    EXPECT_NE(copy.GetDate(), date.GetDate());
    void* object = copy.GetDataPointer();
    const kxDate later(2025, 2, 3, 0, 0, 0, 0);
    copy.CopyValue(&later, kxVariant::eDateTime);
    // An unchanged address shows that the later date was assigned into the existing kxDate.
    EXPECT_EQ(copy.GetDataPointer(), object);
    EXPECT_EQ(copy.GetInteger(), 20250203);

    // A date is not split up: its time of day cannot be read through GetTime.
    EXPECT_EQ(Thrown([&] { date.GetTime(); }),
              "Different datatypes: datatype internal->(Date/Time) datatype external->(Time).");
}

TEST(kxVariantTest, TimeValuesRenderAsClockTextAndReadOnlyAsBoolean) {
    // Builds a Time from seconds after midnight; CopyValue lets the local time end with the call.
    auto timeVariant = [](int seconds) {
        const kxTimeOfDay time(seconds);
        kxVariant variant;
        variant.CopyValue(&time, kxVariant::eTime);
        return variant;
    };
    // 9 * 3600 + 5 * 60 + 7 = 32707 seconds, the number compared again near the end of this test.
    const kxVariant morning = timeVariant(9 * 3600 + 5 * 60 + 7);
    EXPECT_EQ(Plain(morning), "09:05:07");
    // The format is ignored for a Time: "%H" alone would have given just the hour.
    EXPECT_EQ(Text(morning.ToString(kxString("%H"))), "09:05:07");
    EXPECT_TRUE(morning.GetBoolean());
    // Midnight is a set time yet reads as false, because the truth value asks for a time later
    // than midnight.
    EXPECT_FALSE(timeVariant(0).GetBoolean());
    // A negative count makes an unset time, which is false as well but has no clock text.
    const kxVariant unset = timeVariant(-1);
    EXPECT_FALSE(unset.GetBoolean());
    EXPECT_EQ(Plain(unset), "");
    // Times do not read as numbers or dates, unlike dates, which have a numeric form.
    EXPECT_EQ(Thrown([&] { morning.GetInteger(); }),
              "Different datatypes: datatype internal->(Time) datatype external->(Integer).");
    EXPECT_EQ(Thrown([&] { morning.GetDouble(); }),
              "Different datatypes: datatype internal->(Time) datatype external->(Double).");
    EXPECT_EQ(Thrown([&] { morning.GetDate(); }),
              "Different datatypes: datatype internal->(Time) datatype external->(Date/Time).");
    EXPECT_EQ(morning.GetTime()->Compare(kxTimeOfDay(32707)), 0);

    // Attached and owned, the time is destroyed with the variant.
    kxVariant attached;
    attached.Attach(new kxTimeOfDay(60), kxVariant::eTime, true);
    EXPECT_EQ(Plain(attached), "00:01:00");
}
