/*
 * Exercises kxStructure through its public methods: name order, replacement, lookup errors,
 * stepping, removal, copying, sharing and rendering. The helpers turn a structure, a rendering or
 * a thrown message into a std::string, so one comparison covers content and order together. Most
 * cases start from Abc, which holds a=1, b=2 and c=3. Many ownership checks have no expectation of
 * their own: a variant deleted twice or not at all shows up when the locals go out of scope.
 */
#include "foundation/kxStructure.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/kxArray.h"
#include "foundation/kxBase64Buffer.h"
#include "foundation/kxException.h"
#include "foundation/kxVariant.h"

// Ownership cases rely on the sanitizer build (AddressSanitizer and LeakSanitizer).

namespace {

std::string Text(const kxString& text) {
    // Built from pointer and length, so a text with a zero byte inside would be compared in full.
    return std::string(text.Text(), text.Length());
}

// Returns the message of a kxException, or a fixed text if nothing was thrown, so a missing
// exception shows as a readable mismatch. Other exception types pass through and fail the test.
std::string Thrown(const std::function<void()>& body) {
    try {
        body();
    } catch (const kxException& failure) {
        return Text(failure.Message());
    }
    return "(no exception)";
}

std::string Rendered(const kxStructure& structure, bool omitTypeNames = false, bool html = false) {
    // Starts with content so that the comparisons also prove that Render replaces the output and
    // does not append to it.
    kxString out("stale");
    structure.Render(out, omitTypeNames, html);
    return Text(out);
}

// name=value pairs in order.
std::string Members(const kxStructure& structure) {
    std::string out;
    const std::vector<kxString> keys = structure.GetKeysAsStrings();
    const std::vector<kxString> values = structure.GetValuesAsStrings();
    // Both listings follow the map's order and have one entry per member, so index i refers to the
    // same member in each. A member without a variant shows as "n=".
    for (size_t i = 0; i < keys.size(); ++i) out += (i ? "," : "") + Text(keys[i]) + "=" + Text(values[i]);
    return out;
}

// The names go in out of order, so an expected "a=1,b=2,c=3" also proves the sorting.
kxStructure Abc() {
    kxStructure structure;
    structure.SetMember("b", new kxVariant(2));
    structure.SetMember("a", new kxVariant(1));
    structure.SetMember("c", new kxVariant(3));
    return structure;
}

int ValueOf(const kxVariant* item) {
    return item ? item->GetInteger() : -999;
}

}  // namespace

TEST(kxStructureTest, MembersAreKeptInByteOrder) {
    kxStructure structure;
    structure.SetMember("a", new kxVariant(kxString("lower")));
    structure.SetMember("B", new kxVariant(kxString("upper")));
    structure.SetMember("10", new kxVariant(kxString("ten")));
    // Digits come before capitals and capitals before small letters in byte order, so "10" leads
    // and "B" precedes "a"; a case-blind order would put "a" before "B".
    EXPECT_EQ(Members(structure), "10=ten,B=upper,a=lower");
    const std::vector<const kxString*> pointers = structure.GetKeysAsStringPointers();
    ASSERT_EQ(pointers.size(), 3u);
    EXPECT_EQ(Text(*pointers[1]), "B");
    // Names that are not numbers come out as 0 and still take their place in the list.
    EXPECT_EQ(structure.GetKeysAsIntegers(), (std::vector<int32_t>{10, 0, 0}));
    EXPECT_EQ(structure.CountOfType(kxVariant::eString), 3u);
    EXPECT_EQ(structure.CountOfType(kxVariant::eInteger), 0u);
}

TEST(kxStructureTest, SetMemberReplacesAndDestroysTheOldVariant) {
    kxStructure structure = Abc();
    // Makes "a" current so that the null from Current below shows that replacing a different
    // member also clears the position.
    structure.First();
    auto* replacement = new kxVariant(20);
    EXPECT_EQ(structure.SetMember("b", replacement), replacement);  // the old "b" is destroyed
    EXPECT_EQ(structure.Current(), nullptr);
    EXPECT_EQ(Members(structure), "a=1,b=20,c=3");

    // Setting the variant already held changes nothing (and destroys nothing).
    EXPECT_EQ(structure.SetMember("b", replacement), replacement);
    EXPECT_EQ(ValueOf(structure.GetMember("b")), 20);

    // A non-owning structure replaces without destroying: the owner keeps the old variant.
    kxStructure view;
    // After this the view borrows the pointers and its owner flag is off, while structure keeps
    // its own.
    view.ShareFrom(&structure, false);
    view.SetMember("a", new kxVariant(100));
    EXPECT_EQ(ValueOf(structure.GetMember("a")), 1);
    // The view does not own what it holds, so the variant added to it above has to be detached and
    // deleted by hand.
    delete view.Detach("a");
}

TEST(kxStructureTest, GetMemberChecksPresenceNullAndType) {
    kxStructure structure;
    structure.SetMember("N", nullptr);
    structure.SetMember("I", new kxVariant(1));
    struct Case {
        const char* name;
        const char* member;
        bool required;
        int type;
        const char* message;
    };
    // The first two rows show that a required lookup tells a missing name from a null variant. The
    // next two show that an optional typed lookup gives one text for both. In the last two the
    // member exists, so the type alone decides, whether required or not.
    const Case cases[] = {
        {"required, missing", "X", true, -1, "NULL"},
        {"required, null variant", "N", true, -1, "Key found, variant NULL."},
        {"not required, typed, missing", "X", false, 1,
         "Data type could not be determined because key \"X\" could not be found."},
        {"not required, typed, null variant", "N", false, 1,
         "Data type could not be determined because key \"N\" could not be found."},
        {"type differs", "I", false, 8,
         "For member \"I\", data type was \"Integer\", data type should be \"String\"."},
        {"type outside the table", "I", true, 99,
         "For member \"I\", data type was \"Integer\", data type should be \"Invalid enum of "
         "kxVariant::eDataTypes.\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Thrown([&] { structure.GetMember(c.member, c.required, c.type); }), c.message);
    }
    // Without a type and without required, a missing name and a null variant both come back as
    // plain null.
    EXPECT_EQ(structure.GetMember("X"), nullptr);
    EXPECT_EQ(structure.GetMember("N"), nullptr);
    EXPECT_EQ(ValueOf(structure.GetMember("I", true, kxVariant::eInteger)), 1);
}

TEST(kxStructureTest, PositionMovesInNameOrder) {
    kxStructure structure = Abc();
    // A filled structure has no current member until First or Last is called, so Move has nowhere
    // to start from.
    EXPECT_EQ(structure.Move(1), nullptr);
    EXPECT_EQ(Text(structure.CurrentName()), "");

    EXPECT_EQ(ValueOf(structure.First()), 1);
    EXPECT_TRUE(structure.IsFirst());
    // Two steps from a pass b and land on c, the last member.
    EXPECT_EQ(ValueOf(structure.Move(2)), 3);
    EXPECT_TRUE(structure.IsLast());
    // There is no member after c, so the result is null, but the position stays there, as the next
    // line checks.
    EXPECT_EQ(structure.Move(1), nullptr);
    EXPECT_EQ(Text(structure.CurrentName()), "c");
    EXPECT_EQ(ValueOf(structure.Move(-1)), 2);
    // From b the first step reaches a and the second finds nothing before it.
    EXPECT_EQ(structure.Move(-2), nullptr);  // stops on the first with null
    EXPECT_EQ(Text(structure.CurrentName()), "a");
    EXPECT_EQ(structure.Move(-1), nullptr);
    // Zero steps reads the current member again, which shows that the failed move above did not
    // lose the position.
    EXPECT_EQ(ValueOf(structure.Move(0)), 1);
    // The largest int checks that a huge count stops at the last member and does not run through
    // all its steps.
    EXPECT_EQ(structure.Move(2147483647), nullptr);
    EXPECT_EQ(Text(structure.CurrentName()), "c");
    EXPECT_EQ(ValueOf(structure.Last()), 3);
}

TEST(kxStructureTest, FirstLastAndCurrentCheckTheType) {
    kxStructure empty;
    // With no type asked for, an empty structure answers null; the typed calls below throw.
    EXPECT_EQ(empty.Last(), nullptr);
    EXPECT_EQ(Thrown([&] { empty.First(1); }),
              "Data type could not be determined because the structure contains no members.");
    EXPECT_EQ(Thrown([&] { empty.Current(1); }),
              "Data type could not be determined because the internal iterator is invalid.");

    kxStructure structure;
    structure.SetMember("a", nullptr);
    structure.SetMember("b", new kxVariant(kxString("x")));
    EXPECT_EQ(Thrown([&] { structure.First(1); }),
              "Data type could not be determined because variant is NULL for key \"a\".");
    // The call throws, yet it has already moved the position to b. The Current checks that follow
    // depend on that, and the "1" in their message is b's place counted from 0.
    EXPECT_EQ(Thrown([&] { structure.Last(1); }),
              "For member \"b\", data type was \"String\", data type should be \"Integer\".");
    // The current member is named by its place in name order.
    EXPECT_EQ(Thrown([&] { structure.Current(1); }),
              "For member \"1\", data type was \"String\", data type should be \"Integer\".");
    EXPECT_NE(structure.Current(kxVariant::eString), nullptr);
}

TEST(kxStructureTest, RemovingTheCurrentMemberKeepsThePlace) {
    kxStructure structure = Abc();
    structure.First();
    EXPECT_TRUE(structure.RemoveCurrent());
    // The member after the removed one takes over, so a loop that removes as it goes must not step
    // forward as well.
    EXPECT_EQ(Text(structure.CurrentName()), "b");
    structure.Last();
    kxVariant* last = structure.DetachCurrent();
    EXPECT_EQ(ValueOf(last), 3);
    delete last;
    // Nothing follows c, so the new last member, b, becomes current.
    EXPECT_TRUE(structure.IsLast());
    EXPECT_EQ(Text(structure.CurrentName()), "b");
    // This removes the only member left, after which there is no current one and both removal
    // calls report that there is nothing to do.
    EXPECT_TRUE(structure.RemoveCurrent());
    EXPECT_EQ(Text(structure.CurrentName()), "");
    EXPECT_FALSE(structure.RemoveCurrent());
    EXPECT_EQ(structure.DetachCurrent(), nullptr);
}

TEST(kxStructureTest, RemovalsDestroyOnlyWhenOwning) {
    kxStructure owner = Abc();
    EXPECT_TRUE(owner.Remove("a"));
    EXPECT_FALSE(owner.Remove("a"));
    kxVariant* detached = owner.Detach("b");
    EXPECT_EQ(ValueOf(detached), 2);
    // Detaching passes the variant to the test even though the structure was its owner, so the
    // test deletes it.
    delete detached;
    EXPECT_EQ(owner.Detach("zz"), nullptr);

    kxStructure view;
    view.ShareFrom(&owner, false);
    EXPECT_TRUE(view.Remove("c"));
    // Reading c through the owner shows that the view forgot its pointer without deleting the
    // variant.
    EXPECT_EQ(ValueOf(owner.GetMember("c")), 3);

    // One variant under two names is destroyed once.
    auto* both = new kxVariant(5);
    kxStructure twice;
    twice.SetMember("x", both);
    twice.SetMember("y", both);
    // The variant is still held under "y", so removing "x" must leave it alive for the read on the
    // next line.
    EXPECT_TRUE(twice.Remove("x"));
    EXPECT_EQ(ValueOf(twice.GetMember("y")), 5);
    // Leaves the same pointer under y and z when the test ends, so the destructor's removal of
    // duplicates is exercised too.
    twice.SetMember("z", both);
}

TEST(kxStructureTest, CopyingAndSharing) {
    kxStructure source = Abc();
    source.SetMember("n", nullptr);

    kxStructure copy;
    // This member has to disappear, which shows that a deep copy replaces the old content and does
    // not merge with it.
    copy.SetMember("old", new kxVariant(0));
    copy.DeepCopyFrom(&source);
    EXPECT_EQ(Members(copy), "a=1,b=2,c=3,n=");
    // Equal values at different addresses prove that the variant itself was copied.
    EXPECT_NE(copy.GetMember("a"), source.GetMember("a"));
    // A null member is copied as an empty variant, so its pointer can be followed here, unlike the
    // one in source.
    EXPECT_EQ(copy.GetMember("n")->GetType(), kxVariant::eInvalid);

    // With ownership: the old owner no longer destroys.
    auto* first = new kxStructure(Abc());
    kxStructure taker;
    taker.ShareFrom(first, true);
    EXPECT_TRUE(taker.IsOwner());
    EXPECT_FALSE(first->IsOwner());
    // The former owner still lists its members, but removing one now only forgets the pointer. The
    // comparison after the delete shows that a survived both steps.
    first->Remove("a");
    delete first;
    EXPECT_EQ(Members(taker), "a=1,b=2,c=3");

    // From a Structure variant: deep, shared, or from this very structure.
    kxVariant holder;
    holder.CopyValue(&source, kxVariant::eStructure);
    kxStructure deep;
    deep.SetFrom(&holder, true, false);
    EXPECT_EQ(Members(deep), "a=1,b=2,c=3,n=");
    kxStructure shared;
    shared.SetFrom(&holder, false, false);
    EXPECT_FALSE(shared.IsOwner());
    // The same address on both sides shows that the pointers were shared and not copied.
    EXPECT_EQ(shared.GetMember("a"), holder.GetStructure()->GetMember("a"));
    // The source holds the structure being set, so the call must change nothing even though it
    // asks to take ownership. Emptying first would lose the four members counted below.
    holder.GetStructure()->SetFrom(&holder, false, true);
    EXPECT_EQ(holder.GetStructure()->GetCount(), 4u);

    kxVariant array;
    {
        const kxArray empty;
        array.CopyValue(&empty, kxVariant::eArray);
    }
    // A variant of another type counts as having no structure, so the earlier members are dropped
    // and nothing takes their place.
    deep.SetFrom(&array, true, false);
    EXPECT_EQ(deep.GetCount(), 0u);
}

TEST(kxStructureTest, RendersPlainAndHtml) {
    kxStructure structure;
    structure.SetMember("name", new kxVariant(kxString("a<b")));
    structure.SetMember("count", new kxVariant(2));
    // The count member comes first although it was added second, since rendering follows name
    // order.
    EXPECT_EQ(Rendered(structure),
              "< \"2\" members\r\n\t[ count: 2 (Integer) ]\r\n\t[ name: a<b (String) ] >");
    EXPECT_EQ(Rendered(structure, true), "< \"2\" members\r\n\t[ count: 2 ]\r\n\t[ name: a<b ] >");
    // In HTML the string value is quoted and its "<" is escaped, while the plain form shows it as
    // it is.
    EXPECT_EQ(Rendered(structure, false, true),
              "\"2\" members<ol type=\"1\"><li>&nbsp;<b>count</b>2 (Integer)</li>"
              "<li>&nbsp;<b>name</b>\"a&lt;b\" (String)</li></ol>");
    EXPECT_EQ(Rendered(kxStructure()), "< \"0\" members >");
    // Without members the HTML form has no list element at all, just the count.
    EXPECT_EQ(Rendered(kxStructure(), false, true), "\"0\" members");

    kxStructure one;
    one.SetMember("gone", nullptr);
    // A count of one drops the plural "s", and a member without a variant shows no type name even
    // though type names are on.
    EXPECT_EQ(Rendered(one), "< \"1\" member\r\n\t[ gone: NULL ] >");

    // Nested in a Structure variant, the inner members indent one level deeper (the copy holds an empty
    // variant in place of the missing one).
    kxStructure outer;
    // SetMember returns the pointer it was given, so the new variant can be filled in the same
    // statement.
    outer.SetMember("inner", new kxVariant())->CopyValue(&one, kxVariant::eStructure);
    EXPECT_EQ(Rendered(outer, true),
              "< \"1\" member\r\n\t[ inner: < \"1\" member\r\n\t\t[ gone: Invalid ] > ] >");
}

TEST(kxStructureTest, ValueListingFailuresAreReported) {
    class FailingBuffer : public kxBase64Buffer {
    public:
        // Fails while the variant is being turned into text, which is the step GetValuesAsStrings
        // has to report.
        kxString& GetBytes(kxString&) const override { throw kxException("unreadable"); }
    };
    kxStructure structure;
    structure.SetMember("bytes", new kxVariant())->Attach(new FailingBuffer(), kxVariant::eBase64, true);
    // The expected text shows two layers around "unreadable": the variant's own message, and then
    // the one that the listing adds.
    EXPECT_EQ(
        Thrown([&] { structure.GetValuesAsStrings(); }),
        "Failed to get kxStructure values as strings: \"Failed to get object as string: unreadable.\".");
}
