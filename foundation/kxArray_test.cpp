/*
 * Exercises the array through its public methods, comparing contents as short strings such as
 * "1,2,9" and failures by their full message text. The helpers build integer arrays, flatten them
 * and turn a thrown kxException into a string, so many cases fit in tables. Tests that detach or
 * share elements free them by hand in a deliberate order, because the arrays' destructors still
 * run at the end of each scope. Position tests depend on the order of their calls, each step
 * starting where the one before stopped.
 */
#include "foundation/kxArray.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/kxBase64Buffer.h"
#include "foundation/kxDate.h"
#include "foundation/kxException.h"
#include "foundation/kxStructure.h"
#include "foundation/kxVariant.h"

// Ownership cases rely on the sanitizer build: a double destruction or a use after destruction fails under
// AddressSanitizer, an element never destroyed fails under LeakSanitizer.

namespace {

std::string Text(const kxString& text) {
    return std::string(text.Text(), text.Length());
}

// Only kxException is turned into text; another exception type escapes and fails the test. The
// fallback string makes a missing throw show up as a plain mismatch.
std::string Thrown(const std::function<void()>& body) {
    try {
        body();
    } catch (const kxException& failure) {
        return Text(failure.Message());
    }
    return "(no exception)";
}

std::string Rendered(const kxArray& array, bool omitTypeNames = false, bool html = false, uint32_t max = 99) {
    // Starting from leftover text shows that Render replaces the string instead of adding to it.
    kxString out("stale");
    array.Render(out, omitTypeNames, html, max);
    return Text(out);
}

// The integer elements in order, "null" for a null element.
std::string Values(const kxArray& array) {
    std::string out;
    for (uint32_t i = 0; i < array.GetCount(); ++i) {
        const kxVariant* item = array.GetAt(i);
        out += (out.empty() ? "" : ",") + (item ? std::to_string(item->GetInteger()) : std::string("null"));
    }
    return out;
}

// The class declares no move operations, so a return that is not elided makes a deep copy; either
// way the caller gets an array owning its elements.
kxArray Numbers(std::initializer_list<int> values) {
    kxArray array;
    for (int value : values) array.AddInteger(value);
    return array;
}

int ValueOf(const kxVariant* item) {
    // A null element gives a value that no test uses, so the expectation fails with a readable
    // number instead of crashing.
    return item ? item->GetInteger() : -999;
}

// A byte buffer whose bytes cannot be read: its variant's text form fails.
class FailingBuffer : public kxBase64Buffer {
public:
    // Throws from inside a variant's text conversion, the way to make Render fail halfway through
    // a list.
    kxString& GetBytes(kxString&) const override { throw kxException("unreadable bytes"); }
};

}  // namespace

// --- Adding and reading
// -----------------------------------------------------------------------------------------

TEST(kxArrayTest, AddPlacesByModeAndIndex) {
    struct Case {
        const char* name;
        int mode;
        int index;
        const char* result;
    };
    const Case cases[] = {
        {"mode 1 appends", 1, 0, "1,2,9"},
        {"mode 0 index 0 goes first", 0, 0, "9,1,2"},
        {"mode 2 index 1 goes between", 2, 1, "1,9,2"},
        {"mode 0 index past the end appends", 0, 5, "1,2,9"},
        {"mode 0 negative index appends", 0, -1, "1,2,9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new array for each case keeps an earlier insertion from shifting the expected order.
        kxArray array = Numbers({1, 2});
        // Not deleted here: all the modes in the table store it, and the array then owns it.
        auto* item = new kxVariant(9);
        EXPECT_EQ(array.Add(item, c.mode, c.index), item);
        EXPECT_EQ(Values(array), c.result);
    }
    // Any other mode adds nothing and still returns the item, which stays the caller's.
    kxArray array = Numbers({1, 2});
    // On the stack on purpose: had Add stored it, the array's destructor would delete memory that
    // did not come from new.
    kxVariant outside(9);
    EXPECT_EQ(array.Add(&outside, 7, 0), &outside);
    EXPECT_EQ(Values(array), "1,2");
}

TEST(kxArrayTest, TypedAddersAppendOwnedCopies) {
    kxArray array;
    kxString text("text");
    const kxVariant* added = array.AddString(text);
    // Changing the original afterwards shows that the element has its own text.
    text = kxString("changed");
    EXPECT_EQ(Text(added->GetString()), "text");
    EXPECT_EQ(array.AddInteger(3)->GetType(), kxVariant::eInteger);
    EXPECT_EQ(array.AddDouble(0.5)->GetType(), kxVariant::eDouble);

    const kxVariant source(kxString("copied"));
    kxVariant* copy = array.AddVariant(&source);
    EXPECT_NE(copy, &source);
    EXPECT_EQ(Text(copy->GetString()), "copied");
    // Equal text alone would not prove a deep copy; differing data pointers do.
    EXPECT_NE(copy->GetDataPointer(), source.GetDataPointer());
    kxVariant* empty = array.AddVariant(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetType(), kxVariant::eInvalid);

    EXPECT_EQ(array.GetCount(), 5u);
    // The five elements are "text", 3, 0.5, "copied" and the empty variant, so two are strings and
    // one is eInvalid.
    EXPECT_EQ(array.CountOfType(kxVariant::eString), 2u);
    EXPECT_EQ(array.CountOfType(kxVariant::eInvalid), 1u);
}

TEST(kxArrayTest, GetAtChecksBoundsNullAndType) {
    kxArray array = Numbers({10, 20, 30});
    // A null element counts towards the size, which is why the out-of-bounds message below gives 4
    // as the bound.
    array.Add(nullptr);  // index 3
    struct Case {
        const char* name;
        uint32_t index;
        bool required;
        int type;
        const char* message;
    };
    // Required lookups tell a bad index from a null element. Typed lookups that are not required
    // give both the same "could not be found" text, and the type is compared only once an element
    // exists.
    const Case cases[] = {
        {"required, out of range", 5, true, -1, "Index \"5\" is out of bounds: \"4\"."},
        {"required, null element", 3, true, -1, "NULL"},
        {"not required, typed, out of range", 5, false, 1,
         "Data type could not be determined because position \"5\" could not be found."},
        {"not required, typed, null element", 3, false, 8,
         "Data type could not be determined because position \"3\" could not be found."},
        {"type differs", 0, true, 8,
         "At position \"0\", data type was \"Integer\", data type should be \"String\"."},
        {"type outside the table", 1, false, 15,
         "At position \"1\", data type was \"Integer\", data type should be \"Invalid enum of "
         "kxVariant::eDataTypes\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Thrown([&] { array.GetAt(c.index, c.required, c.type); }), c.message);
    }
    // With neither required nor a type, both kinds of absence are a quiet null.
    EXPECT_EQ(array.GetAt(5), nullptr);
    EXPECT_EQ(array.GetAt(3), nullptr);
    EXPECT_EQ(ValueOf(array.GetAt(2, true, kxVariant::eInteger)), 30);
}

// --- Position
// ---------------------------------------------------------------------------------------------------

TEST(kxArrayTest, MoveFollowsThePositionRules) {
    kxArray array = Numbers({1, 2, 3});
    // Adding the three numbers left no current element, and Move does not pick one by itself.
    EXPECT_EQ(array.Move(1), nullptr);  // no current element yet
    EXPECT_EQ(array.CurrentIndex(), -1);

    EXPECT_EQ(ValueOf(array.Last()), 3);
    EXPECT_TRUE(array.IsLast());
    EXPECT_EQ(array.Move(1), nullptr);  // past the end: stays on the last
    EXPECT_EQ(array.CurrentIndex(), 2);
    EXPECT_EQ(ValueOf(array.Move(0)), 3);

    EXPECT_EQ(ValueOf(array.Move(-1)), 2);
    EXPECT_EQ(array.Move(-2), nullptr);  // from the second: stops on the first with null
    EXPECT_EQ(array.CurrentIndex(), 0);
    EXPECT_TRUE(array.IsFirst());
    EXPECT_EQ(array.Move(-1), nullptr);  // already first: nothing moves
    EXPECT_EQ(array.CurrentIndex(), 0);

    EXPECT_EQ(ValueOf(array.Move(2)), 3);
    EXPECT_EQ(ValueOf(array.Move(-2)), 1);  // reaching the first on the last step returns it
    // From index 0 the target is 2147483647, far past the last index 2, so the position stops at
    // 2.
    EXPECT_EQ(array.Move(2147483647), nullptr);
    EXPECT_EQ(array.CurrentIndex(), 2);
    // Written as a subtraction because 2147483648 does not fit an int before the minus sign
    // applies. From index 2 the target is -2147483646, which stops at 0.
    EXPECT_EQ(array.Move(-2147483647 - 1), nullptr);
    EXPECT_EQ(array.CurrentIndex(), 0);

    // Any change of the contents leaves no current element.
    array.AddInteger(4);
    EXPECT_EQ(array.Current(), nullptr);
    EXPECT_FALSE(array.IsFirst());
    EXPECT_FALSE(array.IsLast());
}

TEST(kxArrayTest, FirstLastAndCurrentCheckTheType) {
    kxArray empty;
    EXPECT_EQ(empty.First(), nullptr);
    EXPECT_EQ(Thrown([&] { empty.First(1); }),
              "Data type could not be determined because the array contains no elements.");
    EXPECT_EQ(Thrown([&] { empty.Last(1); }),
              "Data type could not be determined because the array contains no elements.");
    // On an empty array Current reports the iterator, not the emptiness, because it tests only
    // whether the position is valid.
    EXPECT_EQ(Thrown([&] { empty.Current(1); }),
              "Data type could not be determined because the internal iterator is invalid.");

    kxArray array;
    array.Add(nullptr);
    array.AddString("last");
    // The null first element is returned quietly without a type; asking for type 8 just below
    // makes the same element an error.
    EXPECT_EQ(array.First(), nullptr);
    EXPECT_EQ(Thrown([&] { array.First(8); }),
              "Data type could not be determined because variant is NULL for element \"0\".");
    // Although this throws, it has already moved the position to 1. The two Current calls that
    // follow depend on that.
    EXPECT_EQ(Thrown([&] { array.Last(1); }),
              "For index position \"1\", data type was \"String\", data type should be \"Integer\".");
    EXPECT_EQ(Thrown([&] { array.Current(20); }),
              "For index position \"1\", data type was \"String\", data type should be \"Invalid enum of "
              "kxVariant::eDataTypes\".");
    EXPECT_EQ(Text(array.Current(kxVariant::eString)->GetString()), "last");
}

TEST(kxArrayTest, RemovingTheCurrentElementKeepsThePlace) {
    kxArray array = Numbers({1, 2, 3});
    array.First();
    // The position is now 1, on the middle element, so the removal has a neighbour on either side.
    array.Move(1);
    EXPECT_TRUE(array.RemoveCurrent());  // 2 goes, 3 takes its place
    EXPECT_EQ(ValueOf(array.Current()), 3);
    EXPECT_EQ(array.CurrentIndex(), 1);

    // Index 1 of two elements is taken, leaving a count of 1, so the position falls back to 0.
    kxVariant* detached = array.DetachCurrent();  // the last: the new last is current
    EXPECT_EQ(ValueOf(detached), 3);
    delete detached;
    EXPECT_TRUE(array.IsLast());
    EXPECT_EQ(ValueOf(array.Current()), 1);

    // The only element goes; with nothing left there is no neighbour to fall back to and the index
    // becomes -1.
    EXPECT_TRUE(array.RemoveCurrent());
    EXPECT_EQ(array.CurrentIndex(), -1);
    EXPECT_EQ(array.DetachCurrent(), nullptr);
    EXPECT_FALSE(array.RemoveCurrent());
}

// --- Removing and ownership
// -------------------------------------------------------------------------------------

TEST(kxArrayTest, DetachingHandsElementsToTheCaller) {
    kxArray array = Numbers({1, 2, 3, 4});
    kxVariant* second = array.GetAt(1);
    EXPECT_EQ(array.Detach(second), second);
    // The pointer is only compared, not read, and the variant is still alive here; it is deleted
    // once the lookups are done.
    EXPECT_EQ(array.Detach(second), nullptr);
    EXPECT_EQ(array.Detach(nullptr), nullptr);
    delete second;

    // The array is 1, 3, 4 at this point, so index 0 gives 1 and 3, 4 remain.
    kxVariant* first = array.DetachAt(0);
    EXPECT_EQ(ValueOf(first), 1);
    delete first;
    EXPECT_EQ(array.DetachAt(9), nullptr);
    EXPECT_EQ(Values(array), "3,4");

    // Collected beforehand, as DetachAll returns nothing and the array would otherwise hold the
    // last pointers to these variants.
    std::vector<kxVariant*> kept = {array.GetAt(0), array.GetAt(1)};
    array.First();
    array.DetachAll();
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_TRUE(array.IsOwner());
    EXPECT_EQ(array.Current(), nullptr);
    // The owner flag is set again by now, but the array is empty, so its destructor does not touch
    // these.
    for (kxVariant* item : kept) delete item;
}

TEST(kxArrayTest, SingleRemovalsDestroyOnlyOwnedElements) {
    kxArray owner = Numbers({1, 2, 3});
    EXPECT_TRUE(owner.RemoveAt(0));
    EXPECT_FALSE(owner.RemoveAt(5));
    // The array is 2, 3 after the first removal; this takes the 2 by its pointer and leaves 3.
    EXPECT_TRUE(owner.Remove(owner.GetAt(0)));
    EXPECT_FALSE(owner.Remove(nullptr));
    EXPECT_EQ(Values(owner), "3");

    // A view of owner's elements removes without destroying: owner still reads them afterwards.
    kxArray view;
    view.ShareFrom(&owner, false);
    EXPECT_FALSE(view.IsOwner());
    EXPECT_TRUE(view.RemoveAt(0));
    EXPECT_EQ(Values(owner), "3");
    // The one-element view is empty after each removal, so it is shared again to try the next way
    // of removing.
    view.ShareFrom(&owner, false);
    view.First();
    EXPECT_TRUE(view.RemoveCurrent());
    view.ShareFrom(&owner, false);
    EXPECT_TRUE(view.Remove(owner.GetAt(0)));
    EXPECT_EQ(Values(owner), "3");
}

TEST(kxArrayTest, APointerHeldTwiceIsDestroyedOnce) {
    auto* twice = new kxVariant(7);
    {
        kxArray array;
        array.Add(twice);
        array.Add(twice);
        // One slot goes and the search in Destroy finds the other, so the variant survives and its
        // value can be read on the next line.
        EXPECT_TRUE(array.RemoveAt(0));  // still held at the other place: not destroyed
        EXPECT_EQ(ValueOf(array.GetAt(0)), 7);
        array.Add(twice);
    }  // destroyed once by the destructor
    kxArray other;
    auto* again = new kxVariant(8);
    other.Add(again);
    // The null stands between the two equal pointers: they become neighbours only through sorting,
    // and the null must be skipped.
    other.Add(nullptr);
    other.Add(again);
    other.RemoveAll();
    EXPECT_TRUE(other.IsOwner());
}

TEST(kxArrayTest, ShareFromWithOwnershipMovesTheDestroyingToTheNewHolder) {
    // Without ownership: destroying the view leaves the elements to their owner.
    kxArray owner = Numbers({1, 2});
    {
        kxArray view;
        view.ShareFrom(&owner, false);
        EXPECT_EQ(Values(view), "1,2");
    }
    EXPECT_EQ(Values(owner), "1,2");
    EXPECT_TRUE(owner.IsOwner());

    // With ownership from an owning array: the old owner may go first, the new holder destroys them.
    auto* first = new kxArray(Numbers({3, 4}));
    kxArray taker;
    taker.ShareFrom(first, true);
    EXPECT_FALSE(first->IsOwner());
    EXPECT_TRUE(taker.IsOwner());
    // Drops the pointer from the old owner's list only; the taker's list is a separate vector and
    // still shows both elements.
    first->RemoveAt(0);  // a removal by the old owner no longer destroys
    delete first;
    EXPECT_EQ(Values(taker), "3,4");

    // Sharing from itself or from nothing changes nothing.
    taker.ShareFrom(&taker, true);
    taker.ShareFrom(nullptr, true);
    EXPECT_EQ(Values(taker), "3,4");
    EXPECT_TRUE(taker.IsOwner());
}

TEST(kxArrayTest, ShareFromKeepsOwnedElementsThatComeBack) {
    // owner holds the elements that view already shows: sharing from the view destroys none of them.
    kxArray owner = Numbers({1, 2});
    kxArray view;
    view.ShareFrom(&owner, false);
    // Both old pointers are also in the incoming list, so the keep list spares them. The view has
    // no ownership to give, and the owner's flag becomes false.
    owner.ShareFrom(&view, true);  // view does not own them: owner becomes a view of its own old elements
    EXPECT_EQ(Values(owner), "1,2");
    EXPECT_FALSE(owner.IsOwner());
    // Hand ownership back so the test frees what it made.
    for (uint32_t i = 0; i < 2; ++i) delete owner.GetAt(i);
    // Both arrays still list the freed pointers at this point; DetachAll drops them without
    // reading through them.
    owner.DetachAll();
    view.DetachAll();
}

TEST(kxArrayTest, DeepCopyFromMakesOwnedCopies) {
    kxArray source = Numbers({1, 2});
    source.Add(nullptr);
    kxArray copy = Numbers({9});
    // The 9 held before is destroyed and replaced, not kept in front of the copies.
    copy.DeepCopyFrom(&source);
    ASSERT_EQ(copy.GetCount(), 3u);
    EXPECT_NE(copy.GetAt(0), source.GetAt(0));
    EXPECT_EQ(copy.GetAt(2)->GetType(), kxVariant::eInvalid);  // a null element becomes an empty variant
    // Destroying the source's elements first means that the next read works only if the copy has
    // variants of its own.
    source.RemoveAll();
    EXPECT_EQ(ValueOf(copy.GetAt(1)), 2);
    copy.DeepCopyFrom(&copy);
    EXPECT_EQ(copy.GetCount(), 3u);

    // From an array that lives inside this array's own elements.
    kxArray outer;
    kxVariant* slot = outer.Add(new kxVariant());
    const kxArray inner = Numbers({5, 6});
    slot->CopyValue(&inner, kxVariant::eArray);
    // The call destroys slot, and the array passed in along with it, so the copies have to be
    // complete before that. Neither slot nor its array may be used afterwards.
    outer.DeepCopyFrom(slot->GetArray());
    EXPECT_EQ(Values(outer), "5,6");
}

TEST(kxArrayTest, SetFromTakesTheArrayOfAnArrayVariant) {
    kxVariant holder;
    {
        const kxArray values = Numbers({1, 2});
        // The local array ends with this block, so everything later reads the copy that holder
        // keeps.
        holder.CopyValue(&values, kxVariant::eArray);
    }

    kxArray deep = Numbers({9});
    deep.SetFrom(&holder, true, false);
    EXPECT_EQ(Values(deep), "1,2");
    // Deep mode gives new variants; the view below gets the same pointers as the array inside
    // holder.
    EXPECT_NE(deep.GetAt(0), holder.GetArray()->GetAt(0));

    kxArray view;
    view.SetFrom(&holder, false, false);
    EXPECT_FALSE(view.IsOwner());
    EXPECT_EQ(view.GetAt(0), holder.GetArray()->GetAt(0));

    // Taking ownership: the elements are the taker's, the array inside the variant stays the variant's.
    {
        kxArray taker;
        taker.SetFrom(&holder, false, true);
        EXPECT_TRUE(taker.IsOwner());
        EXPECT_TRUE(holder.IsOwner());
        // Two flags are involved: the inner array gives up its elements, while the variant still
        // owns the array object itself.
        EXPECT_FALSE(holder.GetArray()->IsOwner());
        // The view lists the same elements, so it forgets them before the taker destroys them at
        // the end of the block.
        view.DetachAll();
    }
    holder.GetArray()->DetachAll();  // its pointers went with the taker

    // A variant of another kind, a NULL or nothing leaves an empty array.
    kxVariant structure;
    {
        const kxStructure members;
        structure.CopyValue(&members, kxVariant::eStructure);
    }
    kxArray other = Numbers({1});
    other.SetFrom(&structure, true, false);
    EXPECT_EQ(other.GetCount(), 0u);
    kxVariant null;
    // A NULL of the Array kind is the case for which SetFrom asks HasValue as well as the type.
    null.SetNull(kxVariant::eArray);
    // Refilled before each case, so that an empty result cannot be left over from the one before.
    other = Numbers({1});
    other.SetFrom(&null, false, true);
    EXPECT_EQ(other.GetCount(), 0u);
    other = Numbers({1});
    other.SetFrom(nullptr, true, false);
    EXPECT_EQ(other.GetCount(), 0u);

    // A variant holding this very array changes nothing.
    kxArray* own = holder.GetArray();
    // DetachAll above set the inner array's owner flag again, so it owns the 3 added here.
    own->AddInteger(3);
    // Shared and deep mode both stop at the same identity test, before any element is released or
    // any flag changes.
    own->SetFrom(&holder, false, true);
    own->SetFrom(&holder, true, false);
    EXPECT_EQ(Values(*own), "3");
}

// --- Sorting
// ----------------------------------------------------------------------------------------------------

TEST(kxArrayTest, SortOrdersByTheCallersComparison) {
    kxArray array = Numbers({3, 1, 2, 1});
    // Gives the array a current element first, so that the check after sorting shows the position
    // being dropped.
    array.First();
    array.Sort([](kxVariant* a, kxVariant* b) { return a->GetInteger() < b->GetInteger(); });
    EXPECT_EQ(Values(array), "1,1,2,3");
    EXPECT_EQ(array.Current(), nullptr);

    // A comparison that is not a strict order still sorts within the array.
    kxArray many;
    // A hundred elements over the values 0 to 6 give many equal pairs.
    for (int i = 0; i < 100; ++i) many.AddInteger(i % 7);
    // For two equal elements this answers true whichever comes first, which a strict order never
    // does.
    many.Sort([](kxVariant* a, kxVariant* b) { return a->GetInteger() <= b->GetInteger(); });
    for (uint32_t i = 1; i < many.GetCount(); ++i) {
        // Comparing neighbours is enough: if no pair descends, the whole list is in order.
        EXPECT_LE(many.GetAt(i - 1)->GetInteger(), many.GetAt(i)->GetInteger());
    }
}

// --- Rendering
// --------------------------------------------------------------------------------------------------

TEST(kxArrayTest, RendersPlainAndHtmlLists) {
    kxArray array;
    array.AddInteger(5);
    array.AddString("a b");
    struct Case {
        const char* name;
        bool omitTypeNames;
        bool html;
        std::string text;
    };
    // The same two elements in four forms. HTML puts the string in quotes and writes its space as
    // &nbsp;, while plain text shows it bare; leaving out type names drops only the part in
    // brackets.
    const Case cases[] = {
        {"plain", false, false, "{ \"2\" elements\r\n\t1) 5 (Integer)\r\n\t2) a b (String) }"},
        {"plain without type names", true, false, "{ \"2\" elements\r\n\t1) 5\r\n\t2) a b }"},
        {"html", false, true,
         "\"2\" elements<ol type=\"1\"><li>1) 5 (Integer)</li><li>2) \"a&nbsp;b\" (String)</li></ol>"},
        {"html without type names", true, true,
         "\"2\" elements<ol type=\"1\"><li>1) 5</li><li>2) \"a&nbsp;b\"</li></ol>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rendered(array, c.omitTypeNames, c.html), c.text);
    }

    kxArray one = Numbers({1});
    EXPECT_EQ(Rendered(one), "{ \"1\" element\r\n\t1) 1 (Integer) }");
    // An empty list has no line breaks or list tags, just the count in the plural.
    EXPECT_EQ(Rendered(kxArray()), "{ \"0\" elements }");
    EXPECT_EQ(Rendered(kxArray(), false, true), "\"0\" elements");
    // A limit of 0 hides the elements without a "more elements" line.
    EXPECT_EQ(Rendered(one, false, false, 0), "{ \"1\" element }");
}

TEST(kxArrayTest, RenderingSkipsNullElementsAndCutsLongLists) {
    kxArray array;
    array.AddInteger(1);
    array.Add(nullptr);
    array.AddInteger(3);
    // The null element keeps its line break and tab but has no number, and the next one is still
    // numbered 3.
    EXPECT_EQ(Rendered(array, true), "{ \"3\" elements\r\n\t1) 1\r\n\t\r\n\t3) 3 }");
    EXPECT_EQ(Rendered(array, true, true), "\"3\" elements<ol type=\"1\"><li>1) 1</li><li>3) 3</li></ol>");

    // The closing line starts without a tab, unlike the elements, and counts the null one: 3 minus
    // 1 shown is 2.
    EXPECT_EQ(Rendered(array, true, false, 1), "{ \"3\" elements\r\n\t1) 1\r\n\"2\" more elements... }");
    EXPECT_EQ(Rendered(array, true, true, 1),
              "\"3\" elements<ol type=\"1\"><li>1) 1</li><li>\"2\" more elements...</li></ol>");

    // The variant's text form shows at most 99 elements.
    kxVariant hundred;
    {
        kxArray values;
        for (int i = 1; i <= 100; ++i) values.AddInteger(i);
        hundred.CopyValue(&values, kxVariant::eArray);
    }
    const std::string text = Text(hundred.ToString(kxString(), true));
    // 100 elements against a limit of 99 leave exactly one unshown.
    EXPECT_NE(text.find("\r\n\t99) 99\r\n\"1\" more elements... }"), std::string::npos);
    EXPECT_EQ(text.find("100) "), std::string::npos);
}

TEST(kxArrayTest, NestedContainersIndentByLevel) {
    kxArray outer;
    outer.AddInteger(1);
    {
        kxArray inner = Numbers({2, 3});
        // Add returns the variant it has just stored, so the value is filled in place. The inner
        // array may end with the block because outer holds a copy.
        outer.Add(new kxVariant())->CopyValue(&inner, kxVariant::eArray);
        kxStructure members;
        members.SetMember("k", new kxVariant(kxString("v")));
        outer.Add(new kxVariant())->CopyValue(&members, kxVariant::eStructure);
    }
    // Each nested container adds one tab, whether it is an array or a structure: one before the
    // outer items, two before the inner ones.
    EXPECT_EQ(Rendered(outer),
              "{ \"3\" elements\r\n"
              "\t1) 1 (Integer)\r\n"
              "\t2) { \"2\" elements\r\n"
              "\t\t1) 2 (Integer)\r\n"
              "\t\t2) 3 (Integer) } (Array)\r\n"
              "\t3) < \"1\" member\r\n"
              "\t\t[ k: v (String) ] > (Structure) }");
    // HTML shows nesting by placing one list inside another, so no tabs or line breaks appear.
    EXPECT_EQ(Rendered(outer, true, true),
              "\"3\" elements<ol type=\"1\"><li>1) 1</li>"
              "<li>2) \"2\" elements<ol type=\"1\"><li>1) 2</li><li>2) 3</li></ol></li>"
              "<li>3) \"1\" member<ol type=\"1\"><li>&nbsp;<b>k</b>\"v\"</li></ol></li></ol>");
}

TEST(kxArrayTest, TheNestingLevelIsRestoredAfterAFailureAndKeptPerThread) {
    // A nested element whose text form fails: the failure comes out, and the next rendering starts at
    // level 1.
    kxArray bad;
    // Neither the inner array nor the buffer is deleted by the test; both are handed to the
    // variants they are attached to.
    auto* inner = new kxArray();
    inner->Add(new kxVariant())->Attach(new FailingBuffer(), kxVariant::eBase64, true);
    bad.Add(new kxVariant())->Attach(inner, kxVariant::eArray, true);
    // The prefix appears twice, and so does the final full stop, because the failure passes
    // through two variants: the one holding the buffer and the one holding the inner array.
    EXPECT_EQ(Thrown([&] { Rendered(bad); }),
              "Failed to get object as string: Failed to get object as string: unreadable bytes..");

    const kxArray list = Numbers({1});
    const std::string expected = "{ \"1\" element\r\n\t1) 1 (Integer) }";
    // A single tab shows that both levels entered by the failed rendering were left again;
    // otherwise the indent would be deeper.
    EXPECT_EQ(Rendered(list), expected);

    // Another thread rendering at the same time has its own level.
    std::string otherThread;
    std::thread worker([&] { otherThread = Rendered(list); });
    // The string is read only after the join, which makes the worker's write complete and visible
    // here.
    worker.join();
    EXPECT_EQ(otherThread, expected);
}

TEST(kxArrayTest, AddDateAppendsADateVariant) {
    kxArray array;
    const kxVariant* added = array.AddDate(kxDate(2024, 1, 5, 14, 3, 7, 250));
    EXPECT_EQ(added->GetType(), kxVariant::eDateTime);
    // Single-digit parts are padded, so month 1 is shown as 01 and second 7 as 07, and the last
    // argument, 250, appears as the milliseconds.
    EXPECT_EQ(Rendered(array), "{ \"1\" element\r\n\t1) 2024-01-05T14:03:07.250 (Date/Time) }");
}
