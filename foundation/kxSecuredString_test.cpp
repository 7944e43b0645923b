#include "foundation/kxSecuredString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "foundation/kxBlowfish.h"
#include "foundation/kxWipingString.h"

namespace {

std::string Plain(const kxSecuredString& secured) {
    const kxWipingString text = secured.GetText();
    return std::string(text.Text(), text.Length());
}

std::string Raw(const kxString& text) {
    return std::string(text.Text(), text.Length());
}

kxSecuredString Secured(const std::string& plain) {
    kxSecuredString secured;
    kxSecuredString::SetText(secured, plain.data(), static_cast<kxString::size_type>(plain.size()));
    return secured;
}

// Runs the destructor of a kxWipingString built in raw storage and tells whether the storage still holds
// the marker: a short text lives inside the object itself, where it stays readable after destruction.
template <typename Build>
bool MarkerSurvives(Build build, const char* marker) {
    alignas(kxWipingString) unsigned char storage[sizeof(kxWipingString)];
    auto* text = build(storage);
    text->~kxWipingString();
    return std::search(storage, storage + sizeof storage, marker, marker + std::strlen(marker)) !=
           storage + sizeof storage;
}

}  // namespace

TEST(kxSecuredStringTest, HoldsOnlyCipherTextAndGivesThePlainTextBack) {
    const kxSecuredString secured = Secured("Data Source=batch.db;Password=hunter2");
    EXPECT_EQ(Plain(secured), "Data Source=batch.db;Password=hunter2");
    EXPECT_EQ(secured.Length(), 40u);  // 37 bytes and 3 bytes of padding
    EXPECT_EQ(Raw(secured).find("hunter2"), std::string::npos);

    // A copy holds the same cipher text and gives the same value.
    const kxSecuredString copy(secured);
    EXPECT_EQ(Raw(copy), Raw(secured));
    EXPECT_EQ(Plain(copy), "Data Source=batch.db;Password=hunter2");
}

// The key is the seven digits "4738261", documented for the team; the value is the string mode under it.
TEST(kxSecuredStringTest, UsesTheSevenDigitProcessKey) {
    const kxSecuredString secured = Secured("value");
    kxString plain;
    kxBlowfish::CryptString(secured, plain, kxString("4738261"), false);
    EXPECT_EQ(Raw(plain), "value");
}

TEST(kxSecuredStringTest, EmptySetKeepsTheValueAndNeverSetIsEmpty) {
    kxSecuredString secured = Secured("keep me");
    kxSecuredString::SetText(secured, "");
    EXPECT_EQ(Plain(secured), "keep me");
    kxSecuredString::SetText(secured, nullptr);
    EXPECT_EQ(Plain(secured), "keep me");
    kxSecuredString::SetText(secured, "ignored", 0);
    EXPECT_EQ(Plain(secured), "keep me");

    const kxSecuredString never;
    EXPECT_EQ(Plain(never), "");
}

TEST(kxSecuredStringTest, KeepsZeroBytesAndLongValues) {
    const std::string withZeros("a\0b\0\0c", 6);
    EXPECT_EQ(Plain(Secured(withZeros)), withZeros);

    std::string longValue;
    for (int i = 0; i < 300; ++i) longValue += static_cast<char>(i % 256);
    EXPECT_EQ(Plain(Secured(longValue)), longValue);

    // Without a length the text ends at its first zero byte.
    kxSecuredString upToZero;
    kxSecuredString::SetText(upToZero, withZeros.data());
    EXPECT_EQ(Plain(upToZero), "a");
}

TEST(kxSecuredStringTest, AppendExtendsTheValue) {
    kxSecuredString fromEmpty;
    kxSecuredString::Append(fromEmpty, "SELECT *");
    EXPECT_EQ(Raw(fromEmpty), Raw(Secured("SELECT *")));  // the same as SetText

    kxSecuredString::Append(fromEmpty, " FROM BATCH");
    kxSecuredString::Append(fromEmpty, std::string("\0;", 2).data(), 2);
    EXPECT_EQ(Plain(fromEmpty), std::string("SELECT * FROM BATCH\0;", 21));

    kxSecuredString::Append(fromEmpty, "");
    EXPECT_EQ(Plain(fromEmpty), std::string("SELECT * FROM BATCH\0;", 21));
}

TEST(kxSecuredStringTest, DamagedCipherTextNeverThrows) {
    struct Case {
        const char* name;
        std::string raw;
    };
    const Case cases[] = {
        {"not whole blocks", "0123456789"},
        {"garbage block", "\x01\x02\x03\x04\x05\x06\x07\x08"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxSecuredString secured;
        static_cast<kxString&>(secured).Append(c.raw.data(), static_cast<kxString::size_type>(c.raw.size()));
        std::string plain = "unset";
        EXPECT_NO_THROW(plain = Plain(secured));
        EXPECT_LE(plain.size(), c.raw.size());
        EXPECT_NO_THROW(kxSecuredString::Append(secured, "more"));
    }
}

TEST(kxWipingStringTest, DestructorAndMovesLeaveNoPlainBytes) {
    EXPECT_FALSE(
        MarkerSurvives([](unsigned char* at) { return new (at) kxWipingString("pin=1234"); }, "pin=1234"));

    // Control: a plain kxString leaves the short text where it was.
    alignas(kxString) unsigned char storage[sizeof(kxString)];
    auto* plain = new (storage) kxString("pin=1234");
    plain->~kxString();
    EXPECT_NE(std::search(storage, storage + sizeof storage, "pin=1234", "pin=1234" + 8),
              storage + sizeof storage);

    // The moved-from string is wiped, both by the move constructor and by move assignment.
    EXPECT_FALSE(MarkerSurvives(
        [](unsigned char* at) {
            auto* source = new (at) kxWipingString("pin=5678");
            kxWipingString target(std::move(*source));
            EXPECT_EQ(target, kxString("pin=5678"));
            return source;
        },
        "pin=5678"));
    EXPECT_FALSE(MarkerSurvives(
        [](unsigned char* at) {
            auto* source = new (at) kxWipingString("pin=9012");
            kxWipingString target("other");
            target = std::move(*source);
            EXPECT_EQ(target, kxString("pin=9012"));
            return source;
        },
        "pin=9012"));
}

TEST(kxWipingStringTest, AssignmentWipesTheOldText) {
    alignas(kxWipingString) unsigned char storage[sizeof(kxWipingString)];
    // A shorter new text overwrites only the front of the old one; the rest must be wiped, too.
    auto* text = new (storage) kxWipingString("old=1234");
    const kxWipingString shorter("new");
    *text = shorter;
    EXPECT_EQ(*text, kxString("new"));
    EXPECT_EQ(std::search(storage, storage + sizeof storage, "1234", "1234" + 4), storage + sizeof storage);
    *text = kxWipingString("abc=5678");
    *text = kxWipingString("xy");
    EXPECT_EQ(std::search(storage, storage + sizeof storage, "5678", "5678" + 4), storage + sizeof storage);
    text->~kxWipingString();
}
