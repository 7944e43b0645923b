/*
 * Exercises kxRegistry against a real store file in a temporary directory, checking both the
 * returned result and the last error that goes with it. Every test gets its own fixture and
 * therefore its own store, so keys such as "K" can be reused without one test affecting another.
 * Expectations on GetLastError must directly follow the call they check, because the next registry
 * call overwrites the code.
 */
#include "foundation/kxRegistry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/LastError.h"
#include "tests/support/TempDir.h"

namespace {

using Names = std::vector<std::string>;

// Supplies an object rooted at the local machine key of a store that has no content until a test
// writes to it.
class kxRegistryTest : public ::testing::Test {
protected:
    // The members are initialised in the order they are declared, so the directory must come
    // before the root that points into it, and the root before the object built from it.
    kxRegistryTest() : root_(platform::ConfigKey::LocalMachine(dir_ / "store.cfg")), registry_(root_) {}

    testsupport::TempDir dir_;
    platform::ConfigKey root_;
    kxRegistry registry_;
};

TEST_F(kxRegistryTest, ValuesOfEachTypeReadBackAndMissingOnesGiveDefaults) {
    ASSERT_TRUE(registry_.SetString("Software\\Keltrix", "Name", "KTX Quillon"));
    ASSERT_TRUE(registry_.SetDword("Software\\Keltrix", "OpenItemsInBatch", 17));
    // The leading zero and the 0xFF would expose a read that treated the bytes as a
    // zero-terminated text.
    const uint8_t bytes[] = {0, 1, 0xFF};
    ASSERT_TRUE(registry_.SetBinary("Software\\Keltrix", "Blob", bytes, sizeof bytes));

    std::string text;
    EXPECT_TRUE(registry_.GetString("software\\KELTRIX", "name", text, "def"));  // names ignore case
    EXPECT_EQ(text, "KTX Quillon");
    EXPECT_EQ(platform::GetLastError(), platform::kErrorSuccess);
    EXPECT_EQ(registry_.GetDword("Software\\Keltrix", "OpenItemsInBatch", 99), 17u);

    uint8_t buffer[8] = {};
    // Starts at a value no read here produces, so the comparison below proves that the call wrote
    // it.
    uint32_t length = 55;
    ASSERT_TRUE(registry_.GetBinary(root_, "Software\\Keltrix", "Blob", buffer, sizeof buffer, &length));
    // The expected string needs its explicit length of 3, because the literal starts with a zero
    // byte and would otherwise be empty.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), std::string("\0\1\xFF", 3));
    // A text is read with its terminating zero.
    ASSERT_TRUE(registry_.GetBinary(root_, "Software\\Keltrix", "Name", buffer, sizeof buffer, &length) ==
                false);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorMoreData);
    // The earlier read left 3 here, so a zero shows that the failed call reset the length.
    EXPECT_EQ(length, 0u);
    // Exactly the 11 characters of "KTX Quillon" plus the terminating zero, the smallest buffer
    // that works.
    uint8_t room[12] = {};
    ASSERT_TRUE(registry_.GetBinary(root_, "Software\\Keltrix", "Name", room, sizeof room, &length));
    EXPECT_EQ(length, 12u);
    EXPECT_EQ(room[11], 0);
    EXPECT_FALSE(registry_.GetBinary(root_, "Software\\Keltrix", "Name", room, sizeof room, nullptr));

    // Missing key or value: the defaults, and the last error says why.
    const struct {
        const char* label;
        const char* key;
        const char* name;
    } missing[] = {{"missing value", "Software\\Keltrix", "Nothing"},
                   {"missing key", "Software\\None", "Name"}};
    // Each row goes through both forms of GetString and through GetDword, which must treat a
    // missing value and a missing key alike.
    for (const auto& m : missing) {
        SCOPED_TRACE(m.label);
        EXPECT_FALSE(registry_.GetString(m.key, m.name, text, "fallback"));
        EXPECT_EQ(text, "fallback");
        EXPECT_FALSE(registry_.GetString(m.key, m.name, text, nullptr));
        EXPECT_EQ(text, "");
        // Holds a text beforehand, because this overload has no default and must leave its output
        // alone on failure.
        kxString kept("kept");
        EXPECT_FALSE(registry_.GetString(m.key, m.name, kept));
        EXPECT_EQ(kept.Str(), "kept");
        EXPECT_EQ(registry_.GetDword(m.key, m.name, 42), 42u);
        // Checks the code left by GetDword, the last call before it.
        EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    }
}

TEST_F(kxRegistryTest, TextReadsStopAt1024BytesAndAtTheFirstZero) {
    // With the terminating zero this takes 1024 bytes, exactly the limit; the next text takes 1025
    // and is one byte too long.
    ASSERT_TRUE(registry_.SetString("K", "Fits", std::string(1023, 'a')));
    ASSERT_TRUE(registry_.SetString("K", "TooLong", std::string(1024, 'b')));
    // The length of 5 is passed so that the characters after the embedded zero reach the call; a
    // plain literal would stop at "ab".
    ASSERT_TRUE(registry_.SetString("K", "Zero", std::string("ab\0cd", 5)));
    std::string text;
    EXPECT_TRUE(registry_.GetString("K", "Fits", text, ""));
    EXPECT_EQ(text, std::string(1023, 'a'));
    EXPECT_FALSE(registry_.GetString("K", "TooLong", text, "d"));
    EXPECT_EQ(text, "d");
    EXPECT_EQ(platform::GetLastError(), platform::kErrorMoreData);
    EXPECT_TRUE(registry_.GetString("K", "Zero", text, ""));
    EXPECT_EQ(text, "ab");
    // A number read as text: its bytes up to the first zero.
    ASSERT_TRUE(registry_.SetDword("K", "Number", 0x00434241));
    // 0x00434241 is stored lowest byte first as 41 42 43 00, which reads as "ABC" and ends at the
    // zero byte.
    EXPECT_TRUE(registry_.GetString("K", "Number", text, ""));
    EXPECT_EQ(text, "ABC");
}

// Covers sizes below, at and above 4 bytes, and a text whose stored size happens to be 4.
TEST_F(kxRegistryTest, NumberReadsRefuseValuesThatAreNotFourBytes) {
    const uint8_t four[] = {1, 0, 0, 0};
    const uint8_t two[] = {1, 2};
    const uint8_t five[] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(registry_.SetBinary("K", "Four", four, 4));
    ASSERT_TRUE(registry_.SetBinary("K", "Two", two, 2));
    ASSERT_TRUE(registry_.SetBinary("K", "Five", five, 5));
    ASSERT_TRUE(registry_.SetString("K", "Abc", "abc"));  // 4 bytes with its zero, but a text
    // The default passed in the loop is 7, which differs from the stored 1, so a returned 7 can
    // only mean that the read was refused.
    const struct {
        const char* name;
        uint32_t expected;
        uint32_t error;
    } cases[] = {
        {"Four", 1, platform::kErrorSuccess},
        {"Two", 7, platform::kErrorInvalidData},
        {"Five", 7, platform::kErrorMoreData},
        {"Abc", 7, platform::kErrorInvalidData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The value is compared first and the error second, with no registry call in between that
        // could replace the code.
        EXPECT_EQ(registry_.GetDword("K", c.name, 7), c.expected);
        EXPECT_EQ(platform::GetLastError(), c.error);
    }
}

TEST_F(kxRegistryTest, ExistsTestsTheKeyAndWhenNamedTheValue) {
    // Only the deepest key is named, so the checks on "A\B" below depend on the levels above it
    // being made as well.
    ASSERT_TRUE(registry_.CreateKey("A\\B\\C"));
    ASSERT_TRUE(registry_.SetString("A", "V", "x"));
    EXPECT_TRUE(registry_.Exists("A\\B", ""));  // a parent made along the way
    EXPECT_TRUE(registry_.Exists("A\\B\\C", nullptr));
    // Both the key and the value name differ in case from what was written.
    EXPECT_TRUE(registry_.Exists("a", "v"));
    EXPECT_FALSE(registry_.Exists("A", "W"));
    EXPECT_FALSE(registry_.Exists("A\\X", ""));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    // In the source each backslash is doubled, so this sub key is A, two backslashes, B: an empty
    // level in the middle.
    EXPECT_FALSE(registry_.CreateKey("A\\\\B"));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorBadPathname);
    EXPECT_FALSE(registry_.Exists("\\A", ""));
}

TEST_F(kxRegistryTest, SetStringsWritesAllInOrderOrNothing) {
    EXPECT_FALSE(registry_.SetStrings("K", {"One", "Two"}, {"1"}));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidParameter);
    // The refused call must not leave an empty key behind either, which shows that the lengths are
    // compared before the write.
    EXPECT_FALSE(registry_.Exists("K", ""));
    ASSERT_TRUE(registry_.SetStrings("K", {"One", "Two"}, {"1", "2"}));
    Names names;
    Names texts;
    ASSERT_TRUE(registry_.EnumStringValues("K", names, texts));
    // Both lists are compared in full, which also checks that each text stayed with its name.
    EXPECT_EQ(names, (Names{"One", "Two"}));
    EXPECT_EQ(texts, (Names{"1", "2"}));
}

TEST_F(kxRegistryTest, DeleteValueAndDeleteTree) {
    // One write creates three levels, giving DeleteTree a nested branch to remove further down.
    ASSERT_TRUE(registry_.SetString("Top\\Mid\\Low", "V", "x"));
    ASSERT_TRUE(registry_.SetString("Top", "V", "x"));
    ASSERT_TRUE(registry_.CreateKey("Topper"));

    // Deletes with a lower-case name the value that was written as "V".
    EXPECT_TRUE(registry_.DeleteValue("Top", "v"));
    EXPECT_FALSE(registry_.Exists("Top", "V"));
    // Deleting the same value twice fails the second time, although the key itself is still there.
    EXPECT_FALSE(registry_.DeleteValue("Top", "V"));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    EXPECT_FALSE(registry_.DeleteValue("Nowhere", "V"));
    EXPECT_FALSE(registry_.Exists("Nowhere", ""));  // DeleteValue does not create

    // "Top" no longer has values at this point, but it still has keys below it, and they must go
    // with it.
    EXPECT_TRUE(registry_.DeleteTree("Top"));
    EXPECT_FALSE(registry_.Exists("Top", ""));
    EXPECT_FALSE(registry_.Exists("Top\\Mid\\Low", ""));
    EXPECT_TRUE(registry_.Exists("Topper", ""));  // a name that only begins the same stays
    EXPECT_FALSE(registry_.DeleteTree("Top"));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    // An empty sub key means the root, which is refused with a different code from that of a
    // missing key.
    EXPECT_FALSE(registry_.DeleteTree(""));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidParameter);
}

TEST_F(kxRegistryTest, EnumerationsListInAStableOrderAndStopAtAValueTooLarge) {
    ASSERT_TRUE(registry_.CreateKey("K\\beta"));
    ASSERT_TRUE(registry_.CreateKey("K\\Alpha\\Deep"));
    ASSERT_TRUE(registry_.CreateKey("K\\gamma"));
    // The leftover entry shows that the list is emptied before names are added.
    Names keys{"stale"};
    ASSERT_TRUE(registry_.EnumKeys("K", keys));
    // Only direct children are listed: "Deep" lies one level further down and does not appear.
    EXPECT_EQ(keys, (Names{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorNoMoreItems);
    std::vector<kxString> kxKeys;
    ASSERT_TRUE(registry_.EnumKeys("K\\Alpha", kxKeys));
    ASSERT_EQ(kxKeys.size(), 1u);
    EXPECT_EQ(kxKeys[0].Str(), "Deep");
    // A failed call must clear the list as well, or the three names from the earlier enumeration
    // would remain.
    EXPECT_FALSE(registry_.EnumKeys("K\\Missing", keys));
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);

    // The names begin with successive letters so that the order of the walk is known, with the
    // text sitting between the two numbers.
    ASSERT_TRUE(registry_.SetDword("V", "a number", 5));
    ASSERT_TRUE(registry_.SetString("V", "b text", "hello"));
    ASSERT_TRUE(registry_.SetDword("V", "c number", 6));
    Names names;
    Names texts;
    ASSERT_TRUE(registry_.EnumStringValues("V", names, texts));
    // Both numbers fit in the room for texts, so they are passed over because of their type and do
    // not stop the walk.
    EXPECT_EQ(names, (Names{"b text"}));
    EXPECT_EQ(texts, (Names{"hello"}));
    std::vector<uint32_t> numbers;
    EXPECT_FALSE(registry_.EnumDwordValues("V", names, numbers));  // "b text" needs 6 bytes
    EXPECT_EQ(platform::GetLastError(), platform::kErrorMoreData);
    // The walk ends at "b text", so "c number" is never reached, while the number found before it
    // is kept.
    EXPECT_EQ(names, (Names{"a number"}));
    EXPECT_EQ(numbers, (std::vector<uint32_t>{5}));

    // 1024 characters and the zero make 1025 bytes, one more than a text enumeration allows. "e
    // after" sorts behind it and must therefore be absent from the result.
    ASSERT_TRUE(registry_.SetString("V", "d big", std::string(1024, 'x')));
    ASSERT_TRUE(registry_.SetString("V", "e after", "late"));
    EXPECT_FALSE(registry_.EnumStringValues("V", names, texts));
    EXPECT_EQ(names, (Names{"b text"}));
}

// None of the objects shares anything with the others in memory; they meet only in the file they
// name.
TEST_F(kxRegistryTest, ObjectsOnOneStoreSeeEachOthersWritesAndRootsNest) {
    kxRegistry machine(platform::ConfigKey::LocalMachine(dir_ / "store.cfg"));
    kxRegistry user(platform::ConfigKey::CurrentUser(dir_ / "store.cfg"));
    // This root lies two levels below the machine root, so an empty sub key here is the same key
    // as "Software\Keltrix" there.
    kxRegistry nested({dir_ / "store.cfg", "HKEY_LOCAL_MACHINE\\Software\\Keltrix"});
    ASSERT_TRUE(machine.SetString("Software\\Keltrix", "CurrentCorvane", "1"));
    std::string text;
    EXPECT_TRUE(nested.GetString("", "CurrentCorvane", text, ""));
    EXPECT_EQ(text, "1");
    // The same sub key under the current user is a separate branch, so the value written under the
    // machine root is not found.
    EXPECT_FALSE(user.GetString("Software\\Keltrix", "CurrentCorvane", text, ""));
}

TEST_F(kxRegistryTest, GrantAccessNeedsTheKeyUnderTheLocalMachine) {
    kxRegistry user(platform::ConfigKey::CurrentUser(dir_ / "store.cfg"));
    ASSERT_TRUE(registry_.CreateKey("Software\\Keltrix"));
    // The object is rooted at the current user, where this key was never made; the call succeeds
    // because the lookup goes to the local machine root.
    EXPECT_TRUE(user.GrantAccess("Software\\Keltrix", false));
    EXPECT_TRUE(registry_.GrantAccess("Software\\Keltrix", true));
    EXPECT_FALSE(registry_.GrantAccess("Software\\Missing", true));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
}

TEST_F(kxRegistryTest, DamagedStoreFailsEveryCallAndIsLeftAlone) {
    // The temporary stream is closed at the end of this statement, so the content is in the file
    // before the first registry call.
    std::ofstream(dir_ / "store.cfg") << "not a store\n";
    std::string text;
    EXPECT_FALSE(registry_.GetString("K", "V", text, "d"));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorRegistryCorrupt);
    // A write has to load the existing tree first, so it fails with the same code as a read and
    // does not start a new store.
    EXPECT_FALSE(registry_.SetString("K", "V", "x"));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorRegistryCorrupt);
    EXPECT_FALSE(registry_.DeleteTree("K"));
    Names keys;
    // Even the root, which normally counts as existing, cannot be listed when the store does not
    // load.
    EXPECT_FALSE(registry_.EnumKeys("", keys));
}

}  // namespace
